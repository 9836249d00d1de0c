// Pieces shared by the depth conversions and the colour reductions:
// reading source pixels row by row, and the palette images that the
// halftone and exact-palette reductions allocate themselves.
#pragma once

#include <stdint.h>
#include <string.h>

#include "rastra/core/channels.h"
#include "rastra/core/dib.h"
#include "rastra/core/progress.h"
#include "rastra/core/status.h"

namespace rastra {
namespace colour {

// Memory rows in storage order (0 = the bottom of the picture), with progress.
// `convert(row, sourceRow, resultRow)` does one row.
template <class RowFunction>
void EachRow(const DibView& src, const DibView& out, RowFunction convert) {
  WalkRows(src.height(), [&](int i) {
    convert(i, static_cast<const BYTE*>(src.memoryRow(i)), out.memoryRow(i));
  });
}

// The source checks of every reduction: a null handle or an image that cannot be
// locked, then any depth but 24 and 32 (the reductions read no other pixels).
inline int CheckReductionSource(HGLOBAL dib, const DibView& src) {
  if (dib == nullptr || !src.ok()) return NoImage;
  if (src.bitCount() != 24 && src.bitCount() != 32) return Need24or32Bit;
  return Ok;
}

// A 32-bit channel as mask, then right shift. An empty mask has shift 32 in the
// layout; it selects no bits, so shift 0 gives the same 0 without a shift by 32.
struct Channel32 {
  DWORD mask;
  int shift;
  unsigned operator()(DWORD pixel) const { return (pixel & mask) >> shift; }
};

inline void Channels32(const ChannelLayout32& layout, Channel32 out[3]) {
  for (int c = 0; c < 3; c++) {
    out[c].mask = layout.mask[c];
    out[c].shift = layout.mask[c] == 0 ? 0 : layout.shift[c];
  }
}

// Source readers: each gives a pixel's red, green and blue as plain unsigned values.
// 24 bits: the bytes as stored (blue, green, red).
struct Read24 {
  static constexpr int kBytes = 3;
  void operator()(const BYTE* p, unsigned& r, unsigned& g, unsigned& b) const {
    b = p[0], g = p[1], r = p[2];
  }
};

// 32 bits, keeping the low 8 bits of each shifted field: a channel wider than 8
// bits contributes its low byte (a 10-bit 0x3FF gives 0xFF, 0x200 gives 0).
struct Read32LowByte {
  static constexpr int kBytes = 4;
  explicit Read32LowByte(const BITMAPINFOHEADER* header) {
    Channels32(GetChannelLayout32(header), channel);
  }
  void operator()(const BYTE* p, unsigned& r, unsigned& g, unsigned& b) const {
    DWORD v = LoadLe32(p);
    r = channel[kRed](v) & 0xFF, g = channel[kGreen](v) & 0xFF, b = channel[kBlue](v) & 0xFF;
  }
  Channel32 channel[3];
};

// A new zero-filled palette image of 4 or 8 bits as the halftone and exact
// reductions make it: 40-byte header, a full colour table declared in biClrUsed,
// and the pixel rows. Null when the block cannot be had or would not fit in 32 bits.
HGLOBAL AllocatePaletteImage(int width, int height, int bitCount);

}  // namespace colour
}  // namespace rastra
