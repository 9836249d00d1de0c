// Dib24InterLeave, Dib24Separate and DibCutDepth through the exports.
#include <gtest/gtest.h>

#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/patterns.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/param_names.h"

#ifndef _WIN32
#include "platform/win32_testing.h"
#endif

using namespace rastra_test;

namespace {

// Top-down pixels 1..w*h, so every pixel is its own value.
TEST(Dib24InterLeave, OnePixelEach) {
  // Both images are a single pixel, so the result is one column of two. The status starts at 99, a
  // code no test here expects, so a call that leaves it unwritten fails the check.
  DibHolder a(MakeDib({1, 1, 24, {0x0000AA}})), b(MakeDib({1, 1, 24, {0x00BB00}}));
  int status = 99;
  DibHolder result(Dib24InterLeave(a, 0, 0, b, 0, 0, 1, 1, &status));
  ASSERT_EQ(0, status);
  EXPECT_EQ((Pixels{0x00BB00, 0x0000AA}), ReadPixels(result));  // top from B, bottom from A
}

// Arguments after each handle are a column and a memory row, and memory row 0 is the bottom of the
// picture. The result is w wide and 2 x h high. Its memory rows alternate A, B, A, B, so read
// top-down each B row sits directly above its A row.
TEST(Dib24InterLeave, RowsCountFromTheBottom) {
  // 3 x 4 images; rows are numbered top-down in the pixels.
  DibHolder a(MakeDib({3, 4, 24, Numbered(12, 0x100)})),
      b(MakeDib({3, 4, 24, Numbered(12, 0x200)}));
  int status = 99;
  // A's bottom two rows from column 1, B's memory rows 1 and 2 from column 0.
  DibHolder result(Dib24InterLeave(a, 1, 0, b, 0, 1, 2, 2, &status));
  // A pixel's value is its base plus its top-down index. A's memory row 1 is top-down row 2, and
  // from column 1 that is index 2 x 3 + 1 = 7, hence 0x107.
  ASSERT_EQ(0, status);
  // Top-down result rows: B memory row 2, A memory row 1, B memory row 1, A memory row 0.
  // Memory row m is top-down row 3 - m.
  EXPECT_EQ((Pixels{0x203, 0x204,    // B top-down row 1
                    0x107, 0x108,    // A top-down row 2
                    0x206, 0x207,    // B top-down row 2
                    0x10A, 0x10B}),  // A top-down row 3 (the bottom row)
            ReadPixels(result));
}

// Only A carries explicit masks, narrow ones of 4 bits a channel. A's pixel has 0xFF in its top
// byte, outside those masks, so this shows that pixel words are copied whole and not decoded and
// packed again.
TEST(Dib24InterLeave, ThirtyTwoBitKeepsWordsAndTakesAsMasks) {
  DibHolder a(MakeDib({1, 1, 32, {0xFF000001}, {}, {0xF00, 0xF0, 0xF}}));
  DibHolder b(MakeDib({1, 1, 32, {0x12345678}}));
  int status = 99;
  DibHolder result(Dib24InterLeave(a, 0, 0, b, 0, 0, 1, 1, &status));
  ASSERT_EQ(0, status);
  EXPECT_EQ((Pixels{0x12345678, 0xFF000001}), ReadPixels(result));
  std::vector<uint8_t> bytes = BlockBytes(result);
  // The masks follow the 40-byte header, so bytes 40 and 41 are the low half of the first mask.
  // 0xF00 is A's red mask.
  EXPECT_EQ(0xF00u, bytes[40] | bytes[41] << 8);
}

// One refused call. A is 3 x 2 and B is 2 x 3 in each case, so a rectangle can fit one image and
// miss the other. The status field is the code the call must report.
struct InterleaveRefusal {
  bool nullA, nullB;
  int bitsA, bitsB;
  int ax, ay, bx, by, w, h, status;
};

// Writes a case in readable form for test output. The expected status is left out, so two cases
// that differ only there would print alike.
std::ostream& operator<<(std::ostream& out, const InterleaveRefusal& c) {
  return out << (c.nullA ? "nullA " : "") << (c.nullB ? "nullB " : "") << c.bitsA << "and"
             << c.bitsB << " a" << c.ax << "," << c.ay << " b" << c.bx << "," << c.by << " " << c.w
             << "x" << c.h;
}

class Dib24InterLeaveRefuses : public ::testing::TestWithParam<InterleaveRefusal> {};

// Both images are built even when a null flag is set; the flag only replaces the handle that is
// passed. The call must return null as well as set the code.
TEST_P(Dib24InterLeaveRefuses, WithItsCode) {
  const InterleaveRefusal& c = GetParam();
  DibHolder a(MakeDib({3, 2, c.bitsA})), b(MakeDib({2, 3, c.bitsB}));
  int status = 99;
  EXPECT_EQ(nullptr, Dib24InterLeave(c.nullA ? nullptr : a.get(), c.ax, c.ay,
                                     c.nullB ? nullptr : b.get(), c.bx, c.by, c.w, c.h, &status));
  EXPECT_EQ(c.status, status);
}

// The table also pins the order of the checks. The 8-bit case asks for origin (9, 9), outside both
// images, yet expects -42, so the depth is judged before the rectangle. Unequal depths (24 and 32)
// give the same -42. In the last case A fails because rows 1 and 2 are wanted and it has rows 0
// and 1, while B would fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Dib24InterLeaveRefuses,
    ::testing::Values(InterleaveRefusal{true, false, 24, 24, 0, 0, 0, 0, 1, 1, -3},
                      InterleaveRefusal{false, true, 24, 24, 0, 0, 0, 0, 1, 1, -3},
                      InterleaveRefusal{false, false, 24, 24, -1, 0, 0, 0, 1, 1, -1},
                      InterleaveRefusal{false, false, 24, 24, 0, 0, 0, -1, 1, 1, -1},
                      InterleaveRefusal{false, false, 24, 24, 0, 0, 0, 0, 0, 1, -1},
                      InterleaveRefusal{false, false, 24, 32, 0, 0, 0, 0, 1, 1, -42},
                      InterleaveRefusal{false, false, 16, 16, 0, 0, 0, 0, 1, 1, -42},
                      InterleaveRefusal{false, false, 8, 8, 9, 9, 9, 9, 1, 1, -42},
                      InterleaveRefusal{false, false, 24, 24, 0, 0, 0, 0, 3, 1, -1},  // B 2 wide
                      InterleaveRefusal{false, false, 32, 32, 0, 0, 0, 0, 2, 3, -1},  // A 2 high
                      InterleaveRefusal{false, false, 24, 24, 1, 1, 0, 0, 2, 2, -1}),
    rastra_test::PrintedName());

// Takes column 0 over both rows. Each output is again a colour image in which the other two
// channels are zero: RGB(30, 20, 10) becomes RGB(30, 0, 0), RGB(0, 20, 0) and RGB(0, 0, 10).
TEST(Dib24Separate, SplitsTwentyFourBitChannels) {
  DibHolder dib(MakeDib({2, 2, 24, {RGB(30, 20, 10), RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9)}}));
  HGLOBAL red = nullptr, green = nullptr, blue = nullptr;
  ASSERT_EQ(0, Dib24Separate(dib, 0, 0, 1, 2, &red, &green, &blue));
  DibHolder r(red), g(green), b(blue);
  EXPECT_EQ((Pixels{RGB(30, 0, 0), RGB(4, 0, 0)}), ReadPixels(r));
  EXPECT_EQ((Pixels{RGB(0, 20, 0), RGB(0, 5, 0)}), ReadPixels(g));
  EXPECT_EQ((Pixels{RGB(0, 0, 10), RGB(0, 0, 6)}), ReadPixels(b));
}

TEST(Dib24Separate, ThirtyTwoBitUsesTheMasks) {
  // Red in the low byte, blue in bits 16-23; the top byte belongs to no channel.
  DibHolder dib(MakeDib({2, 1, 32, {0xAB332211, 0x00665544}, {}, {0xFF, 0xFF00, 0xFF0000}}));
  HGLOBAL red = nullptr, green = nullptr, blue = nullptr;
  // Column 1 holds 0x00665544. Under these masks red is 0x44, green 0x5500 and blue 0x660000; each
  // channel stays at its own bit position and is not shifted down.
  ASSERT_EQ(0, Dib24Separate(dib, 1, 0, 1, 1, &red, &green, &blue));
  DibHolder r(red), g(green), b(blue);
  EXPECT_EQ((Pixels{0x44}), ReadPixels(r));
  EXPECT_EQ((Pixels{0x5500}), ReadPixels(g));
  EXPECT_EQ((Pixels{0x660000}), ReadPixels(b));
  std::vector<uint8_t> bytes = BlockBytes(b);
  EXPECT_EQ(0xFFu, bytes[40]);  // the source's masks
  // The variable red can be reused because r already holds the first handle. Column 0 is
  // 0xAB332211, and the red image gets 0x11 without the 0xAB byte.
  ASSERT_EQ(0, Dib24Separate(dib, 0, 0, 1, 1, &red, nullptr, nullptr));
  DibHolder r2(red);
  EXPECT_EQ((Pixels{0x11}), ReadPixels(r2));
}

// An output whose pointer is null must leave no block behind. The source values 1 to 4 lie wholly
// in the red byte, so the red image has to equal the source.
TEST(Dib24Separate, NullPointersKeepNothing) {
  DibHolder dib(MakeDib({2, 2, 24, {1, 2, 3, 4}}));
  HGLOBAL red = nullptr;
#ifndef _WIN32
  // Counted after the source is built, so that only blocks left by the call below change the
  // number. The counter exists only in the native build.
  long live = PlatformTestLiveBlocks();
#endif
  ASSERT_EQ(0, Dib24Separate(dib, 0, 0, 2, 2, &red, nullptr, nullptr));
  DibHolder r(red);
  EXPECT_EQ((Pixels{1, 2, 3, 4}), ReadPixels(r));
#ifndef _WIN32
  // Exactly one more block is live, the red image.
  EXPECT_EQ(live + 1, PlatformTestLiveBlocks());
#endif
  // Asking for no channel at all is accepted and reports success.
  EXPECT_EQ(0, Dib24Separate(dib, 0, 0, 2, 2, nullptr, nullptr, nullptr));
}

// Rectangle (1, 1, 2, 1) needs columns 1 and 2 of an image 2 wide, so it is refused. The final
// check shows that no refused call stored a handle.
TEST(Dib24Separate, RefusesWithItsCodes) {
  DibHolder dib24(MakeDib({2, 2, 24})), dib16(MakeDib({2, 2, 16}));
  HGLOBAL red = nullptr;
  EXPECT_EQ(-3, Dib24Separate(nullptr, 0, 0, 1, 1, &red, nullptr, nullptr));
  EXPECT_EQ(-1, Dib24Separate(dib24, -1, 0, 1, 1, &red, nullptr, nullptr));
  EXPECT_EQ(-1, Dib24Separate(dib24, 0, 0, 0, 1, &red, nullptr, nullptr));
  EXPECT_EQ(-1, Dib24Separate(dib24, 1, 1, 2, 1, &red, nullptr, nullptr));
  EXPECT_EQ(-42, Dib24Separate(dib16, 0, 0, 1, 1, &red, nullptr, nullptr));
  EXPECT_EQ(nullptr, red);
}

// The same handle serves as both sources. Interleaving 4 rows from each gives 8 result rows but
// only four steps of 25 before the closing 100, so progress follows the source rows. The process
// window is set again before the second operation.
TEST(Dib24InterLeaveAndSeparate, ReportProgress) {
  DibHolder dib(MakeDib({2, 4, 24}));
  ProgressRecorder recorder;
  RastraSetProcess(recorder.window(), 5, 1);
  int status = 99;
  DibHolder result(Dib24InterLeave(dib, 0, 0, dib, 0, 0, 2, 4, &status));
  EXPECT_EQ((std::vector<int>{0, 25, 50, 75, 100}), recorder.percents());
  recorder.clear();
  RastraSetProcess(recorder.window(), 5, 1);
  HGLOBAL green = nullptr;
  ASSERT_EQ(0, Dib24Separate(dib, 0, 0, 2, 2, nullptr, &green, nullptr));
  // This handle was not given to a holder, so the test frees it itself.
  GlobalFree(green);
  EXPECT_EQ((std::vector<int>{0, 50, 100}), recorder.percents());
}

// The counts are given in the order red, green, blue. Lower bits are cleared without rounding or
// stretching: keeping one bit turns 0x7F into 0 and 0x80 into 0x80. With counts 3, 5 and 7,
// RGB(0x81, 0x3C, 0xC3) becomes RGB(0x80, 0x38, 0xC2).
TEST(DibCutDepth, KeepsTheTopBitsOfEachChannel) {
  DibHolder dib(MakeDib({3, 1, 24, {RGB(0xFF, 0x7F, 0x80), RGB(0x81, 0x3C, 0xC3), RGB(1, 2, 3)}}));
  HGLOBAL before = CopyBlock(dib);
  int status = 99;
  DibHolder same(DibCutDepth(dib, 8, 8, 8, &status));
  ASSERT_EQ(0, status);
  EXPECT_EQ(ReadPixels(dib), ReadPixels(same));
  DibHolder black(DibCutDepth(dib, 0, 0, 0, &status));
  EXPECT_EQ(Pixels(3, 0), ReadPixels(black));
  DibHolder one(DibCutDepth(dib, 1, 1, 1, &status));
  EXPECT_EQ((Pixels{RGB(0x80, 0, 0x80), RGB(0x80, 0, 0x80), 0}), ReadPixels(one));
  DibHolder mixed(DibCutDepth(dib, 3, 5, 7, &status));
  EXPECT_EQ((Pixels{RGB(0xE0, 0x78, 0x80), RGB(0x80, 0x38, 0xC2), RGB(0, 0, 2)}),
            ReadPixels(mixed));
  EXPECT_EQ(0, status);
  // The copy taken before the first call proves that cutting the depth works on a new image and
  // leaves the source alone.
  EXPECT_EQ("", BlockDifference(before, dib));
  GlobalFree(before);
}

TEST(DibCutDepth, RefusesWithItsCodes) {
  DibHolder dib32(MakeDib({2, 2, 32})), dib24(MakeDib({2, 2, 24}));
  int status = 99;
  EXPECT_EQ(nullptr, DibCutDepth(nullptr, 9, 8, 8, &status));
  EXPECT_EQ(-1, status);  // the counts come before the handle
  EXPECT_EQ(nullptr, DibCutDepth(dib24, 8, -1, 8, &status));
  EXPECT_EQ(-1, status);
  // With valid counts the null handle is reached and gives -3. A 32-bit image is refused by depth
  // with -22.
  EXPECT_EQ(nullptr, DibCutDepth(nullptr, 8, 8, 8, &status));
  EXPECT_EQ(-3, status);
  EXPECT_EQ(nullptr, DibCutDepth(dib32, 8, 8, 8, &status));
  EXPECT_EQ(-22, status);
}

// Each callback runs one operation, returning false when it was refused for lack of memory and
// true when it succeeded, having freed the images. The code on failure must be -2.
TEST(AllocationFailures, InterleaveSeparateAndCutDepthFreeEverything) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "fault injection is native only";
  DibHolder dib(MakeDib({3, 2, 24, Numbered(6, 1)}));
  HGLOBAL before = CopyBlock(dib);
  EXPECT_GE(SweepAllocationFailures([&] {
              int status = 99;
              HGLOBAL result = Dib24InterLeave(dib, 0, 0, dib, 1, 0, 2, 2, &status);
              if (result == nullptr) {
                EXPECT_EQ(-2, status);
                return false;
              }
              GlobalFree(result);
              return true;
            }),
            1);
  // The number of failing runs is pinned at 3 here, with two of the three channels requested.
  EXPECT_EQ(3, SweepAllocationFailures([&] {
              HGLOBAL red = nullptr, blue = nullptr;
              int code = Dib24Separate(dib, 0, 0, 3, 2, &red, nullptr, &blue);
              if (code != 0) {
                EXPECT_EQ(-2, code);
                // Even if the red image had been made before a later allocation failed, its handle
                // must not reach the caller.
                EXPECT_EQ(nullptr, red);
                return false;
              }
              GlobalFree(red);
              GlobalFree(blue);
              return true;
            }));
  EXPECT_GE(SweepAllocationFailures([&] {
              int status = 99;
              HGLOBAL result = DibCutDepth(dib, 1, 2, 3, &status);
              if (result == nullptr) {
                EXPECT_EQ(-2, status);
                return false;
              }
              GlobalFree(result);
              return true;
            }),
            1);
  // Compared after the three sweeps, so a failed run that altered the source would show too.
  EXPECT_EQ("", BlockDifference(before, dib));
  GlobalFree(before);
}

}  // namespace
