// Dib24InterLeave, Dib24Separate and DibCutDepth.
#include "rastra/geometry/interleave_separate.h"

#include <string.h>

#include "include/rastra.h"
#include "rastra/core/channels.h"
#include "rastra/core/dib.h"
#include "rastra/core/progress.h"
#include "rastra/core/rect_checks.h"
#include "rastra/core/status.h"

namespace rastra {
namespace geometry {
namespace {

// The checks of Dib24InterLeave after the null handles and the origin and size:
// equal depths of 24 or 32 bits, then both rectangles inside their images.
int CheckInterleave(const DibView& a, int ax, int ay, const DibView& b, int bx, int by, int w,
                    int h) {
  if (!a.ok() || !b.ok()) return NoImage;
  if (a.bitCount() != b.bitCount() || (a.bitCount() != 24 && a.bitCount() != 32)) {
    return Need24or32Bit;
  }
  // The sums are taken in 64 bits because an origin near the int limit plus w or h would overflow
  // an int and could slip past the test. Only the far edges are compared: the caller has already
  // refused negative origins and sizes below 1.
  if ((int64_t)ax + w > a.width() || (int64_t)ay + h > a.height() || (int64_t)bx + w > b.width() ||
      (int64_t)by + h > b.height()) {
    return InvalidParameter;
  }
  return Ok;
}

// Rows are memory rows here: row 0 is each image's bottom row.
void Interleave(const DibView& a, int ax, int ay, const DibView& b, int bx, int by, int w, int h,
                const DibView& out) {
  size_t bytes = (size_t)w * (a.bitCount() / 8);
  // Here ay and by count up from the bottom row and need no conversion, whereas Dib24Separate
  // counts y from the top.
  DibView::Rows even = a.rowsFromBottom(ax, ay), odd = b.rowsFromBottom(bx, by);
  WalkRows(h, [&](int k) {
    // With h = 3 the rows of a land in memory rows 0, 2, 4 and those of b in 1, 3, 5, so the
    // result's bottom row comes from a.
    memcpy(out.memoryRow(2 * k), even[k], bytes);
    memcpy(out.memoryRow(2 * k + 1), odd[k], bytes);
  });
}

void Separate24(const DibView& src, int x, int bottom, int w, int h, const DibView out[3]) {
  DibView::Rows source = src.rowsFromBottom(x, bottom);
  WalkRows(h, [&](int k) {
    const BYTE* s = source[k];
    BYTE* r = out[kRed].memoryRow(k);
    BYTE* g = out[kGreen].memoryRow(k);
    BYTE* b = out[kBlue].memoryRow(k);
    // The results are zero-filled: only each one's own channel is written.
    for (int j = 0; j < w; j++) {
      b[3 * j] = s[3 * j];
      g[3 * j + 1] = s[3 * j + 1];
      r[3 * j + 2] = s[3 * j + 2];
    }
  });
}

void Separate32(const DibView& src, int x, int bottom, int w, int h, const DibView out[3]) {
  ChannelLayout32 layout = GetChannelLayout32(src.header());
  DibView::Rows source = src.rowsFromBottom(x, bottom);
  WalkRows(h, [&](int k) {
    const BYTE* s = source[k];
    for (int c = 0; c < 3; c++) {
      BYTE* o = out[c].memoryRow(k);
      for (int j = 0; j < w; j++) {
        const BYTE* p = s + 4 * j;
        DWORD v = LoadLe32(p);
        // The 8-bit value goes back at its channel's shift: inside the mask.
        DWORD q = (DWORD)((uint64_t)DecodeChannel(layout, c, v) << layout.shift[c]);
        BYTE* d = o + 4 * j;
        // The whole word is stored, so the bits outside this channel's value become 0 without
        // relying on zero-filled memory as Separate24 does.
        StoreLe32(d, q);
      }
    }
  });
}

void CutDepth(const DibView& image, int redBits, int greenBits, int blueBits) {
  // The masks follow the byte order in memory, blue first, although the parameters start with red.
  // For redBits = 3 the mask is 0xE0 and a red byte 0xB7 becomes 0xA0; 0 bits clear the channel
  // and 8 leave it as it was.
  const BYTE masks[3] = {kTopBitsMask[blueBits], kTopBitsMask[greenBits], kTopBitsMask[redBits]};
  for (int row = 0; row < image.height(); row++) {
    BYTE* p = image.memoryRow(row);
    for (int j = 0; j < image.width(); j++, p += 3) {
      p[0] &= masks[0], p[1] &= masks[1], p[2] &= masks[2];
    }
  }
}

}  // namespace
}  // namespace geometry
}  // namespace rastra

using namespace rastra;
using namespace rastra::geometry;

HGLOBAL RASTRA_API Dib24InterLeave(HGLOBAL a, int ax, int ay, HGLOBAL b, int bx, int by, int w,
                                   int h, int* status) {
  // Success is stored up front, so the normal return writes no status; a later failure replaces it
  // through FailWith.
  StoreStatus(status, Ok);
  if (a == nullptr || b == nullptr) return FailWith(status, NoImage);
  if (ax < 0 || ay < 0 || bx < 0 || by < 0 || w < 1 || h < 1) {
    return FailWith(status, InvalidParameter);
  }
  DibView imageA(a), imageB(b);
  int code = CheckInterleave(imageA, ax, ay, imageB, bx, by, w, h);
  if (code != Ok) return FailWith(status, code);
  // 2h rows: h is below the source's height, so 2h fits in an int.
  HGLOBAL result = DibMemAllocEx(w, 2 * h, imageA.bitCount());
  if (result == nullptr) return FailWith(status, OutOfMemory);
  {
    DibView out(result);
    // The rows are moved as raw bytes, so the result's channel masks are taken from a.
    CopyBitFields(out.header(), imageA.header());
    Interleave(imageA, ax, ay, imageB, bx, by, w, h, out);
  }
  return result;
}

int RASTRA_API Dib24Separate(HGLOBAL dib, int x, int y, int w, int h, HGLOBAL* red, HGLOBAL* green,
                             HGLOBAL* blue) {
  int code = CheckRect24or32(dib, x, y, w, h);
  if (code != Ok) return code;
  DibView src(dib);
  if (!src.ok()) return NoImage;
  // The handles start as null so that the cleanup below can tell which images were made: if the
  // second allocation fails, just the first is freed. The caller's pointers are not written until
  // everything has succeeded.
  HGLOBAL images[3] = {};
  for (HGLOBAL& image : images) {
    image = DibMemAllocEx(w, h, src.bitCount());
    if (image == nullptr) {
      for (HGLOBAL made : images) {
        if (made != nullptr) GlobalFree(made);
      }
      return OutOfMemory;
    }
  }
  {
    const DibView out[3] = {DibView(images[0]), DibView(images[1]), DibView(images[2])};
    // For a height of 100, y = 10 and h = 20 this gives 70: the rectangle occupies memory rows 70
    // to 89, its top row being 89.
    int bottom = src.height() - y - h;  // memory row of the rectangle's bottom row
    if (src.bitCount() == 24) {
      Separate24(src, x, bottom, w, h, out);
    } else {
      for (const DibView& image : out) CopyBitFields(image.header(), src.header());
      Separate32(src, x, bottom, w, h, out);
    }
  }
  // This order must agree with kRed, kGreen and kBlue, which index the same images in Separate24.
  HGLOBAL* targets[3] = {red, green, blue};
  for (int c = 0; c < 3; c++) {
    if (targets[c] != nullptr) {
      *targets[c] = images[c];
    } else {
      // All three images are made even when the caller passes null for some; an unwanted one is
      // released here, while the others pass to the caller.
      GlobalFree(images[c]);
    }
  }
  return Ok;
}

HGLOBAL RASTRA_API DibCutDepth(HGLOBAL dib, int redBits, int greenBits, int blueBits, int* status) {
  auto outside = [](int bits) { return bits < 0 || bits > 8; };
  // The bit counts index kTopBitsMask, which has nine entries, so this test must come before
  // CutDepth.
  if (outside(redBits) || outside(greenBits) || outside(blueBits)) {
    return FailWith(status, InvalidParameter);
  }
  if (dib == nullptr) return FailWith(status, NoImage);
  int width, height;
  {
    // The view lives in its own block and is gone before the handle is passed to Dib24DupEx; only
    // the size is carried out.
    DibView src(dib);
    if (!src.ok()) return FailWith(status, NoImage);
    if (src.bitCount() != 24) return FailWith(status, Need24Bit);
    width = src.width();
    height = src.height();
  }
  int code = Ok;
  // The cut is made in a duplicate of the full image, leaving the caller's pixels unchanged.
  HGLOBAL copy = Dib24DupEx(dib, 0, 0, width, height, &code);
  if (copy == nullptr) return FailWith(status, code);
  {
    DibView image(copy);
    CutDepth(image, redBits, greenBits, blueBits);
  }
  StoreStatus(status, Ok);
  return copy;
}
