// Targa files: uncompressed 24-bit true colour, the one variant read and written.
#pragma once

#include "platform/win32.h"

namespace rastra {

// The 18-byte header: ID length, colour-map type, image type, colour-map
// fields (5 bytes), x and y origin, width, height, depth, descriptor.
constexpr DWORD kTargaHeaderSize = 18;
constexpr BYTE kTargaTrueColour = 2;  // image type: uncompressed true colour
constexpr BYTE kTargaTopDown = 0x20;  // descriptor bit: the first row is the top one

// Where the rows start: after the header, the image ID (its length is byte 0) and,
// when byte 1 declares one, the colour map (bytes 5-6 entries of byte 7 bits each).
// A true-colour file needs no map, but writers may keep one for palette devices.
inline DWORD TargaPixelOffset(const BYTE* header) {
  DWORD map = 0;
  if (header[1] == 1) {
    DWORD entries = DWORD(header[5] | header[6] << 8);
    map = entries * ((header[7] + 7u) / 8);
  }
  return kTargaHeaderSize + header[0] + map;
}

}  // namespace rastra
