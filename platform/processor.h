// What the processor runs beyond the baseline every target is built for (SSE2 on
// both, the 32-bit DLLs as well as the native build): read once, by cpuid. The
// one processor check of the tree; the codecs choose their kernels from it
// (rastra/core/simd_level.h).
#pragma once

#if !defined(__SSE2__)
#error "every target is built for SSE2 at least"
#endif

namespace win32 {

inline bool ProcessorHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

}  // namespace win32
