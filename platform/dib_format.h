// The packed-DIB facts both libraries work with: the 40-byte header, the row
// stride and the depths a DIB can have. They belong to the format, not to either
// library, so Tolva32 takes them from here rather than from Rastra's own headers.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

namespace win32 {

constexpr DWORD kInfoHeaderSize = 40;

// Bytes per row for a width and depth: rows are padded to 4 bytes. 64-bit, so that
// sizes read from outside can be checked before anything is allocated.
constexpr int64_t RowStride(int64_t width, int bitCount) {
  return (width * bitCount + 31) / 32 * 4;
}

constexpr bool IsDibDepth(int bitCount) {
  return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
         bitCount == 32;
}

}  // namespace win32
