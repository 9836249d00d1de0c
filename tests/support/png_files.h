// PNG streams laid out by the tests themselves: the colour type, bit depth,
// interlacing, palette and transparency are the test's choice, the rows use every
// filter type in turn, and the zlib stream is either stored or compressed with
// deflate's fixed codes (literals and matches), so that no test depends on what
// another program's version chooses when it writes a PNG.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "tests/support/icon_files.h"

namespace rastra_test {

struct PngLayout {
  int colourType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  int bitDepth = 8;    // 1, 2, 4, 8 or 16, as the colour type allows
  bool interlaced = false;
  std::vector<uint8_t> palette;       // RGB triples (colour type 3)
  std::vector<uint8_t> transparency;  // the tRNS chunk's data, when not empty
  bool compressed = true;             // fixed-code deflate; false: stored blocks
};

namespace png_files_detail {

inline int Channels(int colourType) {
  switch (colourType) {
    case 0:
    case 3:
      return 1;
    case 4:
      return 2;
    case 2:
      return 3;
    default:
      return 4;
  }
}

inline void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; i--) out.push_back(uint8_t(v >> (8 * i)));
}

inline void Chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  PutBe32(out, uint32_t(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBe32(out, PngCrc(&out[start], out.size() - start));
}

inline uint8_t Paeth(int a, int b, int c) {
  int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p,
      pc = p > c ? p - c : c - p;
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// LSB-first bit writer, as deflate packs its codes.
struct Bits {
  std::vector<uint8_t>& out;
  uint32_t buffer = 0;
  int count = 0;
  void Put(uint32_t value, int n) {
    buffer |= value << count;
    count += n;
    while (count >= 8) out.push_back(uint8_t(buffer)), buffer >>= 8, count -= 8;
  }
  // A Huffman code, sent from its most significant bit.
  void Code(uint32_t code, int n) {
    uint32_t reversed = 0;
    for (int i = 0; i < n; i++) reversed |= (code >> i & 1) << (n - 1 - i);
    Put(reversed, n);
  }
  void Flush() {
    if (count > 0) out.push_back(uint8_t(buffer));
    buffer = 0, count = 0;
  }
};

inline void FixedLiteral(Bits& bits, int v) {
  if (v < 144)
    bits.Code(uint32_t(0x30 + v), 8);
  else if (v < 256)
    bits.Code(uint32_t(0x190 + v - 144), 9);
  else if (v < 280)
    bits.Code(uint32_t(v - 256), 7);
  else
    bits.Code(uint32_t(0xC0 + v - 280), 8);
}

// One deflate block with the fixed codes: greedy matches against the last place
// each three bytes were seen.
inline void FixedBlock(std::vector<uint8_t>& out, const std::vector<uint8_t>& data) {
  static const int lengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int lengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const int distanceBase[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  Bits bits{out};
  bits.Put(1, 1);  // final
  bits.Put(1, 2);  // fixed codes
  std::vector<int> last(1 << 16, -1);
  size_t i = 0;
  auto key = [&](size_t at) { return (data[at] << 8 ^ data[at + 1] << 4 ^ data[at + 2]) & 0xFFFF; };
  while (i < data.size()) {
    size_t length = 0, distance = 0;
    if (i + 3 <= data.size()) {
      int k = key(i), candidate = last[size_t(k)];
      last[size_t(k)] = int(i);
      if (candidate >= 0 && i - size_t(candidate) <= 32768) {
        while (i + length < data.size() && length < 258 &&
               data[size_t(candidate) + length] == data[i + length])
          length++;
        distance = i - size_t(candidate);
      }
    }
    if (length < 3) {
      FixedLiteral(bits, data[i]);
      i++;
      continue;
    }
    int code = 28;
    while (lengthBase[code] > int(length)) code--;
    FixedLiteral(bits, 257 + code);
    bits.Put(uint32_t(int(length) - lengthBase[code]), lengthExtra[code]);
    int d = 29;
    while (distanceBase[d] > int(distance)) d--;
    bits.Code(uint32_t(d), 5);
    bits.Put(uint32_t(int(distance) - distanceBase[d]), d < 4 ? 0 : d / 2 - 1);
    for (size_t j = i + 1; j < i + length && j + 3 <= data.size(); j++)
      last[size_t(key(j))] = int(j);
    i += length;
  }
  FixedLiteral(bits, 256);
  bits.Flush();
}

inline std::vector<uint8_t> Zlib(const std::vector<uint8_t>& data, bool compressed) {
  std::vector<uint8_t> out = {0x78, 0x01};
  if (compressed) {
    FixedBlock(out, data);
  } else {
    size_t at = 0;
    do {
      size_t n = data.size() - at < 65535 ? data.size() - at : 65535;
      out.push_back(at + n == data.size() ? 1 : 0);
      PutLe(out, uint32_t(n), 2);
      PutLe(out, uint32_t(~n & 0xFFFF), 2);
      out.insert(out.end(), data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(at + n));
      at += n;
    } while (at < data.size());
  }
  uint32_t a = 1, b = 0;
  for (uint8_t v : data) a = (a + v) % 65521, b = (b + a) % 65521;
  PutBe32(out, b << 16 | a);
  return out;
}

}  // namespace png_files_detail

// A PNG stream of `samples` (top row first, each pixel's channels in PNG order,
// each sample below 2^bitDepth; palette indices for colour type 3). Row n of the
// stream (counting through the passes when interlaced) has filter type n % 5.
inline std::vector<uint8_t> PngFile(const std::vector<uint16_t>& samples, int width, int height,
                                    const PngLayout& layout) {
  using namespace png_files_detail;
  const int channels = Channels(layout.colourType), depth = layout.bitDepth;
  const size_t bpp = size_t(channels * depth + 7) / 8;
  static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static const int whole[1][4] = {{0, 0, 1, 1}};
  const int(*steps)[4] = layout.interlaced ? passes : whole;
  const int passCount = layout.interlaced ? 7 : 1;

  std::vector<uint8_t> raw;
  int rowNumber = 0;
  for (int p = 0; p < passCount; p++) {
    const int x0 = steps[p][0], y0 = steps[p][1], dx = steps[p][2], dy = steps[p][3];
    if (x0 >= width || y0 >= height) continue;
    const int passWidth = (width - x0 + dx - 1) / dx;
    const size_t rowBytes = (size_t(passWidth) * size_t(channels) * size_t(depth) + 7) / 8;
    std::vector<uint8_t> previous(rowBytes, 0);
    for (int y = y0; y < height; y += dy) {
      std::vector<uint8_t> row(rowBytes, 0);
      size_t bit = 0;
      for (int x = x0; x < width; x += dx) {
        for (int c = 0; c < channels; c++) {
          uint16_t s =
              samples[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)];
          if (depth == 16) {
            row[bit / 8] = uint8_t(s >> 8), row[bit / 8 + 1] = uint8_t(s);
          } else if (depth == 8) {
            row[bit / 8] = uint8_t(s);
          } else {
            row[bit / 8] |= uint8_t(s << (8 - depth - int(bit % 8)));
          }
          bit += size_t(depth);
        }
      }
      const int filter = rowNumber++ % 5;
      raw.push_back(uint8_t(filter));
      for (size_t i = 0; i < rowBytes; i++) {
        int a = i >= bpp ? row[i - bpp] : 0, b = previous[i], c = i >= bpp ? previous[i - bpp] : 0;
        int predicted = filter == 0   ? 0
                        : filter == 1 ? a
                        : filter == 2 ? b
                        : filter == 3 ? (a + b) / 2
                                      : Paeth(a, b, c);
        raw.push_back(uint8_t(row[i] - predicted));
      }
      previous = row;
    }
  }

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, uint32_t(width));
  PutBe32(ihdr, uint32_t(height));
  ihdr.insert(ihdr.end(), {uint8_t(depth), uint8_t(layout.colourType), 0, 0,
                           uint8_t(layout.interlaced ? 1 : 0)});
  Chunk(file, "IHDR", ihdr);
  if (!layout.palette.empty()) Chunk(file, "PLTE", layout.palette);
  if (!layout.transparency.empty()) Chunk(file, "tRNS", layout.transparency);
  Chunk(file, "IDAT", Zlib(raw, layout.compressed));
  Chunk(file, "IEND", {});
  return file;
}

// 8-bit RGBA pixels (top row first) as a PNG of colour type 6 and depth 8.
inline std::vector<uint8_t> RgbaPng(const std::vector<uint8_t>& rgba, int width, int height) {
  PngLayout layout;
  layout.colourType = 6;
  return PngFile(std::vector<uint16_t>(rgba.begin(), rgba.end()), width, height, layout);
}

}  // namespace rastra_test
