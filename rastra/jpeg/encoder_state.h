// The state of an encode, passed to each of the encoder's stages as the decoder's
// stages are given their DecoderState: the source and its rectangle, the output
// block and its staging buffer, the working quantisers, the walk over the MCUs,
// the DC predictors and the bit accumulator. encoder_interfaces.cpp owns the one
// state of the process: one encode at a time (the codec's busy flag sees to that).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/win32.h"
#include "rastra/core/blocks.h"
#include "rastra/jpeg/encoder_core.h"

namespace rastra {
namespace jpeg {
namespace encoder {

// Working values of one table. Division by q is done as a multiplication by a
// reciprocal: floor(n / q) == (n * r) >> 20 with r = 2^20 / q + 1, exactly for
// every n below 4096 and q of 1..255 (the error n * q / 2^20 stays below 1 / q).
// n = |coefficient| + q / 2 stays far below that bound, since the transform is
// orthonormal: no coefficient of 8-bit samples exceeds 1024 by more than its
// rounding. With r split as high * 2^16 + low, (n * r) >> 20 equals
// (n * high + ((n * low) >> 16)) >> 4 (nested floors of divisions by powers of
// two), and with high <= 16 every term stays below 2^16 for n below 3855, so
// 16-bit lanes compute the quotient exactly.
struct Quantiser {
  uint16_t value[64];  // by zig-zag position, as the header lists them
  // By natural index.
  uint16_t half[64];
  uint16_t reciprocalHigh[64];
  uint16_t reciprocalLow[64];
};

// Flushes into the output block once this much is staged; the slack after it
// holds the largest block the coder can emit (64 codes of 26 bits, every byte
// stuffed) and the 4 bytes of one accumulator flush.
constexpr int kStagingFlush = 4000;
constexpr int kStagingBytes = kStagingFlush + 1024;

constexpr int kPlaneSamples = 16 * 16;

struct EncodeState {
  EncodeSource source;
  RGBQUAD colours[256];
  EncodeRect rect;
  EncodeKind kind;
  int sampling;

  HGLOBAL output;
  BYTE* out;
  uint64_t outSize;
  uint64_t written;

  Quantiser luma, chroma;
  uint64_t acMask;  // zig-zag positions 1 .. coefficient limit - 1

  int mcuWidth, mcuHeight;
  int mcuColumns, mcuRows;
  int64_t mcuCount, mcusDone;
  int mcuX, mcuY;

  int16_t predictor[3];  // Y, Cb, Cr
  uint64_t bitBuffer;    // pending bits in its low bitCount bits
  int bitCount;
  int staged;
  BYTE staging[kStagingBytes];

  int16_t planes[3][kPlaneSamples];  // Y, Cb, Cr samples of one MCU, 16 per row
  int16_t blocks[6][64];
};

}  // namespace encoder
}  // namespace jpeg
}  // namespace rastra
