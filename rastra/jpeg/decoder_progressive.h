// The decode of a progressive frame, and of a sequential one in several scans: scan
// by scan into a coefficient store of the whole frame, from which the image is made
// once the last scan is in.
#pragma once

#include <stdint.h>

#include "rastra/jpeg/decoder_state.h"

namespace rastra {
namespace jpeg {

// Decodes the scans in the data at hand from the read offset, the store allocated
// on the first call. 0 when the image is done (state.done) or more data is needed,
// else a negative status (the image and the store are then freed).
int DecodeProgressive(DecoderState& state, const uint8_t* data);

// The progressive coefficient store of a frame: 128 bytes for each block of each
// MCU (a 16000 x 12000 4:4:4 frame: 1.15 GB).
int64_t CoefficientStoreBytes(const Layout& layout, int mcuTotal);

}  // namespace jpeg
}  // namespace rastra
