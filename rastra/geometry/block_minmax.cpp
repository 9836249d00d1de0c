// DibBlockMxM: every pixel of a rectangle replaced by the extreme of the square block
// of image pixels around it, channel by channel or by luminance.
//
// The extreme of a (2r + 1) x (2r + 1) block is separable: the extreme of the row
// extremes. Rows are reduced by doubling (windows of 1, 2, 4, ... columns, then two
// overlapping windows make the block's width) and columns by the van Herk /
// Gil-Werman method (suffix extremes of each run of 2r + 1 rows combined with prefix
// extremes of the next run), so the cost per pixel grows with log r, not r^2.
//
// Luminance mode keeps the first pixel met, bottom row first and left to right, on a
// tie. Every combination below is written combine(earlier, later) with the earlier
// side winning ties; overlapping or split windows then pick the same pixel as a
// visit in that order would. Positions outside the image are padding elements that
// never change a result: for the maximum black with luminance 0, which can only
// win when every real pixel has luminance 0, and then the result is black anyway;
// for the minimum white with luminance 255, likewise.
#include "rastra/geometry/block_minmax.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "include/rastra.h"
#include "rastra/core/blocks.h"
#include "rastra/core/channels.h"
#include "rastra/core/dib.h"
#include "rastra/core/progress.h"
#include "rastra/core/rect_checks.h"
#include "rastra/core/status.h"

namespace rastra {
namespace geometry {
namespace {

constexpr int kMaxRadius = 64;

// Working rows hold "units". Channel mode: bytes, combined one by one, three per
// pixel for 24-bit images (their own bytes blue, green, red) and four for 16- and
// 32-bit images (blue, green, red, 0). Luminance mode: one 32-bit unit per pixel,
// Y << 24 | red << 16 | green << 8 | blue, combined on the top byte with ties
// going to the earlier unit.
struct ChannelMax {
  using Unit = uint8_t;
  static constexpr bool kLuminance = false;
  static constexpr Unit kPad = 0;
  static void Combine(Unit* out, const Unit* earlier, const Unit* later, int n) {
    for (int i = 0; i < n; i++) out[i] = std::max(earlier[i], later[i]);
  }
};

struct ChannelMin {
  using Unit = uint8_t;
  static constexpr bool kLuminance = false;
  static constexpr Unit kPad = 0xFF;
  static void Combine(Unit* out, const Unit* earlier, const Unit* later, int n) {
    for (int i = 0; i < n; i++) out[i] = std::min(earlier[i], later[i]);
  }
};

// Luminance units carry Y XOR 0x80 in their top byte, so that comparing them as
// signed 32-bit values (what SSE2 compares) orders them by Y.
constexpr uint32_t kLuminanceBias = 0x80000000;

struct LuminanceMax {
  using Unit = uint32_t;
  static constexpr bool kLuminance = true;
  static constexpr Unit kPad = 0 ^ kLuminanceBias;
  // The earlier unit wins unless the later one's luminance is strictly greater.
  static void Combine(Unit* out, const Unit* earlier, const Unit* later, int n) {
    for (int i = 0; i < n; i++) {
      Unit a = earlier[i], b = later[i];
      out[i] = (int32_t)(a | 0x00FFFFFF) >= (int32_t)b ? a : b;
    }
  }
  // The running maximum starts black with luminance 0 and only a strictly brighter
  // pixel replaces it.
  static uint32_t Final(Unit e) { return (e ^ kLuminanceBias) >> 24 == 0 ? 0 : e & 0x00FFFFFF; }
};

struct LuminanceMin {
  using Unit = uint32_t;
  static constexpr bool kLuminance = true;
  static constexpr Unit kPad = 0xFFFFFFFF ^ kLuminanceBias;
  // The earlier unit wins unless the later one's luminance is strictly smaller.
  static void Combine(Unit* out, const Unit* earlier, const Unit* later, int n) {
    for (int i = 0; i < n; i++) {
      Unit a = earlier[i], b = later[i];
      out[i] = (int32_t)(a & 0xFF000000) <= (int32_t)b ? a : b;
    }
  }
  static uint32_t Final(Unit e) {
    return (e ^ kLuminanceBias) >> 24 == 255 ? 0x00FFFFFF : e & 0x00FFFFFF;
  }
};

// What the worker needs of the source and result, read once.
struct Images {
  const BYTE* sourceBits;
  ptrdiff_t sourceStride;
  int width, height, bitCount;
  BYTE* resultBits;
  ptrdiff_t resultStride;
  ChannelLayout16 layout16;
  ChannelLayout32 layout32;
};

// Units per pixel: 24-bit channel mode works on the pixels' own three bytes.
template <class Op>
int UnitsPerPixel(int bitCount) {
  return Op::kLuminance ? 1 : bitCount == 24 ? 3 : 4;
}

// Units 0x00RRGGBB get their biased luminance in the top byte.
inline void AddLuminance(uint32_t* units, int n) {
  int i = 0;
#ifdef __SSE2__
  // 77 r + 150 g + 29 b + 128 is at most 65408: 16-bit products summed by pmaddwd.
  const __m128i low = _mm_set1_epi32(0x00FF00FF);
  const __m128i blueRed = _mm_set1_epi32(77 << 16 | 29);  // (b, r) pairs
  const __m128i greenZero = _mm_set1_epi32(150);          // (g, 0) pairs
  const __m128i half = _mm_set1_epi32(128), bias = _mm_set1_epi32((int)kLuminanceBias);
  for (; i + 4 <= n; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    __m128i br = _mm_and_si128(v, low), g = _mm_and_si128(_mm_srli_epi32(v, 8), low);
    __m128i sum = _mm_add_epi32(_mm_madd_epi16(br, blueRed), _mm_madd_epi16(g, greenZero));
    __m128i y = _mm_slli_epi32(_mm_srli_epi32(_mm_add_epi32(sum, half), 8), 24);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units + i),
                     _mm_or_si128(v, _mm_xor_si128(y, bias)));
  }
#endif
  for (; i < n; i++) {
    uint32_t v = units[i];
    units[i] = v | (Luminance(v >> 16, v >> 8 & 0xFF, v & 0xFF) << 24 ^ kLuminanceBias);
  }
}

// 24-bit pixels (3 bytes each) into units 0x00RRGGBB. No read passes the n pixels.
inline void SpreadPixels(const BYTE* p, int n, uint32_t* units) {
  int i = 0;
#ifdef __SSE2__
  // Four pixels from 16 bytes read: pixel k sits k bytes lower in x shifted up by k.
  const __m128i lane0 = _mm_set_epi32(0, 0, 0, 0x00FFFFFF);
  const __m128i lane1 = _mm_slli_si128(lane0, 4), lane2 = _mm_slli_si128(lane0, 8);
  const __m128i lane3 = _mm_slli_si128(lane0, 12);
  for (; 3 * i + 16 <= 3 * n; i += 4) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * i));
    __m128i v = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(x, lane0), _mm_and_si128(_mm_slli_si128(x, 1), lane1)),
        _mm_or_si128(_mm_and_si128(_mm_slli_si128(x, 2), lane2),
                     _mm_and_si128(_mm_slli_si128(x, 3), lane3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units + i), v);
  }
#endif
  for (; i < n; i++) units[i] = p[3 * i] | p[3 * i + 1] << 8 | p[3 * i + 2] << 16;
}

// Luminance units back into 24-bit pixels, each passed through Op::Final. Nothing
// past the count pixels is written.
template <class Op>
inline void PackPixels(const uint32_t* units, int count, BYTE* p) {
  int i = 0;
#ifdef __SSE2__
  const __m128i lane0 = _mm_set_epi32(0, 0, 0, 0x00FFFFFF);
  const __m128i lane1 = _mm_slli_si128(lane0, 4), lane2 = _mm_slli_si128(lane0, 8);
  const __m128i lane3 = _mm_slli_si128(lane0, 12);
  // The biased top byte of a unit whose extreme stays at its start value.
  const __m128i start = _mm_set1_epi32(Op::kPad >> 24);
  for (; 3 * i + 16 <= 3 * count; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    __m128i unchanged = _mm_cmpeq_epi32(_mm_srli_epi32(v, 24), start);
    // Maximum: black; minimum: white.
    v = Op::kPad == LuminanceMax::kPad ? _mm_andnot_si128(unchanged, v)
                                       : _mm_or_si128(v, unchanged);
    __m128i x = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(v, lane0), _mm_srli_si128(_mm_and_si128(v, lane1), 1)),
        _mm_or_si128(_mm_srli_si128(_mm_and_si128(v, lane2), 2),
                     _mm_srli_si128(_mm_and_si128(v, lane3), 3)));
    // 16 bytes stored, 12 of them pixels; the other 4 are rewritten by the next group.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 3 * i), x);
  }
#endif
  for (; i < count; i++) {
    uint32_t e = Op::Final(units[i]);
    p[3 * i] = (BYTE)e, p[3 * i + 1] = (BYTE)(e >> 8), p[3 * i + 2] = (BYTE)(e >> 16);
  }
}

// Stores pixel (r, g, b) as the units of a 16- or 32-bit image, or of any
// image in luminance mode.
template <class Op>
inline void PutUnits(typename Op::Unit* o, unsigned r, unsigned g, unsigned b) {
  if constexpr (Op::kLuminance) {
    *o = (Luminance(r, g, b) << 24 ^ kLuminanceBias) | r << 16 | g << 8 | b;
  } else {
    o[0] = (uint8_t)b, o[1] = (uint8_t)g, o[2] = (uint8_t)r, o[3] = 0;
  }
}

// Source memory row `row`, image columns first .. first + count - 1, as units;
// positions outside the image become padding.
template <class Op>
void DecodeRow(const Images& im, int row, int first, int count, typename Op::Unit* out) {
  const int u = UnitsPerPixel<Op>(im.bitCount);
  int begin = std::max(first, 0), end = std::min(first + count, im.width);
  if (row < 0 || row >= im.height || begin >= end) {
    std::fill(out, out + (ptrdiff_t)count * u, Op::kPad);
    return;
  }
  std::fill(out, out + (ptrdiff_t)(begin - first) * u, Op::kPad);
  std::fill(out + (ptrdiff_t)(end - first) * u, out + (ptrdiff_t)count * u, Op::kPad);
  typename Op::Unit* o = out + (ptrdiff_t)(begin - first) * u;
  const BYTE* p = im.sourceBits + (ptrdiff_t)row * im.sourceStride;
  int n = end - begin;
  switch (im.bitCount) {
    case 24:
      p += 3 * (ptrdiff_t)begin;
      if constexpr (!Op::kLuminance) {
        memcpy(o, p, 3 * (size_t)n);
      } else {
        SpreadPixels(p, n, o);
        AddLuminance(o, n);
      }
      break;
    case 16: {
      const ChannelLayout16& l = im.layout16;
      p += 2 * (ptrdiff_t)begin;
      for (int i = 0; i < n; i++, p += 2) {
        unsigned v = LoadLe16(p);
        PutUnits<Op>(o + (ptrdiff_t)i * u, DecodeChannel(l, kRed, v) & 0xFF,
                     DecodeChannel(l, kGreen, v) & 0xFF, DecodeChannel(l, kBlue, v) & 0xFF);
      }
      break;
    }
    default: {  // 32
      const ChannelLayout32& l = im.layout32;
      p += 4 * (ptrdiff_t)begin;
      for (int i = 0; i < n; i++, p += 4) {
        DWORD v = LoadLe32(p);
        PutUnits<Op>(o + (ptrdiff_t)i * u, DecodeChannel(l, kRed, v), DecodeChannel(l, kGreen, v),
                     DecodeChannel(l, kBlue, v));
      }
      break;
    }
  }
}

// The (r, g, b) of the pixel whose units start at `in`.
template <class Op>
inline uint32_t GetRgb(const typename Op::Unit* in) {
  if constexpr (Op::kLuminance) {
    return Op::Final(*in);
  } else {
    return (uint32_t)in[2] << 16 | in[1] << 8 | in[0];
  }
}

// Result memory row `row`, columns first .. first + count - 1, from units.
template <class Op>
void EncodeRow(const Images& im, int row, int first, int count, const typename Op::Unit* in) {
  const int u = UnitsPerPixel<Op>(im.bitCount);
  BYTE* p = im.resultBits + (ptrdiff_t)row * im.resultStride;
  switch (im.bitCount) {
    case 24:
      p += 3 * (ptrdiff_t)first;
      if constexpr (!Op::kLuminance) {
        memcpy(p, in, 3 * (size_t)count);
      } else {
        PackPixels<Op>(in, count, p);
      }
      break;
    case 16:
      p += 2 * (ptrdiff_t)first;
      for (int i = 0; i < count; i++, p += 2) {
        uint32_t e = GetRgb<Op>(in + (ptrdiff_t)i * u);
        unsigned v = EncodePixel16(im.layout16, e >> 16 & 0xFF, e >> 8 & 0xFF, e & 0xFF);
        StoreLe16(p, v);
      }
      break;
    default:  // 32
      p += 4 * (ptrdiff_t)first;
      for (int i = 0; i < count; i++, p += 4) {
        uint32_t e = GetRgb<Op>(in + (ptrdiff_t)i * u);
        DWORD v = EncodePixel32(im.layout32, e >> 16 & 0xFF, e >> 8 & 0xFF, e & 0xFF);
        StoreLe32(p, v);
      }
      break;
  }
}

// Working storage of one tile, in units of 4 bytes or less: two runs of `block`
// rows (the run being emitted, reduced in place to its suffix extremes, and the
// next run, read ahead for the prefix extremes), two padded input rows and one
// prefix row.
template <class Unit>
struct Workspace {
  Unit* runs[2];
  Unit* input[2];
  Unit* prefix;

  // Bytes for rows of `rowUnits` (padded rows: `inputUnits`).
  static int64_t Bytes(int block, int64_t rowUnits, int64_t inputUnits) {
    return (int64_t)sizeof(Unit) * (2 * block * rowUnits + 2 * inputUnits + rowUnits);
  }
  Workspace(BYTE* base, int block, ptrdiff_t rowUnits, ptrdiff_t inputUnits) {
    runs[0] = reinterpret_cast<Unit*>(base);
    runs[1] = runs[0] + block * rowUnits;
    input[0] = runs[1] + block * rowUnits;
    input[1] = input[0] + inputUnits;
    prefix = input[1] + inputUnits;
  }
};

template <class Op>
class TileFilter {
  using Unit = typename Op::Unit;

 public:
  // The tile's result columns start at resultColumn, over image column firstColumn.
  TileFilter(const Images& im, const Workspace<Unit>& ws, int radius, int bottomRow, int rows,
             int firstColumn, int resultColumn, int columns)
      : im_(im),
        ws_(ws),
        radius_(radius),
        block_(2 * radius + 1),
        bottomRow_(bottomRow),
        rows_(rows),
        firstColumn_(firstColumn),
        resultColumn_(resultColumn),
        columns_(columns),
        units_(UnitsPerPixel<Op>(im.bitCount)),
        rowUnits_(columns * units_) {}

  // Emits result memory rows 0 .. rows - 1 of this tile's columns; `rowDone` is
  // called after each.
  template <class RowDone>
  void Run(RowDone rowDone) {
    const int k = block_;
    for (int s = 0; s < rows_; s += k) {
      ProduceThrough(s + k - 1);
      Unit* run = RunRow(s);
      // Suffix extremes in place: run row t becomes the extreme of rows s + t .. s + k - 1.
      for (int t = k - 2; t >= 0; t--) {
        Unit* row = run + (ptrdiff_t)t * rowUnits_;
        Op::Combine(row, row, row + rowUnits_, rowUnits_);
      }
      Emit(s, run);
      rowDone();
      // Output i covers rows i .. i + k - 1: the suffix of this run from i, and the
      // prefix of the next run up to i + k - 1.
      for (int i = s + 1; i < std::min(s + k, rows_); i++) {
        int last = i + k - 1;
        ProduceThrough(last);
        if (i == s + 1) {
          memcpy(ws_.prefix, RunRow(last), sizeof(Unit) * rowUnits_);
        } else {
          Op::Combine(ws_.prefix, ws_.prefix, RunRow(last), rowUnits_);
        }
        Unit* out = RunRow(i);  // its suffix, no longer needed once emitted
        Op::Combine(out, out, ws_.prefix, rowUnits_);
        Emit(i, out);
        rowDone();
      }
    }
  }

 private:
  // Padded row j (0 .. rows + 2r - 1) of the tile, in the run buffer of its run.
  Unit* RunRow(int j) { return ws_.runs[(j / block_) & 1] + (ptrdiff_t)(j % block_) * rowUnits_; }

  void ProduceThrough(int j) {
    for (; produced_ <= j; produced_++) ReduceRow(produced_, RunRow(produced_));
  }

  // Padded row j reduced horizontally: out's pixel c is the extreme of the block's
  // width around result column c.
  void ReduceRow(int j, Unit* out) {
    const int width = columns_ + 2 * radius_;
    Unit* current = ws_.input[0];
    Unit* other = ws_.input[1];
    DecodeRow<Op>(im_, bottomRow_ - radius_ + j, firstColumn_ - radius_, width, current);
    // Pixel c of current is the extreme of pixels c .. c + span - 1, for the first
    // width - span + 1 pixels.
    int span = 1;
    while (2 * span <= block_) {
      Op::Combine(other, current, current + span * units_, (width - 2 * span + 1) * units_);
      std::swap(current, other);
      span *= 2;
    }
    Op::Combine(out, current, current + (block_ - span) * units_, rowUnits_);
  }

  void Emit(int i, const Unit* row) { EncodeRow<Op>(im_, i, resultColumn_, columns_, row); }

  const Images& im_;
  const Workspace<Unit>& ws_;
  int radius_, block_, bottomRow_, rows_, firstColumn_, resultColumn_, columns_;
  int units_, rowUnits_;
  int produced_ = 0;
};

template <class Op>
void FilterTiles(const Images& im, BYTE* work, int x, int bottomRow, int w, int h, int radius,
                 int tileColumns, Progress& progress) {
  const int units = UnitsPerPixel<Op>(im.bitCount);
  Workspace<typename Op::Unit> ws(work, 2 * radius + 1, (ptrdiff_t)tileColumns * units,
                                  ((ptrdiff_t)tileColumns + 2 * radius) * units);
  int tiles = (w + tileColumns - 1) / tileColumns;
  int64_t total = (int64_t)tiles * h, done = 0;
  for (int t = 0; t < tiles; t++) {
    int first = t * tileColumns;
    int columns = std::min(tileColumns, w - first);
    TileFilter<Op> tile(im, ws, radius, bottomRow, h, x + first, first, columns);
    // Row `done` of `total` offers done x 100 / total, as a visit before each row would.
    tile.Run([&] { progress.Step((int)(done++ * 100 / total)); });
  }
}

// bottomRow: the memory row of the rectangle's bottom row.
void Filter(const Images& im, BYTE* work, int x, int bottomRow, int w, int h, int radius,
            bool maximum, bool luminance, int tileColumns) {
  Progress progress;
  if (luminance && maximum) {
    FilterTiles<LuminanceMax>(im, work, x, bottomRow, w, h, radius, tileColumns, progress);
  } else if (luminance) {
    FilterTiles<LuminanceMin>(im, work, x, bottomRow, w, h, radius, tileColumns, progress);
  } else if (maximum) {
    FilterTiles<ChannelMax>(im, work, x, bottomRow, w, h, radius, tileColumns, progress);
  } else {
    FilterTiles<ChannelMin>(im, work, x, bottomRow, w, h, radius, tileColumns, progress);
  }
  progress.End();
}

}  // namespace

HGLOBAL BlockMxM(HGLOBAL source, int x, int y, int w, int h, int radius, bool maximum,
                 bool luminance, int tileColumns, int* status) {
  DibView src(source);
  if (!src.ok()) return FailWith(status, NoImage);
  OwnedBlock result(DibMemAllocEx(w, h, src.bitCount()));
  if (!result) return FailWith(status, OutOfMemory);
  int columns = std::min(tileColumns, w);
  // At most 4 bytes per pixel: four byte units or one 32-bit unit.
  int64_t bytes =
      Workspace<uint32_t>::Bytes(2 * radius + 1, columns, (int64_t)columns + 2 * radius);
  OwnedBlock work(GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)bytes));
  bool filtered = false;
  if (work) {
    DibView out(result.get());
    GlobalLockGuard workLock(work.get());
    if (out.ok() && workLock) {
      CopyBitFields(out.header(), src.header());
      Images im{src.bits(),   src.stride(), src.width(), src.height(), src.bitCount(), out.bits(),
                out.stride(), {},           {}};
      if (im.bitCount == 16) im.layout16 = GetChannelLayout16(src.header());
      if (im.bitCount == 32) im.layout32 = GetChannelLayout32(src.header());
      Filter(im, workLock.data(), x, src.height() - y - h, w, h, radius, maximum, luminance,
             columns);
      filtered = true;
    }
  }
  if (!filtered) return FailWith(status, OutOfMemory);
  StoreStatus(status, Ok);
  return result.release();
}

}  // namespace geometry
}  // namespace rastra

using namespace rastra;

HGLOBAL RASTRA_API DibBlockMxM(HGLOBAL dib, int x, int y, int w, int h, int radius, int extreme,
                               int kind, int* status) {
  int code = CheckRect16to32(dib, x, y, w, h);
  if (code == Ok && (radius < 1 || radius > geometry::kMaxRadius)) code = InvalidParameter;
  if (code != Ok) {
    StoreStatus(status, code);
    return nullptr;
  }
  return geometry::BlockMxM(dib, x, y, w, h, radius, extreme != 0, kind != 0,
                            geometry::BlockMxMTileColumns(w, radius), status);
}
