// What the sequential and the progressive decode share at their output: the image
// handed out, where an MCU's pixels go, the progress messages, and the end of a
// decode (finished, freed, or its reading ended early at a fault).
#pragma once

#include <stdint.h>

#include "rastra/core/status.h"
#include "rastra/jpeg/decoder_reconstruct.h"
#include "rastra/jpeg/decoder_state.h"

namespace rastra {
namespace jpeg {

// Sends a progress message with the decoder marked as running inside the caller's
// window procedure; -16 when the procedure asked for an abort, else 0.
template <typename Send>
int Notify(DecoderState& state, Send send) {
  state.inCallback = true;
  send();
  state.inCallback = false;
  return state.abortRequested ? JpegCancelled : 0;
}

// The image the decode hands out: the full-size one, or the zoomed one of a
// streamed decode.
OutputImage ImageRows(const DecoderState& state, BYTE* block);

// The last message (100); an abort asked for from inside it still ends the decode
// with -16, the image freed.
int Finish(DecoderState& state);

// The pixels of the MCU at mcuX, mcuY (its blocks transformed): into the image, or
// into the strip of a streamed decode, which goes to the zoom once its MCU row is
// complete.
void PlaceMcu(const DecoderState& state, const McuReconstruction& reconstruction,
              int16_t (*blocks)[64], const OutputImage& image, int mcuX, int mcuY);

// Whether a tolerant decode goes on past the failure `status` of its entropy-coded
// data: the reading ends there (recorded) and the image is made of what was read.
// Running out of memory and an abort end any decode.
bool EndReadingAtFault(DecoderState& state, int status);

// Frees the image under construction and the coefficient store.
void ReleaseImage(DecoderState& state);

}  // namespace jpeg
}  // namespace rastra
