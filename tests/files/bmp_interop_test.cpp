// Interoperability with an independent implementation (ImageMagick, natively):
// BMP, Targa and icon files of every layout, written here around the test's own
// pixels (or pixels ImageMagick made), load with the pixels it decodes from them,
// and the files the library writes decode in it to the library's pixels.
#include <gtest/gtest.h>
#include <string.h>

#include "tests/files/bmp_interop_support.h"
#include "tests/support/bmp_files.h"
#include "tests/support/dib_builder.h"
#include "tests/support/icon_files.h"
#include "tests/support/patterns.h"

using namespace rastra_test;

namespace {

using Bytes = std::vector<uint8_t>;

#ifndef _WIN32
// The native tests' independent readers, which cmake/install-deps.sh installs: a
// machine without them fails here, not only with the tests that need them skipped.
TEST(Oracles, ImageMagickAndNetpbmArePresent) {
  // Both checks are EXPECT, so a machine without either tool hears of both in one run.
  EXPECT_TRUE(HaveImageMagick()) << "convert-im6.q16 (package imagemagick) is missing";
  EXPECT_TRUE(HaveNetpbm()) << "tgatoppm (package netpbm) is missing";
}
#endif

// The width makes rows need padding at every depth below 32: a 24-bit row is 21 bytes stored in
// 24, a 4-bit one 3.5 bytes stored in 4. The sides differ, so a swap of width and height shows.
constexpr int kWidth = 7, kHeight = 5;

// Raw RGB pixels of the project's own making with `colours` distinct colours.
Bytes SourcePixels(int colours) { return BandedRgb(kWidth, kHeight, colours); }

class Interop : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the TEST_F cases below call ImageMagick
  // without asking again.
  void SetUp() override {
    if (!HaveImageMagick()) GTEST_SKIP() << "convert-im6.q16 is not available here";
  }
  // A BMP file of our pixels in the layout given.
  std::string Made(const std::string& name, int colours, const BmpLayout& layout) {
    Bytes file = BmpFile(SourcePixels(colours), kWidth, kHeight, layout);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_FALSE(file.empty()) << "more colours than the depth holds";
    return dir.Write(name, file);
  }
  TempDir dir;
};

// The name becomes the end of the test's name, so it must be unique and hold only letters, digits
// and underscores. The number of colours must fit a palette depth: 2 at 1 bit, at most 16 at 4
// bits.
struct BmpCase {
  const char* name;
  int colours;
  BmpLayout layout;
};

// These files hold our own pixels, so they are checked everywhere; ImageMagick
// reads them too where it runs.
class InteropBmp : public Interop, public ::testing::WithParamInterface<BmpCase> {
 protected:
  // Being empty, this drops the skip inherited from Interop; the test body must therefore ask
  // HaveImageMagick itself before comparing with it.
  void SetUp() override {}
};

TEST_P(InteropBmp, LoadsWithTheDecodedPixels) {
  const BmpCase& c = GetParam();
  std::string path = Made("made.bmp", c.colours, c.layout);
  int width, height, bits, status;
  DibHolder image(DibReadEx(path.c_str(), &width, &height, &bits, &status));
  ASSERT_NE(nullptr, image.get()) << status;
  EXPECT_EQ(c.layout.bitCount, bits);
  EXPECT_EQ(kWidth, width);
  EXPECT_EQ(kHeight, height);
  EXPECT_EQ(40u, GetLe(BlockBytes(image), 0, 4)) << "loaded in the library's own form";
  int channelBits[3];
  Bytes ours = ImageRgb(image, channelBits);
  // ImageRgb fills channelBits, so it has to run before TopBits uses them. In a 5-6-5 file a red
  // of 205 (0xCD) is stored as its top 5 bits and read back as 200 (0xC8); masking the source with
  // 0xF8 gives the same 200.
  EXPECT_EQ(TopBits(SourcePixels(c.colours), channelBits), ours);
  if (HaveImageMagick()) {
    // ImageMagick fills the low bits of a narrow channel by its own rule, so its values are cut to
    // the stored bits as well.
    EXPECT_EQ(TopBits(ImageMagickRgb(dir, path), channelBits), ours);
  }
  // The operations read it the same way.
  COLORREF colour = 0;
  ASSERT_EQ(0, DibGetPixelColor(image, 2, 1, &colour));
  // ImageRgb gives the top row first, so column 2 of row 1 starts at byte 3 * (7 + 2) = 27. At 16
  // bits only the success of the call is checked.
  size_t at = 3 * (1 * kWidth + 2);
  if (c.layout.bitCount != 16) {
    EXPECT_EQ(RGB(ours[at], ours[at + 1], ours[at + 2]), colour);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, InteropBmp,
    ::testing::Values(
        BmpCase{"Mono", 2, {40, 1}}, BmpCase{"SixteenColours", 9, {40, 4}},
        BmpCase{"Palette", 30, {40, 8}}, BmpCase{"TrueColour", 35, {40, 24}},
        BmpCase{"Version5Header", 35, {124, 24}}, BmpCase{"Version5Palette", 30, {124, 8}},
        BmpCase{"BitFields565", 35, {124, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}}},
        BmpCase{"BitFields32", 35, {124, 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}}},
        BmpCase{"Version4BitFields565", 35, {108, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}}},
        BmpCase{"Os2SixteenColours", 9, {12, 4}}, BmpCase{"Os2TrueColour", 35, {12, 24}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Interop, RunLengthEncodedBmpLoadsAsStored) {
  std::string path = Made("rle.bmp", 30, {40, 8, BI_RLE8});
  Bytes file = ReadFileBytes(path);
  // The compression field lies 16 bytes into the info header, after the 14-byte file header. This
  // makes sure the file really holds runs before the rest relies on it.
  ASSERT_EQ(uint32_t(BI_RLE8), GetLe(file, 30, 4));
  EXPECT_EQ(SourcePixels(30), ImageMagickRgb(dir, path)) << "the runs hold the pixels";
  int width, height, bits, status;
  DibHolder image(DibReadEx(path.c_str(), &width, &height, &bits, &status));
  ASSERT_NE(nullptr, image.get());
  EXPECT_EQ(8, bits);
  // ImageRgb reads plain rows and cannot decode runs, so the block is compared byte for byte with
  // everything after the 14-byte file header.
  EXPECT_EQ(Bytes(file.begin() + 14, file.end()), BlockBytes(image));
}

TEST_F(Interop, TopDownBmpLoadsAsStored) {
  std::string path = Made("made.bmp", 35, {40, 24});
  // The same picture stored top row first, with a negative height.
  BmpLayout topDownLayout;
  topDownLayout.topDown = true;
  std::string topDown = Made("topdown.bmp", 35, topDownLayout);
  Bytes flipped = ReadFileBytes(topDown);
  int width, height, bits, status;
  DibHolder image(DibReadEx(topDown.c_str(), &width, &height, &bits, &status));
  ASSERT_NE(nullptr, image.get());
  // The sign carries the row order: ImageRgb starts at the first stored row when the height is
  // negative, and so still returns the top row first.
  EXPECT_EQ(-kHeight, height);
  EXPECT_EQ(Bytes(flipped.begin() + 14, flipped.end()), BlockBytes(image));
  int channelBits[3];
  EXPECT_EQ(ImageMagickRgb(dir, topDown), ImageRgb(image, channelBits));
  EXPECT_EQ(ImageMagickRgb(dir, path), ImageMagickRgb(dir, topDown));
  // The operations refuse a top-down image.
  std::string out = dir.Path("out.bmp");
  // The one-pixel rectangle lies inside the image, so its position or size is no cause for the
  // refusal.
  EXPECT_EQ(-1, DibWriteEx(out.c_str(), image, 0, 0, 1, 1));
}

TEST_F(Interop, TargaInBothRowOrders) {
  std::string path = dir.Write("made.tga", TargaFile(SourcePixels(35), kWidth, kHeight));
  std::string topDown =
      dir.Write("topdown.tga", TargaFile(SourcePixels(35), kWidth, kHeight, true));
  for (const std::string& p : {path, topDown}) {
    SCOPED_TRACE(p);
    int width, height, status;
    DibHolder image(Targa24Read(p.c_str(), &width, &height, &status));
    ASSERT_NE(nullptr, image.get()) << status;
    int channelBits[3];
    // Channels of 24-bit files are stored whole, so both comparisons are exact and channelBits
    // goes unused.
    EXPECT_EQ(ImageMagickRgb(dir, p), ImageRgb(image, channelBits));
    EXPECT_EQ(SourcePixels(35), ImageRgb(image, channelBits));
  }
}

TEST_F(Interop, MultiImageIcon) {
  std::string raw = dir.Path("source.rgb");
  WriteFileBytes(raw, SourcePixels(35));
  // Raw RGB has no header, so the size and depth must stand before the file name.
  std::string source = "-size 7x5 -depth 8 " + Quoted("rgb:" + raw);
  // Three images of ImageMagick's pixels, laid out here: 16 x 16 with 12 colours
  // (4 bits), 32 x 32 true colour (32 bits), 8 x 8 two colours (1 bit).
  int sizes[3] = {16, 32, 8};
  const char* reduce[3] = {" -colors 12", "", " -colors 2"};
  int depths[3] = {4, 32, 1};
  std::vector<IconImage> images;
  Bytes pixels[3];
  for (int i = 0; i < 3; i++) {
    std::string size = std::to_string(sizes[i]), scaled = dir.Path("scaled.rgb");
    // The "!" forces the exact square, where ImageMagick would otherwise keep the 7 to 5
    // proportions. Every round overwrites scaled.rgb, so its pixels are read back before the next
    // one.
    ASSERT_TRUE(ImageMagick(source + " -scale " + size + "x" + size + "!" + reduce[i] +
                            " -depth 8 " + Quoted("rgb:" + scaled)));
    pixels[i] = ReadFileBytes(scaled);
    ASSERT_EQ(size_t(3 * sizes[i] * sizes[i]), pixels[i].size());
    Bytes dib = depths[i] == 32 ? IconBitmapImage(OpaqueRgba(pixels[i]), sizes[i], sizes[i])
                                : IconPaletteImage(pixels[i], sizes[i], sizes[i], depths[i]);
    ASSERT_FALSE(dib.empty()) << "more colours than the depth holds";
    images.push_back({dib, sizes[i], sizes[i], depths[i]});
  }
  std::string icon = dir.Write("made.ico", IconFile(images));
  int count = IcoGetInfo(icon.c_str(), nullptr, 0);
  ASSERT_EQ(3, count);
  for (int i = 0; i < count; i++) {
    SCOPED_TRACE(i);
    int width, height, bits, status;
    HGLOBAL mask = nullptr;
    DibHolder image(IcoGetData(icon.c_str(), i, &width, &height, &bits, &status, &mask));
    // The mask is a second handle beside the image, and gets its holder before the ASSERT below
    // can leave the test.
    DibHolder maskHolder(mask);
    ASSERT_NE(nullptr, image.get()) << status;
    EXPECT_EQ(sizes[i], width);
    EXPECT_EQ(sizes[i], height);
    int channelBits[3];
    EXPECT_EQ(depths[i], bits);
    EXPECT_EQ(pixels[i], ImageRgb(image, channelBits));
    // ImageMagick takes "[i]" after a file name as the choice of one image. ImageMagickRgb quotes
    // the whole name, so the shell does not treat the brackets as a pattern.
    EXPECT_EQ(ImageMagickRgb(dir, icon + "[" + std::to_string(i) + "]"),
              ImageRgb(image, channelBits));
  }
}

TEST_F(Interop, FilesWeWriteDecodeToOurPixels) {
  std::vector<COLORREF> colours = {RGB(10, 20, 30), RGB(240, 130, 5), RGB(0, 255, 128)};
  std::vector<COLORREF> two = {RGB(10, 20, 30), RGB(240, 130, 5)};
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
      // The product wraps at 32 bits and scatters the values. For i = 1 it is 0x9E3779B1: index 1
      // at 1 bit, 0x79B1 at 16 bits, 0x3779B1 at 24 and 32 bits. The remainder by 3 keeps indices
      // inside the three-colour table.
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
    // Width and height of -1 stand for the whole image, which the comparison below expects.
    ASSERT_EQ(0, DibWriteEx(path.c_str(), dib, 0, 0, -1, -1));
    int channelBits[3];
    Bytes ours = ImageRgb(dib, channelBits);
    // Only ImageMagick's side is cut, since ImageRgb already leaves the low bits of narrow
    // channels zero.
    EXPECT_EQ(ours, TopBits(ImageMagickRgb(dir, path), channelBits));
  }
}

TEST_F(Interop, RectanglesAndTargaWeWriteDecodeToOurPixels) {
  Pixels pixels;
  // From i = 24 the product needs more than 24 bits, so the expected bytes are read back from the
  // image instead of being taken from these numbers.
  for (int i = 0; i < kWidth * kHeight; i++) pixels.push_back(uint32_t(i) * 0x0B0705u);
  DibHolder dib(MakeDib({kWidth, kHeight, 24, pixels}));
  int channelBits[3];
  Bytes all = ImageRgb(dib, channelBits);
  Bytes rect;  // columns 2..5 of rows 1..3
  // Row 1 gives bytes 27 to 38, four pixels; the three rows make 36 bytes. The writers take the
  // same rectangle as left 2, top 1, width 4, height 3, with rows counted from the top.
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
