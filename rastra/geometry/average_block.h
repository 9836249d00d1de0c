// The block-average kernels shared by Dib24ZoomEx2 and DibMosaicEx2: the per-channel
// truncated mean of a block of source pixels, packed back into one pixel.
//
// A block is given by the byte offset of its top row from the start of the pixel
// array (a memory row: lower addresses lie further down the picture), the byte
// offset of its left pixel within the row, the stride, and its size bw x bh. The walk
// stops at the edges of the stored image, never of a rectangle: a row takes pixels
// only while they lie wholly within the stride (so whole pixels that fit into a
// row's padding bytes are taken too), and the walk ends after the bottom memory row
// (an offset below one stride). Nothing beyond the pixel array is read.
//
// Both users average many blocks that share their rows (a row of result pixels, a
// row of cells), so the kernels take such a band of blocks at once and visit each
// source row once, from left to right, rather than block by block down 2 x bh rows
// of memory at a time. The sums, and so the results, are those of one block at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rastra/core/channels.h"

namespace rastra {
namespace geometry {

// Blocks of bw x bh pixels whose top rows all lie at `rowOffset`.
struct Band {
  size_t rowOffset;
  size_t stride;
  int bw, bh;
};

// Averages `count` blocks of a band, the k-th with its left pixel at byte offset
// columns[k] of the row, into pixels[k]: the averaged pixel in the low bytes as the
// image stores it (little-endian), blue, green, red for 24 bits, the 16- or 32-bit
// word otherwise. A block that holds no pixel (its left pixel beyond the stride)
// averages to 0.
void AverageBlocks24(const BYTE* bits, const Band& band, const uint32_t* columns, size_t count,
                     uint32_t* pixels);
void AverageBlocks16(const BYTE* bits, const Band& band, const uint32_t* columns, size_t count,
                     const ChannelLayout16& layout, uint32_t* pixels);
void AverageBlocks32(const BYTE* bits, const Band& band, const uint32_t* columns, size_t count,
                     const ChannelLayout32& layout, uint32_t* pixels);

// The pieces of the 24-bit kernel, for a zoom that receives its rows a few at a
// time (the streamed decode-and-zoom) as well as one that holds the whole image.
// The pixels of a block's row that the walk takes from byte offset `column`.
size_t BlockPixelsInRow(const Band& band, size_t column, size_t bytesPerPixel);
// Bytes of one column sum for blocks of `rows` rows: 2 up to 257 rows, 4 up to 2^24
// rows, else 8.
size_t ColumnSumBytes(size_t rows);
// Adds `rows` rows (the first at `top`, each next one `stride` bytes lower) byte by
// byte into span column sums of sumBytes each; with `start` the sums are set from
// the first row instead.
void AddToColumnSums(const BYTE* top, size_t stride, size_t rows, size_t span, bool start,
                     size_t sumBytes, void* sums);
// The mean of each of `count` blocks of `rows` rows out of column sums that begin at
// byte `lo` of the row: block k takes across[k] pixels from byte columns[k] (none:
// 0). The same sums, and so the same pixels, as the band kernel's.
void PackColumnSums24(const void* sums, size_t sumBytes, size_t rows, const uint32_t* columns,
                      const size_t* across, size_t count, size_t lo, uint32_t* pixels);

// One block.
uint32_t AverageBlock24(const BYTE* bits, const Band& band, uint32_t column);
uint32_t AverageBlock16(const BYTE* bits, const Band& band, uint32_t column,
                        const ChannelLayout16& layout);
uint32_t AverageBlock32(const BYTE* bits, const Band& band, uint32_t column,
                        const ChannelLayout32& layout);

// The depth's kernel (16, 24 or 32 bits) with the source's layout, read once.
class BlockAverager {
 public:
  explicit BlockAverager(const BITMAPINFOHEADER* source);
  void operator()(const BYTE* bits, const Band& band, const uint32_t* columns, size_t count,
                  uint32_t* pixels) const;

 private:
  int bitCount_;
  ChannelLayout16 layout16_;
  ChannelLayout32 layout32_;
};

}  // namespace geometry
}  // namespace rastra
