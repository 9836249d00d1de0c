// Depth conversion: IncreaseColor16M (palette images to 24 bits) and
// DibConvert24bit, DibConvert16bit, DibConvert32bit between the direct-colour
// depths. Pixel for pixel, no rounding and no dithering: bits are truncated when
// the target has fewer and zero-filled when it has more.
#include <string.h>

#include "include/rastra.h"
#include "rastra/colour/colour_support.h"

namespace rastra {
namespace colour {
namespace {

// 16-bit source: ((word AND mask) >> shift, low 8 bits) << loss, the channel
// decoding of the layout (a channel wider than 8 bits keeps its top 8 bits),
// folded into one right shift and one left shift per channel.
struct Read16 {
  static constexpr int kBytes = 2;
  explicit Read16(const BITMAPINFOHEADER* header) {
    ChannelLayout16 layout = GetChannelLayout16(header);
    for (int c = 0; c < 3; c++) {
      int loss = layout.loss[c];
      mask[c] = layout.mask[c];
      right[c] = layout.shift[c] + (loss < 0 ? -loss : 0);
      left[c] = loss > 0 ? loss : 0;
    }
  }
  unsigned Channel(DWORD v, int c) const {
    // The result is an 8-bit value: a mask that is not one run of bits can
    // leave more than 8 bits after the left shift.
    return ((((v & mask[c]) >> right[c]) & 0xFF) << left[c]) & 0xFF;
  }
  void operator()(const BYTE* p, unsigned& r, unsigned& g, unsigned& b) const {
    DWORD v = LoadLe16(p);
    r = Channel(v, kRed), g = Channel(v, kGreen), b = Channel(v, kBlue);
  }
  DWORD mask[3];
  int right[3], left[3];
};

struct Write24 {
  static constexpr int kBytes = 3;
  void operator()(BYTE* p, unsigned r, unsigned g, unsigned b) const {
    p[0] = (BYTE)b, p[1] = (BYTE)g, p[2] = (BYTE)r;
  }
};

// 5-6-5: red in bits 11-15, green in 5-10, blue in 0-4.
struct Write16 {
  static constexpr int kBytes = 2;
  static constexpr DWORD kMasks[3] = {0xF800, 0x07E0, 0x001F};
  void operator()(BYTE* p, unsigned r, unsigned g, unsigned b) const {
    unsigned w = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    StoreLe16(p, w);
  }
};

// 8-8-8: red in bits 16-23, green in 8-15, blue in 0-7, bits 24-31 zero.
struct Write32 {
  static constexpr int kBytes = 4;
  static constexpr DWORD kMasks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  void operator()(BYTE* p, unsigned r, unsigned g, unsigned b) const {
    p[0] = (BYTE)b, p[1] = (BYTE)g, p[2] = (BYTE)r, p[3] = 0;
  }
};

void WriteMasks(const DibView& out, const DWORD masks[3]) { memcpy(out.colours(), masks, 12); }

// Rows in storage order, each from left to right, with a progress step per row.
// The reader and writer are taken by value: as locals whose address never escapes,
// the byte stores into the row cannot alias their masks and shifts, which then stay
// in registers.
template <class Reader, class Writer>
void ConvertRows(const DibView& src, const DibView& out, const Reader read, const Writer write) {
  const int width = src.width();
  EachRow(src, out, [&](int, const BYTE* s, BYTE* d) {
    for (int x = 0; x < width; x++, s += Reader::kBytes, d += Writer::kBytes) {
      unsigned r, g, b;
      read(s, r, g, b);
      write(d, r, g, b);
    }
  });
}

// A 16-bit source as a table of all 65536 words, each decoded once to
// 0x00RRGGBB: for large images a load per pixel is cheaper than three channel
// decodings. The table is module-wide scratch (the library is used from one
// thread at a time), built anew for each image's layout.
struct Read16Table {
  static constexpr int kBytes = 2;
  explicit Read16Table(const Read16& decode) {
    static uint32_t table[65536];
    for (DWORD w = 0; w < 65536; w++) {
      table[w] =
          decode.Channel(w, kRed) << 16 | decode.Channel(w, kGreen) << 8 | decode.Channel(w, kBlue);
    }
    words = table;
  }
  void operator()(const BYTE* p, unsigned& r, unsigned& g, unsigned& b) const {
    uint32_t v = words[LoadLe16(p)];
    r = v >> 16, g = (v >> 8) & 0xFF, b = v & 0xFF;
  }
  const uint32_t* words;
};

// Below this many pixels building the table costs more than it saves.
constexpr int64_t kTablePixels = 1 << 18;

template <class Writer>
void ConvertFrom(const DibView& src, const DibView& out, const Writer& write) {
  switch (src.bitCount()) {
    case 16: {
      Read16 decode(src.header());
      if ((int64_t)src.width() * src.height() >= kTablePixels) {
        ConvertRows(src, out, Read16Table(decode), write);
      } else {
        ConvertRows(src, out, decode, write);
      }
      break;
    }
    case 24:
      ConvertRows(src, out, Read24(), write);
      break;
    default:
      ConvertRows(src, out, Read32LowByte(src.header()), write);
      break;
  }
}

// The frame the three direct-colour conversions share: null handle, accepted
// depths, allocation, then the row loop into the new image.
template <class Writer>
HGLOBAL ConvertDirect(HGLOBAL dib, int depthA, int depthB, int refusal, int* status) {
  StoreStatus(status, Ok);
  if (dib == nullptr) return FailWith(status, NoImage);
  DibView src(dib);
  if (!src.ok()) return FailWith(status, NoImage);
  if (src.bitCount() != depthA && src.bitCount() != depthB) {
    return FailWith(status, refusal);
  }
  constexpr int kTarget = Writer::kBytes * 8;
  HGLOBAL result = DibMemAllocEx(src.width(), src.height(), kTarget);
  if (result == nullptr) return FailWith(status, OutOfMemory);
  DibView out(result);
  if constexpr (kTarget != 24) WriteMasks(out, Writer::kMasks);
  ConvertFrom(src, out, Writer());
  return result;
}

// The index of pixel x of a palette row: 1 bit from the most significant down,
// 4 bits high nibble first (the low nibble of an odd width's last byte is padding).
template <int Bits>
inline unsigned PaletteIndex(const BYTE* row, int x) {
  if (Bits == 4) return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// 4 and 1 bits: each source byte expands at once to the two or eight pixels it
// holds, through a table of every byte's expansion. The pixels of a last, partial
// byte are written one by one.
template <int Bits>
void ExpandRows(const DibView& src, const DibView& out, const BYTE (&table)[256][4]) {
  constexpr int kPerByte = 8 / Bits;
  static BYTE groups[256][kPerByte * 3 + 1];  // module-wide scratch, rebuilt per image
  for (int byte = 0; byte < 256; byte++) {
    for (int k = 0; k < kPerByte; k++) {
      BYTE one[1] = {(BYTE)byte};
      memcpy(groups[byte] + 3 * k, table[PaletteIndex<Bits>(one, k)], 4);
    }
  }
  const int width = src.width();
  const int wholeBytes = width / kPerByte;
  EachRow(src, out, [&](int, const BYTE* s, BYTE* d) {
    for (int j = 0; j < wholeBytes; j++, d += 3 * kPerByte) memcpy(d, groups[s[j]], 3 * kPerByte);
    for (int x = wholeBytes * kPerByte; x < width; x++, d += 3) {
      memcpy(d, table[PaletteIndex<Bits>(s, x)], 3);
    }
  });
}

// 8 bits: four pixels at a time, each stored as 4 bytes (blue, green, red, 0) that
// the next pixel's store overwrites in part; overlapping whole stores merge in
// the store buffer and beat byte stores. The fourth pixel of a group and the
// last pixels of the row are stored as 3 bytes, so nothing is written past the row.
void ExpandRows8(const DibView& src, const DibView& out, const BYTE (&table)[256][4]) {
  const int width = src.width();
  const int fours = width / 4;
  EachRow(src, out, [&](int, const BYTE* s, BYTE* d) {
    for (int j = 0; j < fours; j++, s += 4, d += 12) {
      memcpy(d, table[s[0]], 4);
      memcpy(d + 3, table[s[1]], 4);
      memcpy(d + 6, table[s[2]], 4);
      memcpy(d + 9, table[s[3]], 3);
    }
    for (int x = fours * 4; x < width; x++, s++, d += 3) memcpy(d, table[*s], 3);
  });
}

// 1, 4 or 8 bits to 24. The colour table is copied into a full-sized local table
// first: indices at or beyond the entries the header declares give black, so a
// short table is never read past its end.
void Expand(const DibView& src, const DibView& out) {
  const BITMAPINFOHEADER* header = src.header();
  const int bits = header->biBitCount;
  BYTE table[256][4] = {};
  DWORD declared = ColourAreaSize(header) / 4;
  DWORD entries = declared < (1u << bits) ? declared : (1u << bits);
  const BYTE* quads = reinterpret_cast<const BYTE*>(header) + kInfoHeaderSize;
  for (DWORD n = 0; n < entries; n++) memcpy(table[n], quads + 4 * n, 3);  // blue, green, red
  if (bits == 8) {
    ExpandRows8(src, out, table);
  } else if (bits == 4) {
    ExpandRows<4>(src, out, table);
  } else {
    ExpandRows<1>(src, out, table);
  }
}

}  // namespace
}  // namespace colour
}  // namespace rastra

using namespace rastra;
using namespace rastra::colour;

HGLOBAL RASTRA_API IncreaseColor16M(HGLOBAL dib, int* status) {
  if (dib == nullptr) return FailWith(status, NoImage);
  DibView src(dib);
  if (!src.ok()) return FailWith(status, NoImage);
  int bits = src.bitCount();
  if (bits != 1 && bits != 4 && bits != 8) return FailWith(status, Need1to8Bit);
  HGLOBAL result = DibMemAllocEx(src.width(), src.height(), 24);
  if (result == nullptr) return FailWith(status, OutOfMemory);
  {
    DibView out(result);
    Expand(src, out);
  }
  StoreStatus(status, Ok);
  return result;
}

HGLOBAL RASTRA_API DibConvert24bit(HGLOBAL dib, int* status) {
  return ConvertDirect<Write24>(dib, 16, 32, Need16or32Bit, status);
}

HGLOBAL RASTRA_API DibConvert16bit(HGLOBAL dib, int* status) {
  return ConvertDirect<Write16>(dib, 24, 32, Need24or32Bit, status);
}

HGLOBAL RASTRA_API DibConvert32bit(HGLOBAL dib, int* status) {
  return ConvertDirect<Write32>(dib, 16, 24, Need16or24Bit, status);
}
