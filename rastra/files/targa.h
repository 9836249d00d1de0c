// Targa files: uncompressed 24-bit true colour, the one variant read and written.
#pragma once

#include "platform/win32.h"

namespace rastra {

// The 18-byte header: ID length, colour-map type, image type, colour-map
// fields (5 bytes), x and y origin, width, height, depth, descriptor.
constexpr DWORD kTargaHeaderSize = 18;
constexpr BYTE kTargaTrueColour = 2;    // image type: uncompressed true colour
constexpr BYTE kTargaTopDown = 0x20;    // descriptor bit: the first row is the top one

}  // namespace rastra
