#include "rastra/filters/filter_support.h"

namespace rastra {
namespace filters {

HGLOBAL NewResultImage(int w, int h, int bitCount, const BITMAPINFOHEADER* source) {
  HGLOBAL image = DibMemAllocEx(w, h, bitCount);
  if (image == nullptr || (bitCount != 16 && bitCount != 32)) return image;
  DibView result(image);
  if (!result.ok()) {
    GlobalFree(image);
    return nullptr;
  }
  CopyBitFields(result.header(), source);
  return image;
}

TempPlane::TempPlane(int64_t bytes) {
  // A SIZE_T is 32 bits on Win32: a plane that does not fit is an allocation failure.
  if (bytes < 1 || (uint64_t)bytes > (uint64_t)(SIZE_T)-1 || bytes > 0xFFFFFFFFLL) return;
  block_ = GlobalAlloc(GMEM_FIXED, (SIZE_T)bytes);
}

TempPlane::~TempPlane() {
  if (block_ != nullptr) GlobalFree(block_);
}

}  // namespace filters
}  // namespace rastra
