// Interleaving two images by rows (Dib24InterLeave), splitting an image into its
// red, green and blue images (Dib24Separate), and cutting channel depth (DibCutDepth).
#pragma once

#include <stdint.h>

namespace rastra {
namespace geometry {

// Keeping the top n bits (n = 0..8) of a channel byte.
constexpr uint8_t kTopBitsMask[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

}  // namespace geometry
}  // namespace rastra
