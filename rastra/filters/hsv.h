// The library's integer HSV model: hue in whole degrees 0..359, the second
// component the chroma (max - min), value the maximum. Shared by the hue change
// and the HSV kind of the colour range filter, and inline because both call it
// for every pixel: the sector choices are selects rather than branches, since on
// photographs they change from pixel to pixel, and a mispredicted branch costs
// more than the arithmetic.
#pragma once

#include <stdint.h>

#include <array>

namespace rastra {
namespace filters {

struct Hsv {
  int h, s, v;
};

namespace detail {
constexpr std::array<std::array<uint8_t, 256>, 60> MakeFractions() {
  std::array<std::array<uint8_t, 256>, 60> of{};
  for (int m = 0; m < 60; m++) {
    // At most 59 / 60 x 255 = 250: a byte each keeps the table small in the cache.
    for (int s = 0; s < 256; s++) of[m][s] = (uint8_t)(int)(m / 60.0 * s);
  }
  return of;
}
}  // namespace detail

// trunc((h mod 60) / 60.0 x s) for h mod 60 = 0..59 and s = 0..255, made with
// exactly that formula (IEEE double, at compile time as at run time).
inline constexpr std::array<std::array<uint8_t, 256>, 60> kHueFraction = detail::MakeFractions();

// The whole-degree hue in a sector: (n / c + base) x 60 in double precision,
// truncated toward zero, with base 0, 2 or 4 for the red, green and blue sectors.
// The division is pipelined across pixels, so it costs less than a branch would.
inline int SectorHueTruncated(int numerator, int chroma, int sectorBase) {
  return (int)(((double)numerator / chroma + sectorBase) * 60);
}

// Sector k of HSV2RGB takes (r, g, b) from (v, t, p, q) at these positions, where
// t = v - s + f, p = v - s and q = v - f.
inline constexpr uint8_t kSectorPick[6][3] = {{0, 1, 2}, {3, 0, 2}, {2, 0, 1},
                                              {2, 3, 0}, {1, 2, 0}, {0, 2, 3}};

// One of v, t, p, q by its position 0..3. Selects rather than an indexed array:
// an array written and read back for every pixel stalls on store forwarding.
inline int Pick(int k, int v, int t, int p, int q) {
  return k == 0 ? v : (k == 1 ? t : (k == 2 ? p : q));
}

inline int Max3(int a, int b, int c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }
inline int Min3(int a, int b, int c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }

// For the channels of an image (0..255, or the 16- and 32-bit decodes of at most
// 255): the differences fit an int. RgbToHsvAnyInt is the exports' form.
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
  return Hsv{h, c, mx};
}

// RgbToHsv for any ints, as the exports take them: max - min is formed in 64 bits
// and a chroma beyond the int range saturates. Within the range the results are
// RgbToHsv's.
inline Hsv RgbToHsvAnyInt(int r, int g, int b) {
  int mx = Max3(r, g, b), mn = Min3(r, g, b);
  int64_t c = int64_t(mx) - mn;
  if (c == 0) return Hsv{0, 0, mx};
  bool red = mx == r, green = !red && mx == g;
  int64_t numerator = red ? int64_t(g) - b : (green ? int64_t(b) - r : int64_t(r) - g);
  int base = red ? 0 : (green ? 2 : 4);
  int h = (int)(((double)numerator / (double)c + base) * 60);
  h += h < 0 ? 360 : 0;
  return Hsv{h, c > INT32_MAX ? INT32_MAX : int(c), mx};
}

// Channels limited to 0..255. A hue outside 0..359 is first folded into range
// (the image operations never pass one; direct callers may). Direct callers may
// pass any int, so t, p and q are formed in 64 bits, where v - s cannot overflow.
inline void HsvToRgb(int h, int s, int v, int rgb[3]) {
  if (h < 0 || h >= 360) h = (h % 360 + 360) % 360;
  int f = (s >= 0 && s < 256) ? kHueFraction[h % 60][s] : (int)((h % 60) / 60.0 * s);
  const int64_t t = int64_t(v) - s + f, p = int64_t(v) - s, q = int64_t(v) - f;
  const uint8_t* pick = kSectorPick[h / 60];
  for (int c = 0; c < 3; c++) {
    int64_t x = pick[c] == 0 ? v : (pick[c] == 1 ? t : (pick[c] == 2 ? p : q));
    rgb[c] = x < 0 ? 0 : (x > 255 ? 255 : int(x));
  }
}

// HsvToRgb for the triples the image operations make: 0 <= h < 360 and
// 0 <= s <= v <= 255, where p, q and t lie within 0..v and need no clamping. The
// four candidates are packed into one word and each channel is shifted out of it:
// no branch on the sector, which changes from pixel to pixel on a photograph.
inline void HsvToRgbInRange(int h, int s, int v, int rgb[3]) {
  int f = kHueFraction[h % 60][s];
  uint32_t packed =
      (uint32_t)v | (uint32_t)(v - s + f) << 8 | (uint32_t)(v - s) << 16 | (uint32_t)(v - f) << 24;
  const uint8_t* pick = kSectorPick[h / 60];
  for (int c = 0; c < 3; c++) rgb[c] = (int)(packed >> (8 * pick[c]) & 0xFF);
}

}  // namespace filters
}  // namespace rastra
