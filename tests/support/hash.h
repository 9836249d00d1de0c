// Checksums for golden values of decoded and encoded bytes: FNV-1a in 32 bits, and
// in 64 bits where many streams are told apart at once.
#pragma once

#include <stdint.h>

#include <vector>

namespace rastra_test {

inline uint32_t Fnv1a32(const std::vector<uint8_t>& bytes) {
  uint32_t hash = 2166136261u;
  for (uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
  return hash;
}

inline uint64_t Fnv1a64(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

}  // namespace rastra_test
