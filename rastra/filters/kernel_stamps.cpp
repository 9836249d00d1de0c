// The settable 3x3 convolution kernel and the mixing stamps, with the weights
// they keep process-wide between calls.
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "include/rastra.h"
#include "rastra/core/progress.h"
#include "rastra/core/rect_checks.h"
#include "rastra/core/status.h"
#include "rastra/filters/rgb_access.h"

namespace rastra {
namespace filters {
namespace {

// k[3i + j]: i = 0 is the row below the pixel in the picture (the previous stored
// row), j = 0 the left column. Before the first SetFilter3x3 the kernel is all
// zeros; a divisor of 1 then gives a black image, the natural result of it.
struct Kernel {
  int k[9];
  int divisor;
};
Kernel kernel = {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 1};

// m[i][j]: i = 0 is the topmost row of the stamp in the picture. Weights in
// tenths of a neighbour's own colour.
int mix3[9] = {9, 8, 9, 8, 10, 8, 9, 8, 9};
int mix5[25] = {5, 6, 7, 6, 5, 6, 8, 9, 8, 6, 7, 9, 10, 9, 7, 6, 8, 9, 8, 6, 5, 6, 7, 6, 5};

// A stored row of the rectangle's columns x-1 .. x+w as channel samples (three
// per pixel), zero where the column or the row lies outside the image: neighbours
// outside the image count as 0 in the sum and the divisor is not adjusted.
template <int Bits>
void LoadSamples(const DibView& image, const RgbLayout& layout, int storedRow, int x, int w,
                 int16_t* samples) {
  memset(samples, 0, sizeof(int16_t) * 3 * (size_t)(w + 2));
  if (storedRow < 0 || storedRow >= image.height()) return;
  const BYTE* row = image.memoryRow(storedRow);
  int first = x > 0 ? x - 1 : 0;
  int last = x + w < image.width() ? x + w : image.width() - 1;
  if constexpr (Bits == 24) {
    // Samples stay in stored byte order: the kernel treats channels alike.
    int16_t* out = samples + 3 * (first - x + 1);
    const BYTE* in = row + 3 * first;
    for (int i = 0; i < 3 * (last - first + 1); i++) out[i] = in[i];
  } else {
    for (int column = first; column <= last; column++) {
      int rgb[3];
      ReadRgb<Bits>(layout, row, column, rgb);
      int16_t* out = samples + 3 * (column - x + 1);
      out[0] = (int16_t)rgb[0], out[1] = (int16_t)rgb[1], out[2] = (int16_t)rgb[2];
    }
  }
}

// One output row of sums: samples below, own and above, each 3 (w + 2) long.
// A plain loop over samples, so the compiler can vectorise it.
// Samples are 0..255 in 16 bits. With weights that fit in 16 bits as well
// (Weight = int16_t) the products are 16 x 16 -> 32-bit multiplies the compiler
// vectorises with SSE2; other weights take 64-bit sums. The weights are copied
// into locals and the rows marked unaliased, or the kernel would be reloaded
// for every sample.
template <class Weight, class Sum>
void ConvolveRow(const int16_t* __restrict below, const int16_t* __restrict own,
                 const int16_t* __restrict above, int samples, const int k[9],
                 Sum* __restrict sums) {
  const Weight k0 = (Weight)k[0], k1 = (Weight)k[1], k2 = (Weight)k[2], k3 = (Weight)k[3],
               k4 = (Weight)k[4], k5 = (Weight)k[5], k6 = (Weight)k[6], k7 = (Weight)k[7],
               k8 = (Weight)k[8];
  for (int j = 0; j < samples; j++) {
    sums[j] = (Sum)(k0 * below[j]) + k1 * below[j + 3] + k2 * below[j + 6] + k3 * own[j] +
              k4 * own[j + 3] + k5 * own[j + 6] + k6 * above[j] + k7 * above[j + 3] +
              k8 * above[j + 6];
  }
}

// sum / d truncated toward zero, then limited to 0..255. In double the quotient
// of two integers below 2^53 in magnitude truncates exactly as the integer
// division would, and clamping before the conversion keeps it in range.
template <class Sum>
void DivideRow(const Sum* __restrict sums, int samples, int d, int32_t* __restrict out) {
  if (d == 1) {
    for (int j = 0; j < samples; j++)
      out[j] = (int32_t)std::min<Sum>(std::max<Sum>(sums[j], 0), 255);
    return;
  }
  const double divisor = d;
  for (int j = 0; j < samples; j++) {
    double q = (double)sums[j] / divisor;
    out[j] = (int32_t)std::min(std::max(q, 0.0), 255.0);
  }
}

template <int Bits>
void StoreSamples(const RgbLayout& layout, const int32_t* samples, int w, BYTE* row) {
  if constexpr (Bits == 24) {
    for (int i = 0; i < 3 * w; i++) row[i] = (BYTE)samples[i];
  } else {
    for (int i = 0; i < w; i++) {
      int rgb[3] = {samples[3 * i], samples[3 * i + 1], samples[3 * i + 2]};
      WriteRgb<Bits>(layout, row, i, rgb);
    }
  }
}

// Small kernels (the sum of the weights' magnitudes at most 128) keep every sum
// within 16 bits: the whole row is then computed in 16-bit lanes, eight samples
// to an SSE2 register, and divided by a reciprocal multiply where that is exact.
struct Narrow16 {
  bool applies = false;
  uint16_t multiplier = 0;  // 0: divide by 1
};

// floor(n x M / 2^16) = floor(n / d) for every 0 <= n <= bound when M = ceil(2^16 / d)
// and bound x (M d - 2^16) < 2^16.
Narrow16 PlanNarrow16(const int k[9], int d) {
  Narrow16 plan;
  int bound = 0;
  for (int i = 0; i < 9; i++) {
    if (k[i] < -128 || k[i] > 128) return plan;
    bound += k[i] < 0 ? -k[i] : k[i];
  }
  bound *= 255;
  if (bound > INT16_MAX || d < 1) return plan;
  if (d == 1) {
    plan.applies = true;
    return plan;
  }
  if (d > 32767) return plan;
  uint32_t m = (65536u + (uint32_t)d - 1) / (uint32_t)d;
  if (m > 65535 || (uint64_t)bound * (m * (uint32_t)d - 65536u) >= 65536u) return plan;
  plan.applies = true;
  plan.multiplier = (uint16_t)m;
  return plan;
}

template <bool Divide>
void ConvolveRow16(const int16_t* __restrict below, const int16_t* __restrict own,
                   const int16_t* __restrict above, int samples, const int k[9],
                   uint16_t multiplier, int32_t* __restrict out) {
  const int16_t k0 = (int16_t)k[0], k1 = (int16_t)k[1], k2 = (int16_t)k[2], k3 = (int16_t)k[3],
                k4 = (int16_t)k[4], k5 = (int16_t)k[5], k6 = (int16_t)k[6], k7 = (int16_t)k[7],
                k8 = (int16_t)k[8];
  for (int j = 0; j < samples; j++) {
    int16_t sum = (int16_t)(k0 * below[j] + k1 * below[j + 3] + k2 * below[j + 6] + k3 * own[j] +
                            k4 * own[j + 3] + k5 * own[j + 6] + k6 * above[j] + k7 * above[j + 3] +
                            k8 * above[j + 6]);
    // d > 0, so a negative sum truncates to <= 0 and clamps to 0.
    uint16_t n = (uint16_t)(sum < 0 ? 0 : sum);
    uint16_t q = Divide ? (uint16_t)(((uint32_t)n * multiplier) >> 16) : n;
    out[j] = q > 255 ? 255 : q;
  }
}

// Whether the 16-bit path applies: every weight fits in 16 bits and every sum
// in 32 bits (255 x the sum of the weights' magnitudes).
bool NarrowKernel(const int k[9]) {
  int64_t bound = 0;
  for (int i = 0; i < 9; i++) {
    if (k[i] < INT16_MIN || k[i] > INT16_MAX) return false;
    bound += k[i] < 0 ? -(int64_t)k[i] : k[i];
  }
  return bound * 255 <= INT32_MAX;
}

// `weights` is the kernel as the call began: a window procedure run by a progress
// message may set another, which must not change the plan this call made.
template <int Bits>
void Filter3x3(const DibView& source, int x, int y, int w, int h, const DibView& result, BYTE* work,
               const Kernel& weights) {
  const int* kernel = weights.k;
  const int divisor = weights.divisor;
  RgbLayout in(source.header()), out(result.header());
  const int width = 3 * (w + 2);
  auto* samples = reinterpret_cast<int16_t*>(work);
  int16_t* rows[3] = {samples, samples + width, samples + 2 * width};
  auto* results = reinterpret_cast<int32_t*>(work + 8 * (size_t)width);
  auto* sums = reinterpret_cast<int64_t*>(work + 16 * (size_t)width);
  const int firstStored = source.height() - (y + h);
  // Rolling window of three decoded source rows: each row is decoded once.
  LoadSamples<Bits>(source, in, firstStored - 1, x, w, rows[0]);
  LoadSamples<Bits>(source, in, firstStored, x, w, rows[1]);
  const Narrow16 narrow16 = PlanNarrow16(kernel, divisor);
  const bool narrow = NarrowKernel(kernel);
  DibView::Rows to = result.rows();
  Progress progress;
  // One progress offer per row; the percents do not depend on the walk's direction.
  for (int k = 0; k < h; k++) {
    progress.StepRow(k, h);
    LoadSamples<Bits>(source, in, firstStored + k + 1, x, w, rows[2]);
    if (narrow16.applies && narrow16.multiplier == 0) {
      ConvolveRow16<false>(rows[0], rows[1], rows[2], 3 * w, kernel, 0, results);
    } else if (narrow16.applies) {
      ConvolveRow16<true>(rows[0], rows[1], rows[2], 3 * w, kernel, narrow16.multiplier, results);
    } else if (narrow) {
      int32_t* narrowSums = reinterpret_cast<int32_t*>(sums);
      ConvolveRow<int16_t, int32_t>(rows[0], rows[1], rows[2], 3 * w, kernel, narrowSums);
      DivideRow<int32_t>(narrowSums, 3 * w, divisor, results);
    } else {
      ConvolveRow<int64_t, int64_t>(rows[0], rows[1], rows[2], 3 * w, kernel, sums);
      DivideRow<int64_t>(sums, 3 * w, divisor, results);
    }
    StoreSamples<Bits>(out, results, w, to[k]);
    int16_t* oldest = rows[0];
    rows[0] = rows[1], rows[1] = rows[2], rows[2] = oldest;
  }
  progress.End();
}

// Spreads the centre's colour into the stamp's neighbours, in place. Positions
// outside the image are neither read nor written.
template <int Bits, int N>
void Stamp(const DibView& image, int x, int y, const int* mask) {
  constexpr int r = N / 2;
  RgbLayout layout(image.header());
  int centre[3];
  ReadRgb<Bits>(layout, image.row(y), x, centre);
  for (int i = 0; i < N; i++) {
    int yy = y + i - r;
    if (yy < 0 || yy >= image.height()) continue;
    BYTE* row = image.row(yy);
    for (int j = 0; j < N; j++) {
      int xx = x + j - r;
      if (xx < 0 || xx >= image.width()) continue;
      // Weights are any int: 64-bit products keep v x m and c x (10 - m) exact.
      const int64_t m = mask[i * N + j];
      int rgb[3];
      ReadRgb<Bits>(layout, row, xx, rgb);
      for (int c = 0; c < 3; c++) {
        int64_t v =
            (i == r && j == r) ? centre[c] * m / 10 : (rgb[c] * m + centre[c] * (10 - m)) / 10;
        rgb[c] = (int)std::clamp<int64_t>(v, 0, 255);
      }
      WriteRgb<Bits>(layout, row, xx, rgb);
    }
  }
}

template <int N>
int MixStamp(HGLOBAL dib, int x, int y, const int* mask) {
  int code = CheckRect16to32(dib, x, y, 1, 1);
  if (code != Ok) return code;
  DibView image(dib);
  if (!image.ok()) return NoImage;
  WithDepth(image.bitCount(),
            [&](auto depth) { Stamp<decltype(depth)::kBits, N>(image, x, y, mask); });
  return Ok;
}

}  // namespace
}  // namespace filters
}  // namespace rastra

using namespace rastra;
using namespace rastra::filters;

void RASTRA_API SetFilter3x3(int k0, int k1, int k2, int k3, int k4, int k5, int k6, int k7, int k8,
                             int d) {
  const int k[9] = {k0, k1, k2, k3, k4, k5, k6, k7, k8};
  memcpy(kernel.k, k, sizeof kernel.k);
  kernel.divisor = d == 0 ? 1 : d;
}

HGLOBAL RASTRA_API DibFilter3x3(HGLOBAL dib, int x, int y, int w, int h, int* status) {
  int code = CheckRect16to32(dib, x, y, w, h);
  if (code != Ok) {
    StoreStatus(status, code);
    return nullptr;
  }
  const Kernel weights = kernel;
  DibView source(dib);
  // Three rows of 16-bit samples, a row of 32-bit results and one of 64-bit sums,
  // 3 (w + 2) samples each, at offsets 0, 8 and 16 bytes a sample (aligned).
  ScratchBlock work(24 * 3 * ((uint64_t)w + 2), ScratchBlock::kUncleared);
  HGLOBAL result =
      work.data() != nullptr ? NewResultImage(w, h, source.bitCount(), source.header()) : nullptr;
  if (result == nullptr) {
    StoreStatus(status, OutOfMemory);
    return nullptr;
  }
  {
    DibView target(result);
    WithDepth(source.bitCount(), [&](auto depth) {
      Filter3x3<decltype(depth)::kBits>(source, x, y, w, h, target, work.data(), weights);
    });
  }
  StoreStatus(status, Ok);
  return result;
}

void RASTRA_API Dib24Mix3X3SetMask(const int* mask) { memcpy(mix3, mask, sizeof mix3); }
void RASTRA_API Dib24Mix5X5SetMask(const int* mask) { memcpy(mix5, mask, sizeof mix5); }

int RASTRA_API Dib24Mix3X3(HGLOBAL dib, int x, int y) { return MixStamp<3>(dib, x, y, mix3); }
int RASTRA_API Dib24Mix5X5(HGLOBAL dib, int x, int y) { return MixStamp<5>(dib, x, y, mix5); }
