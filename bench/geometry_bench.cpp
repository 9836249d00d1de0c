// Zoom, rotation, flips, blend and mosaic on a 12-megapixel 24-bit image, each
// against a memcpy of the bytes the operation reads, in the same run (interleaved
// pairs, median ratio). Targets: flips at most 2x; mirror and rotation at most 6x;
// the averaging zoom and the mosaic at most 6x; Dib24Add (which reads two images)
// at most 4x. The 2x enlargement has no target: it writes four times what it reads.
#include "bench/bench_support.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

HGLOBAL Photo() {
  static HGLOBAL image = rastra_bench::MakePhotoImage(kWidth, kHeight, 24);
  return image;
}

HGLOBAL SecondPhoto() {
  static HGLOBAL image = rastra_bench::MakePhotoImage(kWidth, kHeight, 24);
  return image;
}

const size_t kImageBytes = rastra_bench::PixelBytes(kWidth, kHeight, 24);

// An operation that makes a new image, whose result is freed each time.
void MeasureNew(benchmark::State& state, size_t bytesRead,
                const std::function<HGLOBAL(int*)>& operation) {
  rastra_bench::MemcpyReference reference(bytesRead);
  rastra_bench::MeasureRatio(
      state,
      [&] {
        int status = 99;
        HGLOBAL result = operation(&status);
        if (result == nullptr) state.SkipWithError("the operation failed");
        GlobalFree(result);
      },
      std::ref(reference));
}

// An in-place operation, run on the image again and again.
void MeasureInPlace(benchmark::State& state, size_t bytesRead,
                    const std::function<int()>& operation) {
  rastra_bench::MemcpyReference reference(bytesRead);
  rastra_bench::MeasureRatio(
      state,
      [&] {
        if (operation() != 0) state.SkipWithError("the operation failed");
      },
      std::ref(reference));
}

// Not an operation: the cost of a new 12-megapixel result, allocated and written
// once (the page faults of fresh memory), which every operation that makes a new
// image of that size pays on top of its own work.
void NewImageOnly(benchmark::State& state) {
  MeasureNew(state, kImageBytes, [](int* status) {
    HGLOBAL image = DibMemAllocEx(kWidth, kHeight, 24);
    memset(GlobalLock(image), 0x55, kImageBytes);
    GlobalUnlock(image);
    *status = 0;
    return image;
  });
}
BENCHMARK(NewImageOnly)->Iterations(1)->Unit(benchmark::kMillisecond);

void ZoomThumbnail(benchmark::State& state) {
  MeasureNew(state, kImageBytes, [](int* status) {
    return Dib24ZoomEx2(Photo(), 0, 0, kWidth, kHeight, 96, 72, status, 1);
  });
}
BENCHMARK(ZoomThumbnail)->Iterations(1)->Unit(benchmark::kMillisecond);

void ZoomUpTwice(benchmark::State& state) {
  MeasureNew(state, kImageBytes, [](int* status) {
    return Dib24ZoomEx2(Photo(), 0, 0, kWidth, kHeight, 2 * kWidth, 2 * kHeight, status, 1);
  });
}
BENCHMARK(ZoomUpTwice)->Iterations(1)->Unit(benchmark::kMillisecond);

void Rotate(benchmark::State& state) {
  int direction = int(state.range(0));
  MeasureNew(state, kImageBytes, [direction](int* status) {
    return Dib24Rotate(Photo(), 0, 0, kWidth, kHeight, direction, status);
  });
}
BENCHMARK(Rotate)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void Flip(benchmark::State& state) {
  MeasureInPlace(state, kImageBytes, [] { return Dib24Flip(Photo(), 0, 0, kWidth, kHeight); });
}
BENCHMARK(Flip)->Iterations(1)->Unit(benchmark::kMillisecond);

void Mirror(benchmark::State& state) {
  MeasureInPlace(state, kImageBytes, [] { return Dib24Mirror(Photo(), 0, 0, kWidth, kHeight); });
}
BENCHMARK(Mirror)->Iterations(1)->Unit(benchmark::kMillisecond);

void Add(benchmark::State& state) {
  int rule = int(state.range(0));
  MeasureInPlace(state, 2 * kImageBytes, [rule] {
    return Dib24Add(SecondPhoto(), 0, 0, Photo(), 0, 0, kWidth, kHeight, rule);
  });
}
BENCHMARK(Add)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

void MosaicCells8(benchmark::State& state) {
  MeasureNew(state, kImageBytes,
             [](int* status) { return DibMosaicEx2(Photo(), 0, 0, kWidth, kHeight, 8, status); });
}
BENCHMARK(MosaicCells8)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
