// Gamma correction through the DLL: tone tables, depths, rectangles and refusals.
// The exponents cross the __stdcall interface as doubles by value.
#include <math.h>

#include <limits>

#include "tests/filters/filters_test_support.h"

using namespace rastra_test;
using namespace filters_test;

namespace {

// A 256 x 1 image whose pixel i has red i, green 255 - i and blue i / 2 + 64.
HGLOBAL Ramp24() {
  // Red runs through all 256 inputs upwards and green downwards, while blue covers 64 to 191. One
  // row therefore shows the whole tone table, and the pixel index equals the red input.
  Pixels pixels;
  for (int i = 0; i < 256; i++) pixels.push_back(RGB(i, 255 - i, i / 2 + 64));
  return MakeDib({256, 1, 24, pixels});
}

// The tone table entry from its definition, evaluated here in double precision.
int Entry(int i, double g) { return g == 1.0 ? i : (int)(pow(i / 255.0, g) * 255.0); }

// Expects the 256 x 1 ramp. On failure it returns an empty list, which callers must notice by size
// before they index into it.
Pixels Gamma24(HGLOBAL dib, double g) {
  int status = 1;
  DibHolder result(Dib24Gamma(dib, 0, 0, 256, 1, g, &status));
  EXPECT_EQ(0, status);
  return result ? ReadPixels(result) : Pixels();
}

// Comparisons with NaN are false, so a plain test for g < 0 would let it through. The refusal
// tests use it to catch that.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(Dib24Gamma, ToneTablesFollowThePowerLaw) {
  DibHolder ramp(Ramp24());
  // Worked by hand, independently of Entry. For 0.5 at 64, sqrt(64 / 255) x 255 = 127.75 gives
  // 127, and for 2.2 at 128 the product 55.98 gives 55, so the table cuts fractions off and does
  // not round. Exponent 0 gives 255 even for input 0, because pow(0, 0) is 1.
  struct Case {
    double g;
    int in, out;
  } cases[] = {{2.0, 128, 64}, {0.5, 64, 127}, {2.2, 128, 55}, {0.0, 0, 255}, {0.0, 255, 255}};
  for (const Case& c : cases) {
    Pixels out = Gamma24(ramp, c.g);
    // Stops here if the call failed, since the next line indexes into the list.
    ASSERT_EQ(256u, out.size());
    EXPECT_EQ(c.out, (int)GetRValue(out[c.in])) << "exponent " << c.g << " at " << c.in;
  }
  // Compares every input in all three channels with the formula, for exponents above and below 1.
  for (double g : {2.2, 0.45, 3.0}) {
    Pixels out = Gamma24(ramp, g);
    for (int i = 0; i < 256; i++) {
      ASSERT_EQ(RGB(Entry(i, g), Entry(255 - i, g), Entry(i / 2 + 64, g)), out[i]) << g << " " << i;
    }
  }
}

TEST(Dib24Gamma, ExponentOneIsAnExactCopyAndZeroIsWhite) {
  DibHolder ramp(Ramp24());
  Pixels source = ReadPixels(ramp);
  // Every channel value must return as it was, without losing one to the cut after the
  // multiplication.
  EXPECT_EQ(source, Gamma24(ramp, 1.0));
  EXPECT_EQ(Pixels(256, RGB(255, 255, 255)), Gamma24(ramp, 0.0));
}

TEST(Dib24Gamma, ResultIsTheRectangleInItsOwnOrientation) {
  // 3 x 3, rectangle (1, 1, 2, 2): the bottom right 2 x 2 block.
  DibHolder dib(
      MakeDib({3,
               3,
               24,
               {Grey(1), Grey(2), Grey(3), Grey(4), Grey(5), Grey(6), Grey(7), Grey(8), Grey(9)}}));
  // Taken before the call, so the last check can show that the source block was not touched.
  DibHolder before(CopyBlock(dib));
  int status = 1;
  // Exponent 1 keeps the values, so the greys tell only where each pixel came from: 5 and 6 from
  // the middle row, 8 and 9 from the bottom one.
  DibHolder result(Dib24Gamma(dib, 1, 1, 2, 2, 1.0, &status));
  ASSERT_EQ(0, status);
  EXPECT_EQ((Pixels{Grey(5), Grey(6), Grey(8), Grey(9)}), ReadPixels(result));
  EXPECT_EQ(24, BitCount(result));
  EXPECT_EQ("", BlockDifference(before, dib));
}

TEST(Dib24Gamma, RefusesInTheirOrder) {
  DibHolder rgb(Flat24(2, 2, Grey(9)));
  DibHolder wide(MakeDib({2, 2, 32}));
  // The cases with two faults fix the order: a null handle and a wrong depth are each reported
  // before the NaN exponent. A bad rectangle and a bad exponent share -1, so those cases carry
  // only one fault each.
  struct Case {
    HGLOBAL dib;
    int x, y, w, h;
    double g;
    int status;
  } cases[] = {
      {nullptr, 0, 0, 1, 1, kNaN, -3},
      {rgb, -1, 0, 1, 1, 1.0, -1},
      {rgb, 0, 0, 0, 1, 1.0, -1},
      {rgb, 1, 0, 2, 1, 1.0, -1},
      {wide, 0, 0, 1, 1, kNaN, -22},
      {rgb, 0, 0, 1, 1, -0.5, -1},
      {rgb, 0, 0, 1, 1, kNaN, -1},
      {rgb, 0, 0, 1, 1, -std::numeric_limits<double>::infinity(), -1},
  };
  for (const Case& c : cases) {
    // Starts at 1, which no case expects, so an unwritten status shows up.
    int status = 1;
    EXPECT_EQ(nullptr, Dib24Gamma(c.dib, c.x, c.y, c.w, c.h, c.g, &status));
    EXPECT_EQ(c.status, status) << c.x << "," << c.y << "," << c.w << "," << c.h << " g " << c.g;
  }
}

TEST(Dib24Gamma, ReportsProgressPerRow) {
  // With 20 rows each row is worth exactly 5 percent, so no report is lost to rounding or to a
  // minimum step.
  DibHolder dib(Flat24(3, 20, Grey(50)));
  std::vector<int> percents = ProgressOf([&] {
    int status;
    DibHolder result(Dib24Gamma(dib, 0, 0, 3, 20, 2.0, &status));
  });
  // The start at 0 and one value for each row, 21 in all.
  std::vector<int> expected;
  for (int p = 0; p <= 100; p += 5) expected.push_back(p);
  EXPECT_EQ(expected, percents);
}

TEST(DibGammaEx, OneTablePerChannelAt24Bits) {
  DibHolder ramp(Ramp24());
  int status = 1;
  // The exponents are given in the order red, green, blue. Pixel 128 has red 128, green 127 and
  // blue 128, and becomes 64, 179 and 128, so two swapped tables would be seen.
  DibHolder result(DibGammaEx(ramp, 0, 0, 256, 1, 2.0, 0.5, 1.0, &status));
  ASSERT_EQ(0, status);
  Pixels out = ReadPixels(result);
  for (int i = 0; i < 256; i++) {
    ASSERT_EQ(RGB(Entry(i, 2.0), Entry(255 - i, 0.5), i / 2 + 64), out[i]) << i;
  }
}

TEST(DibGammaEx, SixteenBitChannelsRoundTripAndLoseBitsOutsideTheMasks) {
  // In the order red, green, blue, with 5, 6 and 5 bits.
  const std::vector<DWORD> masks565 = {0xF800, 0x07E0, 0x001F};
  // Red 31 decodes to 248 and encodes back to 31; green 63 to 252; blue 1 to 8.
  DibHolder rgb565(MakeDib({2, 1, 16, {0xF801, 0x07E0}, {}, masks565}));
  int status = 1;
  DibHolder same(DibGammaEx(rgb565, 0, 0, 2, 1, 1.0, 1.0, 1.0, &status));
  ASSERT_EQ(0, status);
  // Exponent 1 must bring back both pixels exactly, which holds only if encoding drops the same
  // low bits that decoding added.
  EXPECT_EQ((Pixels{0xF801, 0x07E0}), ReadPixels(same));
  EXPECT_EQ(masks565, Masks(same));
  // Exponent 2.0 on red 248: trunc(0.9458 x 255) = 241, stored as 30.
  DibHolder darker(DibGammaEx(rgb565, 0, 0, 1, 1, 2.0, 1.0, 1.0, &status));
  // Blue keeps its value 1 because its exponent is 1, so the stored pixel is 0xF001.
  EXPECT_EQ((Pixels{(30u << 11) | 1}), ReadPixels(darker));
  // Plain 5-5-5: the top bit lies outside the masks and comes out 0.
  DibHolder rgb555(MakeDib({1, 1, 16, {0xFFFF}}));
  DibHolder cleared(DibGammaEx(rgb555, 0, 0, 1, 1, 1.0, 1.0, 1.0, &status));
  EXPECT_EQ((Pixels{0x7FFF}), ReadPixels(cleared));
  // No masks were passed for the source, yet the result has the 5-5-5 masks written after its
  // header.
  EXPECT_EQ((std::vector<DWORD>{0x7C00, 0x03E0, 0x001F}), Masks(cleared));
}

TEST(DibGammaEx, ThirtyTwoBitChannelsThroughTheMasks) {
  // Red in the low byte, blue in bits 16..23; the top byte is outside the masks.
  const std::vector<DWORD> masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
  // The first pixel holds red 0x80, green 0 and blue 0x40. Code that assumed red in the high byte
  // would apply the two exponents the wrong way round.
  DibHolder dib(MakeDib({2, 1, 32, {0xAB400080, 0xCDFF00FF}, {}, masks}));
  int status = 1;
  DibHolder result(DibGammaEx(dib, 0, 0, 2, 1, 2.0, 1.0, 0.5, &status));
  ASSERT_EQ(0, status);
  // Red 128 -> 64, blue 64 -> 127, green 0 -> 0; red 255 -> 255, blue 255 -> 255.
  EXPECT_EQ((Pixels{0x007F0040, 0x00FF00FF}), ReadPixels(result));
  EXPECT_EQ(masks, Masks(result));
  // Now with the default masks, where blue is in the low byte. The top byte is dropped here as
  // well, even with all exponents at 1.
  DibHolder plain(MakeDib({1, 1, 32, {0xFF102030}}));
  DibHolder copy(DibGammaEx(plain, 0, 0, 1, 1, 1.0, 1.0, 1.0, &status));
  EXPECT_EQ((Pixels{0x00102030}), ReadPixels(copy));
  EXPECT_EQ((std::vector<DWORD>{0xFF0000, 0xFF00, 0xFF}), Masks(copy));
}

TEST(DibGammaEx, EightBitCorrectsOnlyTheColourTable) {
  std::vector<COLORREF> colours;
  // Green and blue get exponent 1 below, so only the red part of each entry may change.
  for (int i = 0; i < 256; i++) colours.push_back(RGB(i, 255 - i, 7));
  DibHolder dib(MakeDib({3, 2, 8, {0, 1, 128, 255, 64, 9}, colours}));
  int status = 1;
  // Columns 1 and 2 of both rows hold the indexes 1, 128 and 64, 9.
  DibHolder result(DibGammaEx(dib, 1, 0, 2, 2, 2.0, 1.0, 1.0, &status));
  ASSERT_EQ(0, status);
  EXPECT_EQ(8, BitCount(result));
  // The pixels are still the old indexes. The new colours come from the table alone.
  EXPECT_EQ((Pixels{1, 128, 64, 9}), ReadPixels(result));
  std::vector<uint8_t> bytes = BlockBytes(result);
  // All 256 entries are corrected, also those that no pixel in the rectangle uses.
  for (int i = 0; i < 256; i++) {
    // The table follows the 40-byte header with four bytes for each colour, so entry 128 starts at
    // byte 552.
    const uint8_t* entry = &bytes[40 + 4 * i];  // blue, green, red, reserved
    ASSERT_EQ(Entry(i, 2.0), entry[2]) << i;
    ASSERT_EQ(255 - i, entry[1]) << i;
    ASSERT_EQ(7, entry[0]) << i;
  }
  // No rows are walked: only the start and the end are reported.
  std::vector<int> percents =
      ProgressOf([&] { DibHolder again(DibGammaEx(dib, 0, 0, 3, 2, 0.5, 0.5, 0.5, &status)); });
  EXPECT_EQ((std::vector<int>{0, 100}), percents);
}

TEST(DibGammaEx, RefusesInTheirOrder) {
  DibHolder nibbles(MakeDib({2, 2, 4}));
  DibHolder rgb(Flat24(2, 2, Grey(9)));
  int status = 1;
  // The first two calls also carry a NaN exponent, so -3 and -40 show that the handle and the
  // depth are judged before it.
  EXPECT_EQ(nullptr, DibGammaEx(nullptr, 0, 0, 1, 1, kNaN, 1.0, 1.0, &status));
  EXPECT_EQ(-3, status);
  EXPECT_EQ(nullptr, DibGammaEx(nibbles, 0, 0, 1, 1, kNaN, 1.0, 1.0, &status));
  EXPECT_EQ(-40, status);
  // Row 1 plus a height of 2 passes the end of a 2-row image.
  EXPECT_EQ(nullptr, DibGammaEx(rgb, 0, 1, 1, 2, 1.0, 1.0, 1.0, &status));
  EXPECT_EQ(-1, status);
  // The bad value is tried as the last and as the first exponent, so checking just one of them
  // would not be enough.
  for (double g : {-0.5, kNaN}) {
    EXPECT_EQ(nullptr, DibGammaEx(rgb, 0, 0, 1, 1, 1.0, 1.0, g, &status));
    EXPECT_EQ(-1, status);
    EXPECT_EQ(nullptr, DibGammaEx(rgb, 0, 0, 1, 1, g, 1.0, 1.0, &status));
    EXPECT_EQ(-1, status);
  }
}

TEST(AllocationFailures, GammaFreesEverything) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "fault injection is native only";
  DibHolder rgb(Flat24(4, 3, Grey(90)));
  // SweepNewImage also compares the source after each failure. The lower bound of 1 makes sure
  // that at least one allocation did fail.
  EXPECT_GE(SweepNewImage(rgb, [&](int* s) { return Dib24Gamma(rgb, 1, 1, 2, 2, 2.2, s); }), 1);
  for (int bits : {8, 16, 24, 32}) {
    // The pixels of an 8-bit image are indexes into its table and must stay below 256. The other
    // depths take 15-bit values.
    DibHolder dib(MakeDib({4, 3, bits, Noise(12, bits, bits == 8 ? 0xFF : 0x7FFF)}));
    EXPECT_GE(
        SweepNewImage(dib, [&](int* s) { return DibGammaEx(dib, 0, 0, 4, 3, 2.0, 1.0, 0.5, s); }),
        1)
        << bits;
  }
}

// A 16-bit mask that is not one run of bits (red 0x00C1: bits 0, 6 and 7) spans
// more bits than it has; its decoded value saturates at 255 rather than index
// past the 256-entry tone table.
TEST(DibGammaEx, MasksOfScatteredBitsStayInsideTheToneTable) {
  // The masks are written into the block by hand. This relies on a 16-bit block having 12 bytes
  // for them after its 40-byte header, with the pixels starting at byte 52.
  DibHolder dib(DibMemAllocEx(4, 1, 16));
  auto* bytes = static_cast<BYTE*>(GlobalLock(dib));
  DWORD masks[3] = {0x00C1, 0x03E0, 0x001C};
  memcpy(bytes + 40, masks, sizeof masks);
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(bytes);
  // The masks count only when the header announces them with this value.
  header->biCompression = BI_BITFIELDS;
  // All bits set gives each channel the largest value its mask allows, which is the worst case for
  // the table index.
  WORD white[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  memcpy(bytes + 52, white, sizeof white);
  // The direct access ends before the filter gets the handle, and the pointers from the lock are
  // not used again.
  GlobalUnlock(dib);
  int status = -99;
  DibHolder out(DibGammaEx(dib, 0, 0, 4, 1, 1.0, 1.0, 1.0, &status));
  ASSERT_NE(nullptr, out.get());
  EXPECT_EQ(0, status);
  COLORREF colour = 0;
  // The colour itself is not checked, only that the finished image can be read.
  EXPECT_EQ(0, DibGetPixelColor(out, 0, 0, &colour));
}
