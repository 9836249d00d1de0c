// What the Q0 and HSI raw reader tests share: rows of RGB triples as the files
// hold them, the pixels they must become, and a reader's results in one place.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/dib_builder.h"

namespace rastra_test {

// width x height triples, top row first: pixel (x, y) is red x, green y, blue x + y.
inline std::vector<uint8_t> RgbRows(int width, int height) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      bytes.push_back(uint8_t(x));
      bytes.push_back(uint8_t(y));
      bytes.push_back(uint8_t(x + y));
    }
  }
  return bytes;
}

// The same pixels as ReadPixels gives them (COLORREF, top row first).
inline Pixels RgbPixels(int width, int height) {
  Pixels pixels;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) pixels.push_back(RGB(x, y, x + y));
  }
  return pixels;
}

// The results of a raw reader call; -7 marks an out value that was not written.
struct RawResult {
  HGLOBAL dib = nullptr;
  int width = -7, height = -7, bitCount = -7, status = -7;
};

typedef HGLOBAL(RASTRA_API* RawReader)(LPCSTR, int*, int*, int*, int*);

inline RawResult ReadRaw(RawReader reader, const std::string& path) {
  RawResult r;
  r.dib = reader(path.c_str(), &r.width, &r.height, &r.bitCount, &r.status);
  return r;
}

}  // namespace rastra_test
