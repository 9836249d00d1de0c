// Dib24Solid and the gradients through the exports: worked values at each depth,
// the masks written, the failure codes and allocation failures.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>

#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"

using namespace rastra_test;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);

// The three masks follow the 40-byte header, so the block must hold at least 52 bytes. Copying
// bytes avoids reading a DWORD through a byte pointer.
std::vector<DWORD> Masks(HGLOBAL dib) {
  std::vector<uint8_t> bytes = BlockBytes(dib);
  std::vector<DWORD> masks(3);
  memcpy(masks.data(), bytes.data() + 40, 12);
  return masks;
}

TEST(Dib24Solid, FillsEveryPixelAtEachDepth) {
  int status = 99;
  DibHolder red(Dib24Solid(2, 2, 24, 0x000000FF, &status));
  ASSERT_EQ(0, status);
  std::vector<uint8_t> bytes = BlockBytes(red);
  // Two 3-byte pixels take 6 bytes and are padded to 8. Two rows make 16, and a 24-bit image has
  // no masks in between.
  ASSERT_EQ(40u + 16, bytes.size());
  // Red is the last byte of each pixel, and the two bytes that end each row are zero padding.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0}),
            std::vector<uint8_t>(bytes.begin() + 40, bytes.end()));
  DibHolder white16(Dib24Solid(3, 2, 16, 0xFFFFFFFF, &status));  // top byte ignored
  EXPECT_EQ(Pixels(6, 0x7FFF), ReadPixels(white16));
  EXPECT_EQ((std::vector<DWORD>{0x7C00, 0x3E0, 0x1F}), Masks(white16));
  DibHolder white32(Dib24Solid(1, 3, 32, 0x00FFFFFF, &status));
  EXPECT_EQ(Pixels(3, 0x00FFFFFF), ReadPixels(white32));
  EXPECT_EQ((std::vector<DWORD>{0xFF0000, 0xFF00, 0xFF}), Masks(white32));
  DibHolder mixed16(Dib24Solid(1, 1, 16, RGB(0x88, 0x44, 0x0F), &status));
  // Each channel keeps its top five bits: 0x88 >> 3 = 0x11, 0x44 >> 3 = 0x08 and 0x0F >> 3 = 0x01,
  // with nothing rounded up.
  EXPECT_EQ((Pixels{0x11 << 10 | 0x08 << 5 | 0x01}), ReadPixels(mixed16));
  EXPECT_EQ(0, status);
}

TEST(Dib24Gradation1, RunsFromLeftToRightTruncating) {
  int status = 99;
  DibHolder up(Dib24Gradation1(3, 2, 24, 0, kWhite, &status));
  ASSERT_EQ(0, status);
  const COLORREF mid = RGB(127, 127, 127);
  EXPECT_EQ((Pixels{0, mid, kWhite, 0, mid, kWhite}), ReadPixels(up));
  DibHolder down(Dib24Gradation1(3, 1, 24, kWhite, 0, &status));
  // The falling step is -255 / 2 = -127, cut toward zero, so the middle is 128 and not the 127 of
  // the rising run.
  EXPECT_EQ((Pixels{kWhite, RGB(128, 128, 128), 0}), ReadPixels(down));
  // Channels run independently: red up, green down, blue constant.
  DibHolder mixed(Dib24Gradation1(5, 1, 32, RGB(0, 200, 9), RGB(100, 0, 9), &status));
  // Quarter steps: red goes 0, 25, 50, 75, 100 and green 200, 150, 100, 50, 0. The 32-bit words
  // hold red in the third byte and blue in the lowest.
  EXPECT_EQ((Pixels{0x0000C809, 0x00199609, 0x00326409, 0x004B3209, 0x00640009}),
            ReadPixels(mixed));
  DibHolder narrow(Dib24Gradation1(1, 2, 16, kWhite, 0, &status));
  // A single column has no distance to divide by, so the right colour is not used.
  EXPECT_EQ(Pixels(2, 0x7FFF), ReadPixels(narrow));  // width 1: the left colour
  EXPECT_EQ(0, status);
}

TEST(Dib24Gradation2, RunsFromTopToBottom) {
  int status = 99;
  DibHolder dib(Dib24Gradation2(4, 3, 24, RGB(255, 0, 0), RGB(0, 0, 255), &status));
  ASSERT_EQ(0, status);
  // Halfway down, red is 255 - 127 = 128 and blue is 0 + 127, both cut toward zero.
  const COLORREF mid = RGB(128, 0, 127);
  EXPECT_EQ((Pixels{RGB(255, 0, 0), RGB(255, 0, 0), RGB(255, 0, 0), RGB(255, 0, 0),  //
                    mid, mid, mid, mid,                                              //
                    RGB(0, 0, 255), RGB(0, 0, 255), RGB(0, 0, 255), RGB(0, 0, 255)}),
            ReadPixels(dib));
  DibHolder dib16(Dib24Gradation2(1, 2, 16, kWhite, 0, &status));
  EXPECT_EQ((Pixels{0x7FFF, 0}), ReadPixels(dib16));
  EXPECT_EQ((std::vector<DWORD>{0x7C00, 0x3E0, 0x1F}), Masks(dib16));
  EXPECT_EQ(0, status);
}

TEST(Dib24Gradation3, CornersEdgesAndCentre) {
  const COLORREF tl = RGB(10, 20, 30), tr = RGB(200, 100, 0), bl = RGB(0, 255, 50),
                 br = RGB(255, 0, 250);
  int status = 99;
  DibHolder corners(Dib24Gradation3(2, 2, 24, tl, tr, bl, br, &status));
  ASSERT_EQ(0, status);
  // At 2 x 2 each pixel is a corner, so this shows the argument order: top left, top right, bottom
  // left, bottom right.
  EXPECT_EQ((Pixels{tl, tr, bl, br}), ReadPixels(corners));
  // 3 x 3: the middle row's ends are (5, 138, 40) and (228, 50, 125) (-235 / 2 and
  // -55 / 2 truncate toward zero); the centre lies between them.
  DibHolder nine(Dib24Gradation3(3, 3, 24, tl, tr, bl, br, &status));
  Pixels p = ReadPixels(nine);
  // Columns run from the bottom up: green starts at 255 and moves by -235 / 2 = -117 to 138.
  // Starting from the top would give 20 + 117 = 137.
  EXPECT_EQ(RGB(5, 138, 40), p[3]);
  EXPECT_EQ(RGB(228, 50, 125), p[5]);
  // The centre is taken between the row's two finished ends: red 5 + 223 / 2 = 116, green 138 - 88
  // / 2 = 94, blue 40 + 85 / 2 = 82.
  EXPECT_EQ(RGB(116, 94, 82), p[4]);
  // Height 1: the bottom colours; width 1: the left colours, bottom to top.
  DibHolder flat(Dib24Gradation3(3, 1, 24, tl, tr, bl, br, &status));
  EXPECT_EQ((Pixels{bl, RGB(127, 128, 150), br}), ReadPixels(flat));
  DibHolder tall(Dib24Gradation3(1, 3, 32, tl, tr, bl, br, &status));
  EXPECT_EQ((Pixels{0x000A141E, 0x00058A28, 0x0000FF32}), ReadPixels(tall));
  // Ends that repeat from row to row: 2 x i / 4 gives 0, 0, 1, 1, 2 from the bottom.
  const COLORREF two = RGB(2, 2, 2), one = RGB(1, 1, 1);
  DibHolder steps(Dib24Gradation3(2, 5, 24, two, two, 0, 0, &status));
  // The list is top-down, so the steps counted from the bottom appear in reverse, two equal pixels
  // to a row.
  EXPECT_EQ((Pixels{two, two, one, one, one, one, 0, 0, 0, 0}), ReadPixels(steps));
  DibHolder grey16(Dib24Gradation3(2, 1, 16, tl, tr, 0, kWhite, &status));
  EXPECT_EQ((Pixels{0, 0x7FFF}), ReadPixels(grey16));
  EXPECT_EQ(0, status);
}

// Each export's arguments with the size and depth under test.
using Make = std::function<HGLOBAL(int width, int height, int bitCount, int* status)>;

// The lambdas fix the colours, so that one loop can try a size and depth on each of the four
// exports. The name goes into failure messages.
std::vector<std::pair<const char*, Make>> AllFills() {
  return {
      {"Dib24Solid", [](int w, int h, int b, int* s) { return Dib24Solid(w, h, b, 0x123456, s); }},
      {"Dib24Gradation1",
       [](int w, int h, int b, int* s) { return Dib24Gradation1(w, h, b, 0, kWhite, s); }},
      {"Dib24Gradation2",
       [](int w, int h, int b, int* s) { return Dib24Gradation2(w, h, b, 0, kWhite, s); }},
      {"Dib24Gradation3",
       [](int w, int h, int b, int* s) { return Dib24Gradation3(w, h, b, 1, 2, 3, 4, s); }},
  };
}

TEST(Fills, RefuseBadSizesAndDepths) {
  // Each triple is width, height and depth. Here a depth other than 16, 24 or 32 shares the code
  // -1 with a bad size.
  const int bad[][3] = {{0, 1, 24}, {1, 0, 24}, {-3, 2, 16}, {1, 1, 8},
                        {1, 1, 1},  {1, 1, 0},  {1, 1, 15},  {0, 1, 8}};
  for (const auto& fill : AllFills()) {
    for (const auto& c : bad) {
      int status = 99;
      EXPECT_EQ(nullptr, fill.second(c[0], c[1], c[2], &status)) << fill.first;
      EXPECT_EQ(-1, status) << fill.first << " " << c[0] << "x" << c[1] << "x" << c[2];
    }
    int status = 99;
    // Each argument is valid alone, so the answer is -2 and not -1. The pixel bytes are 2^16 x
    // 2^16 x 4 = 2^34, which would wrap to zero in 32 bits.
    EXPECT_EQ(nullptr, fill.second(65536, 65536, 32, &status)) << fill.first;  // 16 GiB
    EXPECT_EQ(-2, status) << fill.first;
  }
}

TEST(AllocationFailures, FillsFreeEverything) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "fault injection is native only";
  for (const auto& fill : AllFills()) {
    for (int bits : {16, 24, 32}) {
      // An attempt may end in null with -2 or in a whole image, which is freed on the spot so that
      // nothing is left over between attempts.
      int failures = SweepAllocationFailures([&] {
        int status = 99;
        HGLOBAL dib = fill.second(3, 2, bits, &status);
        if (dib == nullptr) {
          EXPECT_EQ(-2, status) << fill.first;
          return false;
        }
        GlobalFree(dib);
        return true;
      });
      // At least one attempt must have failed, or the sweep never reached the image's own
      // allocation.
      EXPECT_GE(failures, 1) << fill.first;
    }
  }
}

}  // namespace
