// The decode step that every decoding interface calls: it drives the parsing
// through its phases, sets up the output image, and decodes the entropy-coded data
// MCU by MCU (baseline) or scan by scan (progressive) into it.
#pragma once

#include "rastra/jpeg/decoder_state.h"

namespace rastra {
namespace jpeg {

// Works on the stream buffer from the read offset. 0 when the image is done
// (state.done) or more data is needed, else a negative status (the image and the
// coefficient store are then freed).
int DecodeStep(DecoderState& state);

// The progressive coefficient store of a frame: 128 bytes for each block of each
// MCU (a 16000 x 12000 4:4:4 frame: 1.15 GB).
int64_t CoefficientStoreBytes(const Layout& layout, int mcuTotal);

// Frees the image under construction and the coefficient store.
void ReleaseImage(DecoderState& state);

}  // namespace jpeg
}  // namespace rastra
