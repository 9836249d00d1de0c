// The SIMD levels the internal tests run a kernel or a whole image at: every level
// this processor runs, each put in force by the setter RASTRA_SIMD goes through,
// the level chosen at load restored when the test ends.
#pragma once

#include <vector>

#include "rastra/core/simd_level.h"

namespace test_support {

inline std::vector<rastra::SimdLevel> RunnableSimdLevels() {
  std::vector<rastra::SimdLevel> levels = {rastra::SimdLevel::Scalar, rastra::SimdLevel::Sse2};
  if (rastra::ProcessorSimdLevel() == rastra::SimdLevel::Avx2)
    levels.push_back(rastra::SimdLevel::Avx2);
  return levels;
}

inline const char* SimdLevelName(rastra::SimdLevel level) {
  switch (level) {
    case rastra::SimdLevel::Scalar:
      return "scalar";
    case rastra::SimdLevel::Sse2:
      return "sse2";
    default:
      return "avx2";
  }
}

// Puts the level chosen at load back in force when the test ends.
class SimdLevelRestored {
 public:
  SimdLevelRestored() : chosen_(rastra::SimdLevelInForce()) {}
  ~SimdLevelRestored() { rastra::ForceSimdLevel(chosen_); }
  SimdLevelRestored(const SimdLevelRestored&) = delete;
  SimdLevelRestored& operator=(const SimdLevelRestored&) = delete;

 private:
  rastra::SimdLevel chosen_;
};

}  // namespace test_support
