// BMP files as other programs write them: bit-field layouts whose channels are not
// 8 bits wide (made here, bmpsuite-style, every value of every channel present),
// against independent readers: stb_image's BMP reader for channels of up to 8
// bits (it widens them by repeating their bits, as browsers do), ImageMagick's
// 16-bit samples for wider ones (their high byte is the channel's top 8 bits). And
// OS/2 2.x palette files whose table is shorter than their depth's.
#include <gtest/gtest.h>
#include <string.h>

#include "tests/files/bmp_interop_support.h"
#include "tests/support/dib_builder.h"
#include "tests/support/files.h"

// stb_image's BMP reader alone, as a test oracle (the library has its PNG reader).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

using namespace rastra_test;

namespace {

using Bytes = std::vector<uint8_t>;

int Width(uint32_t mask) {
  int n = 0;
  for (; mask; mask >>= 1) n += int(mask & 1);
  return n;
}

int Shift(uint32_t mask) {
  int n = 0;
  while (mask && !(mask & 1)) mask >>= 1, n++;
  return n;
}

struct Layout {
  const char* name;
  int bitCount;
  uint32_t masks[4];  // red, green, blue, alpha
};

// A file of the layout with a V5 header (so the alpha mask has a place): each
// channel runs through all its values (at most 4096, evenly spaced beyond), the
// channels at different rates so that they meet in many combinations.
Bytes BitFieldFile(const Layout& l, int* width, int* height) {
  int count = 1;
  for (int c = 0; c < 4; c++) {
    int values = 1 << Width(l.masks[c]);
    if (values > count) count = values > 4096 ? 4096 : values;
  }
  *width = 64;
  *height = (count + 63) / 64;
  int bytes = l.bitCount / 8;
  int stride = (*width * bytes + 3) / 4 * 4;
  Bytes rows(size_t(stride) * size_t(*height), 0);
  for (int i = 0; i < *width * *height; i++) {
    uint32_t pixel = 0;
    for (int c = 0; c < 4; c++) {
      int w = Width(l.masks[c]);
      if (w == 0) continue;
      uint64_t values = uint64_t(1) << w;
      uint64_t step = values > 4096 ? values / 4096 : 1;
      uint64_t v = (uint64_t(i) * (2 * c + 1) * step) % values;
      pixel |= uint32_t(v << Shift(l.masks[c]));
    }
    size_t at = size_t(i / *width) * size_t(stride) + size_t(i % *width) * size_t(bytes);
    for (int b = 0; b < bytes; b++) rows[at + size_t(b)] = uint8_t(pixel >> (8 * b));
  }
  Bytes file = {'B', 'M'};
  uint32_t offBits = 14 + 124;
  PutLe(file, offBits + uint32_t(rows.size()), 4);
  PutLe(file, 0, 4);
  PutLe(file, offBits, 4);
  PutLe(file, 124, 4);
  PutLe(file, uint32_t(*width), 4);
  PutLe(file, uint32_t(*height), 4);
  PutLe(file, 1, 2);
  PutLe(file, uint32_t(l.bitCount), 2);
  PutLe(file, 3, 4);
  PutLe(file, uint32_t(rows.size()), 4);
  for (int i = 0; i < 4; i++) PutLe(file, i < 2 ? 2835 : 0, 4);
  for (uint32_t m : l.masks) PutLe(file, m, 4);
  PutLe(file, 0x73524742, 4);  // 'sRGB'
  file.resize(14 + 124, 0);
  file.insert(file.end(), rows.begin(), rows.end());
  return file;
}

// The channel values stb_image decodes, top row first; empty when it refuses.
Bytes StbRgb(const Bytes& file) {
  int w = 0, h = 0, n = 0;
  stbi_uc* rgb = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 3);
  if (rgb == nullptr) return {};
  Bytes out(rgb, rgb + size_t(w) * size_t(h) * 3);
  stbi_image_free(rgb);
  return out;
}

// The high bytes of ImageMagick's 16-bit samples, top row first.
Bytes ImageMagickHighBytes(const TempDir& dir, const std::string& path) {
  std::string raw = dir.Path("decoded16.rgb");
  if (!ImageMagick(Quoted(path) + " -depth 16 -endian MSB " + Quoted("rgb:" + raw))) return {};
  Bytes wide = ReadFileBytes(raw), high;
  for (size_t i = 0; i < wide.size(); i += 2) high.push_back(wide[i]);
  return high;
}

// The reader's image as RGB through its own masks (8-8-8 once widened).
Bytes OurRgb(HGLOBAL image) {
  int bits[3];
  return ImageRgb(image, bits);
}

// Keeps the top n bits of each channel whose width is 5 or 6: those keep the
// library's own reading (the value in the top bits), which no reader shares.
void TopBitsOfFiveAndSix(const Layout& l, Bytes* rgb) {
  for (size_t i = 0; i < rgb->size(); i++) {
    int w = Width(l.masks[i % 3]);
    if (w == 5 || w == 6) (*rgb)[i] = uint8_t((*rgb)[i] & (0xFF00 >> w));
  }
}

class BmpBitFields : public ::testing::Test {
 protected:
  // Reads a layout's file; the image, its status and depth.
  HGLOBAL Read(const Layout& l, int* bitCount, int* status, Bytes* file) {
    int width = 0, height = 0;
    *file = BitFieldFile(l, &width, &height);
    std::string path = dir.Write("fields.bmp", *file);
    int w = 0, h = 0;
    HGLOBAL image = DibReadEx(path.c_str(), &w, &h, bitCount, status);
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    return image;
  }
  TempDir dir;
};

// Channels of up to 8 bits: exactly what stb_image gives (5- and 6-bit channels
// in their top bits).
TEST_F(BmpBitFields, NarrowChannelsAreWidenedByTheirOwnWidth) {
  const Layout layouts[] = {
      {"16-bit 5-1-5 (one-bit green)", 16, {0x7C00, 0x8000, 0x001F, 0}},
      {"16-bit 4-4-4-4", 16, {0x0F00, 0x00F0, 0x000F, 0xF000}},
      {"16-bit 3-3-2", 16, {0x00E0, 0x001C, 0x0003, 0}},
      {"16-bit 2-7-7", 16, {0xC000, 0x3F80, 0x007F, 0}},
      {"16-bit 1-1-1", 16, {0x4, 0x2, 0x1, 0}},
      {"16-bit 5-6-5, unchanged", 16, {0xF800, 0x07E0, 0x001F, 0}},
      {"16-bit 1-5-5-5, unchanged", 16, {0x7C00, 0x03E0, 0x001F, 0x8000}},
      {"32-bit 7-1-8-7", 32, {0x7F000000, 0x00800000, 0x007F8000, 0x00007F00}},
      {"32-bit 5-6-5", 32, {0xF800, 0x07E0, 0x001F, 0}},
      {"32-bit 4-4-4-4", 32, {0x0F00, 0x00F0, 0x000F, 0xF000}},
      {"32-bit 8-8-8 high, unchanged", 32, {0xFF000000, 0x00FF0000, 0x0000FF00, 0xFF}},
      {"32-bit 3-3-3", 32, {0x1C0, 0x38, 0x7, 0}},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    int bitCount = 0, status = -7;
    Bytes file;
    DibHolder image(Read(l, &bitCount, &status, &file));
    ASSERT_EQ(0, status);
    ASSERT_NE(nullptr, image.get());
    Bytes theirs = StbRgb(file);
    ASSERT_FALSE(theirs.empty()) << stbi_failure_reason();
    Bytes ours = OurRgb(image);
    TopBitsOfFiveAndSix(l, &theirs);
    TopBitsOfFiveAndSix(l, &ours);
    EXPECT_EQ(theirs, ours);
  }
}

// Channels wider than 8 bits keep their top 8: ImageMagick's 16-bit samples'
// high bytes, exactly.
TEST_F(BmpBitFields, WideChannelsKeepTheirTopEightBits) {
  if (!HaveImageMagick()) GTEST_SKIP() << "convert-im6.q16 is not available here";
  const Layout layouts[] = {
      {"32-bit 10-10-10-2", 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}},
      {"32-bit 2-10-10-10 (alpha low)", 32, {0xFFC00000, 0x003FF000, 0x00000FFC, 0x3}},
      {"32-bit 11-11-10", 32, {0xFFE00000, 0x001FFC00, 0x000003FF, 0}},
      {"32-bit 12-12-8", 32, {0xFFF00000, 0x000FFF00, 0x000000FF, 0}},
      {"32-bit 16-16-0", 32, {0xFFFF0000, 0x0000FFFF, 0, 0}},
      {"16-bit 9-7-0", 16, {0xFF80, 0x007F, 0, 0}},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    int bitCount = 0, status = -7;
    Bytes file;
    DibHolder image(Read(l, &bitCount, &status, &file));
    ASSERT_EQ(0, status);
    ASSERT_NE(nullptr, image.get());
    // In the library's 8-8-8 layout, which every operation reads as it is.
    EXPECT_EQ(32, bitCount);
    Bytes block = BlockBytes(image);
    EXPECT_EQ(0xFF0000u, GetLe(block, 40, 4));
    EXPECT_EQ(0xFFu, GetLe(block, 48, 4));
    Bytes theirs = ImageMagickHighBytes(dir, dir.Path("fields.bmp"));
    Bytes ours = OurRgb(image);
    // A 7-bit channel beside wide ones: ImageMagick does not repeat its bits.
    for (size_t i = 0; i < ours.size(); i++) {
      int w = Width(l.masks[i % 3]);
      if (w >= 8) continue;
      ours[i] = uint8_t(ours[i] & (0xFF00 >> w));
      theirs[i] = uint8_t(theirs[i] & (0xFF00 >> w));
    }
    EXPECT_EQ(theirs, ours);
  }
}

// The widened image: 32 bits in the library's own 8-8-8 layout, rows in the file's
// order, the alpha channel scaled into the top byte; the depth reported is 32.
TEST_F(BmpBitFields, WidenedImagesTakeTheLibrarysThirtyTwoBitLayout) {
  Layout l = {"16-bit 4-4-4-4", 16, {0x0F00, 0x00F0, 0x000F, 0xF000}};
  int bitCount = 0, status = -7;
  Bytes file;
  DibHolder image(Read(l, &bitCount, &status, &file));
  ASSERT_NE(nullptr, image.get());
  EXPECT_EQ(32, bitCount);
  Bytes block = BlockBytes(image);
  ASSERT_GE(block.size(), 52u + 64 * 4);
  EXPECT_EQ(40u, GetLe(block, 0, 4));
  EXPECT_EQ(32u, GetLe(block, 14, 2));
  EXPECT_EQ(3u, GetLe(block, 16, 4));
  EXPECT_EQ(0xFF0000u, GetLe(block, 40, 4));
  EXPECT_EQ(0xFF00u, GetLe(block, 44, 4));
  EXPECT_EQ(0xFFu, GetLe(block, 48, 4));
  // The bottom row's second pixel, as the file holds it: each value v of 4 bits
  // becomes 17 v, in blue, green, red, alpha order.
  uint32_t first = GetLe(file, 14 + 124 + 2, 2);
  uint8_t expected[4] = {uint8_t((first & 0xF) * 17), uint8_t((first >> 4 & 0xF) * 17),
                         uint8_t((first >> 8 & 0xF) * 17), uint8_t((first >> 12) * 17)};
  EXPECT_EQ(Bytes(expected, expected + 4), Bytes(block.begin() + 56, block.begin() + 60));
}

// OS/2 2.x writers give an 8-bit file a table of 252 entries and no count (the
// 16-byte header has none, the 64-byte one says 0): the table ends where bfOffBits
// puts the pixels. The 40-byte file with its count is what ImageMagick reads.
TEST_F(BmpBitFields, ShortPalettesOfOs2FilesEndAtThePixels) {
  const int width = 29, height = 9, entries = 252;
  Bytes table, rows, expected;
  for (int i = 0; i < entries; i++)
    table.insert(table.end(), {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i), 0});
  int stride = (width + 3) / 4 * 4;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < stride; x++)
      rows.push_back(uint8_t(x < width ? (x * 11 + y * 5) % entries : 0));
  }
  for (int y = height - 1; y >= 0; y--) {
    for (int x = 0; x < width; x++) {
      const uint8_t* quad = &table[size_t(rows[size_t(y * stride + x)]) * 4];
      expected.insert(expected.end(), {quad[2], quad[1], quad[0]});
    }
  }
  auto file = [&](uint32_t headerSize, uint32_t clrUsed) {
    Bytes f = {'B', 'M'};
    uint32_t offBits = 14 + headerSize + uint32_t(table.size());
    PutLe(f, offBits + uint32_t(rows.size()), 4);
    PutLe(f, 0, 4);
    PutLe(f, offBits, 4);
    PutLe(f, headerSize, 4);
    PutLe(f, uint32_t(width), 4);
    PutLe(f, uint32_t(height), 4);
    PutLe(f, 1, 2);
    PutLe(f, 8, 2);
    if (headerSize > 16) {
      PutLe(f, 0, 4);
      PutLe(f, uint32_t(rows.size()), 4);
      PutLe(f, 0, 4);
      PutLe(f, 0, 4);
      PutLe(f, clrUsed, 4);
    }
    f.resize(14 + headerSize, 0);
    f.insert(f.end(), table.begin(), table.end());
    f.insert(f.end(), rows.begin(), rows.end());
    return f;
  };
  if (HaveImageMagick()) {
    EXPECT_EQ(expected, ImageMagickRgb(dir, dir.Write("original.bmp", file(40, entries))));
  }
  struct Case {
    const char* name;
    uint32_t headerSize, clrUsed;
  } cases[] = {{"64-byte header, count 0", 64, 0},
               {"64-byte header, count 252", 64, 252},
               {"16-byte header", 16, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.Write("os2.bmp", file(c.headerSize, c.clrUsed));
    int w = 0, h = 0, bits = 0, status = -7;
    DibHolder image(DibReadEx(path.c_str(), &w, &h, &bits, &status));
    ASSERT_EQ(0, status);
    ASSERT_NE(nullptr, image.get());
    EXPECT_EQ(8, bits);
    Bytes block = BlockBytes(image);
    EXPECT_EQ(40u, GetLe(block, 0, 4));
    EXPECT_EQ(uint32_t(entries), GetLe(block, 32, 4));
    EXPECT_EQ(expected, OurRgb(image));
  }
}

}  // namespace
