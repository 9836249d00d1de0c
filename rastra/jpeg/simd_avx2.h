// The AVX2 pieces the codec's kernels share: the attribute that compiles one
// function for AVX2 (the kernel tables run such functions only at the AVX2 level,
// rastra/core/simd_level.h), and simd.h's pmaddwd pairs and 8 x 8 transpose for
// two blocks at once, one in each 128-bit lane (every instruction works within the
// lanes).
#pragma once

#include <immintrin.h>
#include <stdint.h>

#define RASTRA_AVX2 __attribute__((target("avx2")))

namespace rastra {
namespace jpeg {

// As Pair, in both lanes.
RASTRA_AVX2 inline __m256i Pair2(int a, int b) {
  return _mm256_set1_epi32((int)((uint32_t)(uint16_t)a | (uint32_t)(uint16_t)b << 16));
}

// As Transpose, in each lane.
RASTRA_AVX2 inline void Transpose2(__m256i v[8]) {
  __m256i t0 = _mm256_unpacklo_epi16(v[0], v[1]), t1 = _mm256_unpackhi_epi16(v[0], v[1]);
  __m256i t2 = _mm256_unpacklo_epi16(v[2], v[3]), t3 = _mm256_unpackhi_epi16(v[2], v[3]);
  __m256i t4 = _mm256_unpacklo_epi16(v[4], v[5]), t5 = _mm256_unpackhi_epi16(v[4], v[5]);
  __m256i t6 = _mm256_unpacklo_epi16(v[6], v[7]), t7 = _mm256_unpackhi_epi16(v[6], v[7]);
  __m256i u0 = _mm256_unpacklo_epi32(t0, t2), u1 = _mm256_unpackhi_epi32(t0, t2);
  __m256i u2 = _mm256_unpacklo_epi32(t1, t3), u3 = _mm256_unpackhi_epi32(t1, t3);
  __m256i u4 = _mm256_unpacklo_epi32(t4, t6), u5 = _mm256_unpackhi_epi32(t4, t6);
  __m256i u6 = _mm256_unpacklo_epi32(t5, t7), u7 = _mm256_unpackhi_epi32(t5, t7);
  v[0] = _mm256_unpacklo_epi64(u0, u4);
  v[1] = _mm256_unpackhi_epi64(u0, u4);
  v[2] = _mm256_unpacklo_epi64(u1, u5);
  v[3] = _mm256_unpackhi_epi64(u1, u5);
  v[4] = _mm256_unpacklo_epi64(u2, u6);
  v[5] = _mm256_unpackhi_epi64(u2, u6);
  v[6] = _mm256_unpacklo_epi64(u3, u7);
  v[7] = _mm256_unpackhi_epi64(u3, u7);
}

}  // namespace jpeg
}  // namespace rastra
