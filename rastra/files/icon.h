// Icon and cursor files: a 6-byte header, a directory of 16-byte entries, and per
// image a BITMAPINFOHEADER (of twice the image's height), colours and a 1-bit mask.
#pragma once

#include "platform/win32.h"

namespace rastra {

constexpr DWORD kIconHeaderSize = 6;
constexpr DWORD kIconEntrySize = 16;
// The image data IcoGetData reads first into a module-wide buffer; larger images
// are read whole into a block of their own.
constexpr DWORD kIconDataLimit = 65535;

// Bytes of an image's 1-bit mask: rows of (width + 7) / 8 bytes padded to 4.
constexpr DWORD IconMaskSize(int width, int height) {
  return DWORD((width + 7) / 8 + 3) / 4 * 4 * DWORD(height);
}

}  // namespace rastra
