// The forward DCT against a plain model written from its definition.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "rastra/jpeg/encoder_fdct.h"
#include "tests/jpeg/encoder_model.h"

namespace {

// Both transforms overwrite the block they are given, so each works on its own copy and the
// caller's samples stay intact. The scalar result is checked first at each index, so a failure
// naming fast means the scalar one matched there.
void ExpectSameAsModel(const int16_t samples[64], const char* what) {
  int16_t expected[64];
  encoder_model::Dct(samples, expected);
  int16_t fast[64], reference[64];
  memcpy(fast, samples, sizeof fast);
  memcpy(reference, samples, sizeof reference);
  rastra::jpeg::ForwardDct(fast);
  rastra::jpeg::ForwardDctScalar(reference);
  for (int i = 0; i < 64; i++) {
    ASSERT_EQ(expected[i], reference[i]) << what << ", coefficient " << i;
    ASSERT_EQ(expected[i], fast[i]) << what << ", coefficient " << i;
  }
}

TEST(ForwardDct, MatchesTheModelOnRandomBlocks) {
  uint32_t state = 99;
  int16_t block[64];
  for (int n = 0; n < 200000; n++) {
    // Mix full-range noise with blocks of small amplitude around a level.
    int amplitude = n % 3 == 0 ? 256 : n % 3 == 1 ? 16 : 2;
    state = state * 1664525u + 1013904223u;
    int base = (int)(state >> 24) - 128;
    for (int16_t& v : block) {
      state = state * 1664525u + 1013904223u;
      // The base lies in -128 to 127 and the remainder adds up to amplitude - 1, so 127 + 15 = 142
      // is possible and the next line has to clamp.
      int s = amplitude == 256 ? (int)(state >> 24) - 128 : base + (int)(state >> 24) % amplitude;
      v = (int16_t)(s < -128 ? -128 : s > 127 ? 127 : s);
    }
    ExpectSameAsModel(block, "random block");
    // A failed ASSERT leaves only the helper, so the loop must stop itself or go on through the
    // remaining blocks.
    if (HasFatalFailure()) return;
  }
}

TEST(ForwardDct, ExtremeBlocksStayInsideTheCodableRange) {
  int16_t block[64];
  for (int pattern = 0; pattern < 64 * 4; pattern++) {
    // Every basis-like sign pattern of rows and columns at the extreme values.
    int u = pattern % 64 / 8, v = pattern % 8, flip = pattern / 64;
    for (int i = 0; i < 64; i++) {
      int row = i / 8, column = i % 8;
      bool plus = (((row * u) / 4 + (column * v) / 4 + flip) & 1) == 0;
      block[i] = (int16_t)(plus ? 127 : -128);
      // The upper half of the patterns replaces the stripes by a checkerboard whose phase follows
      // the parity of u + v.
      if (flip >= 2) block[i] = (int16_t)(((row * 7 + column * 3 + u + v) & 1) ? 127 : -128);
    }
    ExpectSameAsModel(block, "extreme block");
    int16_t coefficients[64];
    memcpy(coefficients, block, sizeof coefficients);
    rastra::jpeg::ForwardDct(coefficients);
    // Flat blocks set these bounds: 64 * -128 / 8 = -1024 and 64 * 127 / 8 = 1016.
    EXPECT_GE(coefficients[0], -1024);
    EXPECT_LE(coefficients[0], 1016);
    for (int i = 1; i < 64; i++) EXPECT_LT(std::abs(coefficients[i]), 1024) << i;
  }
  for (int value : {-128, 127, 0}) {
    for (int16_t& s : block) s = (int16_t)value;
    ExpectSameAsModel(block, "flat block");
  }
  for (int16_t& s : block) s = -128;
  rastra::jpeg::ForwardDct(block);
  EXPECT_EQ(-1024, block[0]);  // one eighth of the sum of the samples
}

}  // namespace
