// The decoder's wide kernels against their plain twins: the two-block inverse DCT
// (AVX2 where the processor has it) and the conversion of whole MCUs straight from
// the blocks, over random blocks.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "rastra/jpeg/decoder_reconstruct.h"

namespace {

using namespace rastra::jpeg;

// Coefficients as streams give them: mostly small and sparse, sometimes anything a
// 16-bit value can hold (hostile streams), sometimes DC only.
void RandomCoefficients(std::mt19937& random, int16_t* block, int n) {
  std::uniform_int_distribution<int> any(-32768, 32767), small(-600, 600), position(0, 63);
  memset(block, 0, 128);
  switch (n % 4) {
    case 0:
      for (int k = 0; k < 64; k++) block[k] = (int16_t)any(random);
      break;
    case 1:
      block[0] = (int16_t)small(random);
      break;
    default:
      for (int i = 0; i < 12; i++) block[position(random)] = (int16_t)small(random);
      break;
  }
}

TEST(DecoderKernels, PairTransformMatchesTheScalarOne) {
  std::mt19937 random(21);
  RecordProperty("avx2", HasAvx2Transform() ? "yes" : "no");
  for (int n = 0; n < 100000; n++) {
    alignas(32) int16_t pair[2][64], scalar[2][64];
    RandomCoefficients(random, pair[0], n);
    RandomCoefficients(random, pair[1], n / 4);
    memcpy(scalar, pair, sizeof(pair));
    InverseDctPair(pair[0], pair[1]);
    InverseDctScalar(scalar[0]);
    InverseDctScalar(scalar[1]);
    ASSERT_EQ(0, memcmp(pair, scalar, sizeof(pair))) << "pair " << n;
  }
}

// The pixels of an MCU at the left of an image wider than it, by the row converters
// and the scalar transform: luma row i, chroma by the replication of each layout.
std::vector<uint8_t> ReferencePixels(const Layout& layout, int16_t (*blocks)[64], ptrdiff_t stride,
                                     int height) {
  std::vector<uint8_t> pixels((size_t)stride * height, 0xAA);
  int16_t samples[kMaxBlocksPerMcu][64];
  memcpy(samples, blocks, sizeof(samples[0]) * layout.blocks);
  for (int b = 0; b < layout.blocks; b++) InverseDctScalar(samples[b]);
  for (int i = 0; i < layout.mcuHeight; i++) {
    int16_t y[16], cb[16], cr[16];
    for (int j = 0; j < layout.mcuWidth; j++) {
      y[j] = samples[(i / 8) * layout.h + j / 8][(i % 8) * 8 + j % 8];
      if (layout.kind == LayoutKind::Grey) continue;
      int ci = i * layout.chromaV / layout.v, cj = j * layout.chromaH / layout.h;
      cb[j] = samples[layout.luma][ci * 8 + cj];
      cr[j] = samples[layout.luma + 1][ci * 8 + cj];
    }
    uint8_t* row = &pixels[(size_t)(height - 1 - i) * stride];
    if (layout.kind == LayoutKind::Grey)
      ConvertGreyRowScalar(y, layout.mcuWidth, row);
    else
      ConvertYccRowScalar(y, cb, cr, layout.mcuWidth, row);
  }
  return pixels;
}

TEST(DecoderKernels, WholeMcuConversionMatchesTheRowConverters) {
  std::mt19937 random(5);
  const LayoutKind kinds[] = {LayoutKind::Grey, LayoutKind::S444, LayoutKind::S420};
  for (LayoutKind kind : kinds) {
    const Layout* layout = nullptr;
    for (const Layout& l : kLayouts)
      if (l.kind == kind) layout = &l;
    ASSERT_NE(nullptr, layout);
    for (int n = 0; n < 3000; n++) {
      alignas(32) int16_t blocks[kMaxBlocksPerMcu][64];
      for (int b = 0; b < layout->blocks; b++) RandomCoefficients(random, blocks[b], n + b);
      // Wider than the MCU, so that stores beyond its pixels would show.
      int width = layout->mcuWidth + 5, height = layout->mcuHeight;
      ptrdiff_t stride = 3 * width;
      std::vector<uint8_t> expected = ReferencePixels(*layout, blocks, stride, height);
      std::vector<uint8_t> got((size_t)stride * height, 0xAA);
      OutputImage image = {got.data(), stride, width, height};
      ReconstructMcu(*layout, blocks, image, 0, 0);
      ASSERT_EQ(expected, got) << "layout " << (int)kind << " MCU " << n;
    }
  }
}

}  // namespace
