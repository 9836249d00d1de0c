// Four-component frames (CMYK, and YCCK: Adobe transform 2) into 24-bit pixels.
#pragma once

#include <stdint.h>

#include "rastra/jpeg/decoder_reconstruct.h"
#include "rastra/jpeg/decoder_state.h"

namespace rastra {
namespace jpeg {

// Every MCU of a four-component frame's coefficient store (quantised, natural
// order, the blocks of an MCU in layout order) into the image. The samples are
// taken as Adobe's applications write them, inverted (255 is no ink), as ImageMagick
// and Pillow take them: with the stored values c, m, y, k (YCCK: c, m, y are 255
// minus the red, green and blue of the YCbCr conversion), red = c k / 255, green =
// m k / 255, blue = y k / 255, rounded down as ImageMagick rounds them; that is
// (255 - C)(255 - K) / 255 of the inks C and K. Each component is replicated to
// the largest sampling factors.
void ReconstructFourComponents(const DecoderState& state, const int16_t* store,
                               const OutputImage& image);

}  // namespace jpeg
}  // namespace rastra
