// The fixed palettes of the error-diffusing reductions (DecreaseColor256,
// DecreaseColor16) and of the grey reduction (DecreaseColorMono256), with the
// channel levels and thresholds of the 256-colour cube.
#pragma once

#include <stdint.h>

#include <array>

#include "platform/win32.h"

namespace rastra {
namespace colour {

// The 7 green and 6 red/blue levels of the 256-colour cube. Green has the extra
// level because the eye tells green shades apart best.
constexpr uint8_t kGreenLevels[7] = {0, 64, 96, 128, 160, 192, 255};
constexpr uint8_t kRedBlueLevels[6] = {0, 64, 96, 128, 192, 255};
constexpr int kCubeSize = 7 * 6 * 6;  // 252 cube colours: k = 36 g + 6 b + r

// The cube colours that move so that the sixteen basic colours and four more sit
// at palette indices 0-9 and 246-255, where a 256-colour display keeps its
// static colours. Every other cube colour k is stored at index k.
struct CubeMove {
  uint8_t k, index;
};
constexpr CubeMove kCubeMoves[26] = {
    {1, 111},   {2, 108},   {3, 1},     {4, 18},    {5, 249},   {6, 126},   {7, 208},
    {8, 30},    {9, 35},    {18, 4},    {21, 5},    {30, 252},  {35, 253},  {108, 2},
    {111, 3},   {126, 6},   {129, 248}, {208, 7},   {216, 250}, {221, 251}, {246, 254},
    {247, 221}, {248, 129}, {249, 21},  {250, 216}, {251, 255}};

// P(k): the palette index of cube colour k.
constexpr std::array<uint8_t, kCubeSize> MakeCubeToPalette() {
  std::array<uint8_t, kCubeSize> map{};
  for (int k = 0; k < kCubeSize; k++) map[k] = (uint8_t)k;
  for (const CubeMove& move : kCubeMoves) map[move.k] = move.index;
  return map;
}
constexpr std::array<uint8_t, kCubeSize> kCubeToPalette = MakeCubeToPalette();

// A palette colour as red, green, blue.
struct Rgb {
  uint8_t r, g, b;
};

// The four indices that no cube colour takes.
struct FixedEntry {
  uint8_t index;
  Rgb colour;
};
constexpr FixedEntry kPalette256Extras[4] = {
    {8, {192, 220, 192}}, {9, {164, 200, 240}}, {246, {255, 251, 240}}, {247, {160, 160, 164}}};

// The 16 standard colours in the order of the 16-colour reduction (7 silver, 8 grey).
constexpr Rgb kPalette16[16] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

std::array<Rgb, 256> MakePalette256();
std::array<Rgb, 256> MakeGreyPalette();

// Level thresholds of the 256-colour choice, for a channel value limited to 0..255
// (below 0 takes level 0 like 0..31; above 255 takes the top level like 192..255).
// A value is raised to the level above the threshold it reaches, not rounded.
constexpr int GreenLevelIndex(int v) {
  return v >= 192 ? 6 : v >= 160 ? 5 : v >= 128 ? 4 : v >= 96 ? 3 : v >= 64 ? 2 : v >= 32 ? 1 : 0;
}
constexpr int RedBlueLevelIndex(int v) {
  return v >= 192 ? 5 : v >= 128 ? 4 : v >= 96 ? 3 : v >= 64 ? 2 : v >= 32 ? 1 : 0;
}

}  // namespace colour
}  // namespace rastra
