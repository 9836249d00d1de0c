/*
 * Turns a rectangle's 24-bit rows into the one-byte luminance rows that the Laplacian passes read
 * afterwards.
 */
#include "rastra/filters/neighbourhood.h"

namespace rastra {
namespace filters {

void LuminancePlane::Fill(const DibView::Rows& source, int w, int h, Progress& progress, int span) {
  for (int k = 0; k < h; k++) {
    progress.Step(Progress::RowPercent(k, h, 0, span));
    const BYTE* in = source[k];
    BYTE* out = plane_.data() + (ptrdiff_t)k * stride_;
    // Bytes run blue, green, red, so red is in[2]; the row's padding stays unwritten.
    for (int i = 0; i < w; i++, in += 3) out[i] = (BYTE)Luminance(in[2], in[1], in[0]);
  }
}

}  // namespace filters
}  // namespace rastra
