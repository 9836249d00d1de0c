// The PNG wrapper around stb_image: PNGs of every colour type, depth and
// interlacing, laid out here (every filter type, stored and compressed streams),
// decode to the samples ImageMagick decodes from them (natively),
// compositing on white is exact, and hostile files (sizes beyond any block, cut
// files and cut compressed streams, broken headers) are refused before anything
// is allocated for them, without leaking.
#include <gtest/gtest.h>
#include <string.h>

#include "common/png_decode.h"
#include "tests/files/bmp_interop_support.h"
#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/hash.h"
#include "tests/support/png_files.h"
#include "tests/support/png_samples.h"
#ifndef _WIN32
#include "platform/win32_testing.h"
#endif

using namespace common;
using namespace rastra_test;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 13, kHeight = 9;  // odd sizes: every Adam7 pass partial

bool AnyPicture(const PngHeader&) { return true; }

// Raw 16-bit RGBA of the project's own making: every channel varies in both bytes,
// alpha runs over the whole range.
Bytes SourceRgba16() {
  Bytes raw;
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      uint16_t v[4] = {uint16_t(x * 5041 + y * 301), uint16_t(65535 - x * 4001 - y * 977),
                       uint16_t((x * y * 2113) & 0xFFFF),
                       uint16_t((x + y * kWidth) * 65535 / (kWidth * kHeight - 1))};
      for (uint16_t s : v) raw.insert(raw.end(), {uint8_t(s >> 8), uint8_t(s)});
    }
  }
  return raw;
}

// The decoded picture as stb gives it, in a vector.
Bytes Decoded(const Bytes& file, PngStatus* status) {
  PngPixels pixels;
  *status = DecodePng(file.data(), file.size(), AnyPicture, &pixels);
  if (*status != PngStatus::Ok) return {};
  return Bytes(pixels.rgba(), pixels.rgba() + size_t(pixels.width()) * pixels.height() * 4);
}

uint32_t GetBe32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

Bytes Be32Bytes(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// The source as a PNG of the layout given: grey is the red channel, samples keep
// their top bits; palette pictures have `entries` colours in diagonal bands.
Bytes Made(PngLayout layout, int entries = 0) {
  Bytes raw = SourceRgba16();
  std::vector<uint16_t> samples;
  const int depth = layout.bitDepth;
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      const uint8_t* p = &raw[size_t(y * kWidth + x) * 8];
      auto top = [&](int c) { return uint16_t((p[2 * c] << 8 | p[2 * c + 1]) >> (16 - depth)); };
      switch (layout.colourType) {
        case 0:
          samples.push_back(top(0));
          break;
        case 2:
          samples.insert(samples.end(), {top(0), top(1), top(2)});
          break;
        case 3:
          samples.push_back(uint16_t((x * 3 + y * 5) % entries));
          break;
        case 4:
          samples.insert(samples.end(), {top(0), top(3)});
          break;
        case 6:
          samples.insert(samples.end(), {top(0), top(1), top(2), top(3)});
          break;
      }
    }
  }
  for (int i = 0; i < entries; i++)
    layout.palette.insert(layout.palette.end(),
                          {uint8_t(i * 37 + 11), uint8_t(255 - i * 23), uint8_t(i * 91 % 256)});
  return PngFile(samples, kWidth, kHeight, layout);
}

class PngFiles : public ::testing::Test {
 protected:
  // ImageMagick's samples of a PNG, high bytes of its 16-bit RGBA.
  Bytes Oracle(const Bytes& file) {
    std::string path = dir.Path("oracle.png"), raw = dir.Path("oracle.rgba");
    WriteFileBytes(path, file);
    if (!ImageMagick(Quoted(path) + " -depth 16 -endian MSB " + Quoted("rgba:" + raw))) return {};
    Bytes wide = ReadFileBytes(raw), high;
    for (size_t i = 0; i < wide.size(); i += 2) high.push_back(wide[i]);
    return high;
  }
  // A small 8-bit RGB PNG, its zlib stream stored, so that any cut in it loses data.
  Bytes Small() {
    PngLayout layout;
    layout.compressed = false;
    return Made(layout);
  }
  TempDir dir;
};

struct PngCase {
  const char* name;
  int colourType, bitDepth;
  bool interlaced;
  int entries = 0;         // palette entries
  int transparent = 0;     // palette entries with a tRNS alpha
  bool compressed = true;  // fixed-code deflate, else stored
};

class PngKinds : public PngFiles, public ::testing::WithParamInterface<PngCase> {};

TEST_P(PngKinds, DecodeToTheSamplesImageMagickDecodes) {
  if (!HaveImageMagick()) GTEST_SKIP() << "convert-im6.q16 is not available here";
  const PngCase& c = GetParam();
  PngLayout layout;
  layout.colourType = c.colourType;
  layout.bitDepth = c.bitDepth;
  layout.interlaced = c.interlaced;
  layout.compressed = c.compressed;
  for (int i = 0; i < c.transparent; i++) layout.transparency.push_back(uint8_t(i * 85 % 256));
  Bytes file = Made(layout, c.entries);
  PngHeader header;
  ASSERT_TRUE(ReadPngHeader(file.data(), file.size(), &header));
  ASSERT_EQ(c.colourType, header.colourType);
  ASSERT_EQ(c.bitDepth, header.bitDepth);
  ASSERT_EQ(c.interlaced, header.interlaced);
  EXPECT_EQ(uint32_t(kWidth), header.width);
  EXPECT_EQ(uint32_t(kHeight), header.height);
  PngStatus status;
  Bytes ours = Decoded(file, &status);
  ASSERT_EQ(PngStatus::Ok, status);
  EXPECT_EQ(Oracle(file), ours);
}

INSTANTIATE_TEST_SUITE_P(
    ColourTypesAndDepths, PngKinds,
    ::testing::Values(
        PngCase{"Grey1", 0, 1, false}, PngCase{"Grey2", 0, 2, false},
        PngCase{"Grey4", 0, 4, false, 0, 0, false}, PngCase{"Grey8", 0, 8, false},
        PngCase{"Grey16", 0, 16, false, 0, 0, false}, PngCase{"Grey16Interlaced", 0, 16, true},
        PngCase{"Rgb8", 2, 8, false}, PngCase{"Rgb8Interlaced", 2, 8, true, 0, 0, false},
        PngCase{"Rgb16", 2, 16, false}, PngCase{"Palette1", 3, 1, false, 2},
        PngCase{"Palette2", 3, 2, false, 3}, PngCase{"Palette4", 3, 4, false, 12, 0, false},
        PngCase{"Palette8Interlaced", 3, 8, true, 40},
        PngCase{"PaletteWithTransparency", 3, 8, false, 30, 25}, PngCase{"GreyAlpha8", 4, 8, false},
        PngCase{"GreyAlpha16", 4, 16, false, 0, 0, false}, PngCase{"Rgba8", 6, 8, false},
        PngCase{"Rgba8Interlaced", 6, 8, true}, PngCase{"Rgba16", 6, 16, false, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Golden checksums of the decoded samples, taken natively: the Windows build must
// decode them to the same bytes.
TEST_F(PngFiles, BothTargetsDecodeTheSameBytes) {
  struct Case {
    const char* name;
    Bytes file;
    int width, height;
    uint32_t checksum;
  } cases[] = {
      {"palette, interlaced",
       Bytes(std::begin(kPaletteInterlacedPng), std::end(kPaletteInterlacedPng)), 7, 5, 389293765u},
      {"16-bit RGB, interlaced",
       Bytes(std::begin(kRgb16InterlacedPng), std::end(kRgb16InterlacedPng)), 9, 7, 2992304306u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PngStatus status;
    Bytes rgba = Decoded(c.file, &status);
    ASSERT_EQ(PngStatus::Ok, status);
    ASSERT_EQ(size_t(c.width * c.height * 4), rgba.size());
    EXPECT_EQ(c.checksum, Fnv1a32(rgba));
    if (HaveImageMagick()) {
      EXPECT_EQ(Oracle(c.file), rgba);
    }
  }
}

TEST_F(PngFiles, AlphaIsCompositedOnWhiteExactly) {
  // One pixel per alpha value 0..255 over a fixed colour, checked by the formula.
  PngPixels pixels;
  BYTE* rgba = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, 256 * 4));
  ASSERT_NE(nullptr, rgba);
  for (int a = 0; a < 256; a++) {
    BYTE* p = rgba + 4 * a;
    p[0] = 200, p[1] = 7, p[2] = 90, p[3] = BYTE(a);
  }
  pixels.Take(rgba, 256, 1);
  DibHolder dib(PngPixelsToDib24(pixels));
  ASSERT_NE(nullptr, dib.get());
  Bytes block = BlockBytes(dib);
  ASSERT_EQ(40u + 768u, block.size());
  EXPECT_EQ(24u, GetLe(block, 14, 2));
  for (int a = 0; a < 256; a++) {
    SCOPED_TRACE(a);
    auto over = [a](int c) { return uint8_t((c * a + 255 * (255 - a) + 127) / 255); };
    EXPECT_EQ(over(90), block[40 + 3 * a]);
    EXPECT_EQ(over(7), block[41 + 3 * a]);
    EXPECT_EQ(over(200), block[42 + 3 * a]);
  }
}

// The IHDR of `file` with other fields, its CRC left stale (stb does not check it).
Bytes WithHeader(Bytes file, uint32_t width, uint32_t height, int depth = -1, int colourType = -1) {
  Bytes w = Be32Bytes(width), h = Be32Bytes(height);
  std::copy(w.begin(), w.end(), file.begin() + 16);
  std::copy(h.begin(), h.end(), file.begin() + 20);
  if (depth >= 0) file[24] = uint8_t(depth);
  if (colourType >= 0) file[25] = uint8_t(colourType);
  return file;
}

TEST_F(PngFiles, HeadersThatDescribeNoPictureAreNotPng) {
  Bytes good = Small();
  Bytes badSignature = good;
  badSignature[1] = 'Q';
  Bytes notIhdr = good;
  notIhdr[12] = 'i';
  Bytes badMethod = good;
  badMethod[26] = 1;
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"signature", badSignature},
      {"first chunk not IHDR", notIhdr},
      {"width 0", WithHeader(good, 0, 1)},
      {"height 2^31", WithHeader(good, 1, 0x80000000u)},
      {"depth 3", WithHeader(good, 2, 1, 3)},
      {"RGB depth 4", WithHeader(good, 2, 1, 4, 2)},
      {"colour type 5", WithHeader(good, 2, 1, 8, 5)},
      {"compression method", badMethod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PngHeader header;
    EXPECT_FALSE(ReadPngHeader(c.file.data(), c.file.size(), &header));
    PngStatus status;
    Decoded(c.file, &status);
    EXPECT_EQ(PngStatus::NotPng, status);
  }
}

TEST_F(PngFiles, HugeSizesAreRefusedBeforeAnythingIsAllocated) {
  Bytes good = Small();
  struct Case {
    const char* name;
    Bytes file;
    PngStatus status;
  } cases[] = {
      // Beyond any block: the cap.
      {"2^31 - 1 square", WithHeader(good, 0x7FFFFFFF, 0x7FFFFFFF), PngStatus::TooLarge},
      {"65535 square RGBA", WithHeader(good, 65535, 65535, 8, 6), PngStatus::TooLarge},
      // Within the cap, but a few dozen compressed bytes cannot inflate to 400 MB.
      {"20000 square grey", WithHeader(good, 20000, 20000, 8, 0), PngStatus::Truncated},
      {"1 x 2^28 grey 1-bit", WithHeader(good, 1, 1u << 28, 1, 0), PngStatus::Truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifndef _WIN32
    PlatformTestFailAllocation(0);
    int before = PlatformTestAllocationAttempts();
#endif
    PngStatus status;
    Decoded(c.file, &status);
    EXPECT_EQ(c.status, status);
#ifndef _WIN32
    EXPECT_EQ(before, PlatformTestAllocationAttempts()) << "allocated for a refused picture";
#endif
  }
  // A caller's cap below the decoder's own is kept too.
  PngPixels pixels;
  EXPECT_EQ(PngStatus::TooLarge,
            DecodePng(
                good.data(), good.size(), [](const PngHeader&) { return false; }, &pixels));
}

// Every cut of a file, and a compressed stream cut inside a whole chunk, is refused.
TEST_F(PngFiles, CutFilesAndCutStreamsAreRefusedWithoutLeaks) {
  Bytes good = Small();
#ifndef _WIN32
  long blocks = PlatformTestLiveBlocks();
#endif
  for (size_t cut = 0; cut < good.size(); cut++) {
    SCOPED_TRACE(cut);
    PngStatus status;
    Decoded(Bytes(good.begin(), good.begin() + cut), &status);
    EXPECT_NE(PngStatus::Ok, status);
  }
  // The IDAT chunk shortened by a few bytes, its length field saying so: the
  // chunks are whole, the zlib stream is not.
  size_t at = 8;
  while (at + 8 < good.size() && memcmp(&good[at + 4], "IDAT", 4) != 0)
    at += 12 + GetBe32(good, at);
  ASSERT_LT(at + 8, good.size());
  uint32_t length = GetBe32(good, at);
  ASSERT_GT(length, 6u);
  Bytes cutStream(good.begin(), good.begin() + at);
  Bytes newLength = Be32Bytes(length - 5);
  cutStream.insert(cutStream.end(), newLength.begin(), newLength.end());
  cutStream.insert(cutStream.end(), good.begin() + at + 4, good.begin() + at + 8 + length - 5);
  cutStream.insert(cutStream.end(), 4, 0);                         // CRC
  cutStream.insert(cutStream.end(), good.end() - 12, good.end());  // IEND
  PngStatus status;
  Decoded(cutStream, &status);
  EXPECT_TRUE(status == PngStatus::Corrupt || status == PngStatus::Truncated);
#ifndef _WIN32
  EXPECT_EQ(blocks, PlatformTestLiveBlocks());
#endif
}

// Zero-length IDAT chunks carry nothing: one before the data changes nothing.
TEST_F(PngFiles, EmptyDataChunkBeforeTheDataIsSkipped) {
  Bytes good = Small();
  size_t at = 8;
  while (memcmp(&good[at + 4], "IDAT", 4) != 0) at += 12 + GetBe32(good, at);
  const Bytes empty = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
  Bytes withEmpty = good;
  withEmpty.insert(withEmpty.begin() + ptrdiff_t(at), empty.begin(), empty.end());
  PngStatus status, expectedStatus;
  Bytes expected = Decoded(good, &expectedStatus);
  ASSERT_EQ(PngStatus::Ok, expectedStatus);
  EXPECT_EQ(expected, Decoded(withEmpty, &status));
  EXPECT_EQ(PngStatus::Ok, status);
}

TEST_F(PngFiles, AllocationFailuresGiveOutOfMemoryAndLeakNothing) {
  Bytes good = Small();
  int failures = SweepAllocationFailures([&] {
    PngStatus status;
    Decoded(good, &status);
    if (status == PngStatus::Ok) return true;
    EXPECT_EQ(PngStatus::OutOfMemory, status);
    return false;
  });
  if (CanInjectAllocationFailures()) {
    EXPECT_GT(failures, 0);
  }
}

}  // namespace
