// A minimal PNG writer for tests: 8-bit RGBA or RGB rows, filter 0, stored
// (uncompressed) deflate blocks, every chunk with its CRC. Tests lay out the chunks
// themselves, so no encoder's choices decide what a test reads.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace rastra_test {

inline uint32_t PngCrc(const uint8_t* data, size_t size, uint32_t crc = 0xFFFFFFFFu) {
  for (size_t i = 0; i < size; i++) {
    crc ^= data[i];
    for (int k = 0; k < 8; k++) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc;
}

inline void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; i--) out.push_back(uint8_t(v >> (8 * i)));
}

// Appends a chunk: length, type, data, CRC over type and data.
inline void PngChunk(std::vector<uint8_t>& png, const char* type,
                     const std::vector<uint8_t>& data) {
  PutBe32(png, uint32_t(data.size()));
  size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  PutBe32(png, PngCrc(png.data() + start, png.size() - start) ^ 0xFFFFFFFFu);
}

// A zlib stream of stored blocks holding `raw`.
inline std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t at = 0;
  do {
    size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
    z.insert(z.end(), raw.begin() + ptrdiff_t(at), raw.begin() + ptrdiff_t(at + n));
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
  PutBe32(z, b << 16 | a);
  return z;
}

// A PNG of `channels` (3 RGB or 4 RGBA) 8-bit samples, top row first.
inline std::vector<uint8_t> MakePng(int width, int height, int channels,
                                    const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, header, raw;
  PutBe32(header, uint32_t(width));
  PutBe32(header, uint32_t(height));
  header.insert(header.end(), {8, uint8_t(channels == 4 ? 6 : 2), 0, 0, 0});
  PngChunk(png, "IHDR", header);
  size_t stride = size_t(width) * size_t(channels);
  for (int y = 0; y < height; y++) {
    raw.push_back(0);
    raw.insert(raw.end(), samples.begin() + ptrdiff_t(y * stride),
               samples.begin() + ptrdiff_t((y + 1) * stride));
  }
  PngChunk(png, "IDAT", StoredZlib(raw));
  PngChunk(png, "IEND", {});
  return png;
}

}  // namespace rastra_test
