// Per-channel tone tables and the one rectangle walk that applies them: gamma and
// the point operations that map each channel through a function of that channel
// alone (brightness, contrast, tone ratio and factors, halving) all come down to
// three 256-entry tables, so the pixel loops exist once, per depth.
#pragma once

#include "rastra/core/dib.h"
#include "rastra/core/progress.h"

namespace rastra {
namespace filters {

struct ToneTable {
  BYTE entry[256];
};

struct ToneTables {
  ToneTable red, green, blue;
};

// Entry i = i.
const ToneTable& IdentityTable();

// Maps the w x h rectangle at (x, y) of a 16-, 24- or 32-bit source into a result
// of the same depth and w x h, bottom row first, offering row k x 100 / h before
// each row. 16 bits: channels decoded and re-encoded with the source's layout;
// 32 bits: 8-bit channels through the source's layout (which the result carries).
// Either way bits outside the masks come out 0.
void ApplyToneTables(const DibView& source, int x, int y, int w, int h, const DibView& result,
                     const ToneTables& tables, Progress& progress);

// The whole of an operation that returns a new image through tables, after its
// checks: the source locked, a w x h result at its depth with its masks, progress
// 0, the rows, 100. Status 0, or -2 (-3 if the source cannot be locked) and null.
HGLOBAL MapToNewImage(HGLOBAL dib, int x, int y, int w, int h, const ToneTables& tables,
                      int* status);

}  // namespace filters
}  // namespace rastra
