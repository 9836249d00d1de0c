// The library's integer HSV model: hue in whole degrees 0..359, the second
// component the chroma (max - min), value the maximum. Shared by the hue change
// and the HSV kind of the colour range filter, and inline because both call it
// for every pixel: the sector choices are selects rather than branches, since
// on photographs they change from pixel to pixel.
#pragma once

#include <stdint.h>

#include <array>

namespace rastra {
namespace filters {

struct Hsv {
  int h, s, v;
};

// The hue formula in double precision, before truncation: (n / c + base) x 60,
// with base 0, 2 or 4 for the red, green and blue sectors.
double SectorHue(int numerator, int chroma, int sectorBase);

namespace detail {
constexpr std::array<uint64_t, 256> MakeReciprocals() {
  std::array<uint64_t, 256> of{};
  for (int c = 1; c < 256; c++) of[c] = ((uint64_t(1) << 32) + c - 1) / c;
  return of;
}
constexpr std::array<std::array<int16_t, 256>, 60> MakeFractions() {
  std::array<std::array<int16_t, 256>, 60> of{};
  for (int m = 0; m < 60; m++) {
    for (int s = 0; s < 256; s++) of[m][s] = (int16_t)(int)(m / 60.0 * s);
  }
  return of;
}
}  // namespace detail

// 2^32 / c rounded up, c = 1..255: for the hue's small numerators (|n| < 2^17),
// (n x this) >> 32 is n / c exactly.
inline constexpr std::array<uint64_t, 256> kChromaReciprocal = detail::MakeReciprocals();
// trunc((h mod 60) / 60.0 x s) for h mod 60 = 0..59 and s = 0..255, made with
// exactly that formula (IEEE double, at compile time as at run time).
inline constexpr std::array<std::array<int16_t, 256>, 60> kHueFraction = detail::MakeFractions();

// The whole-degree hue of numerator / chroma in a sector, truncated toward zero.
// When 60 (n + base c) is not a multiple of c, the exact quotient lies at least
// 1/255 away from an integer, where double rounding cannot move the truncation;
// only exact multiples take the double formula, to reproduce its rounding there.
inline int SectorHueTruncated(int numerator, int chroma, int sectorBase) {
  int scaled = 60 * (numerator + sectorBase * chroma);
  unsigned magnitude = (unsigned)(scaled < 0 ? -scaled : scaled);
  unsigned q = (unsigned)((magnitude * kChromaReciprocal[chroma]) >> 32);
  if (q * (unsigned)chroma == magnitude) return (int)SectorHue(numerator, chroma, sectorBase);
  return scaled < 0 ? -(int)q : (int)q;
}

inline int Max3(int a, int b, int c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }
inline int Min3(int a, int b, int c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }

inline Hsv RgbToHsv(int r, int g, int b) {
  int mx = Max3(r, g, b), mn = Min3(r, g, b), c = mx - mn;
  if (c == 0) return Hsv{0, 0, mx};
  // The sector goes by the maximum in the order red, green, blue, so ties take
  // the earlier formula. A hue just below 0 truncates to 0, not 359.
  bool red = mx == r, green = !red && mx == g;
  int numerator = red ? g - b : (green ? b - r : r - g);
  int base = red ? 0 : (green ? 2 : 4);
  int h = SectorHueTruncated(numerator, c, base);
  h += h < 0 ? 360 : 0;
  h -= h >= 360 ? 360 : 0;
  return Hsv{h, c, mx};
}

// Channels limited to 0..255. A hue outside 0..359 is first folded into range
// (the image operations never pass one; direct callers may).
inline void HsvToRgb(int h, int s, int v, int rgb[3]) {
  if (h < 0 || h >= 360) h = (h % 360 + 360) % 360;
  int f = (s >= 0 && s < 256) ? kHueFraction[h % 60][s] : (int)((h % 60) / 60.0 * s);
  // Sector k takes (r, g, b) from (v, t, p, q) at these positions.
  static constexpr uint8_t kPick[6][3] = {{0, 1, 2}, {3, 0, 2}, {2, 0, 1},
                                          {2, 3, 0}, {1, 2, 0}, {0, 2, 3}};
  const int values[4] = {v, v - s + f, v - s, v - f};
  const uint8_t* pick = kPick[h / 60];
  for (int c = 0; c < 3; c++) {
    int x = values[pick[c]];
    rgb[c] = x < 0 ? 0 : (x > 255 ? 255 : x);
  }
}

}  // namespace filters
}  // namespace rastra
