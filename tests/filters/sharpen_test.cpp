// The 3x3 filters through the DLL: blur, sharpening, grey edge maps and colour
// edges; flat areas, hand-checked pixels, the edge rule and refusals.
#include <limits.h>

#include <algorithm>
#include <functional>

#include "tests/filters/filters_test_support.h"

using namespace rastra_test;
using namespace filters_test;

namespace {

using Filter = std::function<HGLOBAL(HGLOBAL, int, int, int, int, int*)>;

// The name is printed when a check fails, and the progress test also compares it with "Gausian" to
// leave out the one filter without a luminance pass, so renaming that entry changes what is
// tested.
struct NamedFilter {
  const char* name;
  Filter call;
};

// The order is part of the contract. Tests pick entries by position (0 blur, 1 SharpenEx level 0,
// 3 to 8 Sharpen modes 0 to 5), and the expected[] and allocations[] arrays run parallel to the
// table. Insert or move an entry and all of those must follow.
const NamedFilter kFilters[] = {
    {"Gausian",
     [](HGLOBAL d, int x, int y, int w, int h, int* s) { return Dib24Gausian(d, x, y, w, h, s); }},
    {"SharpenEx 0", [](HGLOBAL d, int x, int y, int w, int h,
                       int* s) { return Dib24SharpenEx(d, x, y, w, h, 0, s); }},
    {"SharpenEx 3", [](HGLOBAL d, int x, int y, int w, int h,
                       int* s) { return Dib24SharpenEx(d, x, y, w, h, 3, s); }},
    {"Sharpen 0", [](HGLOBAL d, int x, int y, int w, int h,
                     int* s) { return Dib24Sharpen(d, x, y, w, h, 0, s); }},
    {"Sharpen 1", [](HGLOBAL d, int x, int y, int w, int h,
                     int* s) { return Dib24Sharpen(d, x, y, w, h, 1, s); }},
    {"Sharpen 2", [](HGLOBAL d, int x, int y, int w, int h,
                     int* s) { return Dib24Sharpen(d, x, y, w, h, 2, s); }},
    {"Sharpen 3", [](HGLOBAL d, int x, int y, int w, int h,
                     int* s) { return Dib24Sharpen(d, x, y, w, h, 3, s); }},
    {"Sharpen 4", [](HGLOBAL d, int x, int y, int w, int h,
                     int* s) { return Dib24Sharpen(d, x, y, w, h, 4, s); }},
    {"Sharpen 5", [](HGLOBAL d, int x, int y, int w, int h,
                     int* s) { return Dib24Sharpen(d, x, y, w, h, 5, s); }},
    {"ColorEdge 0", [](HGLOBAL d, int x, int y, int w, int h,
                       int* s) { return Dib24ColorEdge(d, x, y, w, h, 0, 0, s); }},
};

// Runs a filter that is expected to succeed. The status starts at 1, so a filter that never writes
// it fails the check for 0. A null result becomes an empty list, which then differs from the
// expected pixels instead of being read as an image.
Pixels Filtered(const Filter& filter, HGLOBAL dib, int x, int y, int w, int h) {
  int status = 1;
  DibHolder result(filter(dib, x, y, w, h, &status));
  EXPECT_EQ(0, status);
  if (!result) return {};
  EXPECT_EQ(24, BitCount(result));
  return ReadPixels(result);
}

// Filters the whole image, taking its size from the header at the start of the block. The header
// is copied out with memcpy, so the byte vector needs no particular alignment.
Pixels Filtered(const Filter& filter, HGLOBAL dib) {
  std::vector<uint8_t> bytes = BlockBytes(dib);
  BITMAPINFOHEADER header;
  memcpy(&header, bytes.data(), sizeof header);
  return Filtered(filter, dib, 0, 0, header.biWidth, header.biHeight);
}

// A 5 x 5 grey-100 image with a grey-200 pixel in the middle.
HGLOBAL Spot() {
  // The caller owns the returned handle; the tests put it in a DibHolder. Index 12 is row 2,
  // column 2 of the five by five grid.
  Pixels pixels(25, Grey(100));
  pixels[12] = Grey(200);
  return MakeDib({5, 5, 24, pixels});
}

// An image from a 5 x 5 pattern of greys: centre c, direct neighbours d,
// diagonal neighbours g, the rest r.
Pixels SpotPattern(int c, int d, int g, int r) {
  Pixels p(25, Grey(r));
  p[12] = Grey(c);
  // Index is 5 * row + column, so 7 and 17 lie above and below the centre, 11 and 13 to its left
  // and right.
  p[7] = p[11] = p[13] = p[17] = Grey(d);
  p[6] = p[8] = p[16] = p[18] = Grey(g);
  return p;
}

// ---- A model of the filters, pixel by pixel with clamped coordinates ----------------

struct Model {
  // The reference is written for clarity, not speed: every sample goes through At, so the edge
  // rule lives in one place. Coordinates given to the methods are relative to the rectangle, not
  // to the image.
  Pixels pixels;  // top-down
  int width, x0, y0, w, h;
  // Channel c (0 blue, 1 green, 2 red) at rectangle coordinates, clamped into it.
  int At(int x, int y, int c) const {
    // Clamping is to the rectangle, not the image: in a rectangle 3 wide, x = -1 reads column 0
    // and x = 3 reads column 2, even where the image goes on beyond.
    x = std::min(std::max(x, 0), w - 1);
    y = std::min(std::max(y, 0), h - 1);
    // A COLORREF holds red in its low byte, so channel 0 (blue) is shifted by 16 and channel 2
    // (red) by 0.
    return (pixels[(size_t)(y0 + y) * width + x0 + x] >> (16 - 8 * c)) & 0xFF;
  }
  int Y(int x, int y) const {
    // The weights add up to 256 and 128 rounds to nearest, so a grey of value v has luminance
    // exactly v. The hand-worked grey cases rely on this.
    return (77 * At(x, y, 2) + 150 * At(x, y, 1) + 29 * At(x, y, 0) + 128) >> 8;
  }
  int L(int x, int y) const {
    // Four times the pixel minus its direct neighbours: 0 on a flat area, positive on a pixel
    // brighter than its surroundings, negative on a darker one. Diagonal neighbours play no part.
    return 4 * Y(x, y) - Y(x, y - 1) - Y(x, y + 1) - Y(x - 1, y) - Y(x + 1, y);
  }
  int Gauss(int x, int y, int c) const {
    int corners =
        At(x - 1, y - 1, c) + At(x + 1, y - 1, c) + At(x - 1, y + 1, c) + At(x + 1, y + 1, c);
    int sides = At(x, y - 1, c) + At(x, y + 1, c) + At(x - 1, y, c) + At(x + 1, y, c);
    // The weights add up to 4 * 11 + 4 * 30 + 81 = 245, not 256, so the blur darkens slightly: a
    // flat 200 becomes 49000 >> 8 = 191.
    return (11 * corners + 30 * sides + 81 * At(x, y, c)) >> 8;
  }
  // Calls f row by row from the top, left to right, the order in which the results are compared
  // with ReadPixels.
  Pixels Map(const std::function<COLORREF(int, int)>& f) const {
    Pixels out;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) out.push_back(f(x, y));
    return out;
  }
};

int Clamp(int v) { return std::min(255, std::max(0, v)); }

// Takes the channels in the order At numbers them, blue first, and swaps them into the order RGB
// expects.
COLORREF Bgr(int b, int g, int r) { return RGB(r, g, b); }

}  // namespace

// On a flat area L is 0, so sharpening changes nothing, modes 1 and 2 give the middle grey 128,
// and the remaining edge maps are white. The last colour has three different channels, so a swap
// of red and blue would show: its blur is 9, 95, 244.
TEST(Filters3x3, FlatAreas) {
  for (COLORREF colour : {Grey(200), Grey(255), Grey(0), RGB(10, 100, 255)}) {
    DibHolder flat(Flat24(4, 3, colour));
    auto g = [&](int shift) { return ((colour >> shift) & 0xFF) * 245 / 256; };
    COLORREF blurred = RGB(g(0), g(8), g(16));
    const COLORREF expected[] = {blurred,   colour,    colour,    colour,    Grey(128),
                                 Grey(128), Grey(255), Grey(255), Grey(255), Grey(255)};
    for (size_t i = 0; i < std::size(kFilters); i++) {
      EXPECT_EQ(Pixels(12, expected[i]), Filtered(kFilters[i].call, flat)) << kFilters[i].name;
    }
  }
}

TEST(Dib24SharpenEx, GreySpotOnGrey) {
  DibHolder spot(Spot());
  // Level 0 (divisor 8): L = 400 gives d = 50; the direct neighbours' L = -100
  // gives -12, truncated toward zero.
  const Pixels level0 = SpotPattern(250, 88, 100, 100);
  // Levels outside 1 to 3 must all behave like level 0, negative ones included; they are not
  // refused.
  for (int level : {0, 4, 100, -1}) {
    EXPECT_EQ(level0, Filtered([&](HGLOBAL d, int x, int y, int w, int h,
                                   int* s) { return Dib24SharpenEx(d, x, y, w, h, level, s); },
                               spot))
        << level;
  }
  EXPECT_EQ(level0, Filtered(kFilters[3].call, spot));  // Dib24Sharpen mode 0
  struct Case {
    int level;
    Pixels expected;
  } cases[] = {{1, SpotPattern(255, 84, 100, 100)},   // 400 / 6 clamped, -100 / 6
               {2, SpotPattern(255, 75, 100, 100)},   // 400 / 4 clamped, -100 / 4
               {3, SpotPattern(255, 50, 100, 100)}};  // 400 / 2 clamped, -100 / 2
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected,
              Filtered([&](HGLOBAL d, int x, int y, int w, int h,
                           int* s) { return Dib24SharpenEx(d, x, y, w, h, c.level, s); },
                       spot))
        << c.level;
  }
}

// The expected values fit these formulas, clamped to 0..255: mode 1 is 128 + L, mode 3 is 255 -
// |L|, mode 4 darkens only where L is positive, mode 5 only where it is negative. Beside the spot,
// mode 1 gives 128 - 100 = 28 and mode 3 gives 255 - 100 = 155.
TEST(Dib24Sharpen, GreyEdgeMapsOfASpot) {
  DibHolder spot(Spot());
  // Modes 1, 3, 4, 5 from L: 400 at the centre, -100 beside it, 0 elsewhere.
  EXPECT_EQ(SpotPattern(255, 28, 128, 128), Filtered(kFilters[4].call, spot));
  EXPECT_EQ(SpotPattern(0, 155, 255, 255), Filtered(kFilters[6].call, spot));
  EXPECT_EQ(SpotPattern(0, 255, 255, 255), Filtered(kFilters[7].call, spot));
  EXPECT_EQ(SpotPattern(255, 155, 255, 255), Filtered(kFilters[8].call, spot));
  // Mode 2, (E + N) - (S + W) + 2 (NE - SW): the spot seen from the west and
  // south is bright, from the east and north dark; from the lower left corner
  // (its NE) brighter still, from the upper right (its SW) darker.
  Pixels relief(25, Grey(128));
  relief[11] = relief[17] = Grey(228);
  relief[13] = relief[7] = Grey(28);
  // The diagonal counts twice, 2 * 100 = 200, and is limited to 127 before 128 is added, giving
  // 255. The opposite corner is limited to -127, so the darkest relief value is 1, not 0. The
  // other two corners and the spot itself stay at 128.
  relief[16] = Grey(255);
  relief[8] = Grey(1);
  EXPECT_EQ(relief, Filtered(kFilters[5].call, spot));
}

// At the left end the missing neighbour is the pixel itself, so L = 4 * 50 - 50 - 50 - 50 - 100 =
// -50, and -50 / 8 = -6 turns 50 into 44.
TEST(Filters3x3, EdgeRuleOnOneRowHandChecked) {
  // One row 50, 100, 50: north and south are the row itself.
  DibHolder row(MakeDib({3, 1, 24, {Grey(50), Grey(100), Grey(50)}}));
  // Left pixel: 11 (50 + 100 + 50 + 100) + 30 (50 + 50 + 100 + 50) + 81 (50) = 14850,
  // >> 8 = 58; middle: 11 (4 x 50) + 30 (100 + 100 + 50 + 50) + 81 (100) = 19300 -> 75.
  EXPECT_EQ((Pixels{Grey(58), Grey(75), Grey(58)}), Filtered(kFilters[0].call, row));
  // L: -50 at the ends (d = -6), 100 in the middle (d = 12).
  EXPECT_EQ((Pixels{Grey(44), Grey(112), Grey(44)}), Filtered(kFilters[1].call, row));
}

TEST(Filters3x3, PixelsOutsideTheRectangleAreNeverRead) {
  // A grey-100 block with a bright line just outside each side of the rectangle.
  Pixels pixels(7 * 7, Grey(100));
  // The bright lines are rows and columns 1 and 5, directly around the 3 x 3 rectangle at (2, 2).
  // A filter that read even one pixel outside would mix in 255 and differ from the separate flat
  // image.
  for (int i = 0; i < 7; i++) {
    pixels[1 * 7 + i] = pixels[5 * 7 + i] = Grey(255);
    pixels[i * 7 + 1] = pixels[i * 7 + 5] = Grey(255);
  }
  DibHolder lined(MakeDib({7, 7, 24, pixels}));
  DibHolder flat(Flat24(3, 3, Grey(100)));
  for (const NamedFilter& filter : kFilters) {
    EXPECT_EQ(Filtered(filter.call, flat), Filtered(filter.call, lined, 2, 2, 3, 3)) << filter.name;
  }
}

TEST(Filters3x3, MatchAModelWithClampedCoordinates) {
  const int width = 7, height = 6;
  Pixels pixels = Noise(width * height, 7);
  DibHolder dib(MakeDib({width, height, 24, pixels}));
  // Besides the whole image and an inner block, the rectangles cover a single column, a single
  // row, a single pixel and a strip in the bottom left corner, where clamping replaces most or all
  // neighbours.
  struct Rect {
    int x, y, w, h;
  } rects[] = {{0, 0, 7, 6}, {1, 2, 5, 3}, {2, 1, 1, 4}, {1, 3, 5, 1}, {3, 3, 1, 1}, {0, 5, 2, 1}};
  for (const Rect& r : rects) {
    Model m{pixels, width, r.x, r.y, r.w, r.h};
    SCOPED_TRACE(::testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
    EXPECT_EQ(m.Map([&](int x, int y) {
      return Bgr(m.Gauss(x, y, 0), m.Gauss(x, y, 1), m.Gauss(x, y, 2));
    }),
              Filtered(kFilters[0].call, dib, r.x, r.y, r.w, r.h));
    for (int level = 0; level < 4; level++) {
      const int divisor[] = {8, 6, 4, 2};
      auto sharp = [&](int x, int y) {
        // Integer division truncates toward zero, so -100 / 8 is -12; an arithmetic shift would
        // give -13 and disagree with the filter. The same d is added to all three channels.
        int d = m.L(x, y) / divisor[level];
        return Bgr(Clamp(m.At(x, y, 0) + d), Clamp(m.At(x, y, 1) + d), Clamp(m.At(x, y, 2) + d));
      };
      EXPECT_EQ(m.Map(sharp),
                Filtered([&](HGLOBAL d, int x, int y, int w, int h,
                             int* s) { return Dib24SharpenEx(d, x, y, w, h, level, s); },
                         dib, r.x, r.y, r.w, r.h))
          << "level " << level;
    }
    // Sharpen mode 0 and SharpenEx level 0 must agree on coloured noise too, not just on the grey
    // spot.
    EXPECT_EQ(Filtered(kFilters[1].call, dib, r.x, r.y, r.w, r.h),
              Filtered(kFilters[3].call, dib, r.x, r.y, r.w, r.h));
    auto relief = [&](int x, int y) {
      int e = (m.Y(x + 1, y) + m.Y(x, y - 1)) - (m.Y(x, y + 1) + m.Y(x - 1, y)) +
              2 * (m.Y(x + 1, y - 1) - m.Y(x - 1, y + 1));
      return Grey(std::min(127, std::max(-127, e)) + 128);
    };
    EXPECT_EQ(m.Map(relief), Filtered(kFilters[5].call, dib, r.x, r.y, r.w, r.h));
    for (int t : {0, 40, -5}) {
      for (int mode : {0, 1, 2}) {
        auto edge = [&](int x, int y) {
          int l = m.L(x, y);
          // Both comparisons are strict. With t = -5, mode 0 keeps every pixel, since any l is
          // below 5 or above -5, while modes 1 and 2 still drop some values.
          bool keep = mode == 0 ? (l < -t || l > t) : mode == 1 ? l > t : l < -t;
          return keep ? Bgr(m.At(x, y, 0), m.At(x, y, 1), m.At(x, y, 2)) : Grey(255);
        };
        EXPECT_EQ(m.Map(edge),
                  Filtered([&](HGLOBAL d, int x, int y, int w, int h,
                               int* s) { return Dib24ColorEdge(d, x, y, w, h, t, mode, s); },
                           dib, r.x, r.y, r.w, r.h))
            << "t " << t << " mode " << mode;
      }
    }
  }
}

// The thresholds sit right at the values of |L|: 104 still keeps the neighbours at -105 but 105
// drops them, and 419 keeps the centre at 420 but 420 drops it. Flat pixels have L = 0 and go
// white even at threshold 0.
TEST(Dib24ColorEdge, ThresholdsAndModes) {
  Pixels pixels(25, RGB(100, 100, 100));
  pixels[12] = RGB(200, 210, 190);  // Y = 205: L = 420, the neighbours' -105
  DibHolder spot(MakeDib({5, 5, 24, pixels}));
  auto edge = [&](int t, int mode) {
    return Filtered([&](HGLOBAL d, int x, int y, int w, int h,
                        int* s) { return Dib24ColorEdge(d, x, y, w, h, t, mode, s); },
                    spot);
  };
  Pixels centre(25, Grey(255)), ring(25, Grey(255)), both;
  centre[12] = pixels[12];
  for (int i : {7, 11, 13, 17}) ring[i] = pixels[i];
  both = centre;
  for (int i : {7, 11, 13, 17}) both[i] = pixels[i];
  EXPECT_EQ(both, edge(0, 0));
  EXPECT_EQ(centre, edge(0, 1));
  EXPECT_EQ(ring, edge(0, 2));
  EXPECT_EQ(both, edge(104, 0));
  EXPECT_EQ(centre, edge(105, 0));
  EXPECT_EQ(centre, edge(419, 0));
  EXPECT_EQ(Pixels(25, Grey(255)), edge(420, 0));
  EXPECT_EQ(pixels, edge(-1, 0));       // a negative threshold keeps every pixel
  // INT_MIN has no positive counterpart in an int, so negating the threshold in 32 bits would
  // overflow; these two calls pin down the result for that extreme.
  EXPECT_EQ(pixels, edge(INT_MIN, 0));  // ... however negative
  EXPECT_EQ(pixels, edge(INT_MIN, 2));
  EXPECT_EQ(Pixels(25, Grey(255)), edge(INT_MAX, 0));
  // An unknown mode is not an error here, unlike in Dib24Sharpen: it keeps no pixel, so the result
  // is all white.
  for (int mode : {3, -1, 1000}) EXPECT_EQ(Pixels(25, Grey(255)), edge(0, mode)) << mode;
}

// One pixel of 3 bytes is padded to a 4-byte row, so two rows take 8 bytes after the 40-byte
// header. Mode 3 keeps nothing, hence all 8 bytes, padding included, must be 255.
TEST(Dib24ColorEdge, WhiteIncludesTheRowPadding) {
  DibHolder dib(Flat24(1, 2, Grey(7)));
  int status = 1;
  DibHolder result(Dib24ColorEdge(dib, 0, 0, 1, 2, 0, 3, &status));
  ASSERT_EQ(0, status);
  std::vector<uint8_t> bytes = BlockBytes(result);
  ASSERT_EQ(40u + 8u, bytes.size());
  EXPECT_EQ(std::vector<uint8_t>(8, 255), std::vector<uint8_t>(bytes.begin() + 40, bytes.end()));
}

// The statuses are -3 for a null handle, -1 for a rectangle that is empty or leaves the image, and
// -22 for a depth other than 24 bits. The overhanging cases start inside: x = 1 with width 3 ends
// at 4 in an image 3 wide.
TEST(Filters3x3, RefuseBadImagesRectanglesAndModes) {
  DibHolder rgb(Flat24(3, 3, Grey(9)));
  DibHolder wide(MakeDib({3, 3, 32}));
  DibHolder indexed(MakeDib({3, 3, 8}));
  struct Case {
    HGLOBAL dib;
    int x, y, w, h, status;
  } cases[] = {{nullptr, 0, 0, 1, 1, -3}, {rgb, -1, 0, 1, 1, -1},  {rgb, 0, -1, 1, 1, -1},
               {rgb, 0, 0, 1, 0, -1},     {rgb, 0, 0, 0, 1, -1},   {rgb, 1, 0, 3, 1, -1},
               {rgb, 0, 2, 1, 2, -1},     {wide, 0, 0, 1, 1, -22}, {indexed, 0, 0, 1, 1, -22}};
  for (const NamedFilter& filter : kFilters) {
    for (const Case& c : cases) {
      int status = 1;
      EXPECT_EQ(nullptr, filter.call(c.dib, c.x, c.y, c.w, c.h, &status));
      EXPECT_EQ(c.status, status) << filter.name << " " << c.x << "," << c.y << " " << c.w << "x"
                                  << c.h;
    }
  }
  // Dib24Sharpen: a mode outside 0..5 is refused, after the image checks.
  for (int mode : {6, -1, 1000}) {
    int status = 1;
    EXPECT_EQ(nullptr, Dib24Sharpen(rgb, 0, 0, 3, 3, mode, &status));
    EXPECT_EQ(-1, status) << mode;
    // With both the depth and the mode wrong, -22 must win over -1, which fixes the order of the
    // checks.
    EXPECT_EQ(nullptr, Dib24Sharpen(wide, 0, 0, 3, 3, mode, &status));
    EXPECT_EQ(-22, status) << mode;
  }
}

TEST(Filters3x3, ProgressPassesAndArmingAfterFailure) {
  DibHolder dib(Flat24(4, 40, Grey(60)));
  for (const NamedFilter& filter : kFilters) {
    // The failing call comes first inside the same recording, so anything it sent would spoil the
    // shape expected of the single successful run after it.
    std::vector<int> percents = ProgressOf([&] {
      int status;
      EXPECT_EQ(nullptr, filter.call(nullptr, 0, 0, 4, 40, &status));  // fails: nothing sent
      DibHolder result(filter.call(dib, 0, 0, 4, 40, &status));
    });
    SCOPED_TRACE(filter.name);
    ExpectProgressShape(percents);
    if (std::string(filter.name) != "Gausian") {
      // The luminance pass ends below 30; the next pass starts at 30.
      EXPECT_NE(percents.end(), std::find(percents.begin(), percents.end(), 30));
    }
  }
  // Three passes of sharpening: 0..30, 30..70, 70..100, each per row.
  std::vector<int> sharpen = ProgressOf([&] {
    int status;
    DibHolder result(Dib24SharpenEx(dib, 0, 0, 4, 40, 0, &status));
  });
  // With 40 rows the first pass advances 0.75 percent per row, yet each multiple of 5 is expected
  // just once, also at 30 and 70 where two passes meet.
  EXPECT_EQ((std::vector<int>{0,  5,  10, 15, 20, 25, 30, 35, 40, 45, 50,
                              55, 60, 65, 70, 75, 80, 85, 90, 95, 100}),
            sharpen);
}

TEST(AllocationFailures, Filters3x3FreeEverything) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "fault injection is native only";
  DibHolder dib(MakeDib({6, 5, 24, Noise(30, 3)}));
  // The result; the luminance plane and result; the two planes and the result.
  const int allocations[] = {1, 3, 3, 3, 2, 2, 2, 2, 2, 2};
  // The count returned by the sweep must equal the table entry, so a filter that gains or loses a
  // working buffer needs its number in allocations[] changed.
  for (size_t i = 0; i < std::size(kFilters); i++) {
    EXPECT_EQ(allocations[i],
              SweepNewImage(dib, [&](int* s) { return kFilters[i].call(dib, 1, 1, 4, 3, s); }))
        << kFilters[i].name;
  }
}
