// The shared JPEG tables against their definitions.
#include <gtest/gtest.h>

#include "rastra/jpeg/tables.h"

namespace {

using rastra::jpeg::HuffmanCodes;

// With 64 entries, no value seen twice and each one used as an index from 0 to 63, the table must
// be a permutation. The second check ties the inverse table to it.
TEST(JpegTables, ZigzagIsAPermutationWithPadding) {
  bool seen[64] = {};
  for (int i = 0; i < 64; i++) {
    int natural = rastra::jpeg::kZigzagToNatural[i];
    EXPECT_FALSE(seen[natural]) << natural;
    seen[natural] = true;
    EXPECT_EQ(i, rastra::jpeg::kNaturalToZigzag[natural]);
  }
  // An index up to 16 past the last position still yields natural position 63, inside the block.
  for (int i = 64; i < 80; i++) EXPECT_EQ(63, rastra::jpeg::kZigzagToNatural[i]);
  // Neighbours along the path are adjacent in the block.
  for (int i = 1; i < 64; i++) {
    // Dividing by 8 gives the row and the remainder gives the column. Positions 1 and 2 are
    // natural 1 and 8: row 0 to 1, column 1 to 0, a diagonal step.
    int a = rastra::jpeg::kZigzagToNatural[i - 1], b = rastra::jpeg::kZigzagToNatural[i];
    EXPECT_LE(std::abs(a / 8 - b / 8), 1);
    EXPECT_LE(std::abs(a % 8 - b % 8), 1);
  }
}

TEST(JpegTables, AnnexKTablesAreCompleteAndFitTheirSegment) {
  const HuffmanCodes* tables[] = {&rastra::jpeg::kLumaDcCodes, &rastra::jpeg::kChromaDcCodes,
                                  &rastra::jpeg::kLumaAcCodes, &rastra::jpeg::kChromaAcCodes};
  int segment = 4;  // FF C4 and the length
  for (const HuffmanCodes* description : tables) {
    int total = 0;
    // Canonical codes (T.81 Annex C) must not run out of code space.
    long code = 0;
    for (int length = 1; length <= 16; length++) {
      total += description->counts[length - 1];
      // After each length, code + count may be at most 2^length; both sides are doubled here. Luma
      // DC has counts 0, 1, 5, so code goes 0, 2, 14 against limits of 4, 8, 16.
      code = (code + description->counts[length - 1]) << 1;
      EXPECT_LE(code, 1L << (length + 1));
    }
    EXPECT_EQ(description->symbolCount, total);
    segment += 1 + 16 + total;
  }
  // Each table adds a class/id byte, 16 counts and its symbols: 4 + 4 * 17 + (12 + 162 + 12 + 162)
  // = 420. The length field leaves out the marker and so reads 418, or 01 A2.
  EXPECT_EQ(420, segment);
  EXPECT_EQ(0x01, rastra::jpeg::kLumaAcCodes.symbols[0]);
  EXPECT_EQ(0xfa, rastra::jpeg::kChromaAcCodes.symbols[161]);
}

}  // namespace

namespace {

TEST(JpegTables, DecoderDefaultsAreTheAnnexKTablesHalvedInZigzagOrder) {
  // Table K.1 starts 16 11 10 16 / 12 12 14 ..., so zig-zag positions 0, 1, 2, 3
  // are natural 0 (16), 1 (11), 8 (12), 16 (14), halved rounding up.
  EXPECT_EQ(8, rastra::jpeg::kDecoderDefaultLumaQuant[0]);
  EXPECT_EQ(6, rastra::jpeg::kDecoderDefaultLumaQuant[1]);
  EXPECT_EQ(6, rastra::jpeg::kDecoderDefaultLumaQuant[2]);
  EXPECT_EQ(7, rastra::jpeg::kDecoderDefaultLumaQuant[3]);
  EXPECT_EQ(50, rastra::jpeg::kDecoderDefaultLumaQuant[63]);  // (99 + 1) / 2
  // Only the Annex K tables are in natural order, so only their index goes through the zig-zag
  // map.
  for (int k = 0; k < 64; k++) {
    int natural = rastra::jpeg::kZigzagToNatural[k];
    EXPECT_EQ((rastra::jpeg::kAnnexKLumaQuant[natural] + 1) / 2,
              rastra::jpeg::kDecoderDefaultLumaQuant[k]);
    EXPECT_EQ((rastra::jpeg::kAnnexKChromaQuant[natural] + 1) / 2,
              rastra::jpeg::kDecoderDefaultChromaQuant[k]);
  }
  EXPECT_EQ(9, rastra::jpeg::kDecoderDefaultChromaQuant[0]);  // (17 + 1) / 2
}

}  // namespace
