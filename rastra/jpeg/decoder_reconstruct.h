// The back end of the decoder: the dequantisation of progressive blocks, the exact
// inverse DCT, the YCbCr to RGB conversion and the chroma replication that turn the
// blocks of one MCU into pixels of the output image.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rastra/jpeg/decoder_state.h"
#include "rastra/jpeg/tables.h"

namespace rastra {
namespace jpeg {

// The cosines every DCT shares (tables.h says how they are made).
constexpr int kIdctC1 = kDctC1, kIdctC2 = kDctC2, kIdctC3 = kDctC3, kIdctC4 = kDctC4,
              kIdctC5 = kDctC5, kIdctC6 = kDctC6, kIdctC7 = kDctC7;

// The kernels run at the level in force (rastra/core/simd_level.h): each named
// kernel below has a scalar twin, the definition it keeps to byte for byte and the
// reference the tests hold it to.

// Inverse DCT of one block in place: 64 coefficients in natural order in, 64
// samples out (row pass with inputs times 8 and >> 16, column pass with 2^18 added
// to the even part and >> 19; all arithmetic modulo 2^32, as 32-bit integers give
// it). Outputs lie in -4096..4095. Blocks whose AC coefficients are all zero take
// a shortcut that gives the same samples.
void InverseDct(int16_t* block);
// Written plainly, skipping rows and columns whose AC inputs are zero.
void InverseDctScalar(int16_t* block);
void InverseDctSse2(int16_t* block);

// Two blocks' inverse DCT, the same as InverseDct on each: with AVX2 both in one
// pass.
void InverseDctPair(int16_t* first, int16_t* second);
void InverseDctPairAvx2(int16_t* first, int16_t* second);

// n pixels (n up to 16) of one row from luma and chroma samples (inverse-DCT
// outputs, -4096..4095, luma without its level shift), written blue, green, red.
void ConvertYccRow(const int16_t* y, const int16_t* cb, const int16_t* cr, int n, uint8_t* bgr);
void ConvertYccRowScalar(const int16_t* y, const int16_t* cb, const int16_t* cr, int n,
                         uint8_t* bgr);
void ConvertYccRowSse2(const int16_t* y, const int16_t* cb, const int16_t* cr, int n, uint8_t* bgr);
// Grey (n up to 8): blue = green = red = y + 128, clamped.
void ConvertGreyRow(const int16_t* y, int n, uint8_t* bgr);
void ConvertGreyRowScalar(const int16_t* y, int n, uint8_t* bgr);
void ConvertGreyRowSse2(const int16_t* y, int n, uint8_t* bgr);
// Samples that are red, green, blue already: each level-shifted and clamped.
void ConvertRgbRow(const int16_t* r, const int16_t* g, const int16_t* b, int n, uint8_t* bgr);

// The quantised coefficients of one block times their table (natural order), kept
// to 16 bits: products modulo 2^16, which plain 16-bit lanes give.
void DequantiseScalar(const int16_t* in, const uint16_t* quant, int16_t* out);
void DequantiseSse2(const int16_t* in, const uint16_t* quant, int16_t* out);

// The pixel rows of the output image, bottom-up in memory.
struct OutputImage {
  uint8_t* bits;
  ptrdiff_t stride;
  int width, height;
};

// Inverse DCT of the MCU's blocks (in place), then its pixels at MCU column
// `mcuX` and row `mcuY`; pixels beyond the image are dropped. `rgb`: the samples
// are red, green, blue, not YCbCr.
void ReconstructMcu(const Layout& layout, int16_t (*blocks)[64], const OutputImage& image, int mcuX,
                    int mcuY, bool rgb = false);
// Its pixels alone, the blocks transformed already.
void ConvertMcu(const Layout& layout, int16_t (*blocks)[64], const OutputImage& image, int mcuX,
                int mcuY, bool rgb);

// The per-MCU operations of the level in force, for a loop over MCUs to take once:
// the transform of `count` blocks in place (in pairs), the pixels of an MCU whose
// blocks are transformed already (as ConvertMcu), and the dequantisation of
// `count` blocks from `in` (64 coefficients each), block b with table quant[b].
struct McuReconstruction {
  void (*inverseDctBlocks)(int16_t (*blocks)[64], int count);
  void (*convertMcu)(const Layout& layout, int16_t (*blocks)[64], const OutputImage& image,
                     int mcuX, int mcuY, bool rgb);
  void (*dequantiseBlocks)(const int16_t* in, const uint16_t* const* quant, int count,
                           int16_t (*out)[64]);
};
const McuReconstruction& ReconstructionInForce();

// Each component's working quantisation table in natural order, and the one each
// block of an MCU takes: what the blocks of the coefficient store are dequantised
// with.
struct StoreQuantTables {
  uint16_t natural[kMaxComponents][64];
  const uint16_t* block[kMaxBlocksPerMcu];
};
void MakeStoreQuantTables(const DecoderState& state, StoreQuantTables* tables);

// Each MCU of the coefficient store, in raster order, dequantised and transformed by
// the level in force, then handed to place(reconstruction, blocks, m) for its pixels.
template <typename Place>
void ForEachStoredMcu(const DecoderState& state, const int16_t* store, Place place) {
  const Layout& layout = *state.layout;
  StoreQuantTables quant;
  MakeStoreQuantTables(state, &quant);
  alignas(16) int16_t blocks[kMaxBlocksPerMcu][64];
  const McuReconstruction& reconstruction = ReconstructionInForce();
  for (int m = 0; m < state.mcuTotal; m++) {
    const int16_t* mcu = store + (ptrdiff_t)m * layout.blocks * 64;
    reconstruction.dequantiseBlocks(mcu, quant.block, layout.blocks, blocks);
    reconstruction.inverseDctBlocks(blocks, layout.blocks);
    place(reconstruction, blocks, m);
  }
}

}  // namespace jpeg
}  // namespace rastra
