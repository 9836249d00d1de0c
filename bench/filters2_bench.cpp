// Hue change, colour range filter and the settable kernel on a 12-megapixel
// 24-bit image, each against a memcpy of the image's bytes in the same run.
#include "bench/bench_support.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

HGLOBAL Image() {
  // The first call comes from inside a measured lambda, but that is MeasureRatio's untimed warm-up
  // run, so building the image does not enter the figures.
  static HGLOBAL image = rastra_bench::MakePhotoImage(kWidth, kHeight, 24);
  return image;
}

void HueEx(benchmark::State& state) {
  int mode = int(state.range(0));
  rastra_bench::MemcpyReference reference(rastra_bench::PixelBytes(kWidth, kHeight, 24));
  // The pair count is left at its default of 21.
  rastra_bench::MeasureRatio(
      state,
      [&] {
        int status;
        HGLOBAL result = DibModifyHueEx(Image(), 0, 0, kWidth, kHeight, mode, 200, &status);
        GlobalFree(result);
      },
      std::ref(reference));
}
BENCHMARK(HueEx)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

void FilterExHsv(benchmark::State& state) {
  rastra_bench::MemcpyReference reference(rastra_bench::PixelBytes(kWidth, kHeight, 24));
  // The values are matched to the fields by position, so reordering the struct's fields would
  // change which filter is measured.
  Dib24FilterExParam param = {514, 0, 60, 1, 40, 255, 1, 0, 255, 0};
  rastra_bench::MeasureRatio(
      state,
      [&] {
        int status;
        GlobalFree(Dib24FilterEx(Image(), 0, 0, kWidth, kHeight, param, &status));
      },
      std::ref(reference));
}
BENCHMARK(FilterExHsv)->Iterations(1)->Unit(benchmark::kMillisecond);

void Filter3x3(benchmark::State& state) {
  rastra_bench::MemcpyReference reference(rastra_bench::PixelBytes(kWidth, kHeight, 24));
  // DibFilter3x3 receives no kernel, so it has to be set before the runs begin. The nine weights
  // add up to 16, which is also one of the two values passed as the tenth argument.
  SetFilter3x3(1, 2, 1, 2, 4, 2, 1, 2, 1, int(state.range(0)));
  rastra_bench::MeasureRatio(
      state,
      [&] {
        int status;
        GlobalFree(DibFilter3x3(Image(), 0, 0, kWidth, kHeight, &status));
      },
      std::ref(reference));
}
BENCHMARK(Filter3x3)->Arg(16)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
