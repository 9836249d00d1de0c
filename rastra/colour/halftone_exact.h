// The tables of the ordered-dither reduction onto the halftone palette
// (Decrease256Fast) and the module-wide table of the exact-palette reductions
// (Decrease256Palette, Decrease256PaletteEx, Decrease16Palette, Decrease16PaletteEx).
#pragma once

#include <stdint.h>

#include <array>

namespace rastra {
namespace colour {

// Dither thresholds T[x mod 8][y mod 8] (y: memory row, 0 = bottom) against the
// remainder v mod 51 of a channel value: the level is v / 51, plus 1 when the
// remainder is greater than the threshold.
constexpr uint8_t kDitherThresholds[8][8] = {
    {0, 38, 9, 47, 2, 40, 11, 50},  {25, 12, 35, 22, 27, 15, 37, 24},
    {6, 44, 3, 41, 8, 47, 5, 43},   {31, 19, 28, 15, 34, 21, 31, 18},
    {1, 39, 11, 49, 0, 39, 10, 48}, {27, 14, 36, 23, 26, 13, 35, 23},
    {7, 46, 4, 43, 7, 45, 3, 42},   {33, 20, 30, 17, 32, 19, 29, 16}};

// The halftone index of each colour of the 6 x 6 x 6 cube of level values 51 x
// level, k = r + 6 g + 36 b. Four cube colours are not in the halftone palette and
// take the pure colour next to them: (51, 255, 0) and (0, 255, 51) green (250),
// (51, 0, 255) and (0, 51, 255) blue (252).
const std::array<uint8_t, 216>& CubeToHalftone();

// The module-wide exact-palette table: colour values red + green x 256 +
// blue x 65536, cleared and refilled by every call.
extern uint32_t gExactPalette[256];

}  // namespace colour
}  // namespace rastra
