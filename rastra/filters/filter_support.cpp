/*
 * Allocates filter result images, copying channel masks only where the depth uses them.
 */
#include "rastra/filters/filter_support.h"

namespace rastra {
namespace filters {

HGLOBAL NewResultImage(int w, int h, int bitCount, const BITMAPINFOHEADER* source) {
  HGLOBAL image = DibMemAllocEx(w, h, bitCount);
  // A failed allocation also leaves here, as null.
  if (image == nullptr || (bitCount != 16 && bitCount != 32)) return image;
  DibView result(image);
  if (!result.ok()) {
    // The caller gets only null, so the block must be freed here.
    GlobalFree(image);
    return nullptr;
  }
  CopyBitFields(result.header(), source);
  return image;
}

}  // namespace filters
}  // namespace rastra
