// Channel layouts of 16- and 32-bit images: per channel (red, green, blue) the mask,
// the shift of its lowest bit and, for 16 bits, the loss (8 - width), with the
// arithmetic that decodes a channel to 8 bits and encodes 8 bits into a channel.
// Decoding does not replicate high bits into the low ones: a 5-bit 31 decodes to 248.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

namespace rastra {

enum Channel { kRed = 0, kGreen = 1, kBlue = 2 };

// Pixel words are stored little-endian and may lie at any address (the colour
// area before the pixels need not be a multiple of 4 bytes). Written byte by byte,
// these are right on any host; compilers turn each into one plain load or store.
inline unsigned LoadLe16(const BYTE* p) { return (unsigned)p[0] | (unsigned)p[1] << 8; }
inline DWORD LoadLe32(const BYTE* p) {
  return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24;
}
inline void StoreLe16(BYTE* p, unsigned v) { p[0] = (BYTE)v, p[1] = (BYTE)(v >> 8); }
inline void StoreLe32(BYTE* p, DWORD v) {
  p[0] = (BYTE)v, p[1] = (BYTE)(v >> 8), p[2] = (BYTE)(v >> 16), p[3] = (BYTE)(v >> 24);
}

// The library's one luminance: Y = (77 R + 150 G + 29 B + 128) / 256, 0..255. The
// weights are 0.299, 0.587 and 0.114 in 256ths, summing to 256, so white stays 255.
// Grey reductions, luminance comparisons and grey filters must all agree on it.
constexpr unsigned Luminance(unsigned r, unsigned g, unsigned b) {
  return (77 * r + 150 * g + 29 * b + 128) >> 8;
}

struct ChannelLayout16 {
  WORD mask[3];
  int shift[3];  // 0..16; 16 for an empty mask
  int loss[3];   // 8 - width; negative for channels wider than 8 bits
  WORD all;      // red + green + blue masks
};

struct ChannelLayout32 {
  DWORD mask[3];
  int shift[3];  // 0..32; 32 for an empty mask
  DWORD all;
};

// Both read the masks at header + biSize when biCompression is 3, and give the
// defaults (5-5-5, 8-8-8) otherwise.
ChannelLayout16 GetChannelLayout16(const BITMAPINFOHEADER* header);
ChannelLayout32 GetChannelLayout32(const BITMAPINFOHEADER* header);

// A channel wider than 8 bits keeps its top 8 bits; the loss formula is
// undefined there, and this is the natural extension of it. A mask whose bits are
// not one run (0x00C1) spans more bits than it has, so its value, shifted by the
// loss of its bit count, can pass 255: it saturates, as every user indexes
// 256-entry tables with it. One-run masks never reach the limit.
inline unsigned DecodeChannel(const ChannelLayout16& layout, int c, unsigned pixel) {
  unsigned v = (pixel & layout.mask[c]) >> layout.shift[c];
  int loss = layout.loss[c];
  unsigned value = loss >= 0 ? (v & 0xFF) << loss : (v >> -loss) & 0xFF;
  return value < 0xFF ? value : 0xFF;
}

inline unsigned EncodeChannel(const ChannelLayout16& layout, int c, unsigned value) {
  int loss = layout.loss[c];
  unsigned v = loss >= 0 ? value >> loss : value << -loss;
  return (v << layout.shift[c]) & layout.mask[c];
}

inline unsigned EncodePixel16(const ChannelLayout16& layout, unsigned r, unsigned g, unsigned b) {
  return EncodeChannel(layout, kRed, r) | EncodeChannel(layout, kGreen, g) |
         EncodeChannel(layout, kBlue, b);
}

// 32-bit channels are taken as 8 bits. The shift can be 32 (empty mask), so the
// arithmetic is done in 64 bits, where that shift is defined.
inline unsigned DecodeChannel(const ChannelLayout32& layout, int c, DWORD pixel) {
  return (unsigned)(((uint64_t)(pixel & layout.mask[c]) >> layout.shift[c]) & 0xFF);
}

inline DWORD EncodeChannel(const ChannelLayout32& layout, int c, unsigned value) {
  return (DWORD)(((uint64_t)value << layout.shift[c]) & layout.mask[c]);
}

inline DWORD EncodePixel32(const ChannelLayout32& layout, unsigned r, unsigned g, unsigned b) {
  return EncodeChannel(layout, kRed, r) | EncodeChannel(layout, kGreen, g) |
         EncodeChannel(layout, kBlue, b);
}

}  // namespace rastra
