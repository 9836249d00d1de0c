// Small fixtures shared by the filter tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/progress_recorder.h"

namespace filters_test {

using rastra_test::Pixels;

constexpr COLORREF Grey(int v) { return RGB(v, v, v); }

// A w x h 24-bit image of one colour.
inline HGLOBAL Flat24(int w, int h, COLORREF colour) {
  return rastra_test::MakeDib({w, h, 24, Pixels((size_t)w * h, colour)});
}

// A deterministic image whose pixels all differ, for comparing against models.
inline Pixels Noise(int count, uint32_t seed, uint32_t mask = 0xFFFFFF) {
  Pixels pixels;
  uint32_t state = seed;
  for (int i = 0; i < count; i++) {
    state = state * 1664525u + 1013904223u;
    pixels.push_back((state >> 8) & mask);
  }
  return pixels;
}

// The masks stored after a 16- or 32-bit image's header.
inline std::vector<DWORD> Masks(HGLOBAL dib) {
  std::vector<uint8_t> bytes = rastra_test::BlockBytes(dib);
  std::vector<DWORD> masks(3);
  memcpy(masks.data(), bytes.data() + 40, 12);
  return masks;
}

inline int BitCount(HGLOBAL dib) { return DibQueryBitCount(dib); }

// Percents received while `call` runs with progress armed.
template <typename Call>
std::vector<int> ProgressOf(Call call) {
  rastra_test::ProgressRecorder recorder;
  RastraSetProcess(recorder.window(), 9, 1);
  call();
  std::vector<int> percents = recorder.percents();
  RastraSetProcess(nullptr, 0, 0);
  return percents;
}

// 0 first, 100 last, rises of at least 5 in between.
inline void ExpectProgressShape(const std::vector<int>& percents) {
  ASSERT_GE(percents.size(), 2u);
  EXPECT_EQ(0, percents.front());
  EXPECT_EQ(100, percents.back());
  for (size_t i = 1; i + 1 < percents.size(); i++) EXPECT_GE(percents[i] - percents[i - 1], 5);
}

// Sweeps allocation failures over a call that returns a new image with a status:
// each failure must give -2, no image and the source unchanged.
template <typename Call>
int SweepNewImage(HGLOBAL source, Call call) {
  rastra_test::DibHolder before(rastra_test::CopyBlock(source));
  return rastra_test::SweepAllocationFailures([&] {
    int status = 1;
    HGLOBAL result = call(&status);
    if (result != nullptr) {
      EXPECT_EQ(0, status);
      GlobalFree(result);
      return true;
    }
    EXPECT_EQ(-2, status);
    EXPECT_EQ("", rastra_test::BlockDifference(before, source));
    return false;
  });
}

}  // namespace filters_test
