// The halftone palette: the fixed 256 colours of the logical palette that
// RastraCreatePalette makes and the ordered-dither reduction maps to.
#pragma once

#include "platform/win32.h"

namespace rastra {

extern const PALETTEENTRY kHalftonePalette[256];

}  // namespace rastra
