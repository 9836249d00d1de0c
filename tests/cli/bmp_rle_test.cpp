// The tool's plain-image helper: RLE8 and RLE4 bodies expanded as ImageMagick
// decodes them (files coded here around its pixels, and hand-made ones with every
// escape), top-down images turned over, and hostile run-length data clipped to the
// image.
#include <gtest/gtest.h>
#include <string.h>

#include "tests/cli/cli_support.h"
#include "tests/files/bmp_interop_support.h"
#include "tests/support/alloc_sweep.h"
#include "tests/support/bmp_files.h"
#include "tests/support/dib_builder.h"
#include "tools/rastra/bmp_rle.h"

using namespace rastra_test;
using rastra_cli::ToPlainBottomUp;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes BodyOfFile(const Bytes& file) { return Bytes(file.begin() + 14, file.end()); }

// Run-length data with zeros after it up to a 4-byte boundary, as writers store it
// (ImageMagick reads 2 bytes past the end-of-bitmap code and refuses a file that
// ends right after it).
Bytes Padded(Bytes data) {
  data.resize((data.size() + 2 + 3) / 4 * 4, 0);
  return data;
}

class BmpRle : public ::testing::Test {
 protected:
  HGLOBAL Load(const Bytes& file, const char* name = "in.bmp") {
    std::string path = dir.Path(name);
    WriteFileBytes(path, file);
    int width, height, bits, status;
    return DibReadEx(path.c_str(), &width, &height, &bits, &status);
  }
  // The helper's plain image of a file, checked to be plain and bottom-up.
  HGLOBAL Plain(const Bytes& file) {
    DibHolder stored(Load(file));
    EXPECT_NE(nullptr, stored.get());
    HGLOBAL plain = nullptr;
    EXPECT_EQ(0, ToPlainBottomUp(stored, &plain));
    if (plain == nullptr) return nullptr;
    Bytes block = BlockBytes(plain);
    EXPECT_EQ(uint32_t(BI_RGB), GetLe(block, 16, 4));
    EXPECT_GT(int32_t(GetLe(block, 8, 4)), 0);
    return plain;
  }
  TempDir dir;
};

// Every escape: encoded runs, end of line, delta, absolute runs of odd and even
// length (the odd ones padded), end of bitmap; pixels no code reaches are index 0.
const Bytes kRle8 = {3, 5, 0, 3, 1, 2, 3, 0,           // row 0: 5 5 5 1 2 3
                     0, 0,                             // end of line
                     2, 7, 0, 2, 1, 1,                 // row 1: 7 7, then delta (+1, +1)
                     3, 4, 0, 0,                       // row 2 from x = 3: 4 4 4
                     0, 4, 9, 8, 7, 6,                 // row 3: 9 8 7 6
                     0, 1};                            // end of bitmap
const Bytes kRle4 = {5, 0x12, 0,    3,    0x34, 0x50,  // row 0: 1 2 1 2 1, then 3 4 5 (padded)
                     0, 0,                             // end of line
                     0, 2,    2,    0,                 // delta (+2, 0)
                     0, 5,    0xAB, 0xCD, 0xE0, 0,     // row 1 from x = 2: A B C D E
                     0, 2,    1,    1,                 // delta (+1, +1): row 2, x = 8
                     0, 0,    4,    0xF0,              // row 3: F 0 F 0
                     0, 1};

TEST_F(BmpRle, HandMadeRunsWithEveryEscapeDecodeAsImageMagickDecodesThem) {
  if (!HaveImageMagick()) GTEST_SKIP() << "convert-im6.q16 is not available here";
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {{"RLE8", RleFile(6, 4, 8, BI_RLE8, Padded(kRle8))},
               {"RLE4", RleFile(9, 4, 4, BI_RLE4, Padded(kRle4))}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.Path("rle.bmp");
    WriteFileBytes(path, c.file);
    DibHolder plain(Plain(c.file));
    ASSERT_NE(nullptr, plain.get());
    int bits[3];
    EXPECT_EQ(ImageMagickRgb(dir, path), ImageRgb(plain, bits));
  }
}

// ImageMagick's pixels of many colours, run-length coded here (encoded and
// absolute runs as writers choose them).
TEST_F(BmpRle, RunLengthFilesOfImageMagicksPixelsDecodeToThem) {
  if (!HaveImageMagick()) GTEST_SKIP() << "convert-im6.q16 is not available here";
  struct Case {
    const char* name;
    int colours, bitCount;
    uint32_t compression;
  } cases[] = {{"RLE8", 40, 8, BI_RLE8}, {"RLE4", 12, 4, BI_RLE4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string raw = dir.Path("made.rgb");
    ASSERT_TRUE(ImageMagick("-size 61x23 plasma:fractal -seed 7 -colors " +
                            std::to_string(c.colours) + " -depth 8 " + Quoted("rgb:" + raw)));
    Bytes rgb = ReadFileBytes(raw);
    ASSERT_EQ(size_t(61 * 23 * 3), rgb.size());
    Bytes file = BmpFile(rgb, 61, 23, {40, c.bitCount, c.compression});
    ASSERT_FALSE(file.empty()) << "more colours than the depth holds";
    std::string path = dir.Write("made.bmp", file);
    DibHolder plain(Plain(file));
    ASSERT_NE(nullptr, plain.get());
    int bits[3];
    EXPECT_EQ(rgb, ImageRgb(plain, bits));
    EXPECT_EQ(ImageMagickRgb(dir, path), ImageRgb(plain, bits));
    // The plain image is one the operations take.
    COLORREF colour = 0;
    EXPECT_EQ(0, DibGetPixelColor(plain, 60, 22, &colour));
  }
}

TEST_F(BmpRle, ExactIndicesOfTheEscapes) {
  DibHolder plain(Plain(RleFile(6, 4, 8, BI_RLE8, kRle8)));
  ASSERT_NE(nullptr, plain.get());
  Pixels expected = {9, 8, 7, 6, 0, 0,   // top row: the file's last
                     0, 0, 0, 4, 4, 4,   //
                     7, 7, 0, 0, 0, 0,   //
                     5, 5, 5, 1, 2, 3};  // bottom row: the file's first
  EXPECT_EQ(expected, ReadPixels(plain));
  DibHolder plain4(Plain(RleFile(9, 4, 4, BI_RLE4, kRle4)));
  ASSERT_NE(nullptr, plain4.get());
  Pixels expected4 = {15, 0, 15, 0,  0,  0,  0,  0, 0,  //
                      0,  0, 0,  0,  0,  0,  0,  0, 0,  // the delta's row, nothing after x = 8
                      0,  0, 10, 11, 12, 13, 14, 0, 0,  //
                      1,  2, 1,  2,  1,  3,  4,  5, 0};
  EXPECT_EQ(expected4, ReadPixels(plain4));
}

TEST_F(BmpRle, TopDownImagesAreTurnedBottomUp) {
  DibHolder source(MakeDib({3,
                            2,
                            24,
                            {RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9), RGB(10, 11, 12),
                             RGB(13, 14, 15), RGB(16, 17, 18)}}));
  Bytes block = BlockBytes(source);
  // The same picture stored top row first.
  ASSERT_EQ(40u + 2 * 12, block.size());
  Bytes topDown = block;
  memcpy(&topDown[40], &block[52], 12);
  memcpy(&topDown[52], &block[40], 12);
  int32_t negative = -2;
  memcpy(&topDown[8], &negative, 4);
  DibHolder stored(BlockFrom(topDown));
  HGLOBAL plain = nullptr;
  ASSERT_EQ(0, ToPlainBottomUp(stored, &plain));
  DibHolder holder(plain);
  EXPECT_EQ(block, BlockBytes(plain));
  EXPECT_EQ(topDown, BlockBytes(stored)) << "the input is left as it is";
  // A plain bottom-up image is copied.
  HGLOBAL copy = nullptr;
  ASSERT_EQ(0, ToPlainBottomUp(source, &copy));
  DibHolder copyHolder(copy);
  EXPECT_NE(source.get(), copy);
  EXPECT_EQ(block, BlockBytes(copy));
}

// Runs and deltas past a row or the image, data cut inside a run: clipped to the
// image, nothing written outside it, the rest of the picture as far as it goes.
TEST_F(BmpRle, HostileRunsAndDeltasAreClipped) {
  struct Case {
    const char* name;
    Bytes data;
    Pixels expected;  // 4 x 2, top row first
  } cases[] = {
      {"run past the row", {200, 3, 0, 0, 1, 4, 0, 1}, {4, 0, 0, 0, 3, 3, 3, 3}},
      {"absolute run past the row", {0, 6, 1, 2, 3, 4, 5, 6, 1, 9, 0, 1}, {0, 0, 0, 0, 1, 2, 3, 4}},
      {"delta past the image", {1, 5, 0, 2, 255, 255, 1, 6, 0, 1}, {0, 0, 0, 0, 5, 0, 0, 0}},
      {"delta past the row", {0, 2, 100, 0, 2, 7, 0, 0, 1, 8, 0, 1}, {8, 0, 0, 0, 0, 0, 0, 0}},
      {"rows past the image", {0, 0, 0, 0, 0, 0, 0, 0, 4, 9, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"absolute run cut by the end", {2, 1, 0, 200, 5, 5}, {0, 0, 0, 0, 1, 1, 0, 0}},
      {"no end of bitmap", {4, 2, 0, 0, 4, 3}, {3, 3, 3, 3, 2, 2, 2, 2}},
      {"delta cut by the end", {1, 1, 0, 2, 1}, {0, 0, 0, 0, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DibHolder plain(Plain(RleFile(4, 2, 8, BI_RLE8, c.data)));
    ASSERT_NE(nullptr, plain.get());
    EXPECT_EQ(40u + 1024u + 8u, BlockBytes(plain).size());
    EXPECT_EQ(c.expected, ReadPixels(plain));
  }
  // A long stream of deltas and runs over a 1 x 1 image ends at once.
  Bytes flood;
  for (int i = 0; i < 100000; i++) flood.insert(flood.end(), {255, 1, 0, 2, 255, 0});
  DibHolder plain(Plain(RleFile(1, 1, 8, BI_RLE8, flood)));
  ASSERT_NE(nullptr, plain.get());
  EXPECT_EQ(Pixels{1}, ReadPixels(plain));
}

TEST_F(BmpRle, ImagesThatAreNotRunsOrRowsAreRefused) {
  HGLOBAL plain = reinterpret_cast<HGLOBAL>(1);
  EXPECT_EQ(-3, ToPlainBottomUp(nullptr, &plain));
  EXPECT_EQ(nullptr, plain);
  Bytes rle8 = BodyOfFile(RleFile(4, 2, 8, BI_RLE8, {4, 1, 0, 1}));
  struct Case {
    const char* name;
    uint32_t compression;
    int bitCount;
    int32_t height;
    uint32_t headerSize;
  } cases[] = {
      {"JPEG", 4, 8, 2, 40},
      {"PNG", 5, 8, 2, 40},
      {"RLE4 on 8 bits", BI_RLE4, 8, 2, 40},
      {"RLE8 top-down", BI_RLE8, 8, -2, 40},
      {"108-byte header", BI_RLE8, 8, 2, 108},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = rle8;
    memcpy(&bytes[0], &c.headerSize, 4);
    memcpy(&bytes[8], &c.height, 4);
    uint16_t bits = uint16_t(c.bitCount);
    memcpy(&bytes[14], &bits, 2);
    memcpy(&bytes[16], &c.compression, 4);
    DibHolder dib(BlockFrom(bytes));
    EXPECT_EQ(-20, ToPlainBottomUp(dib, &plain));
    EXPECT_EQ(nullptr, plain);
  }
  // A colour table claimed past the block.
  Bytes bytes = rle8;
  uint32_t colours = 60000;
  memcpy(&bytes[32], &colours, 4);
  DibHolder dib(BlockFrom(bytes));
  EXPECT_EQ(-20, ToPlainBottomUp(dib, &plain));
}

TEST_F(BmpRle, AllocationFailuresGiveOutOfMemoryAndNoImage) {
  DibHolder stored(Load(RleFile(6, 4, 8, BI_RLE8, kRle8)));
  ASSERT_NE(nullptr, stored.get());
  Bytes before = BlockBytes(stored);
  int failures = SweepNewImageFailures([&](int* status) {
    HGLOBAL plain = nullptr;
    *status = ToPlainBottomUp(stored, &plain);
    EXPECT_EQ(before, BlockBytes(stored));
    return plain;
  });
  if (CanInjectAllocationFailures()) {
    EXPECT_EQ(1, failures);
  }
}

}  // namespace
