#include "rastra/jpeg/encoder_avx2.h"
#include "rastra/jpeg/tables.h"

#include <immintrin.h>

#include "rastra/jpeg/encoder_huffman.h"
#include "rastra/jpeg/encoder_samples.h"
#include "rastra/jpeg/simd_avx2.h"

namespace rastra {
namespace jpeg {
namespace encoder {

namespace {

// ---- Colour conversion ------------------------------------------------------------

// Two 128-bit loads, one per lane.
RASTRA_AVX2 inline __m256i LoadLanes(const void* low, const void* high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
      _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

RASTRA_AVX2 inline void StoreLanes(int16_t* low, int16_t* high, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(v, 1));
}

// The two halves of a conversion at plane offsets o0 and o1: one store where
// they are adjacent (a row 16 pixels wide), so that the downsampling's 256-bit
// loads of the chroma just written are forwarded from a single store.
RASTRA_AVX2 inline void StoreHalves(int16_t* plane, int o0, int o1, __m256i v) {
  if (o1 == o0 + 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane + o0), v);
  } else {
    StoreLanes(plane + o0, plane + o1, v);
  }
}

// The conversion's byte shuffles and its JFIF weights and biases, made once per
// walk over an MCU's rows. The weights are hidden from the compiler (an empty asm
// that may change them): it would turn each multiplication by a known constant
// into a chain of shifts and adds, several instructions in place of one pmullw.
struct Conversion {
  __m256i toBlueGreen, toRed;
  __m256i k77, k150, k29, k128, k127, k85, k43, k107, k21;
};

RASTRA_AVX2 inline Conversion MakeConversion() {
  Conversion c;
  c.toBlueGreen = _mm256_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 1, -1, 4, -1, 7, -1, 10, -1,  //
                                   4, -1, 7, -1, 10, -1, 13, -1, 5, -1, 8, -1, 11, -1, 14, -1);
  c.toRed = _mm256_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                             6, -1, 9, -1, 12, -1, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  c.k77 = _mm256_set1_epi16(77);
  c.k150 = _mm256_set1_epi16(150);
  c.k29 = _mm256_set1_epi16(29);
  c.k128 = _mm256_set1_epi16(128);
  c.k127 = _mm256_set1_epi16(127);
  c.k85 = _mm256_set1_epi16(85);
  c.k43 = _mm256_set1_epi16(43);
  c.k107 = _mm256_set1_epi16(107);
  c.k21 = _mm256_set1_epi16(21);
  asm(""
      : "+x"(c.k77), "+x"(c.k150), "+x"(c.k29), "+x"(c.k85), "+x"(c.k43), "+x"(c.k107),
        "+x"(c.k21));
  return c;
}

// The 8 pixels at p (24 bytes) come as a lane of bytes 0..15 (pixels 0..3 at the
// start) and a lane of bytes 8..23 (pixels 4..7 from its byte 4); byte shuffles
// put blue and green, and red, of each lane's four pixels into 16-bit lanes.
RASTRA_AVX2 inline void Convert16(const Conversion& c, const BYTE* p0, const BYTE* p1,
                                  int16_t* planes, int o0, int o1) {
  const __m256i a = LoadLanes(p0, p0 + 8), b = LoadLanes(p1, p1 + 8);
  const __m256i aBG = _mm256_shuffle_epi8(a, c.toBlueGreen),
                bBG = _mm256_shuffle_epi8(b, c.toBlueGreen);
  const __m256i aR = _mm256_shuffle_epi8(a, c.toRed), bR = _mm256_shuffle_epi8(b, c.toRed);
  // Quadwords p0 0..3, p1 0..3 | p0 4..7, p1 4..7: reordered to p0 0..7 | p1 0..7.
  const __m256i B = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(aBG, bBG), 0xD8);
  const __m256i G = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(aBG, bBG), 0xD8);
  const __m256i R = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(aR, bR), 0xD8);

  __m256i luma = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(R, c.k77), _mm256_mullo_epi16(G, c.k150)),
      _mm256_add_epi16(_mm256_mullo_epi16(B, c.k29), c.k128));
  luma = _mm256_sub_epi16(_mm256_srli_epi16(luma, 8), c.k128);
  __m256i blue = _mm256_sub_epi16(
      _mm256_add_epi16(_mm256_slli_epi16(B, 7), c.k127),
      _mm256_add_epi16(_mm256_mullo_epi16(G, c.k85), _mm256_mullo_epi16(R, c.k43)));
  __m256i red = _mm256_sub_epi16(
      _mm256_add_epi16(_mm256_slli_epi16(R, 7), c.k127),
      _mm256_add_epi16(_mm256_mullo_epi16(G, c.k107), _mm256_mullo_epi16(B, c.k21)));
  StoreHalves(planes, o0, o1, luma);
  StoreHalves(planes + 256, o0, o1, _mm256_srai_epi16(blue, 8));
  StoreHalves(planes + 512, o0, o1, _mm256_srai_epi16(red, 8));
}

}  // namespace

RASTRA_AVX2 void ConvertPixelsAvx2(const BYTE* p0, const BYTE* p1, int16_t* planes, int o0,
                                   int o1) {
  Convert16(MakeConversion(), p0, p1, planes, o0, o1);
}

RASTRA_AVX2 void ConvertRowsAvx2(const BYTE* const* from, int rows, int width, int16_t* planes) {
  const Conversion c = MakeConversion();
  const int pieces = rows * width / 8;
  for (int n = 0; n < pieces; n += 2) {
    const Piece a = PieceOf(n, width), b = PieceOf(n + 1 < pieces ? n + 1 : n, width);
    Convert16(c, from[a.row] + 3 * a.column, from[b.row] + 3 * b.column, planes,
              a.row * 16 + a.column, b.row * 16 + b.column);
  }
}

// ---- Chroma downsampling ------------------------------------------------------------

namespace {

RASTRA_AVX2 inline __m256i LoadRow(const int16_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Two block rows from two 16-sample rows a and b: the sums of adjacent pairs
// (pmaddwd with ones, exact in 32 bits) plus `round`, shifted right. packs works
// per lane, so its quadwords come as a low, b low, a high, b high and are put back
// in order.
RASTRA_AVX2 inline __m256i PairSums(__m256i a, __m256i b, __m256i round, int shift) {
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(a, ones), round);
  const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(b, ones), round);
  return _mm256_permute4x64_epi64(
      _mm256_packs_epi32(_mm256_srai_epi32(low, shift), _mm256_srai_epi32(high, shift)), 0xD8);
}

RASTRA_AVX2 inline void StoreRows(int16_t* at, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
}

}  // namespace

RASTRA_AVX2 void DownsamplePairsAvx2(const int16_t* plane, int16_t* block) {
  const __m256i one = _mm256_set1_epi32(1);
  for (int i = 0; i < 8; i += 2) {
    const int16_t* s = plane + i * 16;
    StoreRows(block + i * 8, PairSums(LoadRow(s), LoadRow(s + 16), one, 1));
  }
}

// As the SSE2 version, the vertical pair is added first in 16 bits: samples lie
// in -128..127.
RASTRA_AVX2 void DownsampleSquaresAvx2(const int16_t* plane, int16_t* block) {
  const __m256i two = _mm256_set1_epi32(2);
  for (int i = 0; i < 8; i += 2) {
    const int16_t* s = plane + 2 * i * 16;
    const __m256i upper = _mm256_add_epi16(LoadRow(s), LoadRow(s + 16));
    const __m256i lower = _mm256_add_epi16(LoadRow(s + 32), LoadRow(s + 48));
    StoreRows(block + i * 8, PairSums(upper, lower, two, 2));
  }
}

// ---- Forward DCT ------------------------------------------------------------------------

namespace {

// The cosines shared with every DCT (tables.h says how they are made).
constexpr int32_t c1 = kDctC1, c2 = kDctC2, c3 = kDctC3, c4 = kDctC4, c5 = kDctC5, c6 = kDctC6,
                  c7 = kDctC7;

struct Wide {
  __m256i low, high;
};

RASTRA_AVX2 inline Wide MultiplyPairs(__m256i u, __m256i v, __m256i constants) {
  return {_mm256_madd_epi16(_mm256_unpacklo_epi16(u, v), constants),
          _mm256_madd_epi16(_mm256_unpackhi_epi16(u, v), constants)};
}

RASTRA_AVX2 inline Wide Add(Wide a, Wide b) {
  return {_mm256_add_epi32(a.low, b.low), _mm256_add_epi32(a.high, b.high)};
}

// The SSE2 transform's steps, 16 lanes at a time.
template <typename Scale>
RASTRA_AVX2 inline void Transform8x8(__m256i s[8], Scale scale) {
  __m256i a0 = _mm256_add_epi16(s[0], s[7]), a7 = _mm256_sub_epi16(s[0], s[7]);
  __m256i a1 = _mm256_add_epi16(s[1], s[6]), a6 = _mm256_sub_epi16(s[1], s[6]);
  __m256i a2 = _mm256_add_epi16(s[2], s[5]), a5 = _mm256_sub_epi16(s[2], s[5]);
  __m256i a3 = _mm256_add_epi16(s[3], s[4]), a4 = _mm256_sub_epi16(s[3], s[4]);
  __m256i sum03 = _mm256_add_epi16(a0, a3), sum12 = _mm256_add_epi16(a1, a2);
  __m256i diff03 = _mm256_sub_epi16(a0, a3), diff12 = _mm256_sub_epi16(a1, a2);
  s[0] = scale(MultiplyPairs(sum03, sum12, Pair2(c4, c4)));
  s[4] = scale(MultiplyPairs(sum03, sum12, Pair2(c4, -c4)));
  s[2] = scale(MultiplyPairs(diff03, diff12, Pair2(c2, c6)));
  s[6] = scale(MultiplyPairs(diff03, diff12, Pair2(c6, -c2)));
  s[1] = scale(Add(MultiplyPairs(a7, a6, Pair2(c1, c3)), MultiplyPairs(a5, a4, Pair2(c5, c7))));
  s[3] = scale(Add(MultiplyPairs(a7, a6, Pair2(c3, -c7)), MultiplyPairs(a5, a4, Pair2(-c1, -c5))));
  s[5] = scale(Add(MultiplyPairs(a7, a6, Pair2(c5, -c1)), MultiplyPairs(a5, a4, Pair2(c7, c3))));
  s[7] = scale(Add(MultiplyPairs(a7, a6, Pair2(c7, -c5)), MultiplyPairs(a5, a4, Pair2(c3, -c1))));
}

struct RowScale {
  RASTRA_AVX2 __m256i operator()(Wide x) const {
    return _mm256_packs_epi32(_mm256_srai_epi32(x.low, 13), _mm256_srai_epi32(x.high, 13));
  }
};

struct ColumnScale {
  RASTRA_AVX2 __m256i operator()(Wide x) const {
    const __m256i round = _mm256_set1_epi32(1 << 18);
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(x.low, round), 19),
                              _mm256_srai_epi32(_mm256_add_epi32(x.high, round), 19));
  }
};

}  // namespace

RASTRA_AVX2 void ForwardDctPairAvx2(const int16_t* samples0, int stride0, const int16_t* samples1,
                                    int stride1, int16_t* out0, int16_t* out1) {
  __m256i v[8];
  for (int i = 0; i < 8; i++) v[i] = LoadLanes(samples0 + i * stride0, samples1 + i * stride1);
  Transpose2(v);
  Transform8x8(v, RowScale());
  Transpose2(v);
  Transform8x8(v, ColumnScale());
  for (int i = 0; i < 8; i++) StoreLanes(out0 + i * 8, out1 + i * 8, v[i]);
}

// ---- Quantisation --------------------------------------------------------------------

namespace {

RASTRA_AVX2 inline __m256i Load16(const void* at) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

// Sixteen quotients as in QuantiseBlock's SSE2 steps; their value bits to `bits`.
RASTRA_AVX2 inline __m256i Quantise16(__m256i z, const Quantiser& q, int n, uint16_t* magnitude,
                                      uint16_t* bits) {
  const __m256i m = _mm256_add_epi16(_mm256_abs_epi16(z), Load16(q.half + n));
  const __m256i quotient =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(m, Load16(q.reciprocalHigh + n)),
                                         _mm256_mulhi_epu16(m, Load16(q.reciprocalLow + n))),
                        4);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(magnitude + n), quotient);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(bits + n),
                      _mm256_xor_si256(quotient, _mm256_srai_epi16(z, 15)));
  return _mm256_cmpeq_epi16(quotient, _mm256_setzero_si256());
}

}  // namespace

RASTRA_AVX2 void QuantiseBlockAvx2(const int16_t* coefficients, const Quantiser& q,
                                   QuantisedBlock* out) {
  uint64_t zero = 0;
  for (int n = 0; n < 64; n += 32) {
    const __m256i z0 = Quantise16(Load16(coefficients + n), q, n, out->magnitude, out->bits);
    const __m256i z1 =
        Quantise16(Load16(coefficients + n + 16), q, n + 16, out->magnitude, out->bits);
    // packs works per lane: quadwords come as z0 low, z1 low, z0 high, z1 high.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(z0, z1), 0xD8);
    zero |= (uint64_t)(uint32_t)_mm256_movemask_epi8(bytes) << n;
  }
  out->nonzero = ~zero;
}

}  // namespace encoder
}  // namespace jpeg
}  // namespace rastra
