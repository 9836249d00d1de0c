// Dib24Flip, Dib24Mirror, Dib24FlipMirror and Dib24Rotate through the exports.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/patterns.h"
#include "tests/support/progress_recorder.h"

using namespace rastra_test;

namespace {

constexpr int kDepths[] = {8, 16, 24, 32};

// Distinct pixel values for a depth; 16- and 32-bit words use their unused top bits
// too, which must travel with the pixel.
Pixels NumberedAtDepth(int n, int bits) {
  Pixels p = Numbered(n, 7, 13);
  for (uint32_t& v : p) {
    // A value of 7 becomes 7, 0x8007, 0x070707 or 0xA5070707 as the depth goes from 8 to 32.
    v = bits == 8    ? v % 256
        : bits == 16 ? (v | 0x8000) & 0xFFFF
        : bits == 24 ? v * 0x10101 % 0x1000000
                     : v * 0x10101 | 0xA5000000;
  }
  return p;
}

HGLOBAL MakeNumbered(int width, int height, int bits) {
  DibDescription description{width, height, bits, NumberedAtDepth(width * height, bits)};
  // Only 8-bit images have a table; two known entries let a comparison of blocks notice a damaged
  // one.
  if (bits == 8) description.colours = {0x112233, 0x445566};
  return MakeDib(description);
}

// Fills the row padding with a marker so that writes past a rectangle's row show.
void MarkPadding(HGLOBAL dib, int width, int height, int bits) {
  // Pixels are assumed to start right after the header or, at 8 bits, after a full 256-entry
  // table. That holds for MakeNumbered, which sets no masks.
  BYTE* p = static_cast<BYTE*>(GlobalLock(dib));
  int colours = bits == 8 ? 1024 : 0;
  // Rows are rounded up to 4 bytes: 5 pixels of 24 bits use 15 bytes of 16, so one byte gets the
  // marker. At 32 bits there is no padding and nothing is written.
  int used = width * bits / 8, stride = (used + 3) / 4 * 4;
  for (int r = 0; r < height; r++) {
    for (int c = used; c < stride; c++) p[40 + colours + r * stride + c] = 0xEE;
  }
  GlobalUnlock(dib);
}

// Whether every padding byte still holds the marker.
bool PaddingMarked(HGLOBAL dib, int width, int height, int bits) {
  // The layout arithmetic must stay the same as in MarkPadding. An image without padding gives
  // true.
  std::vector<uint8_t> b = BlockBytes(dib);
  int colours = bits == 8 ? 1024 : 0;
  int used = width * bits / 8, stride = (used + 3) / 4 * 4;
  for (int r = 0; r < height; r++) {
    for (int c = used; c < stride; c++) {
      if (b[40 + colours + r * stride + c] != 0xEE) return false;
    }
  }
  return true;
}

// ---- Flip, mirror, half turn ----------------------------------------------------

TEST(Dib24Flip, TurnsTheRectangleUpsideDownOnly) {
  // 3 x 3 image, rectangle columns 1..2, rows 0..2: column 0 stays.
  Pixels p = NumberedAtDepth(9, 24);
  DibHolder dib(MakeDib({3, 3, 24, p}));
  ASSERT_EQ(0, Dib24Flip(dib, 1, 0, 2, 3));
  // Rows 0 and 2 swap within columns 1..2. The middle row of an odd height is its own partner and
  // stays.
  EXPECT_EQ((Pixels{p[0], p[7], p[8], p[3], p[4], p[5], p[6], p[1], p[2]}), ReadPixels(dib));
}

TEST(Dib24Mirror, ReversesEachRowOfTheRectangle) {
  Pixels p = NumberedAtDepth(8, 8);
  DibHolder dib(MakeDib({4, 2, 8, p}));
  ASSERT_EQ(0, Dib24Mirror(dib, 0, 1, 3, 1));  // bottom row, columns 0..2
  // Indices 4..6 come out as 6, 5, 4. The last pixel of that row and the whole row above are
  // outside the rectangle.
  EXPECT_EQ((Pixels{p[0], p[1], p[2], p[3], p[6], p[5], p[4], p[7]}), ReadPixels(dib));
}

TEST(Dib24FlipMirror, ThreeByThreeMovesCornersDiagonally) {
  for (int bits : kDepths) {
    SCOPED_TRACE(bits);
    Pixels p = NumberedAtDepth(9, bits);
    DibHolder dib(MakeDib({3, 3, bits, p}));
    ASSERT_EQ(0, Dib24FlipMirror(dib, 0, 0, 3, 3));
    // A half turn is the pixel list read backwards. With three rows the middle one has no partner
    // and has to be reversed within itself.
    EXPECT_EQ((Pixels{p[8], p[7], p[6], p[5], p[4], p[3], p[2], p[1], p[0]}), ReadPixels(dib));
  }
}

TEST(Dib24FlipMirror, EvenHeightAndOffsetRectangle) {
  Pixels p = NumberedAtDepth(4 * 3, 16);
  DibHolder dib(MakeDib({4, 3, 16, p}));
  ASSERT_EQ(0, Dib24FlipMirror(dib, 1, 1, 3, 2));
  Pixels q = p;
  // Rectangle rows 1..2, columns 1..3: (u, v) -> (2 - u, 1 - v).
  for (int v = 0; v < 2; v++) {
    // For u = 0, v = 0 the pixel at index 5 goes to index 11, the opposite corner of the
    // rectangle.
    for (int u = 0; u < 3; u++) q[(1 + 1 - v) * 4 + 1 + 2 - u] = p[(1 + v) * 4 + 1 + u];
  }
  EXPECT_EQ(q, ReadPixels(dib));
}

// One operation on every depth and several shapes, done twice (or, for the half turn,
// as flip then mirror), must restore every byte of the block, padding included.
using InPlace = int(WINAPI*)(HGLOBAL, int, int, int, int);

TEST(FlipAndMirror, TwiceRestoresTheBlockAtEveryDepth) {
  struct Shape {
    int width, height, x, y, w, h;
  };
  // An even height, an odd height away from the edges, a single row and a single column.
  const Shape shapes[] = {
      {5, 4, 0, 0, 5, 4}, {7, 5, 1, 1, 5, 3}, {3, 1, 0, 0, 3, 1}, {1, 6, 0, 1, 1, 5}};
  const std::pair<const char*, InPlace> operations[] = {
      {"flip", Dib24Flip}, {"mirror", Dib24Mirror}, {"half turn", Dib24FlipMirror}};
  for (int bits : kDepths) {
    for (const Shape& s : shapes) {
      for (auto [name, op] : operations) {
        SCOPED_TRACE(testing::Message()
                     << name << " " << bits << " bits " << s.width << "x" << s.height);
        DibHolder dib(MakeNumbered(s.width, s.height, bits));
        MarkPadding(dib, s.width, s.height, bits);
        // The copy is taken after the padding is marked, so the comparisons cover the markers too.
        DibHolder before(CopyBlock(dib));
        ASSERT_EQ(0, op(dib, s.x, s.y, s.w, s.h));
        EXPECT_TRUE(PaddingMarked(dib, s.width, s.height, bits));
        // Without this check an operation that did nothing would pass. It is left out for one row
        // or one column, where flip or mirror rightly changes nothing.
        if (s.w > 1 && s.h > 1) {
          EXPECT_NE("", BlockDifference(before, dib));
        }
        ASSERT_EQ(0, op(dib, s.x, s.y, s.w, s.h));
        EXPECT_EQ("", BlockDifference(before, dib));
      }
    }
  }
}

// The rectangle has five rows, so the half turn's handling of the middle row is compared as well,
// at each depth.
TEST(FlipAndMirror, FlipThenMirrorIsTheHalfTurn) {
  for (int bits : kDepths) {
    SCOPED_TRACE(bits);
    DibHolder a(MakeNumbered(6, 5, bits)), b(MakeNumbered(6, 5, bits));
    ASSERT_EQ(0, Dib24Flip(a, 1, 0, 4, 5));
    ASSERT_EQ(0, Dib24Mirror(a, 1, 0, 4, 5));
    ASSERT_EQ(0, Dib24FlipMirror(b, 1, 0, 4, 5));
    EXPECT_EQ("", BlockDifference(a, b));
  }
}

TEST(FlipAndMirror, OneRowOrOneColumnIsLeftAsItIs) {
  DibHolder dib(MakeNumbered(4, 3, 24));
  DibHolder before(CopyBlock(dib));
  ProgressRecorder recorder;
  RastraSetProcess(recorder.window(), 9, 1);
  EXPECT_EQ(0, Dib24Flip(dib, 0, 1, 4, 1));
  // Even with no rows to swap, the start and end messages are sent.
  EXPECT_EQ((std::vector<int>{0, 100}), recorder.percents());
  EXPECT_EQ(0, Dib24Mirror(dib, 2, 0, 1, 3));
  EXPECT_EQ("", BlockDifference(before, dib));
}

TEST(FlipAndMirror, Progress) {
  ProgressRecorder recorder;
  DibHolder dib(MakeNumbered(3, 40, 8));
  RastraSetProcess(recorder.window(), 9, 1);
  ASSERT_EQ(0, Dib24Flip(dib, 0, 0, 3, 40));
  // Pairs k = 0..19 offer k x 200 / 40 = 0, 5, 10, ... 95.
  std::vector<int> expected;
  for (int p = 0; p <= 95; p += 5) expected.push_back(p);
  expected.push_back(100);
  EXPECT_EQ(expected, recorder.percents());
  // The flip's messages are dropped so that the second list holds only the mirror's.
  recorder.clear();
  RastraSetProcess(recorder.window(), 9, 1);
  ASSERT_EQ(0, Dib24Mirror(dib, 0, 0, 3, 40));
  // Rows n = 0..39 offer n x 100 / 40: a message at every multiple of 5 up to 95.
  EXPECT_EQ(expected, recorder.percents());
}

// The rectangle is tried on a 4 x 3 image of the given depth. The in-place operations and
// Dib24Rotate share these cases and must give the same codes.
struct Refusal {
  const char* name;
  int bits, x, y, w, h;
  int code;
};

// The right edge fails on 3 + 2 = 5 against 4 columns, and the bottom on 4 rows against 3.
const Refusal kRefusals[] = {
    {"negative x", 24, -1, 0, 1, 1, -1},  {"negative y", 24, 0, -1, 1, 1, -1},
    {"zero width", 24, 0, 0, 0, 1, -1},   {"zero height", 24, 0, 0, 1, 0, -1},
    {"beyond right", 24, 3, 0, 2, 1, -1}, {"beyond bottom", 24, 0, 0, 1, 4, -1},
    {"4-bit", 4, 0, 0, 1, 1, -40},        {"1-bit", 1, 0, 0, 1, 1, -40},
};

TEST(FlipAndMirror, Refusals) {
  for (auto op : {Dib24Flip, Dib24Mirror, Dib24FlipMirror}) {
    // The rectangle is valid, so the missing image alone gives -3.
    EXPECT_EQ(-3, op(nullptr, 0, 0, 1, 1));
    for (const Refusal& c : kRefusals) {
      SCOPED_TRACE(c.name);
      DibHolder dib(MakeDib({4, 3, c.bits}));
      DibHolder before(CopyBlock(dib));
      EXPECT_EQ(c.code, op(dib, c.x, c.y, c.w, c.h));
      EXPECT_EQ("", BlockDifference(before, dib));
    }
  }
}

TEST(FlipAndMirror, RowBufferFailureLeavesTheImage) {
  for (auto op : {Dib24Flip, Dib24FlipMirror}) {
    DibHolder dib(MakeNumbered(4, 4, 32));
    DibHolder before(CopyBlock(dib));
    // On failure the image must be exactly as before, so the row buffer has to be obtained before
    // any pixel moves. After a success the image is turned and no longer compared.
    auto attempt = [&] {
      int code = op(dib, 0, 0, 4, 4);
      if (code != 0) {
        EXPECT_EQ(-2, code);
        EXPECT_EQ("", BlockDifference(before, dib));
        return false;
      }
      return true;
    };
    int failures = SweepAllocationFailures(attempt);
    // The count is checked only where failures can be injected; elsewhere the attempt still has to
    // succeed or fail as described.
    if (CanInjectAllocationFailures()) {
      EXPECT_GE(failures, 1);
    }
  }
}

// ---- Rotate ----------------------------------------------------------------------

TEST(Dib24Rotate, QuarterTurnsOfAFourByTwoRectangle) {
  // Top-down 5 x 3 image; rectangle (1, 1, 4, 2):  a b c d / e f g h.
  Pixels p = NumberedAtDepth(15, 24);
  DibHolder dib(MakeDib({5, 3, 24, p}));
  // Coordinates are relative to the rectangle's corner: px(0, 0) is index 6 and px(3, 1) is index
  // 14.
  auto px = [&](int u, int v) { return p[(1 + v) * 5 + 1 + u]; };
  int status = 99;
  // Direction 0 is clockwise: the result's column c, row r comes from u = r, v = h - 1 - c. The
  // first pixel is therefore the bottom left one, e.
  DibHolder cw(Dib24Rotate(dib, 1, 1, 4, 2, 0, &status));
  ASSERT_EQ(0, status);
  // Clockwise: e a / f b / g c / h d.
  EXPECT_EQ(
      (Pixels{px(0, 1), px(0, 0), px(1, 1), px(1, 0), px(2, 1), px(2, 0), px(3, 1), px(3, 0)}),
      ReadPixels(cw));
  std::vector<uint8_t> header = BlockBytes(cw);
  EXPECT_EQ(2, header[4]);  // width h
  EXPECT_EQ(4, header[8]);  // height w
  // Direction 1 takes u = w - 1 - r, v = c, so the result starts with the top right pixel, d.
  DibHolder acw(Dib24Rotate(dib, 1, 1, 4, 2, 1, &status));
  ASSERT_EQ(0, status);
  // Anticlockwise: d h / c g / b f / a e.
  EXPECT_EQ(
      (Pixels{px(3, 0), px(3, 1), px(2, 0), px(2, 1), px(1, 0), px(1, 1), px(0, 0), px(0, 1)}),
      ReadPixels(acw));
}

TEST(Dib24Rotate, ThereAndBackAtEveryDepth) {
  // Sizes beyond one tile of the kernel, odd and even.
  struct Shape {
    int width, height, x, y, w, h;
  };
  const Shape shapes[] = {{3, 2, 0, 0, 3, 2},
                          {70, 37, 3, 2, 65, 33},
                          {1, 1, 0, 0, 1, 1},
                          {4, 3, 0, 0, 4, 3},
                          {13, 1100, 1, 3, 11, 1093}};  // rows without padding; several bands
  for (int bits : kDepths) {
    for (const Shape& s : shapes) {
      SCOPED_TRACE(testing::Message() << bits << " bits " << s.w << "x" << s.h);
      DibDescription description{s.width, s.height, bits,
                                 NumberedAtDepth(s.width * s.height, bits)};
      if (bits == 8) description.colours = {0x112233, 0x445566, 0x778899};
      if (bits == 16) description.masks = {0xF800, 0x07E0, 0x001F};
      DibHolder dib(MakeDib(description));
      DibHolder before(CopyBlock(dib));
      int status = 99;
      DibHolder turned(Dib24Rotate(dib, s.x, s.y, s.w, s.h, 0, &status));
      ASSERT_EQ(0, status);
      // The turned image is h wide and w high, so the way back swaps the two sizes and starts at
      // (0, 0).
      DibHolder back(Dib24Rotate(turned, 0, 0, s.h, s.w, 1, &status));
      ASSERT_EQ(0, status);
      // A plain duplicate of the rectangle is the reference, with the same header, table and masks
      // that a turned image should have.
      DibHolder rect(Dib24DupEx(dib, s.x, s.y, s.w, s.h, &status));
      ASSERT_EQ(0, status);
      EXPECT_EQ("", BlockDifference(rect, back));  // pixels, table and masks
      EXPECT_EQ("", BlockDifference(before, dib));
      // Four clockwise turns give the rectangle too.
      DibHolder t2(Dib24Rotate(turned, 0, 0, s.h, s.w, 0, &status));
      // Width and height change places with each turn: t2 is w x h again, while t3 is h x w.
      DibHolder t3(Dib24Rotate(t2, 0, 0, s.w, s.h, 0, &status));
      DibHolder t4(Dib24Rotate(t3, 0, 0, s.h, s.w, 0, &status));
      EXPECT_EQ("", BlockDifference(rect, t4));
      // Two turns are the half turn.
      ASSERT_EQ(0, Dib24FlipMirror(rect, 0, 0, s.w, s.h));
      EXPECT_EQ(ReadPixels(rect), ReadPixels(t2));
    }
  }
}

TEST(Dib24Rotate, ThirtyTwoBitWithoutMasksGetsTheDefaults) {
  DibHolder dib(MakeDib({2, 1, 32, {0xFF000001, 2}}));
  int status = 99;
  DibHolder turned(Dib24Rotate(dib, 0, 0, 2, 1, 0, &status));
  ASSERT_EQ(0, status);
  std::vector<uint8_t> b = BlockBytes(turned);
  // Masks are stored lowest byte first at offsets 40, 44 and 48, so the set bytes fall at 40 + 2,
  // 44 + 1 and 48 + 0.
  EXPECT_EQ(0xFF, b[42]);  // red mask 0x00FF0000
  EXPECT_EQ(0xFF, b[45]);  // green mask 0x0000FF00
  EXPECT_EQ(0xFF, b[48]);  // blue mask 0x000000FF
  // A clockwise turn of one row puts its left pixel on top. The unused top byte 0xFF travels with
  // the word.
  EXPECT_EQ((Pixels{0xFF000001, 2}), ReadPixels(turned));
}

TEST(Dib24Rotate, Progress) {
  ProgressRecorder recorder;
  DibHolder dib(MakeNumbered(3, 40, 24));
  RastraSetProcess(recorder.window(), 9, 1);
  int status = 99;
  // The 3 x 40 rectangle has a long side fine enough for a message at each 5 percent; its 3
  // columns alone would not be.
  DibHolder turned(Dib24Rotate(dib, 0, 0, 3, 40, 1, &status));
  ASSERT_EQ(0, status);
  std::vector<int> expected;
  for (int p = 0; p <= 95; p += 5) expected.push_back(p);
  expected.push_back(100);
  EXPECT_EQ(expected, recorder.percents());
}

TEST(Dib24Rotate, Refusals) {
  int status = 99;
  // 2 and -1 lie outside the two directions. The handle is null as well, so -1 rather than -3
  // shows which is checked first.
  EXPECT_EQ(nullptr, Dib24Rotate(nullptr, 0, 0, 1, 1, 2, &status));
  EXPECT_EQ(-1, status);  // the direction comes before the handle
  EXPECT_EQ(nullptr, Dib24Rotate(nullptr, 0, 0, 1, 1, -1, &status));
  EXPECT_EQ(-1, status);
  EXPECT_EQ(nullptr, Dib24Rotate(nullptr, 0, 0, 1, 1, 0, &status));
  EXPECT_EQ(-3, status);
  for (const Refusal& c : kRefusals) {
    SCOPED_TRACE(c.name);
    DibHolder dib(MakeDib({4, 3, c.bits}));
    // Set again for each case, or the code left by the case before could pass for this one's.
    status = 99;
    EXPECT_EQ(nullptr, Dib24Rotate(dib, c.x, c.y, c.w, c.h, 1, &status));
    EXPECT_EQ(c.code, status);
  }
}

TEST(Dib24Rotate, AllocationFailures) {
  DibHolder dib(MakeNumbered(5, 4, 8));
  DibHolder before(CopyBlock(dib));
  ExpectNewImageSurvivesAllocationFailures([&](int* status) {
    HGLOBAL result = Dib24Rotate(dib, 1, 1, 3, 2, 0, status);
    // The source is compared after each attempt, failed or not, because a rotation builds a new
    // image and may never write to the old one.
    EXPECT_EQ("", BlockDifference(before, dib));
    return result;
  });
}

}  // namespace
