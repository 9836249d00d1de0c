#include "rastra/jpeg/encoder_fdct.h"
#include "rastra/jpeg/tables.h"

#if !defined(__SSE2__)
#error "the encoder's kernels are written for SSE2, which every target has"
#endif
#include <emmintrin.h>

#include "rastra/jpeg/simd.h"

namespace rastra {
namespace jpeg {
namespace {

// The cosines shared with the inverse DCT (tables.h says how they are made).
constexpr int32_t c1 = kDctC1, c2 = kDctC2, c3 = kDctC3, c4 = kDctC4, c5 = kDctC5, c6 = kDctC6,
                  c7 = kDctC7;

// One 8-point transform of s[0], s[step], ... s[7 step] into X[0..7], unscaled.
template <typename T>
inline void Transform8(const T* s, int step, int32_t* X) {
  int32_t a0 = s[0] + s[7 * step], a7 = s[0] - s[7 * step];
  int32_t a1 = s[step] + s[6 * step], a6 = s[step] - s[6 * step];
  int32_t a2 = s[2 * step] + s[5 * step], a5 = s[2 * step] - s[5 * step];
  int32_t a3 = s[3 * step] + s[4 * step], a4 = s[3 * step] - s[4 * step];
  X[0] = c4 * (a0 + a1 + a2 + a3);
  X[4] = c4 * (a0 + a3 - a1 - a2);
  X[2] = c2 * (a0 - a3) + c6 * (a1 - a2);
  X[6] = c6 * (a0 - a3) - c2 * (a1 - a2);
  X[1] = c1 * a7 + c3 * a6 + c5 * a5 + c7 * a4;
  X[3] = c3 * a7 - c7 * a6 - c1 * a5 - c5 * a4;
  X[5] = c5 * a7 - c1 * a6 + c7 * a5 + c3 * a4;
  X[7] = c7 * a7 - c5 * a6 + c3 * a5 - c1 * a4;
}

// Eight transforms side by side, one per 16-bit lane. Every sum of samples fits
// 16 bits: rows see samples of -128..127 (sums up to 1024 in magnitude), columns
// see row outputs of at most 2897 in magnitude (sums up to 23176). Each product
// pair is formed exactly in 32 bits by pmaddwd, whose sums stay below 2^30.

// X = ca * u + cb * v for the 8 lanes, as two vectors of four 32-bit values.
struct Wide {
  __m128i low, high;
};

inline Wide MultiplyPairs(__m128i u, __m128i v, __m128i constants) {
  return {_mm_madd_epi16(_mm_unpacklo_epi16(u, v), constants),
          _mm_madd_epi16(_mm_unpackhi_epi16(u, v), constants)};
}

inline Wide Add(Wide a, Wide b) {
  return {_mm_add_epi32(a.low, b.low), _mm_add_epi32(a.high, b.high)};
}

// Transforms lanes; `Scale` turns each 32-bit result back into 16 bits.
template <typename Scale>
inline void Transform8x8(__m128i s[8], Scale scale) {
  __m128i a0 = _mm_add_epi16(s[0], s[7]), a7 = _mm_sub_epi16(s[0], s[7]);
  __m128i a1 = _mm_add_epi16(s[1], s[6]), a6 = _mm_sub_epi16(s[1], s[6]);
  __m128i a2 = _mm_add_epi16(s[2], s[5]), a5 = _mm_sub_epi16(s[2], s[5]);
  __m128i a3 = _mm_add_epi16(s[3], s[4]), a4 = _mm_sub_epi16(s[3], s[4]);
  __m128i sum03 = _mm_add_epi16(a0, a3), sum12 = _mm_add_epi16(a1, a2);
  __m128i diff03 = _mm_sub_epi16(a0, a3), diff12 = _mm_sub_epi16(a1, a2);
  s[0] = scale(MultiplyPairs(sum03, sum12, Pair(c4, c4)));
  s[4] = scale(MultiplyPairs(sum03, sum12, Pair(c4, -c4)));
  s[2] = scale(MultiplyPairs(diff03, diff12, Pair(c2, c6)));
  s[6] = scale(MultiplyPairs(diff03, diff12, Pair(c6, -c2)));
  s[1] = scale(Add(MultiplyPairs(a7, a6, Pair(c1, c3)), MultiplyPairs(a5, a4, Pair(c5, c7))));
  s[3] = scale(Add(MultiplyPairs(a7, a6, Pair(c3, -c7)), MultiplyPairs(a5, a4, Pair(-c1, -c5))));
  s[5] = scale(Add(MultiplyPairs(a7, a6, Pair(c5, -c1)), MultiplyPairs(a5, a4, Pair(c7, c3))));
  s[7] = scale(Add(MultiplyPairs(a7, a6, Pair(c7, -c5)), MultiplyPairs(a5, a4, Pair(c3, -c1))));
}

}  // namespace

void ForwardDctScalar(int16_t block[64]) {
  int32_t intermediate[64];
  int32_t X[8];
  for (int row = 0; row < 8; row++) {
    Transform8(block + row * 8, 1, X);
    for (int k = 0; k < 8; k++) intermediate[row * 8 + k] = X[k] >> 13;
  }
  for (int column = 0; column < 8; column++) {
    Transform8(intermediate + column, 8, X);
    for (int k = 0; k < 8; k++) block[k * 8 + column] = (int16_t)((X[k] + (1 << 18)) >> 19);
  }
}

void ForwardDctScalar(const int16_t* samples, int stride, int16_t* out) {
  int16_t block[64];
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 8; j++) block[i * 8 + j] = samples[i * stride + j];
  ForwardDctScalar(block);
  for (int n = 0; n < 64; n++) out[n] = block[n];
}

void ForwardDct(int16_t block[64]) { ForwardDct(block, 8, block); }

// ForwardDctScalar becomes: each pass eight rows or columns at once, in pmaddwd
// pairs.
void ForwardDct(const int16_t* samples, int stride, int16_t* out) {
  __m128i v[8];
  for (int i = 0; i < 8; i++) {
    v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i * stride));
  }
  // Row pass: lanes are rows, so the block goes in transposed; out come the row
  // outputs with lanes still rows (v[k] = frequency k of every row).
  Transpose(v);
  Transform8x8(v, [](Wide x) {
    return _mm_packs_epi32(_mm_srai_epi32(x.low, 13), _mm_srai_epi32(x.high, 13));
  });
  // Column pass: lanes are columns, so transpose back; v[k] is then row k of the
  // coefficients.
  Transpose(v);
  const __m128i round = _mm_set1_epi32(1 << 18);
  Transform8x8(v, [round](Wide x) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(x.low, round), 19),
                           _mm_srai_epi32(_mm_add_epi32(x.high, round), 19));
  });
  for (int i = 0; i < 8; i++) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 8), v[i]);
}

}  // namespace jpeg
}  // namespace rastra
