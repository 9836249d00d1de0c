// Helpers shared by the colour tests: single-row images and colour-table reads.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <vector>

#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"

namespace colour_test {

using rastra_test::Pixels;

// The colour-table entry `index` of an image as a COLORREF, and its reserved byte.
inline COLORREF TableEntry(HGLOBAL dib, int index, uint8_t* reserved = nullptr) {
  std::vector<uint8_t> bytes = rastra_test::BlockBytes(dib);
  const uint8_t* q = bytes.data() + 40 + 4 * index;
  if (reserved != nullptr) *reserved = q[3];
  return RGB(q[2], q[1], q[0]);
}

inline BITMAPINFOHEADER HeaderOf(HGLOBAL dib) {
  BITMAPINFOHEADER header;
  std::vector<uint8_t> bytes = rastra_test::BlockBytes(dib);
  memcpy(&header, bytes.data(), sizeof header);
  return header;
}

// A deterministic pseudo-random 24-bit image (COLORREF pixels).
inline Pixels NoisePixels(int count, uint32_t seed) {
  Pixels p(count);
  for (int i = 0; i < count; i++) {
    seed = seed * 1664525u + 1013904223u;
    p[i] = seed >> 8;
  }
  return p;
}

// The allocation-failure sweep over one call that makes a new image from `source`:
// every failure gives -2 and leaves the source as it was. Returns the number of
// failures swept (the allocations the call makes).
inline int SweepNewImage(HGLOBAL source, const std::function<HGLOBAL(HGLOBAL, int*)>& call) {
  rastra_test::DibHolder before(rastra_test::CopyBlock(source));
  return rastra_test::SweepAllocationFailures([&] {
    int status = 99;
    HGLOBAL result = call(source, &status);
    if (result != nullptr) {
      GlobalFree(result);
      return true;
    }
    EXPECT_EQ(-2, status);
    EXPECT_EQ("", rastra_test::BlockDifference(before, source));
    return false;
  });
}

}  // namespace colour_test
