// The decoder's AVX2 colour conversion: the pixels of whole-width MCUs straight from
// the inverse-DCT output, sixteen pixels per register. Compiled for AVX2 function by
// function and run at the AVX2 level only (decoder_reconstruct.cpp's kernel tables).
// Each kernel gives exactly the bytes of the scalar row conversion and writes exactly
// the bytes it writes; internal tests hold them to it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rastra/jpeg/decoder_state.h"

namespace rastra {
namespace jpeg {

// The pixels of the first `rows` rows (1 to the MCU's height) of an MCU as wide as
// the layout's, its blocks transformed already: row i at `first` - i `stride`.
// `rgb`: the samples are red, green, blue. False, with nothing written, for the
// layouts it does not take: grey, whose SSE2 conversion was measured as fast; the
// general layout; RGB other than 4:4:4.
bool ConvertWholeMcuAvx2(const Layout& layout, int16_t (*blocks)[64], uint8_t* first,
                         ptrdiff_t stride, int rows, bool rgb);

}  // namespace jpeg
}  // namespace rastra
