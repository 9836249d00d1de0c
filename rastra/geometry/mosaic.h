// Dib24Mosaic, DibMosaicEx and DibMosaicEx2: a rectangle turned into a new image of
// square cells of one colour each. The exports are declared in include/rastra.h.
#pragma once

#include <stddef.h>

#include "platform/win32.h"

namespace rastra {
namespace geometry {

// The 8-bit cell value of DibMosaicEx2: walking at most s / 2 rows down from the
// block's top memory row (at `rowOffset`) and at most s / 2 pixels right from
// `column`, with the walk clipped by the stride and the bottom memory row, the
// last index read.
BYTE SampleCell8(const BYTE* bits, size_t rowOffset, size_t column, size_t stride, int s);

}  // namespace geometry
}  // namespace rastra
