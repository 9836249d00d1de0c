// Dib24Copy, Dib24CopyEx, Dib24DupEx, Dib24Add and the key colour of Dib24Add, with
// the pieces the other geometry operations share: moving rectangles of rows and
// carrying a colour table or masks from one image to another.
#pragma once

#include <stddef.h>

#include <type_traits>

#include "rastra/core/blocks.h"
#include "rastra/core/dib.h"

namespace rastra {
namespace geometry {

// Gives an existing 8-, 16- or 32-bit image the colour table or masks of a source of
// the same depth. Never writes more than the destination's own colour area holds, nor
// reads more than the source's: the rest of a shorter table is left as it was. A
// source whose colour area cannot hold three masks gives the default masks.
void TransferColours(const DibView& destination, const DibView& source);

// A new zero-filled width x height image at the source's depth, carrying its colour
// table or masks; null when it cannot be allocated.
HGLOBAL NewImageLike(const DibView& source, int width, int height);

// Copies a w x h rectangle, top-down rows sy.. of the source to dy.. of the
// destination, starting at byte column sx x b and dx x b, each row moved with
// memmove. Rows go from the bottom of the rectangles upwards, or from the top down
// when the destination lies higher in the same image, so the two may overlap.
void CopyRectangle(const DibView& destination, int dx, int dy, const DibView& source, int sx,
                   int sy, int w, int h);

// Runs `work` with the bytes per pixel of an 8-, 16-, 24- or 32-bit depth as a
// compile-time constant (std::integral_constant<int, 1 ... 4>), so that the pixel
// loops of each depth are compiled for it; any other depth is taken as 32 bits.
template <typename Work>
void WithPixelBytes(int bitCount, Work work) {
  switch (bitCount) {
    case 8:
      return work(std::integral_constant<int, 1>());
    case 16:
      return work(std::integral_constant<int, 2>());
    case 24:
      return work(std::integral_constant<int, 3>());
    default:
      return work(std::integral_constant<int, 4>());
  }
}

}  // namespace geometry
}  // namespace rastra
