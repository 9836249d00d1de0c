// The state of the running encode, shared by the encoder's stages: the source and
// its rectangle, the output block and its staging buffer, the working quantisers,
// the walk over the MCUs, the DC predictors and the bit accumulator. There is one
// encode at a time in the process (the codec's busy flag sees to that).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/win32.h"
#include "rastra/jpeg/encoder_core.h"

namespace rastra {
namespace jpeg {
namespace encoder {

// Working values of one table, by zig-zag position. Division by q is done as a
// multiplication by a reciprocal: floor(n / q) == (n * (2^20 / q + 1)) >> 20
// exactly for every n below 4096 and q of 1..255 (the error n * q / 2^20 stays
// below 1 / q). n = |coefficient| + q / 2 stays far below that bound, since the
// transform is orthonormal: no coefficient of 8-bit samples exceeds 1024 by more
// than its rounding.
struct Quantiser {
  uint16_t value[64];
  uint16_t half[64];
  uint32_t reciprocal[64];
  // By natural index: the largest |coefficient| that quantises to 0, q - q/2 - 1.
  int16_t zeroBound[64];
};

// Flushes into the output block once this much is staged; the slack after it
// holds the largest block the coder can emit (64 codes of 26 bits, every byte
// stuffed) and the 4 bytes of one accumulator flush.
constexpr int kStagingFlush = 4000;
constexpr int kStagingBytes = kStagingFlush + 1024;
// The largest block the platform allocates (as in a 32-bit process).
constexpr uint64_t kMaxOutputBytes = 0x7FFFFFFF;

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

extern EncodeState state;


}  // namespace encoder
}  // namespace jpeg
}  // namespace rastra
