// Colour range filters: channel and pixel keying by RGB and by HSV ranges.
#include <gtest/gtest.h>

#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/progress_recorder.h"

using namespace rastra_test;

namespace {

// The order of the arguments is red, green, blue, which is also the order of the record's fields.
Dib24FilterParam Rgb(Dib24FilterChannel red, Dib24FilterChannel green, Dib24FilterChannel blue) {
  return Dib24FilterParam{red, green, blue};
}
// The fields start with low bound, high bound and test code. Code 0 switches the test off, 1
// clears values outside the range and 2 clears values inside it.
const Dib24FilterChannel kNoTest = {0, 255, 0, 0};

// The nine numbers are three groups of low bound, high bound and test code, for red, green, blue
// or for hue, chroma, value, depending on the kind. The vector must hold at least nine entries, as
// they are read without a check.
Dib24FilterExParam Ex(int kind, std::vector<int> f) {
  return Dib24FilterExParam{SHORT(kind), SHORT(f[0]), SHORT(f[1]), SHORT(f[2]), SHORT(f[3]),
                            SHORT(f[4]), SHORT(f[5]), SHORT(f[6]), SHORT(f[7]), SHORT(f[8])};
}

// Listed top row first. The reds 199 and 201 lie on either side of the bound 200 used below, and
// the grey pixel has no chroma for the HSV tests.
const Pixels kSample = {RGB(250, 10, 20), RGB(100, 200, 30), RGB(201, 201, 201),
                        RGB(255, 0, 1),   RGB(199, 50, 60),  RGB(220, 120, 40)};

// Each call builds a new image that the caller must free, which the tests do through DibHolder.
HGLOBAL Sample() { return MakeDib({3, 2, 24, kSample}); }

TEST(Dib24Filter, NoTestsCopyTheRectangle) {
  DibHolder dib(Sample());
  int status = 99;
  // Columns 1 and 2 of both rows are pixels 1, 2, 4 and 5 of the sample. With every test off they
  // must arrive unchanged.
  DibHolder result(Dib24Filter(dib, 1, 0, 2, 2, Rgb(kNoTest, kNoTest, kNoTest), &status));
  ASSERT_NE(nullptr, result.get());
  EXPECT_EQ(0, status);
  EXPECT_EQ((Pixels{kSample[1], kSample[2], kSample[4], kSample[5]}), ReadPixels(result));
}

TEST(Dib24Filter, ClearsFailingChannelsOnly) {
  DibHolder dib(Sample());
  int status = 99;
  // Only the reds 100 and 199 fall outside 200..255. They become 0 while green and blue of the
  // same pixels stay.
  DibHolder inside(Dib24Filter(dib, 0, 0, 3, 2, Rgb({200, 255, 1, 0}, kNoTest, kNoTest), &status));
  EXPECT_EQ((Pixels{RGB(250, 10, 20), RGB(0, 200, 30), RGB(201, 201, 201), RGB(255, 0, 1),
                    RGB(0, 50, 60), RGB(220, 120, 40)}),
            ReadPixels(inside));
  // Code 2 turns the test round: the greens 200, 50 and 120 lie inside 50..200 and are cleared.
  // 200 and 50 show that both bounds belong to the range, and 201 just escapes.
  DibHolder outside(Dib24Filter(dib, 0, 0, 3, 2, Rgb(kNoTest, {50, 200, 2, 0}, kNoTest), &status));
  EXPECT_EQ((Pixels{RGB(250, 10, 20), RGB(100, 0, 30), RGB(201, 201, 201), RGB(255, 0, 1),
                    RGB(199, 0, 60), RGB(220, 0, 40)}),
            ReadPixels(outside));
}

TEST(Dib24Filter, ThirtyTwoBitsLoseBitsOutsideTheMasks) {
  // The top byte 0xAB belongs to no colour channel. It is dropped even though no test is active,
  // so a 32-bit result is not a plain byte copy.
  DibHolder dib(MakeDib({1, 1, 32, {0xAB123456}}));
  int status = 99;
  DibHolder result(Dib24Filter(dib, 0, 0, 1, 1, Rgb(kNoTest, kNoTest, kNoTest), &status));
  ASSERT_NE(nullptr, result.get());
  EXPECT_EQ((Pixels{0x00123456}), ReadPixels(result));
}

TEST(Dib24Filter, RecordIsCheckedBeforeTheHandle) {
  // Each bad record comes with a null handle. Getting -1 instead of -3 shows that the record was
  // judged first.
  int status = 99;
  // The low bound 10 is above the high bound 9.
  Dib24FilterParam reversed = Rgb({10, 9, 1, 0}, kNoTest, kNoTest);
  Dib24FilterParam badCode = Rgb(kNoTest, kNoTest, {0, 255, 3, 0});
  EXPECT_EQ(nullptr, Dib24Filter(nullptr, 0, 0, 1, 1, reversed, &status));
  EXPECT_EQ(-1, status);
  EXPECT_EQ(nullptr, Dib24Filter(nullptr, 0, 0, 1, 1, badCode, &status));
  EXPECT_EQ(-1, status);
  // With a valid record the same null handle is now reached and gives -3.
  Dib24FilterParam fine = Rgb(kNoTest, kNoTest, kNoTest);
  EXPECT_EQ(nullptr, Dib24Filter(nullptr, 0, 0, 1, 1, fine, &status));
  EXPECT_EQ(-3, status);
  // The rectangle and the record are valid for both images, so -42 can only come from the depth.
  DibHolder indexed(MakeDib({2, 2, 8}));
  DibHolder deep16(MakeDib({2, 2, 16}));
  DibHolder rgb(Sample());
  EXPECT_EQ(nullptr, Dib24Filter(indexed, 0, 0, 1, 1, fine, &status));
  EXPECT_EQ(-42, status);
  EXPECT_EQ(nullptr, Dib24Filter(deep16, 0, 0, 1, 1, fine, &status));
  EXPECT_EQ(-42, status);
  // Columns 2 and 3 are asked for, but the image ends at column 2.
  EXPECT_EQ(nullptr, Dib24Filter(rgb, 2, 0, 2, 1, fine, &status));
  EXPECT_EQ(-1, status);
}

TEST(Dib24FilterEx, WholePixelKinds) {
  DibHolder dib(Sample());
  int status = 99;
  // Kind 257 clears single channels, so this red test gives the same pixels as the Dib24Filter
  // call with the same range.
  DibHolder perChannel(
      Dib24FilterEx(dib, 0, 0, 3, 2, Ex(257, {200, 255, 1, 0, 255, 0, 0, 255, 0}), &status));
  EXPECT_EQ(0, status);
  EXPECT_EQ((Pixels{RGB(250, 10, 20), RGB(0, 200, 30), RGB(201, 201, 201), RGB(255, 0, 1),
                    RGB(0, 50, 60), RGB(220, 120, 40)}),
            ReadPixels(perChannel));
  // Kind 258 with the same numbers turns a pixel wholly black as soon as one channel fails, so the
  // pixels with red 100 and 199 become 0.
  DibHolder perPixel(
      Dib24FilterEx(dib, 0, 0, 3, 2, Ex(258, {200, 255, 1, 0, 255, 0, 0, 255, 0}), &status));
  EXPECT_EQ((Pixels{RGB(250, 10, 20), 0, RGB(201, 201, 201), RGB(255, 0, 1), 0, RGB(220, 120, 40)}),
            ReadPixels(perPixel));
}

TEST(Dib24FilterEx, HsvKindKeepsReddishSaturatedPixels) {
  DibHolder dib(Sample());
  int status = 99;
  // Hue 0..30 and chroma at least 64; greys and other hues become black, and a
  // passing pixel comes back through the integer hue (255, 0, 1 -> 255, 0, 0).
  DibHolder result(
      Dib24FilterEx(dib, 0, 0, 3, 2, Ex(514, {0, 30, 1, 64, 255, 1, 0, 255, 0}), &status));
  ASSERT_NE(nullptr, result.get());
  int h, s, v;
  // Chroma is 220 - 40 = 180, well above 64. The hue is 60 x (120 - 40) / 180 = 26.67, cut to 26,
  // and that lost fraction is why the pixel may not come back exactly.
  RGB2HSV(220, 120, 40, &h, &s, &v);
  ASSERT_EQ(26, h);
  int r, g, b;
  // The expected colour is made with the exported conversions and not written as a number, so the
  // filter must agree with them.
  HSV2RGB(h, s, v, &r, &g, &b);
  EXPECT_EQ((Pixels{0, 0, 0, RGB(255, 0, 0), 0, RGB(r, g, b)}), ReadPixels(result));
}

TEST(Dib24FilterEx, HsvKindRoundTripsAllPassingPixels) {
  DibHolder dib(Sample());
  int status = 99;
  // All three test codes are 0, so every pixel passes. The pixels are still converted to HSV and
  // back, unlike the RGB kinds, which would return them unchanged.
  DibHolder result(
      Dib24FilterEx(dib, 0, 0, 3, 2, Ex(514, {0, 359, 0, 0, 255, 0, 0, 255, 0}), &status));
  Pixels expected;
  // The model walks the sample in the order ReadPixels returns, converting each pixel on its own.
  for (COLORREF c : kSample) {
    int h, s, v, r, g, b;
    RGB2HSV(GetRValue(c), GetGValue(c), GetBValue(c), &h, &s, &v);
    HSV2RGB(h, s, v, &r, &g, &b);
    expected.push_back(RGB(r, g, b));
  }
  EXPECT_EQ(expected, ReadPixels(result));
}

TEST(Dib24FilterEx, AllocationFailuresLeaveNothingBehind) {
  DibHolder dib(Sample());
  const Pixels before = ReadPixels(dib);
  // Covers clearing by channel, clearing by pixel and the HSV route.
  for (int kind : {257, 258, 514}) {
    SCOPED_TRACE(kind);
    ExpectNewImageSurvivesAllocationFailures([&](int* status) {
      HGLOBAL result =
          Dib24FilterEx(dib, 0, 0, 3, 2, Ex(kind, {0, 200, 1, 0, 255, 0, 0, 255, 0}), status);
      // Runs on each attempt, failed or not, so a filter that changed its source before running
      // out of memory would be noticed.
      EXPECT_EQ(before, ReadPixels(dib));
      return result;
    });
  }
}

TEST(Dib24FilterEx, RejectsBadRecords) {
  DibHolder dib(Sample());
  // Each record breaks one rule and is otherwise valid, so no other check can hide the one being
  // tested.
  const Dib24FilterExParam bad[] = {
      Ex(513, {0, 10, 1, 0, 10, 1, 0, 10, 1}),   // HSV with per-channel clearing
      Ex(257, {0, 256, 1, 0, 10, 1, 0, 10, 1}),  // RGB bound above 255
      Ex(514, {0, 360, 1, 0, 10, 1, 0, 10, 1}),  // hue bound above 359
      Ex(514, {0, 10, 1, 0, 256, 1, 0, 10, 1}),  // chroma bound above 255
      Ex(258, {0, 10, 1, 11, 10, 1, 0, 10, 1}),  // low above high
      Ex(258, {0, 10, 1, 0, 10, 1, 0, 10, 3}),   // test code 3
  };
  for (const Dib24FilterExParam& p : bad) {
    // Set afresh for each record, so a -1 left from the one before cannot pass for a new refusal.
    int status = 99;
    EXPECT_EQ(nullptr, Dib24FilterEx(dib, 0, 0, 1, 1, p, &status)) << p.kind;
    EXPECT_EQ(-1, status);
  }
  int status = 99;
  // A negative low bound is not refused: it lets every value pass that side.
  DibHolder ok(Dib24FilterEx(dib, 0, 0, 1, 1, Ex(514, {-5, 300, 1, 0, 10, 0, 0, 10, 0}), &status));
  EXPECT_EQ(0, status);
}

TEST(ColourRangeFilters, ReportProgressAndSurviveAllocationFailures) {
  DibHolder dib(MakeDib({4, 3, 24}));
  ProgressRecorder recorder;
  // Progress must be armed before the filter runs, or the recorder would receive nothing.
  RastraSetProcess(recorder.window(), 1, 1);
  int status = 99;
  DibHolder result(
      Dib24FilterEx(dib, 0, 0, 4, 3, Ex(258, {0, 255, 1, 0, 255, 1, 0, 255, 1}), &status));
  // A start value, then one report for each of the three rows: 100/3 and 200/3 are cut to 33 and
  // 66.
  EXPECT_EQ((std::vector<int>{0, 33, 66, 100}), recorder.percents());
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "fault injection is native only";
  // At least one failure must have been provoked, since a sweep that never hit an allocation would
  // prove nothing.
  EXPECT_GE(SweepNewImageFailures([&](int* status) {
              return Dib24Filter(dib, 1, 1, 2, 2, Rgb(kNoTest, kNoTest, kNoTest), status);
            }),
            1);
}

}  // namespace
