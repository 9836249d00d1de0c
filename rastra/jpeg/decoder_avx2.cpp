#include "rastra/jpeg/decoder_avx2.h"

#include <immintrin.h>

#include "rastra/jpeg/simd_avx2.h"

namespace rastra {
namespace jpeg {

namespace {

// Eight samples from `low` in lane 0 and eight from `high` in lane 1.
RASTRA_AVX2 inline __m256i Lanes(const int16_t* low, const int16_t* high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// Two rows of one block. Loaded as two halves: the transform has just stored the
// block row by row, and a load spanning two of those stores could not take its
// data from them while they wait to be written.
RASTRA_AVX2 inline __m256i Load16(const int16_t* p) { return Lanes(p, p + 8); }

// The chroma terms of sixteen chroma samples (blue = y + 128 + blue term, and so on),
// computed as the SSE2 conversion computes them: every instruction here keeps to its
// 16-bit lanes or to its 128-bit half, so each lane gets the SSE2 lane's value.
struct Terms {
  __m256i blue, green, red;
};

RASTRA_AVX2 inline Terms TermsOf(__m256i cb, __m256i cr) {
  Terms t;
  t.blue =
      _mm256_add_epi16(_mm256_add_epi16(cb, cb), _mm256_mulhi_epi16(cb, _mm256_set1_epi16(-15073)));
  t.red = _mm256_add_epi16(cr, _mm256_mulhi_epi16(cr, _mm256_set1_epi16(26345)));
  const __m256i k = _mm256_set1_epi32((int)((uint32_t)(uint16_t)-22525 | (uint32_t)18724 << 16));
  __m256i low = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(cb, cr), k), 16);
  __m256i high = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(cb, cr), k), 16);
  t.green = _mm256_sub_epi16(_mm256_packs_epi32(low, high), cr);
  return t;
}

// Chroma at half the horizontal rate: the terms of one chroma row (lane 0 or 1 of
// `t`), each twice, for a 16-pixel row (pixels 0..7 in lane 0, 8..15 in lane 1).
RASTRA_AVX2 inline __m256i Doubled(__m256i t, bool high) {
  __m256i spread = high ? _mm256_permute4x64_epi64(t, 0xFA) : _mm256_permute4x64_epi64(t, 0x50);
  return _mm256_unpacklo_epi16(spread, spread);
}

RASTRA_AVX2 inline Terms Doubled(const Terms& t, bool high) {
  return {Doubled(t.blue, high), Doubled(t.green, high), Doubled(t.red, high)};
}

// The terms of one chroma row (lane 0 or 1 of `t`) in both lanes: for two 8-pixel
// rows that share it.
RASTRA_AVX2 inline __m256i Shared(__m256i t, bool high) {
  return high ? _mm256_permute2x128_si256(t, t, 0x11) : _mm256_permute2x128_si256(t, t, 0x00);
}

RASTRA_AVX2 inline Terms Shared(const Terms& t, bool high) {
  return {Shared(t.blue, high), Shared(t.green, high), Shared(t.red, high)};
}

// Eight pixels per lane, laid out already as the first 16 (`head`) and the last 8
// (`tail`) of their 24 bytes: lane 0's to `low`, lane 1's to `high` (not stored
// when null). Exactly the 24 bytes of each are written.
RASTRA_AVX2 inline void Put(__m256i head, __m256i tail, uint8_t* low, uint8_t* high) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(head));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(low + 16), _mm256_castsi256_si128(tail));
  if (high == nullptr) return;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(head, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(high + 16), _mm256_extracti128_si256(tail, 1));
}

// Sixteen pixels from their blue, green and red (16-bit; the saturating packs clamp
// them to 0..255). Per lane the packs give blue 0..7 and green 0..7, and red 0..7;
// the shuffles pick each output byte from them (-1: zero, for the other source).
RASTRA_AVX2 inline void PutPixels(__m256i blue, __m256i green, __m256i red, uint8_t* low,
                                  uint8_t* high) {
  const __m256i headBlueGreen =
      _mm256_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5,  //
                       0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5);
  const __m256i headRed =
      _mm256_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1,  //
                       -1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
  const __m256i tailBlueGreen =
      _mm256_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                       13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i tailRed =
      _mm256_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1,  //
                       -1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
  __m256i blueGreen = _mm256_packus_epi16(blue, green), reds = _mm256_packus_epi16(red, red);
  __m256i head = _mm256_or_si256(_mm256_shuffle_epi8(blueGreen, headBlueGreen),
                                 _mm256_shuffle_epi8(reds, headRed));
  __m256i tail = _mm256_or_si256(_mm256_shuffle_epi8(blueGreen, tailBlueGreen),
                                 _mm256_shuffle_epi8(reds, tailRed));
  Put(head, tail, low, high);
}

// Sixteen pixels of luma `y` (without its level shift) and the terms of their chroma.
RASTRA_AVX2 inline void PutYcc(__m256i y, const Terms& t, uint8_t* low, uint8_t* high) {
  __m256i base = _mm256_add_epi16(y, _mm256_set1_epi16(128));
  PutPixels(_mm256_add_epi16(base, t.blue), _mm256_add_epi16(base, t.green),
            _mm256_add_epi16(base, t.red), low, high);
}

// The rows of one MCU in the bottom-up image: row i at first - i stride; rows from
// `count` on are beyond the image (null).
struct Rows {
  uint8_t* first;
  ptrdiff_t stride;
  int count;
  uint8_t* operator[](int i) const { return i < count ? first - i * stride : nullptr; }
};

// Luma row i of a 16-pixel-wide MCU: its left block's row in lane 0, its right
// block's in lane 1.
RASTRA_AVX2 inline __m256i WideLuma(int16_t (*blocks)[64], int i) {
  const int16_t* left = blocks[(i / 8) * 2] + (i & 7) * 8;
  return Lanes(left, left + 64);
}

// The 8-pixel-wide layouts go two rows per register.
RASTRA_AVX2 void Ycc444(const int16_t* luma, const int16_t* cb, const int16_t* cr,
                        const Rows& rows) {
  for (int i = 0; i < rows.count; i += 2)
    PutYcc(Load16(luma + 8 * i), TermsOf(Load16(cb + 8 * i), Load16(cr + 8 * i)), rows[i],
           rows[i + 1]);
}

// Samples that are red, green, blue already: only the level shift.
RASTRA_AVX2 void Rgb444(int16_t (*blocks)[64], const Rows& rows) {
  const __m256i shift = _mm256_set1_epi16(128);
  for (int i = 0; i < rows.count; i += 2)
    PutPixels(_mm256_add_epi16(Load16(blocks[2] + 8 * i), shift),
              _mm256_add_epi16(Load16(blocks[1] + 8 * i), shift),
              _mm256_add_epi16(Load16(blocks[0] + 8 * i), shift), rows[i], rows[i + 1]);
}

// Luma blocks one above the other, chroma rows at half the rate: the terms of two
// chroma rows at once, each serving a pair of luma rows.
RASTRA_AVX2 void Ycc422Vertical(int16_t (*blocks)[64], const int16_t* cb, const int16_t* cr,
                                const Rows& rows) {
  for (int c = 0; c < 8 && 2 * c < rows.count; c += 2) {
    Terms t = TermsOf(Load16(cb + 8 * c), Load16(cr + 8 * c));
    for (int i = 2 * c; i < 2 * c + 4 && i < rows.count; i += 2)
      PutYcc(Load16(blocks[i / 8] + (i & 7) * 8), Shared(t, i > 2 * c), rows[i], rows[i + 1]);
  }
}

// 16-pixel-wide MCUs with chroma at half the horizontal rate: chroma row c (of
// `chromaRows`, in a row in memory from cb and cr) serves luma rows c share to
// c share + share - 1. The terms of two chroma rows are computed at once.
RASTRA_AVX2 void WideHalfChroma(int16_t (*blocks)[64], const int16_t* cb, const int16_t* cr,
                                int chromaRows, int share, const Rows& rows) {
  for (int c = 0; c < chromaRows && c * share < rows.count; c += 2) {
    Terms t = TermsOf(Load16(cb + 8 * c), Load16(cr + 8 * c));
    for (int i = c * share; i < (c + 2) * share && i < rows.count; i++) {
      uint8_t* row = rows[i];
      PutYcc(WideLuma(blocks, i), Doubled(t, i >= (c + 1) * share), row, row + 24);
    }
  }
}

// 2 x 2 luma with two chroma blocks side by side: chroma at the full horizontal rate,
// each chroma row serving two luma rows.
RASTRA_AVX2 void WideFullChroma(int16_t (*blocks)[64], const int16_t* cb, const int16_t* cr,
                                const Rows& rows) {
  for (int c = 0; c < 8 && 2 * c < rows.count; c++) {
    Terms t = TermsOf(Lanes(cb + 8 * c, cb + 64 + 8 * c), Lanes(cr + 8 * c, cr + 64 + 8 * c));
    for (int i = 2 * c; i < 2 * c + 2 && i < rows.count; i++) {
      uint8_t* row = rows[i];
      PutYcc(WideLuma(blocks, i), t, row, row + 24);
    }
  }
}

}  // namespace

bool ConvertWholeMcuAvx2(const Layout& layout, int16_t (*blocks)[64], uint8_t* first,
                         ptrdiff_t stride, int rows, bool rgb) {
  const Rows out = {first, stride, rows};
  if (rgb) {
    if (layout.kind != LayoutKind::S444) return false;
    Rgb444(blocks, out);
    return true;
  }
  const int16_t* cb = blocks[layout.luma];
  const int16_t* cr = blocks[layout.luma + layout.chroma];
  switch (layout.kind) {
    case LayoutKind::S444:
      Ycc444(blocks[0], cb, cr, out);
      return true;
    case LayoutKind::S422:
      WideHalfChroma(blocks, cb, cr, 8, 1, out);
      return true;
    case LayoutKind::S422Vertical:
      Ycc422Vertical(blocks, cb, cr, out);
      return true;
    case LayoutKind::S420:
      WideHalfChroma(blocks, cb, cr, 8, 2, out);
      return true;
    case LayoutKind::S420Chroma21:
      WideFullChroma(blocks, cb, cr, out);
      return true;
    case LayoutKind::S420Chroma12:  // chroma blocks one above the other: 16 rows
      WideHalfChroma(blocks, cb, cr, 16, 1, out);
      return true;
    default:  // grey (in 256-bit form it measured slower than the SSE2 path), general
      return false;
  }
}

}  // namespace jpeg
}  // namespace rastra
