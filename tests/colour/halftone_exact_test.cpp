// Decrease256Fast and the exact-palette reductions through the exports.
#include <gtest/gtest.h>

#include <functional>

#include "tests/colour/colour_test_support.h"
#include "tests/support/alloc_sweep.h"
#include "tests/support/progress_recorder.h"

#ifndef _WIN32
#include "platform/win32_testing.h"
#endif

using namespace rastra_test;
using namespace colour_test;

namespace {

using Reduce = std::function<HGLOBAL(HGLOBAL, int*)>;

Reduce Mode256(int mode) {
  return [mode](HGLOBAL dib, int* status) { return Decrease256PaletteEx(dib, mode, status); };
}
Reduce Mode16(int mode) {
  return [mode](HGLOBAL dib, int* status) { return Decrease16PaletteEx(dib, mode, status); };
}

// Reduces, expecting `expectedStatus`; the source stays as it was.
Pixels Reduced(const Reduce& reduce, const DibDescription& description, int expectedStatus = 0,
               DibHolder* keep = nullptr) {
  DibHolder source(MakeDib(description));
  DibHolder before(CopyBlock(source));
  int status = 99;
  DibHolder result(reduce(source, &status));
  EXPECT_EQ(expectedStatus, status);
  EXPECT_EQ("", BlockDifference(before, source));
  EXPECT_EQ(expectedStatus == 0, result.get() != nullptr);
  if (result.get() == nullptr) return {};
  Pixels pixels = ReadPixels(result);
  if (keep != nullptr) keep->reset(CopyBlock(result));
  return pixels;
}

// `count` distinct colours, none of them a standard one (all odd red values).
Pixels DistinctColours(int count) {
  Pixels p;
  for (int i = 0; i < count; i++) p.push_back(RGB(2 * (i % 100) + 1, i / 100, 7));
  return p;
}

// ---- Decrease256Fast ----

int HalftoneIndexOf(HGLOBAL result, COLORREF colour) {
  for (int i = 0; i < 256; i++) {
    if (TableEntry(result, i) == colour) return i;
  }
  return -1;
}

TEST(Decrease256Fast, ColourTableIsTheHalftonePalette) {
  DibHolder result;
  Reduced(Decrease256Fast, {3, 2, 24}, 0, &result);
  HPALETTE palette = RastraCreatePalette();
  ASSERT_NE(nullptr, palette);
  PALETTEENTRY entries[256];
  ASSERT_EQ(256u, GetPaletteEntries(palette, 0, 256, entries));
  DeleteObject(palette);
  std::vector<uint8_t> bytes = BlockBytes(result);
  for (int i = 0; i < 256; i++) {
    const uint8_t expected[4] = {entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    EXPECT_EQ(0, memcmp(expected, bytes.data() + 40 + 4 * i, 4)) << i;
  }
  BITMAPINFOHEADER header = HeaderOf(result);
  EXPECT_EQ(256u, header.biClrUsed);
  EXPECT_EQ(8u, header.biSizeImage);
  EXPECT_EQ(40u + 1024 + 8, GlobalSize(result));
}

TEST(Decrease256Fast, CubeCornersAndTheMissingColours) {
  DibHolder result;
  EXPECT_EQ((Pixels{255, 0, 250, 250, 250, 252, 252, 252}),
            Reduced(Decrease256Fast,
                    {8,
                     1,
                     24,
                     {RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 255, 0), RGB(51, 255, 0),
                      RGB(0, 255, 51), RGB(0, 0, 255), RGB(51, 0, 255), RGB(0, 51, 255)}},
                    0, &result));
  EXPECT_EQ(RGB(0, 255, 0), TableEntry(result, 250));
  EXPECT_EQ(RGB(0, 0, 255), TableEntry(result, 252));
}

// Every cube colour is exact (remainder 0, never above a threshold) and lands on
// the halftone entry of that colour, but for the four the palette lacks.
TEST(Decrease256Fast, EveryCubeColourFindsItsEntry) {
  Pixels cube;
  for (int b = 0; b < 6; b++)
    for (int g = 0; g < 6; g++)
      for (int r = 0; r < 6; r++) cube.push_back(RGB(51 * r, 51 * g, 51 * b));
  DibHolder result;
  Pixels indices = Reduced(Decrease256Fast, {36, 6, 24, cube}, 0, &result);
  int substituted = 0;
  for (size_t i = 0; i < cube.size(); i++) {
    COLORREF got = TableEntry(result, indices[i]);
    if (got != cube[i]) {
      substituted++;
      EXPECT_EQ(-1, HalftoneIndexOf(result, cube[i]));
    }
  }
  EXPECT_EQ(4, substituted);
}

TEST(Decrease256Fast, Grey25DitherPattern) {
  DibHolder result;
  Pixels indices = Reduced(Decrease256Fast, {16, 8, 24, Pixels(128, RGB(25, 25, 25))}, 0, &result);
  const int grey51 = HalftoneIndexOf(result, RGB(51, 51, 51));
  ASSERT_GE(grey51, 0);
  // Level 1 where the threshold T[x mod 8][y mod 8] is below 25. Rows are memory
  // rows (y = 0 at the bottom); '#' is grey 51, '.' black.
  const char* pattern[8] = {              // x: 01234567
                            "#.#.#.#.",   // y = 0: thresholds 0 25 6 31 1 27 7 33
                            ".#.#.#.#",   // y = 1: 38 12 44 19 39 14 46 20
                            "#.#.#.#.",   // y = 2: 9 35 3 28 11 36 4 30
                            ".#.#.#.#",   // y = 3: 47 22 41 15 49 23 43 17
                            "#.#.#.#.",   // y = 4: 2 27 8 34 0 26 7 32
                            ".#.#.#.#",   // y = 5: 40 15 47 21 39 13 45 19
                            "#.#.#.#.",   // y = 6: 11 37 5 31 10 35 3 29
                            ".#.#.#.#"};  // y = 7: 50 24 43 18 48 23 42 16
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 16; x++) {
      uint32_t expected = pattern[y][x % 8] == '#' ? grey51 : 0;
      EXPECT_EQ(expected, indices[(7 - y) * 16 + x]) << x << "," << y;
    }
  }
}

// A remainder of 30 against the thresholds: pins the table itself, row by row.
TEST(Decrease256Fast, ThresholdsOfGrey30) {
  DibHolder result;
  Pixels indices = Reduced(Decrease256Fast, {8, 8, 24, Pixels(64, RGB(30, 30, 30))}, 0, &result);
  const int grey51 = HalftoneIndexOf(result, RGB(51, 51, 51));
  const uint8_t t[8][8] = {{0, 38, 9, 47, 2, 40, 11, 50},  {25, 12, 35, 22, 27, 15, 37, 24},
                           {6, 44, 3, 41, 8, 47, 5, 43},   {31, 19, 28, 15, 34, 21, 31, 18},
                           {1, 39, 11, 49, 0, 39, 10, 48}, {27, 14, 36, 23, 26, 13, 35, 23},
                           {7, 46, 4, 43, 7, 45, 3, 42},   {33, 20, 30, 17, 32, 19, 29, 16}};
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 8; x++) {
      EXPECT_EQ(30 > t[x][y] ? (uint32_t)grey51 : 0u, indices[(7 - y) * 8 + x]) << x << "," << y;
    }
  }
}

TEST(Decrease256Fast, ThirtyTwoBitSourceAsTwentyFour) {
  Pixels colours = NoisePixels(9 * 9, 4), words;
  for (uint32_t c : colours) words.push_back(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
  EXPECT_EQ(Reduced(Decrease256Fast, {9, 9, 24, colours}),
            Reduced(Decrease256Fast, {9, 9, 32, words}));
}

// ---- Exact palettes ----

TEST(Decrease256Palette, BlackAndWhite) {
  DibHolder result;
  EXPECT_EQ((Pixels{0, 255, 255, 0}),
            Reduced(Decrease256Palette, {2, 2, 24, {0, 0xFFFFFF, 0xFFFFFF, 0}}, 0, &result));
  for (int i = 8; i <= 246; i++) EXPECT_EQ(0u, TableEntry(result, i)) << i;
  EXPECT_EQ(RGB(160, 160, 164), TableEntry(result, 247));
  EXPECT_EQ(RGB(192, 192, 192), TableEntry(result, 7));
  BITMAPINFOHEADER header = HeaderOf(result);
  EXPECT_EQ(256u, header.biClrUsed);
  EXPECT_EQ(8u, header.biSizeImage);
}

// Indices in order of first appearance in storage order: the bottom row first,
// each row from left to right; standard colours keep their own indices.
TEST(Decrease256PaletteEx, FirstAppearanceInStorageOrder) {
  const COLORREF a = RGB(1, 2, 3), b = RGB(4, 5, 6), c = RGB(7, 8, 9);
  const Pixels image = {c, a, RGB(128, 128, 128),  // top row
                        b, a, b};                  // bottom row, read first
  DibHolder result;
  EXPECT_EQ((Pixels{10, 9, 248, 8, 9, 8}), Reduced(Mode256(0), {3, 2, 24, image}, 0, &result));
  EXPECT_EQ(b, TableEntry(result, 8));
  EXPECT_EQ(a, TableEntry(result, 9));
  EXPECT_EQ(c, TableEntry(result, 10));
  EXPECT_EQ(0u, TableEntry(result, 11));
  // Mode 1: no standard entries; the bottom-left pixel (white) gets 0.
  EXPECT_EQ((Pixels{2, 1, 3, 0, 1, 0}),
            Reduced(Mode256(1), {3, 2, 24, {0, a, b, 0xFFFFFF, a, 0xFFFFFF}}, 0, &result));
  EXPECT_EQ(0xFFFFFFu, TableEntry(result, 0));
  EXPECT_EQ(a, TableEntry(result, 1));
  EXPECT_EQ(0u, TableEntry(result, 2));  // black, the top row's first colour
  EXPECT_EQ(b, TableEntry(result, 3));
  EXPECT_EQ(0u, TableEntry(result, 4));  // unused entries stay black
}

TEST(Decrease256PaletteEx, RoomFor239ColoursInMode0And256InMode1) {
  Pixels pixels = DistinctColours(239);
  pixels.push_back(RGB(255, 0, 0));  // standard: no room needed
  Pixels indices = Reduced(Mode256(0), {240, 1, 24, pixels});
  ASSERT_EQ(240u, indices.size());
  for (int i = 0; i < 239; i++) EXPECT_EQ(uint32_t(8 + i), indices[i]);
  EXPECT_EQ(249u, indices[239]);
  Reduced(Mode256(0), {240, 1, 24, DistinctColours(240)}, -30);
  Pixels all = Reduced(Mode256(1), {256, 1, 24, DistinctColours(256)});
  EXPECT_EQ(255u, all.back());
  Reduced(Mode256(1), {257, 1, 24, DistinctColours(257)}, -30);
}

TEST(Decrease16PaletteEx, LimitsAndNibbles) {
  // Mode 0: only the 16 standard colours, grey at 7 and silver at 8.
  DibHolder result;
  EXPECT_EQ((Pixels{7, 8, 15}),
            Reduced(Decrease16Palette,
                    {3, 1, 24, {RGB(128, 128, 128), RGB(192, 192, 192), 0xFFFFFF}}, 0, &result));
  std::vector<uint8_t> bytes = BlockBytes(result);
  EXPECT_EQ(40u + 64 + 4, bytes.size());
  EXPECT_EQ(0x78, bytes[104]);
  EXPECT_EQ(0xF0, bytes[105]);
  EXPECT_EQ(16u, HeaderOf(result).biClrUsed);
  EXPECT_EQ(4u, HeaderOf(result).biSizeImage);
  EXPECT_EQ(RGB(192, 192, 192), TableEntry(result, 8));
  Reduced(Decrease16Palette, {2, 1, 24, {0, RGB(1, 0, 0)}}, -31);
  // Mode 1: any 16 colours, not 17.
  Pixels indices = Reduced(Mode16(1), {16, 1, 24, DistinctColours(16)}, 0, &result);
  for (int i = 0; i < 16; i++) EXPECT_EQ(uint32_t(i), indices[i]);
  EXPECT_EQ(DistinctColours(16)[15], TableEntry(result, 15));
  Reduced(Mode16(1), {17, 1, 24, DistinctColours(17)}, -31);
}

TEST(ExactPalettes, ModeCheckedFirst) {
  for (int mode : {2, -1, 1000}) {
    int status = 99;
    EXPECT_EQ(nullptr, Decrease256PaletteEx(nullptr, mode, &status));
    EXPECT_EQ(-1, status);
    status = 99;
    EXPECT_EQ(nullptr, Decrease16PaletteEx(nullptr, mode, &status));
    EXPECT_EQ(-1, status);
  }
}

TEST(ExactPalettes, NullAndDepthRefusals) {
  const Reduce all[] = {Decrease256Fast, Decrease256Palette, Mode256(1), Decrease16Palette,
                        Mode16(1)};
  for (const Reduce& reduce : all) {
    int status = 99;
    EXPECT_EQ(nullptr, reduce(nullptr, &status));
    EXPECT_EQ(-3, status);
    for (int bits : {1, 4, 8, 16}) Reduced(reduce, {2, 2, bits}, -42);
  }
}

// Rows are reached at their true stride: 3000 x 3 bytes, no padding.
TEST(ExactPalettes, WideImageRowByRow) {
  Pixels pixels(3000 * 2, RGB(9, 9, 9));
  pixels[0] = RGB(1, 1, 1);     // top row: a second colour at its start
  pixels[5999] = RGB(2, 2, 2);  // bottom row: a third at its end
  Pixels indices = Reduced(Mode256(1), {3000, 2, 24, pixels});
  ASSERT_EQ(6000u, indices.size());
  EXPECT_EQ(0u, indices[3000]);  // bottom-left: first in storage order
  EXPECT_EQ(1u, indices[5999]);
  EXPECT_EQ(2u, indices[0]);
  EXPECT_EQ(0u, indices[1]);
}

TEST(ExactPalettes, ThirtyTwoBitSourceThroughMasks) {
  DibHolder result;
  // Red in the low byte, blue in the high one.
  EXPECT_EQ(
      (Pixels{0, 1}),
      Reduced(Mode256(1), {2, 1, 32, {0x11002233, 0x00000001}, {}, {0xFF, 0xFF00, 0xFF000000}}, 0,
              &result));
  EXPECT_EQ(RGB(0x33, 0x22, 0x11), TableEntry(result, 0));
  EXPECT_EQ(RGB(1, 0, 0), TableEntry(result, 1));
}

TEST(HalftoneAndExact, Progress) {
  ProgressRecorder recorder;
  std::vector<int> full;
  for (int p = 0; p <= 95; p += 5) full.push_back(p);
  full.push_back(100);
  const Reduce all[] = {Decrease256Fast, Decrease256Palette, Mode256(1), Decrease16Palette,
                        Mode16(1)};
  for (const Reduce& reduce : all) {
    recorder.clear();
    RastraSetProcess(recorder.window(), 9, 1);
    Reduced(reduce, {3, 20, 24});
    EXPECT_EQ(full, recorder.percents());
  }
  // Failing in the middle of the pixels: the start was sent, the end was not, and
  // the target stays armed for the next operation.
  recorder.clear();
  RastraSetProcess(recorder.window(), 9, 1);
  Pixels pixels = DistinctColours(17 * 20);
  Reduced(Mode16(1), {17, 20, 24, pixels}, -31);
  EXPECT_EQ((std::vector<int>{0}), recorder.percents());
  recorder.clear();
  Reduced(Decrease256Fast, {3, 20, 24});
  EXPECT_EQ(full, recorder.percents());
}

TEST(HalftoneAndExact, AllocationFailures) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "no fault injection on this target";
  Reduced(Decrease256Fast, {1, 1, 24});  // makes the palette kept for the process
  const Reduce all[] = {Decrease256Fast, Decrease256Palette, Mode256(1), Decrease16Palette,
                        Mode16(1)};
  for (const Reduce& reduce : all) {
    DibHolder source(MakeDib({4, 3, 24, Pixels(12, 0xFFFFFF)}));
    int failures = SweepNewImage(source, reduce);
    EXPECT_EQ(1, failures);
  }
}

}  // namespace

namespace {

// A top-down image (negative height) cannot be given a result of its height:
// every export of the family refuses it as an allocation failure.
TEST(ColourFamily, TopDownSourceGetsNoResult) {
  using Call = std::function<HGLOBAL(HGLOBAL, int*)>;
  const std::pair<int, Call> calls[] = {{24, DibConvert16bit},      {24, DibConvert32bit},
                                        {32, DibConvert24bit},      {8, IncreaseColor16M},
                                        {24, DecreaseColor256},     {24, DecreaseColor16},
                                        {24, DecreaseColorMono256}, {24, Decrease256Fast},
                                        {24, Decrease256Palette},   {24, Decrease16Palette}};
  for (const auto& call : calls) {
    DibHolder image(MakeDib({2, 2, call.first}));
    std::vector<uint8_t> bytes = BlockBytes(image);
    int32_t height = -2;
    memcpy(bytes.data() + 8, &height, 4);
    DibHolder topDown(BlockFrom(bytes));
    int status = 99;
    EXPECT_EQ(nullptr, call.second(topDown, &status));
    EXPECT_EQ(-2, status) << call.first;
  }
}

}  // namespace
