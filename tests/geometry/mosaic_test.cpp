// Dib24Mosaic, DibMosaicEx and DibMosaicEx2 through the exports.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/patterns.h"
#include "tests/support/progress_recorder.h"

using namespace rastra_test;

namespace {

using MosaicExport = HGLOBAL(WINAPI*)(HGLOBAL, int, int, int, int, int, int*);

// Pairs the returned handle with its status so that one call yields both. The caller has to take
// over the image, which the tests do with a DibHolder.
struct Result {
  HGLOBAL image;
  int status;
};

// Gives the three exports, which share one signature, a common way in. The 99 shows up in a check
// if the export does not write a status.
Result MosaicOf(MosaicExport op, HGLOBAL dib, int x, int y, int w, int h, int s) {
  Result r{nullptr, 99};
  r.image = op(dib, x, y, w, h, s, &r.status);
  return r;
}

// Averages each channel on its own and truncates: reds 0, 1, 3 and 5 sum to 9 and give 9 / 4 = 2.
// The list must not be empty, because n is the divisor.
COLORREF Mean(std::initializer_list<COLORREF> colours) {
  unsigned r = 0, g = 0, b = 0, n = 0;
  for (COLORREF c : colours) r += GetRValue(c), g += GetGValue(c), b += GetBValue(c), n++;
  return RGB(r / n, g / n, b / n);
}

// With a cell size of 1 each pixel is its own cell, so the three exports must produce the same
// block as Dib24DupEx, header included and not just the pixels.
TEST(Mosaic, CellsOfOneAreTheRectangle) {
  DibHolder src(MakeDib({5, 4, 24, Numbered(20, 0x10203)}));
  int status = 99;
  DibHolder expected(Dib24DupEx(src, 1, 1, 3, 2, &status));
  for (MosaicExport op : {Dib24Mosaic, DibMosaicEx, DibMosaicEx2}) {
    Result r = MosaicOf(op, src, 1, 1, 3, 2, 1);
    DibHolder image(r.image);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", BlockDifference(expected, image));
  }
}

// Unlike the interleave tests, y counts from the top here. A width of 7 leaves padding after each
// row at 8, 16 and 24 bits, so a wrong row stride would shift the pixels.
TEST(DibMosaicEx, EveryCellTakesItsTopLeftPixel) {
  for (int bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    Pixels p = Numbered(7 * 5, 1);
    DibDescription description{7, 5, bits, p};
    // One table entry, pure red, is enough to see whether the colour table is carried over.
    if (bits == 8) description.colours = {0x0000FF};
    DibHolder src(MakeDib(description));
    // Rectangle (1, 1, 5, 4), cells of 2: columns 0-1, 2-3 and 4 take source columns
    // 1, 3 and 5; rows 0-1 and 2-3 take source rows 1 and 3.
    Result r = MosaicOf(DibMosaicEx, src, 1, 1, 5, 4, 2);
    DibHolder image(r.image);
    ASSERT_EQ(0, r.status);
    auto at = [&](int x, int y) { return p[y * 7 + x]; };
    Pixels row1{at(1, 1), at(1, 1), at(3, 1), at(3, 1), at(5, 1)};
    Pixels row3{at(1, 3), at(1, 3), at(3, 3), at(3, 3), at(5, 3)};
    Pixels expected;
    // Each source row appears twice because a cell is two rows high; the 4 rows divide evenly,
    // while the fifth column is a cell cut to one pixel wide.
    for (const Pixels* row : {&row1, &row1, &row3, &row3})
      expected.insert(expected.end(), row->begin(), row->end());
    EXPECT_EQ(expected, ReadPixels(image));
    if (bits == 8) {
      // Table entries are stored blue, green, red, so byte 42, two past the 40-byte header, is the
      // red of entry 0.
      EXPECT_EQ(0xFF, BlockBytes(image)[42]);
    }
  }
}

// One cell covers the whole rectangle, so its six pixels take the corner at (1, 1), index 1 x 4 +
// 1 = 5. Dib24Mosaic accepts a size of a million, whereas DibMosaicEx2 refuses 1025.
TEST(DibMosaicEx, CellLargerThanTheRectangle) {
  Pixels p = Numbered(12, 0x100);
  DibHolder src(MakeDib({4, 3, 24, p}));
  Result r = MosaicOf(Dib24Mosaic, src, 1, 1, 3, 2, 1000000);
  DibHolder image(r.image);
  ASSERT_EQ(0, r.status);
  EXPECT_EQ(Pixels(6, p[5]), ReadPixels(image));
}

TEST(DibMosaicEx2, AveragesEachCell) {
  Pixels p{0x102030, 0x203040, 0x0000FF, 0xFF0000, 0x304050, 0x405061, 0x00FF00, 0x010101,
           0x000000, 0x000001, 0xFFFFFF, 0xFEFEFE, 0x000003, 0x000005, 0x808080, 0x7F7F7F};
  DibHolder src(MakeDib({4, 4, 24, p}));
  Result r = MosaicOf(DibMosaicEx2, src, 0, 0, 4, 4, 2);
  DibHolder image(r.image);
  ASSERT_EQ(0, r.status);
  // The top-right cell mixes pure red, blue and green with 0x010101, so each channel sums to 255 +
  // 1 = 256 and averages to 64. A swapped or merged channel in the other cells would break the
  // match.
  COLORREF a = Mean({p[0], p[1], p[4], p[5]}), b = Mean({p[2], p[3], p[6], p[7]});
  COLORREF c = Mean({p[8], p[9], p[12], p[13]}), d = Mean({p[10], p[11], p[14], p[15]});
  EXPECT_EQ((Pixels{a, a, b, b, a, a, b, b, c, c, d, d, c, c, d, d}), ReadPixels(image));
}

// The step of 4 keeps the largest red at 35 x 4 = 140, inside one byte. The top-right cell
// averages 8, 12, 32 and 36 to 22; using only the rectangle's own column would give 20.
TEST(DibMosaicEx2, EdgeCellsTakeInPixelsBeyondTheRectangle) {
  // A 3 x 3 rectangle at the top-left of a 6 x 6 image, cells of 2: the cell over
  // rectangle column 2 averages source columns 2 and 3, the one over row 2 rows 2 and 3.
  Pixels p = Numbered(36, 0, 0x000004);  // red 0, 4, 8, ...
  DibHolder src(MakeDib({6, 6, 24, p}));
  Result r = MosaicOf(DibMosaicEx2, src, 0, 0, 3, 3, 2);
  DibHolder image(r.image);
  ASSERT_EQ(0, r.status);
  auto red = [&](int x, int y) { return p[y * 6 + x]; };
  COLORREF tl = Mean({red(0, 0), red(1, 0), red(0, 1), red(1, 1)});
  COLORREF tr = Mean({red(2, 0), red(3, 0), red(2, 1), red(3, 1)});
  COLORREF bl = Mean({red(0, 2), red(1, 2), red(0, 3), red(1, 3)});
  COLORREF br = Mean({red(2, 2), red(3, 2), red(2, 3), red(3, 3)});
  EXPECT_EQ((Pixels{tl, tl, tr, tl, tl, tr, bl, bl, br}), ReadPixels(image));
}

TEST(DibMosaicEx2, ImageEdgesClipTheBlockAndTheFill) {
  // A whole 3 x 3 24-bit image: its rows have 3 padding bytes, which the cell at
  // column 2 takes in as a fourth pixel (zero here), and into which it writes its
  // value. The bottom cell row stops after the image's bottom row.
  DibHolder src(MakeDib({3, 3, 24, Pixels(9, 0x404040)}));
  // Nine bytes of pixels sit in a 12-byte row. The cell at column 2 averages 0x40 with the zero
  // padding pixel and gets 0x20, and the one-row cells at the bottom give the same values.
  Result r = MosaicOf(DibMosaicEx2, src, 0, 0, 3, 3, 2);
  DibHolder image(r.image);
  ASSERT_EQ(0, r.status);
  EXPECT_EQ((Pixels{0x404040, 0x404040, 0x202020, 0x404040, 0x404040, 0x202020, 0x404040, 0x404040,
                    0x202020}),
            ReadPixels(image));
  std::vector<uint8_t> bytes = BlockBytes(image);
  for (int row = 0; row < 3; row++) {
    SCOPED_TRACE(row);
    // Padding starts 9 bytes into each 12-byte row. It must hold the cell's value, so the fill
    // runs to the end of the stored row and not to the last visible pixel.
    EXPECT_EQ((std::vector<uint8_t>{0x20, 0x20, 0x20}),
              std::vector<uint8_t>(bytes.begin() + 40 + 12 * row + 9,
                                   bytes.begin() + 40 + 12 * row + 12));
  }
  // 16 bits: 3 pixels of 6 bytes leave 2 padding bytes, one more pixel.
  DibHolder words(MakeDib({3, 1, 16, Pixels(3, 0x7C00)}));
  Result w = MosaicOf(DibMosaicEx2, words, 0, 0, 3, 1, 2);
  DibHolder image16(w.image);
  EXPECT_EQ((Pixels{0x7C00, 0x7C00, 0x3C00}), ReadPixels(image16));  // red 248 / 2 = 124 -> 15
}

TEST(DibMosaicEx2, SixteenAndThirtyTwoBitsPackWithTheLayout) {
  DibHolder words(MakeDib({2, 1, 16, {1 << 10, 2 << 10}}));
  Result a = MosaicOf(DibMosaicEx2, words, 0, 0, 2, 1, 2);
  DibHolder image16(a.image);
  EXPECT_EQ((Pixels{1 << 10, 1 << 10}), ReadPixels(image16));  // 8 and 16 -> 12 -> 1
  // The masks put blue in the low byte. Blues 0x10 and 0x21 are 16 and 33, whose mean truncates to
  // 24, or 0x18.
  DibHolder quads(MakeDib({2, 1, 32, {0xFF000010, 0xFF000021}, {}, {0xFF0000, 0xFF00, 0xFF}}));
  Result b = MosaicOf(DibMosaicEx2, quads, 0, 0, 2, 1, 2);
  DibHolder image32(b.image);
  EXPECT_EQ((Pixels{0x18, 0x18}), ReadPixels(image32));  // top byte cleared
}

// For 8 bits a pixel is copied and not averaged, since the values are table indexes. Cells of 2
// and 3 use their corner, cells of 4 and 5 the pixel one step in, cells of 6 two steps in. With s
// = 5, result column 7 lies in the cell at 5 and reads source column 1 + 5 + 1 = 7.
TEST(DibMosaicEx2, EightBitSamplesNearTheCentre) {
  // Cells of s take the pixel (s / 2 - 1) right and down from their top-left corner.
  Pixels p = Numbered(12 * 12, 0);
  DibHolder src(MakeDib({12, 12, 8, p}));
  for (int s : {2, 3, 4, 5, 6}) {
    SCOPED_TRACE(s);
    Result r = MosaicOf(DibMosaicEx2, src, 1, 1, 10, 10, s);
    DibHolder image(r.image);
    ASSERT_EQ(0, r.status);
    Pixels got = ReadPixels(image);
    int off = s / 2 - 1;
    for (int y = 0; y < 10; y++) {
      for (int x = 0; x < 10; x++) {
        // Integer division rounds x and y down to the corner of their cell, relative to the
        // rectangle; the rectangle's origin of 1 is added afterwards.
        int cx = x / s * s, cy = y / s * s;
        int sx = 1 + cx + off, sy = 1 + cy + off;
        if (sy > 11) sy = 11;  // the walk stops after the bottom row
        ASSERT_EQ(p[sy * 12 + sx], got[y * 10 + x]) << x << "," << y;
      }
    }
  }
}

TEST(DibMosaicEx2, EightBitSampleClippedAtTheBottomRow) {
  // The rectangle's last cell row starts on the image's bottom row: with s = 6 the
  // walk would go two rows down but stops there.
  Pixels p = Numbered(8 * 7, 0);
  DibHolder src(MakeDib({8, 7, 8, p}));
  Result r = MosaicOf(DibMosaicEx2, src, 0, 0, 8, 7, 6);
  DibHolder image(r.image);
  ASSERT_EQ(0, r.status);
  Pixels got = ReadPixels(image);
  // An unclipped cell, for comparison: two down and two right gives index 18.
  EXPECT_EQ(p[2 * 8 + 2], got[0]);
  // Row 6 + 2 would be past the last row, so the row stays at 6 while the column still moves by
  // two.
  EXPECT_EQ(p[6 * 8 + 2], got[6 * 8]);      // cell row at 6: the bottom row itself
  // The cell at column 6 would read column 8, which does not exist in a row of 8 bytes, so it
  // takes column 7.
  EXPECT_EQ(p[6 * 8 + 7], got[6 * 8 + 6]);  // and the row's last pixel (stride 8)
}

// DibMosaicEx sends 21 values for 40 rows, fewer than one a row. DibMosaicEx2 with cells of 4 has
// ten cell rows and reports each of them once, then 100.
TEST(Mosaic, Progress) {
  DibHolder src(MakeDib({2, 40, 24}));
  std::vector<int> every5;
  for (int p = 0; p <= 95; p += 5) every5.push_back(p);
  every5.push_back(100);
  ProgressRecorder recorder;
  RastraSetProcess(recorder.window(), 1, 1);
  Result a = MosaicOf(DibMosaicEx, src, 0, 0, 2, 40, 3);
  DibHolder ia(a.image);
  EXPECT_EQ(every5, recorder.percents());
  recorder.clear();
  RastraSetProcess(recorder.window(), 1, 1);
  Result b =
      MosaicOf(DibMosaicEx2, src, 0, 0, 2, 40, 4);  // cell rows at 0, 4, ... 36: 0, 10, ... 90
  DibHolder ib(b.image);
  std::vector<int> every10;
  for (int p = 0; p <= 90; p += 10) every10.push_back(p);
  every10.push_back(100);
  EXPECT_EQ(every10, recorder.percents());
}

// Depth codes differ by export: Dib24Mosaic answers -22 to an 8-bit image, while the other two
// take 8 bits and answer -40 to 4 bits. The last case has a bad depth and a bad cell size together
// and expects the depth's code.
TEST(Mosaic, Refusals) {
  DibHolder src(MakeDib({4, 3, 24})), grey(MakeDib({4, 3, 8})), nibbles(MakeDib({4, 3, 4}));
  struct Case {
    const char* name;
    MosaicExport op;
    HGLOBAL dib;
    int x, y, w, h, s, code;
  };
  const Case cases[] = {
      {"null", Dib24Mosaic, nullptr, 0, 0, 1, 1, 2, -3},
      {"null", DibMosaicEx, nullptr, 0, 0, 1, 1, 2, -3},
      {"null", DibMosaicEx2, nullptr, 0, 0, 1, 1, 2, -3},
      {"8-bit", Dib24Mosaic, grey, 0, 0, 1, 1, 2, -22},
      {"4-bit", DibMosaicEx, nibbles, 0, 0, 1, 1, 2, -40},
      {"4-bit", DibMosaicEx2, nibbles, 0, 0, 1, 1, 2, -40},
      {"beyond", DibMosaicEx, src, 1, 0, 4, 1, 2, -1},
      {"negative", DibMosaicEx2, src, 0, -1, 1, 1, 2, -1},
      {"cell 0", Dib24Mosaic, src, 0, 0, 1, 1, 0, -1},
      {"cell 0", DibMosaicEx, src, 0, 0, 1, 1, 0, -1},
      {"cell 0", DibMosaicEx2, src, 0, 0, 1, 1, 0, -1},
      {"cell 1025", DibMosaicEx2, src, 0, 0, 1, 1, 1025, -1},
      {"rectangle before cell", DibMosaicEx2, src, 0, 0, 9, 1, 0, -1},
      {"depth before cell", DibMosaicEx, nibbles, 0, 0, 1, 1, 0, -40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = MosaicOf(c.op, c.dib, c.x, c.y, c.w, c.h, c.s);
    EXPECT_EQ(nullptr, r.image);
    EXPECT_EQ(c.code, r.status);
  }
  // The largest size DibMosaicEx2 takes, next to the refused 1025, far larger than the 4 x 3
  // image.
  Result big = MosaicOf(DibMosaicEx2, src, 0, 0, 4, 3, 1024);
  DibHolder image(big.image);
  EXPECT_EQ(0, big.status);
}

// Cell sizes 1 and 2 cover both a plain copy of the rectangle and real cells.
TEST(Mosaic, AllocationFailures) {
  DibHolder src(MakeDib({5, 4, 32, Numbered(20, 1)}));
  DibHolder before(CopyBlock(src));
  DibHolder colour(MakeDib({5, 4, 24, Numbered(20, 1)}));
  for (MosaicExport op : {Dib24Mosaic, DibMosaicEx, DibMosaicEx2}) {
    for (int s : {1, 2}) {
      // Dib24Mosaic refuses other depths, so it gets the 24-bit image; a refusal for depth would
      // hide the allocation path.
      HGLOBAL image = op == Dib24Mosaic ? colour.get() : src.get();
      ExpectNewImageSurvivesAllocationFailures([&](int* status) {
        HGLOBAL result = op(image, 0, 0, 5, 4, s, status);
        // Checked inside the callback, hence after each attempt, whether or not it produced an
        // image.
        EXPECT_EQ("", BlockDifference(before, src));
        return result;
      });
    }
  }
}

}  // namespace
