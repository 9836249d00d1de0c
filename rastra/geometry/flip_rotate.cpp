// Dib24Flip, Dib24Mirror, Dib24FlipMirror and Dib24Rotate.
#include "rastra/geometry/flip_rotate.h"

#include <stdint.h>
#include <string.h>

#include "include/rastra.h"
#include "rastra/core/blocks.h"
#include "rastra/core/dib.h"
#include "rastra/core/progress.h"
#include "rastra/core/rect_checks.h"
#include "rastra/core/status.h"
#include "rastra/geometry/copy.h"

namespace rastra {
namespace geometry {
namespace {

// Pixels are moved as fixed-size blocks of B bytes, which the compiler turns into
// plain loads and stores.
template <int B>
void MirrorPixels(BYTE* row, int w) {
  BYTE* left = row;
  BYTE* right = row + (ptrdiff_t)(w - 1) * B;
  for (int u = 0; u < w / 2; u++, left += B, right -= B) {
    BYTE t[B];
    memcpy(t, left, B);
    memcpy(left, right, B);
    memcpy(right, t, B);
  }
}

void ExchangeRows(BYTE* a, BYTE* b, BYTE* buffer, size_t bytes) {
  memcpy(buffer, a, bytes);
  memcpy(a, b, bytes);
  memcpy(b, buffer, bytes);
}

// Rectangle rows k and h - 1 - k change places for k < h / 2 (a middle row stays);
// with `mirror` both rows are then reversed, and so is a middle row, which makes a
// half turn.
void FlipRows(const DibView& image, int x, int y, int w, int h, BYTE* buffer, bool mirror) {
  int pixel = image.bitCount() / 8;
  size_t bytes = (size_t)w * pixel;
  Progress progress;
  for (int k = 0; k < h / 2; k++) {
    progress.Step(Progress::RowPercent(k, h, 0, 200));
    BYTE* a = image.row(y + k) + (ptrdiff_t)x * pixel;
    BYTE* b = image.row(y + h - 1 - k) + (ptrdiff_t)x * pixel;
    ExchangeRows(a, b, buffer, bytes);
    if (mirror) {
      MirrorRow(a, w, pixel);
      MirrorRow(b, w, pixel);
    }
  }
  if (mirror && h % 2 == 1) MirrorRow(image.row(y + h / 2) + (ptrdiff_t)x * pixel, w, pixel);
  progress.End();
}

void Mirror(const DibView& image, int x, int y, int w, int h) {
  int pixel = image.bitCount() / 8;
  Progress progress;
  for (int n = 0; n < h; n++) {
    progress.StepRow(n, h);
    MirrorRow(image.row(y + h - 1 - n) + (ptrdiff_t)x * pixel, w, pixel);
  }
  progress.End();
}

// The quarter turn, done in tiles of 8 source columns by 512 source rows: the rows
// read stay in cache while the tile's 8 result rows are written in runs of 512
// pixels. Source pixel (u, v) goes to result row Y(u), column X(v): clockwise
// Y = u, X = h - 1 - v; anticlockwise Y = w - 1 - u, X = v.
constexpr int kTileU = 8, kTileV = 512;

// Within a tile each result row is written from left to right: clockwise that means
// the source rows from the bottom of the tile up, anticlockwise from its top down.
template <int B, bool kClockwise>
void RotateTile(const DibView& source, int x, int y, int w, int h, const DibView& result, int u0,
                int u1, int v0, int v1) {
  int first = kClockwise ? v1 - 1 : v0;  // source row of the leftmost pixel
  ptrdiff_t next = kClockwise ? source.stride() : -source.stride();
  int column = kClockwise ? h - 1 - first : first;  // X(first)
  const BYTE* start = source.row(y + first) + (ptrdiff_t)x * B;
  for (int u = u0; u < u1; u++) {
    BYTE* out = result.row(kClockwise ? u : w - 1 - u) + (ptrdiff_t)column * B;
    const BYTE* in = start + (ptrdiff_t)u * B;
    if (B == 3 && (x + u) * (ptrdiff_t)3 + 4 <= source.stride()) {
      // Whole words where a fourth byte exists in every row: each store's extra byte
      // is overwritten by the next pixel, and the last pixel is stored as 3 bytes.
      for (int v = v0; v < v1 - 1; v++, in += next, out += 3) {
        uint32_t pixel;
        memcpy(&pixel, in, 4);
        memcpy(out, &pixel, 4);
      }
      memcpy(out, in, 3);
      continue;
    }
    for (int v = v0; v < v1; v++, in += next, out += B) memcpy(out, in, B);
  }
}

template <int B, bool kClockwise>
void Rotate(const DibView& source, int x, int y, int w, int h, const DibView& result) {
  Progress progress;
  // Bands of source rows from the bottom of the rectangle up, as memory runs; each
  // band offers the progress of its rows before it is moved.
  int visited = 0;
  for (int v1 = h; v1 > 0; v1 -= kTileV) {
    int v0 = v1 > kTileV ? v1 - kTileV : 0;
    for (int v = v1 - 1; v >= v0; v--) progress.StepRow(visited++, h);
    for (int u0 = 0; u0 < w; u0 += kTileU) {
      int u1 = u0 + kTileU < w ? u0 + kTileU : w;
      RotateTile<B, kClockwise>(source, x, y, w, h, result, u0, u1, v0, v1);
    }
  }
  progress.End();
}

}  // namespace

void MirrorRow(BYTE* row, int w, int bytesPerPixel) {
  WithPixelBytes(8 * bytesPerPixel,
                 [&](auto bytes) { MirrorPixels<decltype(bytes)::value>(row, w); });
}

}  // namespace geometry
}  // namespace rastra

using namespace rastra;
using namespace rastra::geometry;

namespace {

int FlipExport(HGLOBAL dib, int x, int y, int w, int h, bool mirror) {
  int code = CheckRect8to32(dib, x, y, w, h);
  if (code != Ok) return code;
  DibView image(dib);
  if (!image.ok()) return NoImage;
  ScratchBlock buffer((size_t)w * (image.bitCount() / 8));
  if (buffer.data() == nullptr) return OutOfMemory;
  FlipRows(image, x, y, w, h, buffer.data(), mirror);
  return Ok;
}

}  // namespace

int RASTRA_API Dib24Flip(HGLOBAL dib, int x, int y, int w, int h) {
  return FlipExport(dib, x, y, w, h, false);
}

int RASTRA_API Dib24FlipMirror(HGLOBAL dib, int x, int y, int w, int h) {
  return FlipExport(dib, x, y, w, h, true);
}

int RASTRA_API Dib24Mirror(HGLOBAL dib, int x, int y, int w, int h) {
  int code = CheckRect8to32(dib, x, y, w, h);
  if (code != Ok) return code;
  DibView image(dib);
  if (!image.ok()) return NoImage;
  Mirror(image, x, y, w, h);
  return Ok;
}

HGLOBAL RASTRA_API Dib24Rotate(HGLOBAL dib, int x, int y, int w, int h, int direction,
                               int* status) {
  if (direction != 0 && direction != 1) return FailWith(status, InvalidParameter);
  int code = CheckRect8to32(dib, x, y, w, h);
  if (code != Ok) return FailWith(status, code);
  DibView source(dib);
  if (!source.ok()) return FailWith(status, NoImage);
  HGLOBAL rotated = NewImageLike(source, h, w);
  if (rotated == nullptr) return FailWith(status, OutOfMemory);
  {
    DibView result(rotated);
    WithPixelBytes(source.bitCount(), [&](auto bytes) {
      constexpr int B = decltype(bytes)::value;
      if (direction == 0) {
        Rotate<B, true>(source, x, y, w, h, result);
      } else {
        Rotate<B, false>(source, x, y, w, h, result);
      }
    });
  }
  StoreStatus(status, Ok);
  return rotated;
}
