// The fast block minimum/maximum against a plain implementation that visits every
// block pixel in the defined order (bottom row first, left to right), on images
// made of few colours, many of them different colours of equal luminance, so ties
// decide the luminance mode's results.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "rastra/geometry/block_minmax.h"
#include "tests/support/dib_builder.h"

using namespace rastra_test;

namespace {

struct Rgb {
  unsigned r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

unsigned Luminance(Rgb c) { return (77 * c.r + 150 * c.g + 29 * c.b + 128) / 256; }

// A layout written out as the arithmetic of the channels, independently of the library.
struct Layout {
  int bitCount;
  std::vector<DWORD> masks;  // empty: 5-5-5 or 8-8-8 without masks
  DWORD mask[3];
  int shift[3], width[3];

  Layout(int bits, std::vector<DWORD> m) : bitCount(bits), masks(m) {
    std::vector<DWORD> use = m;
    if (use.empty() && bits == 16) use = {0x7C00, 0x3E0, 0x1F};
    if (use.empty() && bits == 32) use = {0xFF0000, 0xFF00, 0xFF};
    for (int c = 0; c < 3 && !use.empty(); c++) {
      mask[c] = use[c];
      shift[c] = 0;
      while (shift[c] < 32 && !(mask[c] >> shift[c] & 1)) shift[c]++;
      width[c] = 0;
      while (shift[c] + width[c] < 32 && (mask[c] >> (shift[c] + width[c]) & 1)) width[c]++;
    }
  }
  Rgb Decode(uint32_t p) const {
    if (bitCount == 24) return {p & 0xFF, p >> 8 & 0xFF, p >> 16 & 0xFF};
    unsigned v[3];
    for (int c = 0; c < 3; c++) {
      unsigned t = (p & mask[c]) >> shift[c];
      v[c] = bitCount == 16 ? ((t & 0xFF) << (8 - width[c])) & 0xFF : t & 0xFF;
    }
    return {v[0], v[1], v[2]};
  }
  uint32_t Encode(Rgb c) const {
    if (bitCount == 24) return c.r | c.g << 8 | c.b << 16;
    unsigned v[3] = {c.r, c.g, c.b};
    uint32_t p = 0;
    for (int k = 0; k < 3; k++) {
      uint64_t t = bitCount == 16 ? v[k] >> (8 - width[k]) : v[k];
      p |= (uint32_t)((t << shift[k]) & mask[k]);
    }
    return p;
  }
};

// The defined procedure, pixel by pixel.
Pixels Reference(const Pixels& source, int width, int height, const Layout& layout, int x, int y,
                 int w, int h, int r, bool maximum, bool luminance) {
  Pixels out;
  for (int k = 0; k < h; k++) {
    for (int j = 0; j < w; j++) {
      int p = x + j, q = y + k;
      Rgb mx{0, 0, 0}, mn{255, 255, 255};
      unsigned mxY = 0, mnY = 255;
      for (int row = q + r; row >= q - r; row--) {  // bottom row of the block first
        if (row < 0 || row >= height) continue;
        for (int col = p - r; col <= p + r; col++) {
          if (col < 0 || col >= width) continue;
          Rgb c = layout.Decode(source[(size_t)row * width + col]);
          if (luminance) {
            unsigned Y = Luminance(c);
            if (Y > mxY) mx = c, mxY = Y;
            if (Y < mnY) mn = c, mnY = Y;
          } else {
            mx = {std::max(mx.r, c.r), std::max(mx.g, c.g), std::max(mx.b, c.b)};
            mn = {std::min(mn.r, c.r), std::min(mn.g, c.g), std::min(mn.b, c.b)};
          }
        }
      }
      out.push_back(layout.Encode(maximum ? mx : mn));
    }
  }
  return out;
}

// A few raw pixel values, each with a partner of a different colour but the same
// luminance.
std::vector<uint32_t> TiedPalette(const Layout& layout, std::mt19937& random) {
  uint32_t range = layout.bitCount == 16 ? 0xFFFF : layout.bitCount == 24 ? 0xFFFFFF : 0xFFFFFFFF;
  std::uniform_int_distribution<uint32_t> any(0, range);
  std::vector<uint32_t> palette = {0, range};  // black and white (or the top words)
  for (int n = 0; n < 4; n++) {
    uint32_t a = any(random);
    palette.push_back(a);
    for (int tries = 0; tries < 200000; tries++) {
      uint32_t b = any(random);
      if (Luminance(layout.Decode(b)) == Luminance(layout.Decode(a)) &&
          !(layout.Decode(b) == layout.Decode(a))) {
        palette.push_back(b);
        break;
      }
    }
  }
  return palette;
}

struct Case {
  int bitCount;
  std::vector<DWORD> masks;
  std::string name;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BlockMxMAgainstReference : public ::testing::TestWithParam<Case> {};

TEST_P(BlockMxMAgainstReference, RandomImagesRectanglesAndTiles) {
  const Case& c = GetParam();
  Layout layout(c.bitCount, c.masks);
  std::mt19937 random(1234 + c.bitCount);
  std::vector<uint32_t> palette = TiedPalette(layout, random);
  ASSERT_GE(palette.size(), 8u) << "no tied colours found";
  const int radii[] = {1, 2, 3, 5, 8, 17, 64};
  const int tiles[] = {1, 2, 5, 1024};
  for (int round = 0; round < 40; round++) {
    int width = 1 + random() % 23, height = 1 + random() % 19;
    Pixels pixels(width * height);
    for (auto& p : pixels) p = palette[random() % palette.size()];
    DibHolder dib(MakeDib({width, height, c.bitCount, pixels, {}, c.masks}));
    int x = random() % width, y = random() % height;
    int w = 1 + random() % (width - x), h = 1 + random() % (height - y);
    int r = radii[round % 7];
    int tileColumns = tiles[round % 4];
    for (int mode = 0; mode < 4; mode++) {
      bool maximum = mode & 1, luminance = mode & 2;
      int status = 99;
      DibHolder result(
          rastra::geometry::BlockMxM(dib, x, y, w, h, r, maximum, luminance, tileColumns, &status));
      ASSERT_EQ(0, status);
      ASSERT_EQ(Reference(pixels, width, height, layout, x, y, w, h, r, maximum, luminance),
                ReadPixels(result))
          << width << "x" << height << " rect " << x << "," << y << "," << w << "," << h << " r "
          << r << " tiles " << tileColumns << " maximum " << maximum << " luminance " << luminance;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, BlockMxMAgainstReference,
                         ::testing::Values(Case{24, {}, "rgb24"}, Case{16, {}, "rgb555"},
                                           Case{16, {0xF800, 0x07E0, 0x001F}, "rgb565"},
                                           Case{32, {}, "rgb888"},
                                           Case{32, {0x000003FF, 0x000FFC00, 0x3FF00000}, "wide"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

// Two colours of luminance 59 side by side and stacked: the luminance maximum takes
// the pixel of the bottom row first, then the left one.
TEST(BlockMxMTies, FirstPixelInVisitingOrderWins) {
  const COLORREF a = RGB(100, 50, 0);
  ASSERT_EQ(Luminance({100, 50, 0}), 59u);
  // Find a second colour of luminance 59 that is not a.
  COLORREF tie = 0;
  for (unsigned g = 0; g < 256 && tie == 0; g++) {
    for (unsigned bl = 0; bl < 256; bl++) {
      if (Luminance({0, g, bl}) == 59) {
        tie = RGB(0, g, bl);
        break;
      }
    }
  }
  ASSERT_NE(0u, tie);
  Layout layout(24, {});
  struct Picture {
    Pixels pixels;
    COLORREF expected;
  } pictures[] = {
      {{a, tie}, a},                               // one row: the left pixel
      {{tie, a}, tie},     {{a, 0, 0, tie}, tie},  // 2 x 2: the bottom row comes first
      {{tie, 0, 0, a}, a}, {{0, a, tie, 0}, tie},  // bottom-left before top-right
  };
  for (const auto& picture : pictures) {
    int width = 2, height = (int)picture.pixels.size() / 2;
    DibHolder dib(MakeDib({width, height, 24, picture.pixels}));
    int status = 99;
    DibHolder result(rastra::geometry::BlockMxM(dib, 0, 0, 1, 1, 1, true, true, 1, &status));
    ASSERT_EQ(0, status);
    EXPECT_EQ(picture.expected, ReadPixels(result)[0]);
    EXPECT_EQ(Reference(picture.pixels, width, height, layout, 0, 0, 1, 1, 1, true, true),
              ReadPixels(result));
  }
}

}  // namespace
