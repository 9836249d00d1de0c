// The row-by-row PNG decoder against the whole-image one (stb_image): the same
// RGBA for every colour type, depth, interlacing, filter and compression that
// ImageMagick and zlib write (natively), for the files laid out here (both
// targets), and the same refusals; large pictures go through it.
#include <gtest/gtest.h>
#include <string.h>

#include "include/rastra.h"
#include "common/png_decode.h"
#include "common/png_rows.h"
#include "tests/files/bmp_interop_support.h"
#include "tests/support/files.h"
#include "tests/support/png_samples.h"
#include "tests/support/png_writer.h"

using namespace common;
using namespace rastra_test;

namespace {

using Bytes = std::vector<uint8_t>;

bool AnyPicture(const PngHeader&) { return true; }

class RgbaRows : public PngRowSink {
 public:
  RgbaRows(uint32_t width, uint32_t height)
      : width_(width), rgba(size_t(width) * height * 4, 0xA5) {}
  void Pixels(uint32_t y, uint32_t x0, uint32_t step, const BYTE* from, uint32_t count) override {
    for (uint32_t i = 0; i < count; i++)
      memcpy(&rgba[(size_t(y) * width_ + x0 + i * step) * 4], from + 4 * i, 4);
  }
  uint32_t width_;
  Bytes rgba;
};

// Both decoders' RGBA (empty for a refusal) and the row decoder's reason.
struct Both {
  Bytes whole, rows;
  PngStatus wholeStatus, rowsStatus;
  const char* reason = nullptr;
};

Both DecodeBoth(const Bytes& file) {
  Both b;
  PngPixels pixels;
  b.wholeStatus = DecodePng(file.data(), file.size(), AnyPicture, &pixels);
  if (b.wholeStatus == PngStatus::Ok) {
    b.whole.assign(pixels.rgba(), pixels.rgba() + size_t(pixels.width()) * pixels.height() * 4);
  }
  PngHeader header;
  if (!ReadPngHeader(file.data(), file.size(), &header)) {
    b.rowsStatus = PngStatus::NotPng;
    return b;
  }
  RgbaRows rows(header.width, header.height);
  b.rowsStatus = DecodePngRows(file.data(), file.size(), header, &rows, &b.reason);
  if (b.rowsStatus == PngStatus::Ok) b.rows = rows.rgba;
  return b;
}

void ExpectSame(const Bytes& file) {
  Both b = DecodeBoth(file);
  ASSERT_EQ(PngStatus::Ok, b.wholeStatus);
  ASSERT_EQ(PngStatus::Ok, b.rowsStatus) << (b.reason ? b.reason : "");
  EXPECT_EQ(b.whole, b.rows);
}

// ImageMagick's PNG of a picture, by options; empty when it cannot make one.
Bytes MadeByImageMagick(const TempDir& dir, const std::string& options, const std::string& out) {
  std::string path = dir.Path("made.png");
  if (!ImageMagick(options + " " + Quoted(out + path))) return {};
  return ReadFileBytes(path);
}

TEST(PngRows, EveryKindImageMagickWritesDecodesAlike) {
  if (!HaveImageMagick()) GTEST_SKIP() << "convert-im6.q16 is not available here";
  TempDir dir;
  const char* picture =
      "-size 67x41 plasma:fractal -seed 11 \\( -size 67x41 gradient:white-black -rotate 90 \\) "
      "-alpha off -compose copy_opacity -composite";
  struct Kind {
    const char* options;
    const char* prefix;
  } kinds[] = {
      {"-alpha off", "PNG24:"},
      {"", "PNG32:"},
      {"-define png:bit-depth=16", "PNG64:"},
      {"-alpha off -define png:bit-depth=16", "PNG48:"},
      {"-alpha off -colors 200", "PNG8:"},
      {"-colors 13", "PNG8:"},
      {"-alpha off -colorspace gray -define png:bit-depth=8", "PNG:"},
      {"-alpha off -colorspace gray -define png:bit-depth=16", "PNG:"},
      {"-alpha off -colorspace gray -colors 2 -define png:bit-depth=1", "PNG:"},
      {"-alpha off -colorspace gray -colors 4 -define png:bit-depth=2", "PNG:"},
      {"-alpha off -colorspace gray -colors 16 -define png:bit-depth=4", "PNG:"},
      {"-alpha off -colors 3 -define png:bit-depth=2", "PNG8:"},
      {"-alpha off -colors 9 -define png:bit-depth=4", "PNG8:"},
      {"-colorspace gray", "PNG:"},
      {"-transparent-color white -fuzz 30% -transparent #808080 -alpha off -alpha on", "PNG:"},
  };
  int made = 0;
  for (const Kind& k : kinds) {
    for (const char* interlace : {"", "-interlace PNG"}) {
      for (const char* coding : {"-quality 0", "-quality 11", "-quality 55", "-quality 94",
                                 "-quality 100", "-define png:compression-strategy=3"}) {
        std::string options =
            std::string(picture) + " " + k.options + " " + interlace + " " + coding;
        SCOPED_TRACE(options);
        Bytes file = MadeByImageMagick(dir, options, k.prefix);
        if (file.empty()) continue;
        made++;
        ExpectSame(file);
      }
    }
  }
  EXPECT_GT(made, 100);
}

// The pictures of the project's own making: stored blocks, every size of an
// interlaced picture's passes, transparency keys.
TEST(PngRows, FilesLaidOutHereDecodeAlike) {
  ExpectSame(Bytes(kTinyRgbPng, kTinyRgbPng + sizeof kTinyRgbPng));
  ExpectSame(Bytes(kPaletteInterlacedPng, kPaletteInterlacedPng + sizeof kPaletteInterlacedPng));
  ExpectSame(Bytes(kRgb16InterlacedPng, kRgb16InterlacedPng + sizeof kRgb16InterlacedPng));
  for (int w : {1, 2, 3, 7, 9, 70000 / 200}) {
    for (int h : {1, 5, 8, 17}) {
      for (int channels : {3, 4}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Bytes samples;
        for (int i = 0; i < w * h * channels; i++) samples.push_back(uint8_t(i * 37 + i / 7));
        ExpectSame(MakePng(w, h, channels, samples));
      }
    }
  }
}

// Mutates the first IDAT chunk's data (the CRC set right) `count` times: what the
// whole-image decoder still reads, the row decoder reads alike. How many it read.
int CompareMutations(const Bytes& good, int count) {
  size_t idat = 8;
  while (idat + 8 <= good.size() && memcmp(&good[idat + 4], "IDAT", 4) != 0) {
    idat += 12 + (uint32_t(good[idat]) << 24 | uint32_t(good[idat + 1]) << 16 |
                  uint32_t(good[idat + 2]) << 8 | good[idat + 3]);
  }
  uint32_t length = uint32_t(good[idat]) << 24 | uint32_t(good[idat + 1]) << 16 |
                    uint32_t(good[idat + 2]) << 8 | good[idat + 3];
  uint32_t seed = 7;
  int read = 0;
  for (int n = 0; n < count; n++) {
    Bytes file = good;
    for (int k = 0; k < 1 + n % 4; k++) {
      seed = seed * 1103515245u + 12345u;
      size_t at = idat + 8 + (seed >> 8) % length;
      file[at] = uint8_t(file[at] ^ (1u << (seed >> 4 & 7)));
    }
    uint32_t crc = PngCrc(file.data() + idat + 4, 4 + length) ^ 0xFFFFFFFFu;
    for (int i = 0; i < 4; i++) file[idat + 8 + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    Both b = DecodeBoth(file);
    if (b.wholeStatus != PngStatus::Ok) continue;
    read++;
    EXPECT_EQ(PngStatus::Ok, b.rowsStatus) << n << ": " << (b.reason ? b.reason : "");
    EXPECT_EQ(b.whole, b.rows) << n;
    if (b.whole != b.rows) break;
  }
  return read;
}

TEST(PngRows, MutatedDataTheWholeImageDecoderReadsDecodesAlike) {
  Bytes samples;
  for (int i = 0; i < 30 * 20 * 4; i++) samples.push_back(uint8_t(i * 11 + i / 30));
  EXPECT_GT(CompareMutations(MakePng(30, 20, 4, samples), 3000), 100);
  if (!HaveImageMagick()) return;
  TempDir dir;
  for (const char* options : {"-quality 95", "-quality 11", "-quality 94 -interlace PNG"}) {
    SCOPED_TRACE(options);
    Bytes file = MadeByImageMagick(
        dir, std::string("-size 40x30 plasma:fractal -seed 5 ") + options, "PNG32:");
    ASSERT_FALSE(file.empty());
    EXPECT_GT(CompareMutations(file, 3000), 10);
  }
}

// A file either decoder refuses, the other refuses too.
TEST(PngRows, RefusalsAgree) {
  Bytes good = MakePng(9, 4, 3, Bytes(9 * 4 * 3, 77));
  auto fixCrc = [](Bytes file, size_t chunk) {
    uint32_t length = uint32_t(file[chunk]) << 24 | uint32_t(file[chunk + 1]) << 16 |
                      uint32_t(file[chunk + 2]) << 8 | file[chunk + 3];
    uint32_t crc = PngCrc(file.data() + chunk + 4, 4 + length) ^ 0xFFFFFFFFu;
    for (int i = 0; i < 4; i++) file[chunk + 8 + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    return file;
  };
  const size_t idat = 8 + 25;
  auto idatByte = [&](size_t at, uint8_t value) {
    Bytes file = good;
    file[idat + 8 + at] = value;
    return fixCrc(file, idat);
  };
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"bad zlib header", idatByte(1, 0x02)}, {"preset dictionary", idatByte(1, 0x20 | 0x1E)},
      {"filter 5", idatByte(2 + 5, 5)},       {"stored length", idatByte(3, 0x01)},
      {"block type 3", idatByte(2, 0x07)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Both b = DecodeBoth(c.file);
    EXPECT_EQ(PngStatus::Corrupt, b.wholeStatus);
    EXPECT_EQ(PngStatus::Corrupt, b.rowsStatus);
    EXPECT_NE(nullptr, b.reason);
  }
}

// A large picture goes row by row into its image: a bomb of zero rows (a
// fixed-code stream of long matches, 7 KB for 192 MB), read as a picture on both
// targets. (Its peak memory, measured: the benchmark notes.)
TEST(PngRows, LargePicturesGoRowByRowIntoTheirImage) {
  const uint32_t side = 8000;
  uint64_t raw = uint64_t(side) * (1 + 3 * uint64_t(side));
  Bytes z = {0x78, 0x01};
  uint64_t bits = 0;
  int count = 0;
  auto put = [&](uint32_t value, int n) {  // LSB-first
    bits |= uint64_t(value) << count;
    count += n;
    while (count >= 8) {
      z.push_back(uint8_t(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  auto putCode = [&](uint32_t code, int n) {  // Huffman codes go MSB first
    uint32_t reversed = 0;
    for (int i = 0; i < n; i++) reversed |= (code >> i & 1) << (n - 1 - i);
    put(reversed, n);
  };
  put(1, 1);
  put(1, 2);         // final, fixed codes
  putCode(0x30, 8);  // literal 0
  uint64_t left = raw - 1;
  while (left >= 258 + 3) {
    putCode(0xC5, 8);  // length 258 (symbol 285)
    putCode(0, 5);     // distance 1
    left -= 258;
  }
  for (; left > 0; left--) putCode(0x30, 8);
  putCode(0, 7);  // end of block
  put(0, 7);
  PutBe32(z, 0);  // the Adler sum, which neither decoder checks
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, header;
  PutBe32(header, side);
  PutBe32(header, side);
  header.insert(header.end(), {8, 2, 0, 0, 0});
  PngChunk(png, "IHDR", header);
  PngChunk(png, "IDAT", z);
  PngChunk(png, "IEND", {});
  TempDir dir;
  std::string path = dir.Write("large.png", png);
  int width = 0, height = 0, status = -7;
  HGLOBAL dib = ReadPngPicture(path.c_str(), &width, &height, &status);
  ASSERT_EQ(0, status);
  ASSERT_NE(nullptr, dib);
  EXPECT_EQ(int(side), width);
  EXPECT_EQ(int(side), height);
  size_t image = GlobalSize(dib);
  const BYTE* bits8 = static_cast<const BYTE*>(GlobalLock(dib));
  EXPECT_EQ(0, bits8[40]);
  EXPECT_EQ(0, bits8[image - 1 - 3 * 0]);
  GlobalUnlock(dib);
  GlobalFree(dib);
}

}  // namespace
