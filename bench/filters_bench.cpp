// Filters and tone on a 12-megapixel 24-bit image, each as a ratio to a memcpy of
// the image's pixel bytes measured in the same run: runs of ours and memcpy are
// interleaved and the median of the pair ratios is reported as "ratio".
//
// Most of these operations return a new image, and the first touch of a freshly
// allocated 36 MB block (page faults and zeroing) costs several memcpys by itself.
// "ratio_fresh" therefore also compares with the cheapest possible new image: a
// block from DibMemAllocEx that the image is copied into, then freed.
#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "include/rastra.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;  // 12 megapixels
constexpr int kPairs = 21;

struct Image {
  HGLOBAL dib = nullptr;
  BYTE* bits = nullptr;
  size_t bytes = 0;
};

// A deterministic photo-like picture: smooth gradients with some texture, so that
// the edge filters find edges and the sharpening clamps now and then.
Image& TestImage() {
  static Image image = [] {
    Image made;
    made.dib = DibMemAllocEx(kWidth, kHeight, 24);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(made.dib));
    made.bits = reinterpret_cast<BYTE*>(header) + 40;
    made.bytes = header->biSizeImage;
    const size_t stride = (kWidth * 3 + 3) & ~3;
    uint32_t state = 12345;
    for (int y = 0; y < kHeight; y++) {
      BYTE* row = made.bits + y * stride;
      for (int x = 0; x < kWidth; x++) {
        state = state * 1664525u + 1013904223u;
        int noise = (state >> 24) & 31;
        row[3 * x] = (BYTE)((x / 16 + noise) & 0xFF);
        row[3 * x + 1] = (BYTE)((y / 12 + noise) & 0xFF);
        row[3 * x + 2] = (BYTE)(((x + y) / 28 + ((x / 64 + y / 64) & 1) * 90) & 0xFF);
      }
    }
    GlobalUnlock(made.dib);
    return made;
  }();
  return image;
}

double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

void RatioToMemcpy(benchmark::State& state, const std::function<void(HGLOBAL)>& operation) {
  Image& image = TestImage();
  std::vector<BYTE> copy(image.bytes);
  for (auto _ : state) {
    std::vector<double> ratios, fresh, ours;
    for (int i = 0; i < kPairs; i++) {
      double t = Seconds([&] { operation(image.dib); });
      double reference = Seconds([&] {
        auto* bits = static_cast<BYTE*>(GlobalLock(image.dib)) + 40;
        memcpy(copy.data(), bits, image.bytes);
        benchmark::DoNotOptimize(copy.data());
        GlobalUnlock(image.dib);
      });
      double newImage = Seconds([&] {
        HGLOBAL block = DibMemAllocEx(kWidth, kHeight, 24);
        auto* to = static_cast<BYTE*>(GlobalLock(block)) + 40;
        auto* from = static_cast<BYTE*>(GlobalLock(image.dib)) + 40;
        memcpy(to, from, image.bytes);
        benchmark::DoNotOptimize(to);
        GlobalUnlock(image.dib);
        GlobalUnlock(block);
        GlobalFree(block);
      });
      ratios.push_back(t / reference);
      fresh.push_back(t / newImage);
      ours.push_back(t);
    }
    state.counters["ratio"] = Median(ratios);
    state.counters["ratio_fresh"] = Median(fresh);
    state.SetIterationTime(Median(ours));
  }
}

// A new image: made and freed inside the timed call, as a caller would.
void NewImage(HGLOBAL image) {
  if (image != nullptr) GlobalFree(image);
}

void BM_Dib24SharpenEx(benchmark::State& state) {
  int status;
  RatioToMemcpy(state,
                [&](HGLOBAL d) { NewImage(Dib24SharpenEx(d, 0, 0, kWidth, kHeight, 0, &status)); });
}
void BM_Dib24Gausian(benchmark::State& state) {
  int status;
  RatioToMemcpy(state,
                [&](HGLOBAL d) { NewImage(Dib24Gausian(d, 0, 0, kWidth, kHeight, &status)); });
}
void BM_Dib24ColorEdge(benchmark::State& state) {
  int status;
  RatioToMemcpy(state, [&](HGLOBAL d) {
    NewImage(Dib24ColorEdge(d, 0, 0, kWidth, kHeight, 20, 0, &status));
  });
}
void BM_DibGammaEx(benchmark::State& state) {
  int status;
  RatioToMemcpy(state, [&](HGLOBAL d) {
    NewImage(DibGammaEx(d, 0, 0, kWidth, kHeight, 2.2, 1.8, 0.45, &status));
  });
}
void BM_Dib24Contrast(benchmark::State& state) {
  int status;
  RatioToMemcpy(state,
                [&](HGLOBAL d) { NewImage(Dib24Contrast(d, 0, 0, kWidth, kHeight, 30, &status)); });
}
void BM_Dib24Negative(benchmark::State& state) {
  RatioToMemcpy(state, [&](HGLOBAL d) { Dib24Negative(d, 0, 0, kWidth, kHeight); });
}
void BM_Dib24Monochrome(benchmark::State& state) {
  int status;
  RatioToMemcpy(state,
                [&](HGLOBAL d) { NewImage(Dib24Monochrome(d, 0, 0, kWidth, kHeight, &status)); });
}

// Not an operation: the floor under every new image, a block from DibMemAllocEx
// whose pixels are written once, then freed.
void BM_NewImageFloor(benchmark::State& state) {
  RatioToMemcpy(state, [&](HGLOBAL) {
    HGLOBAL block = DibMemAllocEx(kWidth, kHeight, 24);
    auto* bits = static_cast<BYTE*>(GlobalLock(block)) + 40;
    memset(bits, 0x55, TestImage().bytes);
    benchmark::DoNotOptimize(bits);
    GlobalUnlock(block);
    GlobalFree(block);
  });
}

}  // namespace

BENCHMARK(BM_NewImageFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dib24SharpenEx)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dib24Gausian)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dib24ColorEdge)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DibGammaEx)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dib24Contrast)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dib24Negative)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dib24Monochrome)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
