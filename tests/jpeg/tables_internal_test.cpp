// The shared JPEG tables against their definitions.
#include <gtest/gtest.h>

#include "rastra/jpeg/tables.h"

namespace {

using rastra::jpeg::HuffmanSpec;

TEST(JpegTables, ZigzagIsAPermutationWithPadding) {
  bool seen[64] = {};
  for (int i = 0; i < 64; i++) {
    int natural = rastra::jpeg::kZigzagToNatural[i];
    EXPECT_FALSE(seen[natural]) << natural;
    seen[natural] = true;
    EXPECT_EQ(i, rastra::jpeg::kNaturalToZigzag[natural]);
  }
  for (int i = 64; i < 80; i++) EXPECT_EQ(63, rastra::jpeg::kZigzagToNatural[i]);
  // Neighbours along the path are adjacent in the block.
  for (int i = 1; i < 64; i++) {
    int a = rastra::jpeg::kZigzagToNatural[i - 1], b = rastra::jpeg::kZigzagToNatural[i];
    EXPECT_LE(std::abs(a / 8 - b / 8), 1);
    EXPECT_LE(std::abs(a % 8 - b % 8), 1);
  }
}

TEST(JpegTables, AnnexKTablesAreCompleteAndFitTheirSegment) {
  const HuffmanSpec* specs[] = {&rastra::jpeg::kLumaDcSpec, &rastra::jpeg::kChromaDcSpec,
                                &rastra::jpeg::kLumaAcSpec, &rastra::jpeg::kChromaAcSpec};
  int segment = 4;  // FF C4 and the length
  for (const HuffmanSpec* spec : specs) {
    int total = 0;
    // Canonical codes (T.81 Annex C) must not run out of code space.
    long code = 0;
    for (int length = 1; length <= 16; length++) {
      total += spec->counts[length - 1];
      code = (code + spec->counts[length - 1]) << 1;
      EXPECT_LE(code, 1L << (length + 1));
    }
    EXPECT_EQ(spec->symbolCount, total);
    segment += 1 + 16 + total;
  }
  EXPECT_EQ(420, segment);
  EXPECT_EQ(0x01, rastra::jpeg::kLumaAcSpec.symbols[0]);
  EXPECT_EQ(0xfa, rastra::jpeg::kChromaAcSpec.symbols[161]);
}

}  // namespace
