/*
 * Keeps one level and a list of registered kernel tables in step: registering points a table at
 * the current level, and forcing a level re-points each recorded table. Both live in
 * function-local statics, built on first use, because constructors of globals in different source
 * files run in no fixed order.
 */
#include "rastra/core/simd_level.h"

#include <stdlib.h>
#include <string.h>

#include "platform/processor.h"

namespace rastra {

namespace {

// Every stage's tables: a handful (a fixed array, filled while the library's
// globals are constructed, before any call can come).
constexpr int kMaxStages = 16;

struct Stages {
  void* tables[kMaxStages];
  simd_detail::Chooser choose[kMaxStages];
  int count = 0;
};

Stages& AllStages() {
  static Stages stages;
  return stages;
}

// Relies on the enumerators rising with capability: Avx2 on a processor without it becomes Sse2,
// while Scalar passes unchanged.
SimdLevel Capped(SimdLevel level) {
  SimdLevel best = ProcessorSimdLevel();
  return level < best ? level : best;
}

// The environment is read on the first call only; ForceSimdLevel later overwrites the level
// through this reference.
SimdLevel& Current() {
  static SimdLevel level = [] {
    SimdLevel named;
    const char* text = getenv("RASTRA_SIMD");
    return text != nullptr && ParseSimdLevel(text, &named) ? Capped(named) : ProcessorSimdLevel();
  }();
  return level;
}

}  // namespace

SimdLevel ProcessorSimdLevel() {
  return win32::ProcessorHasAvx2() ? SimdLevel::Avx2 : SimdLevel::Sse2;
}

// Case matters; on false, *level is left unwritten.
bool ParseSimdLevel(const char* text, SimdLevel* level) {
  static const struct {
    const char* name;
    SimdLevel level;
  } kNames[] = {
      {"scalar", SimdLevel::Scalar}, {"sse2", SimdLevel::Sse2}, {"avx2", SimdLevel::Avx2}};
  for (const auto& entry : kNames) {
    if (strcmp(text, entry.name) == 0) {
      *level = entry.level;
      return true;
    }
  }
  return false;
}

SimdLevel SimdLevelInForce() { return Current(); }

SimdLevel ForceSimdLevel(SimdLevel level) {
  SimdLevel before = Current();
  Current() = Capped(level);
  Stages& stages = AllStages();
  for (int i = 0; i < stages.count; i++) stages.choose[i](stages.tables[i], Current());
  return before;
}

void simd_detail::Register(void* tables, Chooser choose) {
  Stages& stages = AllStages();
  // The array holds well over the codec's stages (five).
  if (stages.count < kMaxStages) {
    stages.tables[stages.count] = tables;
    stages.choose[stages.count++] = choose;
  }
  // Outside the bound check, so a table gets its level even when the array is full.
  choose(tables, Current());
}

}  // namespace rastra
