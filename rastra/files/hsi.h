// The HSI raw reader's header: 32 bytes, "mhwanh", then big-endian 16-bit width,
// height and colour count at offsets 8, 10 and 12.
#pragma once

#include "platform/win32.h"

namespace rastra {

constexpr DWORD kHsiHeaderSize = 32;

struct HsiHeader {
  int width;
  int height;
  int colourCount;  // 0 for true colour, the only kind read
};

// Checks the signature (exactly "mhwanh", case included) and reads the fields:
// 0, or -27 without the signature.
int ParseHsiHeader(const BYTE (&bytes)[kHsiHeaderSize], HsiHeader* header);

}  // namespace rastra
