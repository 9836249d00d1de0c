// Deterministic pictures for tests that need detail everywhere and know every value.
#pragma once

#include <stdint.h>

#include <vector>

namespace rastra_test {

// Raw RGB triples, top row first, of a width x height picture with `colours`
// distinct colours (at most 256) laid out in diagonal bands.
inline std::vector<uint8_t> BandedRgb(int width, int height, int colours) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      int c = (x * 3 + y * 5) % colours;
      rgb.insert(rgb.end(), {uint8_t(c * 37 + 11), uint8_t(255 - c * 23), uint8_t(c * 91 % 256)});
    }
  }
  return rgb;
}

// n pixel values counting up from `base` by `step`: every pixel different, so a
// moved or lost one shows, and each value says where it came from.
inline std::vector<uint32_t> Numbered(int n, uint32_t base, uint32_t step = 1) {
  std::vector<uint32_t> pixels(n);
  for (int i = 0; i < n; i++) pixels[i] = base + step * i;
  return pixels;
}

}  // namespace rastra_test
