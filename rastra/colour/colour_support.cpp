#include "rastra/colour/colour_support.h"

namespace rastra {
namespace colour {

HGLOBAL AllocatePaletteImage(int width, int height, int bitCount) {
  if (width < 1 || height < 1) return nullptr;
  const int64_t entries = (int64_t)1 << bitCount;
  const int64_t pixels = RowStride(width, bitCount) * height;  // < 2^31 x 2^31: no wrap
  const int64_t size = kInfoHeaderSize + 4 * entries + pixels;
  if (size > 0xFFFFFFFFLL || (uint64_t)size > (uint64_t)(SIZE_T)-1) return nullptr;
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
  header->biCompression = BI_RGB;
  header->biSizeImage = (DWORD)pixels;
  header->biClrUsed = (DWORD)entries;
  return dib;
}

}  // namespace colour
}  // namespace rastra
