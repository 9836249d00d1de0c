// The encoder's AVX2 kernels, compiled for AVX2 function by function and run at the
// AVX2 level only (the stages' kernel tables, rastra/core/simd_level.h). Each keeps
// to the same scalar definition as its SSE2 version; internal tests hold them to it.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

namespace rastra {
namespace jpeg {
namespace encoder {

// As ConvertPixelsSse2: 16 BGR pixels, 8 from p0 to plane offset o0, 8 from p1 to o1.
void ConvertPixelsAvx2(const BYTE* p0, const BYTE* p1, int16_t* planes, int o0, int o1);
// As ConvertRowsSse2, with ConvertPixelsAvx2's steps and its constants loaded once.
void ConvertRowsAvx2(const BYTE* const* from, int rows, int width, int16_t* planes);

// As DownsamplePairs and DownsampleSquares: two block rows (16 samples) at a time.
void DownsamplePairsAvx2(const int16_t* plane, int16_t* block);
void DownsampleSquaresAvx2(const int16_t* plane, int16_t* block);

// As ForwardDct for two blocks at once, one per 128-bit lane.
void ForwardDctPairAvx2(const int16_t* samples0, int stride0, const int16_t* samples1, int stride1,
                        int16_t* out0, int16_t* out1);

struct Quantiser;
struct QuantisedBlock;
// As QuantiseBlock, sixteen values at a time.
void QuantiseBlockAvx2(const int16_t* coefficients, const Quantiser& q, QuantisedBlock* out);

}  // namespace encoder
}  // namespace jpeg
}  // namespace rastra
