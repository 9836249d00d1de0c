// The settable 3x3 kernel and the mixing stamps.
#include <gtest/gtest.h>
#include <limits.h>

#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"

using namespace rastra_test;

namespace {

// A failed call gives an empty list, so the caller's comparison fails instead of a null image
// being read.
Pixels Filtered(HGLOBAL dib, int x, int y, int w, int h) {
  int status = 99;
  DibHolder result(DibFilter3x3(dib, x, y, w, h, &status));
  EXPECT_EQ(0, status);
  return result.get() ? ReadPixels(result) : Pixels{};
}

Pixels Grey(const std::vector<int>& values) {
  Pixels p;
  for (int v : values) p.push_back(RGB(v, v, v));
  return p;
}

// The kernel is state shared by all calls: it stays set until the next SetFilter3x3, so a test
// must set its own before it filters.
TEST(DibFilter3x3, IdentityKernelCopiesTheRectangle) {
  DibHolder dib(MakeDib({3, 3, 24, {1, 2, 3, 4, 5, 6, 7, 8, 0x00C0FFEE}}));
  SetFilter3x3(0, 0, 0, 0, 1, 0, 0, 0, 0, 0);  // divisor 0 is stored as 1
  EXPECT_EQ((Pixels{5, 6, 8, 0x00C0FFEE}), Filtered(dib, 1, 1, 2, 2));
}

// Neighbours outside the image add nothing while the divisor stays 9. A corner sees 4 pixels, 4 x
// 255 / 9 = 113, and an edge pixel sees 6, which gives 170.
TEST(DibFilter3x3, BoxBlurDarkensTheBorder) {
  Pixels white(16, RGB(255, 255, 255));
  DibHolder dib(MakeDib({4, 4, 24, white}));
  SetFilter3x3(1, 1, 1, 1, 1, 1, 1, 1, 1, 9);
  EXPECT_EQ(Grey({113, 170, 170, 113, 170, 255, 255, 170, 170, 255, 255, 170, 113, 170, 170, 113}),
            Filtered(dib, 0, 0, 4, 4));
}

TEST(DibFilter3x3, KernelIsLaidOutBottomUp) {
  // k[1] takes the pixel below in the picture; the bottom row has none.
  DibHolder dib(MakeDib({2, 3, 24, Grey({10, 20, 30, 40, 50, 60})}));
  SetFilter3x3(0, 1, 0, 0, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(Grey({30, 40, 50, 60, 0, 0}), Filtered(dib, 0, 0, 2, 3));
  // Neighbours outside the rectangle but inside the image are used.
  EXPECT_EQ(Grey({50, 60}), Filtered(dib, 0, 1, 2, 1));
}

TEST(DibFilter3x3, EdgeKernelClampsAndBrightensTheBorder) {
  Pixels flat(25, RGB(100, 100, 100));
  flat[12] = RGB(110, 100, 90);
  DibHolder dib(MakeDib({5, 5, 24, flat}));
  SetFilter3x3(-1, -1, -1, -1, 8, -1, -1, -1, -1, 1);
  Pixels out = Filtered(dib, 0, 0, 5, 5);
  EXPECT_EQ(RGB(255, 255, 255), out[0]);        // corner: 8*100 - 3*100
  EXPECT_EQ(RGB(80, 0, 0), out[12]);            // centre: 8*110 - 800 = 80; 0; negative clamps
  // Green is 800 - 800 = 0, and blue is 800 - 700 - 90 = 10.
  EXPECT_EQ(RGB(0, 0, 10), out[6]);             // neighbour of the centre: 800 - 700 - 110 < 0
  SetFilter3x3(0, 0, 0, 0, 1, 0, 0, 0, 0, -1);  // negative results clamp to 0
  EXPECT_EQ(Pixels(25, 0), Filtered(dib, 0, 0, 5, 5));
}

TEST(DibFilter3x3, ChannelLayoutsAndHugeKernels) {
  DibHolder dib16(MakeDib({2, 1, 16, {0x8000 | 0x7C00, 0x001F}}));
  SetFilter3x3(0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  EXPECT_EQ((Pixels{0x7C00, 0x001F}), Filtered(dib16, 0, 0, 2, 1));  // top bit dropped
  // The top byte 0x11 lies outside the three masks and comes out 0.
  DibHolder dib32(MakeDib({1, 1, 32, {0x11223344}, {}, {0xFF, 0xFF00, 0xFF0000}}));
  EXPECT_EQ((Pixels{0x00223344}), Filtered(dib32, 0, 0, 1, 1));
  // Weights whose sums do not fit in 32 bits still divide exactly.
  DibHolder grey(MakeDib({1, 1, 24, {RGB(200, 100, 3)}}));
  // 200 x 2000000000 is 4 x 10^11, which needs a 64-bit sum; dividing by the same number returns
  // 200.
  SetFilter3x3(0, 0, 0, 0, 2000000000, 0, 0, 0, 0, 2000000000);
  EXPECT_EQ((Pixels{RGB(200, 100, 3)}), Filtered(grey, 0, 0, 1, 1));
}

TEST(DibFilter3x3, FailuresWriteTheStatus) {
  DibHolder indexed(MakeDib({2, 2, 8}));
  DibHolder rgb(MakeDib({2, 2, 24}));
  int status = 99;
  EXPECT_EQ(nullptr, DibFilter3x3(nullptr, 0, 0, 1, 1, &status));
  EXPECT_EQ(-3, status);
  // Column 1 plus a width of 2 reaches 3 in an image 2 wide.
  EXPECT_EQ(nullptr, DibFilter3x3(rgb, 1, 1, 2, 1, &status));
  EXPECT_EQ(-1, status);
  EXPECT_EQ(nullptr, DibFilter3x3(indexed, 0, 0, 1, 1, &status));
  EXPECT_EQ(-41, status);
  // A plain return rather than a skip, since the refusals above have already been checked on this
  // platform.
  if (!CanInjectAllocationFailures()) return;
  SetFilter3x3(1, 2, 1, 2, 4, 2, 1, 2, 1, 16);
  // The count is exact, so a change in the number of allocations the filter makes shows up here.
  EXPECT_EQ(
      2, SweepNewImageFailures([&](int* status) { return DibFilter3x3(rgb, 0, 0, 2, 2, status); }));
}

// The masks outlive a call and a test. The two default tests read them without setting them, so
// TearDown must put the defaults back after each test that changed them, also when that test
// failed.
class MixStamps : public ::testing::Test {
 protected:
  void TearDown() override {
    // Weights are tenths: a neighbour keeps w / 10 of its own colour and takes (10 - w) / 10 of
    // the centre's. These arrays must match the library's defaults.
    const int mix3[9] = {9, 8, 9, 8, 10, 8, 9, 8, 9};
    const int mix5[25] = {5, 6, 7, 6, 5, 6, 8, 9, 8, 6, 7, 9, 10,
                          9, 7, 6, 8, 9, 8, 6, 5, 6, 7, 6, 5};
    Dib24Mix3X3SetMask(mix3);
    Dib24Mix5X5SetMask(mix5);
  }
};

// The neighbours are black, so only the centre's share shows: weight 9 gives 255 x 1 / 10 = 25 and
// weight 8 gives 255 x 2 / 10 = 51. Weight 10 leaves the centre as it was.
TEST_F(MixStamps, DefaultThreeByThreeAroundWhite) {
  Pixels p(9, 0);
  p[4] = RGB(255, 255, 255);
  DibHolder dib(MakeDib({3, 3, 24, p}));
  EXPECT_EQ(0, Dib24Mix3X3(dib, 1, 1));
  EXPECT_EQ(Grey({25, 51, 25, 51, 255, 51, 25, 51, 25}), ReadPixels(dib));
}

// The centre has no partner, so its weight only scales it: 200 x 5 / 10 = 100. The neighbours
// still mix with the old value 200, as in (100 x 8 + 200 x 2) / 10 = 120 below it; using the new
// 100 would leave them all at 100.
TEST_F(MixStamps, ClippedAtTheCorner) {
  Pixels p(9, RGB(100, 100, 100));
  p[0] = RGB(200, 200, 200);
  DibHolder dib(MakeDib({3, 3, 24, p}));
  const int mask[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Dib24Mix3X3SetMask(mask);
  EXPECT_EQ(0, Dib24Mix3X3(dib, 0, 0));
  // Centre m[4] = 5: 100; right m[5] = 6: (600 + 800) / 10; below m[7] = 8;
  // lower right m[8] = 9. Nothing else changes.
  EXPECT_EQ(Grey({100, 140, 100, 120, 110, 100, 100, 100, 100}), ReadPixels(dib));
}

// The corner weight 5 gives 255 x 5 / 10 = 127, and the 9 directly above the centre gives 25.
TEST_F(MixStamps, FiveByFiveDefaultAroundWhite) {
  Pixels p(25, 0);
  p[12] = RGB(255, 255, 255);
  DibHolder dib(MakeDib({5, 5, 24, p}));
  EXPECT_EQ(0, Dib24Mix5X5(dib, 2, 2));
  Pixels out = ReadPixels(dib);
  EXPECT_EQ(RGB(127, 127, 127), out[0]);
  EXPECT_EQ(RGB(25, 25, 25), out[7]);
  EXPECT_EQ(RGB(255, 255, 255), out[12]);
}

// The stamp covers columns 0 to 2 and rewrites them, which drops their top bit. Column 3 is out of
// reach and keeps 0x8004.
TEST_F(MixStamps, AllTensOnlyClearBitsOutsideTheMasks) {
  const int tens[9] = {10, 10, 10, 10, 10, 10, 10, 10, 10};
  Dib24Mix3X3SetMask(tens);
  DibHolder dib(MakeDib({4, 1, 16, {0x8001, 0x8002, 0x8003, 0x8004}}));
  EXPECT_EQ(0, Dib24Mix3X3(dib, 1, 0));
  EXPECT_EQ((Pixels{0x0001, 0x0002, 0x0003, 0x8004}), ReadPixels(dib));
}

// Weights past 2^31 / 255 in magnitude: the products are exact, so a huge weight
// keeps (or a huge negative one clears) a neighbour's own colour, as 10 or 0 would.
TEST_F(MixStamps, HugeWeightsClampInTheRightDirection) {
  // 255 x 9000000 is 2295000000, just past INT_MAX. In the INT_MAX row the neighbour is 200w +
  // 255(10 - w), about -55w, so it clamps to 0. In the INT_MIN row even 10 - w does not fit an
  // int, and the positive product clamps to 255.
  struct Case {
    int weight;
    int neighbour, centre;
    int expectedNeighbour, expectedCentre;
  } cases[] = {
      {9000000, 255, 0, 255, 0},
      {-9000000, 255, 0, 0, 0},
      {-9000000, 0, 255, 255, 0},
      {INT_MAX, 200, 255, 0, 255},
      {INT_MIN, 0, 255, 255, 0},
      {10, 200, 100, 200, 100},  // weights that always fitted: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    int mask3[9], mask5[25];
    for (int& m : mask3) m = c.weight;
    for (int& m : mask5) m = c.weight;
    Dib24Mix3X3SetMask(mask3);
    Dib24Mix5X5SetMask(mask5);
    Pixels p(25, RGB(c.neighbour, c.neighbour, c.neighbour));
    p[12] = RGB(c.centre, c.centre, c.centre);
    for (auto mix : {Dib24Mix3X3, Dib24Mix5X5}) {
      // The stamp writes in place, so each function needs a fresh image.
      DibHolder dib(MakeDib({5, 5, 24, p}));
      EXPECT_EQ(0, mix(dib, 2, 2));
      Pixels out = ReadPixels(dib);
      int v = c.expectedNeighbour, centre = c.expectedCentre;
      // Index 6 touches the centre diagonally, so both the 3x3 and the 5x5 stamp reach it.
      EXPECT_EQ(RGB(v, v, v), out[6]);
      EXPECT_EQ(RGB(centre, centre, centre), out[12]);
    }
  }
}

// The point is checked like a rectangle of one pixel, so x = 3 in an image 3 wide is already
// outside.
TEST_F(MixStamps, ChecksThePointAsARectangle) {
  DibHolder dib(MakeDib({3, 3, 24}));
  DibHolder indexed(MakeDib({3, 3, 8}));
  EXPECT_EQ(-3, Dib24Mix3X3(nullptr, 0, 0));
  EXPECT_EQ(-1, Dib24Mix3X3(dib, 3, 0));
  EXPECT_EQ(-1, Dib24Mix5X5(dib, -1, 0));
  EXPECT_EQ(-41, Dib24Mix5X5(indexed, 0, 0));
}

}  // namespace
