// Dib24ZoomEx and Dib24ZoomEx2.
#include "rastra/geometry/zoom.h"

#include <stdint.h>
#include <string.h>

#include "include/rastra.h"
#include "rastra/core/blocks.h"
#include "rastra/core/dib.h"
#include "rastra/core/progress.h"
#include "rastra/core/rect_checks.h"
#include "rastra/core/status.h"
#include "rastra/geometry/average_block.h"
#include "rastra/geometry/copy.h"

namespace rastra {
namespace geometry {
namespace {

struct Zoom {
  int x, y, w, h;  // source rectangle
  int newW, newH;
  double rx, ry;
};

// The source row of result row i. The clamps cannot act for any size an image can
// have (the quotients stay below w and h by far more than their rounding); they make
// it plain that no read leaves the rectangle.
int SourceRow(const Zoom& z, int i) {
  int offset = SourceRowOffset(i, z.ry);
  return z.y + (offset < z.h - 1 ? offset : z.h - 1);
}

// Byte offsets within a source row of the source column of each result column.
void MapColumns(const Zoom& z, int bytesPerPixel, uint32_t* columns) {
  int last = z.x + z.w - 1;
  for (int j = 0; j < z.newW; j++) {
    int sx = SourceColumn(j, z.rx, z.x);
    columns[j] = (uint32_t)(sx < last ? sx : last) * (uint32_t)bytesPerPixel;
  }
}

// Each result pixel a copy of its source pixel, B bytes taken whole. Consecutive
// result rows that map to the same source row (enlarging) are copied from the row
// just made.
template <int B>
void NearestRows(const DibView& source, const DibView& result, const Zoom& z,
                 const uint32_t* columns, Progress& progress) {
  int previous = -1;
  for (int i = 0; i < z.newH; i++) {
    progress.StepRow(i, z.newH);
    int sy = SourceRow(z, i);
    BYTE* out = result.row(i);
    if (sy == previous) {
      memcpy(out, result.row(i - 1), (size_t)z.newW * B);
      continue;
    }
    const BYTE* in = source.row(sy);
    for (int j = 0; j < z.newW; j++) memcpy(out + (size_t)j * B, in + columns[j], B);
    previous = sy;
  }
}

void Nearest(const DibView& source, const DibView& result, const Zoom& z, const uint32_t* columns,
             Progress& progress) {
  WithPixelBytes(source.bitCount(), [&](auto bytes) {
    NearestRows<decltype(bytes)::value>(source, result, z, columns, progress);
  });
}

// Each result pixel the mean of the bw x bh block whose top-left pixel is its source
// pixel; bw and bh are the ceilings of w / newW and h / newH.
void Average(const DibView& source, const DibView& result, const Zoom& z, const uint32_t* columns,
             Progress& progress) {
  BlockAverager average(source.header());
  int bytesPerPixel = source.bitCount() / 8;
  Band band{0, (size_t)source.stride(), (int)(((int64_t)z.w + z.newW - 1) / z.newW),
            (int)(((int64_t)z.h + z.newH - 1) / z.newH)};
  constexpr int kChunk = 256;
  uint32_t pixels[kChunk];
  for (int i = 0; i < z.newH; i++) {
    progress.StepRow(i, z.newH);
    band.rowOffset = (size_t)(source.height() - 1 - SourceRow(z, i)) * band.stride;
    BYTE* out = result.row(i);
    for (int first = 0; first < z.newW; first += kChunk) {
      int n = z.newW - first < kChunk ? z.newW - first : kChunk;
      average(source.bits(), band, columns + first, n, pixels);
      for (int k = 0; k < n; k++) {
        memcpy(out + (size_t)(first + k) * bytesPerPixel, &pixels[k],
               bytesPerPixel);  // little-endian
      }
    }
  }
}

// The same-size path: an exact copy of the rectangle, without progress.
HGLOBAL CopyOfRectangle(HGLOBAL dib, int x, int y, int w, int h, int bitCount, int* status) {
  HGLOBAL copy = DibMemAllocEx(w, h, bitCount);
  if (copy == nullptr) return FailWith(status, OutOfMemory);
  int code = Dib24Copy(copy, dib, x, y, w, h);
  if (code != Ok) {
    GlobalFree(copy);
    return FailWith(status, code);
  }
  StoreStatus(status, Ok);
  return copy;
}

enum class Mode { kNarrow, kFull };

HGLOBAL ZoomExport(HGLOBAL dib, int x, int y, int w, int h, int newW, int newH, int* status,
                   int smoothing, Mode mode) {
  if (newW < 1 || newH < 1) return FailWith(status, InvalidParameter);
  int code = CheckRect8to32(dib, x, y, w, h);
  if (code != Ok) return FailWith(status, code);
  DibView source(dib);
  if (!source.ok()) return FailWith(status, NoImage);
  if (w == newW && h == newH) return CopyOfRectangle(dib, x, y, w, h, source.bitCount(), status);
  // Dib24ZoomEx holds the source row offsets and columns in 16 signed bits: a
  // rectangle that needs more is refused rather than wrapped.
  if (mode == Mode::kNarrow && (h > 32768 || (int64_t)x + w > 32768)) {
    return FailWith(status, InvalidParameter);
  }

  HGLOBAL zoomed = NewImageLike(source, newW, newH);
  if (zoomed == nullptr) return FailWith(status, OutOfMemory);
  uint64_t tableBytes = (uint64_t)newW * sizeof(uint32_t);
  ScratchBlock table(tableBytes);
  if (table.data() == nullptr) {
    GlobalFree(zoomed);
    return FailWith(status, OutOfMemory);
  }
  {
    DibView result(zoomed);
    Zoom z{x, y, w, h, newW, newH, (double)newW / w, (double)newH / h};
    uint32_t* columns = reinterpret_cast<uint32_t*>(table.data());
    MapColumns(z, source.bitCount() / 8, columns);
    bool averaging = smoothing == 1 && source.bitCount() != 8 && z.rx <= 1.0 && z.ry <= 1.0;
    Progress progress;
    if (averaging) {
      Average(source, result, z, columns, progress);
    } else {
      Nearest(source, result, z, columns, progress);
    }
    progress.End();
  }
  StoreStatus(status, Ok);
  return zoomed;
}

}  // namespace
}  // namespace geometry
}  // namespace rastra

using namespace rastra::geometry;

HGLOBAL RASTRA_API Dib24ZoomEx(HGLOBAL dib, int x, int y, int w, int h, int newW, int newH,
                               int* status) {
  return ZoomExport(dib, x, y, w, h, newW, newH, status, 0, Mode::kNarrow);
}

HGLOBAL RASTRA_API Dib24ZoomEx2(HGLOBAL dib, int x, int y, int w, int h, int newW, int newH,
                                int* status, int smoothing) {
  return ZoomExport(dib, x, y, w, h, newW, newH, status, smoothing, Mode::kFull);
}
