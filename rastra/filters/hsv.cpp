// The integer HSV model, the four conversions exported with it, and the hue
// change of whole images and of rectangles.
#include "rastra/filters/hsv.h"

#include "include/rastra.h"
#include "rastra/core/progress.h"
#include "rastra/core/rect_checks.h"
#include "rastra/core/status.h"
#include "rastra/filters/rgb_access.h"

namespace rastra {
namespace filters {

namespace {

// One mode of the hue change, applied to one pixel's channels in place. Modes 0
// and 1 give every pixel the call's own hue, so its sector and its row of
// fractions are looked up once; there p, q and t lie within 0..v (the chroma never
// exceeds the value), so HSV2RGB's clamping has nothing to do.
template <int Mode>
class HueChange {
 public:
  explicit HueChange(int hue)
      : hue_(hue),
        pick_(kSectorPick[(hue + 360) % 360 / 60]),
        fraction_(kHueFraction[(hue + 360) % 360 % 60].data()) {}

  void Apply(int rgb[3]) const {
    if constexpr (Mode == 2) {
      Hsv hsv = RgbToHsv(rgb[0], rgb[1], rgb[2]);
      // h + hue lies in -259..718: one step each way brings it into 0..359.
      // Selects, not branches: the sum crosses 360 at random on a photograph.
      int h = hsv.h + hue_;
      h += h < 0 ? 360 : 0;
      h -= h >= 360 ? 360 : 0;
      HsvToRgbInRange(h, hsv.s, hsv.v, rgb);
    } else {
      int v = Max3(rgb[0], rgb[1], rgb[2]);
      int s = v - Min3(rgb[0], rgb[1], rgb[2]);
      if (Mode == 1) s = 2 * s / 3;
      int f = fraction_[s];
      const int t = v - s + f, p = v - s, q = v - f;
      for (int c = 0; c < 3; c++) rgb[c] = Pick(pick_[c], v, t, p, q);
    }
  }

 private:
  int hue_;
  const uint8_t* pick_;
  const uint8_t* fraction_;
};

// Changes the hue of rows [0, rows) of `pixels` (stored order), w pixels each.
template <int Bits, int Mode>
void ChangeRows(const RgbLayout& layout, const DibView::Rows& pixels, int w, int rows, int hue) {
  const HueChange<Mode> change(hue);
  Progress progress;
  for (int k = 0; k < rows; k++) {
    progress.StepRow(k, rows);
    BYTE* row = pixels[k];
    for (int x = 0; x < w; x++) {
      int rgb[3];
      ReadRgb<Bits>(layout, row, x, rgb);
      change.Apply(rgb);
      WriteRgb<Bits>(layout, row, x, rgb);
    }
  }
  progress.End();
}

// The rows of a view, with the depth and the mode chosen once per call.
void ChangeImage(const DibView& image, int w, int h, const DibView::Rows& rows, int mode, int hue) {
  RgbLayout layout(image.header());
  WithDepth(image.bitCount(), [&](auto depth) {
    constexpr int kBits = decltype(depth)::kBits;
    if (mode == 0) ChangeRows<kBits, 0>(layout, rows, w, h, hue);
    if (mode == 1) ChangeRows<kBits, 1>(layout, rows, w, h, hue);
    if (mode == 2) ChangeRows<kBits, 2>(layout, rows, w, h, hue);
  });
}

bool ValidMode(int mode) { return mode >= 0 && mode <= 2; }

}  // namespace
}  // namespace filters
}  // namespace rastra

using namespace rastra;
using namespace rastra::filters;

void RASTRA_API RGB2HSV(int r, int g, int b, int* h, int* s, int* v) {
  Hsv hsv = RgbToHsvAnyInt(r, g, b);
  *h = hsv.h;
  *s = hsv.s;
  *v = hsv.v;
}

void RASTRA_API RGB2SV(int r, int g, int b, int* s, int* v) {
  Hsv hsv = RgbToHsvAnyInt(r, g, b);
  *s = hsv.s;
  *v = hsv.v;
}

int RASTRA_API RGB2V(int r, int g, int b) { return Max3(r, g, b); }

void RASTRA_API HSV2RGB(int h, int s, int v, int* r, int* g, int* b) {
  int rgb[3];
  HsvToRgb(h, s, v, rgb);
  *r = rgb[0];
  *g = rgb[1];
  *b = rgb[2];
}

int RASTRA_API DibModifyHue(HGLOBAL dib, int mode, int hue) {
  if (dib == nullptr) return NoImage;
  if (!ValidMode(mode)) return InvalidParameter;
  // Rotation accepts -259..359: with the single +360 of the wrap, every sum
  // lands in range.
  int lowest = mode == 2 ? -259 : 0;
  if (hue < lowest || hue > 359) return InvalidParameter;
  DibView image(dib);
  if (!image.ok()) return NoImage;
  if (image.bitCount() != 24) return Need24Bit;
  if (image.width() < 1 || image.height() < 1) return InvalidParameter;
  ChangeImage(image, image.width(), image.height(), image.rows(), mode, hue);
  return Ok;
}

HGLOBAL RASTRA_API DibModifyHueEx(HGLOBAL dib, int x, int y, int w, int h, int mode, int hue,
                                  int* status) {
  int code = CheckRect16to32(dib, x, y, w, h);
  if (code == Ok && (!ValidMode(mode) || hue < 0 || hue > 359)) code = InvalidParameter;
  if (code != Ok) {
    StoreStatus(status, code);
    return nullptr;
  }
  int ignored = 0;
  HGLOBAL result = Dib24DupEx(dib, x, y, w, h, &ignored);
  if (result == nullptr) {
    StoreStatus(status, OutOfMemory);  // whatever the reason the duplicate failed
    return nullptr;
  }
  DibView image(result);
  if (!image.ok()) {
    GlobalFree(result);
    StoreStatus(status, OutOfMemory);
    return nullptr;
  }
  ChangeImage(image, w, h, image.rows(), mode, hue);
  StoreStatus(status, Ok);
  return result;
}
