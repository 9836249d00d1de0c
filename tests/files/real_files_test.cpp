// Files as other programs write them, each against an independent reader
// (natively): ImageMagick for BMP and icons, netpbm's tgatoppm for Targa (ImageMagick
// 6.9 reads Targa rows upside down). BMPs whose pixels lie after a gap, OS/2 2.x
// headers; Targa with an image ID and a colour map; icons of 256 pixels, with PNG
// images, and whose directory disagrees with the image. Where no writer makes a
// form, it is made from one a writer made, and compared with the reader's picture
// of the original. Every file is laid out here (the BMP and Targa headers, the
// icon directory and its images) around pixels of the test's or ImageMagick's
// making: no test relies on how a tool's version lays out a file. Then the
// hostile forms of the same fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdio.h>
#include <string.h>

#include "tests/files/bmp_interop_support.h"
#include "tests/support/alloc_sweep.h"
#include "tests/support/bmp_files.h"
#include "tests/support/dib_builder.h"
#include "tests/support/icon_files.h"
#include "tests/support/png_files.h"
#include "tests/support/patterns.h"
#ifndef _WIN32
#include "platform/win32_testing.h"
#endif

using namespace rastra_test;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 11, kHeight = 7;

Bytes SourcePixels(int colours) { return BandedRgb(kWidth, kHeight, colours); }

void SetLe(Bytes& bytes, size_t at, uint32_t value, int count) {
  for (int i = 0; i < count; i++) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

Bytes Insert(Bytes bytes, size_t at, const Bytes& what) {
  bytes.insert(bytes.begin() + ptrdiff_t(at), what.begin(), what.end());
  return bytes;
}

Bytes BodyOf(const Bytes& file) { return Bytes(file.begin() + 14, file.end()); }

struct Read {
  HGLOBAL image = nullptr;
  int width = -7, height = -7, bitCount = -7, status = -7;
};

// The tests whose pixels ImageMagick makes; the others run everywhere, with
// ImageMagick as a second reader where it runs.
#define NEED_IMAGEMAGICK() \
  if (!HaveImageMagick()) GTEST_SKIP() << "convert-im6.q16 is not available here"

class RealFiles : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) { return dir.Write(name, bytes); }
  // A BMP file of our pixels with the Windows 3 header (40 bytes) at `bitCount`,
  // its colour table just the colours used (biClrUsed says how many).
  std::string MadeBmp(const std::string& name, int colours, int bitCount) {
    Bytes file = BmpFile(SourcePixels(colours), kWidth, kHeight, {40, bitCount});
    EXPECT_FALSE(file.empty()) << "more colours than the depth holds";
    return Write(name, file);
  }
  Read ReadBmp(const std::string& path) {
    Read r;
    r.image = DibReadEx(path.c_str(), &r.width, &r.height, &r.bitCount, &r.status);
    return r;
  }
  TempDir dir;
};

// ---- BMP -------------------------------------------------------------------

struct GapCase {
  const char* name;
  int colours;
  int bitCount;
  size_t gap;      // bytes between the colour area and the pixels
  bool longTable;  // the gap is colour-table entries beyond biClrUsed
};

class BmpGap : public RealFiles, public ::testing::WithParamInterface<GapCase> {};

TEST_P(BmpGap, PixelsAreReadFromTheFileHeadersOffset) {
  const GapCase& c = GetParam();
  std::string original = MadeBmp("original.bmp", c.colours, c.bitCount);
  Bytes file = ReadFileBytes(original);
  uint32_t offBits = GetLe(file, 10, 4);
  Bytes filler(c.gap, 0xA5);
  if (c.longTable) {
    for (size_t i = 0; i < c.gap; i++) filler[i] = uint8_t(i * 29);
  }
  Bytes gapped = Insert(file, offBits, filler);
  SetLe(gapped, 10, offBits + uint32_t(c.gap), 4);
  SetLe(gapped, 2, uint32_t(gapped.size()), 4);
  std::string path = Write("gapped.bmp", gapped);
  if (HaveImageMagick()) {
    ASSERT_EQ(SourcePixels(c.colours), ImageMagickRgb(dir, original));
    ASSERT_EQ(ImageMagickRgb(dir, original), ImageMagickRgb(dir, path))
        << "the oracle reads the offset";
  }
  Read r = ReadBmp(path);
  DibHolder image(r.image);
  ASSERT_NE(nullptr, image.get()) << r.status;
  // The gap closed: exactly the original body, pixels right after the colour area.
  EXPECT_EQ(BodyOf(file), BlockBytes(image));
  int bits[3];
  EXPECT_EQ(SourcePixels(c.colours), ImageRgb(image, bits));
  COLORREF colour = 0;
  EXPECT_EQ(0, DibGetPixelColor(image, 0, 0, &colour));
}

INSTANTIATE_TEST_SUITE_P(Kinds, BmpGap,
                         ::testing::Values(GapCase{"TrueColour", 40, 24, 6, false},
                                           GapCase{"Palette8", 30, 8, 13, false},
                                           GapCase{"Palette4", 9, 4, 3, false},
                                           GapCase{"TableLongerThanClrUsed", 30, 8, 4 * 20, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// 40-byte files are rewritten with the OS/2 2.x headers: the 64-byte one (24 bytes
// more) and the 16-byte one (the first four fields; the table then full, as no
// biClrUsed says otherwise).
TEST_F(RealFiles, Os2Version2HeadersReadAsTheirFortyByteOriginals) {
  struct Case {
    const char* name;
    int colours;
    int bitCount;
  } cases[] = {{"24-bit", 40, 24}, {"8-bit", 30, 8}, {"4-bit", 9, 4}, {"1-bit", 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string original = MadeBmp("original.bmp", c.colours, c.bitCount);
    Bytes file = ReadFileBytes(original);
    uint32_t offBits = GetLe(file, 10, 4);
    int bitCount = int(GetLe(file, 28, 2));
    Bytes expectedRgb = SourcePixels(c.colours);
    if (HaveImageMagick()) {
      ASSERT_EQ(expectedRgb, ImageMagickRgb(dir, original));
    }

    Bytes long64 = Insert(file, 14 + 40, Bytes(24, 0));
    SetLe(long64, 14, 64, 4);
    SetLe(long64, 10, offBits + 24, 4);
    Read r64 = ReadBmp(Write("os2-64.bmp", long64));
    DibHolder image64(r64.image);
    ASSERT_NE(nullptr, image64.get()) << r64.status;
    Bytes body = BodyOf(file);
    for (size_t i = 40 + 3; i < offBits - 14; i += 4) body[i] = 0;  // reserved bytes: 0
    EXPECT_EQ(body, BlockBytes(image64));

    // The 16-byte header: width, height, planes, depth; the full table of the depth.
    Bytes short16(file.begin(), file.begin() + 14 + 16);
    SetLe(short16, 14, 16, 4);
    Bytes table(file.begin() + 54, file.begin() + offBits);
    if (bitCount <= 8) table.resize(size_t(4) << bitCount, 0);
    short16.insert(short16.end(), table.begin(), table.end());
    SetLe(short16, 10, uint32_t(short16.size()), 4);
    short16.insert(short16.end(), file.begin() + offBits, file.end());
    Read r16 = ReadBmp(Write("os2-16.bmp", short16));
    DibHolder image16(r16.image);
    ASSERT_NE(nullptr, image16.get()) << r16.status;
    EXPECT_EQ(bitCount, r16.bitCount);
    Bytes block = BlockBytes(image16);
    EXPECT_EQ(40u, GetLe(block, 0, 4));
    int bits[3];
    EXPECT_EQ(expectedRgb, ImageRgb(image16, bits));
    EXPECT_EQ(expectedRgb, ImageRgb(image64, bits));
  }
}

// ---- Targa -----------------------------------------------------------------

// What netpbm decodes from a Targa file: RGB triples, top row first.
Bytes NetpbmRgb(const TempDir& dir, const std::string& path) {
  std::string ppm = dir.Path("decoded.ppm");
  std::string command = "tgatoppm " + Quoted(path) + " >" + Quoted(ppm) + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  Bytes file = ReadFileBytes(ppm);
  // "P6\n<w> <h>\n<max>\n": the pixels follow the third newline.
  size_t at = 0;
  for (int lines = 0; lines < 3 && at < file.size(); at++) {
    if (file[at] == '\n') lines++;
  }
  return Bytes(file.begin() + ptrdiff_t(at), file.end());
}

TEST_F(RealFiles, TargaWithAnImageIdAndAColourMap) {
  if (!HaveNetpbm()) GTEST_SKIP() << "tgatoppm is not available here";
  // Uncompressed 24-bit, bottom-up, no ID and no colour map, as most programs write it.
  Bytes file = TargaFile(SourcePixels(40), kWidth, kHeight);
  std::string made = Write("made.tga", file);
  Bytes expected = NetpbmRgb(dir, made);
  ASSERT_EQ(SourcePixels(40), expected);
  const char id[] = "made by another program";
  Bytes withId = Insert(file, 18, Bytes(id, id + sizeof id - 1));
  withId[0] = uint8_t(sizeof id - 1);
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {{"image ID", withId}, {"top-down with an image ID", withId}};
  cases[1].file[17] |= 0x20;
  for (int entryBits : {24, 15, 32}) {
    // A colour map of 5 entries, first index 2, after the ID.
    Bytes mapped = withId;
    mapped[1] = 1;
    SetLe(mapped, 3, 2, 2);
    SetLe(mapped, 5, 5, 2);
    mapped[7] = uint8_t(entryBits);
    mapped = Insert(mapped, 18 + mapped[0], Bytes(size_t(5 * ((entryBits + 7) / 8)), 0x5A));
    std::string path = Write("mapped.tga", mapped);
    SCOPED_TRACE(entryBits);
    ASSERT_EQ(expected, NetpbmRgb(dir, path));
    int width, height, status;
    DibHolder image(Targa24Read(path.c_str(), &width, &height, &status));
    ASSERT_NE(nullptr, image.get()) << status;
    int bits[3];
    EXPECT_EQ(expected, ImageRgb(image, bits));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write("id.tga", c.file);
    int width, height, status;
    DibHolder image(Targa24Read(path.c_str(), &width, &height, &status));
    ASSERT_NE(nullptr, image.get()) << status;
    int bits[3];
    EXPECT_EQ(NetpbmRgb(dir, path), ImageRgb(image, bits));
  }
  // Rows that the ID and the map push past the end of the file: a read error.
  Bytes cut(withId.begin(), withId.end() - 1);
  int width, height, status;
  EXPECT_EQ(nullptr, Targa24Read(Write("cut.tga", cut).c_str(), &width, &height, &status));
  EXPECT_EQ(-5, status);
}

// ---- Icons -----------------------------------------------------------------

struct IconRead {
  HGLOBAL image = nullptr, mask = nullptr;
  int width = -7, height = -7, bitCount = -7, status = -7;
  ~IconRead() {
    if (image) GlobalFree(image);
    if (mask) GlobalFree(mask);
  }
};

void GetIcon(const std::string& path, int index, IconRead* r) {
  r->image =
      IcoGetData(path.c_str(), index, &r->width, &r->height, &r->bitCount, &r->status, &r->mask);
}

// ImageMagick's RGBA of one image of an icon file, top row first: the high bytes of
// its 16-bit samples, as 16-bit PNG samples are read here (its own 8-bit output
// rounds instead).
Bytes ImageMagickRgba(const TempDir& dir, const std::string& path) {
  std::string raw = dir.Path("decoded.rgba");
  if (!ImageMagick(Quoted(path) + " -depth 16 -endian MSB " + Quoted("rgba:" + raw))) return {};
  Bytes wide = ReadFileBytes(raw), high;
  for (size_t i = 0; i < wide.size(); i += 2) high.push_back(wide[i]);
  return high;
}

// A 32-bit image's BGRA as RGBA, top row first; a mask image's bits as 0/1 per pixel.
Bytes Rgba(HGLOBAL dib) {
  Bytes block = BlockBytes(dib), out;
  int width = int(GetLe(block, 4, 4)), height = int(GetLe(block, 8, 4));
  for (int y = height - 1; y >= 0; y--) {
    const uint8_t* row = &block[40 + size_t(y) * width * 4];
    for (int x = 0; x < width; x++)
      out.insert(out.end(), {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]});
  }
  return out;
}

Bytes MaskBits(HGLOBAL mask) {
  Bytes block = BlockBytes(mask), out;
  int width = int(GetLe(block, 4, 4)), height = int(GetLe(block, 8, 4));
  size_t stride = size_t((width + 31) / 32 * 4);
  for (int y = height - 1; y >= 0; y--) {
    for (int x = 0; x < width; x++)
      out.push_back(block[48 + size_t(y) * stride + size_t(x / 8)] >> (7 - x % 8) & 1);
  }
  return out;
}

// A 256 x 256 RGBA PNG of ImageMagick's pixels: the stream and the icon around it
// are laid out here.
std::string MadePng(const TempDir& dir, const std::string& name, const std::string& picture) {
  std::string raw = dir.Path(name + ".rgba");
  EXPECT_TRUE(ImageMagick(picture + " -depth 8 " + Quoted("rgba:" + raw)));
  Bytes rgba = ReadFileBytes(raw);
  EXPECT_EQ(size_t(256 * 256 * 4), rgba.size());
  return dir.Write(name, RgbaPng(rgba, 256, 256));
}

TEST_F(RealFiles, IconWithA256PixelPngImageAndSmallBitmapImages) {
  NEED_IMAGEMAGICK();
  // A picture with alpha over its whole range, as a 256 x 256 PNG image (directory
  // size byte 0) and a 16 x 16 32-bit bitmap image of the same picture.
  std::string png = MadePng(dir, "large.png",
                            "-size 256x256 plasma:fractal -seed 3 \\( -size 256x256 "
                            "gradient:white-black -rotate 90 \\) -alpha off -compose copy_opacity "
                            "-composite");
  std::string smallRaw = dir.Path("small.rgba");
  ASSERT_TRUE(ImageMagick(Quoted(png) + " -resize 16x16! -depth 8 " + Quoted("rgba:" + smallRaw)));
  Bytes smallRgba = ReadFileBytes(smallRaw);
  ASSERT_EQ(size_t(16 * 16 * 4), smallRgba.size());
  Bytes pngBytes = ReadFileBytes(png);
  ASSERT_GT(pngBytes.size(), 65535u) << "larger than the bitmap images' buffer";
  std::string icon =
      Write("made.ico",
            IconFile({{pngBytes, 256, 256, 32}, {IconBitmapImage(smallRgba, 16, 16), 16, 16, 32}}));

  uint8_t records[24];
  ASSERT_EQ(2, IcoGetInfo(icon.c_str(), records, sizeof records));
  EXPECT_EQ(256u, GetLe(Bytes(records, records + 6), 2, 2));
  EXPECT_EQ(256u, GetLe(Bytes(records, records + 6), 4, 2));
  ASSERT_EQ(2, IcoGetInfoEx(icon.c_str(), records, sizeof records));
  EXPECT_EQ(0u, GetLe(Bytes(records, records + 12), 4, 2)) << "a PNG has no colour table";

  IconRead large;
  GetIcon(icon, 0, &large);
  ASSERT_NE(nullptr, large.image) << large.status;
  EXPECT_EQ(256, large.width);
  EXPECT_EQ(256, large.height);
  EXPECT_EQ(32, large.bitCount);
  Bytes block = BlockBytes(large.image);
  EXPECT_EQ(40u, GetLe(block, 0, 4));
  EXPECT_EQ(uint32_t(BI_RGB), GetLe(block, 16, 4));
  Bytes expected = ImageMagickRgba(dir, png);
  ASSERT_EQ(Rgba(large.image), expected);
  Bytes mask = MaskBits(large.mask), expectedMask;
  for (size_t i = 3; i < expected.size(); i += 4) expectedMask.push_back(expected[i] < 128);
  EXPECT_EQ(expectedMask, mask);

  IconRead small;
  GetIcon(icon, 1, &small);
  ASSERT_NE(nullptr, small.image) << small.status;
  EXPECT_EQ(16, small.width);
  EXPECT_EQ(Rgba(small.image), smallRgba);
  // The oracle reads the icon as laid out here the same way.
  EXPECT_EQ(ImageMagickRgba(dir, icon + "[0]"), expected);
  EXPECT_EQ(ImageMagickRgba(dir, icon + "[1]"), smallRgba);
}

TEST_F(RealFiles, IconSizeComesFromTheImageHeader) {
  NEED_IMAGEMAGICK();
  // A 256-pixel bitmap image of 12 colours (4 bits), directory byte 0.
  std::string bigRaw = dir.Path("big.rgb");
  ASSERT_TRUE(ImageMagick("-size 256x256 plasma:fractal -seed 5 -colors 12 -depth 8 " +
                          Quoted("rgb:" + bigRaw)));
  Bytes bigRgb = ReadFileBytes(bigRaw);
  Bytes bigImage = IconPaletteImage(bigRgb, 256, 256);
  ASSERT_FALSE(bigImage.empty()) << "more than 16 colours";
  // A 16 x 16 image whose directory says 32 x 32, and one that says 0 (256).
  std::string smallRaw = dir.Path("small.rgb");
  WriteFileBytes(smallRaw, SourcePixels(30));
  ASSERT_TRUE(ImageMagick("-size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                          " -depth 8 " + Quoted("rgb:" + smallRaw) + " -scale 16x16! " +
                          Quoted("rgb:" + smallRaw)));
  Bytes smallRgb = ReadFileBytes(smallRaw);
  Bytes smallImage = IconBitmapImage(OpaqueRgba(smallRgb), 16, 16);
  struct Case {
    const char* name;
    std::string path;
    const Bytes& rgb;
    int size;
  } cases[] = {{"256 bitmap", Write("big.ico", IconFile({{bigImage, 0, 0, 4}})), bigRgb, 256},
               {"16 listed as 32", Write("claims32.ico", IconFile({{smallImage, 32, 32, 32}})),
                smallRgb, 16},
               {"16 listed as 256", Write("claims256.ico", IconFile({{smallImage, 0, 0, 32}})),
                smallRgb, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IconRead r;
    GetIcon(c.path, 0, &r);
    ASSERT_NE(nullptr, r.image) << r.status;
    EXPECT_EQ(c.size, r.width);
    EXPECT_EQ(c.size, r.height);
    int bits[3];
    EXPECT_EQ(c.rgb, ImageRgb(r.image, bits));
    Bytes maskBlock = BlockBytes(r.mask);
    EXPECT_EQ(uint32_t(c.size), GetLe(maskBlock, 8, 4));
  }
  EXPECT_EQ(bigRgb, ImageMagickRgb(dir, dir.Path("big.ico"))) << "the oracle reads it so too";
}

// ---- Hostile forms ---------------------------------------------------------

TEST_F(RealFiles, BmpOffsetsInsideTheHeadersOrPastTheFileAreRefused) {
  Bytes file = ReadFileBytes(MadeBmp("original.bmp", 30, 8));
  Bytes long64 = Insert(file, 14 + 40, Bytes(24, 0));
  SetLe(long64, 14, 64, 4);
  SetLe(long64, 10, GetLe(file, 10, 4) + 24, 4);
  struct Case {
    const char* name;
    const Bytes& file;
    uint32_t offBits;
    int status;
  } cases[] = {
      {"zero", file, 0, -20},
      {"inside the file header", file, 10, -20},
      {"inside the info header", file, 14 + 39, -20},
      {"inside the 64-byte header", long64, 14 + 63, -20},
      {"one past the end", file, uint32_t(file.size()) + 1, -5},
      {"far past the end", file, 0xFFFFFFF0u, -5},
      {"at the end, rows missing", file, uint32_t(file.size()), -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = c.file;
    SetLe(bad, 10, c.offBits, 4);
#ifndef _WIN32
    long blocks = PlatformTestLiveBlocks();
#endif
    Read r = ReadBmp(Write("bad.bmp", bad));
    EXPECT_EQ(nullptr, r.image);
    EXPECT_EQ(c.status, r.status);
#ifndef _WIN32
    EXPECT_EQ(blocks, PlatformTestLiveBlocks());
#endif
  }
  // OS/2 2.x compressions that are not Windows' ones: Huffman 1D and 24-bit RLE.
  for (uint32_t compression : {3u, 4u}) {
    Bytes bad = long64;
    SetLe(bad, 14 + 16, compression, 4);
    Read r = ReadBmp(Write("os2.bmp", bad));
    EXPECT_EQ(nullptr, r.image);
    EXPECT_EQ(-20, r.status);
  }
}

TEST_F(RealFiles, HostilePngImagesInIconsAreRefused) {
  NEED_IMAGEMAGICK();
  Bytes pngBytes = ReadFileBytes(MadePng(dir, "made.png", "-size 256x256 gradient:red-blue"));
  Bytes file = IconFile({{pngBytes, 256, 256, 32}});
  uint32_t size = uint32_t(pngBytes.size()), offset = 6 + 16;
  auto withIhdr = [&](uint32_t width, uint32_t height) {
    Bytes bad = file;
    SetPngSize(bad, offset, width, height);
    return bad;
  };
  Bytes cut(file.begin(), file.begin() + offset + size / 2);
  Bytes cutEntry = file;
  SetLe(cutEntry, 6 + 8, size - 20, 4);  // the directory's size cuts the PNG short
  // Inside the compressed data only, the chunks left whole.
  Bytes garbled = file;
  size_t idat = PngChunk(file, offset, "IDAT");
  ASSERT_NE(0u, idat);
  size_t idatEnd = idat + 8 + std::min<size_t>(GetBe32(file, idat), 200);
  for (size_t i = idat + 8 + 4; i < idatEnd; i += 3) garbled[i] ^= 0x5A;
  struct Case {
    const char* name;
    Bytes file;
    int status;
  } cases[] = {
      {"65535 x 65535", withIhdr(65535, 65535), -2},
      {"2^31 - 1 wide", withIhdr(0x7FFFFFFF, 1), -2},
      {"16384 square: the data cannot hold it", withIhdr(16384, 16384), -5},
      {"file cut inside the PNG", cut, -5},
      {"directory size cuts the PNG", cutEntry, -5},
      {"garbled compressed data", garbled, -35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifndef _WIN32
    long blocks = PlatformTestLiveBlocks();
#endif
    IconRead r;
    GetIcon(Write("bad.ico", c.file), 0, &r);
    EXPECT_EQ(nullptr, r.image);
    EXPECT_EQ(nullptr, r.mask);
    EXPECT_EQ(c.status, r.status);
#ifndef _WIN32
    EXPECT_EQ(blocks, PlatformTestLiveBlocks());
#endif
  }
}

// ---- Allocation failures on the new paths ------------------------------------

TEST_F(RealFiles, NewPathsSurviveAllocationFailures) {
  NEED_IMAGEMAGICK();
  Bytes file = ReadFileBytes(MadeBmp("original.bmp", 40, 24));
  Bytes gapped = Insert(file, 54, Bytes(8, 0));
  SetLe(gapped, 10, 54 + 8, 4);
  std::string gappedPath = Write("gapped.bmp", gapped);
  Bytes long64 = Insert(file, 54, Bytes(24, 0));
  SetLe(long64, 14, 64, 4);
  SetLe(long64, 10, 54 + 24, 4);
  std::string os2Path = Write("os2.bmp", long64);
  for (const std::string& path : {gappedPath, os2Path}) {
    SCOPED_TRACE(path);
    ExpectNewImageSurvivesAllocationFailures([&](int* status) {
      int w, h, b;
      return DibReadEx(path.c_str(), &w, &h, &b, status);
    });
  }
  std::string icon =
      Write("png.ico",
            IconFile({{ReadFileBytes(MadePng(dir, "made.png", "-size 256x256 gradient:red-blue")),
                       256, 256, 32}}));
  ExpectNewImageSurvivesAllocationFailures([&](int* status) {
    int w, h, b;
    HGLOBAL mask = nullptr;
    HGLOBAL image = IcoGetData(icon.c_str(), 0, &w, &h, &b, status, &mask);
    EXPECT_EQ(image == nullptr, mask == nullptr);
    if (mask != nullptr) GlobalFree(mask);
    return image;
  });
}

}  // namespace
