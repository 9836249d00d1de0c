// Reading and writing pixels in top-down coordinates, at every depth.
#include <gtest/gtest.h>
#include <string.h>

#include "tests/support/dib_builder.h"

using namespace rastra_test;

namespace {

// Checks that pixels are read and written at the right place and in the right encoding, with row 0
// as the top row although it lies last in memory. Images come from MakeDib or from raw blocks;
// this helper reads one pixel and demands success, and its odd starting colour shows through if
// the call writes nothing. Writes are checked through ReadPixels, which lists the image from the
// top row down. Refusals are checked by the return code and by colours or bytes that must stay
// unchanged.
COLORREF GetPixel(HGLOBAL dib, int x, int y) {
  COLORREF colour = 0xDEADBEEF;
  EXPECT_EQ(0, DibGetPixelColor(dib, x, y, &colour));
  return colour;
}

// Red, green and blue differ within each colour and no two colours are alike, so a swapped channel
// or a wrong index shows up.
const std::vector<COLORREF> kColours = {RGB(10, 20, 30), RGB(40, 50, 60), RGB(70, 80, 90),
                                        RGB(1, 2, 3),    RGB(4, 5, 6),    RGB(7, 8, 9)};

}  // namespace

TEST(DibGetPixelColor, ReadsIndexedDepths) {
  // 1 bit: MSB is the leftmost pixel; 4 bits: high nibble for even x.
  DibHolder mono(MakeDib({10,
                          2,
                          1,
                          {0, 1, 0, 0, 0, 0, 0, 0, 1, 0, /**/ 1, 0, 0, 0, 0, 0, 0, 0, 0, 1},
                          {kColours[0], kColours[1]}}));
  EXPECT_EQ(kColours[1], GetPixel(mono, 1, 0));
  // Column 8 is the first bit of the second byte, which catches a reader that stays within the
  // first one.
  EXPECT_EQ(kColours[1], GetPixel(mono, 8, 0));
  EXPECT_EQ(kColours[0], GetPixel(mono, 9, 0));
  EXPECT_EQ(kColours[1], GetPixel(mono, 9, 1));

  DibHolder nibbles(MakeDib({7, 1, 4, {0, 1, 2, 3, 4, 5, 2}, kColours}));
  // The width is odd, so the last byte holds one pixel in its high nibble. That pixel has index 2,
  // hence the exception for x == 6.
  for (int x = 0; x < 7; x++) EXPECT_EQ(kColours[(x == 6) ? 2 : x], GetPixel(nibbles, x, 0));

  DibHolder bytes(MakeDib({3, 1, 8, {5, 4, 3}, kColours}));
  EXPECT_EQ(kColours[5], GetPixel(bytes, 0, 0));
  EXPECT_EQ(kColours[3], GetPixel(bytes, 2, 0));
}

TEST(DibGetPixelColor, FourBitOddColumnIsTheLowNibbleOfItsByte) {
  DibHolder dib(MakeDib({6, 1, 4, {}, kColours}));
  {
    auto* bytes = static_cast<uint8_t*>(GlobalLock(dib));
    // The offset is the 40-byte header, 16 entries of 4 bytes, then byte 2 of the row. 0x14 puts
    // index 1 in the high nibble for pixel 4 and index 4 in the low nibble for pixel 5.
    bytes[40 + 64 + 2] = 0x14;  // pixels 4 and 5
    GlobalUnlock(dib);
  }
  EXPECT_EQ(kColours[4], GetPixel(dib, 5, 0));
  EXPECT_EQ(kColours[1], GetPixel(dib, 4, 0));
}

TEST(DibGetPixelColor, TopRowIsTheLastRowInMemory) {
  DibHolder dib(MakeDib({2, 3, 24, {RGB(1, 2, 3), RGB(4, 5, 6), 0, 0, 0, RGB(7, 8, 9)}}));
  std::vector<uint8_t> bytes = BlockBytes(dib);
  // Memory row 2 (the last) holds the top row: blue, green, red.
  EXPECT_EQ(3, bytes[40 + 2 * 8]);
  EXPECT_EQ(2, bytes[40 + 2 * 8 + 1]);
  EXPECT_EQ(1, bytes[40 + 2 * 8 + 2]);
  EXPECT_EQ(RGB(1, 2, 3), GetPixel(dib, 0, 0));
  EXPECT_EQ(RGB(7, 8, 9), GetPixel(dib, 1, 2));
}

TEST(DibGetPixelColor, DecodesChannelLayouts) {
  DibHolder rgb555(MakeDib({1, 1, 16, {0x7FFF}}));
  EXPECT_EQ(RGB(248, 248, 248), GetPixel(rgb555, 0, 0));  // no replication of high bits
  DibHolder rgb565(MakeDib({2, 1, 16, {0xF800, 0x07E0}, {}, {0xF800, 0x07E0, 0x001F}}));
  EXPECT_EQ(RGB(248, 0, 0), GetPixel(rgb565, 0, 0));
  // Green has six bits here, so a full channel decodes to 63 << 2 = 252, against 248 for the
  // five-bit ones.
  EXPECT_EQ(RGB(0, 252, 0), GetPixel(rgb565, 1, 0));
  DibHolder zeroMasks(DibMemAllocEx(1, 1, 16));  // masks still zero
  {
    auto* bytes = static_cast<uint8_t*>(GlobalLock(zeroMasks));
    // The pixel starts at 52, after the header and 12 bytes of masks. All its bits are set, so a
    // result of 0 can come only from the empty masks.
    bytes[52] = 0xFF, bytes[53] = 0xFF;
    GlobalUnlock(zeroMasks);
  }
  EXPECT_EQ(0u, GetPixel(zeroMasks, 0, 0));
  DibHolder plain32(MakeDib({1, 1, 32, {0x00332211}}));
  // The stored word has red in bits 16 to 23, while a COLORREF has it in the lowest byte, so the
  // bytes come back reversed.
  EXPECT_EQ(0x00112233u, GetPixel(plain32, 0, 0));
  // Blue mask 0: its shift is 32 and blue reads as 0.
  DibHolder noBlue(MakeDib({1, 1, 32, {0xFFFFFFFF}, {}, {0x00FF0000, 0x0000FF00, 0}}));
  EXPECT_EQ(RGB(255, 255, 0), GetPixel(noBlue, 0, 0));
}

TEST(DibGetPixelColor, RefusesBadArgumentsAndLeavesOutUnchanged) {
  DibHolder dib(MakeDib({4, 3, 24}));
  COLORREF colour = 0x12345678;
  // Valid columns are 0 to 3 and valid rows 0 to 2, so each pair lies one step outside a single
  // edge.
  const int bad[][2] = {{-1, 0}, {0, -1}, {4, 0}, {0, 3}};
  for (const auto& c : bad) EXPECT_EQ(-1, DibGetPixelColor(dib, c[0], c[1], &colour));
  EXPECT_EQ(-1, DibGetPixelColor(nullptr, 0, 0, &colour));
  EXPECT_EQ(0x12345678u, colour);
}

TEST(DibGetPixelColor, RefusesUnsupportedDepthsAndTopDownImages) {
  DibHolder dib(MakeDib({2, 2, 24}));
  auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  h->biBitCount = 2;
  GlobalUnlock(dib);
  COLORREF colour = 7;
  EXPECT_EQ(-1, DibGetPixelColor(dib, 0, 0, &colour));
  h = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  // The valid depth is restored first, so that the second refusal comes from the negative height
  // alone.
  h->biBitCount = 24;
  h->biHeight = -2;
  GlobalUnlock(dib);
  EXPECT_EQ(-1, DibGetPixelColor(dib, 0, 0, &colour));
  EXPECT_EQ(7u, colour);
}

TEST(DibGetPixelColor, RefusesABlockSmallerThanItsHeaderDeclares) {
  DibHolder full(MakeDib({4, 4, 24}));
  std::vector<uint8_t> bytes = BlockBytes(full);
  // Rows are 12 bytes, so pixel (0, 0) lies at bytes 76 to 78 and is still present; only byte 87
  // is gone. The refusal therefore rests on the declared size of the whole image, not on the pixel
  // asked for.
  bytes.resize(bytes.size() - 1);  // the top row's last byte is missing
  DibHolder truncated(BlockFrom(bytes));
  COLORREF colour = 7;
  EXPECT_EQ(-1, DibGetPixelColor(truncated, 0, 0, &colour));
  EXPECT_EQ(-1, DibSetPixelColor(truncated, 0, 0, RGB(1, 2, 3)));
  EXPECT_EQ(7u, colour);
  EXPECT_EQ(bytes, BlockBytes(truncated));
  DibHolder headerOnly(BlockFrom(std::vector<uint8_t>(20, 0)));  // not even a header
  EXPECT_EQ(-1, DibGetPixelColor(headerOnly, 0, 0, &colour));
}

TEST(DibGetPixelColor, IndexBeyondTheBlockReadsBlack) {
  // A 1x1 8-bit image that declares 2 colours: index 200 lies past the block.
  DibHolder dib(MakeDib({1, 1, 8, {200}}));
  std::vector<uint8_t> bytes = BlockBytes(dib);
  bytes[32] = 2;  // biClrUsed
  // Two colours take 8 bytes, so the row starts at 48 and the block ends at 52. The entry for
  // index 200 would start at 40 + 800 = 840. The read still succeeds, since GetPixel expects code
  // 0, and gives black.
  std::vector<uint8_t> small(bytes.begin(), bytes.begin() + 40 + 8);
  small.resize(small.size() + 4, 0);  // one row: the pixel 200 and padding
  small[40 + 8] = 200;
  DibHolder shrunk(BlockFrom(small));
  EXPECT_EQ(0u, GetPixel(shrunk, 0, 0));
}

TEST(DibSetPixelColor, EncodesEachDepth) {
  DibHolder rgb555(MakeDib({2, 1, 16}));
  EXPECT_EQ(0, DibSetPixelColor(rgb555, 0, 0, 0x00FFFFFF));
  EXPECT_EQ(0, DibSetPixelColor(rgb555, 1, 0, RGB(7, 0, 0)));  // 7 >> 3 is 0
  EXPECT_EQ((Pixels{0x7FFF, 0}), ReadPixels(rgb555));

  DibHolder rgb565(MakeDib({1, 1, 16, {}, {}, {0xF800, 0x07E0, 0x001F}}));
  // Each channel loses its low bits: 255 >> 3 is 31, 4 >> 2 is 1 and 8 >> 3 is 1. Shifted into
  // place they make 0xF800, 1 << 5 and 1.
  EXPECT_EQ(0, DibSetPixelColor(rgb565, 0, 0, RGB(255, 4, 8)));
  EXPECT_EQ((Pixels{0xF800 | 1 << 5 | 1}), ReadPixels(rgb565));

  DibHolder plain32(MakeDib({1, 1, 32}));
  EXPECT_EQ(0, DibSetPixelColor(plain32, 0, 0, 0x00112233));
  EXPECT_EQ((Pixels{0x00332211}), ReadPixels(plain32));

  DibHolder rgb(MakeDib({2, 2, 24}));
  EXPECT_EQ(0, DibSetPixelColor(rgb, 1, 0, RGB(1, 2, 3)));
  EXPECT_EQ((Pixels{0, RGB(1, 2, 3), 0, 0}), ReadPixels(rgb));
}

TEST(DibSetPixelColor, TestsCoordinatesBeforeDepth) {
  DibHolder indexed(MakeDib({2, 2, 8}));
  // Both faults are present, the column and the 8-bit depth, and -1 shows that the coordinates
  // win. Only valid coordinates reach the depth code -41.
  EXPECT_EQ(-1, DibSetPixelColor(indexed, 2, 0, 0));
  EXPECT_EQ(-1, DibSetPixelColor(indexed, -1, 0, 0));
  EXPECT_EQ(-41, DibSetPixelColor(indexed, 1, 1, 0));
  EXPECT_EQ(-41, DibSetLineColor(indexed, 0, 1, 1, 0));
  EXPECT_EQ(-1, DibSetLineColor(indexed, 0, 2, 1, 0));
  EXPECT_EQ(-1, DibSetPixelColor(nullptr, 0, 0, 0));
}

TEST(DibSetLineColor, FillsInclusiveRunsOnly) {
  DibHolder dib(MakeDib({5, 2, 24}));
  std::vector<uint8_t> before = BlockBytes(dib);
  // An empty run is a success, not an error: the result is 0 and no byte changes.
  EXPECT_EQ(0, DibSetLineColor(dib, 3, 1, 0, RGB(9, 9, 9)));  // x1 > x2: nothing
  EXPECT_EQ(before, BlockBytes(dib));
  EXPECT_EQ(0, DibSetLineColor(dib, 1, 3, 1, RGB(1, 2, 3)));
  EXPECT_EQ(0, DibSetLineColor(dib, 4, 4, 0, RGB(4, 5, 6)));  // the last pixel of the row
  COLORREF c = RGB(1, 2, 3);
  // The pixels are listed from the top row, five to a row. Columns 1 and 3 are both filled, and
  // their neighbours 0 and 4 stay 0.
  EXPECT_EQ((Pixels{0, 0, 0, 0, RGB(4, 5, 6), 0, c, c, c, 0}), ReadPixels(dib));
  // A run that reaches past the row is refused whole, not clipped: 0 to 5 fails on a width of 5.
  const int bad[][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {5, 0, 0}, {0, 5, 0}, {0, 0, 2}};
  for (const auto& b : bad) EXPECT_EQ(-1, DibSetLineColor(dib, b[0], b[1], b[2], 0));
}

TEST(DibSetLineColor, WritesEncodedWordsAt16And32Bits) {
  DibHolder dib16(MakeDib({3, 1, 16}));
  EXPECT_EQ(0, DibSetLineColor(dib16, 0, 2, 0, RGB(255, 0, 255)));
  // Red and blue are full and green is empty: 31 << 10 | 31 = 0x7C1F.
  EXPECT_EQ((Pixels{0x7C1F, 0x7C1F, 0x7C1F}), ReadPixels(dib16));
  DibHolder dib32(MakeDib({2, 1, 32, {}, {}, {0x000000FF, 0x0000FF00, 0x00FF0000}}));
  EXPECT_EQ(0, DibSetLineColor(dib32, 0, 1, 0, RGB(1, 2, 3)));
  // These masks put red in the lowest byte, so the stored word keeps the COLORREF order and
  // becomes 0x030201.
  EXPECT_EQ((Pixels{0x030201, 0x030201}), ReadPixels(dib32));
}

TEST(DibGetPixelColor, ANullColourPointerIsRefused) {
  DibHolder dib(MakeDib({2, 2, 24}));
  // The image and the coordinates are valid, which leaves the null pointer as the only reason for
  // -1.
  EXPECT_EQ(-1, DibGetPixelColor(dib, 0, 0, nullptr));
}
