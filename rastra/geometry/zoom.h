// Dib24ZoomEx and Dib24ZoomEx2: a rectangle resampled into a new image, by nearest
// neighbour or by block averaging. The exports are declared in include/rastra.h;
// this header names the mapping from result to source that both use, and the
// block-average zoom of 24-bit images, which takes its source rows from the top
// down a few at a time: Dib24ZoomEx2 gives it the rows of the whole image, the
// streamed decode-and-zoom the rows of each MCU row as the decoder makes them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/win32.h"

namespace rastra {
namespace geometry {

// Result position to source position, in double precision as the catalog's images
// were made: the scale factors are newW / w and newH / h, and x is added before
// the truncation while y is added after it. These differ from j x w / newW in a few
// places (14 columns to 18 map column 9 to 6, not 7), and the output must not.
inline int SourceColumn(int j, double rx, int x) { return (int)(j / rx + x); }
inline int SourceRowOffset(int i, double ry) { return (int)(i / ry); }

// A source rectangle and the size it is resampled to.
struct ZoomGeometry {
  int x, y, w, h;  // source rectangle
  int newW, newH;
  double rx, ry;  // newW / w, newH / h
};
ZoomGeometry MakeZoomGeometry(int x, int y, int w, int h, int newW, int newH);

// The source row of result row i, and the byte offsets within a source row of the
// source column of each result column.
int SourceRow(const ZoomGeometry& z, int i);
void MapColumns(const ZoomGeometry& z, int bytesPerPixel, uint32_t* columns);

// Whether Dib24ZoomEx2 averages blocks (smoothing 1, not enlarging, not 8 bits) or
// takes the nearest pixel.
inline bool ZoomAverages(const ZoomGeometry& z, int smoothing, int bitCount) {
  return smoothing == 1 && bitCount != 8 && z.rx <= 1.0 && z.ry <= 1.0;
}

// The rows of a bottom-up image.
struct RowsOut {
  BYTE* bits;
  size_t stride;
  int height;
  BYTE* row(int y) const { return bits + (size_t)(height - 1 - y) * stride; }
};

// The block average of a 24-bit image: result pixel (i, j) is the per-channel
// truncated mean of the bw x bh block whose top-left pixel is source pixel
// (SourceRow (i), column j), bw and bh the ceilings of w / newW and h / newH; a block
// stops at the bottom of the stored image and takes the whole pixels of a row that
// lie within the stride (padding bytes included), as the band kernel's walk does.
//
// The source rows are given from the top of the picture down, each once; a result
// row is written as soon as the last row of its blocks has been given. Each result
// row being made holds one row of column sums across the blocks' span, 16 bits a
// sum where the blocks are at most 257 rows tall, else 32 (or 64) bits; blocks of
// consecutive result rows can share a row, so a few are made at once.
class BlockZoom24 {
 public:
  // The zoom of `z` out of an image `imageHeight` rows tall at `stride` bytes a row.
  // ok() is false when its tables cannot be had.
  BlockZoom24(const ZoomGeometry& z, int imageHeight, size_t stride);
  BlockZoom24(const BlockZoom24&) = delete;
  BlockZoom24& operator=(const BlockZoom24&) = delete;
  ~BlockZoom24();
  bool ok() const { return data_ != nullptr; }

  // Picture rows `first` .. first + count - 1, the first at `top` and each next one
  // `stride` bytes lower in memory (a bottom-up image's order). Rows must come in
  // order; rows no block takes may be left out. Result rows go to `out` (newW x
  // newH), which may move between calls.
  void Take(int first, int count, const BYTE* top, const RowsOut& out);
  // The first picture row that result row i needs, and one past its last.
  int BlockTop(int i) const;
  int BlockEnd(int i) const;
  // Result rows written so far.
  int rowsDone() const { return done_; }

 private:
  void* Sums(int i) const;

  ZoomGeometry z_;
  int imageHeight_;
  size_t stride_;
  int bw_, bh_;
  size_t sumBytes_;
  size_t lo_ = 0, span_ = 0;
  int inFlight_ = 1;  // result rows whose blocks can share a source row, at most
  HGLOBAL block_ = nullptr;
  BYTE* data_ = nullptr;
  uint32_t* columns_ = nullptr;
  size_t* across_ = nullptr;
  uint32_t* pixels_ = nullptr;
  BYTE* sums_ = nullptr;
  int done_ = 0;     // result rows written
  int started_ = 0;  // result rows whose sums have had their first row
};

}  // namespace geometry
}  // namespace rastra
