// Samples of one MCU: the source's pixels read (through the colour table for
// 8-bit images), converted to level-shifted YCbCr, padded past the rectangle's
// edges and cut into blocks, with the chroma downsampled by the sampling setting.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

namespace rastra {
namespace jpeg {
namespace encoder {

// Level-shifted YCbCr of `count` pixels (a multiple of 8). Eight at a time with
// SSE2; the scalar twin is the definition it keeps to.
void ConvertRow(const int16_t* b, const int16_t* g, const int16_t* r, int16_t* y, int16_t* cb,
                int16_t* cr, int count);
void ConvertRowScalar(const int16_t* b, const int16_t* g, const int16_t* r, int16_t* y, int16_t* cb,
                      int16_t* cr, int count);

// 16 BGR pixels into the MCU's planes (`planes`: the three of EncodeState, one
// after the other): 8 from p0 to plane offset o0, 8 from p1 to o1. The AVX2
// version is in encoder_avx2.h; the scalar twin is the definition every version
// keeps to. The encoder runs the kernels of the level in force
// (rastra/core/simd_level.h).
void ConvertPixelsSse2(const BYTE* p0, const BYTE* p1, int16_t* planes, int o0, int o1);
void ConvertPixelsScalar(const BYTE* p0, const BYTE* p1, int16_t* planes, int o0, int o1);

// Whole MCU rows of a 24-bit source are converted in pieces of 8 pixels, the
// rows' pixels in order; each kernel call takes two (the last one twice when
// their count is odd). Where the n-th piece of rows `width` (8 or 16) wide lies.
struct Piece {
  int row, column;
};
inline Piece PieceOf(int n, int width) {
  return width == 16 ? Piece{n >> 1, (n & 1) * 8} : Piece{n, 0};
}

// `rows` whole rows of `width` pixels (`from`: where each row's first pixel is)
// into the MCU's planes; the AVX2 version is in encoder_avx2.h.
void ConvertRowsSse2(const BYTE* const* from, int rows, int width, int16_t* planes);
void ConvertRowsScalar(const BYTE* const* from, int rows, int width, int16_t* planes);

struct EncodeState;

// The planes of the current MCU of the encode, from its source.
void FillColourPlanes(EncodeState& state);
void FillGreyPlane(EncodeState& state);
// Chroma of a 16-wide plane averaged over horizontal pairs (sampling 2) or 2x2
// squares (sampling 4) into an 8x8 block; SSE2 with scalar twins (the AVX2
// versions are in encoder_avx2.h).
void DownsamplePairs(const int16_t* plane, int16_t* block);
void DownsamplePairsScalar(const int16_t* plane, int16_t* block);
void DownsampleSquares(const int16_t* plane, int16_t* block);
void DownsampleSquaresScalar(const int16_t* plane, int16_t* block);

// The first sample of a block and the distance between its rows.
struct BlockSource {
  const int16_t* samples;
  int stride;
};
// Downsamples the MCU's chroma and gives where each of its blocks takes its
// samples, in coding order; returns the luma count.
int ColourBlockSources(EncodeState& state, BlockSource sources[6]);

}  // namespace encoder
}  // namespace jpeg
}  // namespace rastra
