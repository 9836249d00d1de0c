// The block-average kernels on blocks laid out by hand: the stride and bottom-row
// stops, the channel arithmetic of each depth.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "rastra/geometry/average_block.h"
#include "rastra/geometry/mosaic.h"

using namespace rastra;
using namespace rastra::geometry;

namespace {

// Three memory rows of a 24-bit image two pixels wide (stride 8: 6 bytes of pixels,
// 2 of padding). Memory row 0 is the bottom row.
std::vector<BYTE> ThreeRows24() {
  return {10,  20,  30,  40,  50,  60,  0xEE, 0xEE,   // row 0
          1,   2,   3,   4,   5,   6,   0xEE, 0xEE,   // row 1
          100, 110, 120, 130, 140, 150, 0xEE, 0xEE};  // row 2 (top)
}

TEST(AverageBlock24, MeanOfTheBlockPerChannel) {
  std::vector<BYTE> bits = ThreeRows24();
  // Top row and the one below it, both pixels: blue (100 + 130 + 1 + 4) / 4 = 58,
  // green 257 / 4 = 64, red 279 / 4 = 69.
  EXPECT_EQ(58u | 64u << 8 | 69u << 16, AverageBlock24(bits.data(), Band{16, 8, 2, 2}, 0));
}

TEST(AverageBlock24, StopsAtTheStrideAndTheBottomRow) {
  std::vector<BYTE> bits = ThreeRows24();
  // From the second pixel of row 1 with a 5 x 5 block: one pixel per row (the next
  // would end past the stride), rows 1 and 0 only.
  EXPECT_EQ((4u + 40) / 2 | (5u + 50) / 2 << 8 | (6u + 60) / 2 << 16,
            AverageBlock24(bits.data(), Band{8, 8, 5, 5}, 3));
  // A block at the bottom row takes that row alone.
  EXPECT_EQ(25u | 35u << 8 | 45u << 16, AverageBlock24(bits.data(), Band{0, 8, 2, 9}, 0));
}

TEST(AverageBlock24, WholePixelsInThePaddingCount) {
  // Stride 12 for 3 pixels of 3 bytes: the padding holds one more whole pixel.
  std::vector<BYTE> bits = {9, 9, 9, 9, 9, 9, 60, 60, 60, 0, 3, 6};
  EXPECT_EQ(30u | 31u << 8 | 33u << 16, AverageBlock24(bits.data(), Band{0, 12, 4, 1}, 6));
  // A left pixel that does not fit holds no pixel: 0, no division by zero.
  EXPECT_EQ(0u, AverageBlock24(bits.data(), Band{0, 12, 4, 1}, 10));
}

// A header without masks: the default layouts.
BITMAPINFOHEADER PlainHeader(int bitCount) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biBitCount = (WORD)bitCount;
  return h;
}

TEST(AverageBlock16, DecodesWithoutReplicationAndPacksBack) {
  BITMAPINFOHEADER h = PlainHeader(16);
  ChannelLayout16 layout = GetChannelLayout16(&h);
  // Red 1 and 2 (5-5-5): 8 and 16, mean 12, packed as 1. Green 31 and 30: 248, 240
  // -> 244 -> 30. Blue 0 and 1: 0, 8 -> 4 -> 0.
  WORD pixels[2] = {(WORD)(1 << 10 | 31 << 5 | 0), (WORD)(2 << 10 | 30 << 5 | 1)};
  BYTE bits[4];
  memcpy(bits, pixels, 4);
  EXPECT_EQ((uint32_t)(1 << 10 | 30 << 5), AverageBlock16(bits, Band{0, 4, 2, 1}, 0, layout));
}

TEST(AverageBlock32, ClearsBitsOutsideTheMasks) {
  BITMAPINFOHEADER h = PlainHeader(32);
  ChannelLayout32 layout = GetChannelLayout32(&h);
  DWORD pixels[2] = {0xFF102030, 0x80305070};
  BYTE bits[8];
  memcpy(bits, pixels, 8);
  EXPECT_EQ(0x00203850u, AverageBlock32(bits, Band{0, 8, 2, 1}, 0, layout));
}

TEST(AverageBlocks24, ABandGivesWhatEachBlockGivesAlone) {
  // Blocks of a band, overlapping and spread, with and without the column sums (a
  // block of 6000 pixels spans more than their 16384 bytes): each the same as the
  // block by itself.
  constexpr uint32_t kStride = 30000;
  std::vector<BYTE> bits(3 * kStride);
  for (size_t i = 0; i < bits.size(); i++) bits[i] = (BYTE)(i * 7 + i / 13);
  for (int bw : {5, 2000, 6000}) {
    SCOPED_TRACE(bw);
    Band band{2 * kStride, kStride, bw, 3};
    std::vector<uint32_t> columns = {0, 6, 3, 900, kStride - 6, kStride - 3, 15000, 30};
    std::vector<uint32_t> together(columns.size());
    AverageBlocks24(bits.data(), band, columns.data(), columns.size(), together.data());
    for (size_t k = 0; k < columns.size(); k++) {
      SCOPED_TRACE(columns[k]);
      uint32_t sums[3] = {0, 0, 0}, n = 0;
      for (int r = 0; r < 3; r++) {
        for (uint32_t j = 0; j < (uint32_t)bw && columns[k] + 3 * j + 3 <= kStride; j++, n++) {
          for (int c = 0; c < 3; c++) sums[c] += bits[(2 - r) * kStride + columns[k] + 3 * j + c];
        }
      }
      uint32_t expected = n == 0 ? 0 : sums[0] / n | sums[1] / n << 8 | sums[2] / n << 16;
      EXPECT_EQ(expected, together[k]);
      EXPECT_EQ(expected, AverageBlock24(bits.data(), band, columns[k]));
    }
  }
}

// The block walk of one 24-bit block taken straight from its definition, pixel by
// pixel: the reference for the banded kernel.
uint32_t PlainAverage24(const std::vector<BYTE>& bits, const Band& band, uint32_t column) {
  uint64_t sums[3] = {0, 0, 0}, n = 0;
  size_t row = band.rowOffset;
  for (int r = 0; r < band.bh; r++) {
    for (size_t j = 0; j < (size_t)band.bw && column + 3 * j + 3 <= band.stride; j++, n++) {
      for (int c = 0; c < 3; c++) sums[c] += bits[row + column + 3 * j + c];
    }
    if (row < band.stride) break;
    row -= band.stride;
  }
  if (n == 0) return 0;
  return (uint32_t)(sums[0] / n | sums[1] / n << 8 | sums[2] / n << 16);
}

TEST(AverageBlocks24, EqualToThePlainWalkOverRandomImagesAndSizes) {
  // Random bytes, and bright images where the column sums come nearest to their
  // 16-bit limit: 257 rows of 255 fill 16 bits exactly, 258 need 32.
  uint32_t seed = 2024;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  struct Case {
    int bh;
    int brightest;
  };
  for (Case c : {Case{1, 255}, Case{42, 255}, Case{257, 255}, Case{258, 255}, Case{300, 255},
                 Case{257, 0}, Case{3, 0}, Case{600, 0}}) {
    for (int trial = 0; trial < 6; trial++) {
      size_t width = 1 + next() % 7000, rows = 1 + next() % 700;
      size_t stride = (width * 3 + 3) / 4 * 4;
      std::vector<BYTE> bits(stride * rows);
      for (BYTE& b : bits)
        b = (BYTE)(c.brightest ? 255 - next() % 2 * (next() >> 29) : next() >> 24);
      Band band{(next() % rows) * stride, stride, (int)(1 + next() % (width < 64 ? width : 64)),
                c.bh};
      std::vector<uint32_t> columns(1 + next() % 100);
      for (uint32_t& col : columns) col = (uint32_t)(next() % (stride + 4));
      SCOPED_TRACE(testing::Message() << "bh " << band.bh << " width " << width << " rows " << rows
                                      << " bw " << band.bw << " top " << band.rowOffset / stride);
      std::vector<uint32_t> together(columns.size());
      AverageBlocks24(bits.data(), band, columns.data(), columns.size(), together.data());
      for (size_t k = 0; k < columns.size(); k++) {
        ASSERT_EQ(PlainAverage24(bits, band, columns[k]), together[k]) << "column " << columns[k];
      }
    }
  }
}

TEST(SampleCell8, WalksHalfTheCellClippedByTheImage) {
  // 4 memory rows of 4 pixels; the value at row r, column c is 10 r + c.
  std::vector<BYTE> bits(16);
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 4; c++) bits[r * 4 + c] = (BYTE)(10 * r + c);
  }
  EXPECT_EQ(30, SampleCell8(bits.data(), 12, 0, 4, 2));  // s = 2: the corner itself
  EXPECT_EQ(30, SampleCell8(bits.data(), 12, 0, 4, 3));
  EXPECT_EQ(21, SampleCell8(bits.data(), 12, 0, 4, 4));  // one down, one right
  EXPECT_EQ(3, SampleCell8(bits.data(), 0, 3, 4, 8));    // bottom row, last column
  EXPECT_EQ(3, SampleCell8(bits.data(), 4, 2, 4, 8));    // rows 1, 0 and columns 2, 3
}

}  // namespace
