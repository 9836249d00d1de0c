// The three channels of a 16-, 24- or 32-bit pixel as 8-bit values, read and
// written through the image's channel layout. 24-bit pixels are bytes blue,
// green, red; 16- and 32-bit pixels are rebuilt from their three channels only,
// so bits outside the masks become 0. The depth is a template argument, so a
// row loop is compiled once per depth and dispatched once per call.
#pragma once

#include <utility>

#include "rastra/core/channels.h"
#include "rastra/filters/filter_support.h"

namespace rastra {
namespace filters {

struct RgbLayout {
  ChannelLayout16 l16;
  ChannelLayout32 l32;
  explicit RgbLayout(const BITMAPINFOHEADER* header)
      : l16(GetChannelLayout16(header)), l32(GetChannelLayout32(header)) {}
};

template <int Bits>
inline void ReadRgb(const RgbLayout& layout, const BYTE* row, int x, int rgb[3]) {
  if constexpr (Bits == 24) {
    rgb[0] = row[3 * x + 2], rgb[1] = row[3 * x + 1], rgb[2] = row[3 * x];
  } else if constexpr (Bits == 16) {
    unsigned p = LoadLe16(row + 2 * x);
    for (int c = 0; c < 3; c++) rgb[c] = (int)DecodeChannel(layout.l16, c, p);
  } else {
    DWORD p = LoadLe32(row + 4 * x);
    for (int c = 0; c < 3; c++) rgb[c] = (int)DecodeChannel(layout.l32, c, p);
  }
}

// Values must already be 0..255.
template <int Bits>
inline void WriteRgb(const RgbLayout& layout, BYTE* row, int x, const int rgb[3]) {
  if constexpr (Bits == 24) {
    row[3 * x] = (BYTE)rgb[2], row[3 * x + 1] = (BYTE)rgb[1], row[3 * x + 2] = (BYTE)rgb[0];
  } else if constexpr (Bits == 16) {
    StoreLe16(row + 2 * x, EncodePixel16(layout.l16, rgb[0], rgb[1], rgb[2]));
  } else {
    StoreLe32(row + 4 * x, EncodePixel32(layout.l32, rgb[0], rgb[1], rgb[2]));
  }
}

template <int Bits>
struct Depth {
  static constexpr int kBits = Bits;
};

// Calls f(Depth<16>), f(Depth<24>) or f(Depth<32>); any other depth counts as 32
// (callers have checked the depth before).
template <class F>
decltype(auto) WithDepth(int bitCount, F&& f) {
  if (bitCount == 16) return std::forward<F>(f)(Depth<16>{});
  if (bitCount == 24) return std::forward<F>(f)(Depth<24>{});
  return std::forward<F>(f)(Depth<32>{});
}

}  // namespace filters
}  // namespace rastra
