// DibBlockMxM through the export: exact results on small images, every failure code,
// the source left alone, progress and allocation failures.
#include <gtest/gtest.h>

#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/param_names.h"

using namespace rastra_test;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

// Radius r gives blocks of 2r + 1 pixels a side. A maximum of 1 takes the largest value and 0 the
// smallest; kind 0 works on each channel alone and a non-zero kind picks whole pixels by
// luminance. The caller owns the returned handle.
HGLOBAL Filter(HGLOBAL dib, int x, int y, int w, int h, int r, int maximum, int kind, int* status) {
  return DibBlockMxM(dib, x, y, w, h, r, maximum, kind, status);
}

// A 5 x 4 black image with white pixels at (0, 0) and (3, 2), top-down.
Pixels TwoWhitePixels() {
  Pixels p(20, 0);
  p[0] = kWhite;
  // Row 2, column 3 of a 5-wide image is index 2 x 5 + 3 = 13.
  p[2 * 5 + 3] = kWhite;
  return p;
}

TEST(DibBlockMxM, WhitePixelGrowsIntoAClippedSquare) {
  DibHolder dib(MakeDib({5, 4, 24, TwoWhitePixels()}));
  // 99 is none of the codes expected here, so a call that never writes its status is noticed.
  int status = 99;
  DibHolder result(Filter(dib, 0, 0, 5, 4, 1, 1, 0, &status));
  ASSERT_EQ(0, status);
  const COLORREF W = kWhite;
  // With radius 1 the pixel at (0, 0) fills columns 0..1 of rows 0..1, the rest of its block being
  // cut off by the edges. The one at (3, 2) fills columns 2..4 of rows 1..3, so row 1 is white
  // from both.
  EXPECT_EQ((Pixels{W, W, 0, 0, 0,  //
                    W, W, W, W, W,  //
                    0, 0, W, W, W,  //
                    0, 0, W, W, W}),
            ReadPixels(result));
  // The minimum of a mostly black image is black everywhere.
  result.reset(Filter(dib, 0, 0, 5, 4, 1, 0, 0, &status));
  ASSERT_EQ(0, status);
  // Even the smallest block, the 2 x 2 left in a corner, holds at most one white pixel here, so
  // each minimum finds a black one.
  EXPECT_EQ(Pixels(20, 0), ReadPixels(result));
}

TEST(DibBlockMxM, BlocksReachPixelsOutsideTheRectangle) {
  DibHolder dib(MakeDib({5, 4, 24, TwoWhitePixels()}));
  int status = 99;
  // The rectangle (1, 1, 2, 2) holds no white pixel; its blocks reach both.
  DibHolder result(Filter(dib, 1, 1, 2, 2, 1, 1, 0, &status));
  ASSERT_EQ(0, status);
  // Columns 0..2 and rows 1..3 around (1, 2) miss both white pixels, which leaves the third value
  // black. The block of (1, 1) reaches (0, 0); those of (2, 1) and (2, 2) reach (3, 2).
  EXPECT_EQ((Pixels{kWhite, kWhite, 0, kWhite}), ReadPixels(result));
  // With radius 2 the corner pixel reaches (2, 2) and the other white pixel (2, 3).
  result.reset(Filter(dib, 2, 2, 1, 2, 2, 1, 0, &status));
  ASSERT_EQ(0, status);
  EXPECT_EQ((Pixels{kWhite, kWhite}), ReadPixels(result));
}

TEST(DibBlockMxM, ChannelModeMixesChannelsLuminanceModeKeepsPixels) {
  DibHolder dib(MakeDib({2, 1, 24, {kRed, kBlue}}));
  int status = 99;
  DibHolder result(Filter(dib, 0, 0, 2, 1, 1, 1, 0, &status));
  // Each block covers both pixels, so red 255 comes from one and blue 255 from the other: a colour
  // that neither source pixel has.
  EXPECT_EQ((Pixels{RGB(255, 0, 255), RGB(255, 0, 255)}), ReadPixels(result));
  result.reset(Filter(dib, 0, 0, 2, 1, 1, 1, 1, &status));
  EXPECT_EQ((Pixels{kRed, kRed}), ReadPixels(result));  // luminance 77 beats 29
  result.reset(Filter(dib, 0, 0, 2, 1, 1, 0, 0, &status));
  EXPECT_EQ((Pixels{0, 0}), ReadPixels(result));
  result.reset(Filter(dib, 0, 0, 2, 1, 1, 0, 7, &status));  // any non-zero kind
  // The minimum by luminance takes blue, 29 against 77, as a whole pixel, where the channel
  // minimum just above gave black.
  EXPECT_EQ((Pixels{kBlue, kBlue}), ReadPixels(result));
  EXPECT_EQ(0, status);
}

TEST(DibBlockMxM, LuminanceExtremesStartFromBlackAndWhite) {
  // (1, 0, 0) has luminance 0: the maximum stays black.
  DibHolder dark(MakeDib({2, 2, 24, Pixels(4, RGB(1, 0, 0))}));
  int status = 99;
  DibHolder result(Filter(dark, 0, 0, 2, 2, 1, 1, 1, &status));
  // A pixel replaces the starting black only if its luminance is greater. 0 is not greater than 0,
  // so the red value of 1 is lost.
  EXPECT_EQ(Pixels(4, 0), ReadPixels(result));
  // (254, 255, 255) has luminance 255: the minimum stays white.
  DibHolder light(MakeDib({2, 2, 24, Pixels(4, RGB(254, 255, 255))}));
  result.reset(Filter(light, 0, 0, 2, 2, 1, 0, 1, &status));
  // The same tie at the other end: 255 is not less than the starting 255, so white is kept and not
  // the pixel's own 254.
  EXPECT_EQ(Pixels(4, kWhite), ReadPixels(result));
  // Channel mode takes the values themselves.
  result.reset(Filter(light, 0, 0, 2, 2, 1, 0, 0, &status));
  EXPECT_EQ(Pixels(4, RGB(254, 255, 255)), ReadPixels(result));
  EXPECT_EQ(0, status);
}

TEST(DibBlockMxM, SixteenBitChannelsAndMasks) {
  // 5-6-5: red 31, green 0 next to red 0, green 63; the unused bits of a plain
  // 5-5-5 word are dropped.
  DibHolder dib565(MakeDib({2, 1, 16, {0xF800, 0x07E0}, {}, {0xF800, 0x07E0, 0x001F}}));
  int status = 99;
  DibHolder result(Filter(dib565, 0, 0, 2, 1, 1, 1, 0, &status));
  ASSERT_EQ(0, status);
  // 0xFFE0 is red 31 and green 63 with blue 0, each channel's maximum taken at the width its mask
  // gives.
  EXPECT_EQ((Pixels{0xFFE0, 0xFFE0}), ReadPixels(result));
  std::vector<uint8_t> bytes = BlockBytes(result);
  EXPECT_EQ(0xF800u, bytes[40] | bytes[41] << 8);  // the source's masks
  DibHolder dib555(MakeDib({1, 1, 16, {0x8000 | 0x7C00}}));
  // Radius 3 on a single pixel clips to that pixel, so the only change to the word is the loss of
  // bit 15.
  result.reset(Filter(dib555, 0, 0, 1, 1, 3, 1, 0, &status));
  EXPECT_EQ((Pixels{0x7C00}), ReadPixels(result));
  bytes = BlockBytes(result);
  EXPECT_EQ(0x7C00u, bytes[40] | bytes[41] << 8);  // the default masks
}

TEST(DibBlockMxM, ThirtyTwoBitTopByteIsDropped) {
  DibHolder dib(MakeDib({2, 1, 32, {0xAA102030, 0x55302010}}));
  int status = 99;
  DibHolder result(Filter(dib, 0, 0, 2, 1, 1, 1, 0, &status));
  ASSERT_EQ(0, status);
  // Red is max(0x10, 0x30), green is 0x20 in both and blue is max(0x30, 0x10). The top bytes 0xAA
  // and 0x55 take no part and the result holds zero there.
  EXPECT_EQ((Pixels{0x00302030, 0x00302030}), ReadPixels(result));
}

// The rectangle and radius are tried on a 4 x 3 image of the given depth. The cases are filled in
// by position, so the member order matters.
struct Refusal {
  int x, y, w, h, r, bitCount, status;
};

// Googletest prints a parameter through this operator; the expected status is left out.
std::ostream& operator<<(std::ostream& out, const Refusal& c) {
  return out << c.bitCount << "bit " << c.x << "," << c.y << " " << c.w << "x" << c.h << " r"
             << c.r;
}

class DibBlockMxMRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(DibBlockMxMRefuses, WithItsCode) {
  const Refusal& c = GetParam();
  DibHolder dib(MakeDib({4, 3, c.bitCount}));
  // CopyBlock hands back a plain handle, so this test has to free it itself at the end.
  HGLOBAL before = CopyBlock(dib);
  int status = 99;
  EXPECT_EQ(nullptr, Filter(dib, c.x, c.y, c.w, c.h, c.r, 1, 0, &status));
  EXPECT_EQ(c.status, status);
  EXPECT_EQ("", BlockDifference(before, dib));
  GlobalFree(before);
}

// Radii 0, 65 and -1 are refused, while 64 passes and lets the depth code -41 through. Rectangles
// fail on the sum: x 1 + width 4 = 5 exceeds the 4 columns.
INSTANTIATE_TEST_SUITE_P(
    Cases, DibBlockMxMRefuses,
    ::testing::Values(Refusal{0, 0, 4, 3, 0, 24, -1}, Refusal{0, 0, 4, 3, 65, 24, -1},
                      Refusal{0, 0, 4, 3, -1, 24, -1}, Refusal{0, 0, 4, 3, 1, 8, -41},
                      Refusal{0, 0, 4, 3, 1, 1, -41}, Refusal{1, 0, 4, 3, 1, 24, -1},
                      Refusal{0, 1, 4, 3, 1, 32, -1}, Refusal{-1, 0, 1, 1, 1, 16, -1},
                      Refusal{0, 0, 0, 1, 1, 24, -1}, Refusal{0, 0, 4, 3, 64, 8, -41}),
    rastra_test::PrintedName());

TEST(DibBlockMxM, NullHandle) {
  int status = 99;
  EXPECT_EQ(nullptr, Filter(nullptr, 0, 0, 1, 1, 1, 1, 0, &status));
  EXPECT_EQ(-3, status);
}

TEST(DibBlockMxM, LargestRadiusOnASmallImageLeavesTheSourceAlone) {
  DibHolder dib(MakeDib({3, 2, 24, {1, 2, 3, 4, 5, 6}}));
  HGLOBAL before = CopyBlock(dib);
  int status = 99;
  DibHolder result(Filter(dib, 1, 1, 2, 1, 64, 1, 0, &status));
  ASSERT_EQ(0, status);
  // Radius 64 clips to the whole 3 x 2 image for both pixels, so each gets the overall maximum, 6,
  // and not just that of its neighbours.
  EXPECT_EQ((Pixels{6, 6}), ReadPixels(result));
  EXPECT_EQ("", BlockDifference(before, dib));
  GlobalFree(before);
}

TEST(DibBlockMxM, ReportsProgressFromZeroToHundred) {
  DibHolder dib(MakeDib({3, 20, 24}));
  ProgressRecorder recorder;
  RastraSetProcess(recorder.window(), 9, 1);
  int status = 99;
  DibHolder result(Filter(dib, 0, 0, 3, 20, 2, 1, 1, &status));
  std::vector<int> expected;
  // Twenty rows make each row worth 100 / 20 = 5 percent, which gives 21 messages with both ends
  // included.
  for (int p = 0; p <= 100; p += 5) expected.push_back(p);
  EXPECT_EQ(expected, recorder.percents());
}

TEST(AllocationFailures, DibBlockMxMFreesEverything) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "fault injection is native only";
  DibHolder dib(MakeDib({6, 5, 24, Pixels(30, 7)}));
  // The attempt returns false when an allocation failed and true once the filter got through. A
  // null result is accepted with code -2 alone.
  int failures = SweepAllocationFailures([&] {
    int status = 99;
    HGLOBAL result = Filter(dib, 1, 1, 4, 3, 2, 1, 1, &status);
    if (result == nullptr) {
      EXPECT_EQ(-2, status);
      return false;
    }
    GlobalFree(result);
    return true;
  });
  EXPECT_GE(failures, 2);  // the result and the working rows
}

}  // namespace
