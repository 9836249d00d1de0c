// Icon files laid out by the tests themselves: the directory and the bitmap images
// are written here, around pixels or PNG streams that the test (or a tool) made, so
// that no test depends on how another program's version lays out an icon.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "tests/support/files.h"

namespace rastra_test {

struct IconImage {
  std::vector<uint8_t> data;  // a PNG stream, or a DIB as icons store it
  int width = 0, height = 0;  // as the directory says; 256 is written as 0
  int bitCount = 32;
};

// An icon file (type 1) of the images in order, each right after the directory.
inline std::vector<uint8_t> IconFile(const std::vector<IconImage>& images) {
  std::vector<uint8_t> file;
  PutLe(file, 0, 2);
  PutLe(file, 1, 2);
  PutLe(file, uint32_t(images.size()), 2);
  uint32_t offset = uint32_t(6 + 16 * images.size());
  for (const IconImage& image : images) {
    file.push_back(uint8_t(image.width & 0xFF));
    file.push_back(uint8_t(image.height & 0xFF));
    file.push_back(0);  // colour count
    file.push_back(0);  // reserved
    PutLe(file, 1, 2);  // planes
    PutLe(file, uint32_t(image.bitCount), 2);
    PutLe(file, uint32_t(image.data.size()), 4);
    PutLe(file, offset, 4);
    offset += uint32_t(image.data.size());
  }
  for (const IconImage& image : images)
    file.insert(file.end(), image.data.begin(), image.data.end());
  return file;
}

// A 32-bit icon image of RGBA pixels (top row first): the 40-byte header with the
// doubled height, BGRA rows bottom-up, then the AND mask (1 where alpha < 128).
inline std::vector<uint8_t> IconBitmapImage(const std::vector<uint8_t>& rgba, int width,
                                            int height) {
  std::vector<uint8_t> dib;
  PutLe(dib, 40, 4);
  PutLe(dib, uint32_t(width), 4);
  PutLe(dib, uint32_t(2 * height), 4);
  PutLe(dib, 1, 2);
  PutLe(dib, 32, 2);
  for (int i = 0; i < 6; i++) PutLe(dib, 0, 4);  // BI_RGB, sizes, resolutions, colours
  for (int y = height - 1; y >= 0; y--) {
    const uint8_t* row = &rgba[size_t(y) * size_t(width) * 4];
    for (int x = 0; x < width; x++)
      dib.insert(dib.end(), {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]});
  }
  size_t maskStride = size_t((width + 31) / 32 * 4);
  for (int y = height - 1; y >= 0; y--) {
    std::vector<uint8_t> bits(maskStride, 0);
    for (int x = 0; x < width; x++) {
      if (rgba[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3] < 128)
        bits[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
    dib.insert(dib.end(), bits.begin(), bits.end());
  }
  return dib;
}

// A 1-, 4- or 8-bit icon image of RGB pixels (top row first) with at most 2^bits
// colours: the full colour table in order of first appearance, rows bottom-up, an
// AND mask of zeros. Returns nothing when the picture has more colours.
inline std::vector<uint8_t> IconPaletteImage(const std::vector<uint8_t>& rgb, int width, int height,
                                             int bitCount = 4) {
  std::vector<uint32_t> table;
  std::vector<uint8_t> index(size_t(width) * size_t(height));
  for (size_t i = 0; i < index.size(); i++) {
    uint32_t colour = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    size_t at = 0;
    while (at < table.size() && table[at] != colour) at++;
    if (at == table.size()) table.push_back(colour);
    if (table.size() > (size_t(1) << bitCount)) return {};
    index[i] = uint8_t(at);
  }
  table.resize(size_t(1) << bitCount, 0);
  std::vector<uint8_t> dib;
  PutLe(dib, 40, 4);
  PutLe(dib, uint32_t(width), 4);
  PutLe(dib, uint32_t(2 * height), 4);
  PutLe(dib, 1, 2);
  PutLe(dib, uint32_t(bitCount), 2);
  for (int i = 0; i < 6; i++) PutLe(dib, 0, 4);
  for (uint32_t colour : table) PutLe(dib, colour, 4);  // B, G, R, 0 in file order
  size_t stride = size_t((width * bitCount + 31) / 32 * 4);
  int perByte = 8 / bitCount;
  for (int y = height - 1; y >= 0; y--) {
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < width; x++)
      row[size_t(x / perByte)] |= uint8_t(index[size_t(y) * size_t(width) + size_t(x)]
                                          << (8 - bitCount * (x % perByte + 1)));
    dib.insert(dib.end(), row.begin(), row.end());
  }
  dib.insert(dib.end(), size_t((width + 31) / 32 * 4) * size_t(height), 0);
  return dib;
}

// Opaque RGBA of RGB pixels.
inline std::vector<uint8_t> OpaqueRgba(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> rgba;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return rgba;
}

// The CRC of PNG chunks (ISO 3309, as zlib computes it) over type and data.
inline uint32_t PngCrc(const uint8_t* bytes, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; i++) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

inline uint32_t GetBe32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
         bytes[at + 3];
}

inline void SetBe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// The offset of the first chunk of `type` in the PNG stream starting at `start`
// (its length field), or 0 when there is none.
inline size_t PngChunk(const std::vector<uint8_t>& bytes, size_t start, const char type[4]) {
  for (size_t at = start + 8; at + 12 <= bytes.size(); at += 12 + GetBe32(bytes, at)) {
    if (memcmp(&bytes[at + 4], type, 4) == 0) return at;
  }
  return 0;
}

// Rewrites the width and height of the IHDR of the PNG stream at `start`, with a
// CRC that matches, so that only the sizes are wrong.
inline void SetPngSize(std::vector<uint8_t>& bytes, size_t start, uint32_t width, uint32_t height) {
  size_t ihdr = start + 8;
  SetBe32(bytes, ihdr + 8, width);
  SetBe32(bytes, ihdr + 12, height);
  SetBe32(bytes, ihdr + 8 + 13, PngCrc(&bytes[ihdr + 4], 4 + 13));
}

}  // namespace rastra_test
