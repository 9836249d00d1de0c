// Block minimum/maximum and the four-corner gradient on a 12-megapixel image, each
// as the median ratio to a memcpy of the image's pixel bytes over interleaved pairs
// measured in the same run ("ratio"). Both return a new image, whose first touch
// (page faults, zeroing) is part of their cost.
#include "bench/bench_support.h"

namespace {

using namespace rastra_bench;

constexpr int kWidth = 4000, kHeight = 3000;

HGLOBAL Photo() {
  static HGLOBAL image = MakePhotoImage(kWidth, kHeight, 24);
  return image;
}

void BlockMxM(benchmark::State& state) {
  int radius = (int)state.range(0), kind = (int)state.range(1);
  MemcpyReference reference(PixelBytes(kWidth, kHeight, 24));
  MeasureRatio(
      state,
      [&] {
        int status = 0;
        HGLOBAL result = DibBlockMxM(Photo(), 0, 0, kWidth, kHeight, radius, 1, kind, &status);
        benchmark::DoNotOptimize(result);
        GlobalFree(result);
      },
      reference);
}
BENCHMARK(BlockMxM)
    ->ArgNames({"radius", "luminance"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Args({64, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void Gradation3(benchmark::State& state) {
  MemcpyReference reference(PixelBytes(kWidth, kHeight, 24));
  MeasureRatio(
      state,
      [&] {
        int status = 0;
        HGLOBAL result = Dib24Gradation3(kWidth, kHeight, 24, RGB(255, 0, 0), RGB(0, 255, 0),
                                         RGB(0, 0, 255), RGB(255, 255, 255), &status);
        benchmark::DoNotOptimize(result);
        GlobalFree(result);
      },
      reference);
}
BENCHMARK(Gradation3)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor of any operation that returns a new image: a new block from
// DibMemAllocEx, the image copied into it, the block freed. Its ratio is what the
// first touch of fresh pages costs on this machine.
void NewImageFloor(benchmark::State& state) {
  MemcpyReference reference(PixelBytes(kWidth, kHeight, 24));
  const size_t bytes = PixelBytes(kWidth, kHeight, 24);
  MeasureRatio(
      state,
      [&] {
        HGLOBAL copy = DibMemAllocEx(kWidth, kHeight, 24);
        auto* to = static_cast<BYTE*>(GlobalLock(copy));
        auto* from = static_cast<BYTE*>(GlobalLock(Photo()));
        memcpy(to + 40, from + 40, bytes);
        GlobalUnlock(Photo());
        GlobalUnlock(copy);
        GlobalFree(copy);
      },
      reference);
}
BENCHMARK(NewImageFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
