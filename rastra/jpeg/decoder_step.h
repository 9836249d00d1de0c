// The decode step that every decoding interface calls: it drives the parsing
// through its phases, sets up the output image, and decodes the entropy-coded data
// of a sequential scan MCU by MCU into it; progressive frames and sequential ones in
// several scans go to the scan loop of decoder_progressive.
#pragma once

#include "rastra/jpeg/decoder_state.h"

namespace rastra {
namespace jpeg {

// Works on the stream buffer from the read offset. 0 when the image is done
// (state.done) or more data is needed, else a negative status (the image and the
// coefficient store are then freed).
int DecodeStep(DecoderState& state);

}  // namespace jpeg
}  // namespace rastra
