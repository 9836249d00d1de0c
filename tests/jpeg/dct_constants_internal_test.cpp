// The cosines both DCTs share, derived again from their definition: truncated,
// and scaled by 32767, not rounded from 2^15.
#include <gtest/gtest.h>
#include <math.h>

#include "rastra/jpeg/tables.h"

namespace {

TEST(DctConstants, AreTheTruncatedCosinesScaledBy32767) {
  const int32_t constants[8] = {0,
                                rastra::jpeg::kDctC1,
                                rastra::jpeg::kDctC2,
                                rastra::jpeg::kDctC3,
                                rastra::jpeg::kDctC4,
                                rastra::jpeg::kDctC5,
                                rastra::jpeg::kDctC6,
                                rastra::jpeg::kDctC7};
  for (int k = 1; k < 8; k++) {
    EXPECT_EQ((int32_t)floor(32767 * cos(k * acos(-1.0) / 16)), constants[k]) << "k = " << k;
  }
}

}  // namespace
