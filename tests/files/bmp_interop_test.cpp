// Interoperability with an independent implementation (ImageMagick, natively):
// BMP, Targa and icon files it writes load with the pixels it decodes from them,
// and the files the library writes decode in it to the library's pixels.
#include <gtest/gtest.h>
#include <string.h>

#include "tests/files/bmp_interop_support.h"
#include "tests/support/dib_builder.h"
#include "tests/support/patterns.h"

using namespace rastra_test;

namespace {

using Bytes = std::vector<uint8_t>;

// A width of 7 leaves rows that do not fill their 4-byte units at most depths: 21 bytes become 24
// at 24 bits, and 7 become 8 at 8 bits. The 35 pixels also explain the colour count of 35 used
// below, one for each pixel.
constexpr int kWidth = 7, kHeight = 5;

// Raw RGB pixels of the project's own making with `colours` distinct colours.
Bytes SourcePixels(int colours) { return BandedRgb(kWidth, kHeight, colours); }

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running, so the tests below need no
    // check of their own.
    if (!HaveImageMagick()) GTEST_SKIP() << "convert-im6.q16 is not available here";
  }
  // A file ImageMagick makes from our raw pixels with the given options and format.
  std::string Made(const std::string& name, int colours, const std::string& options,
                   const std::string& format = "") {
    // The raw file has no header, so size and depth must be given on the command line before it.
    // Each call overwrites this file.
    std::string raw = dir.Path("source.rgb");
    WriteFileBytes(raw, SourcePixels(colours));
    std::string path = dir.Path(name);
    std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    // The format, such as "BMP3:", is put in front of the path inside the quotes and picks the
    // writer; when it is empty the file's extension decides. EXPECT is used because ASSERT cannot
    // stand in a function that returns a value.
    EXPECT_TRUE(ImageMagick("-size " + size + " -depth 8 " + Quoted("rgb:" + raw) + " " + options +
                            " " + Quoted(format + path)));
    return path;
  }
  TempDir dir;
};

// bitCount is the depth the library must report. fileHeaderSize is the size of the info header in
// the file, not in the loaded block, which has 40 bytes in each of these cases.
struct BmpCase {
  const char* name;
  int colours;
  const char* options;
  const char* format;
  int bitCount;
  DWORD fileHeaderSize;
};

class InteropBmp : public Interop, public ::testing::WithParamInterface<BmpCase> {};

TEST_P(InteropBmp, LoadsWithTheDecodedPixels) {
  const BmpCase& c = GetParam();
  std::string path = Made("made.bmp", c.colours, c.options, c.format);
  Bytes file = ReadFileBytes(path);
  // The info header's size is a 4-byte field after the 14-byte file header, so 18 bytes are the
  // least that can be checked.
  ASSERT_GE(file.size(), 18u);
  // Guards the purpose of the case: if ImageMagick chose another header, the load might pass
  // without exercising the 12- or 124-byte form that the case names.
  ASSERT_EQ(c.fileHeaderSize, GetLe(file, 14, 4)) << "ImageMagick wrote another header version";
  int width, height, bits, status;
  DibHolder image(DibReadEx(path.c_str(), &width, &height, &bits, &status));
  ASSERT_NE(nullptr, image.get()) << status;
  EXPECT_EQ(c.bitCount, bits);
  EXPECT_EQ(kWidth, width);
  EXPECT_EQ(kHeight, height);
  EXPECT_EQ(40u, GetLe(BlockBytes(image), 0, 4)) << "loaded in the library's own form";
  int channelBits[3];
  Bytes ours = ImageRgb(image, channelBits);
  // A 5-bit channel of 31 is 0xF8 in our pixels, while a decoder may widen it to 0xFF. Masking the
  // decoded side to the top 5 bits makes both 0xF8, so no widening rule is presumed.
  EXPECT_EQ(TopBits(ImageMagickRgb(dir, path), channelBits), ours);
  // The operations read it the same way.
  COLORREF colour = 0;
  ASSERT_EQ(0, DibGetPixelColor(image, 2, 1, &colour));
  // Column 2 of row 1, counted from the top: 3 * (7 + 2) = 27. The row order matches because
  // ImageRgb delivers the top row first.
  size_t at = 3 * (1 * kWidth + 2);
  // At 16 bits our bytes hold only the top 5 or 6 bits of a channel, so they are not compared
  // exactly with a full COLORREF.
  if (c.bitCount != 16) {
    EXPECT_EQ(RGB(ours[at], ours[at + 1], ours[at + 2]), colour);
  }
}

// The colour counts steer the depth: 2 fit in 1 bit, 9 need 4 bits and 30 need 8. The case name
// becomes part of the test name and so must consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Kinds, InteropBmp,
    ::testing::Values(BmpCase{"Mono", 2, "-type palette", "BMP3:", 1, 40},
                      BmpCase{"SixteenColours", 9, "-type palette", "BMP3:", 4, 40},
                      BmpCase{"Palette", 30, "-type palette -compress none", "BMP3:", 8, 40},
                      BmpCase{"TrueColour", 35, "-type truecolor", "BMP3:", 24, 40},
                      BmpCase{"Version5Header", 35, "-type truecolor", "BMP:", 24, 124},
                      BmpCase{"Version5Palette", 30, "-type palette -compress none", "BMP:", 8,
                              124},
                      BmpCase{"BitFields565", 35, "-define bmp:subtype=RGB565", "BMP:", 16, 124},
                      BmpCase{"BitFields32", 35, "-alpha opaque", "BMP:", 32, 124},
                      BmpCase{"Os2SixteenColours", 9, "-type palette", "BMP2:", 4, 12},
                      BmpCase{"Os2TrueColour", 35, "-type truecolor", "BMP2:", 24, 12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Interop, RunLengthEncodedBmpLoadsAsStored) {
  std::string path = Made("rle.bmp", 30, "-type palette -compress RLE", "BMP3:");
  Bytes file = ReadFileBytes(path);
  // The compression field lies at offset 14 + 16 = 30. Checking it first proves that the file
  // really is run-length encoded, since an uncompressed one would also load as stored.
  ASSERT_EQ(uint32_t(BI_RLE8), GetLe(file, 30, 4));
  int width, height, bits, status;
  DibHolder image(DibReadEx(path.c_str(), &width, &height, &bits, &status));
  ASSERT_NE(nullptr, image.get());
  EXPECT_EQ(8, bits);
  // The block must be the file without its 14-byte header, so the runs stay encoded. For that
  // reason there is no pixel comparison here.
  EXPECT_EQ(Bytes(file.begin() + 14, file.end()), BlockBytes(image));
}

TEST_F(Interop, TopDownBmpLoadsAsStored) {
  std::string path = Made("made.bmp", 35, "-type truecolor", "BMP3:");
  Bytes file = ReadFileBytes(path);
  // The same picture stored top row first, with a negative height.
  size_t stride = (kWidth * 3 + 3) / 4 * 4, off = GetLe(file, 10, 4);
  // Everything before the pixel offset is kept: both headers, with only the height changed below.
  // The rows follow in reverse, each with its padding, 24 bytes for 7 pixels.
  Bytes flipped(file.begin(), file.begin() + off);
  for (int row = kHeight - 1; row >= 0; row--) {
    flipped.insert(flipped.end(), file.begin() + off + row * stride,
                   file.begin() + off + (row + 1) * stride);
  }
  int32_t negative = -kHeight;
  // The height is 8 bytes into the info header, so at 14 + 8 = 22 in the file. It is copied as a
  // signed 32-bit value, the form in which the sign marks the row order.
  memcpy(&flipped[22], &negative, 4);
  std::string topDown = dir.Path("topdown.bmp");
  WriteFileBytes(topDown, flipped);
  int width, height, bits, status;
  DibHolder image(DibReadEx(topDown.c_str(), &width, &height, &bits, &status));
  ASSERT_NE(nullptr, image.get());
  EXPECT_EQ(-kHeight, height);
  EXPECT_EQ(Bytes(flipped.begin() + 14, flipped.end()), BlockBytes(image));
  int channelBits[3];
  EXPECT_EQ(ImageMagickRgb(dir, topDown), ImageRgb(image, channelBits));
  // Checks the test's own flipping: if the reversed file were built wrongly, ImageMagick would
  // decode it to another picture than the original.
  EXPECT_EQ(ImageMagickRgb(dir, path), ImageMagickRgb(dir, topDown));
  // The operations refuse a top-down image.
  std::string out = dir.Path("out.bmp");
  EXPECT_EQ(-1, DibWriteEx(out.c_str(), image, 0, 0, 1, 1));
}

TEST_F(Interop, TargaInBothRowOrders) {
  std::string path = Made("made.tga", 35, "-compress none");
  Bytes file = ReadFileBytes(path);
  // Bit 0x20 of the descriptor byte, the last of the 18-byte header, puts the origin at the top.
  // It must be clear here, or setting it below would not make a second row order.
  ASSERT_EQ(0, file[17] & 0x20) << "ImageMagick wrote a bottom-up descriptor";
  Bytes flipped(file.begin(), file.begin() + 18);
  for (int row = kHeight - 1; row >= 0; row--) {
    // Targa rows have no padding, so a row is exactly 7 * 3 = 21 bytes, unlike the 24 of a BMP
    // row.
    flipped.insert(flipped.end(), file.begin() + 18 + row * kWidth * 3,
                   file.begin() + 18 + (row + 1) * kWidth * 3);
  }
  flipped[17] |= 0x20;
  std::string topDown = dir.Path("topdown.tga");
  WriteFileBytes(topDown, flipped);
  for (const std::string& p : {path, topDown}) {
    SCOPED_TRACE(p);
    int width, height, status;
    DibHolder image(Targa24Read(p.c_str(), &width, &height, &status));
    ASSERT_NE(nullptr, image.get()) << status;
    int channelBits[3];
    EXPECT_EQ(ImageMagickRgb(dir, p), ImageRgb(image, channelBits));
  }
}

TEST_F(Interop, MultiImageIcon) {
  std::string raw = dir.Path("source.rgb");
  WriteFileBytes(raw, SourcePixels(35));
  std::string icon = dir.Path("made.ico");
  std::string source = "-size 7x5 -depth 8 " + Quoted("rgb:" + raw);
  // Three images: 16 x 16 with few colours, 32 x 32 true colour, 8 x 8 two colours.
  ASSERT_TRUE(ImageMagick("\\( " + source + " -scale 16x16! -colors 12 \\) \\( " + source +
                          " -scale 32x32! \\) \\( " + source + " -scale 8x8! -colors 2 \\) " +
                          Quoted(icon)));
  // With no array and a capacity of 0 the call still returns the number of images, which the loop
  // below uses as its bound.
  int count = IcoGetInfo(icon.c_str(), nullptr, 0);
  ASSERT_EQ(3, count);
  int sizes[3] = {16, 32, 8};
  for (int i = 0; i < count; i++) {
    SCOPED_TRACE(i);
    int width, height, bits, status;
    HGLOBAL mask = nullptr;
    DibHolder image(IcoGetData(icon.c_str(), i, &width, &height, &bits, &status, &mask));
    // The mask is a second handle of its own. It gets its holder before the assertion, so it is
    // released even when the image is missing.
    DibHolder maskHolder(mask);
    ASSERT_NE(nullptr, image.get()) << status;
    EXPECT_EQ(sizes[i], width);
    EXPECT_EQ(sizes[i], height);
    int channelBits[3];
    // The index in brackets makes ImageMagick decode that one image of the file. It ends up inside
    // the quotes, so the shell does not take it for a pattern.
    EXPECT_EQ(ImageMagickRgb(dir, icon + "[" + std::to_string(i) + "]"),
              ImageRgb(image, channelBits));
  }
}

TEST_F(Interop, FilesWeWriteDecodeToOurPixels) {
  std::vector<COLORREF> colours = {RGB(10, 20, 30), RGB(240, 130, 5), RGB(0, 255, 128)};
  std::vector<COLORREF> two = {RGB(10, 20, 30), RGB(240, 130, 5)};
  // Empty masks at 16 and 32 bits make ImageRgb fall back to its defaults, 5-5-5 and 8-8-8, so
  // each depth is tried both with stored masks and without.
  struct Case {
    int bitCount;
    std::vector<DWORD> masks;
  } cases[] = {{1, {}},
               {4, {}},
               {8, {}},
               {16, {0x7C00, 0x03E0, 0x001F}},
               {16, {0xF800, 0x07E0, 0x001F}},
               {16, {}},
               {24, {}},
               {32, {0xFF0000, 0xFF00, 0xFF}},
               {32, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitCount);
    Pixels pixels;
    for (int i = 0; i < kWidth * kHeight; i++) {
      // The multiplication wraps in unsigned arithmetic and scatters the values. The remainder
      // then keeps them valid for the depth: below 2 for the two-colour table, below 3 for the
      // three-colour one, and below 2^24 at 32 bits, leaving the top byte zero.
      uint32_t v = uint32_t(i) * 2654435761u;
      pixels.push_back(c.bitCount == 1    ? v % 2
                       : c.bitCount <= 8  ? v % 3
                       : c.bitCount == 16 ? v % 0x10000
                                          : v % 0x1000000);
    }
    std::vector<COLORREF> table = c.bitCount == 1   ? two
                                  : c.bitCount <= 8 ? colours
                                                    : std::vector<COLORREF>{};
    DibHolder dib(MakeDib({kWidth, kHeight, c.bitCount, pixels, table, c.masks}));
    std::string path = dir.Path("ours.bmp");
    ASSERT_EQ(0, DibWriteEx(path.c_str(), dib, 0, 0, -1, -1));
    int channelBits[3];
    Bytes ours = ImageRgb(dib, channelBits);
    EXPECT_EQ(ours, TopBits(ImageMagickRgb(dir, path), channelBits));
  }
}

TEST_F(Interop, RectanglesAndTargaWeWriteDecodeToOurPixels) {
  Pixels pixels;
  for (int i = 0; i < kWidth * kHeight; i++) pixels.push_back(uint32_t(i) * 0x0B0705u);
  DibHolder dib(MakeDib({kWidth, kHeight, 24, pixels}));
  int channelBits[3];
  Bytes all = ImageRgb(dib, channelBits);
  // The end offset is exclusive: row 1 runs from byte 3 * 9 = 27 to 3 * 13 = 39, which is 4 pixels
  // of 3 bytes. Three rows give 36 bytes, without padding because these are decoded pixels.
  Bytes rect;  // columns 2..5 of rows 1..3
  for (int y = 1; y < 4; y++)
    rect.insert(rect.end(), all.begin() + 3 * (y * kWidth + 2), all.begin() + 3 * (y * kWidth + 6));
  std::string bmp = dir.Path("rect.bmp"), tga = dir.Path("rect.tga"), whole = dir.Path("whole.tga");
  ASSERT_EQ(0, DibWriteEx(bmp.c_str(), dib, 2, 1, 4, 3));
  ASSERT_EQ(0, Targa24Write(tga.c_str(), dib, 2, 1, 4, 3));
  ASSERT_EQ(0, Targa24Write(whole.c_str(), dib, 0, 0, -1, -1));
  EXPECT_EQ(rect, ImageMagickRgb(dir, bmp));
  EXPECT_EQ(rect, ImageMagickRgb(dir, tga));
  EXPECT_EQ(all, ImageMagickRgb(dir, whole));
}

}  // namespace
