// Colour range filters: channels (or whole pixels) of a rectangle that fail a
// low..high test become black, in a new image of the rectangle.
#include "include/rastra.h"
#include "rastra/core/progress.h"
#include "rastra/core/rect_checks.h"
#include "rastra/core/status.h"
#include "rastra/filters/hsv.h"
#include "rastra/filters/rgb_access.h"

namespace rastra {
namespace filters {
namespace {

// Test codes: 0 no test, 1 keep inside low..high, 2 keep outside. Inclusive,
// signed comparisons.
struct RangeTest {
  int low, high, code;
  bool Passes(int value) const {
    if (code == 1) return value >= low && value <= high;
    if (code == 2) return value < low || value > high;
    return true;
  }
  bool Valid(int maxBound) const {
    return low <= maxBound && high <= maxBound && low <= high && code >= 0 && code <= 2;
  }
};

enum Kind { kRgbChannels = 257, kRgbPixels = 258, kHsvPixels = 514 };

struct RangeFilter {
  Kind kind;
  RangeTest test[3];

  void Apply(int rgb[3]) const {
    if (kind == kHsvPixels) {
      Hsv hsv = RgbToHsv(rgb[0], rgb[1], rgb[2]);
      if (!(test[0].Passes(hsv.h) && test[1].Passes(hsv.s) && test[2].Passes(hsv.v))) {
        hsv = Hsv{0, 0, 0};
      }
      HsvToRgbInRange(hsv.h, hsv.s, hsv.v, rgb);
      return;
    }
    int passed = 0;
    for (int c = 0; c < 3; c++) {
      if (test[c].Passes(rgb[c])) {
        passed++;
      } else {
        rgb[c] = 0;
      }
    }
    if (kind == kRgbPixels && passed < 3) rgb[0] = rgb[1] = rgb[2] = 0;
  }
};

template <int Bits>
void FilterRows(const DibView& source, int x, int y, int w, int h, const DibView& result,
                const RangeFilter& filter) {
  RgbLayout in(source.header()), out(result.header());
  DibView::Rows from = source.rows(x, y, h);
  DibView::Rows to = result.rows();
  Progress progress;
  for (int k = 0; k < h; k++) {
    progress.StepRow(k, h);
    const BYTE* src = from[k];
    BYTE* dst = to[k];
    for (int i = 0; i < w; i++) {
      int rgb[3];
      ReadRgb<Bits>(in, src, i, rgb);
      filter.Apply(rgb);
      WriteRgb<Bits>(out, dst, i, rgb);
    }
  }
  progress.End();
}

// The shared body of both exports once the record has passed.
HGLOBAL RunFilter(HGLOBAL dib, int x, int y, int w, int h, const RangeFilter& filter, int* status) {
  int code = CheckRect24or32(dib, x, y, w, h);
  if (code != Ok) {
    StoreStatus(status, code);
    return nullptr;
  }
  DibView source(dib);
  HGLOBAL result = NewResultImage(w, h, source.bitCount(), source.header());
  if (result == nullptr) {
    StoreStatus(status, OutOfMemory);
    return nullptr;
  }
  {
    DibView target(result);
    WithDepth(source.bitCount(), [&](auto depth) {
      FilterRows<decltype(depth)::kBits>(source, x, y, w, h, target, filter);
    });
  }
  StoreStatus(status, Ok);
  return result;
}

}  // namespace
}  // namespace filters
}  // namespace rastra

using namespace rastra;
using namespace rastra::filters;

HGLOBAL RASTRA_API Dib24Filter(HGLOBAL dib, int x, int y, int w, int h, Dib24FilterParam param,
                               int* status) {
  const Dib24FilterChannel* channels[3] = {&param.red, &param.green, &param.blue};
  RangeFilter filter{kRgbChannels, {}};
  for (int c = 0; c < 3; c++) {
    filter.test[c] = RangeTest{channels[c]->low, channels[c]->high, channels[c]->test};
    if (!filter.test[c].Valid(255)) {
      StoreStatus(status, InvalidParameter);  // the record is checked before the handle
      return nullptr;
    }
  }
  return RunFilter(dib, x, y, w, h, filter, status);
}

HGLOBAL RASTRA_API Dib24FilterEx(HGLOBAL dib, int x, int y, int w, int h, Dib24FilterExParam param,
                                 int* status) {
  int kind = param.kind;
  if (kind != kRgbChannels && kind != kRgbPixels && kind != kHsvPixels) {
    StoreStatus(status, InvalidParameter);
    return nullptr;
  }
  RangeFilter filter{(Kind)kind, {}};
  SHORT values[9] = {param.low1,  param.high1, param.test1, param.low2, param.high2,
                     param.test2, param.low3,  param.high3, param.test3};
  for (int c = 0; c < 3; c++) {
    filter.test[c] = RangeTest{values[3 * c], values[3 * c + 1], values[3 * c + 2]};
  }
  // Bounds, their order and the test codes all give -1, so the order in which
  // they are looked at cannot be told apart from outside.
  bool valid = true;
  for (int c = 0; c < 3; c++) {
    int maxBound = (kind == kHsvPixels && c == 0) ? 359 : 255;
    valid = valid && filter.test[c].Valid(maxBound);
  }
  if (!valid) {
    StoreStatus(status, InvalidParameter);
    return nullptr;
  }
  return RunFilter(dib, x, y, w, h, filter, status);
}
