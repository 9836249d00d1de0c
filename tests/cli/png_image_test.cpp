// The tool's PNG reader and description: the 24-bit image it reads of a PNG laid
// out here around ImageMagick's pixels is those pixels composited on white; `info`
// says what the header says; files that are no PNG, or cut, are refused with their
// codes.
#include <gtest/gtest.h>

#include "tests/files/bmp_interop_support.h"
#include "tests/support/dib_builder.h"
#include "tests/support/png_files.h"
#include "tools/rastra/png_image.h"

using namespace rastra_test;
using namespace rastra_cli;

namespace {

using Bytes = std::vector<uint8_t>;

// Every test gets its own temporary folder, and Write returns the path that the reader functions
// are then given.
class PngImage : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) { return dir.Write(name, bytes); }
  TempDir dir;
};

TEST_F(PngImage, ReadsThePictureCompositedOnWhite) {
  if (!HaveImageMagick()) GTEST_SKIP() << "convert-im6.q16 is not available here";
  std::string raw = dir.Path("in.rgba");
  // The alpha of a pixel is its column over the width: 0 at the left edge, 36/37 of full at the
  // right, so each row meets a wide range of alphas.
  ASSERT_TRUE(
      ImageMagick("-size 37x21 plasma:fractal -seed 2 -channel A -fx 'i/w' +channel -depth 8 " +
                  Quoted("rgba:" + raw)));
  Bytes rgba = ReadFileBytes(raw), expected;
  // 3108 bytes, four per pixel; the loop below reads rgba[i + 3] and relies on whole pixels.
  ASSERT_EQ(size_t(37 * 21 * 4), rgba.size());
  std::string png = Write("in.png", RgbaPng(rgba, 37, 21));
  for (size_t i = 0; i < rgba.size(); i += 4) {
    int a = rgba[i + 3];
    // Adding 127 before the division rounds to nearest. A sample of 100 at alpha 128 gives (12800
    // + 32385 + 127) / 255 = 177; at alpha 0 any sample gives 255, plain white. Three bytes are
    // kept per pixel, as the image read has no alpha.
    for (int c = 0; c < 3; c++)
      expected.push_back(uint8_t((rgba[i + c] * a + 255 * (255 - a) + 127) / 255));
  }
  ASSERT_TRUE(IsPngFile(png.c_str()));
  HGLOBAL dib = nullptr;
  int width = 0, height = 0;
  ASSERT_EQ(0, ReadPngImage(png.c_str(), &dib, &width, &height));
  DibHolder image(dib);
  EXPECT_EQ(37, width);
  EXPECT_EQ(21, height);
  EXPECT_EQ(24, DibQueryBitCount(image));
  int bits[3];
  EXPECT_EQ(expected, ImageRgb(image, bits));
  std::string description;
  // The description follows the file, not the image read from it: RGBA here, though the DIB above
  // has 24 bits.
  ASSERT_EQ(0, DescribePng(png.c_str(), &description));
  EXPECT_EQ("PNG 37x21 RGBA 8-bit", description);
}

TEST_F(PngImage, DescriptionsOfEveryKind) {
  struct Case {
    int colourType, bitDepth;
    bool interlaced;
    const char* description;
  } cases[] = {
      {0, 1, false, "PNG 9x5 grey 1-bit"},       {0, 16, false, "PNG 9x5 grey 16-bit"},
      {3, 2, false, "PNG 9x5 palette 2-bit"},    {2, 16, true, "PNG 9x5 RGB 16-bit, interlaced"},
      {4, 8, false, "PNG 9x5 grey+alpha 8-bit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    PngLayout layout;
    layout.colourType = c.colourType;
    layout.bitDepth = c.bitDepth;
    layout.interlaced = c.interlaced;
    const int channels = c.colourType == 0 || c.colourType == 3 ? 1 : c.colourType == 4 ? 2 : 3;
    std::vector<uint16_t> samples;
    // Palette samples are indices and stay at 0 to 2, since the palette set below has three
    // entries although 2 bits could name four. Other samples are bits of a wrapping 32-bit
    // product, shifted by 8 more for each channel and masked to the depth: 1 bit keeps 0 or 1, 16
    // bits keep up to 65535.
    for (int i = 0; i < 9 * 5; i++) {
      for (int k = 0; k < channels; k++)
        samples.push_back(c.colourType == 3
                              ? uint16_t(i % 3)
                              : uint16_t((i * 2654435761u >> (8 * k)) & ((1u << c.bitDepth) - 1)));
    }
    if (c.colourType == 3) layout.palette = {200, 10, 30, 5, 120, 250, 90, 90, 0};
    std::string png = Write("kind.png", PngFile(samples, 9, 5, layout));
    std::string description;
    ASSERT_EQ(0, DescribePng(png.c_str(), &description));
    EXPECT_EQ(c.description, description);
    HGLOBAL dib = nullptr;
    int width = 0, height = 0;
    // Each kind must also decode, not just be described; of the result only the width is checked.
    EXPECT_EQ(0, ReadPngImage(png.c_str(), &dib, &width, &height));
    DibHolder image(dib);
    EXPECT_EQ(9, width);
  }
}

TEST_F(PngImage, FilesThatAreNoPngOrCutAreRefused) {
  const Bytes tiny = {0x89, 'P',  'N',  'G',  13,   10,   26,   10,   0,    0,    0,    13,   'I',
                      'H',  'D',  'R',  0,    0,    0,    2,    0,    0,    0,    1,    8,    2,
                      0,    0,    0,    0x7B, 0x40, 0xE8, 0xDD, 0,    0,    0,    18,   'I',  'D',
                      'A',  'T',  0x78, 0x01, 0x01, 0x07, 0x00, 0xF8, 0xFF, 0x00, 0xFF, 0x00, 0x00,
                      0x00, 0x00, 0xFF, 0x07, 0x00, 0x01, 0xFF, 0x55, 0x36, 0xBA, 0xC7, 0,    0,
                      0,    0,    'I',  'E',  'N',  'D',  0xAE, 0x42, 0x60, 0x82};
  std::string good = Write("tiny.png", tiny);
  HGLOBAL dib = nullptr;
  int width = 0, height = 0;
  // The unchanged file must read first, so that the refusals below come from what was changed in
  // it.
  ASSERT_EQ(0, ReadPngImage(good.c_str(), &dib, &width, &height));
  DibHolder image(dib);
  EXPECT_EQ((Pixels{RGB(255, 0, 0), RGB(0, 0, 255)}), ReadPixels(image));
  std::string description;
  EXPECT_EQ(0, DescribePng(good.c_str(), &description));
  EXPECT_EQ("PNG 2x1 RGB 8-bit", description);

  Bytes badIhdr = tiny;
  // Byte 24 follows the 8-byte signature, the chunk's length and type, and the width and height.
  // The chunk's CRC is not updated, so -35 is expected whichever of the two the reader checks
  // first.
  badIhdr[24] = 3;  // depth 3
  // Reading and describing part ways only for the file cut at 40 bytes: signature and IHDR chunk
  // end at byte 33, so the description succeeds while the pixels are missing.
  struct Case {
    const char* name;
    std::string path;
    int read, describe;
  } cases[] = {
      {"missing", dir.Path("missing.png"), -4, -4},
      {"a BMP", Write("bmp.png", {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8}), -20, -20},
      {"signature only", Write("sig.png", Bytes(tiny.begin(), tiny.begin() + 8)), -5, -5},
      {"cut after the header", Write("cut.png", Bytes(tiny.begin(), tiny.begin() + 40)), -5, 0},
      {"bad header", Write("bad.png", badIhdr), -35, -35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A handle that is not null shows that the reader itself clears it on failure.
    dib = reinterpret_cast<HGLOBAL>(1);
    EXPECT_EQ(c.read, ReadPngImage(c.path.c_str(), &dib, &width, &height));
    EXPECT_EQ(nullptr, dib);
    EXPECT_EQ(c.describe, DescribePng(c.path.c_str(), &description));
  }
  // The name ends in .png but the content starts with BM, so the answer has to come from the
  // bytes.
  EXPECT_FALSE(IsPngFile(dir.Path("bmp.png").c_str()));
}

}  // namespace
