// The block minimum and maximum filter (DibBlockMxM) and its worker.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

namespace rastra {
namespace geometry {

// The result is built in column tiles, so that the working rows (two runs of
// 2r + 1 rows, at most 4 bytes a pixel) stay within this many bytes however wide the
// image is. Wider tiles are faster: rows are then read and written in one piece.
constexpr int64_t kBlockMxMWorkingBytes = 8 << 20;

// The tile width for a rectangle w pixels wide: as wide as the budget allows, at
// least 1024 columns.
inline int BlockMxMTileColumns(int w, int radius) {
  int64_t columns = kBlockMxMWorkingBytes / (2 * (2 * (int64_t)radius + 1) * 4);
  if (columns < 1024) columns = 1024;
  return columns < w ? (int)columns : w;
}

// The worker behind DibBlockMxM, after its checks; tileColumns (>= 1) is exposed so
// tests can force many narrow tiles. Returns the new image or null with *status set.
HGLOBAL BlockMxM(HGLOBAL source, int x, int y, int w, int h, int radius, bool maximum,
                 bool luminance, int tileColumns, int* status);

}  // namespace geometry
}  // namespace rastra
