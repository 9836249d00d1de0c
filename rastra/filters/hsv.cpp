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

double SectorHue(int numerator, int chroma, int sectorBase) {
  // Double precision, as the model defines it.
  return ((double)numerator / chroma + sectorBase) * 60;
}

namespace {

// One mode of the hue change, applied to one pixel's channels in place.
class HueChange {
 public:
  HueChange(int mode, int hue) : mode_(mode), hue_(hue) {}

  void Apply(int rgb[3]) const {
    if (mode_ == 2) {
      Hsv hsv = RgbToHsv(rgb[0], rgb[1], rgb[2]);
      int h = hsv.h + hue_;
      if (h < 0) h += 360;  // DibModifyHue's hue may be as low as -259
      while (h >= 360) h -= 360;
      HsvToRgb(h, hsv.s, hsv.v, rgb);
      return;
    }
    int v = Max3(rgb[0], rgb[1], rgb[2]);
    int s = v - Min3(rgb[0], rgb[1], rgb[2]);
    if (mode_ == 1) s = 2 * s / 3;
    HsvToRgb(hue_, s, v, rgb);
  }

 private:
  int mode_, hue_;
};

// Changes the hue of rows [0, rows) of `pixels` (stored order), w pixels each.
template <int Bits>
void ChangeRows(const RgbLayout& layout, const RectRows& pixels, int w, int rows,
                const HueChange& change) {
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

bool ValidMode(int mode) { return mode >= 0 && mode <= 2; }

}  // namespace
}  // namespace filters
}  // namespace rastra

using namespace rastra;
using namespace rastra::filters;

void RASTRA_API RGB2HSV(int r, int g, int b, int* h, int* s, int* v) {
  Hsv hsv = RgbToHsv(r, g, b);
  *h = hsv.h;
  *s = hsv.s;
  *v = hsv.v;
}

void RASTRA_API RGB2SV(int r, int g, int b, int* s, int* v) {
  *s = Max3(r, g, b) - Min3(r, g, b);
  *v = Max3(r, g, b);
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
  ChangeRows<24>(RgbLayout(image.header()), RectRows(image), image.width(), image.height(),
                 HueChange(mode, hue));
  return Ok;
}

HGLOBAL RASTRA_API DibModifyHueEx(HGLOBAL dib, int x, int y, int w, int h, int mode, int hue,
                                  int* status) {
  int code = CheckRect16to32(dib, x, y, w, h);
  if (code == Ok && (!ValidMode(mode) || hue < 0 || hue > 359)) code = InvalidParameter;
  if (code != Ok) {
    SetStatus(status, code);
    return nullptr;
  }
  int ignored = 0;
  HGLOBAL result = Dib24DupEx(dib, x, y, w, h, &ignored);
  if (result == nullptr) {
    SetStatus(status, OutOfMemory);  // whatever the reason the duplicate failed
    return nullptr;
  }
  DibView image(result);
  if (!image.ok()) {
    GlobalFree(result);
    SetStatus(status, OutOfMemory);
    return nullptr;
  }
  HueChange change(mode, hue);
  RgbLayout layout(image.header());
  WithDepth(image.bitCount(), [&](auto depth) {
    ChangeRows<decltype(depth)::kBits>(layout, RectRows(image), w, h, change);
  });
  SetStatus(status, Ok);
  return result;
}
