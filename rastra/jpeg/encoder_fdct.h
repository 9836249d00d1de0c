// The encoder's forward DCT: separable, a row pass (>> 13) and a column pass
// ((x + 2^18) >> 19), with the integer constants of the inverse DCT, so that the
// DC is one eighth of the sum of the 64 samples.
#pragma once

#include <stdint.h>

namespace rastra {
namespace jpeg {

// Transforms an 8x8 block of level-shifted samples (-128..127), natural order, in
// place, eight rows or columns at a time with SSE2 (every target has it);
// bit-exact with ForwardDctScalar for every such block (encoder_avx2.h has the
// same transform for two blocks at once).
void ForwardDct(int16_t block[64]);
// The same from samples whose rows lie `stride` apart (out may be the samples
// themselves when stride is 8).
void ForwardDct(const int16_t* samples, int stride, int16_t* out);
// The same transform written plainly, one row or column at a time.
void ForwardDctScalar(int16_t block[64]);
void ForwardDctScalar(const int16_t* samples, int stride, int16_t* out);

}  // namespace jpeg
}  // namespace rastra
