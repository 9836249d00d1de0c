// The encoder's SSE2 kernels against their scalar twins: the colour conversion
// over every value at the edges and random ones, and the non-zero mask over
// random blocks, the largest coefficients and every bound of every table value.
#include <gtest/gtest.h>
#include <stdint.h>

#include <random>

#include "rastra/jpeg/encoder_huffman.h"
#include "rastra/jpeg/encoder_samples.h"

namespace {

using rastra::jpeg::encoder::ConvertRow;
using rastra::jpeg::encoder::ConvertRowScalar;
using rastra::jpeg::encoder::MakeQuantiser;
using rastra::jpeg::encoder::NonzeroMask;
using rastra::jpeg::encoder::NonzeroMaskScalar;
using rastra::jpeg::encoder::Quantiser;

TEST(EncoderKernels, ConvertRowMatchesItsScalarTwin) {
  std::mt19937 random(3);
  int16_t b[16], g[16], r[16];
  int16_t y[2][16], cb[2][16], cr[2][16];
  const int16_t edges[] = {0, 1, 127, 128, 254, 255};
  for (int round = 0; round < 20000; round++) {
    for (int j = 0; j < 16; j++) {
      // Every combination of edge values first, then random pixels.
      int e = round * 16 + j;
      bool edge = round < 14;
      b[j] = edge ? edges[e % 6] : (int16_t)(random() % 256);
      g[j] = edge ? edges[e / 6 % 6] : (int16_t)(random() % 256);
      r[j] = edge ? edges[e / 36 % 6] : (int16_t)(random() % 256);
    }
    for (int count : {8, 16}) {
      ConvertRow(b, g, r, y[0], cb[0], cr[0], count);
      ConvertRowScalar(b, g, r, y[1], cb[1], cr[1], count);
      for (int j = 0; j < count; j++) {
        ASSERT_EQ(y[1][j], y[0][j]) << b[j] << " " << g[j] << " " << r[j];
        ASSERT_EQ(cb[1][j], cb[0][j]) << b[j] << " " << g[j] << " " << r[j];
        ASSERT_EQ(cr[1][j], cr[0][j]) << b[j] << " " << g[j] << " " << r[j];
      }
    }
  }
}

TEST(EncoderKernels, NonzeroMaskMatchesItsScalarTwin) {
  std::mt19937 random(5);
  uint8_t natural[64];
  int16_t block[64];
  for (int q = 1; q <= 255; q++) {
    for (int n = 0; n < 64; n++) natural[n] = (uint8_t)(n % 2 ? q : 256 - q);
    const Quantiser quantiser = MakeQuantiser(natural);
    // Each coefficient on, just below and just above its zero bound, with both
    // signs, and the largest values the transform gives.
    for (int shift = -2; shift <= 2; shift++) {
      for (int n = 0; n < 64; n++) {
        int v = quantiser.zeroBound[n] + shift;
        block[n] = (int16_t)(n % 3 == 0 ? -v : v);
      }
      ASSERT_EQ(NonzeroMaskScalar(block, quantiser), NonzeroMask(block, quantiser)) << q;
    }
    for (int n = 0; n < 64; n++) block[n] = (int16_t)(n % 2 ? 2047 : -2048);
    ASSERT_EQ(NonzeroMaskScalar(block, quantiser), NonzeroMask(block, quantiser)) << q;
    for (int round = 0; round < 50; round++) {
      for (int16_t& v : block) v = (int16_t)((int)(random() % 4096) - 2048) / (1 + (int)(random() % 64));
      ASSERT_EQ(NonzeroMaskScalar(block, quantiser), NonzeroMask(block, quantiser)) << q;
    }
  }
}

}  // namespace
