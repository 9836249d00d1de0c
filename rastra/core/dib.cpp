// Allocation, header and palette queries of the DIB handle model.
#include "rastra/core/dib.h"

#include <string.h>

#include "include/rastra.h"
#include "rastra/core/blocks.h"
#include "rastra/core/status.h"

namespace rastra {

void CopyColorTable(BITMAPINFOHEADER* destination, const BITMAPINFOHEADER* source) {
  // Never more than the 256 entries a new 8-bit image has room for, nor more than
  // the source declares (and its view checked to be inside its block).
  DWORD entries = source->biClrUsed == 0 ? 256 : source->biClrUsed;
  DWORD declared = DibNumColors(source);
  if (entries > declared) entries = declared;
  if (entries > 256) entries = 256;
  memcpy(reinterpret_cast<BYTE*>(destination) + destination->biSize,
         reinterpret_cast<const BYTE*>(source) + source->biSize, entries * 4);
}

void CopyBitFields(BITMAPINFOHEADER* destination, const BITMAPINFOHEADER* source) {
  if (destination->biCompression != BI_BITFIELDS) return;
  BYTE* masks = reinterpret_cast<BYTE*>(destination) + destination->biSize;
  if (source->biCompression == BI_BITFIELDS) {
    memcpy(masks, reinterpret_cast<const BYTE*>(source) + source->biSize, 12);
    return;
  }
  const DWORD defaults16[3] = {0x7C00, 0x03E0, 0x001F};
  const DWORD defaults32[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  memcpy(masks, source->biBitCount == 16 ? defaults16 : defaults32, 12);
}

}  // namespace rastra

using namespace rastra;

WORD RASTRA_API DibNumColors(const BITMAPINFOHEADER* header) {
  if (header->biClrUsed != 0) return (WORD)(header->biClrUsed & 0xFFFF);
  switch (header->biBitCount) {
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    case 16:
    case 32:
      return header->biCompression == BI_BITFIELDS ? 3 : 0;
    default:
      return 0;
  }
}

// The colour area: a core header's entries are 3 bytes, every other header's 4.
DWORD RASTRA_API PaletteSize(const BITMAPINFOHEADER* header) {
  DWORD entries = DibNumColors(header);
  return header->biSize == sizeof(BITMAPCOREHEADER) ? entries * 3 : entries * 4;
}

int RASTRA_API DibQueryBitCount(HGLOBAL dib) {
  if (dib == nullptr) return NoImage;
  GlobalLockGuard lock(dib);
  if (!lock || GlobalSize(dib) < kInfoHeaderSize) return NoImage;
  return reinterpret_cast<const BITMAPINFOHEADER*>(lock.data())->biBitCount;
}

int RASTRA_API XPaletteQuad(HGLOBAL dib, int index, COLORREF colour) {
  if (dib == nullptr || index < 0 || index > 255) return 0;
  DibView image(dib);
  if (!image.ok() || index >= DibNumColors(image.header())) return 0;
  // The entry sits at 40 + 4 x index whatever biSize says; with an odd biSize
  // that may lie beyond the declared colour area, so check it against the block.
  if (kInfoHeaderSize + 4 * (SIZE_T)(index + 1) > image.size()) return 0;
  RGBQUAD* entry =
      reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(image.header()) + kInfoHeaderSize) + index;
  entry->rgbBlue = GetBValue(colour);
  entry->rgbGreen = GetGValue(colour);
  entry->rgbRed = GetRValue(colour);
  return 1;
}

HGLOBAL RASTRA_API DibMemAllocEx(int width, int height, int bitCount) {
  if (width < 1 || height < 1 || !IsDibDepth(bitCount)) return nullptr;
  // The block size must fit in 32 bits: a wrapped size would under-allocate.
  int64_t stride = RowStride(width, bitCount);
  if (stride > kMaxDwordSize / height) return nullptr;
  int64_t pixels = stride * height;
  DWORD colours = bitCount <= 8 ? (DWORD)(4u << bitCount) : (bitCount == 24 ? 0 : 12);
  int64_t size = kInfoHeaderSize + colours + pixels;
  if (size > kMaxDwordSize) return nullptr;

  GlobalCompact((DWORD)size);
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (SIZE_T)size);
  if (dib == nullptr) return nullptr;
  GlobalLockGuard lock(dib);
  if (!lock) {
    GlobalFree(dib);
    return nullptr;
  }
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(lock.data());
  header->biSize = kInfoHeaderSize;
  header->biWidth = width;
  header->biHeight = height;
  header->biPlanes = 1;
  header->biBitCount = (WORD)bitCount;
  header->biCompression = (bitCount == 16 || bitCount == 32) ? BI_BITFIELDS : BI_RGB;
  header->biSizeImage = (DWORD)pixels;
  return dib;
}
