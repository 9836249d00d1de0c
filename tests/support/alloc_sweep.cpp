/*
 * Repeats a call with allocation 1, 2, 3 and so on failing until it succeeds, comparing the live
 * block and object counts around each failed attempt. The image sweeps turn their callback into
 * such an attempt, checking the status and freeing the result. Under Windows the sweep returns 0
 * without running the attempt.
 */
#include "tests/support/alloc_sweep.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "platform/win32_testing.h"
#endif

namespace rastra_test {

#ifdef _WIN32
bool CanInjectAllocationFailures() { return false; }
int SweepAllocationFailures(const std::function<bool()>&) { return 0; }
#else
bool CanInjectAllocationFailures() { return true; }

int SweepAllocationFailures(const std::function<bool()>& attempt) {
  // Far more than any call of the library makes; a call still failing here
  // fails for another reason, which the sweep reports.
  constexpr int kLimit = 10000;
  for (int n = 1; n <= kLimit; n++) {
    long blocks = PlatformTestLiveBlocks();
    long objects = PlatformTestLiveObjects();
    PlatformTestFailAllocation(n);
    bool succeeded = attempt();
    // Reaching n attempts means the planned failure took place.
    bool injected = PlatformTestAllocationAttempts() >= n;
    PlatformTestFailAllocation(0);
    if (succeeded) {
      EXPECT_FALSE(injected) << "the call succeeded although allocation " << n << " failed";
      // A call with two allocations fails at n = 1 and 2, succeeds at 3 and returns 2.
      return n - 1;
    }
    EXPECT_TRUE(injected) << "the call failed without reaching allocation " << n;
    EXPECT_EQ(blocks, PlatformTestLiveBlocks())
        << "blocks left alive after failing allocation " << n;
    EXPECT_EQ(objects, PlatformTestLiveObjects())
        << "objects left alive after failing allocation " << n;
    // Stops at the first trouble, so that later rounds do not repeat the same report.
    if (!injected || ::testing::Test::HasFailure()) return n;
  }
  ADD_FAILURE() << "the call never succeeded";
  return kLimit;
}
#endif

long LiveBlockCount() {
#ifdef _WIN32
  return 0;
#else
  return PlatformTestLiveBlocks();
#endif
}

int SweepNewImageFailures(const std::function<HGLOBAL(int* status)>& call) {
  return SweepAllocationFailures([&] {
    // 99 exposes a call that fails without setting its status.
    int status = 99;
    HGLOBAL result = call(&status);
    if (result == nullptr) {
      EXPECT_EQ(-2, status);
      return false;
    }
    GlobalFree(result);
    return true;
  });
}

void ExpectNewImageSurvivesAllocationFailures(const std::function<HGLOBAL(int* status)>& call) {
  int failures = SweepNewImageFailures([&](int* status) {
    HGLOBAL result = call(status);
    if (result != nullptr) {
      EXPECT_EQ(0, *status);
    }
    return result;
  });
  if (CanInjectAllocationFailures()) {
    EXPECT_GE(failures, 1);
  }
}

}  // namespace rastra_test
