// Pieces every filter and tone operation shares: a new result image made in one
// pass. Pixel words and luminance come from rastra/core/channels.h, temporary
// planes are rastra/core/blocks.h ScratchBlocks.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "include/rastra.h"
#include "rastra/core/blocks.h"
#include "rastra/core/channels.h"
#include "rastra/core/dib.h"
#include "rastra/core/progress.h"
#include "rastra/core/status.h"

namespace rastra {
namespace filters {

// A new w x h image at `bitCount` made by DibMemAllocEx; a 16- or 32-bit one gets
// the source's masks (or the defaults of the source's depth). Null on failure.
HGLOBAL NewResultImage(int w, int h, int bitCount, const BITMAPINFOHEADER* source);

// The frame of an operation that makes one new w x h image in one walk, after its
// checks: the source locked, the result allocated (at `bitCount`, or at the
// source's depth with its masks when bitCount is 0), progress 0, pass(source,
// result, progress), 100. Status 0, or -2 (-3 if the source cannot be locked).
template <typename Pass>
HGLOBAL NewImageInOnePass(HGLOBAL dib, int w, int h, int bitCount, int* status, Pass pass) {
  DibView source(dib);
  if (!source.ok()) return FailWith(status, NoImage);
  HGLOBAL handle =
      NewResultImage(w, h, bitCount != 0 ? bitCount : source.bitCount(), source.header());
  if (handle == nullptr) return FailWith(status, OutOfMemory);
  DibView result(handle);
  Progress progress;
  pass(source, result, progress);
  progress.End();
  StoreStatus(status, Ok);
  return handle;
}

constexpr int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace filters
}  // namespace rastra
