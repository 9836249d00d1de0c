// The integer HSV model and the hue change of images.
#include <gtest/gtest.h>
#include <limits.h>

#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/progress_recorder.h"

using namespace rastra_test;

namespace {

struct HsvCase {
  int r, g, b, h, s, v;
};

// Saturation is the largest channel minus the smallest: 200, 100, 50 gives s = 150, and its hue is
// 60 x (100 - 50) / 150 = 20. Grey has no difference to divide by and must give hue 0. The two
// shorter exports have to agree with the full conversion on every row.
TEST(RGB2HSV, WorkedValues) {
  const HsvCase cases[] = {
      {255, 0, 0, 0, 255, 255},      {0, 255, 0, 120, 255, 255},   {0, 0, 255, 240, 255, 255},
      {255, 0, 255, 300, 255, 255},  {0, 255, 255, 180, 255, 255}, {90, 90, 90, 0, 0, 90},
      {255, 0, 1, 0, 255, 255},       // just below 0 truncates to 0, not 359
      {255, 255, 0, 60, 255, 255},    // red/green tie takes the red formula
      {10, 200, 200, 180, 190, 200},  // green/blue tie takes the green formula
      {200, 100, 50, 20, 150, 200},
  };
  for (const HsvCase& c : cases) {
    int h = -1, s = -1, v = -1;
    RGB2HSV(c.r, c.g, c.b, &h, &s, &v);
    EXPECT_EQ(c.h, h) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(c.s, s);
    EXPECT_EQ(c.v, v);
    RGB2SV(c.r, c.g, c.b, &s, &v);
    EXPECT_EQ(c.s, s);
    EXPECT_EQ(c.v, v);
    EXPECT_EQ(c.v, RGB2V(c.r, c.g, c.b));
  }
}

// Hue 30 with s = 200 at v = 255 gives a smallest channel of 55, and green is 55 + 30 x 200 / 60 =
// 155. In the row with s = 300 and v = 100 the smallest would be -200, so it clamps to 0.
TEST(HSV2RGB, WorkedValuesAndClamping) {
  const HsvCase cases[] = {
      {255, 155, 55, 30, 200, 255}, {0, 255, 0, 120, 255, 255}, {100, 0, 0, 0, 300, 100},
      {255, 0, 255, 300, 255, 255}, {0, 0, 0, 0, 0, 0},         {77, 77, 77, 200, 0, 77},
      {255, 0, 0, 360, 255, 255},  // outside 0..359: folded into range
  };
  for (const HsvCase& c : cases) {
    int r = -1, g = -1, b = -1;
    HSV2RGB(c.h, c.s, c.v, &r, &g, &b);
    EXPECT_EQ(c.r, r) << c.h << "," << c.s << "," << c.v;
    EXPECT_EQ(c.g, g);
    EXPECT_EQ(c.b, b);
  }
}

// Mode 0 replaces the hue and mode 2 adds to it, wrapping round: 0 - 120 becomes 240, which is
// blue. Mode 1 also ends at hue 240 here but with the difference between channels down from 255 to
// 170. The grey pixel has saturation 0, so no hue can change it.
TEST(DibModifyHue, ModesOnPureRed) {
  struct {
    int mode, hue;
    COLORREF expected;
  } cases[] = {{0, 240, RGB(0, 0, 255)},
               {1, 240, RGB(85, 85, 255)},
               {2, 120, RGB(0, 255, 0)},
               {2, -120, RGB(0, 0, 255)}};
  for (const auto& c : cases) {
    DibHolder dib(MakeDib({2, 1, 24, {RGB(255, 0, 0), RGB(90, 90, 90)}}));
    EXPECT_EQ(0, DibModifyHue(dib, c.mode, c.hue));
    EXPECT_EQ((Pixels{c.expected, RGB(90, 90, 90)}), ReadPixels(dib)) << "mode " << c.mode;
  }
}

// Null is answered first, even with a bad mode and hue. Modes 0 and 1 refuse negative hues, while
// mode 2 takes them down to -259.
TEST(DibModifyHue, ChecksArgumentsThenDepth) {
  DibHolder rgb(MakeDib({2, 2, 24, {RGB(255, 0, 0), 0, 0, 0}}));
  DibHolder indexed(MakeDib({2, 2, 8}));
  std::vector<uint8_t> before = BlockBytes(rgb);
  EXPECT_EQ(-3, DibModifyHue(nullptr, 9, 999));
  EXPECT_EQ(-1, DibModifyHue(rgb, 3, 0));
  EXPECT_EQ(-1, DibModifyHue(rgb, -1, 0));
  EXPECT_EQ(-1, DibModifyHue(rgb, 0, 360));
  EXPECT_EQ(-1, DibModifyHue(rgb, 1, -1));
  EXPECT_EQ(-1, DibModifyHue(rgb, 2, -260));
  EXPECT_EQ(-1, DibModifyHue(indexed, 0, 400));  // arguments before the depth
  EXPECT_EQ(-22, DibModifyHue(indexed, 0, 10));
  // This must come before the last call, which is accepted and does change the red pixel.
  EXPECT_EQ(before, BlockBytes(rgb));
  EXPECT_EQ(0, DibModifyHue(rgb, 2, -259));
}

TEST(DibModifyHue, ReportsProgressOverAllRows) {
  DibHolder dib(MakeDib({3, 3, 24}));
  ProgressRecorder recorder;
  RastraSetProcess(recorder.window(), 5, 1);
  EXPECT_EQ(0, DibModifyHue(dib, 0, 10));
  // Three rows give 0 at the start and then 100 / 3, 200 / 3 and 300 / 3, each truncated.
  EXPECT_EQ((std::vector<int>{0, 33, 66, 100}), recorder.percents());
  EXPECT_EQ(0, DibModifyHue(dib, 0, 10));  // one-shot
  EXPECT_EQ(4u, recorder.messages().size());
}

// Adding 120 moves green to blue, blue to red and red to green. For RGB(1, 2, 3) the hue is 240 -
// 30 = 210 and s is 2; at hue 330 red is the largest at 3, green the smallest at 1, and blue is 3
// - 30 x 2 / 60 = 2.
TEST(DibModifyHueEx, RectangleIntoANewImage) {
  DibHolder dib(MakeDib({3,
                         2,
                         24,
                         {RGB(255, 0, 0), RGB(0, 255, 0), RGB(1, 2, 3),  //
                          RGB(9, 9, 9), RGB(255, 0, 0), RGB(0, 0, 255)}}));
  std::vector<uint8_t> before = BlockBytes(dib);
  int status = 99;
  DibHolder result(DibModifyHueEx(dib, 1, 0, 2, 2, 2, 120, &status));
  ASSERT_NE(nullptr, result.get());
  EXPECT_EQ(0, status);
  EXPECT_EQ((Pixels{RGB(0, 0, 255), RGB(3, 1, 2), RGB(0, 255, 0), RGB(255, 0, 0)}),
            ReadPixels(result));
  EXPECT_EQ(before, BlockBytes(dib));
}

TEST(DibModifyHueEx, SixteenBitChannelsAndTopBit) {
  // 5-5-5 without masks: red 31 is handled as 248 and written back as 31; the
  // top bit, outside the three masks, comes out 0.
  DibHolder dib(MakeDib({2, 1, 16, {0xFC00, 0x8000 | 0x3E0 | 0x1F}}));
  // A shift of 0 leaves every hue alone, so any change in the pixels comes from taking them apart
  // and packing them again.
  int status = 99;
  DibHolder result(DibModifyHueEx(dib, 0, 0, 2, 1, 2, 0, &status));
  ASSERT_NE(nullptr, result.get());
  EXPECT_EQ(0, status);
  EXPECT_EQ((Pixels{0x7C00, 0x03FF}), ReadPixels(result));
}

// The order is null, rectangle, depth, then mode and hue: the indexed image gets -41 although its
// mode and hue are bad too. That differs from the in-place function, which looks at mode and hue
// before the depth. Mode 2 also refuses -1 here, where the in-place function accepts negative
// shifts.
TEST(DibModifyHueEx, ChecksInOrder) {
  DibHolder rgb(MakeDib({4, 4, 24}));
  DibHolder indexed(MakeDib({4, 4, 8}));
  struct {
    HGLOBAL dib;
    int x, w, mode, hue, expected;
  } cases[] = {
      {nullptr, 0, 1, 9, -5, -3}, {rgb, -1, 1, 9, -5, -1}, {indexed, 0, 1, 9, -5, -41},
      {rgb, 0, 5, 0, 0, -1},      {rgb, 0, 1, 3, 0, -1},   {rgb, 0, 1, 2, -1, -1},
      {rgb, 0, 1, 0, 360, -1},
  };
  for (const auto& c : cases) {
    int status = 99;
    EXPECT_EQ(nullptr, DibModifyHueEx(c.dib, c.x, 0, c.w, 1, c.mode, c.hue, &status));
    EXPECT_EQ(c.expected, status);
  }
}

TEST(DibModifyHueEx, AllocationFailuresLeaveNothingBehind) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "fault injection is native only";
  DibHolder dib(MakeDib({5, 4, 32, {}, {}, {0xFF0000, 0xFF00, 0xFF}}));
  // The lower bound of 1 keeps the test from passing when the sweep has met no allocation to fail.
  EXPECT_GE(SweepNewImageFailures(
                [&](int* status) { return DibModifyHueEx(dib, 1, 1, 3, 2, 1, 200, status); }),
            1);
}

}  // namespace

// The exports take any int: differences that pass the int range are formed in 64
// bits (chroma saturates), never overflowed.
TEST(HSV, ExtremeIntsGiveDefinedResults) {
  int h = -1, s = -1, v = -1;
  // The difference is INT_MAX - 1 + 7, which is past the int range, so s stops at INT_MAX. The hue
  // is 60 x -7 over that difference, a tiny negative fraction that truncates to 0.
  RGB2HSV(INT_MAX - 1, -7, 0, &h, &s, &v);
  EXPECT_EQ(0, h);
  EXPECT_EQ(INT_MAX, s);
  EXPECT_EQ(INT_MAX - 1, v);
  RGB2SV(INT_MIN, INT_MAX, 0, &s, &v);
  EXPECT_EQ(INT_MAX, s);
  EXPECT_EQ(INT_MAX, v);
  int r = -1, g = -1, b = -1;
  // Subtracting INT_MIN makes the other channels larger than v, so all three clamp at 255.
  HSV2RGB(10, INT_MIN, INT_MAX, &r, &g, &b);
  EXPECT_EQ(255, r);
  EXPECT_EQ(255, g);
  EXPECT_EQ(255, b);
  // With v = INT_MIN even the largest channel is below 0, and v - s lies lower still, outside the
  // int range.
  HSV2RGB(200, INT_MAX, INT_MIN, &r, &g, &b);
  EXPECT_EQ(0, r);
  EXPECT_EQ(0, g);
  EXPECT_EQ(0, b);
}
