// Colour counting, histogram and colour map on a 12-megapixel 24-bit photo-like
// image, each as the median ratio to a memcpy of the image's pixel bytes over
// interleaved pairs measured in the same run ("ratio"). The colour map returns a new
// image: geometry2_bench's NewImageFloor shows what that alone costs.
#include "bench/bench_support.h"

namespace {

using namespace rastra_bench;

constexpr int kWidth = 4000, kHeight = 3000;

HGLOBAL Photo() {
  static HGLOBAL image = MakePhotoImage(kWidth, kHeight, 24);
  return image;
}

void CountColors24(benchmark::State& state) {
  MemcpyReference reference(PixelBytes(kWidth, kHeight, 24));
  MeasureRatio(
      state,
      [&] {
        int count = 0;
        DibCountColors(Photo(), &count);
        benchmark::DoNotOptimize(count);
      },
      reference);
}
BENCHMARK(CountColors24)->Iterations(1)->Unit(benchmark::kMillisecond);

void Histogram24(benchmark::State& state) {
  MemcpyReference reference(PixelBytes(kWidth, kHeight, 24));
  static DWORD red[256], green[256], blue[256];
  MeasureRatio(
      state,
      [&] {
        DibHistgram(Photo(), 0, 0, kWidth, kHeight, red, green, blue);
        benchmark::DoNotOptimize(red);
      },
      reference);
}
BENCHMARK(Histogram24)->Iterations(1)->Unit(benchmark::kMillisecond);

void ColorMap24(benchmark::State& state) {
  MemcpyReference reference(PixelBytes(kWidth, kHeight, 24));
  BYTE map[256];
  for (int v = 0; v < 256; v++) map[v] = (BYTE)(255 - v);
  MeasureRatio(
      state,
      [&] {
        int status = 0;
        HGLOBAL result = DibColorMapEx(Photo(), 0, 0, kWidth, kHeight, map, &status);
        benchmark::DoNotOptimize(result);
        GlobalFree(result);
      },
      reference);
}
BENCHMARK(ColorMap24)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
