// ImageMagick as the independent reader and writer of image files (native builds),
// and the pixels of an image as 8-bit RGB for comparing with what it decodes.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "include/rastra.h"
#include "tests/support/files.h"

namespace rastra_test {

// Whether convert-im6.q16 can be run here (never on win32, where it cannot).
inline bool HaveImageMagick() {
#ifdef _WIN32
  return false;
#else
  static const bool present = std::system("command -v convert-im6.q16 >/dev/null 2>&1") == 0;
  return present;
#endif
}

// Whether netpbm's tgatoppm can be run here (never on win32).
inline bool HaveNetpbm() {
#ifdef _WIN32
  return false;
#else
  static const bool present = std::system("command -v tgatoppm >/dev/null 2>&1") == 0;
  return present;
#endif
}

// Runs convert-im6.q16 with the arguments (paths already quoted where needed).
inline bool ImageMagick(const std::string& arguments) {
  std::string command = "convert-im6.q16 " + arguments + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// What ImageMagick decodes from a file: 8-bit RGB triples, top row first. Its Targa
// reader keeps the rows in file order and only records where the origin is, so
// the picture is turned upright (-auto-orient) as the file's descriptor says.
inline std::vector<uint8_t> ImageMagickRgb(const TempDir& dir, const std::string& path) {
  std::string raw = dir.Path("decoded.rgb");
  if (!ImageMagick(Quoted(path) + " -auto-orient -depth 8 " + Quoted("rgb:" + raw))) return {};
  return ReadFileBytes(raw);
}

// The channel values of an image as 8-bit RGB, top row first. Palette images go
// through their colour table; 16- and 32-bit images through their masks (or the
// 5-5-5 and 8-8-8 defaults), a channel of n bits landing in the top n bits.
// `bits` receives the channel widths, for comparing only the bits a file holds.
inline std::vector<uint8_t> ImageRgb(HGLOBAL dib, int bits[3]) {
  std::vector<uint8_t> rgb;
  const uint8_t* block = static_cast<const uint8_t*>(GlobalLock(dib));
  BITMAPINFOHEADER h;
  memcpy(&h, block, 40);
  int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  int64_t stride = (int64_t(h.biWidth) * h.biBitCount + 31) / 32 * 4;
  const uint8_t* colours = block + 40;
  const uint8_t* pixels = colours + PaletteSize(reinterpret_cast<const BITMAPINFOHEADER*>(block));
  DWORD masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (h.biBitCount == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  if (h.biCompression == BI_BITFIELDS) memcpy(masks, colours, 12);
  for (int c = 0; c < 3; c++) {
    bits[c] = h.biBitCount <= 8 || h.biBitCount == 24 ? 8 : 0;
    for (DWORD m = masks[c]; m; m >>= 1) bits[c] += int(m & 1);
  }
  for (int y = 0; y < height; y++) {
    const uint8_t* row = pixels + stride * (h.biHeight < 0 ? y : height - 1 - y);
    for (int x = 0; x < h.biWidth; x++) {
      uint32_t v = 0;
      switch (h.biBitCount) {
        case 1:
          v = row[x / 8] >> (7 - x % 8) & 1;
          break;
        case 4:
          v = x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
          break;
        case 8:
          v = row[x];
          break;
        case 16:
          v = row[2 * x] | row[2 * x + 1] << 8;
          break;
        case 24:
          v = uint32_t(row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16);
          break;
        case 32:
          memcpy(&v, row + 4 * x, 4);
          break;
      }
      if (h.biBitCount <= 8) {
        const uint8_t* quad = colours + 4 * v;
        rgb.insert(rgb.end(), {quad[2], quad[1], quad[0]});
      } else if (h.biBitCount == 24) {
        rgb.insert(rgb.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
      } else {
        for (int c = 0; c < 3; c++) {
          DWORD m = masks[c];
          int shift = 0;
          while (m && !(m & 1)) m >>= 1, shift++;
          uint32_t channel = (v & masks[c]) >> shift;
          rgb.push_back(
              uint8_t(bits[c] >= 8 ? channel >> (bits[c] - 8) : channel << (8 - bits[c])));
        }
      }
    }
  }
  GlobalUnlock(dib);
  return rgb;
}

// Keeps the top bits[c] bits of each channel, to compare a decoder that widened
// them by any rule with the channel values themselves.
inline std::vector<uint8_t> TopBits(std::vector<uint8_t> rgb, const int bits[3]) {
  for (size_t i = 0; i < rgb.size(); i++) {
    int n = bits[i % 3] > 8 ? 8 : bits[i % 3];
    rgb[i] = uint8_t(rgb[i] & (0xFF00 >> n));
  }
  return rgb;
}

}  // namespace rastra_test
