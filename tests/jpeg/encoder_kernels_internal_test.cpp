// The encoder's SSE2 (and AVX2) kernels against their scalar twins: the colour conversion
// over every value at the edges and random ones, and the quantisation over random
// blocks, the largest coefficients and every zero bound of every table value.
#include <gtest/gtest.h>
#include <stdint.h>

#include <random>

#include "rastra/core/simd_level.h"
#include "rastra/jpeg/encoder_avx2.h"
#include "rastra/jpeg/encoder_huffman.h"
#include "rastra/jpeg/encoder_samples.h"

namespace {

bool HasAvx2() { return rastra::ProcessorSimdLevel() == rastra::SimdLevel::Avx2; }

using rastra::jpeg::encoder::ConvertRow;
using rastra::jpeg::encoder::ConvertRowScalar;
using rastra::jpeg::encoder::MakeQuantiser;
using rastra::jpeg::encoder::QuantiseBlock;
using rastra::jpeg::encoder::QuantiseBlockScalar;
using rastra::jpeg::encoder::QuantisedBlock;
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

void ExpectSameQuantised(const int16_t* block, const Quantiser& quantiser, int q) {
  QuantisedBlock plain;
  QuantiseBlockScalar(block, quantiser, &plain);
  for (int kernel = 0; kernel < 2; kernel++) {
    if (kernel == 1 && !HasAvx2()) return;
    QuantisedBlock simd;
    if (kernel == 0) {
      QuantiseBlock(block, quantiser, &simd);
    } else {
      rastra::jpeg::encoder::QuantiseBlockAvx2(block, quantiser, &simd);
    }
    ASSERT_EQ(plain.nonzero, simd.nonzero) << q << " kernel " << kernel;
    for (int n = 0; n < 64; n++) {
      ASSERT_EQ(plain.magnitude[n], simd.magnitude[n])
          << q << " " << block[n] << " kernel " << kernel;
      ASSERT_EQ(plain.bits[n], simd.bits[n]) << q << " " << block[n] << " kernel " << kernel;
    }
  }
}

// The quotient against plain rounding half away from zero, for every value.
TEST(EncoderKernels, QuantisationRoundsHalfAwayFromZero) {
  uint8_t natural[64];
  for (int q = 1; q <= 255; q++) {
    for (uint8_t& v : natural) v = (uint8_t)q;
    const Quantiser quantiser = MakeQuantiser(natural);
    int16_t block[64];
    for (int z = -2048; z <= 2047; z += 64) {
      for (int n = 0; n < 64; n++) block[n] = (int16_t)(z + n);
      QuantisedBlock out;
      QuantiseBlockScalar(block, quantiser, &out);
      for (int n = 0; n < 64; n++) {
        const int magnitude = (block[n] < 0 ? -block[n] : block[n]);
        ASSERT_EQ((magnitude + q / 2) / q, out.magnitude[n]) << q << " " << block[n];
      }
    }
  }
}

TEST(EncoderKernels, QuantisationMatchesItsScalarTwin) {
  std::mt19937 random(5);
  uint8_t natural[64];
  int16_t block[64];
  for (int q = 1; q <= 255; q++) {
    for (int n = 0; n < 64; n++) natural[n] = (uint8_t)(n % 2 ? q : 256 - q);
    const Quantiser quantiser = MakeQuantiser(natural);
    // Each coefficient on, just below and just above the bound where it stops
    // quantising to 0, with both signs, and the largest values the transform gives.
    for (int shift = -2; shift <= 2; shift++) {
      for (int n = 0; n < 64; n++) {
        int v = natural[n] - natural[n] / 2 - 1 + shift;
        block[n] = (int16_t)(n % 3 == 0 ? -v : v);
      }
      ExpectSameQuantised(block, quantiser, q);
    }
    for (int n = 0; n < 64; n++) block[n] = (int16_t)(n % 2 ? 2047 : -2048);
    ExpectSameQuantised(block, quantiser, q);
    for (int round = 0; round < 50; round++) {
      for (int16_t& v : block)
        v = (int16_t)((int)(random() % 4096) - 2048) / (1 + (int)(random() % 64));
      ExpectSameQuantised(block, quantiser, q);
    }
  }
}

}  // namespace
