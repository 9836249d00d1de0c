// Dib24Copy, Dib24CopyEx, Dib24DupEx, Dib24Add and SetKeyColorDib24Add through the
// exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/patterns.h"
#include "tests/support/progress_recorder.h"

using namespace rastra_test;

namespace {

// The pixels of rectangle (x, y, w, h) of a width-wide image's top-down pixels.
Pixels Crop(const Pixels& all, int width, int x, int y, int w, int h) {
  // The rectangle must lie inside the image, as nothing is clipped. Crop(all, 5, 1, 2, 3, 2) takes
  // indices 11, 12, 13 and then 16, 17, 18.
  Pixels out;
  for (int r = y; r < y + h; r++) {
    for (int c = x; c < x + w; c++) out.push_back(all[r * width + c]);
  }
  return out;
}

// Masks of 16- and 32-bit images are read at offset 40.
std::vector<DWORD> Masks(HGLOBAL dib) {
  std::vector<uint8_t> b = BlockBytes(dib);
  std::vector<DWORD> m(3);
  // Bytes are joined lowest first. The highest is widened to DWORD before its shift, since a set
  // top bit moved by 24 would land in the sign bit of an int.
  for (int i = 0; i < 3; i++)
    m[i] = b[40 + 4 * i] | b[41 + 4 * i] << 8 | b[42 + 4 * i] << 16 | (DWORD)b[43 + 4 * i] << 24;
  return m;
}

// ---- Dib24DupEx ------------------------------------------------------------------

TEST(Dib24DupEx, RectangleAtEveryDepth) {
  for (int bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    // Pixel values have to fit the depth, or reading them back could not give the same numbers:
    // below 256 for 8 bits, 15 bits for 16-bit words and three bytes for the other two.
    uint32_t limit = bits == 8 ? 256 : bits == 16 ? 0x8000 : 0x1000000;
    Pixels all = Numbered(5 * 4, 3);
    for (auto& p : all) p %= limit;
    DibDescription description{5, 4, bits, all};
    if (bits == 8) description.colours = {0x010203, 0x040506, 0x070809};
    if (bits == 16) description.masks = {0xF800, 0x07E0, 0x001F};
    DibHolder src(MakeDib(description));
    // Duplicating must only read its source, so the whole block is compared with this copy
    // afterwards.
    HGLOBAL before = CopyBlock(src);
    int status = 99;
    DibHolder dup(Dib24DupEx(src, 1, 2, 3, 2, &status));
    ASSERT_EQ(0, status);
    EXPECT_EQ(Crop(all, 5, 1, 2, 3, 2), ReadPixels(dup));
    EXPECT_EQ("", BlockDifference(before, src));
    GlobalFree(before);
    std::vector<uint8_t> b = BlockBytes(dup);
    if (bits == 8) {
      // The whole table travels: entries 0..2 as given, the rest zero.
      std::vector<uint8_t> s = BlockBytes(src);
      EXPECT_EQ(std::vector<uint8_t>(s.begin() + 40, s.begin() + 40 + 1024),
                std::vector<uint8_t>(b.begin() + 40, b.begin() + 40 + 1024));
    }
    if (bits == 16) {
      EXPECT_EQ((std::vector<DWORD>{0xF800, 0x07E0, 0x001F}), Masks(dup));
    }
    if (bits == 32) {
      // The 32-bit description above sets no masks, yet the duplicate carries the default ones.
      // The 16-bit case differs in that its 5-6-5 masks come from the source.
      EXPECT_EQ((std::vector<DWORD>{0xFF0000, 0xFF00, 0xFF}), Masks(dup));
    }
  }
}

// A single 24-bit pixel takes 3 of the 4 bytes in its row, the smallest rectangle that can be
// asked for.
TEST(Dib24DupEx, OnePixel) {
  DibHolder src(MakeDib({1, 1, 24, {0x123456}}));
  int status = 99;
  DibHolder dup(Dib24DupEx(src, 0, 0, 1, 1, &status));
  ASSERT_EQ(0, status);
  EXPECT_EQ((Pixels{0x123456}), ReadPixels(dup));
}

// The rectangle is tried on a 4 x 4 image of the given depth; name only labels a failing case.
struct DupRefusal {
  const char* name;
  int bits, x, y, w, h;
  int code;
};

TEST(Dib24DupEx, Refusals) {
  // Both extents fail by one: 2 + 3 = 5 columns and 3 + 2 = 5 rows against 4. The last case is
  // wrong in depth and extent at once and must give -1, which fixes the order of the two checks.
  const DupRefusal cases[] = {
      {"negative x", 24, -1, 0, 1, 1, -1},   {"zero width", 24, 0, 0, 0, 1, -1},
      {"zero height", 24, 0, 0, 1, 0, -1},   {"beyond right", 24, 2, 0, 3, 1, -1},
      {"beyond bottom", 24, 0, 3, 1, 2, -1}, {"4-bit", 4, 0, 0, 1, 1, -40},
      {"1-bit", 1, 0, 0, 1, 1, -40},         {"4-bit beyond: extent first", 4, 0, 0, 9, 1, -1},
  };
  for (const DupRefusal& c : cases) {
    SCOPED_TRACE(c.name);
    DibHolder src(MakeDib({4, 4, c.bits}));
    int status = 99;
    EXPECT_EQ(nullptr, Dib24DupEx(src, c.x, c.y, c.w, c.h, &status));
    EXPECT_EQ(c.code, status);
  }
  int status = 99;
  EXPECT_EQ(nullptr, Dib24DupEx(nullptr, 0, 0, 1, 1, &status));
  EXPECT_EQ(-3, status);
  // The code has nowhere to go here, so the call has to return null without writing through the
  // status pointer.
  EXPECT_EQ(nullptr, Dib24DupEx(nullptr, 0, 0, 1, 1, nullptr));  // no status pointer
}

TEST(Dib24DupEx, AllocationFailures) {
  DibHolder src(MakeDib({3, 3, 24, Numbered(9, 1)}));
  // The helper's status pointer goes straight to the export and the handle straight back, so the
  // helper sees both and the lambda frees nothing.
  ExpectNewImageSurvivesAllocationFailures([&](int* status) {
    HGLOBAL result = Dib24DupEx(src, 0, 0, 2, 2, status);
    return result;
  });
}

// ---- Dib24Copy -------------------------------------------------------------------

TEST(Dib24Copy, RectangleIntoAnImageOfItsSize) {
  for (int bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    Pixels all = Numbered(6 * 5, 1);
    DibDescription description{6, 5, bits, all};
    if (bits == 8) description.colours = {0x0A0B0C};
    if (bits == 32) description.masks = {0xFF, 0xFF00, 0xFF0000};
    DibHolder src(MakeDib(description));
    DibDescription target{3, 2, bits};
    // The target starts with red and blue masks the other way round from the source, so the check
    // below can tell that the copy replaced them.
    if (bits == 32) target.masks = {0xFF0000, 0xFF00, 0xFF};
    DibHolder dst(MakeDib(target));
    ASSERT_EQ(0, Dib24Copy(dst, src, 2, 1, 3, 2));
    EXPECT_EQ(Crop(all, 6, 2, 1, 3, 2), ReadPixels(dst));
    if (bits == 8) {
      // Table entries are stored blue, green, red, zero, so the first byte of 0x0A0B0C is its
      // blue, 0x0A.
      EXPECT_EQ(0x0A, BlockBytes(dst)[40]);  // blue first
    }
    if (bits == 32) {
      EXPECT_EQ((std::vector<DWORD>{0xFF, 0xFF00, 0xFF0000}), Masks(dst));
    }
  }
}

TEST(Dib24Copy, WholeSizeIgnoresTheOrigin) {
  Pixels all = Numbered(4 * 3, 0x100);
  DibHolder src(MakeDib({4, 3, 24, all}));
  DibHolder dst(MakeDib({4, 3, 24}));
  // A width and height equal to the source's select a copy of the whole image. As an ordinary
  // rectangle, x 5 + width 4 = 9 would be beyond the 4 columns and refused.
  ASSERT_EQ(0, Dib24Copy(dst, src, 5, 7, 4, 3));  // x = 5 plays no part
  EXPECT_EQ("", BlockDifference(src, dst));
}

TEST(Dib24Copy, Refusals) {
  DibHolder src(MakeDib({4, 3, 24})), src8(MakeDib({4, 3, 8})), dst(MakeDib({2, 2, 24}));
  DibHolder src4(MakeDib({4, 3, 4})), dst4(MakeDib({2, 2, 4}));
  // One copy of the 2 x 2 destination serves all the calls below: whatever the reason for a
  // refusal, nothing may have been written by the end.
  DibHolder before(CopyBlock(dst));
  EXPECT_EQ(-3, Dib24Copy(nullptr, src, 0, 0, 2, 2));
  EXPECT_EQ(-3, Dib24Copy(dst, nullptr, 0, 0, 2, 2));
  EXPECT_EQ(-1, Dib24Copy(dst, src, -1, 0, 2, 2));
  EXPECT_EQ(-1, Dib24Copy(dst, src, 0, 0, 0, 2));
  EXPECT_EQ(-40, Dib24Copy(dst, src8, 0, 0, 2, 2));   // depths differ
  EXPECT_EQ(-40, Dib24Copy(dst4, src4, 0, 0, 2, 2));  // equal but below 8
  // 3 + 2 = 5 columns are asked for and the source has 4.
  EXPECT_EQ(-1, Dib24Copy(dst, src, 3, 0, 2, 2));     // beyond the source
  EXPECT_EQ(-1, Dib24Copy(dst, src, 0, 0, 2, 1));     // destination is not w x h
  // 4 x 3 is the source's full size, where the origin is ignored, but the destination's size still
  // has to match.
  EXPECT_EQ(-1, Dib24Copy(dst, src, 0, 0, 4, 3));     // whole source into a smaller image
  EXPECT_EQ("", BlockDifference(before, dst));
}

// ---- Dib24CopyEx -----------------------------------------------------------------

TEST(Dib24CopyEx, PastesAnEightBitRectangleAndTheWholeTable) {
  std::vector<COLORREF> table(256);
  // A grey ramp running backwards: the factor repeats one byte in all three channels, so entry 1
  // is 0xFEFEFE and entry 255 is black.
  for (int i = 0; i < 256; i++) table[i] = 0x010101u * (255 - i);
  DibHolder src(MakeDib({2, 2, 8, {1, 2, 3, 4}, table}));
  DibHolder dst(MakeDib({9, 7, 8, Pixels(63, 9)}));
  // The destination and its corner come first in the arguments, then the source and its corner.
  ASSERT_EQ(0, Dib24CopyEx(dst, 5, 3, src, 0, 0, 2, 2));
  Pixels expected(63, 9);
  // Row 3, column 5 of a 9-wide image is index 32. The block fills 32 and 33, then 41 and 42 one
  // row down.
  expected[3 * 9 + 5] = 1, expected[3 * 9 + 6] = 2, expected[4 * 9 + 5] = 3,
                   expected[4 * 9 + 6] = 4;
  EXPECT_EQ(expected, ReadPixels(dst));
  std::vector<uint8_t> s = BlockBytes(src), d = BlockBytes(dst);
  // All 1024 bytes of the table are replaced although the pasted pixels use only four entries. The
  // destination's other pixels keep their indices and so take their colours from the new table.
  EXPECT_TRUE(std::equal(s.begin() + 40, s.begin() + 40 + 1024, d.begin() + 40));
}

TEST(Dib24CopyEx, OverlapWithinOneImage) {
  // Moving a block down and right by one, and up and left by one, within one image
  // gives what copying from an unchanged twin gives.
  for (int bits : {8, 16, 24, 32}) {
    for (int shift : {1, -1}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, shift " << shift);
      Pixels all = Numbered(6 * 6, 1);
      DibHolder image(MakeDib({6, 6, bits, all}));
      // Moving down and right goes from (0, 0) to (1, 1) and moving back goes from (1, 1) to (0,
      // 0), so the 5 x 5 block stays inside the 6 x 6 image both ways.
      int sx = shift > 0 ? 0 : 1, dx = sx + shift;
      ASSERT_EQ(0, Dib24CopyEx(image, dx, dx, image, sx, sx, 5, 5));
      // Expected values are taken from the untouched list. A copy that ran from the top left while
      // moving down and right would read (1, 1) after overwriting it, and so would differ.
      Pixels expected = all;
      for (int r = 0; r < 5; r++) {
        for (int c = 0; c < 5; c++) expected[(dx + r) * 6 + dx + c] = all[(sx + r) * 6 + sx + c];
      }
      EXPECT_EQ(expected, ReadPixels(image));
    }
  }
}

TEST(Dib24CopyEx, MasksAndPaddingOutsideTheRectangleStay) {
  DibHolder src(MakeDib({2, 1, 16, {0x1234, 0x5678}, {}, {0xF800, 0x7E0, 0x1F}}));
  DibHolder dst(MakeDib({3, 2, 16, Pixels(6, 0x7FFF)}));  // no masks: header kept
  DibHolder masked(MakeDib({3, 2, 16, Pixels(6, 0x7FFF), {}, {0x7C00, 0x3E0, 0x1F}}));
  ASSERT_EQ(0, Dib24CopyEx(dst, 1, 1, src, 0, 0, 2, 1));
  ASSERT_EQ(0, Dib24CopyEx(masked, 1, 1, src, 0, 0, 2, 1));
  // The words arrive unconverted at indices 4 and 5, row 1 and columns 1..2, although the source's
  // masks are 5-6-5 and this destination has none.
  EXPECT_EQ((Pixels{0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x1234, 0x5678}), ReadPixels(dst));
  EXPECT_EQ(0u, BlockBytes(dst)[30]);  // biCompression stays 0
  // A destination that already has masks gets the source's, as its pasted words would otherwise be
  // split at the wrong bits.
  EXPECT_EQ((std::vector<DWORD>{0xF800, 0x7E0, 0x1F}), Masks(masked));
}

TEST(Dib24CopyEx, ShortDestinationTableGetsOnlyWhatItHolds) {
  // A destination that declares two entries (biClrUsed 2): only those two are
  // replaced, and its pixels, which follow them, stay whole.
  std::vector<COLORREF> table(256, 0x445566);
  DibHolder src(MakeDib({1, 1, 8, {7}, table}));
  // 40 header bytes, two table entries of 4 bytes each and one row of four 8-bit pixels make 52
  // bytes. Writing a full 1024-byte table would run far past the end.
  std::vector<uint8_t> bytes(40 + 8 + 4, 0);
  // By offset: header size 40, width 4, height 1, one plane, 8 bits per pixel and two colours
  // used.
  bytes[0] = 40, bytes[4] = 4, bytes[8] = 1, bytes[12] = 1, bytes[14] = 8, bytes[32] = 2;
  // The table ends at 40 + 8 = 48, so these four bytes are the pixels.
  for (int i = 48; i < 52; i++) bytes[i] = 1;
  DibHolder dst(BlockFrom(bytes));
  ASSERT_EQ(0, Dib24CopyEx(dst, 0, 0, src, 0, 0, 1, 1));
  std::vector<uint8_t> after = BlockBytes(dst);
  // Both entries become 0x445566 in blue, green, red order. After them only the first pixel
  // changes, to 7, and the three others stay 1.
  EXPECT_EQ((std::vector<uint8_t>{0x44, 0x55, 0x66, 0, 0x44, 0x55, 0x66, 0, 7, 1, 1, 1}),
            std::vector<uint8_t>(after.begin() + 40, after.end()));
}

TEST(InPlaceCopies, RowPaddingOfTheDestinationStays) {
  // 3 pixels of 3 bytes leave 3 padding bytes per row; mark them and write whole rows.
  DibHolder src(MakeDib({3, 2, 24, Numbered(6, 0x203040)}));
  DibHolder dst(MakeDib({3, 2, 24, Numbered(6, 0x102030)}));
  BYTE* p = static_cast<BYTE*>(GlobalLock(dst));
  // A row takes 9 bytes of a 12-byte stride, so bytes 9..11 are padding. Both rows are marked, so
  // the bottom-up storage order makes no difference.
  for (int r = 0; r < 2; r++) p[40 + 12 * r + 9] = p[40 + 12 * r + 10] = p[40 + 12 * r + 11] = 0xEE;
  GlobalUnlock(dst);
  ASSERT_EQ(0, Dib24CopyEx(dst, 0, 0, src, 0, 0, 3, 1));
  // Each rule writes full rows up to the last pixel, where a write of more than three bytes would
  // spill into the padding.
  for (int rule = 0; rule <= 4; rule++) ASSERT_EQ(0, Dib24Add(dst, 0, 0, src, 0, 0, 3, 2, rule));
  std::vector<uint8_t> b = BlockBytes(dst);
  for (int r = 0; r < 2; r++) {
    EXPECT_EQ((std::vector<uint8_t>{0xEE, 0xEE, 0xEE}),
              std::vector<uint8_t>(b.begin() + 40 + 12 * r + 9, b.begin() + 40 + 12 * r + 12));
  }
}

TEST(Dib24CopyEx, Refusals) {
  DibHolder src(MakeDib({4, 3, 24})), dst(MakeDib({5, 5, 24})), dst32(MakeDib({5, 5, 32}));
  DibHolder before(CopyBlock(dst));
  EXPECT_EQ(-3, Dib24CopyEx(nullptr, 0, 0, src, 0, 0, 1, 1));
  EXPECT_EQ(-3, Dib24CopyEx(dst, 0, 0, nullptr, 0, 0, 1, 1));
  // A negative origin is refused for the destination here and for the source in the next call.
  EXPECT_EQ(-1, Dib24CopyEx(dst, -1, 0, src, 0, 0, 1, 1));
  EXPECT_EQ(-1, Dib24CopyEx(dst, 0, 0, src, 0, -1, 1, 1));
  EXPECT_EQ(-1, Dib24CopyEx(dst, 0, 0, src, 0, 0, 1, 0));
  EXPECT_EQ(-40, Dib24CopyEx(dst32, 0, 0, src, 0, 0, 1, 1));
  // 2 + 4 = 6 columns against the destination's 5; the source itself has the 4 that are asked for.
  EXPECT_EQ(-1, Dib24CopyEx(dst, 2, 0, src, 0, 0, 4, 1));  // one pixel past the right edge
  EXPECT_EQ(-1, Dib24CopyEx(dst, 0, 0, src, 1, 0, 4, 1));  // past the source
  // The largest int as a width has to end in the ordinary extent code like any other width that is
  // too big.
  EXPECT_EQ(-1, Dib24CopyEx(dst, 0, 0, src, 0, 0, 0x7FFFFFFF, 1));
  EXPECT_EQ("", BlockDifference(before, dst));
}

// ---- Dib24Add and the key colour -------------------------------------------------

// One 24-bit pixel of each image combined by a rule: the destination pixel after.
COLORREF Add24(COLORREF s, COLORREF d, int rule) {
  // Rule 4 also depends on the key colour set at the time, which is not among the arguments.
  DibHolder src(MakeDib({1, 1, 24, {s}})), dst(MakeDib({1, 1, 24, {d}}));
  // EXPECT is needed here because the ASSERT macros return without a value and cannot be used in a
  // function that returns one.
  EXPECT_EQ(0, Dib24Add(dst, 0, 0, src, 0, 0, 1, 1, rule));
  return ReadPixels(dst)[0];
}

TEST(Dib24Add, RulesOnTwentyFourBits) {
  struct Case {
    COLORREF s, d;
    int rule;
    COLORREF expected;
  };
  // Rule 0 adds and stops at 255: 200 + 100 gives 0xFF. Rule 1 averages and drops the half: (3 +
  // 0) / 2 = 1. Rule 3 takes the source from the destination and stops at 0. Rules 2 and 4 copy
  // the source unless it is black or, for rule 4, the key colour.
  const Case cases[] = {
      {0xC8C8C8, 0x646464, 0, 0xFFFFFF}, {0xC86401, 0x646401, 0, 0xFFC802},
      {0xC8C8C8, 0x646464, 1, 0x969696}, {0x010203, 0x000000, 1, 0x000101},
      {0xC8C8C8, 0x646464, 3, 0x000000}, {0x646464, 0xC8C8C8, 3, 0x646464},
      {0x000000, 0x123456, 2, 0x123456}, {0x000001, 0x123456, 2, 0x000001},
      {0x000000, 0x123456, 4, 0x123456}, {0x010000, 0x123456, 4, 0x010000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.s << " " << c.d << " rule " << c.rule);
    EXPECT_EQ(c.expected, Add24(c.s, c.d, c.rule));
  }
}

TEST(Dib24Add, KeyColourSkipsOnlyItsPixels) {
  // The key is kept between calls and stays in force until it is set again.
  SetKeyColorDib24Add(0xFF0000FF);  // pure red; the top byte is ignored
  EXPECT_EQ(0x123456u, Add24(0x0000FF, 0x123456, 4));
  EXPECT_EQ(0x000000u, Add24(0x000000, 0x123456, 4));  // black is copied now
  EXPECT_EQ(0xFF0000u, Add24(0xFF0000, 0x123456, 4));  // pure blue is copied
  EXPECT_EQ(0x123456u, Add24(0x000000, 0x123456, 2));  // rule 2 still skips black
  // Black goes back in as the key because later rule 4 calls in the same process expect black to
  // be skipped.
  SetKeyColorDib24Add(0);
  EXPECT_EQ(0x123456u, Add24(0x000000, 0x123456, 4));
}

TEST(Dib24Add, ThirtyTwoBitsRebuildsEveryWrittenPixel) {
  // Rule 4 must treat black as the key here, or its second pixel would be copied and not skipped.
  SetKeyColorDib24Add(0);
  for (int rule = 0; rule <= 4; rule++) {
    SCOPED_TRACE(rule);
    // Both images are built anew for each rule, since the call overwrites the destination.
    DibHolder src(MakeDib({2, 1, 32, {0xAB102030, 0x77000000}}));
    DibHolder dst(MakeDib({2, 1, 32, {0xCD405060, 0xEE010203}}));
    ASSERT_EQ(0, Dib24Add(dst, 0, 0, src, 0, 0, 2, 1, rule));
    Pixels p = ReadPixels(dst);
    EXPECT_EQ(0u, p[0] >> 24);
    // By rule, for red: 0x10 + 0x40 = 0x50, the average 0x28, the source's 0x10, 0x40 - 0x10 =
    // 0x30 and again the source's 0x10.
    const uint32_t first[] = {0x507090, 0x283848, 0x102030, 0x303030, 0x102030};
    EXPECT_EQ(first[rule], p[0]);
    // The source's second pixel is black: skipped (top byte kept) by rules 2 and 4.
    const uint32_t second[] = {0x010203, 0x000101, 0xEE010203, 0x010203, 0xEE010203};
    // Rules 0 and 3 leave the colour 0x010203 as it was but still write the pixel, which drops its
    // top byte 0xEE. A skipped pixel is not written at all.
    EXPECT_EQ(second[rule], p[1]);
  }
}

TEST(Dib24Add, ThirtyTwoBitsUsesTheSourceMasks) {
  // Source masks with red in the low byte: both images are split with them.
  DibHolder src(MakeDib({1, 1, 32, {0x000010}, {}, {0xFF, 0xFF00, 0xFF0000}}));
  DibHolder dst(MakeDib({1, 1, 32, {0xFF000020}}));
  ASSERT_EQ(0, Dib24Add(dst, 0, 0, src, 0, 0, 1, 1, 0));
  // 0x10 + 0x20 = 0x30 in the low byte, and the destination's 0xFF above the masks is cleared.
  EXPECT_EQ((Pixels{0x000030}), ReadPixels(dst));
}

TEST(Dib24Add, RectanglesAndProgress) {
  Pixels s = Numbered(3 * 40, 0x010101);
  DibHolder src(MakeDib({3, 40, 24, s}));
  DibHolder dst(MakeDib({5, 41, 24, Pixels(5 * 41, 0x101010)}));
  ProgressRecorder recorder;
  RastraSetProcess(recorder.window(), 4, 1);
  ASSERT_EQ(0, Dib24Add(dst, 2, 1, src, 1, 0, 2, 40, 0));
  // With 40 rows, two rows make 5 percent. The last step reached inside the loop is 95, and 100
  // follows at the end.
  std::vector<int> expected;
  for (int p = 0; p <= 95; p += 5) expected.push_back(p);
  expected.push_back(100);
  EXPECT_EQ(expected, recorder.percents());
  Pixels d = ReadPixels(dst);
  EXPECT_EQ(0x101010u, d[0]);
  // (1, 1) is just left of the rectangle, which starts at column 2, so it keeps its value.
  EXPECT_EQ(0x101010u, d[1 * 5 + 1]);
  // Source (1, 0) lands on (2, 1), and the last pixel, (2, 39), on (3, 40). Adding whole words
  // matches adding channel by channel as long as no channel passes 255.
  EXPECT_EQ(s[0 * 3 + 1] + 0x101010, d[1 * 5 + 2]);
  EXPECT_EQ(s[39 * 3 + 2] + 0x101010, d[40 * 5 + 3]);
}

TEST(Dib24Add, OverlapWithinOneImageReadsEachPixelBeforeWritingIt) {
  // Rule 1 one pixel to the right along one row: pixels are visited from the left,
  // so each source pixel is read after it was written as the previous destination.
  DibHolder image(MakeDib({4, 1, 24, {0x000040, 0x000000, 0x000000, 0x000000}}));
  ASSERT_EQ(0, Dib24Add(image, 1, 0, image, 0, 0, 3, 1, 1));
  // Each average feeds the next: (0x40 + 0) / 2 = 0x20, then 0x10, then 0x08. Reading from an
  // unchanged copy would give 0x40, 0x20, 0, 0, so the left-to-right order is part of the result.
  EXPECT_EQ((Pixels{0x40, 0x20, 0x10, 0x08}), ReadPixels(image));
}

TEST(Dib24Add, Refusals) {
  DibHolder src(MakeDib({3, 3, 24})), dst(MakeDib({3, 3, 24})), dst32(MakeDib({3, 3, 32}));
  DibHolder src8(MakeDib({3, 3, 8})), dst8(MakeDib({3, 3, 8}));
  DibHolder before(CopyBlock(dst));
  EXPECT_EQ(-3, Dib24Add(nullptr, 0, 0, src, 0, 0, 1, 1, 0));
  EXPECT_EQ(-3, Dib24Add(dst, 0, 0, nullptr, 0, 0, 1, 1, 0));
  // Rules run from 0 to 4; the values on either side of that range are refused.
  EXPECT_EQ(-1, Dib24Add(dst, 0, 0, src, 0, 0, 1, 1, 5));
  EXPECT_EQ(-1, Dib24Add(dst, 0, 0, src, 0, 0, 1, 1, -1));
  EXPECT_EQ(-1, Dib24Add(dst, 0, -1, src, 0, 0, 1, 1, 0));
  EXPECT_EQ(-1, Dib24Add(dst, 0, 0, src, 0, 0, 1, 0, 0));
  EXPECT_EQ(-42, Dib24Add(dst32, 0, 0, src, 0, 0, 1, 1, 0));
  // Equal depths are not enough: two 8-bit images get the same code as a mismatch.
  EXPECT_EQ(-42, Dib24Add(dst8, 0, 0, src8, 0, 0, 1, 1, 0));
  EXPECT_EQ(-42, Dib24Add(dst32, 0, 0, src, 0, 0, 9, 9, 0));  // depth before extent
  // 1 + 3 = 4 columns exceed the destination's 3; the next call does the same with the source's
  // rows.
  EXPECT_EQ(-1, Dib24Add(dst, 1, 0, src, 0, 0, 3, 1, 0));
  EXPECT_EQ(-1, Dib24Add(dst, 0, 0, src, 0, 1, 1, 3, 0));
  EXPECT_EQ("", BlockDifference(before, dst));
}

}  // namespace
