// Thumbnails of PNG files (kind 8): the picture composited on white, then the
// same reduction, bitmap and stream as any other kind; the kinds before it and an
// unknown kind unchanged; broken PNG files make nothing and leave nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/files/bmp_interop_support.h"
#include "tests/support/alloc_sweep.h"
#include "tests/support/png_files.h"
#include "tests/support/png_samples.h"
#include "tests/tolva/tolva_support.h"

using namespace rastra_test;
using namespace tolva_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Held as a vector so that tests can copy it, then cut the copy short or patch a byte.
const Bytes kTinyPng(std::begin(kTinyRgbPng), std::end(kTinyRgbPng));

// Owns its bitmap and frees it on destruction. A copy would free the same bitmap twice, so the
// helpers take it by pointer or reference. The -7 values show which outputs a call left unwritten.
struct Made {
  HBITMAP bitmap = nullptr;
  int length = -7, width = -7, height = -7, bitCount = -7;
  Bytes stream;
  ~Made() {
    if (bitmap != nullptr) Tolva_FreeHbitmap(bitmap);
  }
};

class PngThumbnails : public ::testing::Test {
 protected:
  // The shared buffer is allocated before the count is taken and freed after it is compared, so it
  // stands in both counts and only the test's own blocks can make them differ.
  void SetUp() override {
    buffer_ = Tolva_AllocHbuffer(TOLVA_THUMB_BYTES);
    before_ = Live();
  }
  // Each Made is a local of its test body, so its bitmap is already freed when this comparison
  // runs.
  void TearDown() override {
    EXPECT_EQ(before_, Live()) << "left alive by the test's calls";
    Tolva_FreeHbuffer(buffer_);
  }
  std::string Write(const std::string& name, const Bytes& bytes) { return dir_.Write(name, bytes); }
  // The fill keeps bytes of an earlier thumbnail from passing for this one's. The stream is copied
  // out because the next call overwrites the buffer; after a failure it stays empty.
  void Make(const std::string& path, int kind, Made* m) {
    memset(buffer_, 0xA5, TOLVA_THUMB_BYTES);
    m->bitmap = Tolva_CreateThumb(path.c_str(), kind, &m->width, &m->height, &m->bitCount, buffer_,
                                  &m->length);
    if (m->bitmap != nullptr) {
      m->stream.assign(static_cast<uint8_t*>(buffer_), static_cast<uint8_t*>(buffer_) + m->length);
    }
  }
  // The thumbnail of `rgb` (8-bit RGB, top row first) as a BMP file, kind 2.
  void MakeFromRgb(const Bytes& rgb, int width, int height, Made* m) {
    Pixels pixels;
    for (size_t i = 0; i < rgb.size(); i += 3)
      pixels.push_back(RGB(rgb[i], rgb[i + 1], rgb[i + 2]));
    DibHolder image(MakeDib({width, height, 24, pixels}));
    std::string path = dir_.Path("expected.bmp");
    // A failed assertion leaves only this helper. The bitmap then stays null, which ExpectSame
    // reports before reading any pixels.
    ASSERT_EQ(0, DibWriteEx(path.c_str(), image, 0, 0, -1, -1));
    Make(path, 2, m);
  }
  void ExpectSame(const Made& expected, const Made& got) {
    ASSERT_NE(nullptr, expected.bitmap);
    ASSERT_NE(nullptr, got.bitmap);
    EXPECT_EQ(expected.stream, got.stream);
    EXPECT_EQ(ReadBitmap(expected.bitmap).pixels, ReadBitmap(got.bitmap).pixels);
  }
  TempDir dir_;
  HGLOBAL buffer_ = nullptr;
  LiveCounts before_;
};

TEST_F(PngThumbnails, TinyPngIsTheThumbnailOfItsPixels) {
  Made got, expected;
  Make(Write("tiny.png", kTinyPng), TOLVA_KIND_PNG, &got);
  MakeFromRgb({255, 0, 0, 0, 0, 255}, 2, 1, &expected);
  ExpectSame(expected, got);
  // The sizes told are the picture's own, not the thumbnail's; the 150 x 100 test below relies on
  // the same.
  EXPECT_EQ(2, got.width);
  EXPECT_EQ(1, got.height);
  EXPECT_EQ(24, got.bitCount);
}

TEST_F(PngThumbnails, AlphaPictureIsCompositedOnWhiteThenReduced) {
  if (!HaveImageMagick()) GTEST_SKIP() << "convert-im6.q16 is not available here";
  // 150 x 100, alpha over its whole range (ImageMagick's pixels), stored here as
  // 16-bit RGBA samples, interlaced.
  std::string raw = dir_.Path("alpha.rgba");
  ASSERT_TRUE(
      ImageMagick("-size 150x100 plasma:fractal -seed 11 \\( -size 100x150 gradient:white-black "
                  "-rotate 90 \\) -alpha off -compose copy_opacity -composite -depth 16 "
                  "-endian MSB " +
                  Quoted("rgba:" + raw)));
  Bytes wide = ReadFileBytes(raw), rgb;
  // Four 16-bit samples make 8 bytes a pixel.
  ASSERT_EQ(size_t(150 * 100 * 8), wide.size());
  std::vector<uint16_t> samples;
  for (size_t i = 0; i < wide.size(); i += 2)
    samples.push_back(uint16_t(wide[i] << 8 | wide[i + 1]));
  PngLayout layout;
  layout.colourType = 6;
  layout.bitDepth = 16;
  layout.interlaced = true;
  std::string png = Write("alpha.png", PngFile(samples, 150, 100, layout));
  // The expected picture uses the high byte of each sample, which comes first, and the alpha's at
  // offset 6. Adding 127 rounds to nearest: value 101 at alpha 128 gives 12928 + 32385 = 45313,
  // and 45440 / 255 is 178, where plain division would give 177. Alpha 0 gives pure white.
  for (size_t i = 0; i < wide.size(); i += 8) {
    int a = wide[i + 6];
    for (int c = 0; c < 3; c++)
      rgb.push_back(uint8_t((wide[i + 2 * c] * a + 255 * (255 - a) + 127) / 255));
  }
  Made got, expected;
  Make(png, TOLVA_KIND_PNG, &got);
  MakeFromRgb(rgb, 150, 100, &expected);
  ExpectSame(expected, got);
  EXPECT_EQ(150, got.width);
  EXPECT_EQ(100, got.height);
}

TEST_F(PngThumbnails, BrokenPngFilesAndOtherKindsMakeNothing) {
  std::string png = Write("tiny.png", kTinyPng);
  // The closing IEND chunk takes 12 bytes, so the cut also removes 8 bytes of the chunk before it.
  Bytes cut(kTinyPng.begin(), kTinyPng.end() - 20);
  Bytes huge = kTinyPng;
  // Byte 16 is the width's top byte, after the 8-byte signature and IHDR's length and type.
  huge[16] = 0x7F;  // width 0x7F000002: beyond any block
  Bytes bmp = {'B', 'M', 0, 0};
  struct Case {
    const char* name;
    std::string path;
    int kind;
  } cases[] = {
      {"cut", Write("cut.png", cut), TOLVA_KIND_PNG},
      {"huge", Write("huge.png", huge), TOLVA_KIND_PNG},
      {"not a PNG", Write("not.png", bmp), TOLVA_KIND_PNG},
      {"missing", dir_.Path("missing.png"), TOLVA_KIND_PNG},
      {"the kind after PNG", png, TOLVA_KIND_PNG + 1},
      {"kind 5", png, 5},
      {"a PNG as a BMP", png, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Made m;
    Make(c.path, c.kind, &m);
    EXPECT_EQ(nullptr, m.bitmap);
    EXPECT_EQ(0, m.length);
    // A failure sets the length to 0 but leaves the caller's width untouched.
    EXPECT_EQ(-7, m.width);
  }
}

TEST_F(PngThumbnails, AllocationFailuresMakeNothing) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "no fault injection on this target";
  std::string png = Write("tiny.png", kTinyPng);
  int failures = SweepAllocationFailures([&] {
    // No Made is used here, so the lambda frees the bitmap itself before reporting success;
    // TearDown would count one left over. The size pointers may be null.
    int length = -7;
    HBITMAP bitmap =
        Tolva_CreateThumb(png.c_str(), TOLVA_KIND_PNG, nullptr, nullptr, nullptr, buffer_, &length);
    if (bitmap == nullptr) {
      EXPECT_EQ(0, length);
      return false;
    }
    Tolva_FreeHbitmap(bitmap);
    return true;
  });
  EXPECT_GT(failures, 3);
}

}  // namespace
