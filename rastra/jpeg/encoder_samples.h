// Samples of one MCU: the source's pixels read (through the colour table for
// 8-bit images), converted to level-shifted YCbCr, padded past the rectangle's
// edges and cut into blocks, with the chroma downsampled by the sampling setting.
#pragma once

#include <stdint.h>

namespace rastra {
namespace jpeg {
namespace encoder {

// Level-shifted YCbCr of `count` pixels (a multiple of 8). Eight at a time with
// SSE2; the scalar twin is the definition it keeps to.
void ConvertRow(const int16_t* b, const int16_t* g, const int16_t* r, int16_t* y, int16_t* cb,
                int16_t* cr, int count);
void ConvertRowScalar(const int16_t* b, const int16_t* g, const int16_t* r, int16_t* y,
                      int16_t* cb, int16_t* cr, int count);

// The planes of the current MCU of the running encode, from its source.
void FillColourPlanes();
void FillGreyPlane();
// Copies the 8x8 area at (row, column) of a plane into a block.
void CutBlock(const int16_t* plane, int row, int column, int16_t* block);
// Cuts the MCU's planes into its blocks in coding order; returns the luma count.
int CutColourBlocks();

}  // namespace encoder
}  // namespace jpeg
}  // namespace rastra
