// Dib24Mosaic, DibMosaicEx and DibMosaicEx2.
#include "rastra/geometry/mosaic.h"

#include <stdint.h>
#include <string.h>

#include "include/rastra.h"
#include "rastra/core/dib.h"
#include "rastra/core/progress.h"
#include "rastra/core/rect_checks.h"
#include "rastra/core/status.h"
#include "rastra/geometry/average_block.h"
#include "rastra/geometry/copy.h"

namespace rastra {
namespace geometry {

BYTE SampleCell8(const BYTE* bits, size_t rowOffset, size_t column, size_t stride, int s) {
  size_t half = (size_t)(s / 2);
  size_t across = stride - column < half ? stride - column : half;
  size_t down = rowOffset / stride + 1 < half ? rowOffset / stride + 1 : half;
  return bits[rowOffset - (down - 1) * stride + column + across - 1];
}

namespace {

// Every cell takes its top-left source pixel: a row that starts a cell row is built
// from the source, the others repeat the stored row above them.
template <int B>
void TopLeftCells(const DibView& source, int x, int y, int w, int h, int s, const DibView& result) {
  Progress progress;
  for (int k = 0; k < h; k++) {
    progress.StepRow(k, h);
    BYTE* out = result.row(k);
    if (k % s != 0) {
      memcpy(out, result.row(k - 1), (size_t)result.stride());
      continue;
    }
    const BYTE* in = source.row(y + k) + (ptrdiff_t)x * B;
    BYTE value[B] = {};
    for (int j = 0; j < w; j++) {
      if (j % s == 0) memcpy(value, in + (ptrdiff_t)j * B, B);
      memcpy(out + (ptrdiff_t)j * B, value, B);
    }
  }
  progress.End();
}

void TopLeftMosaic(const DibView& source, int x, int y, int w, int h, int s,
                   const DibView& result) {
  WithPixelBytes(source.bitCount(), [&](auto bytes) {
    TopLeftCells<decltype(bytes)::value>(source, x, y, w, h, s, result);
  });
}

// Writes cells first .. first + n - 1 of a cell row across its first result row,
// clipped by the result's stride: whole pixels that fit into the padding are written
// too, as far as the result reaches.
void WriteCells(BYTE* row, size_t stride, int s, int bytesPerPixel, int64_t first, int n,
                const uint32_t* values) {
  size_t reach = stride / bytesPerPixel;  // whole pixels in a stored row
  for (int k = 0; k < n; k++) {
    size_t start = (size_t)(first + k) * s;
    size_t end = start + s < reach ? start + s : reach;
    for (size_t j = start; j < end; j++) memcpy(row + j * bytesPerPixel, &values[k], bytesPerPixel);
  }
}

// Every result row of a cell row is the same: the first is repeated downwards as
// far as the result's bottom memory row.
void RepeatCellRow(const DibView& result, int top, int s) {
  int rows = s < result.height() - top ? s : result.height() - top;
  for (int t = 1; t < rows; t++) memcpy(result.row(top + t), result.row(top), result.stride());
}

void AveragedMosaic(const DibView& source, int x, int y, int w, int h, int s,
                    const DibView& result) {
  int bytesPerPixel = source.bitCount() / 8;
  size_t stride = (size_t)source.stride();
  int64_t cells = ((int64_t)w + s - 1) / s;
  BlockAverager average(source.header());
  constexpr int kChunk = 256;
  uint32_t columns[kChunk], values[kChunk];
  Progress progress;
  for (int q = 0; (int64_t)q * s < h; q++) {
    int top = q * s;
    progress.StepRow(top, h);
    Band band{(size_t)(source.height() - 1 - (y + top)) * stride, stride, s, s};
    for (int64_t first = 0; first < cells; first += kChunk) {
      int n = cells - first < kChunk ? (int)(cells - first) : kChunk;
      for (int k = 0; k < n; k++) columns[k] = (uint32_t)((x + (first + k) * s) * bytesPerPixel);
      if (bytesPerPixel == 1) {
        for (int k = 0; k < n; k++) {
          values[k] = SampleCell8(source.bits(), band.rowOffset, columns[k], stride, s);
        }
      } else {
        average(source.bits(), band, columns, n, values);
      }
      WriteCells(result.row(top), result.stride(), s, bytesPerPixel, first, n, values);
    }
    RepeatCellRow(result, top, s);
  }
  progress.End();
}

using MosaicWorker = void (*)(const DibView&, int, int, int, int, int, const DibView&);

// The common course of both mosaics after the size checks: cells of one pixel are
// the rectangle itself; otherwise a new image with the colour table or masks.
HGLOBAL Mosaic(HGLOBAL dib, int x, int y, int w, int h, int s, int* status, MosaicWorker worker) {
  if (s == 1) return Dib24DupEx(dib, x, y, w, h, status);
  DibView source(dib);
  if (!source.ok()) return FailWith(status, NoImage);
  HGLOBAL mosaic = NewImageLike(source, w, h);
  if (mosaic == nullptr) return FailWith(status, OutOfMemory);
  {
    DibView result(mosaic);
    worker(source, x, y, w, h, s, result);
  }
  StoreStatus(status, Ok);
  return mosaic;
}

}  // namespace
}  // namespace geometry
}  // namespace rastra

using namespace rastra;
using namespace rastra::geometry;

HGLOBAL RASTRA_API DibMosaicEx(HGLOBAL dib, int x, int y, int w, int h, int s, int* status) {
  int code = CheckRect8to32(dib, x, y, w, h);
  if (code != Ok) return FailWith(status, code);
  if (s < 1) return FailWith(status, InvalidParameter);
  return Mosaic(dib, x, y, w, h, s, status, TopLeftMosaic);
}

HGLOBAL RASTRA_API Dib24Mosaic(HGLOBAL dib, int x, int y, int w, int h, int s, int* status) {
  int code = CheckRect24(dib, x, y, w, h);
  if (code != Ok) return FailWith(status, code);
  return DibMosaicEx(dib, x, y, w, h, s, status);
}

HGLOBAL RASTRA_API DibMosaicEx2(HGLOBAL dib, int x, int y, int w, int h, int s, int* status) {
  int code = CheckRect8to32(dib, x, y, w, h);
  if (code != Ok) return FailWith(status, code);
  if (s < 1 || s > 1024) return FailWith(status, InvalidParameter);
  return Mosaic(dib, x, y, w, h, s, status, AveragedMosaic);
}
