// Dib24ZoomEx and Dib24ZoomEx2 through the exports.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/patterns.h"
#include "tests/support/progress_recorder.h"

using namespace rastra_test;

namespace {

// Result handle and status of one zoom. The caller must take over the image, here through a
// DibHolder.
struct Zoomed {
  HGLOBAL image;
  int status;
};

// Moves the smoothing flag last and hides the status pointer. The start value 99 exposes a call
// that writes no status.
Zoomed Zoom2(HGLOBAL dib, int x, int y, int w, int h, int newW, int newH, int smoothing) {
  Zoomed z{nullptr, 99};
  z.image = Dib24ZoomEx2(dib, x, y, w, h, newW, newH, &z.status, smoothing);
  return z;
}

// The per-channel truncated mean of 24-bit COLORREFs.
COLORREF Mean(std::initializer_list<COLORREF> colours) {
  // The sums are kept in full and divided once at the end, so the truncation happens a single time
  // per channel. An empty list would divide by zero.
  unsigned r = 0, g = 0, b = 0, n = 0;
  for (COLORREF c : colours) r += GetRValue(c), g += GetGValue(c), b += GetBValue(c), n++;
  return RGB(r / n, g / n, b / n);
}

// When the result size equals the rectangle's size, both exports must give the very block
// Dib24DupEx gives, with its colour table or masks, even with smoothing flag 1.
TEST(Zoom, SameSizeIsAnExactCopyWithoutProgress) {
  for (int bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    DibDescription description{5, 4, bits, Numbered(20, 1)};
    if (bits == 8) description.colours = {0x102030, 0x405060};
    if (bits == 16) description.masks = {0xF800, 0x7E0, 0x1F};
    DibHolder src(MakeDib(description));
    int status = 99;
    DibHolder expected(Dib24DupEx(src, 1, 1, 3, 2, &status));
    ProgressRecorder recorder;
    RastraSetProcess(recorder.window(), 3, 1);
    DibHolder a(Dib24ZoomEx(src, 1, 1, 3, 2, 3, 2, &status));
    EXPECT_EQ(0, status);
    DibHolder b(Dib24ZoomEx2(src, 1, 1, 3, 2, 3, 2, &status, 1));
    EXPECT_EQ(0, status);
    // These comparisons have to come before the mirror call, which changes image a in place.
    EXPECT_EQ("", BlockDifference(expected, a));
    EXPECT_EQ("", BlockDifference(expected, b));
    EXPECT_TRUE(recorder.percents().empty());
    // Still armed: the next operation that reports progress sends it.
    ASSERT_EQ(0, Dib24Mirror(a, 0, 0, 3, 1));
    // A one-row mirror sends 0 and 100. Had the copies used up the registration, nothing would
    // arrive here.
    EXPECT_EQ((std::vector<int>{0, 100}), recorder.percents());
  }
}

// The scale is a double, 18 / 14, and the column index is divided by it. For column 9 the exact
// answer is 7, but the stored quotient lands just under it and truncates to 6. Replacing this with
// integer arithmetic would change the result.
TEST(Zoom, FourteenColumnsToEighteenFollowTheDoubleMapping) {
  DibHolder src(MakeDib({14, 1, 8, Numbered(14, 0)}));
  int status = 99;
  DibHolder a(Dib24ZoomEx(src, 0, 0, 14, 1, 18, 1, &status));
  ASSERT_EQ(0, status);
  // trunc(j / (18 / 14)): column 9 takes source column 6 (9 x 14 / 18 would be 7).
  Pixels expected{0, 0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 10, 10, 11, 12, 13};
  EXPECT_EQ(expected, ReadPixels(a));
  DibHolder b(Dib24ZoomEx2(src, 0, 0, 14, 1, 18, 1, &status, 1));
  EXPECT_EQ(expected, ReadPixels(b));
  // Rows by the same mapping, with y added after the truncation.
  DibHolder tall(MakeDib({1, 16, 8, Numbered(16, 0)}));
  DibHolder c(Dib24ZoomEx2(tall, 0, 2, 1, 14, 1, 18, &status, 0));
  ASSERT_EQ(0, status);
  // Rows start at y = 2 and each pixel holds its own row number, so the same list moves up by 2.
  // Row 9 gives 6 + 2 = 8.
  for (auto& p : expected) p += 2;
  EXPECT_EQ(expected, ReadPixels(c));
}

TEST(Zoom, ColumnOriginIsAddedBeforeTheTruncation) {
  // 3 columns from x = 1 to 7: trunc(j x 3 / 7 + 1).
  DibHolder src(MakeDib({5, 1, 24, Numbered(5, 0x10)}));
  Zoomed z = Zoom2(src, 1, 0, 3, 1, 7, 1, 0);
  DibHolder image(z.image);
  ASSERT_EQ(0, z.status);
  // The values before truncation are 1, 1.43, 1.86, 2.29, 2.71, 3.14 and 3.57, which select
  // columns 1, 1, 1, 2, 2, 3 and 3.
  EXPECT_EQ((Pixels{0x11, 0x11, 0x11, 0x12, 0x12, 0x13, 0x13}), ReadPixels(image));
}

// Halving both sides makes each result pixel stand for a 2 x 2 block. Flag 1 averages the block;
// flag 0 takes its top-left pixel, because 0 / 0.5 and 1 / 0.5 select rows and columns 0 and 2.
TEST(Zoom, ShrinkingByAveragingAndByNearest) {
  Pixels p{0x102030, 0x203040, 0x0000FF, 0xFF0000, 0x304050, 0x405061, 0x00FF00, 0x010101,
           0x000000, 0x000001, 0xFFFFFF, 0xFEFEFE, 0x000003, 0x000005, 0x808080, 0x7F7F7F};
  DibHolder src(MakeDib({4, 4, 24, p}));
  Zoomed avg = Zoom2(src, 0, 0, 4, 4, 2, 2, 1);
  DibHolder a(avg.image);
  ASSERT_EQ(0, avg.status);
  EXPECT_EQ((Pixels{Mean({p[0], p[1], p[4], p[5]}), Mean({p[2], p[3], p[6], p[7]}),
                    Mean({p[8], p[9], p[12], p[13]}), Mean({p[10], p[11], p[14], p[15]})}),
            ReadPixels(a));
  Zoomed nearest = Zoom2(src, 0, 0, 4, 4, 2, 2, 0);
  DibHolder n(nearest.image);
  EXPECT_EQ((Pixels{p[0], p[2], p[8], p[10]}), ReadPixels(n));
  int status = 99;
  DibHolder plain(Dib24ZoomEx(src, 0, 0, 4, 4, 2, 2, &status));
  // With flag 0 the second export must match the first one byte for byte.
  EXPECT_EQ("", BlockDifference(n, plain));
}

// The scale is 0.4, so the starts are 0, 2.5, 5 and 7.5, truncated. The block width is 10 / 4
// rounded up to 3, so source columns 2 and 7 count in two blocks each.
TEST(Zoom, TenColumnsToFourUseOverlappingBlocksOfThree) {
  // Columns 0, 2, 5 and 7 start the blocks; each takes 3 columns.
  Pixels p = Numbered(10, 0, 0x000003);  // red 0, 3, 6, ... 27
  DibHolder src(MakeDib({10, 1, 24, p}));
  Zoomed z = Zoom2(src, 0, 0, 10, 1, 4, 1, 1);
  DibHolder image(z.image);
  ASSERT_EQ(0, z.status);
  EXPECT_EQ((Pixels{3, 9, 18, 24}), ReadPixels(image));  // means of 0,3,6 / 6,9,12 / ...
}

TEST(Zoom, UnchangedDirectionAveragesWithBlocksOfOne) {
  // 4 x 2 to 2 x 2: ry is exactly 1, so blocks are 2 x 1.
  DibHolder src(MakeDib({4, 2, 24, {2, 4, 6, 9, 20, 40, 60, 90}}));
  Zoomed z = Zoom2(src, 0, 0, 4, 2, 2, 2, 1);
  DibHolder image(z.image);
  ASSERT_EQ(0, z.status);
  // Row pairs give (2 + 4) / 2 = 3 and (6 + 9) / 2 = 7, truncated. Rows are not mixed: 30 and 75
  // come from the second row alone.
  EXPECT_EQ((Pixels{3, 7, 30, 75}), ReadPixels(image));
}

// Averaging needs flag 1 exactly, a depth above 8 bits, and a result that enlarges neither side.
// Each case breaks one of these and must then equal the plain export. Averaging 8-bit values would
// mix table indexes, not colours.
TEST(Zoom, NearestWhereverAveragingDoesNotApply) {
  Pixels p = Numbered(16, 1);
  // 8-bit with flag 1; shrinking one way and enlarging the other; flag 2.
  DibHolder grey(MakeDib({4, 4, 8, p}));
  DibHolder colour(MakeDib({4, 4, 24, p}));
  struct Case {
    HGLOBAL src;
    int newW, newH, flag;
  };
  const Case cases[] = {{grey, 2, 2, 1}, {colour, 2, 8, 1}, {colour, 8, 2, 1}, {colour, 2, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.newW << "x" << c.newH << " flag " << c.flag);
    Zoomed z = Zoom2(c.src, 0, 0, 4, 4, c.newW, c.newH, c.flag);
    DibHolder image(z.image);
    int status = 99;
    DibHolder nearest(Dib24ZoomEx(c.src, 0, 0, 4, 4, c.newW, c.newH, &status));
    ASSERT_EQ(0, z.status);
    EXPECT_EQ("", BlockDifference(nearest, image));
  }
}

// Flag 1 is passed, but enlarging uses the nearest pixel, so the 32-bit word keeps its 0xAB top
// byte.
TEST(Zoom, EnlargingOnePixelRepeatsIt) {
  for (int bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    DibHolder src(MakeDib({1, 1, bits, {bits == 32 ? 0xAB123456u : 0x45u}}));
    Zoomed z = Zoom2(src, 0, 0, 1, 1, 5, 3, 1);
    DibHolder image(z.image);
    ASSERT_EQ(0, z.status);
    EXPECT_EQ(Pixels(15, bits == 32 ? 0xAB123456u : 0x45u), ReadPixels(image));
  }
}

TEST(Zoom, SixteenBitAveragingDoesNotReplicateLowBits) {
  // Red 1 and 2 in 5-5-5: decoded 8 and 16, mean 12, packed back as 12 >> 3 = 1.
  DibHolder src(MakeDib({2, 1, 16, {1 << 10, 2 << 10}}));
  Zoomed z = Zoom2(src, 0, 0, 2, 1, 1, 1, 1);
  DibHolder image(z.image);
  ASSERT_EQ(0, z.status);
  EXPECT_EQ((Pixels{1 << 10}), ReadPixels(image));
  // With 5-6-5 masks green has a loss of 2: 3 and 6 decode to 12 and 24, mean 18 -> 4.
  DibHolder masked(MakeDib({2, 1, 16, {3 << 5, 6 << 5}, {}, {0xF800, 0x7E0, 0x1F}}));
  Zoomed m = Zoom2(masked, 0, 0, 2, 1, 1, 1, 1);
  DibHolder image2(m.image);
  EXPECT_EQ((Pixels{4 << 5}), ReadPixels(image2));
}

// Averaging rebuilds the word from three channels: red (0x30 + 0x50) / 2 = 0x40, green 0x30, blue
// 0x20, with nothing in the top byte. Taking the nearest pixel copies the whole word.
TEST(Zoom, ThirtyTwoBitTopByteAveragedToZeroKeptByNearest) {
  DibHolder src(MakeDib({2, 2, 32, {0xFF102030, 0xFF102030, 0xFF304050, 0xFF304050}}));
  Zoomed a = Zoom2(src, 0, 0, 2, 2, 1, 1, 1);
  DibHolder averaged(a.image);
  EXPECT_EQ((Pixels{0x00203040}), ReadPixels(averaged));
  Zoomed n = Zoom2(src, 0, 0, 2, 2, 1, 1, 0);
  DibHolder nearest(n.image);
  EXPECT_EQ((Pixels{0xFF102030}), ReadPixels(nearest));
}

// The 7 x 5 pattern is placed inside a white frame. A block reaching even one pixel outside the
// rectangle would take in white and raise the mean.
TEST(Zoom, OnePixelResultAveragesTheWholeRectangle) {
  Pixels p = Numbered(7 * 5, 0x010203, 0x010101);
  DibHolder src(MakeDib({9, 6, 24, Pixels(54, 0xFFFFFF)}));
  DibHolder inner(MakeDib({7, 5, 24, p}));
  ASSERT_EQ(0, Dib24CopyEx(src, 1, 1, inner, 0, 0, 7, 5));
  Zoomed z = Zoom2(src, 1, 1, 7, 5, 1, 1, 1);
  DibHolder image(z.image);
  unsigned r = 0, g = 0, b = 0;
  for (COLORREF c : p) r += GetRValue(c), g += GetGValue(c), b += GetBValue(c);
  // The block is the full 7 x 5 rectangle, so each channel is divided by 35.
  EXPECT_EQ((Pixels{RGB(r / 35, g / 35, b / 35)}), ReadPixels(image));
}

// Table entries are four bytes, blue first, from byte 40 on, which puts entry 0's red at 42 and
// entry 1's green at 45.
TEST(Zoom, ColourTableAndMasksTravel) {
  DibHolder grey(MakeDib({2, 2, 8, {0, 1, 1, 0}, {0x0000FF, 0x00FF00}}));
  Zoomed g = Zoom2(grey, 0, 0, 2, 2, 3, 3, 1);
  DibHolder a(g.image);
  std::vector<uint8_t> bytes = BlockBytes(a);
  EXPECT_EQ(0xFF, bytes[42]);                         // entry 0: red
  EXPECT_EQ(0xFF, bytes[45]);                         // entry 1: green
  DibHolder wide(MakeDib({2, 2, 32, {1, 2, 3, 4}}));  // no masks: defaults
  Zoomed w = Zoom2(wide, 0, 0, 2, 2, 1, 1, 0);
  DibHolder b(w.image);
  bytes = BlockBytes(b);
  // Three little-endian masks of four bytes start at 40, 44 and 48. The default masks 0xFF0000,
  // 0xFF00 and 0xFF therefore show their 0xFF at bytes 42, 45 and 48.
  EXPECT_EQ(0xFF, bytes[42]);
  EXPECT_EQ(0xFF, bytes[45]);
  EXPECT_EQ(0xFF, bytes[48]);
}

// The source has just 3 rows, so steps of 5 percent can only follow the 40 rows of the result.
TEST(Zoom, ProgressPerResultRow) {
  DibHolder src(MakeDib({3, 3, 24}));
  ProgressRecorder recorder;
  RastraSetProcess(recorder.window(), 5, 1);
  Zoomed z = Zoom2(src, 0, 0, 3, 3, 2, 40, 1);
  DibHolder image(z.image);
  ASSERT_EQ(0, z.status);
  std::vector<int> expected;
  for (int p = 0; p <= 95; p += 5) expected.push_back(p);
  expected.push_back(100);
  EXPECT_EQ(expected, recorder.percents());
}

// The rule concerns the last row or column used. From row 0, 32769 rows end at row 32768 and are
// refused, and 32768 rows end at 32767 and pass.
TEST(Zoom, SixteenBitLimitsOfDib24ZoomEx) {
  // 32768 rows or columns up to 32767 fit in 16 signed bits; one more is refused,
  // while Dib24ZoomEx2 has no such limit.
  int status = 99;
  DibHolder tall(MakeDib({1, 32769, 8}));
  EXPECT_EQ(nullptr, Dib24ZoomEx(tall, 0, 0, 1, 32769, 1, 2, &status));
  EXPECT_EQ(-1, status);
  DibHolder ok(Dib24ZoomEx(tall, 0, 0, 1, 32768, 1, 2, &status));
  EXPECT_EQ(0, status);
  DibHolder full(Dib24ZoomEx2(tall, 0, 0, 1, 32769, 1, 2, &status, 0));
  EXPECT_EQ(0, status);
  DibHolder wide(MakeDib({32770, 1, 8}));
  // Columns 2 to 32768 go one past the limit; starting at column 1 the same width ends at 32767
  // and is accepted below.
  EXPECT_EQ(nullptr, Dib24ZoomEx(wide, 2, 0, 32767, 1, 2, 1, &status));
  EXPECT_EQ(-1, status);
  DibHolder okWide(Dib24ZoomEx(wide, 1, 0, 32767, 1, 2, 1, &status));
  EXPECT_EQ(0, status);
  // The same-size copy holds no 16-bit values.
  DibHolder copy(Dib24ZoomEx(tall, 0, 0, 1, 32769, 1, 32769, &status));
  EXPECT_EQ(0, status);
}

// The first two calls have both a null handle and a bad result size, and report the size. In the
// table the result size is valid, so the handle, rectangle and depth codes come through, the same
// from both exports.
TEST(Zoom, Refusals) {
  int status = 99;
  EXPECT_EQ(nullptr, Dib24ZoomEx(nullptr, 0, 0, 1, 1, 0, 1, &status));
  EXPECT_EQ(-1, status);  // the result size comes before the handle
  EXPECT_EQ(nullptr, Dib24ZoomEx2(nullptr, 0, 0, 1, 1, 1, -1, &status, 1));
  EXPECT_EQ(-1, status);
  DibHolder src(MakeDib({4, 3, 24})), nibbles(MakeDib({4, 3, 4}));
  struct Case {
    HGLOBAL dib;
    int x, y, w, h, code;
  };
  const Case cases[] = {{nullptr, 0, 0, 1, 1, -3}, {src, -1, 0, 1, 1, -1},
                        {src, 0, 0, 0, 1, -1},     {src, 0, 1, 1, 3, -1},
                        {src, 1, 0, 4, 1, -1},     {nibbles, 0, 0, 1, 1, -40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    EXPECT_EQ(nullptr, Dib24ZoomEx(c.dib, c.x, c.y, c.w, c.h, 2, 2, &status));
    EXPECT_EQ(c.code, status);
    EXPECT_EQ(nullptr, Dib24ZoomEx2(c.dib, c.x, c.y, c.w, c.h, 2, 2, &status, 1));
    EXPECT_EQ(c.code, status);
  }
}

TEST(Zoom, AllocationFailures) {
  DibHolder src(MakeDib({6, 4, 24, Numbered(24, 1)}));
  DibHolder before(CopyBlock(src));
  struct Case {
    int newW, newH, flag;
  };
  // The three sizes reach different paths: averaging, enlarging by nearest pixel, and the
  // same-size copy. The flag is ignored for Dib24ZoomEx, which has no such argument.
  for (Case c : {Case{3, 2, 1}, Case{9, 5, 0}, Case{6, 4, 1}}) {
    SCOPED_TRACE(testing::Message() << c.newW << "x" << c.newH);
    for (bool second : {false, true}) {
      ExpectNewImageSurvivesAllocationFailures([&](int* status) {
        HGLOBAL result = second ? Dib24ZoomEx2(src, 0, 0, 6, 4, c.newW, c.newH, status, c.flag)
                                : Dib24ZoomEx(src, 0, 0, 6, 4, c.newW, c.newH, status);
        // Runs after each attempt, so a failed allocation must leave the source as it was.
        EXPECT_EQ("", BlockDifference(before, src));
        return result;
      });
    }
  }
}

// The mapping and the averaging written out directly, pixel by pixel, as an oracle
// for sizes where the library's row tables, chunks and column sums all come in.
Pixels ReferenceZoom(const Pixels& src, int width, int height, int x, int y, int w, int h, int newW,
                     int newH, bool average) {
  // Dividing by these ratios has to stay as it is. Multiplying by w / newW instead can round
  // differently, as column 9 of the 14 to 18 case shows.
  double rx = (double)newW / w, ry = (double)newH / h;
  // Block sizes round up: 690 columns to 300 gives (690 + 299) / 300 = 3.
  int bw = (w + newW - 1) / newW, bh = (h + newH - 1) / newH;
  Pixels out;
  for (int i = 0; i < newH; i++) {
    // The row origin is added after the truncation, the column origin below before it. The two
    // forms are kept apart to mirror what the tests above pin down.
    int sy = y + (int)(i / ry);
    for (int j = 0; j < newW; j++) {
      int sx = (int)(j / rx + x);
      if (!average) {
        out.push_back(src[sy * width + sx]);
        continue;
      }
      // Blocks stay inside the rectangle here, so no edge stop acts.
      uint64_t sum[3] = {0, 0, 0}, n = 0;
      for (int r = sy; r < sy + bh && r < height; r++) {
        // The pixel count n goes up together with the column, so it ends as the exact number of
        // pixels summed, also when the bottom of the image cuts a block short.
        for (int c = sx; c < sx + bw; c++, n++) {
          uint32_t p = src[r * width + c];
          for (int k = 0; k < 3; k++) sum[k] += p >> (8 * k) & 0xFF;
        }
      }
      // Each channel is truncated separately and put back in its own byte, leaving the top byte
      // zero.
      out.push_back((uint32_t)(sum[0] / n | sum[1] / n << 8 | sum[2] / n << 16));
    }
  }
  return out;
}

// The cases range from blocks of 3 columns to blocks of 99 (690 to 7), a whole image of 1500 x 2
// reduced to one pixel, and two enlargements, including 14 to 18 columns.
TEST(Zoom, MatchesTheDirectFormulasOnLargerImages) {
  struct Case {
    int width, height, x, y, w, h, newW, newH;
  };
  const Case cases[] = {{700, 9, 3, 1, 690, 7, 300, 3}, {700, 9, 3, 1, 690, 7, 7, 2},
                        {40, 60, 1, 2, 37, 55, 96, 72}, {33, 20, 0, 0, 33, 20, 14, 19},
                        {1500, 2, 0, 0, 1500, 2, 1, 1}, {14, 3, 0, 0, 14, 3, 18, 7}};
  for (int bits : {24, 32}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << bits << " bits " << c.w << "x" << c.h << " to " << c.newW << "x" << c.newH);
      Pixels p(c.width * c.height);
      uint32_t noise = 99;
      // A fixed seed makes a failure repeatable, and the unsigned arithmetic wraps by definition.
      // Only 24 bits are kept, so the 32-bit images have a zero top byte and one reference serves
      // both flags.
      for (auto& v : p) v = (noise = noise * 1103515245 + 12345) >> 8 & 0xFFFFFF;
      DibHolder src(MakeDib({c.width, c.height, bits, p}));
      // An unchanged side counts as shrinking here, so only a side that grows switches averaging
      // off.
      bool shrinks = c.newW <= c.w && c.newH <= c.h;
      for (int flag : {0, 1}) {
        Zoomed z = Zoom2(src, c.x, c.y, c.w, c.h, c.newW, c.newH, flag);
        DibHolder image(z.image);
        ASSERT_EQ(0, z.status);
        EXPECT_EQ(ReferenceZoom(p, c.width, c.height, c.x, c.y, c.w, c.h, c.newW, c.newH,
                                flag == 1 && shrinks),
                  ReadPixels(image))
            << "flag " << flag;
      }
    }
  }
}

}  // namespace
