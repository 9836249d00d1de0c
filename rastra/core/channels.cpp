/*
 * Turns a header's colour masks into the shifts, losses and combined mask that pixel decoding and
 * encoding work from. Without BI_BITFIELDS both functions return a fixed layout and read nothing
 * past the header. Otherwise they copy three masks from there and scan each upward from bit 0.
 */
#include "rastra/core/channels.h"

#include <string.h>

namespace rastra {
namespace {

void ReadMasks(const BITMAPINFOHEADER* header, DWORD masks[3]) {
  memcpy(masks, reinterpret_cast<const BYTE*>(header) + header->biSize, 12);
}

}  // namespace

ChannelLayout16 GetChannelLayout16(const BITMAPINFOHEADER* header) {
  if (header->biCompression != BI_BITFIELDS) {
    return ChannelLayout16{{0x7C00, 0x03E0, 0x001F}, {10, 5, 0}, {3, 3, 3}, 0x7FFF};
  }
  DWORD masks[3];
  ReadMasks(header, masks);
  ChannelLayout16 layout{};
  for (int c = 0; c < 3; c++) {
    WORD mask = (WORD)masks[c];
    // The first loop skips zeros and the second counts ones: 0x07E0 gives shift 5, width 6 and so
    // loss 2. An empty mask ends at shift 16, loss 8.
    int position = 0, shift = 0, width = 0;
    while (position < 16 && !(mask >> position & 1)) shift++, position++;
    while (position < 16 && (mask >> position & 1)) width++, position++;
    layout.mask[c] = mask;
    layout.shift[c] = shift;
    layout.loss[c] = 8 - width;
  }
  layout.all = (WORD)(layout.mask[0] + layout.mask[1] + layout.mask[2]);
  return layout;
}

ChannelLayout32 GetChannelLayout32(const BITMAPINFOHEADER* header) {
  if (header->biCompression != BI_BITFIELDS) {
    return ChannelLayout32{{0x00FF0000, 0x0000FF00, 0x000000FF}, {16, 8, 0}, 0x00FFFFFF};
  }
  ChannelLayout32 layout{};
  ReadMasks(header, layout.mask);
  for (int c = 0; c < 3; c++) {
    int shift = 0;
    while (shift < 32 && !(layout.mask[c] >> shift & 1)) shift++;
    layout.shift[c] = shift;
  }
  layout.all = layout.mask[0] + layout.mask[1] + layout.mask[2];
  return layout;
}

}  // namespace rastra
