// DecreaseColor256, DecreaseColor16 and DecreaseColorMono256 through the exports.
#include <gtest/gtest.h>

#include <functional>

#include "tests/colour/colour_test_support.h"
#include "tests/support/alloc_sweep.h"
#include "tests/support/progress_recorder.h"

using namespace rastra_test;
using namespace colour_test;

namespace {

using Reduce = HGLOBAL(WINAPI*)(HGLOBAL, int*);

Pixels ReduceOk(Reduce reduce, HGLOBAL source, DibHolder* keep = nullptr) {
  DibHolder before(CopyBlock(source));
  int status = 99;
  DibHolder result(reduce(source, &status));
  EXPECT_EQ(0, status);
  EXPECT_EQ("", BlockDifference(before, source));
  if (result.get() == nullptr) return {};
  Pixels pixels = ReadPixels(result);
  if (keep != nullptr) keep->reset(CopyBlock(result));
  return pixels;
}

Pixels ReduceOk(Reduce reduce, const DibDescription& description) {
  DibHolder source(MakeDib(description));
  return ReduceOk(reduce, source);
}

// ---- A literal model of the diffusion, to hold the exports' bytes against ----
// Every share is added into its slot, row B is copied over row A and cleared after
// each row: the arithmetic exactly as described, without any shortcut.

struct ModelChoice {
  std::function<int(int v[3])> choose;  // leaves the errors in v
};

int Levels256(int v, bool green) {
  if (green) {
    return v >= 192   ? 255
           : v >= 160 ? 192
           : v >= 128 ? 160
           : v >= 96  ? 128
           : v >= 64  ? 96
           : v >= 32  ? 64
                      : 0;
  }
  return v >= 192 ? 255 : v >= 128 ? 192 : v >= 96 ? 128 : v >= 64 ? 96 : v >= 32 ? 64 : 0;
}

// The palette index of a 256-colour choice is found by its colour in the
// result's own table, so the model needs no copy of the palette layout.
Pixels ModelDiffusion(int w, int h, const Pixels& topDown,
                      const std::function<uint32_t(int v[3])>& choose) {
  std::vector<int32_t> a[3], b[3];
  for (int c = 0; c < 3; c++) a[c].assign(w + 2, 0), b[c].assign(w + 2, 0);
  Pixels out(w * h);
  for (int row = 0; row < h; row++) {
    int dir = row % 2 == 0 ? -1 : 1;
    int top = h - 1 - row;
    for (int n = 0; n < w; n++) {
      int x = dir > 0 ? n : w - 1 - n;
      uint32_t colour = topDown[top * w + x];
      int source[3] = {(int)GetRValue(colour), (int)GetGValue(colour), (int)GetBValue(colour)};
      int v[3];
      for (int c = 0; c < 3; c++) v[c] = source[c] + (int16_t)(a[c][x + 1] & 0xFFFF);
      out[top * w + x] = choose(v);
      for (int c = 0; c < 3; c++) {
        int e = (int16_t)v[c];
        a[c][x + 1 + dir] += e >> 1;
        b[c][x + 1] += e >> 2;
        b[c][x + 1 + dir] += e >> 3;
        b[c][x + 1 - dir] += e >> 4;
      }
    }
    for (int c = 0; c < 3; c++) a[c] = b[c], b[c].assign(w + 2, 0);
  }
  return out;
}

// Chosen colour (COLORREF) of the 256-colour reduction; the errors left in v.
uint32_t Choose256Colour(int v[3]) {
  int r = Levels256(v[0], false), g = Levels256(v[1], true), b = Levels256(v[2], false);
  v[0] -= r, v[1] -= g, v[2] -= b;
  return RGB(r, g, b);
}

uint32_t Choose16Index(int v[3]) {
  int index = 8;
  if (v[0] > 128) v[0] -= 255, index = 9;
  if (v[1] > 128) v[1] -= 255, index += 2;
  if (v[2] > 128) v[2] -= 255, index += 4;
  if (index != 8) return index;
  index = 0;
  if (v[0] > 64) v[0] -= 128, index = 1;
  if (v[1] > 64) v[1] -= 128, index += 2;
  if (v[2] > 64) v[2] -= 128, index += 4;
  return index == 7 ? 8 : index;
}

Pixels ColoursOf(HGLOBAL result, const Pixels& indices) {
  Pixels colours;
  for (uint32_t i : indices) colours.push_back(TableEntry(result, i));
  return colours;
}

// ---- Palettes and headers ----

TEST(DecreaseColor256, PaletteAndHeader) {
  DibHolder source(MakeDib({3, 2, 24})), result;
  ReduceOk(DecreaseColor256, source, &result);
  BITMAPINFOHEADER header = HeaderOf(result);
  EXPECT_EQ(8, header.biBitCount);
  EXPECT_EQ(0u, header.biClrUsed);
  EXPECT_EQ(40u + 1024 + 8, GlobalSize(result));
  // The static colours at 0-9 and 246-255, and a few moved and unmoved cube colours.
  const std::pair<int, COLORREF> entries[] = {
      {0, RGB(0, 0, 0)},         {1, RGB(128, 0, 0)},       {2, RGB(0, 128, 0)},
      {3, RGB(128, 128, 0)},     {4, RGB(0, 0, 128)},       {5, RGB(128, 0, 128)},
      {6, RGB(0, 128, 128)},     {7, RGB(192, 192, 192)},   {8, RGB(192, 220, 192)},
      {9, RGB(164, 200, 240)},   {246, RGB(255, 251, 240)}, {247, RGB(160, 160, 164)},
      {248, RGB(128, 128, 128)}, {249, RGB(255, 0, 0)},     {250, RGB(0, 255, 0)},
      {251, RGB(255, 255, 0)},   {252, RGB(0, 0, 255)},     {253, RGB(255, 0, 255)},
      {254, RGB(0, 255, 255)},   {255, RGB(255, 255, 255)}, {111, RGB(64, 0, 0)},
      {129, RGB(96, 255, 255)},  {221, RGB(64, 255, 255)},  {10, RGB(192, 0, 64)},
      {43, RGB(64, 64, 64)},     {245, RGB(255, 255, 192)}};
  for (const auto& e : entries) EXPECT_EQ(e.second, TableEntry(result, e.first)) << e.first;
  for (int i = 0; i < 256; i++) {
    uint8_t reserved = 99;
    TableEntry(result, i, &reserved);
    EXPECT_EQ(0, reserved);
  }
}

TEST(DecreaseColor16, PaletteAndHeader) {
  DibHolder source(MakeDib({3, 2, 24})), result;
  ReduceOk(DecreaseColor16, source, &result);
  EXPECT_EQ(4, HeaderOf(result).biBitCount);
  EXPECT_EQ(0u, HeaderOf(result).biClrUsed);
  const COLORREF expected[16] = {
      RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
      RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
      RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
      RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};
  for (int i = 0; i < 16; i++) EXPECT_EQ(expected[i], TableEntry(result, i)) << i;
}

TEST(DecreaseColorMono256, PaletteAndGreyIndices) {
  DibHolder source(MakeDib({6,
                            1,
                            24,
                            {RGB(0, 0, 0), RGB(15, 15, 15), RGB(30, 30, 30), RGB(255, 255, 255),
                             RGB(255, 0, 0), RGB(0, 0, 255)}})),
      result;
  // Y of pure red (77 x 255 + 128) >> 8 = 77, of blue 29 -> index 19.
  EXPECT_EQ((Pixels{10, 10, 20, 245, 67, 19}), ReduceOk(DecreaseColorMono256, source, &result));
  EXPECT_EQ(RGB(20, 20, 20), TableEntry(result, 10));
  EXPECT_EQ(RGB(30, 30, 30), TableEntry(result, 20));
  EXPECT_EQ(RGB(255, 255, 255), TableEntry(result, 245));
  EXPECT_EQ(RGB(192, 192, 192), TableEntry(result, 7));
  EXPECT_EQ(RGB(192, 220, 192), TableEntry(result, 8));
  EXPECT_EQ(RGB(164, 200, 240), TableEntry(result, 9));
  EXPECT_EQ(RGB(255, 251, 240), TableEntry(result, 246));
  EXPECT_EQ(RGB(128, 128, 128), TableEntry(result, 248));
  EXPECT_EQ(RGB(0, 128, 128), TableEntry(result, 6));
  EXPECT_EQ(0u, HeaderOf(result).biClrUsed);
}

// ---- Choices and diffusion ----

TEST(DecreaseColor256, BlackWhiteAndTheGrey100) {
  EXPECT_EQ((Pixels{0}), ReduceOk(DecreaseColor256, {1, 1, 24, {RGB(0, 0, 0)}}));
  EXPECT_EQ((Pixels{255}), ReduceOk(DecreaseColor256, {1, 1, 24, {RGB(255, 255, 255)}}));
  EXPECT_EQ((Pixels{248}), ReduceOk(DecreaseColor256, {1, 1, 24, {RGB(100, 100, 100)}}));
  // Its error -28 reaches the pixel on its left (the bottom row runs right to left)
  // as -14: 46 - 14 = 32 still takes level 1 (64, index 43), 45 - 14 = 31 level 0.
  EXPECT_EQ((Pixels{43, 248}),
            ReduceOk(DecreaseColor256, {2, 1, 24, {RGB(46, 46, 46), RGB(100, 100, 100)}}));
  EXPECT_EQ((Pixels{0, 248}),
            ReduceOk(DecreaseColor256, {2, 1, 24, {RGB(45, 45, 45), RGB(100, 100, 100)}}));
  // And the pixel above it as -28 >> 2 = -7: 39 - 7 = 32, 38 - 7 = 31.
  EXPECT_EQ((Pixels{43, 248}),
            ReduceOk(DecreaseColor256, {1, 2, 24, {RGB(39, 39, 39), RGB(100, 100, 100)}}));
  EXPECT_EQ((Pixels{0, 248}),
            ReduceOk(DecreaseColor256, {1, 2, 24, {RGB(38, 38, 38), RGB(100, 100, 100)}}));
}

TEST(DecreaseColor16, ChoicesAndErrors) {
  struct Case {
    COLORREF colour;
    uint32_t index;
  };
  for (Case c : {Case{RGB(0, 0, 0), 0}, Case{RGB(255, 255, 255), 15}, Case{RGB(200, 100, 0), 9},
                 Case{RGB(100, 100, 100), 8}, Case{RGB(100, 0, 100), 5}, Case{RGB(64, 64, 64), 0},
                 Case{RGB(65, 65, 65), 8}, Case{RGB(129, 0, 0), 9}, Case{RGB(128, 0, 0), 1},
                 Case{RGB(0, 200, 200), 14}, Case{RGB(192, 192, 192), 15}}) {
    EXPECT_EQ((Pixels{c.index}), ReduceOk(DecreaseColor16, {1, 1, 24, {c.colour}})) << c.colour;
  }
  // (200, 100, 0) passes its green 100 on: half of it lifts green 30 on its left
  // to 80, above 64.
  EXPECT_EQ((Pixels{2, 9}),
            ReduceOk(DecreaseColor16, {2, 1, 24, {RGB(0, 30, 0), RGB(200, 100, 0)}}));
  EXPECT_EQ((Pixels{0, 12}),
            ReduceOk(DecreaseColor16, {2, 1, 24, {RGB(0, 30, 0), RGB(0, 0, 200)}}));
}

// The bottom row runs right to left, the next left to right: in a 2 x 2 image the
// errors reach the top-right pixel from below (1/4), diagonally (1/8) and, only
// then, from the top-left pixel before it (1/2).
TEST(DecreaseColor256, SerpentineOrder) {
  // Bottom row right to left: the right pixel first. Top row left to right.
  const Pixels image = {RGB(20, 20, 20), RGB(20, 20, 20),   // top
                        RGB(20, 20, 20), RGB(40, 40, 40)};  // bottom
  // Bottom right 40 -> 64, e = -24; bottom left 20 - 12 = 8 -> 0, e = 8.
  // Top left: 20 + (8 >> 2) + (-24 >> 3) = 20 + 2 - 3 = 19 -> 0; e = 19.
  // Top right: 20 + (-24 >> 2) + (8 >> 4) + (19 >> 1) = 20 - 6 + 0 + 9 = 23 -> 0.
  EXPECT_EQ((Pixels{0, 0, 0, 43}), ReduceOk(DecreaseColor256, {2, 2, 24, image}));
  const Pixels lifted = {RGB(20, 20, 20), RGB(29, 29, 29), RGB(20, 20, 20), RGB(40, 40, 40)};
  // Top right: 29 - 6 + 0 + 9 = 32 -> level 1.
  EXPECT_EQ((Pixels{0, 43, 0, 43}), ReduceOk(DecreaseColor256, {2, 2, 24, lifted}));
}

TEST(DecreaseColor16, NibblesWhateverTheDirection) {
  // 3 pixels: bottom row right to left, top row left to right; left pixel high.
  DibHolder source(MakeDib({3,
                            2,
                            24,
                            {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0),
                             RGB(0, 255, 255), RGB(255, 255, 255)}}));
  DibHolder result;
  EXPECT_EQ((Pixels{9, 10, 12, 11, 14, 15}), ReduceOk(DecreaseColor16, source, &result));
  std::vector<uint8_t> bytes = BlockBytes(result);
  const uint8_t rows[8] = {0xBE, 0xF0, 0, 0, 0x9A, 0xC0, 0, 0};  // memory rows 0 and 1
  EXPECT_EQ(std::vector<uint8_t>(rows, rows + 8),
            std::vector<uint8_t>(bytes.begin() + 40 + 64, bytes.end()));
}

struct ModelCase {
  const char* name;
  int width, height;
};

class AgainstModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(AgainstModel, Reductions256And16) {
  const ModelCase& c = GetParam();
  Pixels image = NoisePixels(c.width * c.height, 99 + c.width);
  DibHolder source(MakeDib({c.width, c.height, 24, image})), result256, result16;
  Pixels indices = ReduceOk(DecreaseColor256, source, &result256);
  EXPECT_EQ(ModelDiffusion(c.width, c.height, image, Choose256Colour),
            ColoursOf(result256, indices));
  EXPECT_EQ(ModelDiffusion(c.width, c.height, image, Choose16Index),
            ReduceOk(DecreaseColor16, source));
}

// The 1-pixel-wide image: every share ahead or diagonal falls into an edge slot.
INSTANTIATE_TEST_SUITE_P(Sizes, AgainstModel,
                         ::testing::Values(ModelCase{"OneWide", 1, 9}, ModelCase{"OneHigh", 11, 1},
                                           ModelCase{"Small", 13, 7}, ModelCase{"Even", 16, 6}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(DecreaseColor256, OneWideKeepsOnlyTheShareBelow) {
  // 40 -> 64 with error -24: only -24 >> 2 = -6 reaches the pixel above: 38 - 6 = 32.
  EXPECT_EQ((Pixels{43, 43}),
            ReduceOk(DecreaseColor256, {1, 2, 24, {RGB(38, 38, 38), RGB(40, 40, 40)}}));
  EXPECT_EQ((Pixels{0, 43}),
            ReduceOk(DecreaseColor256, {1, 2, 24, {RGB(37, 37, 37), RGB(40, 40, 40)}}));
}

// 32-bit sources read through their masks give what the same 24-bit image gives.
TEST(FixedPalettes, ThirtyTwoBitSources) {
  const int w = 5, h = 4;
  Pixels colours = NoisePixels(w * h, 5);
  Pixels words, swapped;  // 8-8-8 default, and blue high / red low through masks
  for (uint32_t c : colours) {
    words.push_back(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
    swapped.push_back(GetBValue(c) << 24 | GetGValue(c) << 8 | GetRValue(c));
  }
  DibHolder s24(MakeDib({w, h, 24, colours})), s32(MakeDib({w, h, 32, words}));
  DibHolder masked(MakeDib({w, h, 32, swapped, {}, {0x000000FF, 0x0000FF00, 0xFF000000}}));
  for (Reduce reduce : {DecreaseColor256, DecreaseColor16, DecreaseColorMono256}) {
    Pixels expected = ReduceOk(reduce, s24);
    EXPECT_EQ(expected, ReduceOk(reduce, s32));
    EXPECT_EQ(expected, ReduceOk(reduce, masked));
  }
  // A 10-bit channel is limited to 255.
  DibHolder wide(MakeDib({1, 1, 32, {0x3FF}, {}, {0x3FF, 0xFFC00, 0x3FF00000}}));
  EXPECT_EQ((Pixels{77 - 10}), ReduceOk(DecreaseColorMono256, wide));
  EXPECT_EQ((Pixels{249}), ReduceOk(DecreaseColor256, wide));
}

TEST(FixedPalettes, Refusals) {
  for (Reduce reduce : {DecreaseColor256, DecreaseColor16, DecreaseColorMono256}) {
    int status = 99;
    EXPECT_EQ(nullptr, reduce(nullptr, &status));
    EXPECT_EQ(-3, status);
    for (int bits : {1, 4, 8, 16}) {
      DibHolder source(MakeDib({2, 2, bits}));
      status = 99;
      EXPECT_EQ(nullptr, reduce(source, &status));
      EXPECT_EQ(-42, status) << bits;
    }
  }
}

TEST(FixedPalettes, ProgressAndAllocationFailures) {
  ProgressRecorder recorder;
  for (Reduce reduce : {DecreaseColor256, DecreaseColor16, DecreaseColorMono256}) {
    DibHolder source(MakeDib({4, 20, 24, NoisePixels(80, 1)}));
    recorder.clear();
    RastraSetProcess(recorder.window(), 5, 1);
    ReduceOk(reduce, source);
    std::vector<int> expected;
    for (int p = 0; p <= 95; p += 5) expected.push_back(p);
    expected.push_back(100);
    EXPECT_EQ(expected, recorder.percents());
    if (!CanInjectAllocationFailures()) continue;
    int failures = SweepNewImage(source, reduce);
    // The image, and for the diffusing ones the three error buffers.
    EXPECT_EQ(reduce == DecreaseColorMono256 ? 1 : 4, failures);
  }
}

}  // namespace
