/*
 * Tests a rectangle against an image and returns Ok or the first failure as a status code. The
 * four exported checks differ only in the depth test and depth code they hand to one shared
 * routine. No lock taken here outlives the call, so Ok describes the image only as it was when
 * looked at.
 */
#include "rastra/core/rect_checks.h"

#include <stdint.h>

#include "rastra/core/dib.h"
#include "rastra/core/status.h"

namespace rastra {
namespace {

using DepthTest = bool (*)(int bitCount);

int CheckRect(HGLOBAL dib, int x, int y, int w, int h, DepthTest accepts, int depthCode) {
  if (dib == nullptr) return NoImage;
  if (x < 0 || y < 0 || w < 1 || h < 1) return InvalidParameter;
  int bitCount, width, height;
  {
    // The view lives only in this block: the three values are copied out and its lock is released
    // before they are judged.
    DibView image(dib);
    if (!image.ok()) return NoImage;
    bitCount = image.bitCount();
    width = image.width();
    // A negative height keeps its sign, so the extent test refuses such an image: y + h is at
    // least 1.
    height = image.height();
  }
  if (!accepts(bitCount)) return depthCode;
  // In 64 bits: x + w may exceed the int range for hostile arguments.
  if ((int64_t)x + w > width || (int64_t)y + h > height) return InvalidParameter;
  return Ok;
}

}  // namespace

int CheckRect24(HGLOBAL dib, int x, int y, int w, int h) {
  return CheckRect(
      dib, x, y, w, h, [](int bits) { return bits == 24; }, Need24Bit);
}

int CheckRect16to32(HGLOBAL dib, int x, int y, int w, int h) {
  return CheckRect(
      dib, x, y, w, h, [](int bits) { return bits == 16 || bits == 24 || bits == 32; },
      Need16to32Bit);
}

int CheckRect8to32(HGLOBAL dib, int x, int y, int w, int h) {
  return CheckRect(
      dib, x, y, w, h, [](int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; },
      Need8to32Bit);
}

int CheckRect24or32(HGLOBAL dib, int x, int y, int w, int h) {
  return CheckRect(
      dib, x, y, w, h, [](int bits) { return bits == 24 || bits == 32; }, Need24or32Bit);
}

}  // namespace rastra
