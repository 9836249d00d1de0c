#include "rastra/jpeg/encoder_samples.h"

#include <string.h>

#include <algorithm>

#if !defined(__SSE2__)
#error "the encoder's kernels are written for SSE2, which every target has"
#endif
#include <emmintrin.h>
#include <xmmintrin.h>

#include "rastra/core/channels.h"
#include "rastra/core/simd_level.h"
#include "rastra/jpeg/encoder_avx2.h"
#include "rastra/jpeg/encoder_state.h"

namespace rastra {
namespace jpeg {
namespace encoder {

namespace {

struct YCbCr8 {
  __m128i y, cb, cr;
};

inline YCbCr8 Convert8(__m128i B, __m128i G, __m128i R) {
  const __m128i k77 = _mm_set1_epi16(77), k150 = _mm_set1_epi16(150), k29 = _mm_set1_epi16(29);
  const __m128i k128 = _mm_set1_epi16(128), k127 = _mm_set1_epi16(127);
  const __m128i k85 = _mm_set1_epi16(85), k43 = _mm_set1_epi16(43);
  const __m128i k107 = _mm_set1_epi16(107), k21 = _mm_set1_epi16(21);
  __m128i luma = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(R, k77), _mm_mullo_epi16(G, k150)),
                               _mm_add_epi16(_mm_mullo_epi16(B, k29), k128));
  luma = _mm_sub_epi16(_mm_srli_epi16(luma, 8), k128);
  __m128i blue = _mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(B, 7), k127),
                               _mm_add_epi16(_mm_mullo_epi16(G, k85), _mm_mullo_epi16(R, k43)));
  __m128i red = _mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(R, 7), k127),
                              _mm_add_epi16(_mm_mullo_epi16(G, k107), _mm_mullo_epi16(B, k21)));
  return {luma, _mm_srai_epi16(blue, 8), _mm_srai_epi16(red, 8)};
}

inline void Store8(int16_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }

}  // namespace

// Level-shifted YCbCr (JFIF weights scaled by 256) of `count` pixels (8 or 16);
// each result is in -128..127. Every intermediate fits 16 bits: the luma sum is
// at most 65408 unsigned, and each chroma sum lies in -32640..32767 whatever
// order its terms are added in, so 16-bit lanes compute them exactly.
void ConvertRow(const int16_t* b, const int16_t* g, const int16_t* r, int16_t* y, int16_t* cb,
                int16_t* cr, int count) {
  for (int j = 0; j < count; j += 8) {
    YCbCr8 c = Convert8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + j)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + j)));
    Store8(y + j, c.y);
    Store8(cb + j, c.cb);
    Store8(cr + j, c.cr);
  }
}

void ConvertRowScalar(const int16_t* b, const int16_t* g, const int16_t* r, int16_t* y, int16_t* cb,
                      int16_t* cr, int count) {
  for (int j = 0; j < count; j++) {
    y[j] = (int16_t)((int)Luminance(r[j], g[j], b[j]) - 128);
    cb[j] = (int16_t)((128 * b[j] - 85 * g[j] - 43 * r[j] + 127) >> 8);
    cr[j] = (int16_t)((128 * r[j] - 107 * g[j] - 21 * b[j] + 127) >> 8);
  }
}

namespace {

// Four BGR pixels from 12 bytes at the start of `v` (its other bytes ignored), one
// per 32-bit lane as blue | green << 8 | red << 16: lane k takes bytes 3k .. 3k + 2.
inline __m128i SpreadPixels(__m128i v) {
  const __m128i m0 = _mm_setr_epi32(0xFFFFFF, 0, 0, 0), m1 = _mm_setr_epi32(0, 0xFFFFFF, 0, 0);
  const __m128i m2 = _mm_setr_epi32(0, 0, 0xFFFFFF, 0), m3 = _mm_setr_epi32(0, 0, 0, 0xFFFFFF);
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(v, m0), _mm_and_si128(_mm_slli_si128(v, 1), m1)),
                      _mm_or_si128(_mm_and_si128(_mm_slli_si128(v, 2), m2),
                                   _mm_and_si128(_mm_slli_si128(v, 3), m3)));
}

// Eight BGR pixels (24 bytes, none read beyond them) into 16-bit blue, green, red.
inline void Deinterleave8(const BYTE* p, __m128i* B, __m128i* G, __m128i* R) {
  __m128i low = SpreadPixels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  __m128i high =
      SpreadPixels(_mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 4));
  const __m128i byte = _mm_set1_epi32(0xFF);
  *B = _mm_packs_epi32(_mm_and_si128(low, byte), _mm_and_si128(high, byte));
  *G = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(low, 8), byte),
                       _mm_and_si128(_mm_srli_epi32(high, 8), byte));
  *R = _mm_packs_epi32(_mm_srli_epi32(low, 16), _mm_srli_epi32(high, 16));
}

}  // namespace

void ConvertPixelsSse2(const BYTE* p0, const BYTE* p1, int16_t* planes, int o0, int o1) {
  const BYTE* from[2] = {p0, p1};
  const int to[2] = {o0, o1};
  for (int half = 0; half < 2; half++) {
    __m128i B, G, R;
    Deinterleave8(from[half], &B, &G, &R);
    YCbCr8 c = Convert8(B, G, R);
    Store8(planes + to[half], c.y);
    Store8(planes + kPlaneSamples + to[half], c.cb);
    Store8(planes + 2 * kPlaneSamples + to[half], c.cr);
  }
}

void ConvertPixelsScalar(const BYTE* p0, const BYTE* p1, int16_t* planes, int o0, int o1) {
  const BYTE* from[2] = {p0, p1};
  const int to[2] = {o0, o1};
  for (int half = 0; half < 2; half++) {
    int16_t b[8], g[8], r[8];
    for (int j = 0; j < 8; j++) {
      b[j] = from[half][3 * j];
      g[j] = from[half][3 * j + 1];
      r[j] = from[half][3 * j + 2];
    }
    int16_t* y = planes + to[half];
    ConvertRowScalar(b, g, r, y, y + kPlaneSamples, y + 2 * kPlaneSamples, 8);
  }
}

namespace {

template <void (*kConvert)(const BYTE*, const BYTE*, int16_t*, int, int)>
void ConvertRowsWith(const BYTE* const* from, int rows, int width, int16_t* planes) {
  const int pieces = rows * width / 8;
  for (int n = 0; n < pieces; n += 2) {
    const Piece a = PieceOf(n, width), b = PieceOf(n + 1 < pieces ? n + 1 : n, width);
    kConvert(from[a.row] + 3 * a.column, from[b.row] + 3 * b.column, planes, a.row * 16 + a.column,
             b.row * 16 + b.column);
  }
}

}  // namespace

void ConvertRowsSse2(const BYTE* const* from, int rows, int width, int16_t* planes) {
  ConvertRowsWith<ConvertPixelsSse2>(from, rows, width, planes);
}

void ConvertRowsScalar(const BYTE* const* from, int rows, int width, int16_t* planes) {
  ConvertRowsWith<ConvertPixelsScalar>(from, rows, width, planes);
}

namespace {

// Eight grey bytes widened to 16 bits and level-shifted.
void LevelShiftEightScalar(const BYTE* p, int16_t* samples) {
  for (int j = 0; j < 8; j++) samples[j] = (int16_t)(p[j] - 128);
}

// LevelShiftEightScalar becomes: one 8-byte load, unpacked against zero.
void LevelShiftEightSse2(const BYTE* p, int16_t* samples) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  Store8(samples,
         _mm_sub_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), _mm_set1_epi16(128)));
}

}  // namespace

namespace {

// The sampling stage's kernels, one table per level (rastra/core/simd_level.h).
struct SampleKernels {
  void (*convertRows)(const BYTE* const* from, int rows, int width, int16_t* planes);
  void (*convertRow)(const int16_t* b, const int16_t* g, const int16_t* r, int16_t* y, int16_t* cb,
                     int16_t* cr, int count);
  void (*levelShiftEight)(const BYTE* p, int16_t* samples);
  void (*downsamplePairs)(const int16_t* plane, int16_t* block);
  void (*downsampleSquares)(const int16_t* plane, int16_t* block);
};
constexpr SampleKernels kScalarSamples = {ConvertRowsScalar, ConvertRowScalar,
                                          LevelShiftEightScalar, DownsamplePairsScalar,
                                          DownsampleSquaresScalar};
constexpr SampleKernels kSse2Samples = {ConvertRowsSse2, ConvertRow, LevelShiftEightSse2,
                                        DownsamplePairs, DownsampleSquares};
constexpr SampleKernels kAvx2Samples = {ConvertRowsAvx2, ConvertRow, LevelShiftEightSse2,
                                        DownsamplePairsAvx2, DownsampleSquaresAvx2};
const KernelTables<SampleKernels> kSamples(kScalarSamples, kSse2Samples, kAvx2Samples);

}  // namespace

namespace {

const BYTE* SourceRow(const EncodeState& state, int rectRow) {
  const EncodeSource& s = state.source;
  return s.bits + (ptrdiff_t)(s.height - 1 - (state.rect.y + rectRow)) * s.stride;
}

// Rows below the rectangle repeat the last row filled.
void PadRows(const EncodeState& state, int16_t* plane, int rows) {
  for (int i = rows; i < state.mcuHeight; i++) memcpy(plane + i * 16, plane + (i - 1) * 16, 32);
}

// Blue, green and red of one MCU row; columns right of the rectangle repeat the
// last pixel inside it.
void ReadColourRow(const EncodeState& state, const BYTE* row, int columns, int16_t* b, int16_t* g,
                   int16_t* r) {
  if (state.source.bitCount == 24) {
    const BYTE* p = row + (ptrdiff_t)(state.rect.x + state.mcuX) * 3;
    for (int j = 0; j < columns; j++, p += 3) {
      b[j] = p[0];
      g[j] = p[1];
      r[j] = p[2];
    }
  } else {
    const BYTE* p = row + state.rect.x + state.mcuX;
    for (int j = 0; j < columns; j++) {
      const RGBQUAD& c = state.colours[p[j]];
      b[j] = c.rgbBlue;
      g[j] = c.rgbGreen;
      r[j] = c.rgbRed;
    }
  }
  for (int j = columns; j < state.mcuWidth; j++) {
    b[j] = b[columns - 1];
    g[j] = g[columns - 1];
    r[j] = r[columns - 1];
  }
}

}  // namespace

namespace {

// How far ahead of the MCU each source row is fetched into the cache: the walk
// goes across the image MCU by MCU, so each of its rows is a stream of its own that
// advances a few dozen bytes per MCU, too slowly for the hardware to see it coming.
constexpr ptrdiff_t kFetchAhead = 256;

inline const BYTE* FetchedRow(const EncodeState& state, int rectRow, ptrdiff_t x) {
  const BYTE* p = SourceRow(state, rectRow) + x;
  _mm_prefetch(reinterpret_cast<const char*>(p + kFetchAhead), _MM_HINT_T0);
  return p;
}

// Whole MCU rows of a 24-bit source, each row fetched ahead as it is found.
void ConvertWholeRows(EncodeState& state, int rows) {
  const ptrdiff_t x = (ptrdiff_t)(state.rect.x + state.mcuX) * 3;
  const BYTE* from[16];
  for (int i = 0; i < rows; i++) from[i] = FetchedRow(state, state.mcuY + i, x);
  kSamples().convertRows(from, rows, state.mcuWidth, state.planes[0]);
}

}  // namespace

void FillColourPlanes(EncodeState& state) {
  const int columns = std::min(state.mcuWidth, state.rect.w - state.mcuX);
  const int rows = std::min(state.mcuHeight, state.rect.h - state.mcuY);
  if (state.source.bitCount == 24 && columns == state.mcuWidth) {
    ConvertWholeRows(state, rows);
    for (int16_t* plane : state.planes) PadRows(state, plane, rows);
    return;
  }
  // All rows are read before any is converted, so that the vector loads of the
  // conversion do not wait on the byte-by-byte stores just made.
  int16_t b[16 * 16], g[16 * 16], r[16 * 16];
  for (int i = 0; i < rows; i++) {
    ReadColourRow(state, SourceRow(state, state.mcuY + i), columns, b + i * 16, g + i * 16,
                  r + i * 16);
  }
  const auto convertRow = kSamples().convertRow;
  for (int i = 0; i < rows; i++) {
    convertRow(b + i * 16, g + i * 16, r + i * 16, state.planes[0] + i * 16,
               state.planes[1] + i * 16, state.planes[2] + i * 16, state.mcuWidth);
  }
  for (int16_t* plane : state.planes) PadRows(state, plane, rows);
}

void FillGreyPlane(EncodeState& state) {
  const int columns = std::min(8, state.rect.w - state.mcuX);
  const int rows = std::min(8, state.rect.h - state.mcuY);
  const bool fromTable = state.source.colours != nullptr;
  const ptrdiff_t x = state.rect.x + state.mcuX;
  for (int i = 0; i < rows; i++) {
    const BYTE* p = FetchedRow(state, state.mcuY + i, x);
    int16_t* samples = state.planes[0] + i * 16;
    if (!fromTable && columns == 8) {
      kSamples().levelShiftEight(p, samples);
      continue;
    }
    for (int j = 0; j < columns; j++) {
      int value = fromTable ? state.colours[p[j]].rgbBlue : p[j];
      samples[j] = (int16_t)(value - 128);
    }
    for (int j = columns; j < 8; j++) samples[j] = samples[columns - 1];
  }
  PadRows(state, state.planes[0], rows);
}

// Chroma averaged over horizontal pairs (sampling 2) on the signed samples.
void DownsamplePairsScalar(const int16_t* plane, int16_t* block) {
  for (int i = 0; i < 8; i++) {
    const int16_t* s = plane + i * 16;
    for (int j = 0; j < 8; j++) block[i * 8 + j] = (int16_t)((s[2 * j] + s[2 * j + 1] + 1) >> 1);
  }
}

// Chroma averaged over 2x2 squares (sampling 4) on the signed samples.
void DownsampleSquaresScalar(const int16_t* plane, int16_t* block) {
  for (int i = 0; i < 8; i++) {
    const int16_t* s0 = plane + 2 * i * 16;
    const int16_t* s1 = s0 + 16;
    for (int j = 0; j < 8; j++) {
      block[i * 8 + j] =
          (int16_t)((s0[2 * j] + s0[2 * j + 1] + s1[2 * j] + s1[2 * j + 1] + 2) >> 2);
    }
  }
}

namespace {

inline __m128i Load8(const int16_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Sums of adjacent pairs of 16 samples (a, then b) plus `round`, shifted right:
// pmaddwd with ones forms the pair sums in 32 bits, exactly.
inline __m128i PairSums(__m128i a, __m128i b, __m128i round, int shift) {
  const __m128i ones = _mm_set1_epi16(1);
  __m128i low = _mm_add_epi32(_mm_madd_epi16(a, ones), round);
  __m128i high = _mm_add_epi32(_mm_madd_epi16(b, ones), round);
  return _mm_packs_epi32(_mm_srai_epi32(low, shift), _mm_srai_epi32(high, shift));
}

}  // namespace

void DownsamplePairs(const int16_t* plane, int16_t* block) {
  const __m128i one = _mm_set1_epi32(1);
  for (int i = 0; i < 8; i++) {
    const int16_t* s = plane + i * 16;
    Store8(block + i * 8, PairSums(Load8(s), Load8(s + 8), one, 1));
  }
}

// The vertical pair is added first in 16 bits: samples lie in -128..127.
void DownsampleSquares(const int16_t* plane, int16_t* block) {
  const __m128i two = _mm_set1_epi32(2);
  for (int i = 0; i < 8; i++) {
    const int16_t* s0 = plane + 2 * i * 16;
    const int16_t* s1 = s0 + 16;
    Store8(block + i * 8, PairSums(_mm_add_epi16(Load8(s0), Load8(s1)),
                                   _mm_add_epi16(Load8(s0 + 8), Load8(s1 + 8)), two, 2));
  }
}

namespace {

using Downsample = void (*)(const int16_t* plane, int16_t* block);

// Both chroma planes into blocks `first` and `first + 1`.
inline void DownsampleChroma(EncodeState& state, Downsample kernel, int first) {
  kernel(state.planes[1], state.blocks[first]);
  kernel(state.planes[2], state.blocks[first + 1]);
}

}  // namespace

// Where each block of the MCU takes its samples, in coding order: luma and (at
// sampling 1) chroma straight from the planes, rows 16 apart; downsampled chroma
// from the last two blocks, rows 8 apart.
int ColourBlockSources(EncodeState& state, BlockSource sources[6]) {
  const int16_t* y = state.planes[0];
  switch (state.sampling) {
    case 1:
      sources[0] = {y, 16};
      sources[1] = {state.planes[1], 16};
      sources[2] = {state.planes[2], 16};
      return 1;
    case 2:
      sources[0] = {y, 16};
      sources[1] = {y + 8, 16};
      DownsampleChroma(state, kSamples().downsamplePairs, 2);
      sources[2] = {state.blocks[2], 8};
      sources[3] = {state.blocks[3], 8};
      return 2;
    default:
      sources[0] = {y, 16};
      sources[1] = {y + 8, 16};
      sources[2] = {y + 128, 16};
      sources[3] = {y + 136, 16};
      DownsampleChroma(state, kSamples().downsampleSquares, 4);
      sources[4] = {state.blocks[4], 8};
      sources[5] = {state.blocks[5], 8};
      return 4;
  }
}

}  // namespace encoder
}  // namespace jpeg
}  // namespace rastra
