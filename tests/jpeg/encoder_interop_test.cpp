// Interoperability: libjpeg-turbo decodes every kind of stream the encoder makes
// without a warning, and the quantised coefficients it reads back are exactly
// those of a plain model of the encoder's arithmetic. Native only.
#include "tests/jpeg/encoder_helpers.h"

using namespace encoder_test;
using rastra_test::DibHolder;

namespace {

#ifndef _WIN32
// The codec's level tables (natural order), for the model.
const uint8_t kLuma[6][64] = {
    {},
    {2, 2, 2, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 3, 2,
     2, 2, 3, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 2, 2, 2, 2, 2, 3, 2, 2, 2,
     2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {8, 9, 8, 8, 7, 6, 5, 3, 9, 9, 8, 7, 6, 5, 4, 3, 8, 8, 7, 7, 6, 5,
     3, 3, 8, 7, 7, 6, 5, 4, 3, 3, 7, 6, 6, 5, 5, 3, 3, 3, 6, 5, 5, 4,
     3, 3, 3, 3, 5, 4, 3, 3, 3, 3, 3, 2, 3, 3, 3, 3, 3, 3, 2, 2},
    {9,  9,  10, 10, 11, 13, 15, 17, 9,  10, 10, 10, 12, 14, 15, 18, 10, 10, 10, 11, 12, 14,
     16, 19, 10, 10, 11, 12, 14, 15, 17, 20, 11, 12, 12, 14, 15, 16, 19, 23, 13, 14, 14, 15,
     16, 17, 21, 27, 15, 15, 16, 17, 19, 21, 26, 34, 17, 18, 19, 20, 23, 27, 34, 45},
    {9,  11, 13, 15, 20, 34, 51, 68, 11, 12, 14, 17,  22, 35, 54, 72, 13, 14, 17,  19, 25, 38,
     58, 77, 15, 17, 19, 21, 29, 43, 63, 83, 20, 22,  25, 29, 33, 47, 68, 89, 34,  35, 38, 43,
     47, 52, 73, 97, 51, 54, 58, 63, 68, 73, 79, 105, 68, 72, 77, 83, 89, 97, 105, 113},
    {18, 21,  25,  28,  37,  63,  95,  126, 21,  23,  26,  32,  40,  65,  102, 135,
     25, 26,  32,  35,  47,  72,  109, 144, 28,  32,  35,  39,  54,  81,  117, 154,
     37, 40,  47,  54,  61,  88,  126, 166, 63,  65,  72,  81,  88,  96,  137, 180,
     95, 102, 109, 117, 126, 137, 147, 196, 126, 135, 144, 154, 166, 180, 196, 210},
};
const uint8_t kChroma[6][64] = {
    {},
    {2, 2, 3, 3, 3, 3, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2, 3, 3, 3, 3, 3, 2,
     2, 2, 3, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 2, 2, 2, 2, 2, 3, 2, 2, 2,
     2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {10, 9, 8, 8, 7, 6, 5, 3, 9, 9, 8, 7, 6, 5, 4, 3, 8, 8, 7, 7, 6, 5,
     3,  3, 8, 7, 7, 6, 5, 4, 3, 3, 7, 6, 6, 5, 5, 3, 3, 3, 6, 5, 5, 4,
     3,  3, 3, 3, 5, 4, 3, 3, 3, 3, 3, 2, 3, 3, 3, 3, 3, 3, 2, 2},
    {12, 10, 11, 11, 13, 14, 16, 19, 10, 11, 11, 11, 13, 15, 17, 20, 11, 11, 11, 13, 14, 16,
     18, 21, 11, 11, 13, 13, 15, 17, 19, 23, 13, 13, 14, 15, 16, 18, 21, 25, 14, 15, 16, 17,
     18, 19, 24, 30, 16, 17, 18, 19, 21, 24, 29, 38, 19, 20, 21, 23, 25, 30, 38, 50},
    {11, 13, 15, 17,  22, 38, 57, 77, 13, 14, 16, 19,  24, 39, 62, 82, 15,  16,  19,  21, 29, 44,
     66, 87, 17, 19,  21, 23, 33, 49, 71, 94, 22, 24,  29, 33, 37, 53, 77,  101, 38,  39, 44, 49,
     53, 58, 83, 109, 57, 62, 66, 71, 77, 83, 89, 119, 77, 82, 87, 94, 101, 109, 119, 128},
    {20,  24,  28,  32,  42,  72,  108, 144, 24,  26,  30,  36,  46,  74,  116, 154,
     28,  30,  36,  40,  54,  82,  124, 164, 32,  36,  40,  44,  62,  92,  134, 176,
     42,  46,  54,  62,  70,  100, 144, 190, 72,  74,  82,  92,  100, 110, 156, 206,
     108, 116, 124, 134, 144, 156, 168, 224, 144, 154, 164, 176, 190, 206, 224, 240},
};

const uint8_t* Ones() {
  static uint8_t ones[64];
  memset(ones, 1, sizeof ones);
  return ones;
}
#endif

class EncoderInterop : public EncoderTest {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "libjpeg-turbo is the native oracle";
#endif
    EncoderTest::SetUp();
  }
};

#ifndef _WIN32
// Decodes without a warning, to the right size, with the model's coefficients.
void ExpectOracleAgrees(const Bytes& stream, const encoder_model::Picture& p, int sampling,
                        int level, int limit, const std::string& what) {
  Decoded pixels = OracleDecode(stream);
  ASSERT_TRUE(pixels.ok) << what << ": " << pixels.message;
  EXPECT_EQ(0, pixels.warnings) << what << ": " << pixels.message;
  EXPECT_EQ(p.w, pixels.width) << what;
  EXPECT_EQ(p.h, pixels.height) << what;

  Decoded read = OracleDecode(stream, true);
  ASSERT_TRUE(read.ok) << what << ": " << read.message;
  const uint8_t* luma = level == 0 ? Ones() : kLuma[level];
  const uint8_t* chroma = level == 0 ? Ones() : kChroma[level];
  std::vector<encoder_model::Component> expected =
      encoder_model::Coefficients(p, sampling, luma, chroma, limit);
  ASSERT_EQ(expected.size(), read.coefficients.size()) << what;
  for (size_t c = 0; c < expected.size(); c++) {
    ASSERT_EQ(expected[c].columns, read.coefficients[c].columns) << what;
    ASSERT_EQ(expected[c].rows, read.coefficients[c].rows) << what;
    for (size_t b = 0; b < expected[c].blocks.size(); b++) {
      ASSERT_EQ(expected[c].blocks[b], read.coefficients[c].blocks[b])
          << what << ", component " << c << ", block " << b;
    }
  }
}
#endif

struct Shape {
  int w, h;
};
const Shape kShapes[] = {{1, 1}, {17, 9}, {8, 8}, {33, 47}, {64, 32}};

TEST_F(EncoderInterop, ColourAtEveryLevelSamplingAndSize) {
#ifndef _WIN32
  for (Shape shape : kShapes) {
    encoder_model::Picture p = PhotoLike(shape.w, shape.h, (uint32_t)shape.w);
    DibHolder dib(MakeColourDib(p));
    for (int sampling : {1, 2, 4}) {
      for (int level = 0; level <= 5; level++) {
        ASSERT_EQ(0, JpgCodSetSubsample(sampling));
        ASSERT_EQ(0, JpgCodSetQEx(level));
        std::string what = std::to_string(shape.w) + "x" + std::to_string(shape.h) + " sampling " +
                           std::to_string(sampling) + " level " + std::to_string(level);
        ExpectOracleAgrees(EncodeWhole(dib, p), p, sampling, level, level == 5 ? 21 : 64, what);
        if (HasFatalFailure()) return;
      }
    }
  }
#endif
}

// Noise drives every coefficient to its largest values and the stream past the
// block's first size (at level 1 it needs about 5 bytes a pixel).
TEST_F(EncoderInterop, NoiseAtEveryLevel) {
#ifndef _WIN32
  encoder_model::Picture p = Noise(128, 96);
  DibHolder dib(MakeColourDib(p));
  ASSERT_EQ(0, JpgCodSetSubsample(1));
  for (int level = 0; level <= 5; level++) {
    ASSERT_EQ(0, JpgCodSetQEx(level));
    Bytes stream = EncodeWhole(dib, p);
    if (level == 1) {
      EXPECT_GT(stream.size(), 1024u + 128 * 96 * 3);
    }
    ExpectOracleAgrees(stream, p, 1, level, level == 5 ? 21 : 64,
                       "noise level " + std::to_string(level));
  }
#endif
}

TEST_F(EncoderInterop, GreyAndPaletteSources) {
#ifndef _WIN32
  encoder_model::Picture p = PhotoLike(37, 29, 3);
  // A palette whose entries are not grey, and whose blue bytes differ from the index.
  auto colour = [](int i) {
    return (COLORREF)((255 - i) | ((i * 3) & 255) << 8 | ((i * 7) & 255) << 16);
  };
  DibHolder indexed(MakeIndexedDib(p, colour));
  for (int level : {0, 3, 5}) {
    ASSERT_EQ(0, JpgCodSetQEx(level));
    int limit = level == 5 ? 21 : 64;
    // Grey mode 0: the index itself is the sample.
    ExpectOracleAgrees(EncodeGrey(indexed, 0, 0, p.w, p.h, 0), p, 0, level, limit, "grey by index");
    // Grey mode 1: the blue byte of the entry.
    encoder_model::Picture blue = p;
    for (uint8_t& v : blue.grey) v = (uint8_t)((v * 7) & 255);
    ExpectOracleAgrees(EncodeGrey(indexed, 0, 0, p.w, p.h, 1), blue, 0, level, limit,
                       "grey by table");
    // The colour encoder reads an 8-bit image through its colour table.
    encoder_model::Picture rgb = p;
    for (size_t i = 0; i < p.grey.size(); i++) {
      COLORREF c = colour(p.grey[i]);
      rgb.r[i] = GetRValue(c);
      rgb.g[i] = GetGValue(c);
      rgb.b[i] = GetBValue(c);
    }
    for (int sampling : {1, 4}) {
      ASSERT_EQ(0, JpgCodSetSubsample(sampling));
      ExpectOracleAgrees(EncodeColour(indexed, 0, 0, p.w, p.h), rgb, sampling, level, limit,
                         "palette colour");
    }
  }
#endif
}

// A rectangle inside the image: its pixels, not the image's, are the picture.
TEST_F(EncoderInterop, RectangleInsideTheImage) {
#ifndef _WIN32
  encoder_model::Picture whole = PhotoLike(50, 40, 9);
  DibHolder dib(MakeColourDib(whole));
  encoder_model::Picture part;
  part.w = 17;
  part.h = 23;
  for (int y = 11; y < 34; y++) {
    for (int x = 5; x < 22; x++) {
      part.r.push_back(whole.r[y * 50 + x]);
      part.g.push_back(whole.g[y * 50 + x]);
      part.b.push_back(whole.b[y * 50 + x]);
    }
  }
  ASSERT_EQ(0, JpgCodSetSubsample(2));
  ExpectOracleAgrees(EncodeColour(dib, 5, 11, 17, 23), part, 2, 4, 64, "rectangle");
#endif
}

// Decoded back, the pictures are close to the originals (a coarse sanity check of
// colour conversion and sampling as a viewer sees them).
TEST_F(EncoderInterop, DecodedPicturesAreCloseToTheSource) {
#ifndef _WIN32
  encoder_model::Picture p = PhotoLike(96, 64, 5);
  DibHolder dib(MakeColourDib(p));
  ASSERT_EQ(0, JpgCodSetSubsample(1));  // the picture's chroma is noisy
  const double least[5] = {0, 44, 38, 28, 25};
  for (int level = 1; level <= 4; level++) {
    ASSERT_EQ(0, JpgCodSetQEx(level));
    Decoded d = OracleDecode(EncodeWhole(dib, p));
    ASSERT_TRUE(d.ok);
    EXPECT_GT(Psnr(Interleaved(p), d.pixels), least[level]) << "level " << level;
  }
  // A single pixel at sampling 4 comes back as itself, give or take rounding.
  rastra_test::DibDescription description;
  description.pixels = {0x3080C0};
  DibHolder one(rastra_test::MakeDib(description));
  ASSERT_EQ(0, JpgCodSetQEx(1));
  Decoded d = OracleDecode(EncodeColour(one, 0, 0, 1, 1));
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(3u, d.pixels.size());
  EXPECT_NEAR(0xC0, d.pixels[0], 3);
  EXPECT_NEAR(0x80, d.pixels[1], 3);
  EXPECT_NEAR(0x30, d.pixels[2], 3);
#endif
}

}  // namespace
