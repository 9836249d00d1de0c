// The 3x3 filters: blur, sharpening, grey edge renderings and colour edges. Each
// reads a rectangle of a 24-bit image through the neighbourhood walk and returns
// a new 24-bit image of the rectangle's size; all arithmetic is integer.
#include <string.h>

#include "include/rastra.h"
#include "rastra/core/progress.h"
#include "rastra/core/rect_checks.h"
#include "rastra/core/status.h"
#include "rastra/filters/filter_support.h"
#include "rastra/filters/neighbourhood.h"

namespace rastra {
namespace filters {
namespace {

// ---- Blur -----------------------------------------------------------------------

// Weights 11 (corners), 30 (sides), 81 (centre): they sum to 245, so a flat area
// of v comes out as 245 v / 256; that slight darkening is the filter's result.
void GausianPass(const DibView::Rows& in, const DibView::Rows& out, int w, int h,
                 Progress& progress) {
  WalkRows(h, progress, 0, 100, [&](int k, int south, int north) {
    const BYTE* s = in[south];
    const BYTE* c = in[k];
    const BYTE* n = in[north];
    BYTE* o = out[k];
    WalkColumns<3>(w, [&](ptrdiff_t i, ptrdiff_t west, ptrdiff_t east) {
      int v = (11 * (n[west] + n[east] + s[west] + s[east]) +
               30 * (n[i] + s[i] + c[east] + c[west]) + 81 * c[i]) >>
              8;
      o[i] = (BYTE)(v > 255 ? 255 : v);
    });
  });
}

// ---- Sharpening -------------------------------------------------------------------

// d = L / divisor, truncated toward zero. The divisor is a template argument so
// that the division compiles to a multiply and shifts.
template <typename Detail, int kDivisor>
void DetailPass(const LuminancePlane& luma, Detail* detail, int w, int h, Progress& progress) {
  WalkRows(h, progress, 30, 40, [&](int k, int south, int north) {
    const BYTE* s = luma.row(south);
    const BYTE* c = luma.row(k);
    const BYTE* n = luma.row(north);
    Detail* d = detail + (ptrdiff_t)k * w;
    WalkColumns<1>(w, [&](ptrdiff_t i, ptrdiff_t west, ptrdiff_t east) {
      d[i] = (Detail)(Laplacian(s, c, n, i, west, east) / kDivisor);
    });
  });
}

// clamp(v) for v = channel + d in -510..765 (d is at most 1020 / 2), looked up
// rather than compared: a range-limit table.
struct RangeLimit {
  static constexpr int kLow = -512;
  BYTE entry[1280];
  constexpr RangeLimit() : entry() {
    for (int i = 0; i < 1280; i++) entry[i] = (BYTE)Clamp255(i + kLow);
  }
};
constexpr RangeLimit kRangeLimit;

template <typename Detail>
void AddDetailPass(const DibView::Rows& in, const Detail* detail, const DibView::Rows& out, int w,
                   int h, Progress& progress) {
  const BYTE* limit = kRangeLimit.entry - RangeLimit::kLow;
  for (int k = 0; k < h; k++) {
    progress.Step(Progress::RowPercent(k, h, 70, 30));
    const BYTE* c = in[k];
    const Detail* d = detail + (ptrdiff_t)k * w;
    BYTE* o = out[k];
    for (int i = 0; i < w; i++, c += 3, o += 3) {
      const int di = d[i];
      o[0] = limit[c[0] + di];
      o[1] = limit[c[1] + di];
      o[2] = limit[c[2] + di];
    }
  }
}

// The three passes of sharpening. The detail is 16-bit in Dib24SharpenEx and
// 8-bit in Dib24Sharpen, whose divisor 8 keeps it within -127..127.
template <typename Detail, int kDivisor>
HGLOBAL Sharpen(const DibView& source, int x, int y, int w, int h, int* status) {
  LuminancePlane luma(w, h);
  if (!luma.ok()) return FailWith(status, OutOfMemory);
  ScratchBlock detail((uint64_t)w * h * sizeof(Detail), ScratchBlock::kUncleared);
  if (detail.data() == nullptr) return FailWith(status, OutOfMemory);
  HGLOBAL handle = DibMemAllocEx(w, h, 24);
  if (handle == nullptr) return FailWith(status, OutOfMemory);
  DibView result(handle);
  DibView::Rows in = source.rows(x, y, h);
  auto* d = reinterpret_cast<Detail*>(detail.data());
  Progress progress;
  luma.Fill(in, w, h, progress, 30);
  DetailPass<Detail, kDivisor>(luma, d, w, h, progress);
  AddDetailPass(in, d, result.rows(), w, h, progress);
  progress.End();
  StoreStatus(status, Ok);
  return handle;
}

// ---- Grey edge renderings (Dib24Sharpen modes 1 to 5) -------------------------------

inline int Limit(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

template <int kMode>
inline int EdgeGrey(const BYTE* s, const BYTE* c, const BYTE* n, ptrdiff_t i, ptrdiff_t west,
                    ptrdiff_t east) {
  if (kMode == 2) {
    // Relief along the diagonal from lower left to upper right.
    int e = (c[east] + n[i]) - (s[i] + c[west]) + 2 * (n[east] - s[west]);
    return Limit(e, -127, 127) + 128;
  }
  int e = Laplacian(s, c, n, i, west, east);
  switch (kMode) {
    case 1:
      return Limit(e, -127, 127) + 128;
    case 3:
      e = Limit(e, -255, 255);
      return 255 - (e < 0 ? -e : e);
    case 4:
      return 255 - Limit(e, 0, 255);
    default:  // 5: only the dark side of edges
      return 255 + Limit(e, -255, 0);
  }
}

template <int kMode>
void EdgeGreyPass(const LuminancePlane& luma, const DibView::Rows& out, int w, int h,
                  Progress& progress) {
  WalkRows(h, progress, 30, 70, [&](int k, int south, int north) {
    const BYTE* s = luma.row(south);
    const BYTE* c = luma.row(k);
    const BYTE* n = luma.row(north);
    BYTE* o = out[k];
    WalkColumns<1>(w, [&](ptrdiff_t i, ptrdiff_t west, ptrdiff_t east) {
      BYTE g = (BYTE)EdgeGrey<kMode>(s, c, n, i, west, east);
      o[3 * i] = g;
      o[3 * i + 1] = g;
      o[3 * i + 2] = g;
    });
  });
}

HGLOBAL EdgeGreyImage(const DibView& source, int x, int y, int w, int h, int mode, int* status) {
  LuminancePlane luma(w, h);
  if (!luma.ok()) return FailWith(status, OutOfMemory);
  HGLOBAL handle = DibMemAllocEx(w, h, 24);
  if (handle == nullptr) return FailWith(status, OutOfMemory);
  DibView result(handle);
  DibView::Rows out = result.rows();
  Progress progress;
  luma.Fill(source.rows(x, y, h), w, h, progress, 30);
  switch (mode) {
    case 1:
      EdgeGreyPass<1>(luma, out, w, h, progress);
      break;
    case 2:
      EdgeGreyPass<2>(luma, out, w, h, progress);
      break;
    case 3:
      EdgeGreyPass<3>(luma, out, w, h, progress);
      break;
    case 4:
      EdgeGreyPass<4>(luma, out, w, h, progress);
      break;
    default:
      EdgeGreyPass<5>(luma, out, w, h, progress);
      break;
  }
  progress.End();
  StoreStatus(status, Ok);
  return handle;
}

// ---- Colour edges -------------------------------------------------------------------

// Whether a pixel with Laplacian L is kept in colour. The threshold is limited to
// -1021..1021 first: L lies in -1020..1020, so the comparisons give the same
// answers as with t itself, and -t cannot overflow.
template <int kMode>
inline bool KeepsColour(int l, int t) {
  switch (kMode) {
    case 0:
      return l < -t || l > t;
    case 1:
      return l > t;
    case 2:
      return l < -t;
    default:
      return false;
  }
}

template <int kMode>
void ColorEdgePass(const LuminancePlane& luma, const DibView::Rows& in, const DibView::Rows& out,
                   int w, int h, int threshold, Progress& progress) {
  const int t = Limit(threshold, -1021, 1021);
  WalkRows(h, progress, 30, 70, [&](int k, int south, int north) {
    const BYTE* s = luma.row(south);
    const BYTE* c = luma.row(k);
    const BYTE* n = luma.row(north);
    const BYTE* source = in[k];
    BYTE* o = out[k];
    // A select rather than a branch, since whether a pixel is an edge is
    // unpredictable: the result is white here, and source | ~keep is the source
    // where keep is 0xFF and stays white where it is 0.
    WalkColumns<1>(w, [&](ptrdiff_t i, ptrdiff_t west, ptrdiff_t east) {
      const BYTE keep = KeepsColour<kMode>(Laplacian(s, c, n, i, west, east), t) ? 0xFF : 0;
      o[3 * i] = (BYTE)(source[3 * i] | ~keep);
      o[3 * i + 1] = (BYTE)(source[3 * i + 1] | ~keep);
      o[3 * i + 2] = (BYTE)(source[3 * i + 2] | ~keep);
    });
  });
}

HGLOBAL ColorEdge(const DibView& source, int x, int y, int w, int h, int threshold, int mode,
                  int* status) {
  LuminancePlane luma(w, h);
  if (!luma.ok()) return FailWith(status, OutOfMemory);
  HGLOBAL handle = DibMemAllocEx(w, h, 24);
  if (handle == nullptr) return FailWith(status, OutOfMemory);
  DibView result(handle);
  memset(result.bits(), 255, (size_t)result.stride() * h);  // white, row padding included
  DibView::Rows in = source.rows(x, y, h);
  DibView::Rows out = result.rows();
  Progress progress;
  luma.Fill(in, w, h, progress, 30);
  switch (mode) {
    case 0:
      ColorEdgePass<0>(luma, in, out, w, h, threshold, progress);
      break;
    case 1:
      ColorEdgePass<1>(luma, in, out, w, h, threshold, progress);
      break;
    case 2:
      ColorEdgePass<2>(luma, in, out, w, h, threshold, progress);
      break;
    default:  // no pixel is kept: all white
      ColorEdgePass<-1>(luma, in, out, w, h, threshold, progress);
      break;
  }
  progress.End();
  StoreStatus(status, Ok);
  return handle;
}

}  // namespace
}  // namespace filters
}  // namespace rastra

using namespace rastra;
using namespace rastra::filters;

HGLOBAL RASTRA_API Dib24Gausian(HGLOBAL dib, int x, int y, int w, int h, int* status) {
  int check = CheckRect24(dib, x, y, w, h);
  if (check != Ok) return FailWith(status, check);
  return NewImageInOnePass(dib, w, h, 24, status,
                           [&](const DibView& source, const DibView& result, Progress& progress) {
                             GausianPass(source.rows(x, y, h), result.rows(), w, h, progress);
                           });
}

HGLOBAL RASTRA_API Dib24SharpenEx(HGLOBAL dib, int x, int y, int w, int h, int level, int* status) {
  int check = CheckRect24(dib, x, y, w, h);
  if (check != Ok) return FailWith(status, check);
  DibView source(dib);
  if (!source.ok()) return FailWith(status, NoImage);
  switch (level) {
    case 1:
      return Sharpen<int16_t, 6>(source, x, y, w, h, status);
    case 2:
      return Sharpen<int16_t, 4>(source, x, y, w, h, status);
    case 3:
      return Sharpen<int16_t, 2>(source, x, y, w, h, status);
    default:  // 0 and every other level, negative ones included
      return Sharpen<int16_t, 8>(source, x, y, w, h, status);
  }
}

HGLOBAL RASTRA_API Dib24Sharpen(HGLOBAL dib, int x, int y, int w, int h, int mode, int* status) {
  int check = CheckRect24(dib, x, y, w, h);
  if (check != Ok) return FailWith(status, check);
  if (mode < 0 || mode > 5) return FailWith(status, InvalidParameter);
  DibView source(dib);
  if (!source.ok()) return FailWith(status, NoImage);
  if (mode == 0) return Sharpen<int8_t, 8>(source, x, y, w, h, status);
  return EdgeGreyImage(source, x, y, w, h, mode, status);
}

HGLOBAL RASTRA_API Dib24ColorEdge(HGLOBAL dib, int x, int y, int w, int h, int threshold, int mode,
                                  int* status) {
  int check = CheckRect24(dib, x, y, w, h);
  if (check != Ok) return FailWith(status, check);
  DibView source(dib);
  if (!source.ok()) return FailWith(status, NoImage);
  return ColorEdge(source, x, y, w, h, threshold, mode, status);
}
