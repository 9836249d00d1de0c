// The image model through the exports: allocation, header and palette queries.
#include <gtest/gtest.h>
#include <string.h>

#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/param_names.h"

using namespace rastra_test;

namespace {

// Checks the exported functions that create images and palettes and that answer questions about a
// header. Allocation is tested by comparing the whole block with sizes worked out by hand, colour
// counts by passing bare headers from Header, and palette writes by reading the raw bytes back.
// Refused calls must leave the block as it was. The last tests make allocations fail on purpose
// and run only where CanInjectAllocationFailures says this is possible.
BITMAPINFOHEADER Header(int bitCount, DWORD clrUsed = 0, DWORD compression = BI_RGB,
                        DWORD size = 40) {
  BITMAPINFOHEADER h = {};
  h.biSize = size;
  h.biWidth = 1;
  h.biHeight = 1;
  h.biPlanes = 1;
  h.biBitCount = WORD(bitCount);
  h.biCompression = compression;
  h.biClrUsed = clrUsed;
  return h;
}

}  // namespace

// The version is packed one part to a byte: 0x01, 0x00, 0x04, 0x02 reads as 1.0.4.2.
TEST(Version, IsOnePointZeroPointFourPointTwo) { EXPECT_EQ(0x01000402u, GetVerRastraDll()); }

struct AllocCase {
  int width, height, bitCount;
  size_t blockSize;
  DWORD sizeImage, compression;
};

std::ostream& operator<<(std::ostream& out, const AllocCase& c) {
  return out << c.width << "x" << c.height << "x" << c.bitCount;
}

class DibMemAllocExLayout : public ::testing::TestWithParam<AllocCase> {};

TEST_P(DibMemAllocExLayout, BlockAndHeaderAreExact) {
  const AllocCase& c = GetParam();
  DibHolder dib(DibMemAllocEx(c.width, c.height, c.bitCount));
  ASSERT_NE(nullptr, dib.get());
  // The block must have exactly this size, since the header, colour area and pixels follow one
  // another without gaps.
  EXPECT_EQ(c.blockSize, GlobalSize(dib));
  std::vector<uint8_t> bytes = BlockBytes(dib);
  BITMAPINFOHEADER h;
  memcpy(&h, bytes.data(), 40);
  EXPECT_EQ(40u, h.biSize);
  EXPECT_EQ(c.width, h.biWidth);
  EXPECT_EQ(c.height, h.biHeight);
  EXPECT_EQ(1, h.biPlanes);
  EXPECT_EQ(c.bitCount, h.biBitCount);
  EXPECT_EQ(c.compression, h.biCompression);
  EXPECT_EQ(c.sizeImage, h.biSizeImage);
  EXPECT_EQ(0, h.biXPelsPerMeter);
  EXPECT_EQ(0u, h.biClrUsed);
  // Colour area, masks and pixels are all zero.
  for (size_t i = 40; i < bytes.size(); i++) ASSERT_EQ(0, bytes[i]) << "byte " << i;
}

// The block size is 40 for the header, plus the colour area, plus rows padded to four bytes. For
// 33x2 at 1 bit, 33 bits fill five bytes and pad to 8, so two rows take 16, and two colours take
// 8. The 16 and 32-bit images carry 12 bytes of masks instead of a table and are marked
// BI_BITFIELDS.
INSTANTIATE_TEST_SUITE_P(Depths, DibMemAllocExLayout,
                         ::testing::Values(AllocCase{1, 1, 1, 52, 4, BI_RGB},
                                           AllocCase{3, 2, 24, 64, 24, BI_RGB},
                                           AllocCase{5, 1, 32, 72, 20, BI_BITFIELDS},
                                           AllocCase{33, 2, 1, 40 + 8 + 16, 16, BI_RGB},
                                           AllocCase{9, 3, 4, 40 + 64 + 24, 24, BI_RGB},
                                           AllocCase{5, 2, 8, 40 + 1024 + 16, 16, BI_RGB},
                                           AllocCase{3, 3, 16, 40 + 12 + 24, 24, BI_BITFIELDS}),
                         rastra_test::PrintedName());

TEST(DibMemAllocEx, RefusesBadSizesAndDepths) {
  // Each row has one bad value, so no refusal can hide behind another. A negative height is
  // refused as well: this function makes no top-down images.
  const int bad[][3] = {{0, 1, 24}, {1, 0, 24}, {-5, 3, 8}, {3, -5, 8},
                        {1, 1, 2},  {1, 1, 15}, {1, 1, 0},  {1, 1, 64}};
  for (const auto& c : bad) {
    EXPECT_EQ(nullptr, DibMemAllocEx(c[0], c[1], c[2])) << c[0] << "x" << c[1] << "x" << c[2];
  }
}

TEST(DibMemAllocEx, RefusesSizesThatDoNotFitIn32Bits) {
  EXPECT_EQ(nullptr, DibMemAllocEx(0x7FFFFFFF, 0x7FFFFFFF, 32));
  // 65536 * 65536 * 3 is an exact multiple of 2^32, so a 32-bit product would wrap to 0 and look
  // like a tiny image.
  EXPECT_EQ(nullptr, DibMemAllocEx(65536, 65536, 24));   // 12 GiB
  EXPECT_EQ(nullptr, DibMemAllocEx(0x7FFFFFFF, 1, 32));  // stride alone is 8 GiB
}

TEST(DibNumColors, FollowsClrUsedThenDepth) {
  // A nonzero biClrUsed wins at every depth listed, even 24 bits, where the count is otherwise 0.
  // With BI_BITFIELDS the three masks count as three entries of 4 bytes. A 12-byte header has
  // 3-byte entries, so 16 colours take 48 bytes.
  struct {
    BITMAPINFOHEADER header;
    WORD colours;
    DWORD paletteSize;
  } cases[] = {
      {Header(8, 20), 20, 80},
      {Header(8), 256, 1024},
      {Header(1), 2, 8},
      {Header(4), 16, 64},
      {Header(16), 0, 0},
      {Header(16, 0, BI_BITFIELDS), 3, 12},
      {Header(32, 0, BI_BITFIELDS), 3, 12},
      {Header(24), 0, 0},
      {Header(24, 7), 7, 28},
      {Header(4, 0, BI_RGB, 12), 16, 48},
      {Header(8, 0x10005), 5, 20},  // only the low 16 bits count
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.colours, DibNumColors(&c.header)) << "depth " << c.header.biBitCount;
    EXPECT_EQ(c.paletteSize, PaletteSize(&c.header)) << "depth " << c.header.biBitCount;
  }
}

TEST(DibQueryBitCount, ReadsTheDepthOrReportsNoImage) {
  DibHolder dib(DibMemAllocEx(2, 2, 16));
  EXPECT_EQ(16, DibQueryBitCount(dib));
  EXPECT_EQ(-3, DibQueryBitCount(nullptr));
}

TEST(XPaletteQuad, WritesBlueGreenRedAndKeepsReserved) {
  DibHolder dib(DibMemAllocEx(1, 1, 8));
  {
    auto* bytes = static_cast<uint8_t*>(GlobalLock(dib));
    // A marker goes into the byte that the call must not touch; a freshly allocated table is all
    // zero and could not show an overwrite.
    bytes[40 + 3] = 0x5A;  // reserved byte of entry 0
    GlobalUnlock(dib);
  }
  EXPECT_EQ(1, XPaletteQuad(dib, 0, RGB(1, 2, 3)));
  std::vector<uint8_t> bytes = BlockBytes(dib);
  // RGB keeps red in the lowest byte while the table stores blue first, so the order is reversed:
  // 3, 2, 1.
  EXPECT_EQ(3, bytes[40]);
  EXPECT_EQ(2, bytes[41]);
  EXPECT_EQ(1, bytes[42]);
  EXPECT_EQ(0x5A, bytes[43]);
  EXPECT_EQ(1, XPaletteQuad(dib, 255, RGB(9, 9, 9)));
}

TEST(XPaletteQuad, RefusesIndicesOutsideTheTable) {
  DibHolder dib(DibMemAllocEx(2, 2, 4));
  std::vector<uint8_t> before = BlockBytes(dib);
  EXPECT_EQ(0, XPaletteQuad(dib, 200, RGB(1, 2, 3)));  // beyond the 16 entries
  // A 4-bit table has entries 0 to 15, so 16 is the first index outside it. The comparison with
  // the earlier bytes shows that no refused call wrote anything.
  EXPECT_EQ(0, XPaletteQuad(dib, 16, RGB(1, 2, 3)));
  EXPECT_EQ(0, XPaletteQuad(dib, 256, RGB(1, 2, 3)));
  EXPECT_EQ(0, XPaletteQuad(dib, -1, RGB(1, 2, 3)));
  EXPECT_EQ(0, XPaletteQuad(nullptr, 0, RGB(1, 2, 3)));
  EXPECT_EQ(before, BlockBytes(dib));
  DibHolder rgb(DibMemAllocEx(2, 2, 24));
  EXPECT_EQ(0, XPaletteQuad(rgb, 0, RGB(1, 2, 3)));  // no colour table at all
}

TEST(XPaletteQuad, RefusesAnEntryPastTheBlock) {
  // A header that claims 200 colours in a block that holds only a few.
  std::vector<uint8_t> bytes(40 + 16 + 4, 0);
  BITMAPINFOHEADER h = Header(8, 200);
  memcpy(bytes.data(), &h, 40);
  DibHolder dib(BlockFrom(bytes));
  // Index 150 is below the claimed 200, so the count alone would accept it. Its entry would start
  // at 40 + 150 * 4 = 640, but the block is 60 bytes long.
  EXPECT_EQ(0, XPaletteQuad(dib, 150, RGB(1, 2, 3)));
  EXPECT_EQ(bytes, BlockBytes(dib));
}

TEST(RastraCreatePalette, IsTheHalftonePalette) {
  HPALETTE palette = RastraCreatePalette();
  ASSERT_NE(nullptr, palette);
  PALETTEENTRY entries[256];
  // The array is filled by this call, so the test must stop here if fewer than 256 entries came
  // back.
  ASSERT_EQ(256u, GetPaletteEntries(palette, 0, 256, entries));
  // Spot values across the table, and the flags of the static colours.
  EXPECT_EQ(192, entries[8].peRed);
  EXPECT_EQ(220, entries[8].peGreen);
  // The first ten and last ten entries are the static colours and have no flags. Entries 9, 10,
  // 245 and 246 are checked because they lie on either side of the two borders.
  EXPECT_EQ(0, entries[9].peFlags);
  EXPECT_EQ(PC_NOCOLLAPSE, entries[10].peFlags);
  EXPECT_EQ(4, entries[10].peRed);
  EXPECT_EQ(PC_NOCOLLAPSE, entries[245].peFlags);
  EXPECT_EQ(0, entries[246].peFlags);
  EXPECT_EQ(240, entries[246].peBlue);
  EXPECT_EQ(102, entries[151].peRed);
  EXPECT_EQ(204, entries[151].peGreen);
  EXPECT_EQ(102, entries[151].peBlue);
  EXPECT_EQ(255, entries[255].peRed);
  EXPECT_EQ(255, entries[255].peBlue);
  EXPECT_TRUE(DeleteObject(palette));
}

TEST(AllocationFailures, DibMemAllocExFreesEverything) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "fault injection is native only";
  // The callback returns false when the function gave null and true when it succeeded. It frees a
  // successful result itself, so that this block is not mistaken for a leak.
  int failures = SweepAllocationFailures([] {
    HGLOBAL dib = DibMemAllocEx(7, 3, 8);
    if (dib == nullptr) return false;
    GlobalFree(dib);
    return true;
  });
  EXPECT_GE(failures, 1);
}

TEST(AllocationFailures, RastraCreatePaletteFreesEverything) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "fault injection is native only";
  int failures = SweepAllocationFailures([] {
    HPALETTE palette = RastraCreatePalette();
    if (palette == nullptr) return false;
    DeleteObject(palette);
    return true;
  });
  // The exact count matters: another allocation in the function would change it and needs a
  // failure path of its own.
  EXPECT_EQ(2, failures);  // the local block, then the palette object
}
