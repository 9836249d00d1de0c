// The front half of the decoder: the SOI search, the header pass over the marker
// segments, and the reset of the decode state. Both passes work on the bytes from
// the read offset to the end of the stream buffer and may stop anywhere: they keep
// what they need to resume in the decode state.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rastra/jpeg/decoder_state.h"

namespace rastra {
namespace jpeg {

// Segments examined field by field (SOF, SOS, DHT, DQT, DRI) may hold at most this
// many body bytes; longer ones are refused.
constexpr size_t kParseBufferSize = 2048;

// Returns the state to its starting values; the tables, the table selectors, the
// component count, the comment switch and the last-marker record are kept. Frees
// every held comment.
void ResetDecodeState(DecoderState& state);

// Frees the stored comment blocks and sets the count to 0.
void FreeComments(DecoderState& state);

// Consumes bytes until FF D8 has been consumed. True when found (the phase becomes Headers).
bool SearchSoi(DecoderState& state, const uint8_t* data);

// What the header pass ends with: a scan header read, more data needed (the offset
// is left where the segment in hand starts again), or a failure with its status
// code (-12 for EOI). Its marker handlers also use Continue, go on with the next
// byte, which the pass itself never returns.
struct PassResult {
  enum Kind : uint8_t { Continue, ScanFound, NeedData, Failed };
  Kind kind = Continue;
  int status = 0;  // the failure's status code
  static PassResult Fail(int code) { return {Failed, code}; }
};

// Consumes segments until a scan header has been read.
PassResult HeaderPass(DecoderState& state, const uint8_t* data, bool storeComments);

}  // namespace jpeg
}  // namespace rastra
