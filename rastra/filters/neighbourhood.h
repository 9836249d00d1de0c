// The 3x3 neighbourhood walk that the sharpening, blur and edge filters share,
// with its edge rule: a neighbour that would fall outside the rectangle is taken
// from the centre's own row or column, so pixels outside the rectangle are never
// read. A rectangle one pixel wide or high follows the same rule on both sides:
// its missing neighbours are all the centre's.
#pragma once

#include "rastra/core/progress.h"
#include "rastra/filters/filter_support.h"

namespace rastra {
namespace filters {

// Visits rows 0..h-1 of a rectangle, bottom row first, as rowFn(k, south, north)
// with the row indices of the neighbours below and above (k itself at the edges),
// offering base + k x span / h before each row.
template <typename RowFn>
void WalkRows(int h, Progress& progress, int base, int span, RowFn rowFn) {
  for (int k = 0; k < h; k++) {
    progress.Step(Progress::RowPercent(k, h, base, span));
    rowFn(k, k > 0 ? k - 1 : k, k + 1 < h ? k + 1 : k);
  }
}

// Visits the samples of one row of w pixels of kSamples interleaved samples each,
// as fn(i, west, east) with the sample indices of the same channel one pixel to
// the left and right (i itself at the edges). The interior is one plain loop,
// which the compiler can vectorise.
template <int kSamples, typename Fn>
inline void WalkColumns(int w, Fn fn) {
  // Sample indices reach 4 x w: ptrdiff_t, so that a row of a huge image cannot wrap.
  const ptrdiff_t east = w > 1 ? kSamples : 0;
  for (ptrdiff_t i = 0; i < kSamples; i++) fn(i, i, i + east);
  const ptrdiff_t last = (ptrdiff_t)(w - 1) * kSamples;
  for (ptrdiff_t i = kSamples; i < last; i++) fn(i, i - kSamples, i + kSamples);
  if (w > 1) {
    for (ptrdiff_t i = last; i < last + kSamples; i++) fn(i, i - kSamples, i);
  }
}

// One byte of luminance a pixel, rows padded to 4 bytes: the plane the Laplacian
// reads, so that each pixel's luminance is computed once.
class LuminancePlane {
 public:
  LuminancePlane(int w, int h)
      : stride_((w + 3) & ~3), plane_((uint64_t)stride_ * h, ScratchBlock::kUncleared) {}
  bool ok() const { return plane_.data() != nullptr; }
  const BYTE* row(int k) const { return plane_.data() + (ptrdiff_t)k * stride_; }
  // Fills the plane from the rectangle's 24-bit rows, offering k x span / h.
  void Fill(const DibView::Rows& source, int w, int h, Progress& progress, int span);

 private:
  int64_t stride_;
  ScratchBlock plane_;
};

// L = 4 Y(C) - (Y(N) + Y(S) + Y(E) + Y(W)), -1020..1020, for sample i of centre row c.
inline int Laplacian(const BYTE* s, const BYTE* c, const BYTE* n, ptrdiff_t i, ptrdiff_t west,
                     ptrdiff_t east) {
  return 4 * c[i] - (n[i] + s[i] + c[east] + c[west]);
}

}  // namespace filters
}  // namespace rastra
