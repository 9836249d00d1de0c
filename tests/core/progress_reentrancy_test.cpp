// Every operation that reports progress, with a window procedure that calls back
// in on the same image from inside each progress message. Calls that leave the
// image as it was (an operation making a copy; an in-place one run twice where it
// undoes itself) must leave the outer result exactly as an undisturbed run makes
// it; the rest must at least finish cleanly. Natively no block may be left over.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "include/rastra.h"
#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/progress_recorder.h"

#ifndef _WIN32
#include "platform/win32_testing.h"
#endif

using namespace rastra_test;

namespace {

struct Outcome {
  int status = 0;
  std::vector<uint8_t> bytes;  // what the call produced, or the image after it
  bool operator==(const Outcome& other) const {
    return status == other.status && bytes == other.bytes;
  }
};

// Takes a new image's bytes and frees it; the status when there is none.
Outcome Made(HGLOBAL result, int status) {
  Outcome outcome{status, {}};
  if (result != nullptr) {
    outcome.bytes = BlockBytes(result);
    GlobalFree(result);
  }
  return outcome;
}

Outcome InPlace(HGLOBAL dib, int status) { return {status, BlockBytes(dib)}; }

using Operation = std::function<Outcome(HGLOBAL dib)>;

struct Case {
  const char* name;
  Operation run;
  // Run twice inside a message it leaves the image as it found it.
  bool undoesItself = false;
  // Reads only the image, so calls back in that restore it change nothing.
  bool exact = true;
};

constexpr int W = 48, H = 40;
constexpr int X = 3, Y = 2, RW = 40, RH = 33;

#define NEW(call)           \
  [](HGLOBAL dib) {         \
    int status = 99;        \
    HGLOBAL r = call;       \
    return Made(r, status); \
  }
#define SAME(call) [](HGLOBAL dib) { return InPlace(dib, call); }

std::vector<Case> Cases() {
  const Dib24FilterParam filter = {{20, 200, 1, 0}, {0, 255, 0, 0}, {30, 220, 2, 0}};
  const Dib24FilterExParam hsvFilter = {514, 0, 180, 1, 10, 255, 1, 20, 255, 1};
  static const Dib24FilterParam kFilter = filter;
  static const Dib24FilterExParam kHsvFilter = hsvFilter;
  return {
      {"Dib24Rotate", NEW(Dib24Rotate(dib, X, Y, RW, RH, 1, &status))},
      {"Dib24ZoomEx", NEW(Dib24ZoomEx(dib, X, Y, RW, RH, 23, 71, &status))},
      {"Dib24ZoomEx2", NEW(Dib24ZoomEx2(dib, X, Y, RW, RH, 17, 9, &status, 1))},
      {"Dib24Mosaic", NEW(Dib24Mosaic(dib, X, Y, RW, RH, 4, &status))},
      {"DibMosaicEx", NEW(DibMosaicEx(dib, X, Y, RW, RH, 5, &status))},
      {"DibMosaicEx2", NEW(DibMosaicEx2(dib, X, Y, RW, RH, 3, &status))},
      {"DibBlockMxM", NEW(DibBlockMxM(dib, X, Y, RW, RH, 2, 1, 0, &status))},
      {"Dib24InterLeave", NEW(Dib24InterLeave(dib, 0, 0, dib, 4, 4, 30, 30, &status))},
      {"Dib24Gamma", NEW(Dib24Gamma(dib, X, Y, RW, RH, 2.2, &status))},
      {"DibGammaEx", NEW(DibGammaEx(dib, X, Y, RW, RH, 0.5, 1.5, 2.0, &status))},
      {"Dib24Gausian", NEW(Dib24Gausian(dib, X, Y, RW, RH, &status))},
      {"Dib24Sharpen", NEW(Dib24Sharpen(dib, X, Y, RW, RH, 1, &status))},
      {"Dib24SharpenEx", NEW(Dib24SharpenEx(dib, X, Y, RW, RH, 1, &status))},
      {"Dib24ColorEdge", NEW(Dib24ColorEdge(dib, X, Y, RW, RH, 20, 0, &status))},
      {"Dib24Brightness", NEW(Dib24Brightness(dib, X, Y, RW, RH, 30, &status))},
      {"Dib24Contrast", NEW(Dib24Contrast(dib, X, Y, RW, RH, 30, &status))},
      {"Dib24ToneCtrl", NEW(Dib24ToneCtrl(dib, X, Y, RW, RH, 3, 2, &status))},
      {"Dib24ToneCtrlEx", NEW(Dib24ToneCtrlEx(dib, X, Y, RW, RH, 1.2, 0.8, 1.0, &status))},
      {"Dib24HalfTone", NEW(Dib24HalfTone(dib, X, Y, RW, RH, &status))},
      {"Dib24Monochrome", NEW(Dib24Monochrome(dib, X, Y, RW, RH, &status))},
      {"DibModifyHueEx", NEW(DibModifyHueEx(dib, X, Y, RW, RH, 0, 40, &status))},
      {"Dib24Filter", NEW(Dib24Filter(dib, X, Y, RW, RH, kFilter, &status))},
      {"Dib24FilterEx", NEW(Dib24FilterEx(dib, X, Y, RW, RH, kHsvFilter, &status))},
      {"DibFilter3x3", NEW(DibFilter3x3(dib, X, Y, RW, RH, &status))},
      {"DecreaseColor256", NEW(DecreaseColor256(dib, &status))},
      {"DecreaseColor16", NEW(DecreaseColor16(dib, &status))},
      {"DecreaseColorMono256", NEW(DecreaseColorMono256(dib, &status))},
      {"Decrease256Fast", NEW(Decrease256Fast(dib, &status))},
      {"DibHistgram",
       [](HGLOBAL dib) {
         std::vector<DWORD> counts(3 * 256);
         int status = DibHistgram(dib, X, Y, RW, RH, &counts[0], &counts[256], &counts[512]);
         Outcome outcome{status, {}};
         const uint8_t* bytes = reinterpret_cast<const uint8_t*>(counts.data());
         outcome.bytes.assign(bytes, bytes + counts.size() * sizeof(DWORD));
         return outcome;
       }},
      {"Dib24Separate",
       [](HGLOBAL dib) {
         HGLOBAL planes[3] = {};
         int status = Dib24Separate(dib, X, Y, RW, RH, &planes[0], &planes[1], &planes[2]);
         Outcome outcome{status, {}};
         for (HGLOBAL plane : planes) {
           Outcome part = Made(plane, status);
           outcome.bytes.insert(outcome.bytes.end(), part.bytes.begin(), part.bytes.end());
         }
         return outcome;
       }},
      {"Dib24Flip", SAME(Dib24Flip(dib, X, Y, RW, RH)), true},
      {"Dib24Mirror", SAME(Dib24Mirror(dib, X, Y, RW, RH)), true},
      {"Dib24FlipMirror", SAME(Dib24FlipMirror(dib, X, Y, RW, RH)), true},
      {"Dib24Negative", SAME(Dib24Negative(dib, X, Y, RW, RH)), true},
      {"Dib24XOR", SAME(Dib24XOR(dib, X, Y, RW, RH, 0x00A5C35A)), true},
      {"DibModifyHue", SAME(DibModifyHue(dib, 0, 25)), false, false},
  };
}

#undef NEW
#undef SAME

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

HGLOBAL Picture() {
  DibDescription description{W, H, 24, {}};
  for (int y = 0; y < H; y++) {
    for (int x = 0; x < W; x++) {
      description.pixels.push_back(
          RGB((x * 37 + y * 11) % 256, (x * y * 5) % 256, (200 - x * 3 + y * 7) % 256));
    }
  }
  return MakeDib(description);
}

class ProgressReentrancy : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    RastraSetProcess(nullptr, 0, 0);
    SetFilter3x3(1, 2, 1, 2, 4, 2, 1, 2, 1, 16);
  }
};

TEST_P(ProgressReentrancy, CallsBackInOnTheSameImage) {
  const Case& c = GetParam();
  SetFilter3x3(1, 2, 1, 2, 4, 2, 1, 2, 1, 16);
  DibHolder plainImage(Picture());
  const Outcome plain = c.run(plainImage);
  ASSERT_EQ(0, plain.status);

  DibHolder dib(Picture());
  ProgressRecorder recorder;
  int nested = 0;
  recorder.onMessage = [&](int) {
    if (nested++ > 40) return;  // a few calls back in are enough
    Outcome inner = c.run(dib);
    EXPECT_EQ(0, inner.status);
    if (c.undoesItself) c.run(dib);
    // Changes the image and puts it back, and sets another kernel: the running
    // operation must use the one it started with.
    EXPECT_EQ(0, Dib24Negative(dib, 0, 0, W, H));
    EXPECT_EQ(0, Dib24Negative(dib, 0, 0, W, H));
    SetFilter3x3(0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  };
  long before = rastra_test::LiveBlockCount();
  RastraSetProcess(recorder.window(), 9, 1);
  const Outcome outer = c.run(dib);
  EXPECT_GT(nested, 0) << "reports no progress";
  EXPECT_EQ(0, outer.status);
  if (c.exact) {
    EXPECT_TRUE(plain == outer) << "the calls back in changed the result";
  }
  EXPECT_EQ(0u, GlobalFlags(dib) & GMEM_LOCKCOUNT);
  EXPECT_EQ(before, rastra_test::LiveBlockCount());
}

INSTANTIATE_TEST_SUITE_P(AllOperations, ProgressReentrancy, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
