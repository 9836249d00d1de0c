// DibHistgram: bottom-up rows, channel values at every depth, cleared arrays, and the
// arrays left untouched on every failure.
#include <gtest/gtest.h>

#include <array>

#include "tests/support/dib_builder.h"
#include "tests/support/progress_recorder.h"

using namespace rastra_test;

namespace {

struct Counts {
  std::array<DWORD, 256> red, green, blue;
  // The filler is non-zero, so an entry that a run fails to clear shows up in Used, and a write
  // during a failed call shows up in a comparison.
  Counts() { Fill(0xDEAD); }
  void Fill(DWORD v) { red.fill(v), green.fill(v), blue.fill(v); }
  int Run(HGLOBAL dib, int x, int y, int w, int h) {
    return DibHistgram(dib, x, y, w, h, red.data(), green.data(), blue.data());
  }
};

// The non-zero entries of an array as (value, count) pairs.
std::vector<std::pair<int, DWORD>> Used(const std::array<DWORD, 256>& a) {
  std::vector<std::pair<int, DWORD>> used;
  for (int v = 0; v < 256; v++) {
    if (a[v] != 0) used.emplace_back(v, a[v]);
  }
  return used;
}

using Used_ = std::vector<std::pair<int, DWORD>>;

TEST(DibHistgram, TwentyFourBitChannels) {
  // Red, green and blue have different values, so swapped channels would be noticed.
  DibHolder dib(MakeDib({2, 1, 24, {RGB(30, 20, 10), RGB(40, 20, 10)}}));
  Counts c;  // earlier contents are cleared
  ASSERT_EQ(0, c.Run(dib, 0, 0, 2, 1));
  EXPECT_EQ((Used_{{30, 1}, {40, 1}}), Used(c.red));
  EXPECT_EQ((Used_{{20, 2}}), Used(c.green));
  EXPECT_EQ((Used_{{10, 2}}), Used(c.blue));
}

TEST(DibHistgram, RowsCountFromTheBottom) {
  const COLORREF W = RGB(255, 255, 255);
  // Pixels are listed top row first, so the white triple at the end is the bottom row, which the
  // histogram addresses as y = 0.
  DibHolder dib(MakeDib({3, 4, 24, {0, 0, 0, 0, 0, 0, 0, 0, 0, W, W, W}}));
  Counts c;
  ASSERT_EQ(0, c.Run(dib, 0, 0, 3, 1));
  EXPECT_EQ((Used_{{255, 3}}), Used(c.red));
  // Two columns by three rows make six pixels: two white from the bottom row and four black above.
  ASSERT_EQ(0, c.Run(dib, 1, 0, 2, 3));  // the bottom row and the two above it
  EXPECT_EQ((Used_{{0, 4}, {255, 2}}), Used(c.blue));
}

TEST(DibHistgram, EightBitCountsTableEntries) {
  // Entries 0 and 1 hold the same colour, so their pixels add up: red 5 is counted twice, once for
  // each index, and red 9 twice for the two pixels of index 2.
  DibHolder dib(MakeDib({4, 1, 8, {0, 1, 2, 2}, {RGB(5, 6, 7), RGB(5, 6, 7), RGB(9, 6, 0)}}));
  Counts c;
  ASSERT_EQ(0, c.Run(dib, 0, 0, 4, 1));
  EXPECT_EQ((Used_{{5, 2}, {9, 2}}), Used(c.red));
  EXPECT_EQ((Used_{{6, 4}}), Used(c.green));
  EXPECT_EQ((Used_{{0, 2}, {7, 2}}), Used(c.blue));
}

TEST(DibHistgram, SixteenAndThirtyTwoBitThroughTheirLayouts) {
  // Five-bit channels are scaled by 8 without filling the low bits, so 31 becomes 248 and 1
  // becomes 8. Bit 15 of the second word adds nothing.
  DibHolder dib555(MakeDib({2, 1, 16, {0x7C00, 0x8000 | 0x3E0 | 0x01}}));
  Counts c;
  ASSERT_EQ(0, c.Run(dib555, 0, 0, 2, 1));
  EXPECT_EQ((Used_{{0, 1}, {248, 1}}), Used(c.red));
  EXPECT_EQ((Used_{{0, 1}, {248, 1}}), Used(c.green));
  EXPECT_EQ((Used_{{0, 1}, {8, 1}}), Used(c.blue));
  // Green has six bits here, so its full value 63 becomes 63 * 4 = 252.
  DibHolder dib565(MakeDib({1, 1, 16, {0x07E0}, {}, {0xF800, 0x07E0, 0x001F}}));
  ASSERT_EQ(0, c.Run(dib565, 0, 0, 1, 1));
  EXPECT_EQ((Used_{{252, 1}}), Used(c.green));
  // The masks put red in the lowest byte, the reverse of the plain layout, so red is 0x11 and blue
  // 0x33. The top byte belongs to no mask.
  DibHolder dib32(MakeDib({1, 1, 32, {0xFF332211}, {}, {0xFF, 0xFF00, 0xFF0000}}));
  ASSERT_EQ(0, c.Run(dib32, 0, 0, 1, 1));
  EXPECT_EQ((Used_{{0x11, 1}}), Used(c.red));
  EXPECT_EQ((Used_{{0x33, 1}}), Used(c.blue));
}

TEST(DibHistgram, TotalsAreTheRectanglesPixels) {
  Pixels p(7 * 5);
  for (size_t i = 0; i < p.size(); i++) p[i] = uint32_t(i * 0x030507);
  DibHolder dib(MakeDib({7, 5, 32, p}));
  Counts c;
  ASSERT_EQ(0, c.Run(dib, 2, 1, 4, 3));
  // Each pixel adds one to each array, so every total must be the rectangle's 4 * 3 = 12 pixels,
  // whatever the colours are.
  DWORD totals[3] = {};
  for (int v = 0; v < 256; v++)
    totals[0] += c.red[v], totals[1] += c.green[v], totals[2] += c.blue[v];
  EXPECT_EQ(12u, totals[0]);
  EXPECT_EQ(12u, totals[1]);
  EXPECT_EQ(12u, totals[2]);
}

TEST(DibHistgram, FailuresLeaveTheArraysUntouched) {
  DibHolder dib(MakeDib({3, 2, 24})), dib4(MakeDib({3, 2, 4}));
  Counts c;
  const Counts untouched;
  EXPECT_EQ(-3, c.Run(nullptr, 0, 0, 1, 1));
  EXPECT_EQ(-1, c.Run(dib, -1, 0, 1, 1));
  EXPECT_EQ(-1, c.Run(dib, 0, 0, 1, 0));
  // Rows 1 and 2 are asked for, but the image has only rows 0 and 1.
  EXPECT_EQ(-1, c.Run(dib, 0, 1, 3, 2));
  // A 4-bit image is refused with a code of its own, although the rectangle is valid.
  EXPECT_EQ(-40, c.Run(dib4, 0, 0, 1, 1));
  EXPECT_EQ(untouched.red, c.red);
  EXPECT_EQ(untouched.green, c.green);
  EXPECT_EQ(untouched.blue, c.blue);
  // An array that cannot be written for 1024 bytes: null, or read-only memory.
  static const DWORD kReadOnly[256] = {1, 2, 3};
  EXPECT_EQ(-1, DibHistgram(dib, 0, 0, 1, 1, c.red.data(), nullptr, c.blue.data()));
  EXPECT_EQ(-1, DibHistgram(dib, 0, 0, 1, 1, c.red.data(), c.green.data(),
                            const_cast<DWORD*>(kReadOnly)));
  // Red was writable in both calls, so finding it unchanged shows that nothing is cleared before
  // all three arrays have been checked.
  EXPECT_EQ(untouched.red, c.red);
}

TEST(DibHistgram, ReportsProgress) {
  DibHolder dib(MakeDib({2, 4, 8}));
  ProgressRecorder recorder;
  RastraSetProcess(recorder.window(), 3, 1);
  Counts c;
  ASSERT_EQ(0, c.Run(dib, 0, 0, 2, 4));
  // Four rows give steps of 25 after the initial 0. The list is read with no message loop in
  // between, so the messages have to arrive during the call itself.
  EXPECT_EQ((std::vector<int>{0, 25, 50, 75, 100}), recorder.percents());
}

}  // namespace
