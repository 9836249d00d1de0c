// Scan buffers through the exports: global buffers, the readers, row transfers,
// format conversion, copy, gamma and tone, and the operations that wrap buffers
// in images (compared with the Rastra call on the same image), with their -1
// checks and the blocks they leave behind.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/alloc_sweep.h"
#include "tests/tolva/tolva_support.h"

using namespace rastra_test;
using namespace tolva_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Rows of a w x h 24-bit picture in DIB order at the DIB stride, padding zero.
Bytes PatternRows(int width, int height) {
  DibHolder image(PatternImage(width, height));
  // PixelArea returns the bytes by value, so they outlive the image, which is freed on return.
  return PixelArea(image);
}

class ScanBufferTest : public ::testing::Test {
 protected:
  // The live count is taken before each test body and compared after it, so every buffer, image
  // and holder a test makes must be gone by the end of its body.
  void SetUp() override { before_ = Live(); }
  void TearDown() override { EXPECT_EQ(before_, Live()) << "left alive by the test's calls"; }
  TempDir dir_;
  LiveCounts before_;
};

TEST_F(ScanBufferTest, GlobalBuffersAreFixedAndZeroFilled) {
  HGLOBAL buffer = Tolva_AllocHbuffer(100);
  ASSERT_NE(nullptr, buffer);
  EXPECT_EQ(100u, GlobalSize(buffer));
  void* address = GlobalLock(buffer);
  EXPECT_EQ(static_cast<void*>(buffer), address);  // a fixed block is its own address
  GlobalUnlock(buffer);
  // Reading through the address after GlobalUnlock is valid only because the block is fixed and
  // does not move.
  EXPECT_EQ(Bytes(100, 0),
            Bytes(static_cast<uint8_t*>(address), static_cast<uint8_t*>(address) + 100));
  EXPECT_EQ(0, Tolva_FreeHbuffer(buffer));
  EXPECT_EQ(-1, Tolva_FreeHbuffer(nullptr));
}

// ---- Readers ----

struct ReadResult {
  HGLOBAL dib = nullptr;
  // The -7 values show whether a reader wrote its outputs: a refused read must leave them alone.
  int width = -7, height = -7, bitCount = -7;
};

TEST_F(ScanBufferTest, ReadersGiveTheImageAndItsSize) {
  DibHolder image(PatternImage(9, 4));
  std::string jpg = dir_.Path("a.jpg"), bmp = dir_.Path("a.bmp"), tga = dir_.Path("a.tga");
  ASSERT_EQ(0, JpgCodMainEx(jpg.c_str(), image, 0, 0, 9, 4, 0, 0));
  ASSERT_EQ(0, DibWriteEx(bmp.c_str(), image, 0, 0, -1, -1));
  ASSERT_EQ(0, Targa24Write(tga.c_str(), image, 0, 0, 9, 4));
  // The Q0 reader is later given only the path of a.q0, so a.IPR has to lie beside it under the
  // same base name.
  WriteQ0(dir_.Path("a.q0"), dir_.Path("a.IPR"), 9, 4, PatternPixels(9, 4));
  WriteHsi(dir_.Path("a.hsi"), 9, 4, PatternPixels(9, 4));
  struct Case {
    const char* name;
    // Wrapping the calls hides the extra kind argument of Tolva_vxRgbRead, so that one loop can
    // check every reader. The lambdas hold the paths by reference and must not outlive them.
    std::function<HGLOBAL(int*, int*, int*)> read;
    bool exact;  // the pixels are the pattern's (JPEG is lossy)
  } cases[] = {
      {"JPEG", [&](int* w, int* h, int* b) { return Tolva_vxJpgRead(jpg.c_str(), w, h, b); },
       false},
      {"BMP", [&](int* w, int* h, int* b) { return Tolva_vxDibRead(bmp.c_str(), w, h, b); }, true},
      {"Targa", [&](int* w, int* h, int* b) { return Tolva_vxRgbRead(tga.c_str(), 3, w, h, b); },
       true},
      {"Q0",
       [&](int* w, int* h, int* b) {
         return Tolva_vxRgbRead(dir_.Path("a.q0").c_str(), 6, w, h, b);
       },
       true},
      {"HSI",
       [&](int* w, int* h, int* b) {
         return Tolva_vxRgbRead(dir_.Path("a.hsi").c_str(), 7, w, h, b);
       },
       true},
  };
  for (const Case& c : cases) {
    ReadResult r;
    // The holder takes over the returned image, so it is freed even when an assertion below leaves
    // the test.
    DibHolder dib(c.read(&r.width, &r.height, &r.bitCount));
    ASSERT_NE(nullptr, dib.get()) << c.name;
    EXPECT_EQ(9, r.width) << c.name;
    EXPECT_EQ(4, r.height) << c.name;
    EXPECT_EQ(24, r.bitCount) << c.name;
    if (c.exact) {
      EXPECT_EQ(PatternPixels(9, 4), ReadPixels(dib)) << c.name;
    }
  }
}

TEST_F(ScanBufferTest, BuffersAndReadersSurviveAllocationFailures) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "native only";
  // Exactly one failure means that making a buffer takes a single allocation: the first run fails
  // and the second succeeds.
  EXPECT_EQ(1, SweepAllocationFailures([] {
              HGLOBAL buffer = Tolva_AllocHbuffer(64);
              if (buffer == nullptr) return false;
              Tolva_FreeHbuffer(buffer);
              return true;
            }));
  // All files are written before any sweep starts, so the injected failures hit only the readers.
  DibHolder image(PatternImage(19, 11));
  std::string jpg = dir_.Path("a.jpg"), bmp = dir_.Path("a.bmp"), tga = dir_.Path("a.tga");
  ASSERT_EQ(0, JpgCodMainEx(jpg.c_str(), image, 0, 0, 19, 11, 0, 0));
  ASSERT_EQ(0, DibWriteEx(bmp.c_str(), image, 0, 0, -1, -1));
  ASSERT_EQ(0, Targa24Write(tga.c_str(), image, 0, 0, 19, 11));
  WriteQ0(dir_.Path("a.q0"), dir_.Path("a.IPR"), 19, 11, PatternPixels(19, 11));
  WriteHsi(dir_.Path("a.hsi"), 19, 11, PatternPixels(19, 11));
  const std::string q0 = dir_.Path("a.q0"), hsi = dir_.Path("a.hsi");
  struct Case {
    const char* name;
    std::function<HGLOBAL(int*, int*, int*)> read;
  } cases[] = {
      {"JPEG", [&](int* w, int* h, int* b) { return Tolva_vxJpgRead(jpg.c_str(), w, h, b); }},
      {"BMP", [&](int* w, int* h, int* b) { return Tolva_vxDibRead(bmp.c_str(), w, h, b); }},
      {"Targa", [&](int* w, int* h, int* b) { return Tolva_vxRgbRead(tga.c_str(), 3, w, h, b); }},
      {"Q0", [&](int* w, int* h, int* b) { return Tolva_vxRgbRead(q0.c_str(), 6, w, h, b); }},
      {"HSI", [&](int* w, int* h, int* b) { return Tolva_vxRgbRead(hsi.c_str(), 7, w, h, b); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int failures = SweepAllocationFailures([&] {
      ReadResult r;
      HGLOBAL dib = c.read(&r.width, &r.height, &r.bitCount);
      // No image means that the injected failure was reported properly. The run is accepted as a
      // success only if the three sizes are right as well, after the image has been freed.
      if (dib == nullptr) return false;
      GlobalFree(dib);
      return r.width == 19 && r.height == 11 && r.bitCount == 24;
    });
    EXPECT_GE(failures, 1);
  }
}

TEST_F(ScanBufferTest, RgbReaderTakesPhotoCdThroughTheAccessLibrary) {
  std::string path = dir_.Path("IMG0001.PCD");
  WriteFileBytes(path, Bytes(64, 0));
  UsePhotoCdStandIn();
  ReadResult r;
  DibHolder dib(Tolva_vxRgbRead(path.c_str(), 4, &r.width, &r.height, &r.bitCount));
  ForgetPhotoCdStandIn();
  ASSERT_NE(nullptr, dib.get());
  EXPECT_EQ(6, r.width);  // the stand-in's image at resolution 3
  EXPECT_EQ(5, r.height);
  EXPECT_EQ(24, r.bitCount);
}

TEST_F(ScanBufferTest, ReadersRefuseOtherKindsAndCompressedBmp) {
  DibHolder image(PatternImage(3, 3));
  std::string bmp = dir_.Path("a.bmp"), rle = dir_.Path("rle.bmp");
  ASSERT_EQ(0, DibWriteEx(bmp.c_str(), image, 0, 0, -1, -1));
  WriteRle4Bmp(rle);
  ReadResult r;
  // The kinds that Tolva_vxRgbRead accepts in this file's tests are 3, 4, 6 and 7. The BMP itself
  // is valid, so these refusals are due to the kind.
  for (int kind : {0, 1, 2, 5, 8}) {
    EXPECT_EQ(nullptr, Tolva_vxRgbRead(bmp.c_str(), kind, &r.width, &r.height, &r.bitCount))
        << kind;
  }
  EXPECT_EQ(nullptr, Tolva_vxDibRead(rle.c_str(), &r.width, &r.height, &r.bitCount));
  EXPECT_EQ(nullptr, Tolva_vxJpgRead(bmp.c_str(), &r.width, &r.height, &r.bitCount));
  // The same result struct went through all the refused calls, so one look at the end shows that
  // none of them wrote a size.
  EXPECT_EQ(-7, r.width);
  EXPECT_EQ(-7, r.height);
  EXPECT_EQ(-7, r.bitCount);
  // An 8-bit file keeps its depth.
  DibDescription description;
  // The height stays at its default; the two pixels below make a single row.
  description.width = 2;
  description.bitCount = 8;
  description.colours = {RGB(1, 2, 3), RGB(4, 5, 6)};
  description.pixels = {1, 0};
  DibHolder eight(MakeDib(description));
  std::string p8 = dir_.Path("p8.bmp");
  ASSERT_EQ(0, DibWriteEx(p8.c_str(), eight, 0, 0, -1, -1));
  DibHolder read8(Tolva_vxDibRead(p8.c_str(), &r.width, &r.height, &r.bitCount));
  ASSERT_NE(nullptr, read8.get());
  EXPECT_EQ(8, r.bitCount);
}

// ---- Row transfers ----

TEST_F(ScanBufferTest, RowsGoBothWaysAndNoFurtherThanThePixelArea) {
  // A row holds 5 x 3 = 15 bytes and is rounded up to the next multiple of 4, giving 16.
  const int w = 5, h = 3, stride = Stride24(w);  // 16-byte rows, 48 bytes in all
  Bytes rows = PatternRows(w, h);
  DibHolder image(DibMemAllocEx(w, h, 24));
  Tolva_Scan02hDIB(image, h, rows.data(), stride);
  EXPECT_EQ(rows, PixelArea(image));
  Bytes back(h * stride + 20, 0xEE);
  Tolva_hDIB2Scan0(image, h, back.data(), stride);
  EXPECT_EQ(rows, Bytes(back.begin(), back.begin() + h * stride));
  // Asked for more rows than the image has: the pixel area and not a byte more.
  Bytes wide(10 * stride, 0xEE);
  // Ten rows would be 160 bytes, but the image holds 48. The remaining 112 bytes of the buffer
  // must keep their fill.
  Tolva_hDIB2Scan0(image, 10, wide.data(), stride);
  EXPECT_EQ(rows, Bytes(wide.begin(), wide.begin() + h * stride));
  EXPECT_EQ(Bytes(7 * stride, 0xEE), Bytes(wide.begin() + h * stride, wide.end()));
  Bytes big(10 * stride, 0x77);
  // The other direction has the same limit: 48 bytes are taken from the 160 offered, and the block
  // keeps its size of 40 + 48 = 88 bytes.
  Tolva_Scan02hDIB(image, 10, big.data(), stride);
  EXPECT_EQ(Bytes(h * stride, 0x77), PixelArea(image));
  EXPECT_EQ(size_t(40 + h * stride), GlobalSize(image));
}

TEST_F(ScanBufferTest, RowTransfersIgnoreMissingOrEmptyArguments) {
  DibHolder image(PatternImage(4, 2));
  Bytes before = BlockBytes(image);
  Bytes buffer(64, 0xEE);
  // These functions return nothing, so the only evidence of a refusal is that the target stays
  // unchanged. Each call has one bad argument: a null pointer, or a row count or stride that is
  // not positive.
  Tolva_Scan02hDIB(nullptr, 2, buffer.data(), 12);
  Tolva_Scan02hDIB(image, 2, nullptr, 12);
  Tolva_Scan02hDIB(image, 0, buffer.data(), 12);
  Tolva_Scan02hDIB(image, 2, buffer.data(), 0);
  Tolva_Scan02hDIB(image, -1, buffer.data(), 12);
  EXPECT_EQ(before, BlockBytes(image));
  Tolva_hDIB2Scan0(image, 2, buffer.data(), -5);
  Tolva_hDIB2Scan0(nullptr, 2, buffer.data(), 12);
  EXPECT_EQ(Bytes(64, 0xEE), buffer);
  // A block shorter than its header declares gives up what it holds, no more.
  Bytes truncated = BlockBytes(image);
  // The full image is 40 + 2 x 12 bytes. This keeps the header, the first row and 5 bytes of the
  // second, so 17 pixel bytes remain to be copied.
  truncated.resize(40 + 12 + 5);
  DibHolder shortBlock(BlockFrom(truncated));
  Tolva_hDIB2Scan0(shortBlock, 2, buffer.data(), 12);
  EXPECT_EQ(Bytes(truncated.begin() + 40, truncated.end()),
            Bytes(buffer.begin(), buffer.begin() + 17));
  // The byte right after those 17 shows that the copy did not go on to the 24 bytes the header
  // promises.
  EXPECT_EQ(0xEE, buffer[17]);
}

// ---- Format conversion ----

TEST_F(ScanBufferTest, ImageConv24PaletteTypes) {
  // Type 8 with two entries: every byte from 2 on takes entry 0.
  const DWORD two[2] = {0x00112233, 0x00AABBCC};
  // Each source byte equals its position, so the source uses every possible index against a table
  // of only two entries.
  Bytes source(256);
  for (int i = 0; i < 256; i++) source[i] = uint8_t(i);
  // The last 4 bytes lie within the destination stride but after the 256 pixels, and must not be
  // written.
  Bytes out(256 * 3 + 4, 0xEE);
  ASSERT_EQ(0, Tolva_ImageConv24(8, 256, 1, two, 2, source.data(), 256, out.data(), 256 * 3 + 4));
  // Table entries are 0x00RRGGBB and the output is blue first, so 0x00112233 becomes 33 22 11.
  EXPECT_EQ((Bytes{0x33, 0x22, 0x11, 0xCC, 0xBB, 0xAA}), Bytes(out.begin(), out.begin() + 6));
  for (int i = 2; i < 256; i++) {
    EXPECT_EQ((Bytes{0x33, 0x22, 0x11}), Bytes(out.begin() + 3 * i, out.begin() + 3 * i + 3)) << i;
  }
  EXPECT_EQ(Bytes(4, 0xEE), Bytes(out.end() - 4, out.end()));

  // Type 1, width 10: two source bytes a row, 30 destination bytes, the rest kept.
  const DWORD mono[2] = {0x00000000, 0x00FFFFFF};
  // The highest bit is the leftmost pixel. Ten pixels need all of the first byte and the top two
  // bits of the second; the 0xFF bytes fill out the stride of 4 and would show as white if they
  // were read.
  Bytes bits = {0xA5, 0xC0, 0xFF, 0xFF,   // row 0: 1010 0101 11
                0x00, 0x40, 0xFF, 0xFF};  // row 1: 0000 0000 01
  Bytes rows(2 * 32, 0xEE);
  ASSERT_EQ(0, Tolva_ImageConv24(1, 10, 2, mono, 2, bits.data(), 4, rows.data(), 32));
  const int row0[10] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1}, row1[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int x = 0; x < 10; x++) {
    // Row 0 is checked in its blue bytes and row 1 in its red ones. Black and white have equal
    // channels, so one byte a pixel is enough.
    EXPECT_EQ(row0[x] * 255, rows[3 * x]) << x;
    EXPECT_EQ(row1[x] * 255, rows[32 + 3 * x + 2]) << x;
  }
  EXPECT_EQ(Bytes(2, 0xEE), Bytes(rows.begin() + 30, rows.begin() + 32));
  EXPECT_EQ(Bytes(2, 0xEE), Bytes(rows.begin() + 62, rows.end()));

  // Type 4: high nibble first.
  const DWORD sixteen[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x00FF0000};
  // Width 3 uses the nibbles F, 3 and 7; the last low nibble is left over. Entry 15 is pure red
  // and gives 0, 0, FF, while entries 3 and 7 differ from black only in blue.
  Bytes nibbles = {0xF3, 0x70};
  Bytes four(9, 0xEE);
  ASSERT_EQ(0, Tolva_ImageConv24(4, 3, 1, sixteen, 16, nibbles.data(), 2, four.data(), 9));
  EXPECT_EQ((Bytes{0, 0, 0xFF, 3, 0, 0, 7, 0, 0}), four);
}

TEST_F(ScanBufferTest, ImageConv24WordTypesWidenByRepeatingTopBits) {
  // 5-5-5: red 31, green 16, blue 1; and 0x7FFF white.
  Bytes words15 = {0x01, 0x7E, 0xFF, 0x7F};
  Bytes out(6);
  ASSERT_EQ(0, Tolva_ImageConv24(15, 2, 1, nullptr, 0, words15.data(), 4, out.data(), 6));
  // A 5-bit value v widens to v << 3 | v >> 2: 1 becomes 0x08, 16 becomes 0x84 and 31 becomes
  // 0xFF. Plain shifting would leave white at 0xF8.
  EXPECT_EQ((Bytes{0x08, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}), out);
  // 5-6-5: red 16, green 63, blue 31; and green 1.
  Bytes words16 = {0xFF, 0x87, 0x20, 0x00};
  ASSERT_EQ(0, Tolva_ImageConv24(16, 2, 1, nullptr, 0, words16.data(), 4, out.data(), 6));
  // Green has 6 bits here and widens as v << 2 | v >> 4, so 1 becomes 0x04 and 63 becomes 0xFF.
  EXPECT_EQ((Bytes{0xFF, 0xFF, 0x84, 0x00, 0x04, 0x00}), out);
  // 32-bit words: the low three bytes, blue first.
  Bytes word32 = {0x33, 0x22, 0x11, 0x00};
  Bytes three(3);
  ASSERT_EQ(0, Tolva_ImageConv24(32, 1, 1, nullptr, 0, word32.data(), 4, three.data(), 3));
  EXPECT_EQ((Bytes{0x33, 0x22, 0x11}), three);
}

TEST_F(ScanBufferTest, ImageConv24Refusals) {
  const DWORD table[1] = {0};
  Bytes source(64, 1), destination(64, 0xEE);
  // Each entry spoils one condition of the call. The strides count too: two 32-bit pixels need 8
  // source bytes, so 7 is refused, and they need 6 destination bytes, so 5 is refused.
  struct Refusal {
    const char* name;
    int type;
    const DWORD* colours;
    int count;
    const uint8_t* source;
    int sourceStride;
    uint8_t* destination;
    int destinationStride;
    int width;
  } refusals[] = {
      {"type 24", 24, table, 1, source.data(), 8, destination.data(), 8, 2},
      {"type 0", 0, table, 1, source.data(), 8, destination.data(), 8, 2},
      {"no table", 8, nullptr, 1, source.data(), 8, destination.data(), 8, 2},
      {"count 0", 4, table, 0, source.data(), 8, destination.data(), 8, 2},
      {"no source", 32, nullptr, 0, nullptr, 8, destination.data(), 8, 2},
      {"no destination", 32, nullptr, 0, source.data(), 8, nullptr, 8, 2},
      {"source stride 0", 32, nullptr, 0, source.data(), 0, destination.data(), 8, 2},
      {"destination stride 0", 32, nullptr, 0, source.data(), 8, destination.data(), 0, 2},
      {"source row past its stride", 32, nullptr, 0, source.data(), 7, destination.data(), 8, 2},
      {"destination row past its stride", 32, nullptr, 0, source.data(), 8, destination.data(), 5,
       2},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(-1, Tolva_ImageConv24(r.type, r.width, 2, r.colours, r.count, r.source,
                                    r.sourceStride, r.destination, r.destinationStride))
        << r.name;
  }
  // All the refusals share this buffer, so a single comparison at the end covers every one of
  // them.
  EXPECT_EQ(Bytes(64, 0xEE), destination);
}

// ---- Copy ----

TEST_F(ScanBufferTest, CopyTakesTheRectangleRowByRow) {
  // A 4 x 3 source of 24-bit pixels, byte value = 16 row + column byte.
  const int stride = 12;
  Bytes source(3 * stride);
  for (int r = 0; r < 3; r++) {
    for (int b = 0; b < stride; b++) source[r * stride + b] = uint8_t(16 * r + b);
  }
  // Two rows of 6 bytes, followed by 3 guard bytes that show any write past the second row.
  Bytes destination(2 * 6 + 3, 0xEE);
  ASSERT_EQ(0, Tolva_Copy(24, source.data(), stride, destination.data(), 6, 4, 3, 1, 1, 2, 2));
  // The rectangle starts at pixel (1, 1), which is byte 3 of row 1: 16 + 3 = 19. The next row
  // starts at 32 + 3 = 35.
  EXPECT_EQ((Bytes{19, 20, 21, 22, 23, 24, 35, 36, 37, 38, 39, 40, 0xEE, 0xEE, 0xEE}), destination);
  // 8, 16 and 32 bits step 1, 2 and 4 bytes a pixel.
  for (auto c : {std::pair<int, int>{8, 1}, {16, 2}, {32, 4}}) {
    Bytes one(4, 0);
    // The width is 12 bytes divided by the pixel size, so the same rows serve each depth. The
    // pixel at (1, 2) starts at 32 plus one pixel's bytes, for example 36 at 32 bits.
    ASSERT_EQ(
        0, Tolva_Copy(c.first, source.data(), stride, one.data(), 4, 12 / c.second, 3, 1, 2, 1, 1));
    EXPECT_EQ(uint8_t(32 + c.second), one[0]) << c.first;
  }
}

TEST_F(ScanBufferTest, CopyRefusals) {
  Bytes source(48, 1), destination(48, 0xEE);
  const uint8_t* s = source.data();
  uint8_t* d = destination.data();
  EXPECT_EQ(-1, Tolva_Copy(24, nullptr, 12, d, 6, 4, 4, 0, 0, 2, 2));
  EXPECT_EQ(-1, Tolva_Copy(24, s, 12, nullptr, 6, 4, 4, 0, 0, 2, 2));
  // The right edge is 3 + 2 = 5 in a source 4 pixels wide.
  EXPECT_EQ(-1, Tolva_Copy(24, s, 12, d, 6, 4, 4, 3, 0, 2, 2)) << "x + w one past the width";
  EXPECT_EQ(-1, Tolva_Copy(24, s, 12, d, 6, 4, 4, 0, 3, 2, 2)) << "y + h one past the height";
  EXPECT_EQ(-1, Tolva_Copy(12, s, 12, d, 6, 4, 4, 0, 0, 2, 2)) << "bit count 12";
  EXPECT_EQ(-1, Tolva_Copy(24, s, 12, d, 6, 4, 4, -1, 0, 2, 2)) << "negative x";
  EXPECT_EQ(-1, Tolva_Copy(24, s, 12, d, 6, 4, 4, 0, -1, 2, 2)) << "negative y";
  // The check works with the destination stride and not with the two pixels asked for: 3 + 12
  // bytes pass the source stride of 12, although 3 + 6 would fit.
  EXPECT_EQ(-1, Tolva_Copy(24, s, 12, d, 12, 4, 4, 1, 0, 2, 2))
      << "destination row past the source row";
  EXPECT_EQ(-1, Tolva_Copy(24, s, 0, d, 6, 4, 4, 0, 0, 2, 2)) << "source stride 0";
  EXPECT_EQ(-1, Tolva_Copy(24, s, 12, d, -6, 4, 4, 0, 0, 2, 2)) << "negative destination stride";
  EXPECT_EQ(Bytes(48, 0xEE), destination);
}

// ---- Gamma and tone ----

TEST_F(ScanBufferTest, GammaMapsTheFirstWidthTimesThreeBytesOfEachRow) {
  Bytes rows = {0,   128, 255, 64, 0xEE, 0xEE,  // width 1: three bytes mapped, the rest kept
                255, 128, 0,   1,  0xEE, 0xEE};
  ASSERT_EQ(0, Tolva_Gamma24(rows.data(), 6, 1, 2, 2.0));
  // Gamma 2.0 squares the value on a scale of 0 to 1 and truncates: 128 x 128 / 255 = 64.25
  // becomes 64, while 0 and 255 stay. The 64 and the 1 lie beyond the first pixel and are not
  // mapped.
  EXPECT_EQ((Bytes{0, 64, 255, 64, 0xEE, 0xEE, 255, 64, 0, 1, 0xEE, 0xEE}), rows);
  Bytes pattern = PatternRows(5, 3);
  Bytes kept = pattern;
  // Gamma 1.0 must return every byte unchanged, including the padding at the end of the rows.
  ASSERT_EQ(0, Tolva_Gamma24(pattern.data(), Stride24(5), 5, 3, 1.0));
  EXPECT_EQ(kept, pattern);
  // Every entry as its definition gives it.
  Bytes ramp(256 * 3);
  // Each pixel has three equal bytes, so pixel i holds the value i and the whole table can be read
  // back from one row.
  for (int i = 0; i < 256 * 3; i++) ramp[i] = uint8_t(i / 3);
  ASSERT_EQ(0, Tolva_Gamma24(ramp.data(), 256 * 3, 256, 1, 0.45));
  for (int i = 0; i < 256; i++) EXPECT_EQ(int(pow(i / 255.0, 0.45) * 255.0), ramp[3 * i]) << i;
  EXPECT_EQ(-1, Tolva_Gamma24(nullptr, 6, 1, 1, 2.0));
  EXPECT_EQ(-1, Tolva_Gamma24(rows.data(), 0, 1, 1, 2.0));
  // Two pixels need 6 bytes, one more than the stride.
  EXPECT_EQ(-1, Tolva_Gamma24(rows.data(), 5, 2, 1, 2.0)) << "a row past its stride";
}

TEST_F(ScanBufferTest, ToneScalesIntoTheDestination) {
  Bytes source = {255, 1, 100, 0xEE, 7, 8, 9, 0xEE};
  Bytes destination(8, 0x55);
  ASSERT_EQ(0, Tolva_Tone24(source.data(), destination.data(), 4, 1, 2, 0.5));
  // Products are truncated: 255 x 0.5 = 127.5 becomes 127, 1 becomes 0 and 9 becomes 4. The fourth
  // byte of each row is padding and keeps the destination's own 0x55.
  EXPECT_EQ((Bytes{127, 0, 50, 0x55, 3, 4, 4, 0x55}), destination);
  // The factor must lie strictly between 0 and 1. NaN is tried because every ordered comparison
  // with it is false, so a check that only looks for values too low or too high would let it
  // through.
  for (double factor : {0.0, 1.0, -0.5, 2.0, double(NAN)}) {
    EXPECT_EQ(-1, Tolva_Tone24(source.data(), destination.data(), 4, 1, 2, factor)) << factor;
  }
  EXPECT_EQ(-1, Tolva_Tone24(nullptr, destination.data(), 4, 1, 2, 0.5));
  EXPECT_EQ(-1, Tolva_Tone24(source.data(), nullptr, 4, 1, 2, 0.5));
  EXPECT_EQ(-1, Tolva_Tone24(source.data(), destination.data(), 0, 1, 2, 0.5));
}

// ---- The wrapping operations: as Rastra's call on the same image ----

// The rows Rastra gives for an operation on an image of `rows`.
Bytes RastraRows(const Bytes& rows, int width, int height,
                 const std::function<HGLOBAL(HGLOBAL)>& operation) {
  // The operation returns a new image and leaves the input to its own holder, so the two are freed
  // separately. An operation that returned its own input would free it twice.
  DibHolder image(ImageOfRows(rows, width, height));
  DibHolder result(operation(image));
  return PixelArea(result);
}

TEST_F(ScanBufferTest, Zoom24IsTheBlockAveragingZoom) {
  Bytes source = PatternRows(30, 20);
  // One size shrinks the picture and the other enlarges it.
  for (auto size : {std::pair<int, int>{10, 7}, {45, 31}}) {
    int dw = size.first, dh = size.second;
    // The destination uses the DIB stride, so it can be compared whole with the expected pixel
    // area. The 0xEE fill makes any byte the call skipped stand out, padding included.
    Bytes destination(size_t(Stride24(dw)) * dh, 0xEE);
    ASSERT_EQ(0, Tolva_Zoom24(source.data(), Stride24(30), 30, 20, destination.data(), Stride24(dw),
                              dw, dh));
    Bytes expected = RastraRows(source, 30, 20, [&](HGLOBAL image) {
      int status = 0;
      return Dib24ZoomEx2(image, 0, 0, 30, 20, dw, dh, &status, 1);
    });
    EXPECT_EQ(expected, destination) << dw;
  }
  Bytes destination(64, 0xEE);
  // These calls are refused with -1 for a null source or a zero stride, before any zoom is tried.
  EXPECT_EQ(-1, Tolva_Zoom24(nullptr, 12, 4, 4, destination.data(), 12, 4, 4));
  EXPECT_EQ(-1, Tolva_Zoom24(source.data(), 0, 4, 4, destination.data(), 12, 4, 4));
  EXPECT_EQ(-1, Tolva_Zoom24(source.data(), 12, 4, 4, destination.data(), 0, 4, 4));
  // A size the zoom refuses leaves the destination and still gives 0.
  EXPECT_EQ(0, Tolva_Zoom24(source.data(), Stride24(30), 30, 20, destination.data(), 12, 0, 4));
  // Covers the three refusals and the zero width together, since they all share this buffer.
  EXPECT_EQ(Bytes(64, 0xEE), destination);
}

TEST_F(ScanBufferTest, Mosaic24IsTheAveragingMosaic) {
  Bytes source = PatternRows(13, 9);
  // Source and destination share one stride, so both have the same size.
  Bytes destination(source.size(), 0xEE);
  ASSERT_EQ(0, Tolva_Mosaic24(source.data(), destination.data(), Stride24(13), 13, 9, 4));
  Bytes expected = RastraRows(source, 13, 9, [](HGLOBAL image) {
    int status = 0;
    return DibMosaicEx2(image, 0, 0, 13, 9, 4, &status);
  });
  EXPECT_EQ(expected, destination);
  Bytes untouched(source.size(), 0xEE);
  // A block size of 0 gives -1 here, unlike the sizes that Tolva_Zoom24 passes over with 0.
  EXPECT_EQ(-1, Tolva_Mosaic24(source.data(), untouched.data(), Stride24(13), 13, 9, 0));
  EXPECT_EQ(-1, Tolva_Mosaic24(source.data(), untouched.data(), 0, 13, 9, 4));
  EXPECT_EQ(-1, Tolva_Mosaic24(nullptr, untouched.data(), Stride24(13), 13, 9, 4));
  EXPECT_EQ(-1, Tolva_Mosaic24(source.data(), nullptr, Stride24(13), 13, 9, 4));
  EXPECT_EQ(Bytes(source.size(), 0xEE), untouched);
}

TEST_F(ScanBufferTest, Add24AveragesTheRectangleIntoTheDestination) {
  Bytes source = PatternRows(8, 6);
  Bytes destination(size_t(Stride24(10)) * 7, 0x80);
  // Tolva_Add24 changes its destination in place, so the starting rows are kept for the reference
  // calculation.
  Bytes original = destination;
  // The 5 x 4 rectangle goes from (1, 2) in the source to (2, 1) in the destination. It reaches
  // the last source row, 2 + 4 = 6, and the differing offsets would show if the two were mixed up.
  ASSERT_EQ(0, Tolva_Add24(destination.data(), Stride24(10), 10, 7, 2, 1, source.data(),
                           Stride24(8), 8, 6, 1, 2, 5, 4));
  DibHolder from(ImageOfRows(source, 8, 6));
  // The reference starts from the saved rows, because Dib24Add also averages into what its target
  // already holds.
  DibHolder into(ImageOfRows(original, 10, 7));
  ASSERT_EQ(0, Dib24Add(into, 2, 1, from, 1, 2, 5, 4, 1));
  EXPECT_EQ(PixelArea(into), destination);
  // Without this check the test would also pass if both calls had changed nothing.
  EXPECT_NE(original, destination);
  // A rectangle Dib24Add refuses leaves the destination; the result is still 0.
  Bytes kept = destination;
  // The rectangle would end at column 8 + 5 = 13 of a destination 10 pixels wide.
  EXPECT_EQ(0, Tolva_Add24(destination.data(), Stride24(10), 10, 7, 8, 1, source.data(),
                           Stride24(8), 8, 6, 0, 0, 5, 4));
  EXPECT_EQ(kept, destination);
  EXPECT_EQ(-1, Tolva_Add24(nullptr, 32, 10, 7, 0, 0, source.data(), 24, 8, 6, 0, 0, 1, 1));
  EXPECT_EQ(-1, Tolva_Add24(destination.data(), 32, 10, 7, 0, 0, nullptr, 24, 8, 6, 0, 0, 1, 1));
  EXPECT_EQ(-1,
            Tolva_Add24(destination.data(), 0, 10, 7, 0, 0, source.data(), 24, 8, 6, 0, 0, 1, 1));
  EXPECT_EQ(-1,
            Tolva_Add24(destination.data(), 32, 10, 7, 0, 0, source.data(), 0, 8, 6, 0, 0, 1, 1));
  EXPECT_EQ(kept, destination);
}

// ---- Allocation failures in the wrapping operations ----

class ScanBufferSweep : public ScanBufferTest {
 protected:
  void SetUp() override {
    // The base SetUp has to come first: TearDown runs even for a skipped test and compares against
    // the count taken there.
    ScanBufferTest::SetUp();
    if (!CanInjectAllocationFailures()) GTEST_SKIP() << "no fault injection on this target";
  }
  // `run` writes into `destination`; a failure leaves it as it was (and gives 0).
  void Sweep(Bytes& destination, const std::function<int()>& run) {
    const Bytes original = destination;
    int failures = SweepAllocationFailures([&] {
      // The starting bytes are restored before every run, so that a change left by one run cannot
      // be taken for the success of the next.
      destination = original;
      EXPECT_EQ(0, run());
      // The return value is 0 either way, so success is recognised by changed bytes. An operation
      // passed to Sweep must therefore alter its destination when it works, or no run would ever
      // count as successful.
      return destination != original;
    });
    // At least two separate allocations must have been made to fail on the way to a successful
    // run.
    EXPECT_GE(failures, 2);
  }
};

TEST_F(ScanBufferSweep, Zoom24) {
  Bytes source = PatternRows(20, 12);
  // The size is that of a 7 x 5 image at the DIB stride: 21 bytes round up to 24, times 5 rows.
  Bytes destination(size_t(Stride24(7)) * 5, 0xEE);
  Sweep(destination, [&] {
    return Tolva_Zoom24(source.data(), Stride24(20), 20, 12, destination.data(), Stride24(7), 7, 5);
  });
}

TEST_F(ScanBufferSweep, Mosaic24) {
  Bytes source = PatternRows(11, 7);
  Bytes destination(source.size(), 0xEE);
  Sweep(destination,
        [&] { return Tolva_Mosaic24(source.data(), destination.data(), Stride24(11), 11, 7, 3); });
}

TEST_F(ScanBufferSweep, Add24) {
  Bytes source = PatternRows(6, 5);
  Bytes destination(size_t(Stride24(9)) * 8, 0x40);
  Sweep(destination, [&] {
    // The whole 6 x 5 source is added at (1, 1) and ends at column 7 and row 6, inside the 9 x 8
    // destination, so only a failed allocation can leave the destination unchanged.
    return Tolva_Add24(destination.data(), Stride24(9), 9, 8, 1, 1, source.data(), Stride24(6), 6,
                       5, 0, 0, 6, 5);
  });
}

}  // namespace
