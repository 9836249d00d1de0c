// DibCountColors: one worker per depth, each walking every row of the image for its
// width's worth of pixels (the unused bits of a row's last byte and its padding
// are never read as pixels).
#include "rastra/stats/count_colors.h"

#include "include/rastra.h"
#include "rastra/core/blocks.h"
#include "rastra/core/channels.h"
#include "rastra/core/dib.h"
#include "rastra/core/status.h"

namespace rastra {
namespace stats {
namespace {

// Rows of the pixel array: a top-down image (negative height) holds |height| rows.
int Rows(const DibView& image) {
  int h = image.height();
  return h < 0 ? (h == INT32_MIN ? 0 : -h) : h;
}
int Columns(const DibView& image) { return image.width() > 0 ? image.width() : 0; }

const BYTE* Row(const DibView& image, int row) { return image.memoryRow(row); }

// Stops at the first point where both a 0 and a 1 have been seen.
int Count1(const DibView& image) {
  int width = Columns(image);
  int full = width / 8, rest = width % 8;
  BYTE lastMask = (BYTE)(0xFF00 >> rest);  // the row's last `rest` pixels, top bits first
  bool zero = false, one = false;
  for (int row = 0; row < Rows(image) && !(zero && one); row++) {
    const BYTE* p = Row(image, row);
    for (int i = 0; i < full && !(zero && one); i++) {
      zero |= p[i] != 0xFF;
      one |= p[i] != 0;
    }
    if (rest != 0) {
      zero |= (p[full] & lastMask) != lastMask;
      one |= (p[full] & lastMask) != 0;
    }
  }
  return zero && one ? 2 : 1;
}

int CountMarked(const bool* seen, int n) {
  int count = 0;
  for (int i = 0; i < n; i++) count += seen[i];
  return count;
}

int Count4(const DibView& image) {
  bool seen[16] = {};
  int width = Columns(image);
  for (int row = 0; row < Rows(image); row++) {
    const BYTE* p = Row(image, row);
    for (int j = 0; j < width; j++) seen[j % 2 == 0 ? p[j / 2] >> 4 : p[j / 2] & 0x0F] = true;
  }
  return CountMarked(seen, 16);
}

int Count8(const DibView& image) {
  bool seen[256] = {};
  int width = Columns(image);
  for (int row = 0; row < Rows(image); row++) {
    const BYTE* p = Row(image, row);
    for (int j = 0; j < width; j++) seen[p[j]] = true;
  }
  return CountMarked(seen, 256);
}

int Count16(const DibView& image, DWORD* flags) {
  int width = Columns(image), count = 0;
  for (int row = 0; row < Rows(image); row++) {
    const BYTE* p = Row(image, row);
    for (int j = 0; j < width; j++) {
      unsigned word = p[2 * j] | p[2 * j + 1] << 8;
      count += flags[word] == 0;
      flags[word] = 1;
    }
  }
  return count;
}

inline void Mark(uint32_t* bitmap, uint32_t colour) { bitmap[colour >> 5] |= 1u << (colour & 31); }

void Mark24(const DibView& image, uint32_t* bitmap) {
  int width = Columns(image);
  for (int row = 0; row < Rows(image); row++) {
    const BYTE* p = Row(image, row);
    uint32_t previous = 0xFFFFFFFF;  // no colour: the first pixel is always marked
    for (int j = 0; j < width; j++, p += 3) {
      uint32_t colour = p[0] | p[1] << 8 | p[2] << 16;
      // Neighbouring pixels are often equal; skipping them saves a scattered write.
      if (colour != previous) Mark(bitmap, colour);
      previous = colour;
    }
  }
}

// The colour of a 32-bit pixel is its three channels as DibGetPixelColor reads them.
void Mark32(const DibView& image, uint32_t* bitmap) {
  ChannelLayout32 layout = GetChannelLayout32(image.header());
  int width = Columns(image);
  for (int row = 0; row < Rows(image); row++) {
    const BYTE* p = Row(image, row);
    for (int j = 0; j < width; j++, p += 4) {
      DWORD v = LoadLe32(p);
      Mark(bitmap, DecodeChannel(layout, kRed, v) << 16 | DecodeChannel(layout, kGreen, v) << 8 |
                       DecodeChannel(layout, kBlue, v));
    }
  }
}

// Runs `work` over a zero-filled working block of `bytes`; false when it cannot be had.
template <class Work>
bool WithWorkingBlock(SIZE_T bytes, Work work) {
  ScratchBlock block(bytes);
  if (block.data() == nullptr) return false;
  work(block.data());
  return true;
}

}  // namespace

// Set bits of 64-bit words, counted in place (no call into the compiler's runtime
// where the target has no population-count instruction).
int CountPresent(const uint32_t* bitmap) {
  int count = 0;
  for (size_t i = 0; i < kPresenceBytes / 4; i += 2) {
    uint64_t v = (uint64_t)bitmap[i + 1] << 32 | bitmap[i];
    v -= v >> 1 & 0x5555555555555555ULL;
    v = (v & 0x3333333333333333ULL) + (v >> 2 & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    count += (int)((v * 0x0101010101010101ULL) >> 56);
  }
  return count;
}

}  // namespace stats
}  // namespace rastra

using namespace rastra;
using namespace rastra::stats;

int RASTRA_API DibCountColors(HGLOBAL dib, int* count) {
  if (count != nullptr) *count = 0;
  if (dib == nullptr) return NoImage;
  DibView image(dib);
  if (!image.ok()) return NoImage;
  int result = 0;
  bool allocated = true;
  switch (image.bitCount()) {
    case 1:
      result = Count1(image);
      break;
    case 4:
      result = Count4(image);
      break;
    case 8:
      result = Count8(image);
      break;
    case 16:
      allocated = WithWorkingBlock(kWordFlagBytes, [&](BYTE* flags) {
        result = Count16(image, reinterpret_cast<DWORD*>(flags));
      });
      break;
    case 24:
    case 32:
      allocated = WithWorkingBlock(kPresenceBytes, [&](BYTE* block) {
        auto* bitmap = reinterpret_cast<uint32_t*>(block);
        if (image.bitCount() == 24) {
          Mark24(image, bitmap);
        } else {
          Mark32(image, bitmap);
        }
        result = CountPresent(bitmap);
      });
      break;
    default:
      return InvalidParameter;
  }
  if (!allocated) return OutOfMemory;
  if (count != nullptr) *count = result;
  return Ok;
}
