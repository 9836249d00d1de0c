// Which kernels the codecs run: scalar, SSE2 (the baseline of both targets) or
// AVX2. The level is chosen once, at load: the best the processor runs
// (platform/processor.h), or the lower one the environment variable RASTRA_SIMD
// names (scalar, sse2 or avx2; a level the processor lacks, or any other value,
// is ignored). Each stage keeps a table of its kernels per level and runs the
// table of the level in force (KernelTables below): one choice per stage, no test
// at the call sites. Every kernel gives exactly the bytes of its scalar twin, so
// the level changes only the speed.
#pragma once

#include <stdint.h>

namespace rastra {

enum class SimdLevel : uint8_t { Scalar, Sse2, Avx2 };

// The level in force.
SimdLevel SimdLevelInForce();
// The best level this processor runs.
SimdLevel ProcessorSimdLevel();
// Parses a RASTRA_SIMD value; false for anything but scalar, sse2 and avx2.
bool ParseSimdLevel(const char* text, SimdLevel* level);

// Puts `level` (capped at the processor's) in force for every stage and returns
// the level before: what RASTRA_SIMD does at load, and what the tests call to
// run the same images at each level. Not while a codec call runs.
SimdLevel ForceSimdLevel(SimdLevel level);

namespace simd_detail {
using Chooser = void (*)(void* tables, SimdLevel level);
// Records a stage's tables and chooses among them at once.
void Register(void* tables, Chooser choose);
}  // namespace simd_detail

// One stage's kernel tables, one per level, and the one in force, chosen when the
// library is loaded and again whenever a level is forced. A stage defines one of
// these at namespace scope, next to its kernels:
//   const KernelTables<IdctKernels> kIdct(kIdctScalar, kIdctSse2, kIdctAvx2);
// and calls through kIdct().transform(...).
template <typename Table>
class KernelTables {
 public:
  KernelTables(const Table& scalar, const Table& sse2, const Table& avx2)
      : tables_{&scalar, &sse2, &avx2}, chosen_(&sse2) {
    simd_detail::Register(this, &Choose);
  }
  KernelTables(const KernelTables&) = delete;
  KernelTables& operator=(const KernelTables&) = delete;

  const Table& operator()() const { return *chosen_; }

 private:
  static void Choose(void* tables, SimdLevel level) {
    KernelTables* self = static_cast<KernelTables*>(tables);
    self->chosen_ = self->tables_[(int)level];
  }
  const Table* tables_[3];
  const Table* chosen_;
};

}  // namespace rastra
