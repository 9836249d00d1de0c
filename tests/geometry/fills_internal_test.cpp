// The multiplicative interpolation of the four-corner gradient gives exactly the
// truncating division it stands for, for every channel difference and widths up to
// the largest an image can have.
#include <gtest/gtest.h>

#include <random>

#include "rastra/geometry/fills.h"

using namespace rastra::geometry;

namespace {

void ExpectExact(int n, int i) {
  uint64_t step = ColumnStep((uint32_t)i, (uint32_t)n);
  for (int d = -255; d <= 255; d++) {
    int a = d < 0 ? 255 : 0, b = a + d;
    ASSERT_EQ(Interpolate(a, b, i, n), InterpolateByStep(a, b, step))
        << "n " << n << " i " << i << " from " << a << " to " << b;
  }
}

TEST(ColumnStep, ExactForEveryPositionOfSmallWidths) {
  for (int n = 1; n <= 130; n++) {
    for (int i = 0; i < n; i++) ExpectExact(n, i);
  }
}

TEST(ColumnStep, ExactForLargeWidths) {
  std::mt19937 random(7);
  for (int n : {65793, 65794, 65795, 1 << 20, 16777217, 0x7FFFFFFF}) {
    std::uniform_int_distribution<int> any(0, n - 1);
    for (int i : {0, 1, 2, n / 2, n - 3, n - 2, n - 1}) ExpectExact(n, i);
    for (int k = 0; k < 300; k++) ExpectExact(n, any(random));
  }
}

TEST(Interpolate, TruncatesTowardZero) {
  EXPECT_EQ(127, Interpolate(0, 255, 1, 3));
  EXPECT_EQ(128, Interpolate(255, 0, 1, 3));  // -255 / 2 is -127
  EXPECT_EQ(40, Interpolate(40, 200, 0, 1));
}

}  // namespace
