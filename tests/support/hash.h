// A checksum for golden values of decoded bytes: FNV-1a, 32 bits.
#pragma once

#include <stdint.h>

#include <vector>

namespace rastra_test {

inline uint32_t Fnv1a32(const std::vector<uint8_t>& bytes) {
  uint32_t hash = 2166136261u;
  for (uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
  return hash;
}

}  // namespace rastra_test
