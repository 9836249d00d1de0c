// Dib24Flip, Dib24Mirror, Dib24FlipMirror and Dib24Rotate: whole pixels of a rectangle
// reordered, never taken apart. The exports are declared in include/rastra.h; this
// header names the row kernels they share.
#pragma once

#include "platform/win32.h"

namespace rastra {
namespace geometry {

// Reverses the order of the w pixels of `bytesPerPixel` (1 to 4) bytes at `row`.
void MirrorRow(BYTE* row, int w, int bytesPerPixel);

}  // namespace geometry
}  // namespace rastra
