// Solid fills and gradients (Dib24Solid, Dib24Gradation1/2/3) and the interpolation
// they share.
#pragma once

#include <stdint.h>

namespace rastra {
namespace geometry {

// Channel value at position i of n between a and b: a + ((b - a) x i) / (n - 1),
// the division truncating toward zero; a when n is 1.
inline int Interpolate(int a, int b, int i, int n) {
  return n == 1 ? a : a + (int)((int64_t)(b - a) * i / (n - 1));
}

// The same arithmetic by multiplication, for rows where the divisor is fixed and
// only the end values change. kStepBits of fraction are enough for the result to be
// exact: see ColumnStep.
constexpr int kStepBits = 40;

// ceil(i x 2^40 / (n - 1)) for 0 <= i < n (0 when n is 1). With d = |b - a| <= 255,
// d x step / 2^40 exceeds d x i / (n - 1) by less than 255 / 2^40, while the
// fractional part of d x i / (n - 1) is at most 1 - 1 / (n - 1); as n - 1 < 2^31 <
// 2^40 / 255 the excess never reaches the next integer, so the floor is exact.
inline uint64_t ColumnStep(uint32_t i, uint32_t n) {
  if (n <= 1) return 0;
  uint64_t divisor = n - 1;
  // i x 2^40 in two 20-bit steps of long division, each within 64 bits.
  uint64_t high = ((uint64_t)i << 20) / divisor, rest = ((uint64_t)i << 20) % divisor;
  uint64_t low = (rest << 20) / divisor, remainder = (rest << 20) % divisor;
  return (high << 20 | low) + (remainder != 0);
}

// Interpolate(a, b, i, n) given ColumnStep(i, n); a and b are 0..255.
inline int InterpolateByStep(int a, int b, uint64_t step) {
  int d = b - a;
  int q = (int)((uint64_t)(d < 0 ? -d : d) * step >> kStepBits);
  return d < 0 ? a - q : a + q;
}

}  // namespace geometry
}  // namespace rastra
