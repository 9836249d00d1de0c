// PNG pictures decoded row by row, for large pictures: the compressed data is
// inflated through a 32 KiB window, each row unfiltered against the one before it
// and handed on at once, so that a picture costs its caller's image and a few rows,
// where a whole-image decoder holds the inflated data and an RGBA copy beside it.
// It gives the same pixels as the whole-image decoder (stb_image) of png_decode.h:
// 8-bit RGBA, 16-bit samples by their high byte, palette and tRNS applied.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/png_decode.h"

namespace common {

// Takes each decoded row's pixels as 8-bit RGBA: `count` pixels, for columns x0,
// x0 + step, x0 + 2 step, ... of row y (the passes of an interlaced picture give
// every 8th, 4th or 2nd column of some rows; a plain one whole rows, in order).
class PngRowSink {
 public:
  virtual void Pixels(uint32_t y, uint32_t x0, uint32_t step, const BYTE* rgba, uint32_t count) = 0;

 protected:
  ~PngRowSink() = default;
};

// Whether the file carries a chunk only the whole-image decoder knows (Apple's
// CgBI), so that it must go there.
bool NeedsWholeImageDecoder(const BYTE* data, size_t size);

// Decodes a PNG whose signature, header and chunks have been checked (complete,
// ending with IEND, critical CRCs right) into the sink. Ok; Corrupt with *reason
// for data the whole-image decoder refuses too (chunk order and lengths, the
// compressed stream, filters, too few rows); OutOfMemory when its few rows cannot
// be had. Rows delivered before a failure stay delivered.
PngStatus DecodePngRows(const BYTE* data, size_t size, const PngHeader& header, PngRowSink* sink,
                        const char** reason);

}  // namespace common
