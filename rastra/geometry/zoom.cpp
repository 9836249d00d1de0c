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

using Zoom = ZoomGeometry;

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
// pixel; bw and bh are the ceilings of w / newW and h / newH. For 16- and 32-bit
// images; 24-bit ones go through the row-fed zoom that the streamed decode uses too.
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

// The 24-bit average: before result row i, the source rows its blocks need that
// have not been given yet.
void Average24(const DibView& source, BlockZoom24& zoom, const Zoom& z, const RowsOut& out,
               Progress& progress) {
  size_t stride = (size_t)source.stride();
  int given = 0;
  for (int i = 0; i < z.newH; i++) {
    progress.StepRow(i, z.newH);
    int top = zoom.BlockTop(i), end = zoom.BlockEnd(i);
    if (given < top) given = top;
    if (end <= given) continue;
    zoom.Take(given, end - given, source.bits() + (size_t)(source.height() - 1 - given) * stride,
              out);
    given = end;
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

// The 24-bit average of an image held whole, with the progress of one pass over the
// result rows.
int AverageWhole24(const DibView& source, HGLOBAL zoomed, const Zoom& z) {
  DibView result(zoomed);
  BlockZoom24 zoom(z, source.height(), (size_t)source.stride());
  if (!zoom.ok()) return OutOfMemory;
  Progress progress;
  Average24(source, zoom, z, RowsOut{result.bits(), (size_t)result.stride(), result.height()},
            progress);
  progress.End();
  return Ok;
}

// Nearest pixels, or the average of 16- and 32-bit images, through a table of the
// source columns.
int ZoomByTable(const DibView& source, HGLOBAL zoomed, const Zoom& z, bool averaging) {
  ScratchBlock table((uint64_t)z.newW * sizeof(uint32_t));
  if (table.data() == nullptr) return OutOfMemory;
  DibView result(zoomed);
  uint32_t* columns = reinterpret_cast<uint32_t*>(table.data());
  MapColumns(z, source.bitCount() / 8, columns);
  Progress progress;
  if (averaging) {
    Average(source, result, z, columns, progress);
  } else {
    Nearest(source, result, z, columns, progress);
  }
  progress.End();
  return Ok;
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
  Zoom z = MakeZoomGeometry(x, y, w, h, newW, newH);
  bool averaging = ZoomAverages(z, smoothing, source.bitCount());
  code = averaging && source.bitCount() == 24 ? AverageWhole24(source, zoomed, z)
                                              : ZoomByTable(source, zoomed, z, averaging);
  if (code != Ok) {
    GlobalFree(zoomed);
    return FailWith(status, code);
  }
  StoreStatus(status, Ok);
  return zoomed;
}

}  // namespace

ZoomGeometry MakeZoomGeometry(int x, int y, int w, int h, int newW, int newH) {
  return {x, y, w, h, newW, newH, (double)newW / w, (double)newH / h};
}

// The clamps cannot act for any size an image can have (the quotients stay below w
// and h by far more than their rounding); they make it plain that no read leaves
// the rectangle.
int SourceRow(const ZoomGeometry& z, int i) {
  int offset = SourceRowOffset(i, z.ry);
  return z.y + (offset < z.h - 1 ? offset : z.h - 1);
}

void MapColumns(const ZoomGeometry& z, int bytesPerPixel, uint32_t* columns) {
  int last = z.x + z.w - 1;
  for (int j = 0; j < z.newW; j++) {
    int sx = SourceColumn(j, z.rx, z.x);
    columns[j] = (uint32_t)(sx < last ? sx : last) * (uint32_t)bytesPerPixel;
  }
}

int BlockZoom24::BlockTop(int i) const { return SourceRow(z_, i); }

int BlockZoom24::BlockEnd(int i) const {
  int top = BlockTop(i);
  return imageHeight_ - top < bh_ ? imageHeight_ : top + bh_;
}

BlockZoom24::BlockZoom24(const ZoomGeometry& z, int imageHeight, size_t stride)
    : z_(z), imageHeight_(imageHeight), stride_(stride) {
  bw_ = (int)(((int64_t)z.w + z.newW - 1) / z.newW);
  bh_ = (int)(((int64_t)z.h + z.newH - 1) / z.newH);
  sumBytes_ = ColumnSumBytes((size_t)bh_);
  // The most result rows whose blocks share one source row: the rows after i whose
  // blocks begin before the end of i's.
  for (int i = 0, k = 0; i < z.newH; i++) {
    int end = BlockEnd(i);
    if (k < i) k = i;
    while (k < z.newH && BlockTop(k) < end) k++;
    if (k - i > inFlight_) inFlight_ = k - i;
  }
  // One block: the reach of each result column, the columns, a row of pixels, then
  // the column sums of the rows in flight, each as wide as the stride at most.
  uint64_t columnBytes = (uint64_t)z.newW * sizeof(uint32_t);
  uint64_t acrossBytes = (uint64_t)z.newW * sizeof(size_t);
  uint64_t head = acrossBytes + 2 * columnBytes;
  head = (head + 7) & ~(uint64_t)7;
  uint64_t sumsBytes = (uint64_t)inFlight_ * stride * sumBytes_;
  uint64_t total = head + sumsBytes;
  if (total > (uint64_t)kMaxBlockSize) return;
  block_ = GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)total);
  if (block_ == nullptr) return;
  data_ = static_cast<BYTE*>(GlobalLock(block_));
  if (data_ == nullptr) {
    GlobalFree(block_);
    block_ = nullptr;
    return;
  }
  across_ = reinterpret_cast<size_t*>(data_);
  columns_ = reinterpret_cast<uint32_t*>(data_ + acrossBytes);
  pixels_ = columns_ + z.newW;
  sums_ = data_ + head;
  MapColumns(z, 3, columns_);
  Band band{0, stride, bw_, bh_};
  size_t lo = SIZE_MAX, hi = 0;
  for (int j = 0; j < z.newW; j++) {
    across_[j] = BlockPixelsInRow(band, columns_[j], 3);
    if (across_[j] == 0) continue;
    size_t end = columns_[j] + 3 * across_[j];
    if (columns_[j] < lo) lo = columns_[j];
    if (end > hi) hi = end;
  }
  lo_ = hi > 0 ? lo : 0;
  span_ = hi > 0 ? hi - lo : 0;
}

BlockZoom24::~BlockZoom24() {
  if (data_ != nullptr) GlobalUnlock(block_);
  if (block_ != nullptr) GlobalFree(block_);
}

void* BlockZoom24::Sums(int i) const { return sums_ + (size_t)(i % inFlight_) * span_ * sumBytes_; }

void BlockZoom24::Take(int first, int count, const BYTE* top, const RowsOut& out) {
  int end = first + count;
  for (int i = done_; i < z_.newH; i++) {
    int blockTop = BlockTop(i), blockEnd = BlockEnd(i);
    if (blockTop >= end) break;
    int from = blockTop > first ? blockTop : first, to = blockEnd < end ? blockEnd : end;
    if (from < to) {
      AddToColumnSums(top - (size_t)(from - first) * stride_ + lo_, stride_, (size_t)(to - from),
                      span_, from == blockTop, sumBytes_, Sums(i));
    }
    if (blockEnd > end) continue;  // and so do the later rows: their blocks end no sooner
    PackColumnSums24(Sums(i), sumBytes_, (size_t)(blockEnd - blockTop), columns_, across_,
                     (size_t)z_.newW, lo_, pixels_);
    BYTE* row = out.row(i);
    for (int j = 0; j < z_.newW; j++) memcpy(row + (size_t)j * 3, &pixels_[j], 3);  // little-endian
    done_ = i + 1;
  }
}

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
