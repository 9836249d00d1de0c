// Depth conversions and colour reductions on a 12-megapixel image, each against a
// memcpy of the source image's pixel bytes in the same run (interleaved pairs,
// median ratio). Targets: depth conversions and Decrease256Fast at most 8x, the
// error-diffusing reductions at most 25x, the exact-palette reductions on an image
// of 200 distinct colours at most 15x.
#include <string.h>

#include "bench/bench_support.h"

namespace {

// Every image here and every reference size is built from these two constants, so changing them
// moves both sides of the ratio together. FewColours also relies on the width being a multiple of
// 4.
constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kPairs = 21;

HGLOBAL Photo(int bitCount) {
  // One slot per bit depth, indexed directly, so 33 entries let depth 32 be the last valid index.
  // The handles stay allocated until the program ends, because several benchmarks share them.
  static HGLOBAL images[33] = {};
  if (images[bitCount] == nullptr)
    images[bitCount] = rastra_bench::MakePhotoImage(kWidth, kHeight, bitCount);
  return images[bitCount];
}

// A 24-bit image of `count` distinct colours that change from pixel to pixel, so
// that the exact-palette search runs on nearly every pixel.
HGLOBAL FewColours(int count, bool standard16) {
  // Listed as red, green, blue; the pixel loop swaps the order, since DIB rows store blue first.
  static const uint8_t kStandard16[16][3] = {
      {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
      {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
      {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  HGLOBAL dib = DibMemAllocEx(kWidth, kHeight, 24);
  // The pixels start right after the 40-byte header, as a 24-bit DIB made here has no palette.
  auto* bits = static_cast<uint8_t*>(GlobalLock(dib)) + 40;
  // No rounding to a 4-byte boundary is needed: 4000 * 3 = 12000 is already a multiple of 4.
  size_t stride = size_t(kWidth) * 3;
  uint32_t noise = 777;
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      // Unsigned wrap-around with a fixed seed gives the same image in each run.
      noise = noise * 1103515245 + 12345;
      // The top three bits add 0 to 7 to a slow diagonal drift. At x = 10, y = 12 with top bits 5,
      // the index is 3 + 2 + 5 = 10. With standard16 set, count must not exceed 16, the table's
      // size.
      int i = int((x / 3 + y / 5 + (noise >> 29)) % count);
      uint8_t* p = bits + y * stride + 3 * x;
      if (standard16) {
        p[0] = kStandard16[i][2], p[1] = kStandard16[i][1], p[2] = kStandard16[i][0];
      } else {
        // The bytes may wrap, but 255 - i alone keeps colours distinct for counts up to 256. Index
        // 199 gives blue 228, green 92, red 56.
        p[0] = uint8_t(i * 5 + 1), p[1] = uint8_t(i * 3 + 7), p[2] = uint8_t(255 - i);
      }
    }
  }
  GlobalUnlock(dib);
  return dib;
}

// The source must be kWidth by kHeight at sourceBits, because the reference size comes from those
// numbers and not from the handle. An 8-bit source is set against a 12 MB copy, a 1-bit source
// against only 1.5 MB, so ratios of different depths do not compare directly.
void Measure(benchmark::State& state, HGLOBAL source, int sourceBits,
             HGLOBAL(WINAPI* reduce)(HGLOBAL, int*)) {
  rastra_bench::MemcpyReference reference(rastra_bench::PixelBytes(kWidth, kHeight, sourceBits));
  // std::ref keeps std::function from copying the reference object along with both of its buffers.
  rastra_bench::MeasureRatio(
      state,
      [&] {
        int status;
        HGLOBAL result = reduce(source, &status);
        // This only marks the benchmark as failed; the remaining pairs still run.
        if (result == nullptr) state.SkipWithError("the reduction failed");
        // Freeing inside the timed call makes the release part of our cost.
        GlobalFree(result);
      },
      std::ref(reference), kPairs);
}

// ---- Depth conversion ----
void BM_IncreaseColor16M(benchmark::State& s) {
  Measure(s, Photo(int(s.range(0))), int(s.range(0)), IncreaseColor16M);
}
// The argument is the source bit depth. One iteration is enough, since MeasureRatio runs all its
// pairs inside it.
BENCHMARK(BM_IncreaseColor16M)
    ->Arg(8)
    ->Arg(4)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
void BM_DibConvert24bit(benchmark::State& s) {
  Measure(s, Photo(int(s.range(0))), int(s.range(0)), DibConvert24bit);
}
BENCHMARK(BM_DibConvert24bit)->Arg(16)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_DibConvert16bit(benchmark::State& s) {
  Measure(s, Photo(int(s.range(0))), int(s.range(0)), DibConvert16bit);
}
BENCHMARK(BM_DibConvert16bit)->Arg(24)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_DibConvert32bit(benchmark::State& s) {
  Measure(s, Photo(int(s.range(0))), int(s.range(0)), DibConvert32bit);
}
BENCHMARK(BM_DibConvert32bit)->Arg(16)->Arg(24)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Fixed palettes ----
void BM_DecreaseColor256(benchmark::State& s) { Measure(s, Photo(24), 24, DecreaseColor256); }
BENCHMARK(BM_DecreaseColor256)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_DecreaseColor16(benchmark::State& s) { Measure(s, Photo(24), 24, DecreaseColor16); }
BENCHMARK(BM_DecreaseColor16)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_DecreaseColorMono256(benchmark::State& s) {
  Measure(s, Photo(24), 24, DecreaseColorMono256);
}
BENCHMARK(BM_DecreaseColorMono256)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_DecreaseColor256From32(benchmark::State& s) { Measure(s, Photo(32), 32, DecreaseColor256); }
BENCHMARK(BM_DecreaseColor256From32)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Halftone and exact palettes ----
void BM_Decrease256Fast(benchmark::State& s) {
  Measure(s, Photo(int(s.range(0))), int(s.range(0)), Decrease256Fast);
}
BENCHMARK(BM_Decrease256Fast)->Arg(24)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);

// Fixes the extra argument at 1 so that the function fits the pointer type Measure takes, calling
// convention included.
HGLOBAL WINAPI Palette256Mode1(HGLOBAL dib, int* status) {
  return Decrease256PaletteEx(dib, 1, status);
}
HGLOBAL WINAPI Palette16Mode1(HGLOBAL dib, int* status) {
  return Decrease16PaletteEx(dib, 1, status);
}

void BM_Decrease256Palette(benchmark::State& s) {
  // Built on the first call, before Measure starts timing, and then kept.
  static HGLOBAL image = FewColours(200, false);
  Measure(s, image, 24, Decrease256Palette);
}
BENCHMARK(BM_Decrease256Palette)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_Decrease256PaletteEx1(benchmark::State& s) {
  static HGLOBAL image = FewColours(200, false);
  Measure(s, image, 24, Palette256Mode1);
}
BENCHMARK(BM_Decrease256PaletteEx1)->Iterations(1)->Unit(benchmark::kMillisecond);
// The 16-colour exports cannot take 200 colours: 16 standard ones, and 16 others.
void BM_Decrease16Palette(benchmark::State& s) {
  static HGLOBAL image = FewColours(16, true);
  Measure(s, image, 24, Decrease16Palette);
}
BENCHMARK(BM_Decrease16Palette)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_Decrease16PaletteEx1(benchmark::State& s) {
  static HGLOBAL image = FewColours(16, false);
  Measure(s, image, 24, Palette16Mode1);
}
BENCHMARK(BM_Decrease16PaletteEx1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The plain main does not use TableReporter, so RASTRA_BENCH_TABLE adds no rows from this program.
BENCHMARK_MAIN();
