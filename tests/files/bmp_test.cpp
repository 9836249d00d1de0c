// BMP files through the exports: the writers' exact bytes, round trips, the header
// versions the reader brings into the library's form, and every failure code.
#include <gtest/gtest.h>
#include <string.h>

#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/files.h"
#ifndef _WIN32
#include "platform/win32_testing.h"
#endif

using namespace rastra_test;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The 14 bytes are 2 for the signature, then 4 each for the size, the two reserved 16-bit fields
// as a single zero, and the offset. Neither number is checked, so a test can pass a size or an
// offset that does not fit its file.
Bytes FileHeader(uint32_t size, uint32_t offBits) {
  Bytes out = {'B', 'M'};
  PutLe(out, size, 4);
  PutLe(out, 0, 4);
  PutLe(out, offBits, 4);
  return out;
}

// A BITMAPINFOHEADER-style header of `size` bytes (40, 52, 56, 108 or 124), masks
// at 40 for the larger ones.
Bytes InfoHeader(uint32_t size, int width, int height, int bitCount, uint32_t compression,
                 uint32_t clrUsed = 0, std::vector<uint32_t> masks = {}) {
  Bytes out;
  PutLe(out, size, 4);
  PutLe(out, uint32_t(width), 4);
  // A negative height keeps its two's complement bits through the cast: -2 is stored as FE FF FF
  // FF, which marks a top-down image.
  PutLe(out, uint32_t(height), 4);
  PutLe(out, 1, 2);
  PutLe(out, uint32_t(bitCount), 2);
  PutLe(out, compression, 4);
  PutLe(out, 0, 4);  // biSizeImage
  PutLe(out, 2835, 4);
  PutLe(out, 2835, 4);
  PutLe(out, clrUsed, 4);
  PutLe(out, 0, 4);
  for (uint32_t mask : masks) PutLe(out, mask, 4);
  // The fields above fill exactly 40 bytes. The resize pads a larger header with zeros, and it
  // also cuts masks that do not fit: four masks in a 52-byte header lose the fourth, because only
  // 12 bytes remain after byte 40.
  out.resize(size, 0);
  return out;
}

// A whole BMP file of a body, with bfOffBits right after `headerAndColours` bytes.
Bytes BmpFile(const Bytes& headerAndColours, const Bytes& pixels) {
  // With a plain 40-byte header the offset is 14 + 40 = 54. A test that needs a gap before the
  // pixels, or a wrong size field, has to call FileHeader itself.
  uint32_t offBits = uint32_t(14 + headerAndColours.size());
  return Concat({FileHeader(uint32_t(offBits + pixels.size()), offBits), headerAndColours, pixels});
}

// A 40-byte-header file without its 14-byte file header is byte for byte the memory block, which
// is why tests compare this with BlockBytes. The file must hold at least 14 bytes.
Bytes BodyOf(const Bytes& file) { return Bytes(file.begin() + 14, file.end()); }

struct Read {
  HGLOBAL image;
  // -7 is a value that no test expects from the library, so an output that the reader left alone
  // can be told from one it stored.
  int width = -7, height = -7, bitCount = -7, status = -7;
};

// The handle in the result has no owner yet. A test that expects an image hands it to a DibHolder
// before its first ASSERT, so an early return does not lose the block.
Read ReadBmp(const std::string& path) {
  Read r;
  r.image = DibReadEx(path.c_str(), &r.width, &r.height, &r.bitCount, &r.status);
  return r;
}

class Bmp : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) { return dir.Write(name, bytes); }
  TempDir dir;
};

// ---- Writing -------------------------------------------------------------------

struct WholeCase {
  const char* name;
  int width, height, bitCount;
  std::vector<DWORD> masks;
  // Zero leaves the header as MakeDib built it; another value is written into biClrUsed
  // afterwards, without making the block smaller.
  uint32_t clrUsed;
  uint32_t offBits;
};

class BmpWriteWhole : public Bmp, public ::testing::WithParamInterface<WholeCase> {};

TEST_P(BmpWriteWhole, IsAFileHeaderThenTheBlockAsItIs) {
  const WholeCase& c = GetParam();
  Pixels pixels;
  // Multiplying the index by a large odd constant spreads the bits, and the mask cuts each value
  // to the depth: 1 for 1 bit, 0xFFFFFF for 24. At 32 bits the shift stops at 31, since shifting a
  // 32-bit value by 32 is undefined, so the top bit stays clear there.
  for (int i = 0; i < c.width * c.height; i++)
    pixels.push_back(uint32_t(i * 0x1F3D5B79u) & ((1u << (c.bitCount < 32 ? c.bitCount : 31)) - 1));
  DibHolder dib(MakeDib({c.width, c.height, c.bitCount, pixels, {}, c.masks}));
  if (c.clrUsed != 0) {
    // A short colour table: the pixels then follow its 16 entries in the block.
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    header->biClrUsed = c.clrUsed;
    GlobalUnlock(dib);
  }
  std::string path = dir.Path("whole.bmp");
  ASSERT_EQ(0, DibWriteEx(path.c_str(), dib, 0, 0, -1, -1));
  Bytes file = ReadFileBytes(path);
  Bytes block = BlockBytes(dib);
  // Rows are rounded up to whole 32-bit units. Three 24-bit pixels are 72 bits, (72 + 31) / 32 = 3
  // units, so 12 bytes; the two rows then give a file of 54 + 24 = 78 bytes.
  int64_t stride = (int64_t(c.width) * c.bitCount + 31) / 32 * 4;
  size_t expected = c.offBits + size_t(stride) * c.height;
  ASSERT_EQ(expected, file.size());
  EXPECT_EQ(0x4D42u, GetLe(file, 0, 2));
  EXPECT_EQ(expected, GetLe(file, 2, 4));
  EXPECT_EQ(0u, GetLe(file, 6, 4));
  EXPECT_EQ(c.offBits, GetLe(file, 10, 4));
  // Only the first part of the block is compared, because a shortened colour table leaves the
  // block longer than the image it now describes. With 16 colours the file is 118 + 8 = 126 bytes,
  // so 112 bytes of the block count.
  EXPECT_EQ(Bytes(block.begin(), block.begin() + (expected - 14)), BodyOf(file));

  // Writing the whole rectangle explicitly is the same request.
  std::string again = dir.Path("again.bmp");
  ASSERT_EQ(0, DibWriteEx(again.c_str(), dib, 0, 0, c.width, c.height));
  EXPECT_EQ(file, ReadFileBytes(again));
}

// Each offset is 54 plus the colour area: nothing for 24 bits or plain 16, 2 x 4 = 8 for mono, 16
// x 4 = 64 for nibbles, 256 x 4 = 1024 for bytes, and three 4-byte masks = 12 for bit fields.
INSTANTIATE_TEST_SUITE_P(
    Depths, BmpWriteWhole,
    ::testing::Values(WholeCase{"Rgb24x3x2", 3, 2, 24, {}, 0, 54},
                      WholeCase{"Mono", 9, 3, 1, {}, 0, 62},
                      WholeCase{"Nibbles", 5, 2, 4, {}, 0, 118},
                      WholeCase{"Bytes", 3, 2, 8, {}, 0, 1078},
                      WholeCase{"BytesSixteenColours", 3, 2, 8, {}, 16, 118},
                      WholeCase{"BitFields16", 3, 2, 16, {0x7C00, 0x03E0, 0x001F}, 0, 66},
                      WholeCase{"Plain16", 3, 2, 16, {}, 0, 54},
                      WholeCase{"BitFields32", 2, 2, 32, {0xFF0000, 0xFF00, 0xFF}, 0, 66}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Bmp, WrittenImagesReadBackAsIdenticalBlocks) {
  for (int bitCount : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(bitCount);
    // Seven columns leave padding at every depth here except 32 bits; at 24 bits, for example, 21
    // pixel bytes sit in a 24-byte row. Padding therefore takes part in the round trip.
    Pixels pixels;
    // The remainder keeps each value inside the range of its depth, 0 to 1 for mono and 0 to 15
    // for nibbles. Deeper images use values below 256.
    for (int i = 0; i < 7 * 3; i++)
      pixels.push_back(uint32_t(i * 37 + 5) % (bitCount == 1 ? 2 : bitCount == 4 ? 16 : 256));
    std::vector<DWORD> masks;
    if (bitCount == 16) masks = {0xF800, 0x07E0, 0x001F};
    if (bitCount == 32) masks = {0xFF0000, 0xFF00, 0xFF};
    std::vector<COLORREF> colours = {RGB(1, 2, 3), RGB(250, 128, 7)};
    DibHolder dib(MakeDib(
        {7, 3, bitCount, pixels, bitCount <= 8 ? colours : std::vector<COLORREF>{}, masks}));
    std::string path = dir.Path("round.bmp");
    ASSERT_EQ(0, DibWriteEx(path.c_str(), dib, 0, 0, -1, -1));
    Read r = ReadBmp(path);
    DibHolder back(r.image);
    ASSERT_NE(nullptr, back.get());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(7, r.width);
    EXPECT_EQ(3, r.height);
    EXPECT_EQ(bitCount, r.bitCount);
    EXPECT_EQ("", BlockDifference(dib, back));
  }
}

TEST_F(Bmp, RectangleOf24BitImageGetsItsOwnHeaderAndPaddedRows) {
  // 3 x 2; a COLORREF 0x00BBGGRR is stored as the bytes BB GG RR.
  DibHolder dib(MakeDib({3, 2, 24, {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112}}));
  std::string path = dir.Path("rect.bmp");
  ASSERT_EQ(0, DibWriteEx(path.c_str(), dib, 1, 0, 2, 2));
  Bytes file = ReadFileBytes(path);
  // Two pixels take 6 bytes, padded to 8, so two rows give 54 + 16 = 70. Copying the source's
  // 12-byte rows would give 78.
  ASSERT_EQ(70u, file.size());
  EXPECT_EQ(70u, GetLe(file, 2, 4));
  EXPECT_EQ(54u, GetLe(file, 10, 4));
  Bytes block = BlockBytes(dib);
  // The rest of the header must come over from the source unchanged. All three new values are
  // below 256 and the upper bytes of those fields are already zero, so setting the low byte of
  // each is enough.
  Bytes header(block.begin(), block.begin() + 40);
  header[4] = 2;    // biWidth
  header[8] = 2;    // biHeight
  header[20] = 16;  // biSizeImage: 2 rows of 8 bytes
  EXPECT_EQ(header, Bytes(file.begin() + 14, file.begin() + 54));
  // Bottom row first; each row 6 pixel bytes and 2 zeros.
  Bytes rows = {0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0, 0, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0, 0};
  EXPECT_EQ(rows, Bytes(file.begin() + 54, file.end()));
}

struct PackedCase {
  const char* name;
  int width, bitCount;
  Bytes sourceRow;  // the source's one row, padding included
  int x, w;
  Bytes outputRow;
};

class BmpWritePacked : public Bmp, public ::testing::WithParamInterface<PackedCase> {};

// Rounding x up to a whole byte means that pixels are copied without shifting bits. At 1 bit, x =
// 3 gives byte (3 + 7) / 8 = 1, and x = 31 gives byte 4, which is already past a 4-byte row.
TEST_P(BmpWritePacked, RectangleStartsAtTheFirstByteBoundaryAtOrAfterX) {
  const PackedCase& c = GetParam();
  DibHolder dib(MakeDib({c.width, 1, c.bitCount}));
  {
    auto* block = static_cast<uint8_t*>(GlobalLock(dib));
    // The row is written as raw bytes so that its padding is exact too. The table before it is 8
    // bytes at 1 bit and 64 at 4 bits; this expression and the one for offBits below cover just
    // these two depths, so a case with another depth needs both changed.
    memcpy(block + 40 + (c.bitCount == 1 ? 8 : 64), c.sourceRow.data(), c.sourceRow.size());
    GlobalUnlock(dib);
  }
  std::string path = dir.Path("packed.bmp");
  ASSERT_EQ(0, DibWriteEx(path.c_str(), dib, c.x, 0, c.w, 1));
  Bytes file = ReadFileBytes(path);
  uint32_t offBits = 14 + 40 + (c.bitCount == 1 ? 8 : 64);
  ASSERT_EQ(offBits + c.outputRow.size(), file.size());
  // The header keeps the width asked for even when the start moves: x = 3 with width 8 yields
  // columns 8 to 15, still declared as 8 wide. Byte 18 is biWidth, 4 bytes into the info header.
  EXPECT_EQ(uint32_t(c.w), GetLe(file, 18, 4));
  EXPECT_EQ(c.outputRow, Bytes(file.begin() + offBits, file.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, BmpWritePacked,
    ::testing::Values(
        // 1 bit, x = 3: the rectangle starts at byte 1, pixel column 8.
        PackedCase{"MonoFromColumnThree", 16, 1, {0xAA, 0x5B, 0, 0}, 3, 8, {0x5B, 0, 0, 0}},
        PackedCase{"MonoAtZero", 16, 1, {0xAA, 0x5B, 0, 0}, 0, 9, {0xAA, 0x5B, 0, 0}},
        // The last column of a 32-pixel row starts past the row: written as 0.
        PackedCase{"MonoPastTheRow", 32, 1, {0xFF, 0xFF, 0xFF, 0xFF}, 31, 1, {0, 0, 0, 0}},
        // 4 bits, x = 1: byte (1 + 1) / 2 = 1; 3 pixels take 2 bytes.
        PackedCase{"NibblesFromColumnOne", 6, 4, {0x12, 0x34, 0x56, 0}, 1, 3, {0x34, 0x56, 0, 0}},
        PackedCase{"NibblesFromColumnTwo", 6, 4, {0x12, 0x34, 0x56, 0}, 2, 4, {0x34, 0x56, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Bmp, RectangleOfPaletteImageCarriesTheColourTable) {
  DibHolder dib(
      MakeDib({4, 3, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {RGB(9, 8, 7), RGB(1, 2, 3)}}));
  std::string path = dir.Path("palette.bmp");
  // Row 1 is the middle one of three, so it is the same row counted from the top or from the
  // bottom. Its pixels are 4, 5, 6, 7, and columns 1 and 2 give the 5 and 6 expected below.
  ASSERT_EQ(0, DibWriteEx(path.c_str(), dib, 1, 1, 2, 1));
  Bytes file = ReadFileBytes(path);
  ASSERT_EQ(1078u + 4, file.size());
  EXPECT_EQ(1078u, GetLe(file, 10, 4));
  Bytes block = BlockBytes(dib);
  // The whole table of 256 entries is carried, 1024 bytes, although only two colours were given
  // and the rectangle uses indices 5 and 6.
  EXPECT_EQ(Bytes(block.begin() + 40, block.begin() + 1064),
            Bytes(file.begin() + 54, file.begin() + 1078));
  EXPECT_EQ((Bytes{5, 6, 0, 0}), Bytes(file.begin() + 1078, file.end()));
}

struct WriteFailure {
  const char* name;
  int x, y, w, h;
  int status;
};

class BmpWriteRefuses : public Bmp, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(BmpWriteRefuses, BadRectangles) {
  const WriteFailure& c = GetParam();
  // The image has to be 24-bit: Dib24Write answers -22 to another depth before it looks at the
  // rectangle, and the two writers could then not share one expected status.
  DibHolder dib(MakeDib({4, 3, 24}));
  std::string path = dir.Path("refused.bmp");
  EXPECT_EQ(c.status, DibWriteEx(path.c_str(), dib, c.x, c.y, c.w, c.h));
  EXPECT_EQ(c.status, Dib24Write(path.c_str(), dib, c.x, c.y, c.w, c.h));
  EXPECT_TRUE(ReadFileBytes(path).empty()) << "nothing is created";
#ifndef _WIN32
  // A refusal that returned early without unlocking the image would leave a count here.
  EXPECT_EQ(0u, PlatformTestLockCount(dib));
#endif
}

// The image is 4 x 3, so x 1 with width 4 ends at 5 and y 2 with height 2 ends at 4, each one too
// far. A size of -1 stands for the whole image only when both sizes are -1 and both origins are 0.
INSTANTIATE_TEST_SUITE_P(Rectangles, BmpWriteRefuses,
                         ::testing::Values(WriteFailure{"NegativeX", -1, 0, 1, 1, -1},
                                           WriteFailure{"NegativeY", 0, -1, 1, 1, -1},
                                           WriteFailure{"WholeWidthOnly", 0, 0, -1, 3, -1},
                                           WriteFailure{"WholeHeightOnly", 0, 0, 4, -1, -1},
                                           WriteFailure{"ZeroWidth", 0, 0, 0, 1, -1},
                                           WriteFailure{"ZeroHeight", 0, 0, 1, 0, -1},
                                           WriteFailure{"PastTheRight", 1, 0, 4, 1, -1},
                                           WriteFailure{"PastTheBottom", 0, 2, 1, 2, -1},
                                           WriteFailure{"WholeButMoved", 1, 0, -1, -1, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Bmp, WritersRefuseWhatIsNotAnImage) {
  std::string path = dir.Path("refused.bmp");
  // The two writers differ on a null image, -1 against -3, while for a truncated block they agree
  // on -3. Callers may depend on either code.
  EXPECT_EQ(-1, DibWriteEx(path.c_str(), nullptr, 0, 0, -1, -1));
  EXPECT_EQ(-3, Dib24Write(path.c_str(), nullptr, 0, 0, -1, -1));
  // A block shorter than its header declares cannot be locked as an image.
  DibHolder dib(MakeDib({4, 3, 24}));
  Bytes bytes = BlockBytes(dib);
  bytes.pop_back();
  DibHolder truncated(BlockFrom(bytes));
  EXPECT_EQ(-3, DibWriteEx(path.c_str(), truncated, 0, 0, -1, -1));
  EXPECT_EQ(-3, Dib24Write(path.c_str(), truncated, 0, 0, -1, -1));
  // A depth that is not a DIB depth, checked before the rectangle.
  Bytes odd = InfoHeader(40, 4, 3, 2, BI_RGB);
  // Three rows of four 2-bit pixels need 12 bytes, and even a 4-entry table would add only 16. The
  // 64 bytes keep the block long enough, so the refusal comes from the depth and not from a short
  // block.
  odd.resize(40 + 64, 0);
  DibHolder twoBit(BlockFrom(odd));
  EXPECT_EQ(-20, DibWriteEx(path.c_str(), twoBit, 0, 0, -1, -1));
  EXPECT_EQ(-20, DibWriteEx(path.c_str(), twoBit, 0, 0, 9, 9));
  // Dib24Write takes 24 bits only, before looking at the rectangle.
  DibHolder eight(MakeDib({4, 3, 8}));
  EXPECT_EQ(-22, Dib24Write(path.c_str(), eight, 0, 0, -1, -1));
  // This rectangle alone would give -1, so -22 shows that the depth is tested first.
  EXPECT_EQ(-22, Dib24Write(path.c_str(), eight, -1, 0, 1, 1));
  EXPECT_TRUE(ReadFileBytes(path).empty());
  // The untruncated image goes through with the same path, so the path was not what caused the
  // refusals. This has to follow the check for an empty file, because it creates that file.
  EXPECT_EQ(0, Dib24Write(path.c_str(), dib, 0, 0, -1, -1));
}

TEST_F(Bmp, WritersReportFilesThatCannotBeCreatedOrFilled) {
  DibHolder dib(MakeDib({4, 3, 24}));
  std::string missing = dir.Path("no-such-directory/out.bmp");
  EXPECT_EQ(-4, DibWriteEx(missing.c_str(), dib, 0, 0, -1, -1));
  EXPECT_EQ(-4, DibWriteEx(missing.c_str(), dib, 1, 1, 2, 2));
  // The path here is the directory itself, which cannot be opened as a file for writing.
  EXPECT_EQ(-4, DibWriteEx(dir.path().c_str(), dib, 0, 0, -1, -1));
#ifndef _WIN32
  // A full device takes none of the bytes.
  HFILE probe = _lcreat("/dev/full", 0);
  // The device does not exist on every system, so it is tried first and this part is skipped where
  // it cannot be opened. The whole image and the rectangle are both written because each must
  // report the failure and release its lock.
  if (probe != HFILE_ERROR) {
    _lclose(probe);
    EXPECT_EQ(-6, DibWriteEx("/dev/full", dib, 0, 0, -1, -1));
    EXPECT_EQ(-6, DibWriteEx("/dev/full", dib, 1, 1, 2, 2));
    EXPECT_EQ(0u, PlatformTestLockCount(dib));
  }
  EXPECT_EQ(0L, PlatformTestOpenFiles());
#endif
}

// ---- Reading -------------------------------------------------------------------

TEST_F(Bmp, ReaderFailuresFreeEverythingAndCloseTheFile) {
  // Two 24-bit pixels take 6 bytes padded to 8, so two rows need 16. Dropping one byte further
  // down is then enough to make the rows short.
  Bytes plain = BmpFile(InfoHeader(40, 2, 2, 24, BI_RGB), Bytes(16, 0x55));
  Bytes twoBit = BmpFile(InfoHeader(40, 2, 2, 2, BI_RGB), Bytes(8, 0));
  Bytes shortRows = plain;
  shortRows.pop_back();
  // The PNG case has only 16 bytes, too few for a BMP header, and still expects -20 and not -5.
  // The reader must therefore recognise the foreign signature before it judges the length.
  struct Case {
    const char* name;
    Bytes file;
    int status;
  } cases[] = {
      {"only the file header", FileHeader(14, 54), -5},
      {"shorter than the file header", Bytes{'B', 'M', 0, 0}, -5},
      {"a rest shorter than 40 bytes", Concat({FileHeader(53, 54), Bytes(39, 0)}), -5},
      {"rows cut short", shortRows, -5},
      {"PNG", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'},
       -20},
      {"JPEG", Concat({Bytes{0xFF, 0xD8, 0xFF, 0xE0}, Bytes(60, 0)}), -20},
      {"empty", Bytes{}, -5},
      {"bit count 2", twoBit, -20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write("bad.bmp", c.file);
    Read r = ReadBmp(path);
    EXPECT_EQ(nullptr, r.image);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(-7, r.width);  // only the status (and, once known, the depth) is stored
#ifndef _WIN32
    EXPECT_EQ(0L, PlatformTestOpenFiles());
#endif
    int status = 0;
    // Null is passed for the sizes, so those outputs must be optional. The 2-bit file gives -20
    // here as well; -22 is kept for depths that the library knows but Dib24Read does not take.
    EXPECT_EQ(nullptr, Dib24Read(path.c_str(), nullptr, nullptr, &status));
    EXPECT_EQ(c.status, status);
  }
  Read missing = ReadBmp(dir.Path("missing.bmp"));
  EXPECT_EQ(nullptr, missing.image);
  EXPECT_EQ(-4, missing.status);
  // The depth is stored before it is refused.
  Read odd = ReadBmp(Write("two.bmp", twoBit));
  EXPECT_EQ(2, odd.bitCount);
}

TEST_F(Bmp, Dib24ReadRefusesOtherDepthsAfterFillingTheSize) {
  DibHolder dib(MakeDib({5, 4, 8}));
  std::string path = dir.Path("eight.bmp");
  ASSERT_EQ(0, DibWriteEx(path.c_str(), dib, 0, 0, -1, -1));
  int width = 0, height = 0, status = 0;
#ifndef _WIN32
  // The count is taken after the source image exists, so the later comparison shows only what the
  // refused read left behind. The image it loaded to learn the depth must be freed.
  long blocks = PlatformTestLiveBlocks();
#endif
  EXPECT_EQ(nullptr, Dib24Read(path.c_str(), &width, &height, &status));
  EXPECT_EQ(-22, status);
  EXPECT_EQ(5, width);
  EXPECT_EQ(4, height);
#ifndef _WIN32
  EXPECT_EQ(blocks, PlatformTestLiveBlocks());
#endif
  DibHolder rgb(MakeDib({5, 4, 24}));
  ASSERT_EQ(0, DibWriteEx(path.c_str(), rgb, 0, 0, -1, -1));
  DibHolder back(Dib24Read(path.c_str(), &width, &height, &status));
  ASSERT_NE(nullptr, back.get());
  EXPECT_EQ(0, status);
  EXPECT_EQ("", BlockDifference(rgb, back));
}

TEST_F(Bmp, ReaderAllocationFailuresGiveOutOfMemory) {
  std::string plain = Write("plain.bmp", BmpFile(InfoHeader(40, 3, 2, 24, BI_RGB), Bytes(24, 7)));
  std::string large = Write("v5.bmp", BmpFile(InfoHeader(124, 3, 2, 24, BI_RGB), Bytes(24, 7)));
  // The two files take different ways through the reader: the 40-byte header is loaded as stored,
  // while the 124-byte one is converted to another form. Failures have to be clean in both.
  for (const std::string& path : {plain, large}) {
    int failures = SweepNewImageFailures([&](int* status) {
      Read r = ReadBmp(path);
      *status = r.status;
      return r.image;
    });
    if (CanInjectAllocationFailures()) {
      EXPECT_GE(failures, 1);
    }
  }
}

// Dib24Read over a 24-bit file and over one it refuses after reading its header.
TEST_F(Bmp, Dib24ReadAllocationFailuresGiveOutOfMemory) {
  std::string plain = Write("plain.bmp", BmpFile(InfoHeader(40, 3, 2, 24, BI_RGB), Bytes(24, 7)));
  // The callback tells the sweep how a run ended: false for a clean out-of-memory failure, true
  // for a complete result. It frees the image itself, since no holder owns it.
  int failures = SweepAllocationFailures([&] {
    int width = -7, height = -7, status = 99;
    HGLOBAL image = Dib24Read(plain.c_str(), &width, &height, &status);
    if (image == nullptr) {
      EXPECT_EQ(-2, status);
      return false;
    }
    GlobalFree(image);
    return status == 0 && width == 3 && height == 2;
  });
  if (CanInjectAllocationFailures()) {
    EXPECT_GE(failures, 1);
  }
  DibHolder eight(MakeDib({5, 4, 8}));
  std::string path = dir.Path("eight.bmp");
  ASSERT_EQ(0, DibWriteEx(path.c_str(), eight, 0, 0, -1, -1));
  SweepAllocationFailures([&] {
    int status = 99;
    EXPECT_EQ(nullptr, Dib24Read(path.c_str(), nullptr, nullptr, &status));
    // No run of this sweep yields an image, so the status has to separate the outcomes: -2 is a
    // failed allocation, and -22 is the normal refusal that counts as a finished run.
    if (status == -2) return false;
    EXPECT_EQ(-22, status);
    return true;
  });
}

TEST_F(Bmp, FortyByteHeaderLoadsAsStoredWithTrailingBytes) {
  Bytes body = Concat(
      {InfoHeader(40, 2, 1, 8, BI_RGB, 2), Bytes{1, 2, 3, 0, 4, 5, 6, 0}, Bytes{1, 0, 0, 0}});
  Bytes file = Concat({FileHeader(0, 14 + 48), body, Bytes{0xEE, 0xEE}});  // bfSize not checked
  Read r = ReadBmp(Write("stored.bmp", file));
  DibHolder image(r.image);
  ASSERT_NE(nullptr, image.get());
  // The block is everything after the file header, 40 + 8 + 4 bytes of image and the two extra
  // 0xEE bytes, 54 in all. With this header form the reader does not trim to the computed image
  // size.
  EXPECT_EQ(BodyOf(file), BlockBytes(image));
  EXPECT_EQ(2, r.width);
  EXPECT_EQ(1, r.height);
  EXPECT_EQ(8, r.bitCount);
}

TEST_F(Bmp, CompressedFilesLoadAsStoredAndUnknownHeadersAreRefused) {
  // Run-length-encoded 8 bits: 4 pixels of index 1, end of bitmap. Not decoded.
  Bytes rle =
      BmpFile(Concat({InfoHeader(40, 4, 1, 8, BI_RLE8, 2), Bytes(8, 0)}), Bytes{4, 1, 0, 1});
  Read r = ReadBmp(Write("stored.bmp", rle));
  DibHolder image(r.image);
  ASSERT_NE(nullptr, image.get());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(BodyOf(rle), BlockBytes(image));
  // Header sizes no writer makes (48, 109) are no BMP the reader can place.
  for (uint32_t size : {48u, 109u, 200u}) {
    SCOPED_TRACE(size);
    // One 24-bit pixel needs a 4-byte row and gets it, so the file is complete by its own header
    // and only the header size can cause the -20.
    Bytes unknown = BmpFile(InfoHeader(size, 1, 1, 24, BI_RGB), Bytes(4, 9));
    Read u = ReadBmp(Write("unknown.bmp", unknown));
    EXPECT_EQ(nullptr, u.image);
    EXPECT_EQ(-20, u.status);
  }
}

TEST_F(Bmp, LargerHeadersBecomeTheFortyByteForm) {
  std::vector<uint32_t> masks = {0xF800, 0x07E0, 0x001F, 0};
  Bytes pixels = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};  // 2 x 2, 16 bits
  // The masks move from inside the larger header to the 12 bytes after a 40-byte one, and a fourth
  // mask is dropped. The block is 40 + 12 + 8 = 60 bytes whichever header size the file had.
  Bytes expected = Concat({InfoHeader(40, 2, 2, 16, BI_BITFIELDS),
                           Bytes{0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}, pixels});
  for (uint32_t size : {52u, 56u, 108u, 124u}) {
    SCOPED_TRACE(size);
    Read r = ReadBmp(
        Write("v.bmp", BmpFile(InfoHeader(size, 2, 2, 16, BI_BITFIELDS, 0, masks), pixels)));
    DibHolder image(r.image);
    ASSERT_NE(nullptr, image.get());
    EXPECT_EQ(expected, BlockBytes(image));
    EXPECT_EQ(16, r.bitCount);
  }
  // 24 bits with a 108-byte header and a gap that bfOffBits skips; an ICC profile
  // after the pixels is not part of the image.
  Bytes rows = {1, 2, 3, 0, 4, 5, 6, 0};
  Bytes header = InfoHeader(108, 1, 2, 24, BI_RGB);
  Bytes file =
      Concat({FileHeader(0, 14 + 108 + 4), header, Bytes{9, 9, 9, 9}, rows, Bytes(20, 0xCC)});
  Read r = ReadBmp(Write("gap.bmp", file));
  DibHolder image(r.image);
  ASSERT_NE(nullptr, image.get());
  // Unlike a file with a 40-byte header, a converted one is cut to the image: 40 + 2 rows of 4
  // bytes = 48. The gap and the trailing 20 bytes are both gone.
  EXPECT_EQ(Concat({InfoHeader(40, 1, 2, 24, BI_RGB), rows}), BlockBytes(image));
}

TEST_F(Bmp, LargerHeaderWithPaletteKeepsItsTable) {
  Bytes table = {10, 20, 30, 0, 40, 50, 60, 0};
  Bytes rows = {0x80, 0, 0, 0};  // 1 x 1, 1 bit, index 1
  Read r =
      ReadBmp(Write("v5.bmp", BmpFile(Concat({InfoHeader(124, 1, 1, 1, BI_RGB, 2), table}), rows)));
  DibHolder image(r.image);
  ASSERT_NE(nullptr, image.get());
  EXPECT_EQ(Concat({InfoHeader(40, 1, 1, 1, BI_RGB, 2), table, rows}), BlockBytes(image));
  COLORREF colour = 0;
  EXPECT_EQ(0, DibGetPixelColor(image, 0, 0, &colour));
  // Table entries are stored blue, green, red, so entry 1 with the bytes 40, 50, 60 is RGB(60, 50,
  // 40).
  EXPECT_EQ(RGB(60, 50, 40), colour);
}

TEST_F(Bmp, Os2HeaderIsWidenedToTheFortyByteForm) {
  Bytes core;
  PutLe(core, 12, 4);
  PutLe(core, 3, 2);  // width
  PutLe(core, 2, 2);  // height
  PutLe(core, 1, 2);
  PutLe(core, 4, 2);  // bits
  Bytes triples, quads;
  for (int i = 0; i < 16; i++) {
    // OS/2 tables have 3 bytes per colour and the 40-byte form has 4, so each entry gains a zero
    // and everything after the table moves. The factors 1, 2 and 3 make a swapped channel visible.
    triples.insert(triples.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
    quads.insert(quads.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 0});
  }
  // Three 4-bit pixels take 2 bytes, padded to 4. The bottom row comes first with indices 1, 2, 3,
  // and the top row follows with F, E, D.
  Bytes rows = {0x12, 0x30, 0, 0, 0xFE, 0xD0, 0, 0};
  Read r = ReadBmp(Write("os2.bmp", BmpFile(Concat({core, triples}), rows)));
  DibHolder image(r.image);
  ASSERT_NE(nullptr, image.get());
  Bytes header = InfoHeader(40, 3, 2, 4, BI_RGB);
  header[20] = 8;             // biSizeImage: the rows' bytes
  memset(&header[24], 0, 8);  // no resolution in an OS/2 header
  EXPECT_EQ(Concat({header, quads, rows}), BlockBytes(image));
  EXPECT_EQ(3, r.width);
  EXPECT_EQ(2, r.height);
  EXPECT_EQ(4, r.bitCount);
  COLORREF colour = 0;
  EXPECT_EQ(0, DibGetPixelColor(image, 1, 0, &colour));  // top row, the file's second: 0xE
  // Index 0xE is 14, whose stored bytes are 14, 28, 42 in blue, green, red order.
  EXPECT_EQ(RGB(42, 28, 14), colour);

  // A 12-byte header with a depth the library has no form for is refused on its depth.
  core[10] = 2;
  Read odd = ReadBmp(Write("os2-odd.bmp", BmpFile(Concat({core, triples}), rows)));
  EXPECT_EQ(nullptr, odd.image);
  EXPECT_EQ(-20, odd.status);
  EXPECT_EQ(2, odd.bitCount);
}

TEST_F(Bmp, ConvertedHeadersCutShortAreReadErrors) {
  Bytes core = {12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 8, 0};
  Bytes large = InfoHeader(124, 1, 1, 24, BI_RGB);
  // Each file misses its full length at a different stage. An 8-bit OS/2 table needs 256 triples
  // and gets 255; its row of 2 pixels needs 4 bytes and gets 3; 200 palette entries need 800 bytes
  // and 700 follow.
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"OS/2 header cut", BmpFile(Bytes(core.begin(), core.begin() + 8), {})},
      {"OS/2 table cut", BmpFile(Concat({core, Bytes(3 * 255, 0)}), {})},
      {"OS/2 rows cut", BmpFile(Concat({core, Bytes(3 * 256, 0)}), Bytes(3, 0))},
      {"124-byte header cut", BmpFile(Bytes(large.begin(), large.begin() + 100), {})},
      {"124-byte rows cut", BmpFile(InfoHeader(124, 2, 2, 24, BI_RGB), Bytes(15, 0))},
      {"124-byte palette cut", BmpFile(InfoHeader(124, 2, 2, 8, BI_RGB, 200), Bytes(700, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read r = ReadBmp(Write("cut.bmp", c.file));
    EXPECT_EQ(nullptr, r.image);
    EXPECT_EQ(-5, r.status);
  }
}

TEST_F(Bmp, TopDownFileLoadsAsStoredAndOperationsRefuseIt) {
  Bytes rows = {1, 2, 3, 0, 4, 5, 6, 0};  // 1 x 2: top row first
  Bytes file = BmpFile(InfoHeader(40, 1, -2, 24, BI_RGB), rows);
  std::string path = Write("top.bmp", file);
  Read r = ReadBmp(path);
  DibHolder image(r.image);
  ASSERT_NE(nullptr, image.get());
  // The height comes back with its sign, so a caller that sizes a buffer from it must allow for
  // negative values.
  EXPECT_EQ(-2, r.height);
  EXPECT_EQ(BodyOf(file), BlockBytes(image));
  std::string out = dir.Path("out.bmp");
  // The rectangle is 1 x 1 at the origin and would fit an ordinary image of this size; the
  // negative height alone makes it a refusal. The whole-image write below only copies the block,
  // so it does not depend on row order.
  EXPECT_EQ(-1, DibWriteEx(out.c_str(), image, 0, 0, 1, 1));
  // Written whole it is the same file again.
  ASSERT_EQ(0, DibWriteEx(out.c_str(), image, 0, 0, -1, -1));
  EXPECT_EQ(BodyOf(file), BodyOf(ReadFileBytes(out)));
  // A top-down file short of its rows is refused like any other.
  rows.pop_back();
  // The needed length must come from the height without its sign: 2 rows of 4 bytes are 8, and 7
  // are present.
  Read cut = ReadBmp(Write("cut.bmp", BmpFile(InfoHeader(40, 1, -2, 24, BI_RGB), rows)));
  EXPECT_EQ(-5, cut.status);
}

TEST_F(Bmp, BackslashPathsWork) {
  // The writer does not create directories, as the -4 for a missing one shows, so this one has to
  // exist first.
  dir.MakeSubdir("sub");
  DibHolder dib(MakeDib({2, 2, 24, {1, 2, 3, 4}}));
  std::string path = dir.Path("sub") + "\\back.bmp";
#ifndef _WIN32
  // Here every separator is turned round, not just the last, so the directories above the file
  // must be resolved from backslashes too.
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  ASSERT_EQ(0, DibWriteEx(path.c_str(), dib, 0, 0, -1, -1));
  Read r = ReadBmp(path);
  DibHolder back(r.image);
  ASSERT_NE(nullptr, back.get());
  EXPECT_EQ("", BlockDifference(dib, back));
}

}  // namespace
