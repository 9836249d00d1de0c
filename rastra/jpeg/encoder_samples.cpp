#include "rastra/jpeg/encoder_samples.h"

#include <string.h>

#include <algorithm>

#if !defined(__SSE2__)
#error "the encoder's kernels are written for SSE2, which every target has"
#endif
#include <emmintrin.h>

#include "rastra/jpeg/encoder_state.h"

namespace rastra {
namespace jpeg {
namespace encoder {

// Level-shifted YCbCr (JFIF weights scaled by 256) of `count` pixels (8 or 16);
// each result is in -128..127. Every intermediate fits 16 bits: the luma sum is
// at most 65408 unsigned, and each chroma sum lies in -32640..32767 whatever
// order its terms are added in, so 16-bit lanes compute them exactly.
void ConvertRow(const int16_t* b, const int16_t* g, const int16_t* r, int16_t* y, int16_t* cb,
                int16_t* cr, int count) {
  const __m128i k77 = _mm_set1_epi16(77), k150 = _mm_set1_epi16(150), k29 = _mm_set1_epi16(29);
  const __m128i k128 = _mm_set1_epi16(128), k127 = _mm_set1_epi16(127);
  const __m128i k85 = _mm_set1_epi16(85), k43 = _mm_set1_epi16(43);
  const __m128i k107 = _mm_set1_epi16(107), k21 = _mm_set1_epi16(21);
  for (int j = 0; j < count; j += 8) {
    __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
    __m128i G = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + j));
    __m128i R = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + j));
    __m128i luma = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(R, k77), _mm_mullo_epi16(G, k150)),
                                 _mm_add_epi16(_mm_mullo_epi16(B, k29), k128));
    luma = _mm_sub_epi16(_mm_srli_epi16(luma, 8), k128);
    __m128i blue = _mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(B, 7), k127),
                                 _mm_add_epi16(_mm_mullo_epi16(G, k85), _mm_mullo_epi16(R, k43)));
    __m128i red = _mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(R, 7), k127),
                                _mm_add_epi16(_mm_mullo_epi16(G, k107), _mm_mullo_epi16(B, k21)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + j), luma);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + j), _mm_srai_epi16(blue, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + j), _mm_srai_epi16(red, 8));
  }
}

void ConvertRowScalar(const int16_t* b, const int16_t* g, const int16_t* r, int16_t* y,
                      int16_t* cb, int16_t* cr, int count) {
  for (int j = 0; j < count; j++) {
    y[j] = (int16_t)(((77 * r[j] + 150 * g[j] + 29 * b[j] + 128) >> 8) - 128);
    cb[j] = (int16_t)((128 * b[j] - 85 * g[j] - 43 * r[j] + 127) >> 8);
    cr[j] = (int16_t)((128 * r[j] - 107 * g[j] - 21 * b[j] + 127) >> 8);
  }
}

namespace {

const BYTE* SourceRow(int rectRow) {
  const EncodeSource& s = state.source;
  return s.bits + (ptrdiff_t)(s.height - 1 - (state.rect.y + rectRow)) * s.stride;
}

// Rows below the rectangle repeat the last row filled.
void PadRows(int16_t* plane, int rows) {
  for (int i = rows; i < state.mcuHeight; i++) memcpy(plane + i * 16, plane + (i - 1) * 16, 32);
}

// Blue, green and red of one MCU row; columns right of the rectangle repeat the
// last pixel inside it.
void ReadColourRow(const BYTE* row, int columns, int16_t* b, int16_t* g, int16_t* r) {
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

void FillColourPlanes() {
  const int columns = std::min(state.mcuWidth, state.rect.w - state.mcuX);
  const int rows = std::min(state.mcuHeight, state.rect.h - state.mcuY);
  // All rows are read before any is converted, so that the vector loads of the
  // conversion do not wait on the byte-by-byte stores just made.
  int16_t b[16 * 16], g[16 * 16], r[16 * 16];
  for (int i = 0; i < rows; i++) {
    ReadColourRow(SourceRow(state.mcuY + i), columns, b + i * 16, g + i * 16, r + i * 16);
  }
  for (int i = 0; i < rows; i++) {
    ConvertRow(b + i * 16, g + i * 16, r + i * 16, state.planes[0] + i * 16,
               state.planes[1] + i * 16, state.planes[2] + i * 16, state.mcuWidth);
  }
  for (int16_t* plane : state.planes) PadRows(plane, rows);
}

void FillGreyPlane() {
  const int columns = std::min(8, state.rect.w - state.mcuX);
  const int rows = std::min(8, state.rect.h - state.mcuY);
  const bool fromTable = state.source.colours != nullptr;
  for (int i = 0; i < rows; i++) {
    const BYTE* p = SourceRow(state.mcuY + i) + state.rect.x + state.mcuX;
    int16_t* samples = state.planes[0] + i * 16;
    for (int j = 0; j < columns; j++) {
      int value = fromTable ? state.colours[p[j]].rgbBlue : p[j];
      samples[j] = (int16_t)(value - 128);
    }
    for (int j = columns; j < 8; j++) samples[j] = samples[columns - 1];
  }
  PadRows(state.planes[0], rows);
}

// Copies the 8x8 area at (row, column) of a plane into a block.
void CutBlock(const int16_t* plane, int row, int column, int16_t* block) {
  for (int i = 0; i < 8; i++) memcpy(block + i * 8, plane + (row + i) * 16 + column, 16);
}

namespace {

// Chroma averaged over horizontal pairs (sampling 2) on the signed samples.
void DownsamplePairs(const int16_t* plane, int16_t* block) {
  for (int i = 0; i < 8; i++) {
    const int16_t* s = plane + i * 16;
    for (int j = 0; j < 8; j++) block[i * 8 + j] = (int16_t)((s[2 * j] + s[2 * j + 1] + 1) >> 1);
  }
}

// Chroma averaged over 2x2 squares (sampling 4) on the signed samples.
void DownsampleSquares(const int16_t* plane, int16_t* block) {
  for (int i = 0; i < 8; i++) {
    const int16_t* s0 = plane + 2 * i * 16;
    const int16_t* s1 = s0 + 16;
    for (int j = 0; j < 8; j++) {
      block[i * 8 + j] =
          (int16_t)((s0[2 * j] + s0[2 * j + 1] + s1[2 * j] + s1[2 * j + 1] + 2) >> 2);
    }
  }
}

}  // namespace

// Cuts the MCU's planes into its blocks in coding order; returns the luma count.
int CutColourBlocks() {
  const int16_t* yPlane = state.planes[0];
  switch (state.sampling) {
    case 1:
      CutBlock(yPlane, 0, 0, state.blocks[0]);
      CutBlock(state.planes[1], 0, 0, state.blocks[1]);
      CutBlock(state.planes[2], 0, 0, state.blocks[2]);
      return 1;
    case 2:
      CutBlock(yPlane, 0, 0, state.blocks[0]);
      CutBlock(yPlane, 0, 8, state.blocks[1]);
      DownsamplePairs(state.planes[1], state.blocks[2]);
      DownsamplePairs(state.planes[2], state.blocks[3]);
      return 2;
    default:
      CutBlock(yPlane, 0, 0, state.blocks[0]);
      CutBlock(yPlane, 0, 8, state.blocks[1]);
      CutBlock(yPlane, 8, 0, state.blocks[2]);
      CutBlock(yPlane, 8, 8, state.blocks[3]);
      DownsampleSquares(state.planes[1], state.blocks[4]);
      DownsampleSquares(state.planes[2], state.blocks[5]);
      return 4;
  }
}

}  // namespace encoder
}  // namespace jpeg
}  // namespace rastra
