// AverageBlock16, AverageBlock24 and AverageBlock32, over bands of blocks.
#include "rastra/geometry/average_block.h"

#include <string.h>

#include <type_traits>

namespace rastra {
namespace geometry {
namespace {

// Blocks are summed this many at a time, their sums kept on the stack.
constexpr size_t kChunk = 64;
// Runs of pixels short enough for 32-bit partial sums of 8-bit channels.
constexpr size_t kRun = 1 << 16;

size_t PixelsInRow(const Band& band, size_t column, size_t bytesPerPixel) {
  return BlockPixelsInRow(band, column, bytesPerPixel);
}

// Rows the walk takes: from the top row down, at most bh, ending at the bottom row.
size_t RowsInBand(const Band& band) {
  if (band.stride == 0 || band.bh < 1 || band.bw < 1) return 0;
  size_t below = band.rowOffset / band.stride + 1;
  return below < (size_t)band.bh ? below : (size_t)band.bh;
}

// Sums are 64-bit: a block of a large image may hold more than 2^24 pixels of 255.
struct Sums {
  uint64_t c[3];
};

unsigned Mean(uint64_t sum, uint64_t count) { return count == 0 ? 0 : (unsigned)(sum / count); }

// Adds n 24-bit pixels at p to the sums, channel by channel in byte order.
inline void AddRow24(const BYTE* p, size_t n, Sums& sums) {
  for (size_t start = 0; start < n; start += kRun) {
    size_t end = start + kRun < n ? start + kRun : n;
    uint32_t s0 = 0, s1 = 0, s2 = 0;
    for (const BYTE *q = p + 3 * start, *stop = p + 3 * end; q < stop; q += 3) {
      s0 += q[0];
      s1 += q[1];
      s2 += q[2];
    }
    sums.c[0] += s0;
    sums.c[1] += s1;
    sums.c[2] += s2;
  }
}

// Adds n 16- or 32-bit pixels at p to the sums (red, green, blue) through the layout.
template <typename Word, typename Layout>
inline void AddRowWords(const BYTE* p, size_t n, const Layout& layout, Sums& sums) {
  for (size_t start = 0; start < n; start += kRun) {
    size_t end = start + kRun < n ? start + kRun : n;
    uint32_t s[3] = {0, 0, 0};
    for (size_t j = start; j < end; j++) {
      Word pixel;
      memcpy(&pixel, p + sizeof(Word) * j, sizeof(Word));
      for (int c = 0; c < 3; c++) s[c] += DecodeChannel(layout, c, pixel);
    }
    for (int c = 0; c < 3; c++) sums.c[c] += s[c];
  }
}

// Sums up to kChunk blocks of a band, row by row, and hands each block's sums and
// pixel count to `pack`.
template <typename AddRow, typename Pack>
void AverageChunks(const BYTE* bits, const Band& band, const uint32_t* columns, size_t count,
                   size_t bytesPerPixel, AddRow addRow, Pack pack, uint32_t* pixels) {
  size_t rows = RowsInBand(band);
  for (size_t first = 0; first < count; first += kChunk) {
    size_t n = count - first < kChunk ? count - first : kChunk;
    Sums sums[kChunk] = {};
    size_t across[kChunk];
    for (size_t k = 0; k < n; k++) across[k] = PixelsInRow(band, columns[first + k], bytesPerPixel);
    const BYTE* row = bits + band.rowOffset;
    for (size_t r = 0; r < rows; r++, row -= band.stride) {
      for (size_t k = 0; k < n; k++) addRow(row + columns[first + k], across[k], sums[k]);
    }
    for (size_t k = 0; k < n; k++) pixels[first + k] = pack(sums[k], (uint64_t)across[k] * rows);
  }
}

uint32_t Pack24(const Sums& s, uint64_t n) {
  return Mean(s.c[0], n) | Mean(s.c[1], n) << 8 | Mean(s.c[2], n) << 16;
}

// 24-bit blocks whose columns lie close together are summed in two steps: the rows
// of the band are first added byte by byte into one row of column sums (a plain
// loop over contiguous bytes, which the compiler vectorises), and then each block
// adds up its pixels in that row. The sums are the same as pixel by pixel.
//
// A column sum holds `rows` bytes of up to 255: 16 bits suffice up to 257 rows (the
// thumbnail's blocks are a few dozen rows), and take half the additions and half
// the space of 32 bits; 32 bits hold 2^24 rows.
constexpr size_t kRows16 = 65535 / 255;
constexpr size_t kRows32 = (size_t)1 << 24;
// Bytes a group of blocks may span. A group should cover whole rows of a
// camera-sized image (a 4000-pixel row is 12000 bytes): each row is then read in
// one stretch, which the hardware prefetch follows, rather than a page at a time.
// 16-bit sums take 32 KiB of stack for it.
constexpr size_t kSpan16 = 16384;
constexpr size_t kSpan32 = 4096;
// Blocks in one group.
constexpr size_t kGroup = 256;

size_t SpanLimit(size_t rows) { return rows <= kRows16 ? kSpan16 : kSpan32; }

// Adds N rows, the first at `row`, each one stride below the last, into the sums:
// the sums are loaded and stored once per N rows.
template <int N, typename Sum>
void AddRows(const BYTE* row, size_t stride, size_t span, Sum* sums) {
  using Wide = typename std::conditional<sizeof(Sum) <= 4, unsigned, uint64_t>::type;
  const BYTE* p[N];
  for (int k = 0; k < N; k++) p[k] = row - k * stride;
  for (size_t i = 0; i < span; i++) {
    Wide t = sums[i];
    for (int k = 0; k < N; k++) t += p[k][i];
    sums[i] = (Sum)t;
  }
}

// Sets sums[0 .. span) to the sums of `rows` rows, the first at `row`, eight rows a
// pass (more passes cost more in loads and stores of the sums than they save;
// fewer rows a pass, or all rows down one column stretch at a time, read slower).
// With `start` false the rows are added to the sums already there.
template <typename Sum>
void SumColumns(const BYTE* row, size_t stride, size_t rows, size_t span, Sum* sums,
                bool start = true) {
  size_t r = 0;
  if (start && rows > 0) {
    for (size_t i = 0; i < span; i++) sums[i] = row[i];
    r = 1;
  }
  for (; r + 8 <= rows; r += 8) AddRows<8>(row - r * stride, stride, span, sums);
  if (r + 4 <= rows) AddRows<4>(row - r * stride, stride, span, sums), r += 4;
  if (r + 2 <= rows) AddRows<2>(row - r * stride, stride, span, sums), r += 2;
  if (r < rows) AddRows<1>(row - r * stride, stride, span, sums);
}

// Each block's pixels out of the column sums; `across` as in AverageChunks.
template <typename Sum>
void PackFromColumns(const Sum* sums, size_t rows, const uint32_t* columns, const size_t* across,
                     size_t n, size_t lo, uint32_t* pixels) {
  for (size_t k = 0; k < n; k++) {
    Sums block = {};
    if (across[k] == 0) {
      pixels[k] = 0;
      continue;
    }
    const Sum* p = sums + (columns[k] - lo);
    for (size_t j = 0; j < across[k]; j++, p += 3) {
      block.c[0] += p[0];
      block.c[1] += p[1];
      block.c[2] += p[2];
    }
    pixels[k] = Pack24(block, (uint64_t)across[k] * rows);
  }
}

// Blocks first .. first + n - 1 through the column sums, `rows` at least 1 and at
// most kRows32, spanning bytes lo .. hi of the row.
void AverageGroup24(const BYTE* bits, const Band& band, size_t rows, const uint32_t* columns,
                    const size_t* across, size_t n, size_t lo, size_t hi, uint32_t* pixels) {
  const BYTE* row = bits + band.rowOffset + lo;
  if (rows <= kRows16) {
    uint16_t sums[kSpan16];
    SumColumns(row, band.stride, rows, hi - lo, sums);
    PackFromColumns(sums, rows, columns, across, n, lo, pixels);
  } else {
    uint32_t sums[kSpan32];
    SumColumns(row, band.stride, rows, hi - lo, sums);
    PackFromColumns(sums, rows, columns, across, n, lo, pixels);
  }
}

}  // namespace

size_t BlockPixelsInRow(const Band& band, size_t column, size_t bytesPerPixel) {
  if (column + bytesPerPixel > band.stride) return 0;
  size_t fit = (band.stride - column) / bytesPerPixel;
  return fit < (size_t)band.bw ? fit : (size_t)band.bw;
}

size_t ColumnSumBytes(size_t rows) {
  return rows <= kRows16 ? sizeof(uint16_t) : rows <= kRows32 ? sizeof(uint32_t) : sizeof(uint64_t);
}

void AddToColumnSums(const BYTE* top, size_t stride, size_t rows, size_t span, bool start,
                     size_t sumBytes, void* sums) {
  switch (sumBytes) {
    case 2:
      return SumColumns(top, stride, rows, span, static_cast<uint16_t*>(sums), start);
    case 4:
      return SumColumns(top, stride, rows, span, static_cast<uint32_t*>(sums), start);
    default:
      return SumColumns(top, stride, rows, span, static_cast<uint64_t*>(sums), start);
  }
}

void PackColumnSums24(const void* sums, size_t sumBytes, size_t rows, const uint32_t* columns,
                      const size_t* across, size_t count, size_t lo, uint32_t* pixels) {
  switch (sumBytes) {
    case 2:
      return PackFromColumns(static_cast<const uint16_t*>(sums), rows, columns, across, count, lo,
                             pixels);
    case 4:
      return PackFromColumns(static_cast<const uint32_t*>(sums), rows, columns, across, count, lo,
                             pixels);
    default:
      return PackFromColumns(static_cast<const uint64_t*>(sums), rows, columns, across, count, lo,
                             pixels);
  }
}

void AverageBlocks24(const BYTE* bits, const Band& band, const uint32_t* columns, size_t count,
                     uint32_t* pixels) {
  size_t rows = RowsInBand(band);
  size_t k = 0;
  while (k < count) {
    // Gather the blocks from k on that fit, with their reach, into one span of bytes.
    // A block without pixels (left pixel beyond the stride) reads nothing, so it
    // does not widen the span.
    size_t across[kGroup];
    size_t lo = SIZE_MAX, hi = 0, n = 0, limit = SpanLimit(rows);
    while (k + n < count && n < kGroup) {
      size_t column = columns[k + n], reach = PixelsInRow(band, column, 3);
      if (reach > 0) {
        size_t newLo = column < lo ? column : lo, end = column + 3 * reach;
        size_t newHi = end > hi ? end : hi;
        if (newHi - newLo > limit && n > 0) break;
        lo = newLo, hi = newHi;
      }
      across[n++] = reach;
    }
    if (hi < lo) lo = hi;  // no block with pixels: an empty span
    if (hi - lo <= limit && rows >= 1 && rows <= kRows32) {
      AverageGroup24(bits, band, rows, columns + k, across, n, lo, hi, pixels + k);
    } else {
      AverageChunks(bits, band, columns + k, n, 3, AddRow24, Pack24, pixels + k);
    }
    k += n;
  }
}

void AverageBlocks16(const BYTE* bits, const Band& band, const uint32_t* columns, size_t count,
                     const ChannelLayout16& layout, uint32_t* pixels) {
  AverageChunks(
      bits, band, columns, count, 2,
      [&](const BYTE* p, size_t n, Sums& s) { AddRowWords<WORD>(p, n, layout, s); },
      [&](const Sums& s, uint64_t n) -> uint32_t {
        return EncodePixel16(layout, Mean(s.c[kRed], n), Mean(s.c[kGreen], n), Mean(s.c[kBlue], n));
      },
      pixels);
}

void AverageBlocks32(const BYTE* bits, const Band& band, const uint32_t* columns, size_t count,
                     const ChannelLayout32& layout, uint32_t* pixels) {
  AverageChunks(
      bits, band, columns, count, 4,
      [&](const BYTE* p, size_t n, Sums& s) { AddRowWords<DWORD>(p, n, layout, s); },
      [&](const Sums& s, uint64_t n) -> uint32_t {
        return EncodePixel32(layout, Mean(s.c[kRed], n), Mean(s.c[kGreen], n), Mean(s.c[kBlue], n));
      },
      pixels);
}

uint32_t AverageBlock24(const BYTE* bits, const Band& band, uint32_t column) {
  uint32_t pixel;
  AverageBlocks24(bits, band, &column, 1, &pixel);
  return pixel;
}

uint32_t AverageBlock16(const BYTE* bits, const Band& band, uint32_t column,
                        const ChannelLayout16& layout) {
  uint32_t pixel;
  AverageBlocks16(bits, band, &column, 1, layout, &pixel);
  return pixel;
}

uint32_t AverageBlock32(const BYTE* bits, const Band& band, uint32_t column,
                        const ChannelLayout32& layout) {
  uint32_t pixel;
  AverageBlocks32(bits, band, &column, 1, layout, &pixel);
  return pixel;
}

BlockAverager::BlockAverager(const BITMAPINFOHEADER* source)
    : bitCount_(source->biBitCount), layout16_(), layout32_() {
  if (bitCount_ == 16) layout16_ = GetChannelLayout16(source);
  if (bitCount_ == 32) layout32_ = GetChannelLayout32(source);
}

void BlockAverager::operator()(const BYTE* bits, const Band& band, const uint32_t* columns,
                               size_t count, uint32_t* pixels) const {
  switch (bitCount_) {
    case 16:
      return AverageBlocks16(bits, band, columns, count, layout16_, pixels);
    case 24:
      return AverageBlocks24(bits, band, columns, count, pixels);
    default:
      return AverageBlocks32(bits, band, columns, count, layout32_, pixels);
  }
}

}  // namespace geometry
}  // namespace rastra
