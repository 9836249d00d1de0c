// DibCountColors at every depth: padding and unused bits ignored, whole 16-bit words,
// masked 32-bit channels, every 24-bit colour, the failure codes.
#include <gtest/gtest.h>

#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"

using namespace rastra_test;

namespace {

// count starts at -99, so a call that never writes it cannot pass for one that reports 0. The
// value comes back even when the status is a failure, which lets the refusal tests check it as
// well.
int Count(HGLOBAL dib, int expectedStatus = 0) {
  int count = -99;
  EXPECT_EQ(expectedStatus, DibCountColors(dib, &count));
  return count;
}

// Sets every byte of the pixel array that holds no pixel of the row's width: the
// unused low bits of a partly used last byte, and the padding.
void SetUnusedBits(HGLOBAL dib, int width, int height, int bitCount) {
  BYTE* data = static_cast<BYTE*>(GlobalLock(dib));
  BYTE* bits = data + 40 + PaletteSize(reinterpret_cast<BITMAPINFOHEADER*>(data));
  // Rows are padded to whole 4-byte units: 13 one-bit pixels give (13 + 31) / 32 * 4 = 4 bytes.
  int stride = (width * bitCount + 31) / 32 * 4;
  int usedBits = width * bitCount;
  for (int row = 0; row < height; row++) {
    BYTE* p = bits + row * stride;
    // With 13 bits used, 0xFF >> 5 = 0x07 sets the low three bits of byte 1, and the loop below
    // then fills bytes 2 and 3.
    if (usedBits % 8 != 0) p[usedBits / 8] |= BYTE(0xFF >> (usedBits % 8));
    for (int i = (usedBits + 7) / 8; i < stride; i++) p[i] = 0xFF;
  }
  GlobalUnlock(dib);
}

TEST(DibCountColors, OneBitCountsOnlyTheWidthsPixels) {
  // All pixels are 1 and the padding is 0, so reading past column 13 would give 2. The zeros image
  // below is the reverse case.
  DibHolder ones(MakeDib({13, 3, 1, Pixels(39, 1)}));  // padding stays 0
  EXPECT_EQ(1, Count(ones));
  DibHolder zeros(MakeDib({13, 3, 1, Pixels(39, 0)}));
  SetUnusedBits(zeros, 13, 3, 1);
  EXPECT_EQ(1, Count(zeros));
  Pixels one0(39, 1);
  // Index 30 is row 2, column 4 (30 = 2 * 13 + 4), so the only 0 lies in the bottom row.
  one0[30] = 0;
  DibHolder mixed(MakeDib({13, 3, 1, one0}));
  EXPECT_EQ(2, Count(mixed));
}

TEST(DibCountColors, FourBitStopsEachRowAfterItsWidth) {
  DibHolder dib(MakeDib({3, 2, 4, {1, 2, 3, 3, 2, 1}}));
  SetUnusedBits(dib, 3, 2, 4);  // nibble 15 and padding
  EXPECT_EQ(3, Count(dib));
}

TEST(DibCountColors, EightBitCountsIndicesNotTableColours) {
  // The ten table colours given are all black, so counting colours instead of the indices 7, 200
  // and 9 would not give 3.
  DibHolder dib(MakeDib({5, 1, 8, {7, 7, 200, 9, 7}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
  SetUnusedBits(dib, 5, 1, 8);
  EXPECT_EQ(3, Count(dib));
}

TEST(DibCountColors, SixteenBitCountsWholeWords) {
  // The first two words differ only in bit 15, which 5-5-5 leaves unused, yet they count as two.
  DibHolder dib(MakeDib({3, 1, 16, {0x1234, 0x9234, 0x1234}}));
  SetUnusedBits(dib, 3, 1, 16);
  EXPECT_EQ(2, Count(dib));
}

TEST(DibCountColors, ThirtyTwoBitCountsMaskedChannels) {
  DibHolder topByte(MakeDib({3, 1, 32, {0x00123456, 0xFF123456, 0x7F123456}}));
  EXPECT_EQ(1, Count(topByte));
  // 4-4-4 masks: bits 12 and up belong to no channel.
  DibHolder masked(MakeDib(
      {4, 1, 32, {0x00000ABC, 0x0000FABC, 0x12340ABC, 0x00000ABD}, {}, {0xF00, 0x0F0, 0x00F}}));
  // The first three values all reduce to 0xABC under the masks, which leaves 0xABC and 0xABD.
  EXPECT_EQ(2, Count(masked));
}

TEST(DibCountColors, TwentyFourBit) {
  DibHolder single(MakeDib({1, 1, 24, {0x123456}}));
  SetUnusedBits(single, 1, 1, 24);
  EXPECT_EQ(1, Count(single));
  DibHolder three(MakeDib({4, 2, 24, {1, 2, 1, 1, 3, 3, 2, 1}}));
  EXPECT_EQ(3, Count(three));
}

TEST(DibCountColors, EveryTwentyFourBitColour) {
  // 4096 * 4096 is 2^24 pixels, one for each colour. A row takes 12288 bytes, a multiple of 4, so
  // there is no padding and 3 * c can run straight across the rows.
  DibHolder dib(DibMemAllocEx(4096, 4096, 24));
  ASSERT_NE(nullptr, dib.get());
  BYTE* bits = static_cast<BYTE*>(GlobalLock(dib)) + 40;
  for (uint32_t c = 0; c < (1u << 24); c++) {
    bits[3 * c] = BYTE(c), bits[3 * c + 1] = BYTE(c >> 8), bits[3 * c + 2] = BYTE(c >> 16);
  }
  GlobalUnlock(dib);
  EXPECT_EQ(16777216, Count(dib));
}

TEST(DibCountColors, RefusesWithCountZero) {
  EXPECT_EQ(0, Count(nullptr, -3));
  // The image is allocated at 8 bits and its header changed afterwards, so that only the depth is
  // unacceptable.
  HGLOBAL twoBit = DibMemAllocEx(4, 4, 8);
  static_cast<BITMAPINFOHEADER*>(GlobalLock(twoBit))->biBitCount = 2;
  GlobalUnlock(twoBit);
  EXPECT_EQ(0, Count(twoBit, -1));
  GlobalFree(twoBit);
}

TEST(AllocationFailures, DibCountColorsFreesItsWorkingStorage) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "fault injection is native only";
  for (int bits : {16, 24, 32}) {
    DibHolder dib(MakeDib({3, 2, bits, {1, 2, 3, 4, 5, 6}}));
    // A result of 1 means the call failed once and then succeeded, so it makes a single allocation
    // at each of these depths. The image is built before the sweep and is not part of it.
    EXPECT_EQ(1, SweepAllocationFailures([&] {
                int count = -99;
                int code = DibCountColors(dib, &count);
                if (code != 0) {
                  EXPECT_EQ(-2, code);
                  EXPECT_EQ(0, count);
                  return false;
                }
                EXPECT_EQ(6, count);
                return true;
              }))
        << bits;
  }
}

}  // namespace
