// Dib24Copy, Dib24CopyEx, Dib24DupEx, Dib24Add and SetKeyColorDib24Add.
#include "rastra/geometry/copy.h"

#include <stdint.h>
#include <string.h>

#include "include/rastra.h"
#include "rastra/core/channels.h"
#include "rastra/core/progress.h"
#include "rastra/core/status.h"

namespace rastra {
namespace geometry {

void TransferColours(const DibView& destination, const DibView& source) {
  BITMAPINFOHEADER* to = destination.header();
  const BITMAPINFOHEADER* from = source.header();
  if (to == from) return;  // one image: its table is already its own
  DWORD room = ColourAreaSize(to);
  if (from->biBitCount == 8) {
    // The destination keeps its biClrUsed; a destination that declares fewer entries
    // than the source gets only as many as its table holds, so its pixels stay whole.
    DWORD entries = from->biClrUsed == 0 ? 256 : from->biClrUsed;
    DWORD bytes = entries * 4;
    if (bytes > ColourAreaSize(from)) bytes = ColourAreaSize(from);
    if (bytes > room) bytes = room;
    memmove(destination.colours(), source.colours(), bytes);
  } else if (from->biBitCount == 16 || from->biBitCount == 32) {
    // Three masks need 12 bytes: a destination whose colour area is shorter keeps its
    // header, and a source whose area is shorter counts as one without masks.
    if (to->biCompression != BI_BITFIELDS || room < 12) return;
    if (from->biCompression == BI_BITFIELDS && ColourAreaSize(from) < 12) {
      BITMAPINFOHEADER plain = *from;
      plain.biCompression = BI_RGB;
      CopyBitFields(to, &plain);
      return;
    }
    CopyBitFields(to, from);
  }
}

HGLOBAL NewImageLike(const DibView& source, int width, int height) {
  HGLOBAL image = DibMemAllocEx(width, height, source.bitCount());
  if (image != nullptr) TransferColours(DibView(image), source);
  return image;
}

void CopyRectangle(const DibView& destination, int dx, int dy, const DibView& source, int sx,
                   int sy, int w, int h) {
  size_t pixel = source.bitCount() / 8;
  size_t bytes = (size_t)w * pixel;
  // Rows go from the bottom of the rectangles up, unless the destination lies higher
  // in the same pixel array: then a bottom row written first would be a source row
  // not yet read, so the rows go from the top down instead.
  bool sameArray = destination.bits() == source.bits();
  if (sameArray && dy < sy) {
    for (int k = 0; k < h; k++) {
      memmove(destination.row(dy + k) + pixel * dx, source.row(sy + k) + pixel * sx, bytes);
    }
    return;
  }
  for (int k = h - 1; k >= 0; k--) {
    memmove(destination.row(dy + k) + pixel * dx, source.row(sy + k) + pixel * sx, bytes);
  }
}

namespace {

// Depths the copies move pixels of: whole bytes per pixel, rows the view can reach.
bool IsCopyDepth(int bitCount) {
  return bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

bool Inside(const DibView& image, int x, int y, int w, int h) {
  return (int64_t)x + w <= image.width() && (int64_t)y + h <= image.height();
}

void CopyWholeImage(const DibView& destination, const DibView& source) {
  TransferColours(destination, source);
  memmove(destination.bits(), source.bits(), (size_t)source.stride() * source.height());
}

// The key colour of rule 4, as the bytes of a 24-bit pixel: blue, green, red.
BYTE keyColour[3] = {0, 0, 0};

enum AddRule { kSaturatingAdd = 0, kAverage = 1, kOverlay = 2, kSubtract = 3, kKeyed = 4 };

// Rules 0, 1 and 3 treat every channel alike, so a 24-bit row is one run of bytes.
// Where source and destination overlap (one image, one row) they are whole pixels
// apart, so taking the bytes in order reads each pixel before it is written, as the
// pixel order does.
void AddBytes(BYTE* d, const BYTE* s, size_t n, int rule) {
  switch (rule) {
    case kSaturatingAdd:
      for (size_t i = 0; i < n; i++) {
        unsigned v = d[i] + s[i];
        d[i] = (BYTE)(v > 255 ? 255 : v);
      }
      break;
    case kAverage:
      for (size_t i = 0; i < n; i++) d[i] = (BYTE)((d[i] + s[i]) >> 1);
      break;
    case kSubtract:
      for (size_t i = 0; i < n; i++) {
        int v = d[i] - s[i];
        d[i] = (BYTE)(v < 0 ? 0 : v);
      }
      break;
  }
}

// Rules 2 and 4: source pixels equal to `skip` (blue, green, red) are not written.
void OverlayRow24(BYTE* d, const BYTE* s, int w, const BYTE skip[3]) {
  for (int j = 0; j < w; j++, d += 3, s += 3) {
    if (s[0] == skip[0] && s[1] == skip[1] && s[2] == skip[2]) continue;
    BYTE b = s[0], g = s[1], r = s[2];
    d[0] = b;
    d[1] = g;
    d[2] = r;
  }
}

void AddRow24(BYTE* d, const BYTE* s, int w, int rule) {
  static const BYTE black[3] = {0, 0, 0};
  if (rule == kOverlay) {
    OverlayRow24(d, s, w, black);
  } else if (rule == kKeyed) {
    OverlayRow24(d, s, w, keyColour);
  } else {
    AddBytes(d, s, (size_t)w * 3, rule);
  }
}

inline unsigned Combine(unsigned s, unsigned d, int rule) {
  switch (rule) {
    case kSaturatingAdd:
      return s + d > 255 ? 255 : s + d;
    case kAverage:
      return (s + d) >> 1;
    default:  // kSubtract
      return d > s ? d - s : 0;
  }
}

// 32-bit pixels are taken apart with the source's layout for both images, and every
// written pixel is rebuilt from its three channels, so its other bits become 0.
void AddRow32(BYTE* d, const BYTE* s, int w, int rule, const ChannelLayout32& layout) {
  for (int j = 0; j < w; j++, d += 4, s += 4) {
    DWORD sp, dp;
    memcpy(&sp, s, 4);
    memcpy(&dp, d, 4);
    unsigned sc[3], dc[3];
    for (int c = 0; c < 3; c++) {
      sc[c] = DecodeChannel(layout, c, sp);
      dc[c] = DecodeChannel(layout, c, dp);
    }
    DWORD out;
    if (rule == kOverlay || rule == kKeyed) {
      unsigned r = 0, g = 0, b = 0;
      if (rule == kKeyed) r = keyColour[2], g = keyColour[1], b = keyColour[0];
      if (sc[kRed] == r && sc[kGreen] == g && sc[kBlue] == b) continue;
      out = EncodePixel32(layout, sc[kRed], sc[kGreen], sc[kBlue]);
    } else {
      out =
          EncodePixel32(layout, Combine(sc[kRed], dc[kRed], rule),
                        Combine(sc[kGreen], dc[kGreen], rule), Combine(sc[kBlue], dc[kBlue], rule));
    }
    memcpy(d, &out, 4);
  }
}

void Add(const DibView& destination, int dx, int dy, const DibView& source, int sx, int sy, int w,
         int h, int rule) {
  bool wide = source.bitCount() == 32;
  ChannelLayout32 layout = GetChannelLayout32(source.header());
  size_t pixel = wide ? 4 : 3;
  Progress progress;
  for (int n = 0; n < h; n++) {
    progress.StepRow(n, h);
    BYTE* d = destination.row(dy + h - 1 - n) + pixel * dx;
    const BYTE* s = source.row(sy + h - 1 - n) + pixel * sx;
    if (wide) {
      AddRow32(d, s, w, rule, layout);
    } else {
      AddRow24(d, s, w, rule);
    }
  }
  progress.End();
}

}  // namespace
}  // namespace geometry
}  // namespace rastra

using namespace rastra;
using namespace rastra::geometry;

int RASTRA_API Dib24Copy(HGLOBAL hDst, HGLOBAL hSrc, int x, int y, int w, int h) {
  if (hDst == nullptr || hSrc == nullptr) return NoImage;
  if (x < 0 || y < 0 || w < 1 || h < 1) return InvalidParameter;
  DibView destination(hDst), source(hSrc);
  if (!destination.ok() || !source.ok()) return NoImage;
  if (source.bitCount() != destination.bitCount() || !IsCopyDepth(source.bitCount())) {
    return Need8to32Bit;
  }
  // Rows are written with the destination's own stride up to h rows: a destination
  // of another size would be written past its rows or left half-filled.
  if (destination.width() != w || destination.height() != h) return InvalidParameter;
  if (w == source.width() && h == source.height()) {
    CopyWholeImage(destination, source);
    return Ok;
  }
  if (!Inside(source, x, y, w, h)) return InvalidParameter;
  TransferColours(destination, source);
  CopyRectangle(destination, 0, 0, source, x, y, w, h);
  return Ok;
}

int RASTRA_API Dib24CopyEx(HGLOBAL hDst, int dx, int dy, HGLOBAL hSrc, int sx, int sy, int w,
                           int h) {
  if (hDst == nullptr || hSrc == nullptr) return NoImage;
  if (sx < 0 || sy < 0 || dx < 0 || dy < 0 || w < 1 || h < 1) return InvalidParameter;
  DibView destination(hDst), source(hSrc);
  if (!destination.ok() || !source.ok()) return NoImage;
  if (source.bitCount() != destination.bitCount() || !IsCopyDepth(source.bitCount())) {
    return Need8to32Bit;
  }
  if (w == source.width() && w == destination.width() && h == source.height() &&
      h == destination.height()) {
    CopyWholeImage(destination, source);
    return Ok;
  }
  if (!Inside(source, sx, sy, w, h) || !Inside(destination, dx, dy, w, h)) {
    return InvalidParameter;
  }
  TransferColours(destination, source);
  CopyRectangle(destination, dx, dy, source, sx, sy, w, h);
  return Ok;
}

HGLOBAL RASTRA_API Dib24DupEx(HGLOBAL hSrc, int x, int y, int w, int h, int* status) {
  if (hSrc == nullptr) return FailWith(status, NoImage);
  if (x < 0 || y < 0 || w < 1 || h < 1) return FailWith(status, InvalidParameter);
  int bitCount;
  {
    DibView source(hSrc);
    if (!source.ok()) return FailWith(status, NoImage);
    if (!Inside(source, x, y, w, h)) return FailWith(status, InvalidParameter);
    bitCount = source.bitCount();
  }
  if (bitCount < 8) return FailWith(status, Need8to32Bit);
  HGLOBAL copy = DibMemAllocEx(w, h, bitCount);
  if (copy == nullptr) return FailWith(status, OutOfMemory);
  int code = Dib24CopyEx(copy, 0, 0, hSrc, x, y, w, h);
  if (code != Ok) {
    GlobalFree(copy);
    return FailWith(status, code);
  }
  StoreStatus(status, Ok);
  return copy;
}

int RASTRA_API Dib24Add(HGLOBAL hDst, int dx, int dy, HGLOBAL hSrc, int sx, int sy, int w, int h,
                        int rule) {
  if (hDst == nullptr || hSrc == nullptr) return NoImage;
  if (sx < 0 || sy < 0 || dx < 0 || dy < 0 || w < 1 || h < 1 || rule < 0 || rule > 4) {
    return InvalidParameter;
  }
  DibView destination(hDst), source(hSrc);
  if (!destination.ok() || !source.ok()) return NoImage;
  if (source.bitCount() != destination.bitCount() ||
      (source.bitCount() != 24 && source.bitCount() != 32)) {
    return Need24or32Bit;
  }
  if (!Inside(source, sx, sy, w, h) || !Inside(destination, dx, dy, w, h)) {
    return InvalidParameter;
  }
  Add(destination, dx, dy, source, sx, sy, w, h, rule);
  return Ok;
}

void RASTRA_API SetKeyColorDib24Add(COLORREF colour) {
  keyColour[0] = GetBValue(colour);
  keyColour[1] = GetGValue(colour);
  keyColour[2] = GetRValue(colour);
}
