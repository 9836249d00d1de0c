// The rectangle checks that open nearly every operation. Each runs, in this order:
// null handle (-3), origin and size (-1), lock (-3, also for a block smaller than its
// header declares), depth (the check's own code), extent (-1). The order is part of
// the interface: callers see which fault is reported first.
#pragma once

#include "platform/win32.h"

namespace rastra {

int CheckRect24(HGLOBAL dib, int x, int y, int w, int h);      // 24; else -22
int CheckRect16to32(HGLOBAL dib, int x, int y, int w, int h);  // 16, 24, 32; else -41
int CheckRect8to32(HGLOBAL dib, int x, int y, int w, int h);   // 8, 16, 24, 32; else -40
int CheckRect24or32(HGLOBAL dib, int x, int y, int w, int h);  // 24, 32; else -42

}  // namespace rastra
