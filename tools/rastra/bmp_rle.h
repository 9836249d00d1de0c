// BMP files as the tool hands them on: DibReadEx loads run-length-encoded and
// top-down files as stored, which the library's operations refuse. This makes of
// such an image the plain bottom-up image they take.
#pragma once

#include <stdint.h>

#include "include/rastra.h"

namespace rastra_cli {

// A new plain (biCompression 0 or 3) bottom-up image of `dib`, which the caller
// frees; `dib` is left as it is. RLE8 (8-bit) and RLE4 (4-bit) bodies are
// expanded: encoded and absolute runs (absolute runs padded to 16 bits),
// end-of-line, end-of-bitmap and delta escapes. Pixels no code reaches keep index
// 0; runs and deltas past a row or past the image are clipped, never written
// outside it, and the data ending without an end-of-bitmap ends the picture there.
// Top-down images are turned bottom-up; plain bottom-up ones copied.
// Returns 0; -3 a null handle or one that cannot be locked; -20 a header other
// than 40 bytes, another compression (JPEG, PNG, or RLE of the wrong depth) or a
// block shorter than its header and colour area; -2 no memory, or an image
// beyond 2 GiB - 1.
int ToPlainBottomUp(HGLOBAL dib, HGLOBAL* plain);

// The checks ToPlainBottomUp makes before it reads any pixel, for an image of this
// header in a block of `size` bytes: the status it would return up to there.
int CheckPlainSource(const BITMAPINFOHEADER& header, int64_t size);

}  // namespace rastra_cli
