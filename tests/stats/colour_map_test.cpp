// DibColorMapEx at every depth: the map applied to each channel, bits outside the
// masks cleared, 8-bit images keeping their indices, the failure codes.
#include <gtest/gtest.h>

#include <string.h>

#include <array>

#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/progress_recorder.h"

using namespace rastra_test;

namespace {

using Map = std::array<BYTE, 256>;

// Runs DibColorMapEx on tiny images whose resulting pixels can be worked out by hand. A test
// builds an image, picks a map, and passes both through Apply, which checks the status and hands
// back the new block, normally to a DibHolder that frees it. The identity map exposes changes that
// come from cropping or masking alone, while the inverse map shows which values were looked up.
// The last test makes allocations fail to see that the call reports it.
Map Identity() {
  Map m;
  for (int v = 0; v < 256; v++) m[v] = BYTE(v);
  return m;
}
Map Inverse() {
  Map m;
  for (int v = 0; v < 256; v++) m[v] = BYTE(255 - v);
  return m;
}

// The status starts at 99, which no case expects, so a call that forgets to set it fails the
// check. The caller owns the returned block.
HGLOBAL Apply(HGLOBAL dib, int x, int y, int w, int h, const Map& map, int expected = 0) {
  int status = 99;
  HGLOBAL result = DibColorMapEx(dib, x, y, w, h, map.data(), &status);
  EXPECT_EQ(expected, status);
  return result;
}

TEST(DibColorMapEx, TwentyFourBit) {
  // 3 x 2, rectangle (1, 0, 2, 2) counted from the top.
  DibHolder dib(MakeDib({3, 2, 24, {1, 0x102030, 0xFFFFFF, 2, 0x000001, 0xFF0080}}));
  // This copy is compared at the end to prove that the source image is left untouched by all three
  // calls.
  HGLOBAL before = CopyBlock(dib);
  DibHolder same(Apply(dib, 1, 0, 2, 2, Identity()));
  EXPECT_EQ((Pixels{0x102030, 0xFFFFFF, 0x000001, 0xFF0080}), ReadPixels(same));
  DibHolder inverse(Apply(dib, 1, 0, 2, 2, Inverse()));
  // Each channel is looked up separately: 0x10, 0x20, 0x30 become 0xEF, 0xDF, 0xCF.
  EXPECT_EQ((Pixels{0xEFDFCF, 0x000000, 0xFFFFFE, 0x00FF7F}), ReadPixels(inverse));
  DibHolder black(Apply(dib, 0, 0, 3, 2, Map{}));
  EXPECT_EQ(Pixels(6, 0), ReadPixels(black));
  EXPECT_EQ("", BlockDifference(before, dib));
  GlobalFree(before);
}

TEST(DibColorMapEx, ThirtyTwoBitClearsBitsOutsideTheMasks) {
  DibHolder dib(MakeDib({2, 1, 32, {0xFF102030, 0x7F000001}}));
  // The top bytes 0xFF and 0x7F belong to no channel, so they are dropped even though the map
  // changes nothing.
  DibHolder same(Apply(dib, 0, 0, 2, 1, Identity()));
  EXPECT_EQ((Pixels{0x00102030, 0x00000001}), ReadPixels(same));
  // 4-bit channels: a mapped value stays inside its own channel's mask.
  DibHolder narrow(MakeDib({1, 1, 32, {0x00000ABC}, {}, {0xF00, 0x0F0, 0x00F}}));
  DibHolder white(Apply(narrow, 0, 0, 1, 1, Inverse()));
  // 10, 11, 12 map to 0xF5, 0xF4, 0xF3; each keeps the bits its mask has, instead of
  // spilling into the next channel.
  EXPECT_EQ((Pixels{0x543}), ReadPixels(white));
  std::vector<uint8_t> bytes = BlockBytes(white);
  // The pixel follows the 40-byte header and three 4-byte masks. Bytes 40 and 41 are the first
  // mask, 0xF00, low byte first.
  EXPECT_EQ(0x00u, bytes[40]);  // masks 0xF00, 0x0F0, 0x00F carried over
  EXPECT_EQ(0x0Fu, bytes[41]);
}

TEST(DibColorMapEx, SixteenBitIdentityKeepsEveryChannel) {
  DibHolder dib(MakeDib({3, 1, 16, {0x7FFF, 0x8000 | 0x1234, 0x0421}}));
  DibHolder same(Apply(dib, 0, 0, 3, 1, Identity()));
  EXPECT_EQ((Pixels{0x7FFF, 0x1234, 0x0421}), ReadPixels(same));  // top bit cleared
  DibHolder dib565(MakeDib({1, 1, 16, {0xF81F}, {}, {0xF800, 0x07E0, 0x001F}}));
  // Five bits are widened before the lookup: 31 becomes 248, maps to 7, and narrows back to 0.
  // Green goes from 0 to 255, which fills its six bits, so only the green mask remains.
  DibHolder inverse(Apply(dib565, 0, 0, 1, 1, Inverse()));
  EXPECT_EQ((Pixels{0x07E0}), ReadPixels(inverse));  // 248 -> 7, 0 -> 255, 248 -> 7
}

TEST(DibColorMapEx, EightBitMapsOnlyTheColourTable) {
  DibHolder dib(
      MakeDib({3, 2, 8, {0, 1, 2, 2, 1, 0}, {RGB(10, 20, 30), RGB(0, 0, 0), RGB(255, 1, 2)}}));
  // Give entry 0 a reserved byte that must survive.
  BYTE* data = static_cast<BYTE*>(GlobalLock(dib));
  // Colour table entries follow the 40-byte header as blue, green, red, reserved, so byte 3 is the
  // reserved one of entry 0.
  data[40 + 3] = 0x5A;
  GlobalUnlock(dib);
  // The rectangle takes the last two pixels of the lower row, 1 and 0. Entry 2 is mapped all the
  // same, although no remaining pixel uses it.
  DibHolder result(Apply(dib, 1, 1, 2, 1, Inverse()));
  ASSERT_NE(nullptr, result.get());
  EXPECT_EQ((Pixels{1, 0}), ReadPixels(result));
  std::vector<uint8_t> bytes = BlockBytes(result);
  EXPECT_EQ(
      (std::vector<uint8_t>{255 - 30, 255 - 20, 255 - 10, 0x5A, 255, 255, 255, 0, 253, 254, 0, 0}),
      std::vector<uint8_t>(bytes.begin() + 40, bytes.begin() + 52));
}

TEST(DibColorMapEx, RefusesWithItsCodes) {
  DibHolder dib(MakeDib({3, 2, 24})), dib4(MakeDib({3, 2, 4}));
  int status = 99;
  EXPECT_EQ(nullptr, Apply(nullptr, 0, 0, 1, 1, Identity(), -3));
  EXPECT_EQ(nullptr, Apply(dib, -1, 0, 1, 1, Identity(), -1));
  // Row 1 plus a height of 2 reaches 3, one past the image's 2 rows.
  EXPECT_EQ(nullptr, Apply(dib, 0, 1, 3, 2, Identity(), -1));
  EXPECT_EQ(nullptr, Apply(dib4, 0, 0, 1, 1, Identity(), -40));
  // Called directly, since Apply takes a map by reference and cannot pass null.
  EXPECT_EQ(nullptr, DibColorMapEx(dib, 0, 0, 1, 1, nullptr, &status));
  EXPECT_EQ(-1, status);
  // The same null map gives -1 at 24 bits but -40 at 4 bits, so the depth is judged before the
  // map.
  EXPECT_EQ(nullptr, DibColorMapEx(dib4, 0, 0, 1, 1, nullptr, &status));
  EXPECT_EQ(-40, status);  // the rectangle checks come first
}

TEST(DibColorMapEx, ReportsProgress) {
  ProgressRecorder recorder;
  DibHolder dib(MakeDib({2, 4, 16})), dib8(MakeDib({2, 4, 8}));
  RastraSetProcess(recorder.window(), 3, 1);
  DibHolder result(Apply(dib, 0, 0, 2, 4, Identity()));
  // Four rows give steps of 25 percent. The 8-bit image below reports only the start and the end.
  EXPECT_EQ((std::vector<int>{0, 25, 50, 75, 100}), recorder.percents());
  recorder.clear();
  RastraSetProcess(recorder.window(), 3, 1);
  result.reset(Apply(dib8, 0, 0, 2, 4, Identity()));
  EXPECT_EQ((std::vector<int>{0, 100}), recorder.percents());
}

TEST(AllocationFailures, DibColorMapExFreesEverything) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "fault injection is native only";
  for (int bits : {8, 16, 24, 32}) {
    DibHolder dib(MakeDib({3, 2, bits, {1, 2, 3, 4, 5, 6}}));
    Map map = Inverse();
    // The lambda tells the sweep whether the call got through. A failed call must say -2, and a
    // successful result is freed at once so that it does not count as a leak.
    EXPECT_GE(SweepAllocationFailures([&] {
                int status = 99;
                HGLOBAL result = DibColorMapEx(dib, 1, 0, 2, 2, map.data(), &status);
                if (result == nullptr) {
                  EXPECT_EQ(-2, status);
                  return false;
                }
                GlobalFree(result);
                return true;
              }),
              1)
        << bits;
  }
}

}  // namespace
