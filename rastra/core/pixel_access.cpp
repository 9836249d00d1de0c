// Reading and writing single pixels and runs of pixels in top-down coordinates.
#include "include/rastra.h"
#include "rastra/core/channels.h"
#include "rastra/core/dib.h"
#include "rastra/core/status.h"

namespace rastra {
namespace {

COLORREF ReadPixel(const DibView& image, int x, int y) {
  const BYTE* row = image.row(y);
  const BITMAPINFOHEADER* header = image.header();
  // Indices at or beyond the declared entry count are looked up as if the table
  // were full-sized, but never outside the block: those read as black.
  auto entry = [&](unsigned index) -> COLORREF {
    SIZE_T offset = kInfoHeaderSize + 4 * (SIZE_T)index;
    if (offset + 4 > image.size()) return 0;
    const BYTE* quad = reinterpret_cast<const BYTE*>(header) + offset;
    return RGB(quad[2], quad[1], quad[0]);
  };
  switch (image.bitCount()) {
    case 1:
      return entry(row[x / 8] >> (7 - x % 8) & 1);
    case 4:
      return entry(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
    case 8:
      return entry(row[x]);
    case 16: {
      ChannelLayout16 layout = GetChannelLayout16(header);
      unsigned p = row[2 * x] | row[2 * x + 1] << 8;
      return RGB(DecodeChannel(layout, kRed, p), DecodeChannel(layout, kGreen, p),
                 DecodeChannel(layout, kBlue, p));
    }
    case 24:
      return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    default: {  // 32
      ChannelLayout32 layout = GetChannelLayout32(header);
      const BYTE* q = row + 4 * x;
      DWORD p = LoadLe32(q);
      return RGB(DecodeChannel(layout, kRed, p), DecodeChannel(layout, kGreen, p),
                 DecodeChannel(layout, kBlue, p));
    }
  }
}

// Stores `colour` at columns x1..x2 of row y of a 16-, 24- or 32-bit image,
// encoding the pixel value once.
void FillRun(const DibView& image, int x1, int x2, int y, COLORREF colour) {
  BYTE* row = image.row(y);
  unsigned r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
  switch (image.bitCount()) {
    case 16: {
      unsigned p = EncodePixel16(GetChannelLayout16(image.header()), r, g, b);
      for (int x = x1; x <= x2; x++) row[2 * x] = (BYTE)p, row[2 * x + 1] = (BYTE)(p >> 8);
      break;
    }
    case 24:
      for (int x = x1; x <= x2; x++) {
        row[3 * x] = (BYTE)b, row[3 * x + 1] = (BYTE)g, row[3 * x + 2] = (BYTE)r;
      }
      break;
    default: {  // 32
      DWORD p = EncodePixel32(GetChannelLayout32(image.header()), r, g, b);
      for (int x = x1; x <= x2; x++) {
        BYTE* q = row + 4 * x;
        StoreLe32(q, p);
      }
      break;
    }
  }
}

bool IsWritableDepth(int bitCount) { return bitCount == 16 || bitCount == 24 || bitCount == 32; }

}  // namespace
}  // namespace rastra

using namespace rastra;

int RASTRA_API DibGetPixelColor(HGLOBAL dib, int x, int y, COLORREF* colour) {
  // The colour is the call's whole result: without a place for it, nothing to do.
  if (dib == nullptr || x < 0 || y < 0 || colour == nullptr) return InvalidParameter;
  DibView image(dib);
  if (!image.ok()) return InvalidParameter;
  if (x >= image.width() || y >= image.height()) return InvalidParameter;
  if (!IsDibDepth(image.bitCount())) return InvalidParameter;
  *colour = ReadPixel(image, x, y);
  return Ok;
}

int RASTRA_API DibSetPixelColor(HGLOBAL dib, int x, int y, COLORREF colour) {
  return DibSetLineColor(dib, x, x, y, colour);
}

int RASTRA_API DibSetLineColor(HGLOBAL dib, int x1, int x2, int y, COLORREF colour) {
  if (dib == nullptr || x1 < 0 || x2 < 0 || y < 0) return InvalidParameter;
  DibView image(dib);
  if (!image.ok()) return InvalidParameter;
  if (x1 >= image.width() || x2 >= image.width() || y >= image.height()) {
    return InvalidParameter;
  }
  if (!IsWritableDepth(image.bitCount())) return Need16to32Bit;
  FillRun(image, x1, x2, y, colour);
  return Ok;
}
