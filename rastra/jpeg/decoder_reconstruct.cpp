#include "rastra/jpeg/decoder_reconstruct.h"

#include <string.h>

#include <emmintrin.h>
#include <immintrin.h>

#include "rastra/core/simd_level.h"
#include "rastra/jpeg/decoder_avx2.h"
#include "rastra/jpeg/simd.h"
#include "rastra/jpeg/simd_avx2.h"

namespace rastra {
namespace jpeg {

namespace {

// 32-bit arithmetic that wraps, as the transform's products and sums may: large
// coefficients of a hostile stream overflow 32 bits, and the wrapped value is the
// defined result.
inline int32_t Wrap(uint32_t value) { return (int32_t)value; }
inline uint32_t Mul(int c, int x) { return (uint32_t)c * (uint32_t)x; }

// One 8-point pass over x[0], x[step], ... x[7 step]: returns the eight sums before
// the final shift. `scale` multiplies the inputs (8 in the row pass); `bias` is
// added to the even part (2^18 in the column pass).
inline void Butterfly(const int32_t* x, int step, uint32_t scale, uint32_t bias, uint32_t* s) {
  uint32_t x0 = (uint32_t)x[0] * scale, x1 = (uint32_t)x[step] * scale,
           x2 = (uint32_t)x[2 * step] * scale, x3 = (uint32_t)x[3 * step] * scale,
           x4 = (uint32_t)x[4 * step] * scale, x5 = (uint32_t)x[5 * step] * scale,
           x6 = (uint32_t)x[6 * step] * scale, x7 = (uint32_t)x[7 * step] * scale;
  uint32_t sum04 = kIdctC4 * (x0 + x4), diff04 = kIdctC4 * (x0 - x4);
  uint32_t e0 = sum04 + kIdctC2 * x2 + kIdctC6 * x6 + bias;
  uint32_t e1 = diff04 + kIdctC6 * x2 - kIdctC2 * x6 + bias;
  uint32_t e2 = diff04 - kIdctC6 * x2 + kIdctC2 * x6 + bias;
  uint32_t e3 = sum04 - kIdctC2 * x2 - kIdctC6 * x6 + bias;
  uint32_t o0 = kIdctC1 * x1 + kIdctC3 * x3 + kIdctC5 * x5 + kIdctC7 * x7;
  uint32_t o1 = kIdctC3 * x1 - kIdctC7 * x3 - kIdctC1 * x5 - kIdctC5 * x7;
  uint32_t o2 = kIdctC5 * x1 - kIdctC1 * x3 + kIdctC7 * x5 + kIdctC3 * x7;
  uint32_t o3 = kIdctC7 * x1 - kIdctC5 * x3 + kIdctC3 * x5 - kIdctC1 * x7;
  s[0] = e0 + o0;
  s[7] = e0 - o0;
  s[1] = e1 + o1;
  s[6] = e1 - o1;
  s[2] = e2 + o2;
  s[5] = e2 - o2;
  s[3] = e3 + o3;
  s[4] = e3 - o3;
}

// The samples of a block whose AC coefficients are all zero: one value throughout.
inline int16_t FlatSample(int dc) {
  int32_t row = Wrap(Mul(kIdctC4, dc) * 8u) >> 16;
  return (int16_t)(Wrap(Mul(kIdctC4, row) + (1u << 18)) >> 19);
}

inline uint8_t Clamp(int value) { return (uint8_t)(value < 0 ? 0 : value > 255 ? 255 : value); }

}  // namespace

void InverseDctScalar(int16_t* block) {
  int32_t middle[64];
  for (int r = 0; r < 8; r++) {
    const int16_t* in = block + 8 * r;
    int32_t* out = middle + 8 * r;
    bool acZero = (in[1] | in[2] | in[3] | in[4] | in[5] | in[6] | in[7]) == 0;
    if (acZero) {
      // Only x0: every even sum is c4 x0, every odd sum 0.
      int32_t value = Wrap(Mul(kIdctC4, in[0]) * 8u) >> 16;
      for (int c = 0; c < 8; c++) out[c] = value;
      continue;
    }
    int32_t x[8];
    for (int c = 0; c < 8; c++) x[c] = in[c];
    uint32_t s[8];
    Butterfly(x, 1, 8, 0, s);
    for (int c = 0; c < 8; c++) out[c] = Wrap(s[c]) >> 16;
  }
  for (int c = 0; c < 8; c++) {
    const int32_t* in = middle + c;
    bool acZero = (in[8] | in[16] | in[24] | in[32] | in[40] | in[48] | in[56]) == 0;
    if (acZero) {
      int16_t value = (int16_t)(Wrap(Mul(kIdctC4, in[0]) + (1u << 18)) >> 19);
      for (int r = 0; r < 8; r++) block[8 * r + c] = value;
      continue;
    }
    uint32_t s[8];
    Butterfly(in, 8, 1, 1u << 18, s);
    for (int r = 0; r < 8; r++) block[8 * r + c] = (int16_t)(Wrap(s[r]) >> 19);
  }
}

namespace {

// Four lanes of one pass: x04, x26, x13, x57 hold the inputs interleaved in pairs.
// The row pass multiplies the sums by 8 afterwards (the same modulo 2^32 as
// multiplying the inputs) and shifts by 16; the column pass adds 2^18 and shifts
// by 19.
template <bool kRowPass>
inline void HalfPass(__m128i x04, __m128i x26, __m128i x13, __m128i x57, __m128i* s) {
  __m128i a = _mm_madd_epi16(x04, Pair(kIdctC4, kIdctC4));
  __m128i c = _mm_madd_epi16(x04, Pair(kIdctC4, -kIdctC4));
  __m128i b = _mm_madd_epi16(x26, Pair(kIdctC2, kIdctC6));
  __m128i d = _mm_madd_epi16(x26, Pair(kIdctC6, -kIdctC2));
  __m128i e0 = _mm_add_epi32(a, b), e3 = _mm_sub_epi32(a, b);
  __m128i e1 = _mm_add_epi32(c, d), e2 = _mm_sub_epi32(c, d);
  if (!kRowPass) {
    const __m128i bias = _mm_set1_epi32(1 << 18);
    e0 = _mm_add_epi32(e0, bias);
    e1 = _mm_add_epi32(e1, bias);
    e2 = _mm_add_epi32(e2, bias);
    e3 = _mm_add_epi32(e3, bias);
  }
  __m128i o0 = _mm_add_epi32(_mm_madd_epi16(x13, Pair(kIdctC1, kIdctC3)),
                             _mm_madd_epi16(x57, Pair(kIdctC5, kIdctC7)));
  __m128i o1 = _mm_add_epi32(_mm_madd_epi16(x13, Pair(kIdctC3, -kIdctC7)),
                             _mm_madd_epi16(x57, Pair(-kIdctC1, -kIdctC5)));
  __m128i o2 = _mm_add_epi32(_mm_madd_epi16(x13, Pair(kIdctC5, -kIdctC1)),
                             _mm_madd_epi16(x57, Pair(kIdctC7, kIdctC3)));
  __m128i o3 = _mm_add_epi32(_mm_madd_epi16(x13, Pair(kIdctC7, -kIdctC5)),
                             _mm_madd_epi16(x57, Pair(kIdctC3, -kIdctC1)));
  s[0] = _mm_add_epi32(e0, o0);
  s[7] = _mm_sub_epi32(e0, o0);
  s[1] = _mm_add_epi32(e1, o1);
  s[6] = _mm_sub_epi32(e1, o1);
  s[2] = _mm_add_epi32(e2, o2);
  s[5] = _mm_sub_epi32(e2, o2);
  s[3] = _mm_add_epi32(e3, o3);
  s[4] = _mm_sub_epi32(e3, o3);
  for (int i = 0; i < 8; i++)
    s[i] = kRowPass ? _mm_srai_epi32(_mm_slli_epi32(s[i], 3), 16) : _mm_srai_epi32(s[i], 19);
}

// One pass over eight vectors x[k] (input k of each of the eight lanes); the
// results are in -32768..32767, so packing them to 16 bits loses nothing.
template <bool kRowPass>
inline void Pass(__m128i* x) {
  __m128i low[8], high[8];
  HalfPass<kRowPass>(_mm_unpacklo_epi16(x[0], x[4]), _mm_unpacklo_epi16(x[2], x[6]),
                     _mm_unpacklo_epi16(x[1], x[3]), _mm_unpacklo_epi16(x[5], x[7]), low);
  HalfPass<kRowPass>(_mm_unpackhi_epi16(x[0], x[4]), _mm_unpackhi_epi16(x[2], x[6]),
                     _mm_unpackhi_epi16(x[1], x[3]), _mm_unpackhi_epi16(x[5], x[7]), high);
  for (int i = 0; i < 8; i++) x[i] = _mm_packs_epi32(low[i], high[i]);
}

}  // namespace

// InverseDctScalar becomes: both passes eight lanes at a time, the AC test over the
// whole block.
void InverseDctSse2(int16_t* block) {
  __m128i* rows = reinterpret_cast<__m128i*>(block);
  __m128i r[8];
  for (int i = 0; i < 8; i++) r[i] = _mm_loadu_si128(rows + i);
  __m128i ac = _mm_and_si128(r[0], _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
  for (int i = 1; i < 8; i++) ac = _mm_or_si128(ac, r[i]);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(ac, _mm_setzero_si128())) == 0xFFFF) {
    __m128i flat = _mm_set1_epi16(FlatSample(block[0]));
    for (int i = 0; i < 8; i++) _mm_storeu_si128(rows + i, flat);
    return;
  }
  Transpose(r);  // r[k]: input k of each row
  Pass<true>(r);
  Transpose(r);  // r[k]: row k of the intermediate values
  Pass<false>(r);
  for (int i = 0; i < 8; i++) _mm_storeu_si128(rows + i, r[i]);
}

// The same transform on two blocks at once, one in each 128-bit half of the AVX2
// registers: every instruction works within the halves, so each half computes
// exactly what the SSE2 transform computes for its block.
namespace {

template <bool kRowPass>
RASTRA_AVX2 inline void HalfPass2(__m256i x04, __m256i x26, __m256i x13, __m256i x57, __m256i* s) {
  __m256i a = _mm256_madd_epi16(x04, Pair2(kIdctC4, kIdctC4));
  __m256i c = _mm256_madd_epi16(x04, Pair2(kIdctC4, -kIdctC4));
  __m256i b = _mm256_madd_epi16(x26, Pair2(kIdctC2, kIdctC6));
  __m256i d = _mm256_madd_epi16(x26, Pair2(kIdctC6, -kIdctC2));
  __m256i e0 = _mm256_add_epi32(a, b), e3 = _mm256_sub_epi32(a, b);
  __m256i e1 = _mm256_add_epi32(c, d), e2 = _mm256_sub_epi32(c, d);
  if (!kRowPass) {
    const __m256i bias = _mm256_set1_epi32(1 << 18);
    e0 = _mm256_add_epi32(e0, bias);
    e1 = _mm256_add_epi32(e1, bias);
    e2 = _mm256_add_epi32(e2, bias);
    e3 = _mm256_add_epi32(e3, bias);
  }
  __m256i o0 = _mm256_add_epi32(_mm256_madd_epi16(x13, Pair2(kIdctC1, kIdctC3)),
                                _mm256_madd_epi16(x57, Pair2(kIdctC5, kIdctC7)));
  __m256i o1 = _mm256_add_epi32(_mm256_madd_epi16(x13, Pair2(kIdctC3, -kIdctC7)),
                                _mm256_madd_epi16(x57, Pair2(-kIdctC1, -kIdctC5)));
  __m256i o2 = _mm256_add_epi32(_mm256_madd_epi16(x13, Pair2(kIdctC5, -kIdctC1)),
                                _mm256_madd_epi16(x57, Pair2(kIdctC7, kIdctC3)));
  __m256i o3 = _mm256_add_epi32(_mm256_madd_epi16(x13, Pair2(kIdctC7, -kIdctC5)),
                                _mm256_madd_epi16(x57, Pair2(kIdctC3, -kIdctC1)));
  s[0] = _mm256_add_epi32(e0, o0);
  s[7] = _mm256_sub_epi32(e0, o0);
  s[1] = _mm256_add_epi32(e1, o1);
  s[6] = _mm256_sub_epi32(e1, o1);
  s[2] = _mm256_add_epi32(e2, o2);
  s[5] = _mm256_sub_epi32(e2, o2);
  s[3] = _mm256_add_epi32(e3, o3);
  s[4] = _mm256_sub_epi32(e3, o3);
  for (int i = 0; i < 8; i++)
    s[i] =
        kRowPass ? _mm256_srai_epi32(_mm256_slli_epi32(s[i], 3), 16) : _mm256_srai_epi32(s[i], 19);
}

template <bool kRowPass>
RASTRA_AVX2 inline void Pass2(__m256i* x) {
  __m256i low[8], high[8];
  HalfPass2<kRowPass>(_mm256_unpacklo_epi16(x[0], x[4]), _mm256_unpacklo_epi16(x[2], x[6]),
                      _mm256_unpacklo_epi16(x[1], x[3]), _mm256_unpacklo_epi16(x[5], x[7]), low);
  HalfPass2<kRowPass>(_mm256_unpackhi_epi16(x[0], x[4]), _mm256_unpackhi_epi16(x[2], x[6]),
                      _mm256_unpackhi_epi16(x[1], x[3]), _mm256_unpackhi_epi16(x[5], x[7]), high);
  for (int i = 0; i < 8; i++) x[i] = _mm256_packs_epi32(low[i], high[i]);
}

}  // namespace

RASTRA_AVX2 void InverseDctPairAvx2(int16_t* first, int16_t* second) {
  __m256i r[8];
  for (int i = 0; i < 8; i++)
    r[i] = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 8 * i))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 8 * i)), 1);
  Transpose2(r);
  Pass2<true>(r);
  Transpose2(r);
  Pass2<false>(r);
  for (int i = 0; i < 8; i++) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + 8 * i), _mm256_castsi256_si128(r[i]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second + 8 * i), _mm256_extracti128_si256(r[i], 1));
  }
}

// Blue, green and red of eight pixels as 16-bit lanes. With Y' = (y + 128) 2^16 a
// multiple of 2^16, (Y' + k c) >> 16 = y + 128 + floor(k c / 2^16); the constants
// are split so that each product fits pmulhw or pmaddwd:
//   115999 = 2 x 65536 - 15073;  91881 = 65536 + 26345;
//   -22525 cb - 46812 cr = -65536 cr + (-22525 cb + 18724 cr).
inline void ConvertEight(__m128i y, __m128i cb, __m128i cr, __m128i* blue, __m128i* green,
                         __m128i* red) {
  __m128i base = _mm_add_epi16(y, _mm_set1_epi16(128));
  *blue = _mm_add_epi16(_mm_add_epi16(base, _mm_add_epi16(cb, cb)),
                        _mm_mulhi_epi16(cb, _mm_set1_epi16(-15073)));
  *red = _mm_add_epi16(_mm_add_epi16(base, cr), _mm_mulhi_epi16(cr, _mm_set1_epi16(26345)));
  const __m128i k = Pair(-22525, 18724);
  __m128i low = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cb, cr), k), 16);
  __m128i high = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(cb, cr), k), 16);
  *green = _mm_add_epi16(_mm_sub_epi16(base, cr), _mm_packs_epi32(low, high));
}

namespace {

// The chroma terms of eight chroma samples, so that blue = y + 128 + *blue and so
// on: the sums of ConvertEight regrouped, which modulo 2^16 (where the sums never
// wrap) changes nothing. A chroma sample shared by several pixels is computed once.
struct ChromaTerms {
  __m128i blue, green, red;
};

inline ChromaTerms TermsOf(__m128i cb, __m128i cr) {
  ChromaTerms t;
  t.blue = _mm_add_epi16(_mm_add_epi16(cb, cb), _mm_mulhi_epi16(cb, _mm_set1_epi16(-15073)));
  t.red = _mm_add_epi16(cr, _mm_mulhi_epi16(cr, _mm_set1_epi16(26345)));
  const __m128i k = Pair(-22525, 18724);
  __m128i low = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cb, cr), k), 16);
  __m128i high = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(cb, cr), k), 16);
  t.green = _mm_sub_epi16(_mm_packs_epi32(low, high), cr);
  return t;
}

// Each lane of the low or high half twice: the terms of chroma at half the rate.
inline ChromaTerms Doubled(const ChromaTerms& t, bool high) {
  if (high)
    return {_mm_unpackhi_epi16(t.blue, t.blue), _mm_unpackhi_epi16(t.green, t.green),
            _mm_unpackhi_epi16(t.red, t.red)};
  return {_mm_unpacklo_epi16(t.blue, t.blue), _mm_unpacklo_epi16(t.green, t.green),
          _mm_unpacklo_epi16(t.red, t.red)};
}

// Four pixels, blue, green, red in the low three bytes of each 32-bit lane, as
// twelve bytes: six in each 64-bit half.
inline __m128i Packed(__m128i pixels) {
  const __m128i low = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i high = _mm_set_epi32(0x0000FFFF, (int)0xFF000000u, 0x0000FFFF, (int)0xFF000000u);
  return _mm_or_si128(_mm_and_si128(pixels, low), _mm_and_si128(_mm_srli_epi64(pixels, 8), high));
}

// Grey pixels (the value in all four bytes of each 32-bit lane) as Packed gives
// them: shifted down a byte, each 64-bit half starts with its two pixels' six bytes.
inline __m128i PackedGrey(__m128i pixels) { return _mm_srli_epi64(pixels, 8); }

// Groups of four pixels, packed (12 bytes, six in each 64-bit half), to 12 x `groups`
// bytes at `bgr`: eight-byte stores six bytes apart, each overwriting the two spare
// bytes of the one before; the last six bytes go as four and two, so nothing beyond
// is touched.
template <__m128i (*kPack)(__m128i)>
inline void StoreGroups(const __m128i* pixels, int groups, uint8_t* bgr) {
  for (int g = 0; g < groups; g++) {
    __m128i q = kPack(pixels[g]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bgr + 12 * g), q);
    uint8_t* upper = bgr + 12 * g + 6;
    if (g + 1 < groups) {
      _mm_storeh_pi(reinterpret_cast<__m64*>(upper), _mm_castsi128_ps(q));
    } else {
      uint32_t four = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(q, 8));
      uint16_t two = (uint16_t)_mm_extract_epi16(q, 6);
      memcpy(upper, &four, 4);
      memcpy(upper + 4, &two, 2);
    }
  }
}

// Eight pixels of luma `y` (without its level shift) and the terms of their chroma.
inline void PixelsOf(__m128i y, const ChromaTerms& t, __m128i* pixels) {
  __m128i base = _mm_add_epi16(y, _mm_set1_epi16(128));
  __m128i blue = _mm_add_epi16(base, t.blue), green = _mm_add_epi16(base, t.green),
          red = _mm_add_epi16(base, t.red);
  __m128i blueGreen =
      _mm_unpacklo_epi8(_mm_packus_epi16(blue, blue), _mm_packus_epi16(green, green));
  __m128i redZero = _mm_unpacklo_epi8(_mm_packus_epi16(red, red), _mm_setzero_si128());
  pixels[0] = _mm_unpacklo_epi16(blueGreen, redZero);
  pixels[1] = _mm_unpackhi_epi16(blueGreen, redZero);
}

inline __m128i Load8(const int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

// Writes n pixels held as blue, green, red and a spare byte in 32-bit lanes: one
// 4-byte store per pixel, each overwriting the spare byte of the one before; the
// last pixel is written byte by byte so nothing beyond the n pixels is touched.
inline void StorePixels(const uint32_t* pixels, int n, uint8_t* bgr) {
  for (int j = 0; j < n - 1; j++) memcpy(bgr + 3 * j, &pixels[j], 4);
  uint32_t last = pixels[n - 1];
  bgr[3 * (n - 1)] = (uint8_t)last;
  bgr[3 * (n - 1) + 1] = (uint8_t)(last >> 8);
  bgr[3 * (n - 1) + 2] = (uint8_t)(last >> 16);
}

// ConvertYccRowScalar becomes: eight pixels at a time, the clamp by saturating packs.
void ConvertYccRowSse2(const int16_t* y, const int16_t* cb, const int16_t* cr, int n,
                       uint8_t* bgr) {
  alignas(16) uint32_t pixels[16];
  const __m128i zero = _mm_setzero_si128();
  for (int half = 0; half < 2 && half * 8 < n; half++) {
    __m128i blue, green, red;
    ConvertEight(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 8 * half)),
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + 8 * half)),
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + 8 * half)), &blue, &green,
                 &red);
    // Saturating packs clamp to 0..255; the unpacks interleave blue, green, red, 0.
    __m128i blueGreen =
        _mm_unpacklo_epi8(_mm_packus_epi16(blue, blue), _mm_packus_epi16(green, green));
    __m128i redZero = _mm_unpacklo_epi8(_mm_packus_epi16(red, red), zero);
    __m128i* out = reinterpret_cast<__m128i*>(pixels + 8 * half);
    _mm_store_si128(out, _mm_unpacklo_epi16(blueGreen, redZero));
    _mm_store_si128(out + 1, _mm_unpackhi_epi16(blueGreen, redZero));
  }
  StorePixels(pixels, n, bgr);
}

// ConvertGreyRowScalar becomes: the eight samples widened, shifted and clamped at once.
void ConvertGreyRowSse2(const int16_t* y, int n, uint8_t* bgr) {
  alignas(16) uint32_t pixels[8];
  __m128i value =
      _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)), _mm_set1_epi16(128));
  __m128i bytes = _mm_packus_epi16(value, value);
  __m128i pairs = _mm_unpacklo_epi8(bytes, bytes);
  _mm_store_si128(reinterpret_cast<__m128i*>(pixels), _mm_unpacklo_epi16(pairs, pairs));
  _mm_store_si128(reinterpret_cast<__m128i*>(pixels + 4), _mm_unpackhi_epi16(pairs, pairs));
  StorePixels(pixels, n, bgr);
}

namespace {

// A whole-width row of a 4:2:0 MCU (16 pixels): its luma blocks' row and chroma
// terms computed once for the two rows that share them.
void Row420(const int16_t* left, const int16_t* right, const ChromaTerms& t, uint8_t* bgr) {
  __m128i pixels[4];
  PixelsOf(Load8(left), Doubled(t, false), pixels);
  PixelsOf(Load8(right), Doubled(t, true), pixels + 2);
  StoreGroups<Packed>(pixels, 4, bgr);
}

// Whole MCUs of the common layouts straight from the blocks; false for the others,
// for RGB samples and for MCUs cut by the image's edge. ConvertMcu's gathering of
// rows and its row converters become this: the chroma terms of a row computed once
// for the pixels that share them.
bool ConvertWholeMcuSse2(const Layout& layout, int16_t (*blocks)[64], uint8_t* first,
                         ptrdiff_t stride, int columns, int rows, bool rgb) {
  if (rgb) return false;
  if (columns != layout.mcuWidth || rows != layout.mcuHeight) return false;
  const int cbBlock = layout.luma, crBlock = layout.luma + layout.chroma;
  __m128i pixels[4];
  switch (layout.kind) {
    case LayoutKind::Grey:
      for (int i = 0; i < 8; i++) {
        __m128i value = _mm_add_epi16(Load8(blocks[0] + 8 * i), _mm_set1_epi16(128));
        __m128i bytes = _mm_packus_epi16(value, value);
        __m128i pairs = _mm_unpacklo_epi8(bytes, bytes);
        pixels[0] = _mm_unpacklo_epi16(pairs, pairs);
        pixels[1] = _mm_unpackhi_epi16(pairs, pairs);
        StoreGroups<PackedGrey>(pixels, 2, first - i * stride);
      }
      return true;
    case LayoutKind::S444:
      for (int i = 0; i < 8; i++) {
        ChromaTerms t = TermsOf(Load8(blocks[cbBlock] + 8 * i), Load8(blocks[crBlock] + 8 * i));
        PixelsOf(Load8(blocks[0] + 8 * i), t, pixels);
        StoreGroups<Packed>(pixels, 2, first - i * stride);
      }
      return true;
    case LayoutKind::S420:
      for (int j = 0; j < 8; j++) {
        ChromaTerms t = TermsOf(Load8(blocks[cbBlock] + 8 * j), Load8(blocks[crBlock] + 8 * j));
        for (int i = 2 * j; i < 2 * j + 2; i++) {
          const int16_t* luma = blocks[(i / 8) * 2] + (i & 7) * 8;
          Row420(luma, luma + 64, t, first - i * stride);
        }
      }
      return true;
    default:
      return false;
  }
}

// Whole-MCU shortcuts: the scalar level has none (the rows are gathered and
// converted one by one); AVX2 takes the layouts it has kernels for, the SSE2
// shortcut the others.
bool ConvertWholeMcuScalar(const Layout&, int16_t (*)[64], uint8_t*, ptrdiff_t, int, int, bool) {
  return false;
}

bool ConvertWholeMcuWithAvx2(const Layout& layout, int16_t (*blocks)[64], uint8_t* first,
                             ptrdiff_t stride, int columns, int rows, bool rgb) {
  // Grey and the general layout have no AVX2 kernel.
  const bool wide = layout.kind != LayoutKind::Grey && layout.kind != LayoutKind::General;
  if (wide && columns == layout.mcuWidth &&
      ConvertWholeMcuAvx2(layout, blocks, first, stride, rows, rgb))
    return true;
  return ConvertWholeMcuSse2(layout, blocks, first, stride, columns, rows, rgb);
}

}  // namespace

void ConvertYccRowScalar(const int16_t* y, const int16_t* cb, const int16_t* cr, int n,
                         uint8_t* bgr) {
  for (int j = 0; j < n; j++) {
    int luma = (y[j] + 128) * 65536;
    bgr[3 * j] = Clamp((luma + 115999 * cb[j]) >> 16);
    bgr[3 * j + 1] = Clamp((luma - 22525 * cb[j] - 46812 * cr[j]) >> 16);
    bgr[3 * j + 2] = Clamp((luma + 91881 * cr[j]) >> 16);
  }
}

void ConvertRgbRow(const int16_t* r, const int16_t* g, const int16_t* b, int n, uint8_t* bgr) {
  for (int j = 0; j < n; j++) {
    bgr[3 * j] = Clamp(b[j] + 128);
    bgr[3 * j + 1] = Clamp(g[j] + 128);
    bgr[3 * j + 2] = Clamp(r[j] + 128);
  }
}

void ConvertGreyRowScalar(const int16_t* y, int n, uint8_t* bgr) {
  for (int j = 0; j < n; j++) {
    uint8_t value = Clamp(y[j] + 128);
    bgr[3 * j] = bgr[3 * j + 1] = bgr[3 * j + 2] = value;
  }
}

namespace {

// The two dequantisation kernels' bodies, with internal linkage so that the per-MCU
// loop below has them inlined (the library's own functions may be interposed, so
// the compiler keeps a call to those).
inline void DequantiseScalarBody(const int16_t* in, const uint16_t* quant, int16_t* out) {
  for (int n = 0; n < 64; n++) out[n] = (int16_t)(uint16_t)(quant[n] * (uint16_t)in[n]);
}

// DequantiseScalar becomes: eight products at a time, pmullw keeping the low 16 bits.
inline void DequantiseSse2Body(const int16_t* in, const uint16_t* quant, int16_t* out) {
  for (int n = 0; n < 64; n += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + n));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_mullo_epi16(a, b));
  }
}

}  // namespace

void DequantiseScalar(const int16_t* in, const uint16_t* quant, int16_t* out) {
  DequantiseScalarBody(in, quant, out);
}

void DequantiseSse2(const int16_t* in, const uint16_t* quant, int16_t* out) {
  DequantiseSse2Body(in, quant, out);
}

namespace {

void InverseDctPairScalar(int16_t* first, int16_t* second) {
  InverseDctScalar(first);
  InverseDctScalar(second);
}

void InverseDctPairSse2(int16_t* first, int16_t* second) {
  InverseDctSse2(first);
  InverseDctSse2(second);
}

// The kernels of one level. The decoder calls them through the per-MCU operations
// below, made for each level with its kernels as constants, so that within an MCU
// every kernel is called directly (and the small ones inlined): a call through a
// pointer per block or per row measured 2 to 5 % of a decode.
struct LevelKernels {
  void (*inverseDct)(int16_t* block);
  void (*inverseDctPair)(int16_t* first, int16_t* second);
  bool (*convertWholeMcu)(const Layout& layout, int16_t (*blocks)[64], uint8_t* first,
                          ptrdiff_t stride, int columns, int rows, bool rgb);
  void (*convertYccRow)(const int16_t* y, const int16_t* cb, const int16_t* cr, int n,
                        uint8_t* bgr);
  void (*convertGreyRow)(const int16_t* y, int n, uint8_t* bgr);
  void (*dequantise)(const int16_t* in, const uint16_t* quant, int16_t* out);
};

// AVX2 has its own pair transform and whole-MCU colour kernels; the rest it shares
// with SSE2.
constexpr LevelKernels kScalarLevel = {InverseDctScalar,      InverseDctPairScalar,
                                       ConvertWholeMcuScalar, ConvertYccRowScalar,
                                       ConvertGreyRowScalar,  DequantiseScalarBody};
constexpr LevelKernels kSse2Level = {InverseDctSse2,    InverseDctPairSse2, ConvertWholeMcuSse2,
                                     ConvertYccRowSse2, ConvertGreyRowSse2, DequantiseSse2Body};
constexpr LevelKernels kAvx2Level = {InverseDctSse2,    InverseDctPairAvx2, ConvertWholeMcuWithAvx2,
                                     ConvertYccRowSse2, ConvertGreyRowSse2, DequantiseSse2Body};

}  // namespace

namespace {

// Chroma samples at half the horizontal rate: each used for two pixels.
inline void Doubled(const int16_t* in, int16_t* out) {
  for (int j = 0; j < 8; j++) out[2 * j] = out[2 * j + 1] = in[j];
}

// The luma, Cb and Cr samples of MCU row i, one per pixel, by the replication
// rules of each layout (no interpolation).
void GatherRow(const Layout& layout, int16_t (*blocks)[64], int i, int16_t* y, int16_t* cb,
               int16_t* cr) {
  const int cbBlock = layout.luma, crBlock = layout.luma + layout.chroma;
  int row8 = (i & 7) * 8;
  switch (layout.kind) {
    case LayoutKind::S444:
      memcpy(y, blocks[0] + row8, 16);
      memcpy(cb, blocks[cbBlock] + row8, 16);
      memcpy(cr, blocks[crBlock] + row8, 16);
      return;
    case LayoutKind::S422:
      memcpy(y, blocks[0] + row8, 16);
      memcpy(y + 8, blocks[1] + row8, 16);
      Doubled(blocks[cbBlock] + row8, cb);
      Doubled(blocks[crBlock] + row8, cr);
      return;
    case LayoutKind::S422Vertical:
      memcpy(y, blocks[i / 8] + row8, 16);
      memcpy(cb, blocks[cbBlock] + (i / 2) * 8, 16);
      memcpy(cr, blocks[crBlock] + (i / 2) * 8, 16);
      return;
    default:
      break;
  }
  // The 2x2 luma layouts: luma by quadrant.
  memcpy(y, blocks[(i / 8) * 2] + row8, 16);
  memcpy(y + 8, blocks[(i / 8) * 2 + 1] + row8, 16);
  if (layout.kind == LayoutKind::S420) {
    Doubled(blocks[cbBlock] + (i / 2) * 8, cb);
    Doubled(blocks[crBlock] + (i / 2) * 8, cr);
  } else if (layout.kind == LayoutKind::S420Chroma21) {
    // Left chroma block for columns 0..7, right one for 8..15; rows at half rate.
    memcpy(cb, blocks[cbBlock] + (i / 2) * 8, 16);
    memcpy(cb + 8, blocks[cbBlock + 1] + (i / 2) * 8, 16);
    memcpy(cr, blocks[crBlock] + (i / 2) * 8, 16);
    memcpy(cr + 8, blocks[crBlock + 1] + (i / 2) * 8, 16);
  } else {
    // Top chroma block for rows 0..7, bottom one for 8..15; columns at half rate.
    Doubled(blocks[cbBlock + i / 8] + row8, cb);
    Doubled(blocks[crBlock + i / 8] + row8, cr);
  }
}

// MCU row i of any layout with whole ratios: each component's sample is the one
// whose place, scaled down by the ratio of the luma factors to its own, covers the
// pixel (no interpolation). Up to 32 pixels.
void GatherGeneralRow(const Layout& layout, int16_t (*blocks)[64], int i, int16_t* const* out) {
  for (int c = 0; c < 3; c++) {
    int stepX = layout.h / layout.ch[c], row = i / (layout.v / layout.cv[c]);
    const int16_t* band = blocks[layout.first[c] + (row / 8) * layout.ch[c]] + (row % 8) * 8;
    for (int j = 0; j < layout.mcuWidth; j++) {
      int column = j / stepX;
      out[c][j] = band[(column / 8) * 64 + column % 8];
    }
  }
}

// n pixels (up to 32) from the three components' samples.
template <const LevelKernels& kK>
void ConvertRow(const int16_t* y, const int16_t* cb, const int16_t* cr, int n, bool rgb,
                uint8_t* bgr) {
  if (rgb) {
    ConvertRgbRow(y, cb, cr, n, bgr);
    return;
  }
  for (int at = 0; at < n; at += 16)
    kK.convertYccRow(y + at, cb + at, cr + at, n - at < 16 ? n - at : 16, bgr + 3 * at);
}

template <const LevelKernels& kK>
void InverseDctBlocksAt(int16_t (*blocks)[64], int count) {
  int b = 0;
  for (; b + 1 < count; b += 2) kK.inverseDctPair(blocks[b], blocks[b + 1]);
  if (b < count) kK.inverseDct(blocks[b]);
}

template <const LevelKernels& kK>
void ConvertMcuAt(const Layout& layout, int16_t (*blocks)[64], const OutputImage& image, int mcuX,
                  int mcuY, bool rgb) {
  int x = mcuX * layout.mcuWidth, y = mcuY * layout.mcuHeight;
  int columns = image.width - x < layout.mcuWidth ? image.width - x : layout.mcuWidth;
  int rows = image.height - y < layout.mcuHeight ? image.height - y : layout.mcuHeight;
  uint8_t* first = image.bits + (ptrdiff_t)(image.height - 1 - y) * image.stride + 3 * x;
  if (kK.convertWholeMcu(layout, blocks, first, image.stride, columns, rows, rgb)) return;
  if (layout.kind == LayoutKind::Grey) {
    for (int i = 0; i < rows; i++)
      kK.convertGreyRow(blocks[0] + i * 8, columns, first - i * image.stride);
    return;
  }
  if (layout.kind == LayoutKind::General) {
    alignas(16) int16_t luma[32], cb[32], cr[32];
    int16_t* const samples[3] = {luma, cb, cr};
    for (int i = 0; i < rows; i++) {
      GatherGeneralRow(layout, blocks, i, samples);
      ConvertRow<kK>(luma, cb, cr, columns, rgb, first - i * image.stride);
    }
    return;
  }
  // The seven layouts' MCUs are at most 16 pixels wide.
  alignas(16) int16_t luma[16], cb[16], cr[16];
  for (int i = 0; i < rows; i++) {
    GatherRow(layout, blocks, i, luma, cb, cr);
    if (rgb)
      ConvertRgbRow(luma, cb, cr, columns, first - i * image.stride);
    else
      kK.convertYccRow(luma, cb, cr, columns, first - i * image.stride);
  }
}

template <const LevelKernels& kK>
void DequantiseBlocksAt(const int16_t* in, const uint16_t* const* quant, int count,
                        int16_t (*out)[64]) {
  for (int b = 0; b < count; b++) kK.dequantise(in + b * 64, quant[b], out[b]);
}

// The reconstruction stage's table, one per level, chosen at load
// (rastra/core/simd_level.h): the per-MCU operations, and the single kernels for
// the callers that take one.
struct ReconstructKernels {
  McuReconstruction mcu;
  const LevelKernels* level;
};

template <const LevelKernels& kK>
constexpr ReconstructKernels TableOf() {
  return {{InverseDctBlocksAt<kK>, ConvertMcuAt<kK>, DequantiseBlocksAt<kK>}, &kK};
}

constexpr ReconstructKernels kScalarKernels = TableOf<kScalarLevel>();
constexpr ReconstructKernels kSse2Kernels = TableOf<kSse2Level>();
constexpr ReconstructKernels kAvx2Kernels = TableOf<kAvx2Level>();
const KernelTables<ReconstructKernels> kKernels(kScalarKernels, kSse2Kernels, kAvx2Kernels);

}  // namespace

void InverseDct(int16_t* block) { kKernels().level->inverseDct(block); }
void InverseDctPair(int16_t* first, int16_t* second) {
  kKernels().level->inverseDctPair(first, second);
}
void ConvertYccRow(const int16_t* y, const int16_t* cb, const int16_t* cr, int n, uint8_t* bgr) {
  kKernels().level->convertYccRow(y, cb, cr, n, bgr);
}
void ConvertGreyRow(const int16_t* y, int n, uint8_t* bgr) {
  kKernels().level->convertGreyRow(y, n, bgr);
}
const McuReconstruction& ReconstructionInForce() { return kKernels().mcu; }

void ReconstructMcu(const Layout& layout, int16_t (*blocks)[64], const OutputImage& image, int mcuX,
                    int mcuY, bool rgb) {
  const McuReconstruction& mcu = kKernels().mcu;
  mcu.inverseDctBlocks(blocks, layout.blocks);
  mcu.convertMcu(layout, blocks, image, mcuX, mcuY, rgb);
}

void ConvertMcu(const Layout& layout, int16_t (*blocks)[64], const OutputImage& image, int mcuX,
                int mcuY, bool rgb) {
  kKernels().mcu.convertMcu(layout, blocks, image, mcuX, mcuY, rgb);
}

void MakeStoreQuantTables(const DecoderState& state, StoreQuantTables* tables) {
  const Layout& layout = *state.layout;
  for (int c = 0; c < layout.components; c++) {
    const uint16_t* zigzag = state.working[state.componentTable[c]];
    for (int k = 0; k < 64; k++) tables->natural[c][kZigzagToNatural[k]] = zigzag[k];
    for (int b = 0; b < layout.count[c]; b++)
      tables->block[layout.first[c] + b] = tables->natural[c];
  }
}

}  // namespace jpeg
}  // namespace rastra
