// BMP and Targa files laid out by the tests themselves around RGB pixels that the
// test (or a tool) made: the header version, bit count, masks, colour table and
// run-length coding are the test's choice, so that no test depends on what another
// program's version chooses when it writes a file. A tool may still read them back
// as the independent oracle of the pixels.
#pragma once

#include <stdint.h>

#include <vector>

#include "tests/support/files.h"

namespace rastra_test {

struct BmpLayout {
  // 12 (OS/2 1.x), 16 (OS/2 2.x, first four fields), 40, 52, 56, 64 (OS/2 2.x),
  // 108 (version 4) or 124 (version 5).
  int headerSize = 40;
  int bitCount = 24;         // 1, 4, 8, 16, 24 or 32
  uint32_t compression = 0;  // BI_RGB, BI_RLE8, BI_RLE4 or BI_BITFIELDS
  // Red, green, blue (and alpha) masks: written for BI_BITFIELDS (after a 40-byte
  // header, inside a longer one); empty: 5-5-5 for 16 bits, 8-8-8 for 32 bits.
  std::vector<uint32_t> masks;
  // Colour-table entries for 8 bits or fewer: 0 for just the colours the picture
  // uses (in order of first appearance), else that many (the rest black). The
  // 12- and 16-byte headers have no biClrUsed and always get the full table.
  int tableEntries = 0;
  bool topDown = false;  // a negative height, rows top first (not with run-length coding)
};

namespace bmp_files_detail {

inline int MaskShift(uint32_t mask) {
  int shift = 0;
  while (mask && !(mask & 1)) mask >>= 1, shift++;
  return shift;
}

inline int MaskWidth(uint32_t mask) {
  int width = 0;
  for (mask >>= MaskShift(mask); mask & 1; mask >>= 1) width++;
  return width;
}

// An 8-bit channel value in a field of `mask`: its top bits when the field is
// narrower, the value repeated into the low bits when it is wider.
inline uint32_t InMask(uint8_t value, uint32_t mask) {
  int width = MaskWidth(mask);
  if (width == 0) return 0;
  uint32_t field;
  if (width <= 8) {
    field = uint32_t(value) >> (8 - width);
  } else {
    field = 0;
    for (int filled = 0; filled < width; filled += 8) field = field << 8 | value;
    field >>= (width + 7) / 8 * 8 - width;
  }
  return field << MaskShift(mask) & mask;
}

// Run-length coding of one row of indices: encoded runs of equal values, absolute
// runs of three or more differing ones, each absolute run padded to 16 bits.
inline void RleRow(std::vector<uint8_t>& out, const std::vector<uint8_t>& row, int bitCount) {
  size_t n = row.size(), x = 0;
  auto runAt = [&](size_t at) {
    size_t end = at + 1;
    while (end < n && end - at < 255 && row[end] == row[at]) end++;
    return end - at;
  };
  while (x < n) {
    size_t run = runAt(x);
    if (run >= 2 || n - x < 3) {
      out.push_back(uint8_t(run));
      out.push_back(bitCount == 8 ? row[x] : uint8_t(row[x] << 4 | row[x]));
      x += run;
      continue;
    }
    size_t end = x;
    while (end < n && end - x < 255 && (runAt(end) < 3 || end == x)) end++;
    if (end - x < 3) {
      out.push_back(1);
      out.push_back(bitCount == 8 ? row[x] : uint8_t(row[x] << 4));
      x++;
      continue;
    }
    size_t count = end - x;
    out.push_back(0);
    out.push_back(uint8_t(count));
    size_t bytes = bitCount == 8 ? count : (count + 1) / 2;
    for (size_t i = 0; i < bytes; i++) {
      if (bitCount == 8) {
        out.push_back(row[x + i]);
      } else {
        uint8_t high = row[x + 2 * i], low = 2 * i + 1 < count ? row[x + 2 * i + 1] : 0;
        out.push_back(uint8_t(high << 4 | low));
      }
    }
    if (bytes % 2) out.push_back(0);
    x = end;
  }
}

}  // namespace bmp_files_detail

// A BMP file of RGB pixels (top row first) in the layout given; nothing when a
// palette depth cannot hold the picture's colours.
inline std::vector<uint8_t> BmpFile(const std::vector<uint8_t>& rgb, int width, int height,
                                    const BmpLayout& layout) {
  using namespace bmp_files_detail;
  const int bits = layout.bitCount;
  const bool os2 = layout.headerSize == 12 || layout.headerSize == 16;
  const size_t pixelCount = size_t(width) * size_t(height);

  std::vector<uint32_t> table;  // 0x00RRGGBB
  std::vector<uint8_t> index(pixelCount);
  if (bits <= 8) {
    for (size_t i = 0; i < pixelCount; i++) {
      uint32_t colour = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
      size_t at = 0;
      while (at < table.size() && table[at] != colour) at++;
      if (at == table.size()) table.push_back(colour);
      if (table.size() > (size_t(1) << bits)) return {};
      index[i] = uint8_t(at);
    }
    size_t entries = os2                   ? size_t(1) << bits
                     : layout.tableEntries ? size_t(layout.tableEntries)
                                           : table.size();
    if (entries < table.size()) return {};
    table.resize(entries, 0);
  }
  std::vector<uint32_t> masks = layout.masks;
  if (masks.empty() && bits == 16) masks = {0x7C00, 0x03E0, 0x001F};
  if (masks.empty() && bits == 32) masks = {0xFF0000, 0xFF00, 0xFF};
  const bool bitFields = layout.compression == 3;

  // The pixel data, rows bottom-up unless the layout says top-down.
  std::vector<uint8_t> data;
  const size_t stride = (size_t(width) * size_t(bits) + 31) / 32 * 4;
  for (int r = 0; r < height; r++) {
    int y = layout.topDown ? r : height - 1 - r;
    const size_t first = size_t(y) * size_t(width);
    if (layout.compression == 1 || layout.compression == 2) {
      std::vector<uint8_t> row(index.begin() + ptrdiff_t(first),
                               index.begin() + ptrdiff_t(first + size_t(width)));
      RleRow(data, row, bits);
      data.insert(data.end(), {0, uint8_t(r == height - 1 ? 1 : 0)});
      continue;
    }
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < width; x++) {
      const size_t i = first + size_t(x);
      const uint8_t* p = &rgb[3 * i];
      if (bits <= 8) {
        int per = 8 / bits;
        row[size_t(x / per)] |= uint8_t(index[i] << (8 - bits * (x % per + 1)));
      } else if (bits == 24) {
        row[3 * size_t(x)] = p[2], row[3 * size_t(x) + 1] = p[1], row[3 * size_t(x) + 2] = p[0];
      } else {
        uint32_t v = InMask(p[0], masks[0]) | InMask(p[1], masks[1]) | InMask(p[2], masks[2]);
        if (masks.size() > 3) v |= masks[3];  // opaque
        for (int b = 0; b < bits / 8; b++)
          row[size_t(x) * size_t(bits / 8) + size_t(b)] = uint8_t(v >> (8 * b));
      }
    }
    data.insert(data.end(), row.begin(), row.end());
  }
  if (layout.compression == 1 || layout.compression == 2) {
    // Zeros after the end-of-bitmap code up to a 4-byte boundary, as writers store it
    // (some readers read 2 bytes past that code).
    data.resize((data.size() + 2 + 3) / 4 * 4, 0);
  }

  std::vector<uint8_t> header;
  PutLe(header, uint32_t(layout.headerSize), 4);
  if (layout.headerSize == 12) {
    PutLe(header, uint32_t(width), 2);
    PutLe(header, uint32_t(height), 2);
    PutLe(header, 1, 2);
    PutLe(header, uint32_t(bits), 2);
  } else {
    PutLe(header, uint32_t(width), 4);
    PutLe(header, uint32_t(layout.topDown ? -height : height), 4);
    PutLe(header, 1, 2);
    PutLe(header, uint32_t(bits), 2);
  }
  if (layout.headerSize >= 40) {
    PutLe(header, layout.compression, 4);
    PutLe(header, uint32_t(data.size()), 4);
    PutLe(header, 2835, 4);  // 72 dpi
    PutLe(header, 2835, 4);
    PutLe(header, uint32_t(table.size()), 4);
    PutLe(header, 0, 4);
  }
  if (layout.headerSize >= 52 && layout.headerSize != 64) {
    for (int c = 0; c < 4; c++) {
      if (c == 3 && layout.headerSize < 56) break;
      PutLe(header, bitFields && size_t(c) < masks.size() ? masks[size_t(c)] : 0, 4);
    }
  }
  if (layout.headerSize >= 108) {
    PutLe(header, 0x73524742, 4);  // 'sRGB'
    header.resize(108, 0);         // endpoints and gamma, unused with sRGB
  }
  if (layout.headerSize >= 124) {
    PutLe(header, 4, 4);  // LCS_GM_IMAGES
  }
  header.resize(size_t(layout.headerSize), 0);
  if (bitFields && layout.headerSize == 40) {
    for (size_t c = 0; c < 3; c++) PutLe(header, masks[c], 4);
  }
  for (uint32_t colour : table) {
    PutLe(header, colour, 3);  // blue, green, red
    if (layout.headerSize != 12) header.push_back(0);
  }

  std::vector<uint8_t> file = {'B', 'M'};
  PutLe(file, uint32_t(14 + header.size() + data.size()), 4);
  PutLe(file, 0, 4);
  PutLe(file, uint32_t(14 + header.size()), 4);
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// An uncompressed 24-bit Targa file (type 2) of RGB pixels, top row first: no image
// ID, no colour map, rows stored bottom-up (descriptor 0) unless `topDown`.
inline std::vector<uint8_t> TargaFile(const std::vector<uint8_t>& rgb, int width, int height,
                                      bool topDown = false) {
  std::vector<uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0};
  PutLe(file, 0, 2);  // origin
  PutLe(file, 0, 2);
  PutLe(file, uint32_t(width), 2);
  PutLe(file, uint32_t(height), 2);
  file.push_back(24);
  file.push_back(topDown ? 0x20 : 0);
  for (int r = 0; r < height; r++) {
    int y = topDown ? r : height - 1 - r;
    for (int x = 0; x < width; x++) {
      const uint8_t* p = &rgb[3 * (size_t(y) * size_t(width) + size_t(x))];
      file.insert(file.end(), {p[2], p[1], p[0]});
    }
  }
  return file;
}

}  // namespace rastra_test
