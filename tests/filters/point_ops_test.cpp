// Point operations through the DLL: worked values, depths and masks, rectangles,
// in-place members, and the order of their checks.
#include <limits.h>
#include <math.h>

#include <limits>

#include "tests/filters/filters_test_support.h"

using namespace rastra_test;
using namespace filters_test;

namespace {

// One row of greys.
HGLOBAL Greys(std::initializer_list<int> values) {
  // The width is the number of values. The new block belongs to the caller, and the tests hand it
  // straight to a DibHolder.
  Pixels pixels;
  for (int v : values) pixels.push_back(Grey(v));
  return MakeDib({(int)pixels.size(), 1, 24, pixels});
}

Pixels GreyPixels(std::initializer_list<int> values) {
  Pixels pixels;
  for (int v : values) pixels.push_back(Grey(v));
  return pixels;
}

// Runs one call that makes a new image, checks its status and depth, and returns its pixels; the
// holder frees the image on return. Status starts at 1, so a call that never writes it fails the
// check. A null result gives an empty list, which then fails the caller's comparison.
template <typename Call>
Pixels Result(Call call, int expectedBits = 24) {
  int status = 1;
  DibHolder result(call(&status));
  EXPECT_EQ(0, status);
  if (!result) return {};
  EXPECT_EQ(expectedBits, BitCount(result));
  return ReadPixels(result);
}

// Every ordered comparison with NaN is false, so a check written as "factor < 0" would let it
// through; the refusal tests need it answered with -1.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

// The result is v x (100 + level) / 100 minus 128 x level / 100, with both terms truncated on
// their own and the sum clamped to 0..255. At level -100 the first term is 0 and every grey
// becomes 128.
TEST(Dib24Contrast, WorkedValues) {
  DibHolder dib(Greys({0, 64, 65, 128, 191, 192, 200, 255}));
  auto contrast = [&](int level) {
    return Result([&](int* s) { return Dib24Contrast(dib, 0, 0, 8, 1, level, s); });
  };
  EXPECT_EQ(Pixels(8, Grey(128)), contrast(-100));
  // The slope is 2 around 128: 65 becomes 130 - 128 = 2, 191 becomes 254, and 192 would be 256 and
  // clamps.
  EXPECT_EQ(GreyPixels({0, 0, 2, 128, 254, 255, 255, 255}), contrast(100));
  EXPECT_EQ(GreyPixels({0, 63, 64, 128, 191, 192, 201, 255}), contrast(1));  // 200 x 101 / 100 - 1
  // The pivot is 128 only up to truncation: 128 x 99 / 100 = 126, + 1 = 127.
  EXPECT_EQ(GreyPixels({1, 64, 65, 127, 190, 191, 199, 253}), contrast(-1));
  EXPECT_EQ(ReadPixels(dib), contrast(0));
}

// The offset is level percent of 255, truncated toward zero: 127.5 becomes 127 at level 50, and
// -2.55 becomes -2 at level -1. The sum is clamped, so 254 + 127 gives 255 and 1 - 2 gives 0.
TEST(Dib24Brightness, WorkedValues) {
  DibHolder dib(Greys({0, 1, 100, 128, 254, 255}));
  auto brightness = [&](int level) {
    return Result([&](int* s) { return Dib24Brightness(dib, 0, 0, 6, 1, level, s); });
  };
  EXPECT_EQ(Pixels(6, Grey(255)), brightness(100));
  EXPECT_EQ(Pixels(6, Grey(0)), brightness(-100));
  EXPECT_EQ(GreyPixels({127, 128, 227, 255, 255, 255}), brightness(50));  // + 127
  EXPECT_EQ(GreyPixels({0, 0, 98, 126, 252, 253}), brightness(-1));       // - 2
  EXPECT_EQ(ReadPixels(dib), brightness(0));
}

// Each channel becomes v x n / d, truncated and capped at 255: 255 x 1 / 2 = 127, and 200 x 3 / 2
// = 300 gives 255. A numerator of 255 is the largest accepted, and INT_MAX is still a valid
// denominator.
TEST(Dib24ToneCtrl, RatiosAndTheirLimits) {
  DibHolder dib(Greys({0, 100, 200, 255}));
  auto ratio = [&](int n, int d) {
    return Result([&](int* s) { return Dib24ToneCtrl(dib, 0, 0, 4, 1, n, d, s); });
  };
  EXPECT_EQ(GreyPixels({0, 150, 255, 255}), ratio(3, 2));
  EXPECT_EQ(GreyPixels({0, 50, 100, 127}), ratio(1, 2));
  EXPECT_EQ(GreyPixels({0, 255, 255, 255}), ratio(255, 1));
  EXPECT_EQ(GreyPixels({0, 0, 0, 0}), ratio(1, INT_MAX));
}

TEST(Dib24ToneCtrlEx, FactorsPerChannel) {
  DibHolder dib(MakeDib({3, 1, 24, {RGB(10, 20, 30), RGB(255, 255, 255), RGB(0, 1, 0)}}));
  auto factors = [&](double r, double g, double b) {
    return Result([&](int* s) { return Dib24ToneCtrlEx(dib, 0, 0, 3, 1, r, g, b, s); });
  };
  EXPECT_EQ((Pixels{RGB(10, 20, 0), RGB(255, 255, 0), RGB(0, 1, 0)}), factors(1.0, 1.0, 0.0));
  EXPECT_EQ((Pixels{RGB(5, 10, 15), RGB(127, 127, 127), RGB(0, 0, 0)}), factors(0.5, 0.5, 0.5));
  // 10 x 2.55 = 25.5 truncates to 25; the factor applies to red alone, so 20 and 30 stay.
  EXPECT_EQ((Pixels{RGB(25, 20, 30), RGB(255, 255, 255), RGB(0, 1, 0)}), factors(2.55, 1.0, 1.0));
  // 0 x infinity is not a number: a channel of 0 stays 0.
  EXPECT_EQ((Pixels{RGB(255, 255, 30), RGB(255, 255, 255), RGB(0, 255, 0)}),
            factors(kInfinity, kInfinity, 1.0));
}

// Halves are truncated, not rounded: 255 gives 127, 129 gives 64 and 1 gives 0.
TEST(Dib24HalfTone, HalvesEveryChannel) {
  DibHolder dib(MakeDib({2, 1, 24, {RGB(255, 1, 2), RGB(128, 129, 0)}}));
  EXPECT_EQ((Pixels{RGB(127, 0, 1), RGB(64, 64, 0)}),
            Result([&](int* s) { return Dib24HalfTone(dib, 0, 0, 2, 1, s); }));
}

// The results for the three primaries, 77, 149 and 29, add up to 255, and white must reach exactly
// 255 rather than fall one short.
TEST(Dib24Monochrome, LuminanceOfPrimaries) {
  DibHolder dib(MakeDib(
      {5,
       1,
       24,
       {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255), RGB(0, 0, 0)}}));
  EXPECT_EQ(GreyPixels({77, 149, 29, 255, 0}),
            Result([&](int* s) { return Dib24Monochrome(dib, 0, 0, 5, 1, s); }));
  // A 32-bit source gives a 24-bit result.
  const std::vector<DWORD> masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
  // Red is the low byte under these masks, so the first pixel is pure red with a set top byte that
  // must not count, and the second is pure blue.
  DibHolder wide(MakeDib({2, 1, 32, {0xFF0000FF, 0x00FF0000}, {}, masks}));
  EXPECT_EQ(GreyPixels({77, 29}),
            Result([&](int* s) { return Dib24Monochrome(wide, 0, 0, 2, 1, s); }));
}

// Green sits in the high colour byte and blue in the middle one, so code that assumed the usual
// layout would scale the wrong channel. In 0xAB102030 red is 0x30, green 0x10 and blue 0x20; a
// green factor of 0 therefore leaves 0x00002030. The top bytes 0xAB and 0xCD belong to no mask and
// vanish even when the level is 0.
TEST(PointOperations, ThirtyTwoBitResultsKeepTheSourceMasksAndClearOtherBits) {
  const std::vector<DWORD> masks = {0x000000FF, 0x00FF0000, 0x0000FF00};  // red, green, blue
  DibHolder dib(MakeDib({2, 1, 32, {0xAB102030, 0xCDFF00FE}, {}, masks}));
  struct Case {
    const char* name;
    std::function<HGLOBAL(int*)> call;
    Pixels expected;
  } cases[] = {
      {"Brightness 0",
       [&](int* s) { return Dib24Brightness(dib, 0, 0, 2, 1, 0, s); },
       {0x00102030, 0x00FF00FE}},
      {"Contrast 0",
       [&](int* s) { return Dib24Contrast(dib, 0, 0, 2, 1, 0, s); },
       {0x00102030, 0x00FF00FE}},
      {"HalfTone",
       [&](int* s) { return Dib24HalfTone(dib, 0, 0, 2, 1, s); },
       {0x00081018, 0x007F007F}},
      {"ToneCtrl 2/1",
       [&](int* s) { return Dib24ToneCtrl(dib, 0, 0, 2, 1, 2, 1, s); },
       {0x00204060, 0x00FF00FF}},
      {"ToneCtrlEx",
       [&](int* s) { return Dib24ToneCtrlEx(dib, 0, 0, 2, 1, 1.0, 0.0, 1.0, s); },
       {0x00002030, 0x000000FE}},
  };
  for (const Case& c : cases) {
    int status = 1;
    DibHolder result(c.call(&status));
    ASSERT_EQ(0, status) << c.name;
    EXPECT_EQ(32, BitCount(result)) << c.name;
    // The expected pixel values only mean the same colours if the result carries the source's
    // masks.
    EXPECT_EQ(masks, Masks(result)) << c.name;
    EXPECT_EQ(c.expected, ReadPixels(result)) << c.name;
  }
  // Without masks in the source the result gets the default ones.
  DibHolder plain(MakeDib({1, 1, 32, {0xFF123456}}));
  int status = 1;
  DibHolder copy(Dib24Brightness(plain, 0, 0, 1, 1, 0, &status));
  EXPECT_EQ((Pixels{0x00123456}), ReadPixels(copy));
  EXPECT_EQ((std::vector<DWORD>{0xFF0000, 0xFF00, 0xFF}), Masks(copy));
}

// Neutral settings, contrast 0 and factors of 1.0, leave colours alone, so only the choice of
// pixels is under test. Pixel (x, y) has index y x 4 + x, which makes (1, 1) index 5 and (2, 2)
// index 10.
TEST(PointOperations, NewImageIsTheRectangleAndTheSourceIsUntouched) {
  DibHolder dib(MakeDib({4, 3, 24, Noise(12, 5)}));
  DibHolder before(CopyBlock(dib));
  Pixels all = ReadPixels(dib);
  Pixels expected = {all[5], all[6], all[9], all[10]};  // (1, 1) .. (2, 2)
  EXPECT_EQ(expected, Result([&](int* s) { return Dib24Contrast(dib, 1, 1, 2, 2, 0, s); }));
  EXPECT_EQ(expected,
            Result([&](int* s) { return Dib24ToneCtrlEx(dib, 1, 1, 2, 2, 1.0, 1.0, 1.0, s); }));
  EXPECT_EQ("", BlockDifference(before, dib));
}

// Negation flips just the bits under the channel masks, which is why a second call restores the
// image and why bits outside the masks survive, unlike in the functions that build a new image.
TEST(Dib24Negative, TwiceRestoresAndBitsOutsideTheMasksStay) {
  DibHolder rgb(MakeDib({3, 2, 24, Noise(6, 11)}));
  Pixels original = ReadPixels(rgb);
  ASSERT_EQ(0, Dib24Negative(rgb, 1, 0, 2, 2));
  Pixels once = ReadPixels(rgb);
  // The rectangle starts at column 1 of a 3-wide image, so indexes 0 and 3 lie outside it.
  for (int i : {0, 3}) EXPECT_EQ(original[i], once[i]);  // column 0 is outside
  for (int i : {1, 2, 4, 5}) EXPECT_EQ(original[i] ^ 0xFFFFFF, once[i]);
  ASSERT_EQ(0, Dib24Negative(rgb, 1, 0, 2, 2));
  EXPECT_EQ(original, ReadPixels(rgb));

  DibHolder rgb555(MakeDib({2, 1, 16, {0x8001, 0x7C00}}));
  ASSERT_EQ(0, Dib24Negative(rgb555, 0, 0, 2, 1));
  // 0x8001 ^ 0x7FFF is 0xFFFE: the 15 colour bits flip and the top bit stays set.
  EXPECT_EQ((Pixels{0xFFFE, 0x03FF}), ReadPixels(rgb555));
  DibHolder rgb565(MakeDib({1, 1, 16, {0x0000}, {}, {0xF800, 0x07E0, 0x001F}}));
  ASSERT_EQ(0, Dib24Negative(rgb565, 0, 0, 1, 1));
  // The 5-6-5 masks cover all 16 bits, so here the top bit flips too.
  EXPECT_EQ((Pixels{0xFFFF}), ReadPixels(rgb565));
  DibHolder plain32(MakeDib({1, 1, 32, {0xAB123456}}));
  ASSERT_EQ(0, Dib24Negative(plain32, 0, 0, 1, 1));
  EXPECT_EQ((Pixels{0xABEDCBA9}), ReadPixels(plain32));
}

TEST(Dib24XOR, ColoursAtEveryDepth) {
  DibHolder rgb(MakeDib({2, 2, 24, Noise(4, 13)}));
  // The copy is taken before the first XOR, so that negating it can be compared with XOR by white
  // on the same pixels.
  DibHolder negated(CopyBlock(rgb));
  Pixels original = ReadPixels(rgb);
  ASSERT_EQ(0, Dib24XOR(rgb, 0, 0, 2, 2, 0));
  EXPECT_EQ(original, ReadPixels(rgb));
  ASSERT_EQ(0, Dib24XOR(rgb, 0, 0, 2, 2, 0xFFFFFF));
  ASSERT_EQ(0, Dib24Negative(negated, 0, 0, 2, 2));
  EXPECT_EQ(ReadPixels(negated), ReadPixels(rgb));
  ASSERT_EQ(0, Dib24XOR(rgb, 1, 1, 1, 1, RGB(1, 2, 3)));
  // Index 3 is the lower right pixel. RGB(1, 2, 3) is 0x030201 as a COLORREF because red is its
  // low byte.
  EXPECT_EQ(original[3] ^ 0xFFFFFF ^ 0x030201, ReadPixels(rgb)[3]);

  // 5-6-5: red 255 >> 3 = 31, green 4 >> 2 = 1, blue 8 >> 3 = 1.
  DibHolder rgb565(MakeDib({1, 1, 16, {0x8000}, {}, {0xF800, 0x07E0, 0x001F}}));
  ASSERT_EQ(0, Dib24XOR(rgb565, 0, 0, 1, 1, RGB(255, 4, 8)));
  // The components pack to 31 << 11, 1 << 5 and 1, together 0xF821; the red part includes the bit
  // already set in 0x8000 and clears it.
  EXPECT_EQ((Pixels{0x8000 ^ 0xF821}), ReadPixels(rgb565));
  // 32 bits: each component at its channel's position; the top byte stays.
  DibHolder plain32(MakeDib({1, 1, 32, {0xAB000000}}));
  ASSERT_EQ(0, Dib24XOR(plain32, 0, 0, 1, 1, RGB(1, 2, 3)));
  // Red sits in the high colour byte of a plain 32-bit pixel, so RGB(1, 2, 3) lands as 0x010203,
  // the reverse of its COLORREF order.
  EXPECT_EQ((Pixels{0xAB010203}), ReadPixels(plain32));
}

// Modes 1, 3 and 5 swap two channels and undo themselves. Modes 2 and 4 rotate all three in
// opposite directions, so each undoes the other.
TEST(Dib24RGBChange, PermutationsAndTheirInverses) {
  DibHolder dib(MakeDib({1, 1, 24, {RGB(1, 2, 3)}}));
  const COLORREF expected[6] = {RGB(1, 2, 3), RGB(1, 3, 2), RGB(2, 3, 1),
                                RGB(2, 1, 3), RGB(3, 1, 2), RGB(3, 2, 1)};
  for (int mode = 0; mode < 6; mode++) {
    // The change is made in place, so each mode starts from its own copy of RGB(1, 2, 3).
    DibHolder copy(CopyBlock(dib));
    ASSERT_EQ(0, Dib24RGBChange(copy, mode, 0, 0, 1, 1));
    EXPECT_EQ((Pixels{expected[mode]}), ReadPixels(copy)) << mode;
  }
  DibHolder noise(MakeDib({3, 3, 24, Noise(9, 17)}));
  Pixels original = ReadPixels(noise);
  // Mode 2 is a rotation of three channels, so three passes bring every pixel back.
  for (int i = 0; i < 3; i++) ASSERT_EQ(0, Dib24RGBChange(noise, 2, 0, 0, 3, 3));
  EXPECT_EQ(original, ReadPixels(noise));
  // 32 bits: the pixel is rebuilt, bits outside the masks become 0.
  DibHolder wide(MakeDib({1, 1, 32, {0xAB010203}}));
  ASSERT_EQ(0, Dib24RGBChange(wide, 5, 0, 0, 1, 1));
  EXPECT_EQ((Pixels{0x00030201}), ReadPixels(wide));
}

// Negative and XOR work at 16 bits and refuse indexed images with -41, while the channel
// permutation refuses 16 bits with -42.
TEST(PointOperations, InPlaceRefusals) {
  DibHolder indexed(MakeDib({2, 2, 8}));
  DibHolder rgb555(MakeDib({2, 2, 16}));
  DibHolder rgb(Flat24(2, 2, Grey(3)));
  DibHolder before(CopyBlock(rgb));
  EXPECT_EQ(-3, Dib24Negative(nullptr, 0, 0, 1, 1));
  EXPECT_EQ(-1, Dib24Negative(rgb, 0, 0, 3, 1));
  EXPECT_EQ(-1, Dib24Negative(rgb, 0, -1, 1, 1));
  EXPECT_EQ(-41, Dib24Negative(indexed, 0, 0, 1, 1));
  EXPECT_EQ(-3, Dib24XOR(nullptr, 0, 0, 1, 1, 0));
  EXPECT_EQ(-1, Dib24XOR(rgb, 2, 0, 1, 1, 0));
  EXPECT_EQ(-41, Dib24XOR(indexed, 0, 0, 1, 1, 0));
  // Mode 0 and a bad mode are answered before the image is looked at.
  EXPECT_EQ(0, Dib24RGBChange(nullptr, 0, -5, 0, 0, 0));
  EXPECT_EQ(-1, Dib24RGBChange(nullptr, 6, 0, 0, 1, 1));
  EXPECT_EQ(-1, Dib24RGBChange(nullptr, -1, 0, 0, 1, 1));
  EXPECT_EQ(-3, Dib24RGBChange(nullptr, 1, 0, 0, 1, 1));
  EXPECT_EQ(-1, Dib24RGBChange(rgb, 1, 0, 0, 2, 3));
  EXPECT_EQ(-42, Dib24RGBChange(rgb555, 1, 0, 0, 1, 1));
  // None of the refused calls may have touched a byte of the image they were given.
  EXPECT_EQ("", BlockDifference(before, rgb));
}

// Several rows carry two faults at once, and the status shows which is found first. A null image
// with level 101 gives -1, so the level comes first; a null image with the ratio 0 / 0 gives -3,
// so there the image does.
TEST(PointOperations, NewImageRefusalsInTheirOrder) {
  DibHolder rgb555(MakeDib({2, 2, 16}));
  DibHolder rgb(Flat24(2, 2, Grey(3)));
  struct Case {
    const char* name;
    std::function<HGLOBAL(int*)> call;
    int status;
  } cases[] = {
      // The level is checked before anything else.
      {"Brightness 101 null", [](int* s) { return Dib24Brightness(nullptr, 0, 0, 1, 1, 101, s); },
       -1},
      {"Brightness -101 16-bit",
       [&](int* s) { return Dib24Brightness(rgb555, 0, 0, 1, 1, -101, s); }, -1},
      {"Contrast 101 null", [](int* s) { return Dib24Contrast(nullptr, 0, 0, 1, 1, 101, s); }, -1},
      {"Contrast -101 16-bit", [&](int* s) { return Dib24Contrast(rgb555, 0, 0, 1, 1, -101, s); },
       -1},
      {"Brightness null", [](int* s) { return Dib24Brightness(nullptr, 0, 0, 1, 1, 0, s); }, -3},
      {"Contrast 16-bit", [&](int* s) { return Dib24Contrast(rgb555, 0, 0, 1, 1, 0, s); }, -42},
      {"Contrast rect", [&](int* s) { return Dib24Contrast(rgb, 1, 1, 2, 1, 0, s); }, -1},
      // The ratio and the factors are checked after the image.
      {"ToneCtrl null bad", [](int* s) { return Dib24ToneCtrl(nullptr, 0, 0, 1, 1, 0, 0, s); }, -3},
      {"ToneCtrl 16-bit bad", [&](int* s) { return Dib24ToneCtrl(rgb555, 0, 0, 1, 1, 0, 0, s); },
       -42},
      {"ToneCtrl 1/0", [&](int* s) { return Dib24ToneCtrl(rgb, 0, 0, 1, 1, 1, 0, s); }, -1},
      {"ToneCtrl 256/1", [&](int* s) { return Dib24ToneCtrl(rgb, 0, 0, 1, 1, 256, 1, s); }, -1},
      {"ToneCtrl 0/1", [&](int* s) { return Dib24ToneCtrl(rgb, 0, 0, 1, 1, 0, 1, s); }, -1},
      {"ToneCtrl 1/-2", [&](int* s) { return Dib24ToneCtrl(rgb, 0, 0, 1, 1, 1, -2, s); }, -1},
      {"ToneCtrlEx null bad",
       [](int* s) { return Dib24ToneCtrlEx(nullptr, 0, 0, 1, 1, -1, 1, 1, s); }, -3},
      {"ToneCtrlEx rect bad",
       [&](int* s) { return Dib24ToneCtrlEx(rgb, 0, 0, 3, 1, kNaN, 1, 1, s); }, -1},
      {"ToneCtrlEx -0.1", [&](int* s) { return Dib24ToneCtrlEx(rgb, 0, 0, 1, 1, 1, 1, -0.1, s); },
       -1},
      {"ToneCtrlEx NaN", [&](int* s) { return Dib24ToneCtrlEx(rgb, 0, 0, 1, 1, 1, kNaN, 1, s); },
       -1},
      {"HalfTone 16-bit", [&](int* s) { return Dib24HalfTone(rgb555, 0, 0, 1, 1, s); }, -42},
      {"HalfTone null", [](int* s) { return Dib24HalfTone(nullptr, 0, 0, 1, 1, s); }, -3},
      {"Monochrome 16-bit", [&](int* s) { return Dib24Monochrome(rgb555, 0, 0, 1, 1, s); }, -42},
      {"Monochrome rect", [&](int* s) { return Dib24Monochrome(rgb, 0, 0, 1, 0, s); }, -1},
  };
  for (const Case& c : cases) {
    // Status is reset to 1 for each row, so a code left over from the row before cannot satisfy
    // the check.
    int status = 1;
    EXPECT_EQ(nullptr, c.call(&status)) << c.name;
    EXPECT_EQ(c.status, status) << c.name;
  }
}

// With 20 rows each finished row adds 5 percent, so the list is 0, 5, up to 100, which is 21
// messages. New-image and in-place functions must report alike.
TEST(PointOperations, ReportProgressPerRow) {
  DibHolder dib(Flat24(2, 20, Grey(40)));
  std::vector<int> expected;
  for (int p = 0; p <= 100; p += 5) expected.push_back(p);
  int status;
  EXPECT_EQ(expected,
            ProgressOf([&] { DibHolder r(Dib24Contrast(dib, 0, 0, 2, 20, 10, &status)); }));
  EXPECT_EQ(expected, ProgressOf([&] { DibHolder r(Dib24Monochrome(dib, 0, 0, 2, 20, &status)); }));
  EXPECT_EQ(expected, ProgressOf([&] { Dib24Negative(dib, 0, 0, 2, 20); }));
  EXPECT_EQ(expected, ProgressOf([&] { Dib24RGBChange(dib, 3, 0, 0, 2, 20); }));
  // A refusal sends nothing and leaves the target armed for the next call.
  std::vector<int> afterRefusal = ProgressOf([&] {
    EXPECT_EQ(nullptr, Dib24Contrast(dib, 0, 0, 2, 20, 500, &status));
    // The temporary holder lives until the end of the full expression, so the image is still there
    // during the call.
    EXPECT_EQ(-41, Dib24XOR(DibHolder(MakeDib({1, 1, 8})), 0, 0, 1, 1, 0));
    DibHolder r(Dib24HalfTone(dib, 0, 0, 2, 20, &status));
  });
  EXPECT_EQ(expected, afterRefusal);
}

// Each sweep must count exactly 1, so a second allocation added to one of these functions shows up
// here. Both depths are swept with a rectangle smaller than the image.
TEST(AllocationFailures, PointOperationsFreeEverything) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "fault injection is native only";
  for (int bits : {24, 32}) {
    DibHolder dib(MakeDib({4, 3, bits, Noise(12, bits)}));
    SCOPED_TRACE(bits);
    EXPECT_EQ(1,
              SweepNewImage(dib, [&](int* s) { return Dib24Brightness(dib, 1, 0, 3, 2, 20, s); }));
    EXPECT_EQ(1, SweepNewImage(dib, [&](int* s) { return Dib24Contrast(dib, 1, 0, 3, 2, 20, s); }));
    EXPECT_EQ(1,
              SweepNewImage(dib, [&](int* s) { return Dib24ToneCtrl(dib, 1, 0, 3, 2, 3, 2, s); }));
    EXPECT_EQ(1, SweepNewImage(dib, [&](int* s) {
                return Dib24ToneCtrlEx(dib, 1, 0, 3, 2, 0.5, 1.5, 1, s);
              }));
    EXPECT_EQ(1, SweepNewImage(dib, [&](int* s) { return Dib24HalfTone(dib, 1, 0, 3, 2, s); }));
    EXPECT_EQ(1, SweepNewImage(dib, [&](int* s) { return Dib24Monochrome(dib, 1, 0, 3, 2, s); }));
  }
}

// The status pointer is optional on success and on refusal alike; a refused call then shows only
// as a null result.
TEST(PointOperations, ANullStatusPointerIsNotWritten) {
  DibHolder dib(Flat24(2, 2, Grey(40)));
  DibHolder result(Dib24Contrast(dib, 0, 0, 2, 2, 10, nullptr));
  EXPECT_NE(nullptr, result.get());
  EXPECT_EQ(nullptr, Dib24Contrast(nullptr, 0, 0, 2, 2, 10, nullptr));
  // Three columns do not fit an image 2 wide, so this refusal also has a status to report and
  // nowhere to put it.
  EXPECT_EQ(nullptr, Dib24SharpenEx(dib, 0, 0, 3, 2, 0, nullptr));
}
