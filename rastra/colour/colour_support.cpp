#include "rastra/colour/colour_support.h"

#include "include/rastra.h"

namespace rastra {
namespace colour {

HGLOBAL AllocatePaletteImage(int width, int height, int bitCount) {
  HGLOBAL dib = DibMemAllocEx(width, height, bitCount);
  if (dib == nullptr) return nullptr;
  GlobalLockGuard lock(dib);
  // The table is always full-sized, and says so.
  reinterpret_cast<BITMAPINFOHEADER*>(lock.data())->biClrUsed = (DWORD)1 << bitCount;
  return dib;
}

}  // namespace colour
}  // namespace rastra
