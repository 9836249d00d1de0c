// Shared pieces of the benchmarks. These machines are shared and their speed
// drifts, so a figure is a ratio to a reference measured in the same run:
// ours and the reference alternate, and the median of the pair ratios is reported.
#pragma once

#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <math.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "include/rastra.h"

namespace rastra_bench {

inline double SecondsOf(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Minor page faults of the process so far (first touches of fresh pages).
inline long MinorFaults() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Runs `pairs` interleaved pairs (ours, reference) and reports the median ratio,
// both median times and our page faults per run as counters of the benchmark.
inline void MeasureRatio(benchmark::State& state, const std::function<void()>& ours,
                         const std::function<void()>& reference, int pairs = 21) {
  for (auto _ : state) {
    std::vector<double> ratios, oursTimes, referenceTimes;
    long faults = 0;
    ours();  // warm caches and page in the output
    reference();
    for (int i = 0; i < pairs; i++) {
      long before = MinorFaults();
      double a = SecondsOf(ours);
      faults += MinorFaults() - before;
      double b = SecondsOf(reference);
      ratios.push_back(a / b);
      oursTimes.push_back(a);
      referenceTimes.push_back(b);
    }
    auto median = [](std::vector<double> v) {
      std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
      return v[v.size() / 2];
    };
    state.counters["ratio"] = median(ratios);
    state.counters["ours_ms"] = median(oursTimes) * 1e3;
    state.counters["reference_ms"] = median(referenceTimes) * 1e3;
    state.counters["ours_faults"] = (double)faults / pairs;
  }
}

// Whether large blocks come from fresh pages, released on free, as the Windows heap
// and Wine give them (RASTRA_LARGE_BLOCKS=fresh), rather than reused from the heap.
inline bool FreshLargeBlocks() {
  const char* policy = getenv("RASTRA_LARGE_BLOCKS");
  return policy != nullptr && strcmp(policy, "fresh") == 0;
}

// The reference's output image. A caller that allocates each image gets fresh pages
// for it on Windows, as our decoder's callers do: with RASTRA_LARGE_BLOCKS=fresh the
// reference writes into a new mapping each run too, so both sides pay the same
// first touches; otherwise into one buffer kept from run to run.
class ReferenceImage {
 public:
  explicit ReferenceImage(size_t bytes) : bytes_(bytes), fresh_(FreshLargeBlocks()) {
    if (fresh_) {
      void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) abort();
      data_ = static_cast<uint8_t*>(p);
    } else {
      static std::vector<uint8_t> kept;
      if (kept.size() < bytes) kept.resize(bytes);
      data_ = kept.data();
    }
  }
  ~ReferenceImage() {
    if (fresh_) munmap(data_, bytes_);
  }
  ReferenceImage(const ReferenceImage&) = delete;
  ReferenceImage& operator=(const ReferenceImage&) = delete;
  uint8_t* data() const { return data_; }

 private:
  size_t bytes_;
  bool fresh_;
  uint8_t* data_ = nullptr;
};

// The CPU's vector features as cpuid reports them.
inline std::string CpuFeatures() {
  __builtin_cpu_init();
  std::string s = "SSE2 ";
  s += __builtin_cpu_supports("sse2") ? "yes" : "no";
  s += ", SSSE3 ";
  s += __builtin_cpu_supports("ssse3") ? "yes" : "no";
  s += ", AVX2 ";
  s += __builtin_cpu_supports("avx2") ? "yes" : "no";
  return s;
}

// Marks a benchmark as a row of the summary table: what ours does and what the
// reference does, both in words.
inline void TableRow(benchmark::State& state, const std::string& ours,
                     const std::string& reference) {
  state.SetLabel(ours + (FreshLargeBlocks() ? " (fresh pages)" : "") + " | " + reference);
}

// The console report, and for each benchmark marked with TableRow one line of the
// summary table appended to the file RASTRA_BENCH_TABLE names (tab-separated:
// ours, reference, ours ms, reference ms, ratio, our page faults per run), which
// bench/summary.sh prints.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as Google Benchmark's own console report.
  TableReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Color : OO_None) {}

  bool ReportContext(const Context& context) override {
    if (FILE* table = OpenTable()) {
      fprintf(table, "cpu\t%s\n", CpuFeatures().c_str());
      fclose(table);
    }
    return ConsoleReporter::ReportContext(context);
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    FILE* table = OpenTable();
    if (table == nullptr) return;
    for (const Run& run : runs) {
      size_t bar = run.report_label.find(" | ");
      auto ratio = run.counters.find("ratio");
      if (run.error_occurred || bar == std::string::npos || ratio == run.counters.end()) continue;
      fprintf(table, "row\t%s\t%s\t%.2f\t%.2f\t%.3f\t%.0f\n",
              run.report_label.substr(0, bar).c_str(), run.report_label.substr(bar + 3).c_str(),
              run.counters.at("ours_ms").value, run.counters.at("reference_ms").value,
              ratio->second.value, run.counters.at("ours_faults").value);
    }
    fclose(table);
  }

 private:
  static FILE* OpenTable() {
    const char* path = getenv("RASTRA_BENCH_TABLE");
    return path == nullptr ? nullptr : fopen(path, "a");
  }
};

// A benchmark program's main after its own set-up: Google Benchmark's flags and the
// benchmarks, with the table rows when RASTRA_BENCH_TABLE asks for them (else
// Google Benchmark's own reports, --benchmark_format included).
inline int RunBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (getenv("RASTRA_BENCH_TABLE") != nullptr) {
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}

// A memcpy of `bytes` bytes between two buffers made once.
class MemcpyReference {
 public:
  explicit MemcpyReference(size_t bytes) : from_(bytes, 1), to_(bytes) {}
  void operator()() {
    memcpy(to_.data(), from_.data(), from_.size());
    benchmark::DoNotOptimize(to_.data());
  }

 private:
  std::vector<uint8_t> from_, to_;
};

// A deterministic photo-like image: smooth gradients with texture and a few
// edges, so that colour counts, JPEG streams and filters behave as on photos.
inline HGLOBAL MakePhotoImage(int width, int height, int bitCount) {
  HGLOBAL dib = DibMemAllocEx(width, height, bitCount);
  auto* base = static_cast<uint8_t*>(GlobalLock(dib));
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(base);
  uint8_t* bits = base + 40 + PaletteSize(header);
  if (bitCount == 16 || bitCount == 32) {
    const DWORD masks16[3] = {0x7C00, 0x03E0, 0x001F};
    const DWORD masks32[3] = {0xFF0000, 0xFF00, 0xFF};
    memcpy(base + 40, bitCount == 16 ? masks16 : masks32, 12);
  }
  if (bitCount <= 8) {
    for (int i = 0; i < (1 << bitCount); i++) {
      RGBQUAD q = {uint8_t(i * 37), uint8_t(i * 91), uint8_t(i * 13), 0};
      memcpy(base + 40 + 4 * i, &q, 4);
    }
  }
  size_t stride = (size_t(width) * bitCount + 31) / 32 * 4;
  uint32_t noise = 12345;
  for (int y = 0; y < height; y++) {
    uint8_t* row = bits + y * stride;
    for (int x = 0; x < width; x++) {
      noise = noise * 1103515245 + 12345;
      int n = int(noise >> 28) - 8;
      int r = (x * 255 / width + n + ((x / 97 + y / 89) % 2) * 40) & 255;
      int g = (y * 255 / height + n) & 255;
      int b = ((x + y) * 255 / (width + height) - n) & 255;
      switch (bitCount) {
        case 1:
          if ((r + g) & 128) row[x / 8] |= uint8_t(0x80 >> (x % 8));
          break;
        case 4:
          row[x / 2] |= uint8_t((x % 2 ? (r >> 4) : (r & 0xF0)));
          break;
        case 8:
          row[x] = uint8_t(r ^ g);
          break;
        case 16: {
          uint16_t p = uint16_t((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
          memcpy(row + 2 * x, &p, 2);
          break;
        }
        case 24:
          row[3 * x] = uint8_t(b), row[3 * x + 1] = uint8_t(g), row[3 * x + 2] = uint8_t(r);
          break;
        default: {
          uint32_t p = uint32_t(r << 16 | g << 8 | b);
          memcpy(row + 4 * x, &p, 4);
          break;
        }
      }
    }
  }
  GlobalUnlock(dib);
  return dib;
}

// The photo-like picture of the JPEG benchmarks as RGB rows, top row first: smooth
// shading, soft edges, texture and a little noise, roughly what a photograph gives
// a codec to do.
inline std::vector<uint8_t> MakePhotoRgb(int width, int height) {
  std::vector<uint8_t> rgb((size_t)width * height * 3);
  uint32_t seed = 12345;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      seed = seed * 1664525u + 1013904223u;
      int noise = (int)(seed >> 29) - 4;
      double fx = x / (double)width, fy = y / (double)height;
      double shade = 0.5 + 0.5 * sin(fx * 7.0 + fy * 3.0) * cos(fy * 5.0 - fx * 2.0);
      double texture = sin(x * 0.21 + sin(y * 0.05) * 6.0) * 0.12;
      bool object = (x - 2600) * (x - 2600) + (y - 1300) * (y - 1300) < 700 * 700;
      double r = object ? 0.85 - 0.3 * fy : shade * 0.8 + texture;
      double g = object ? 0.35 + texture : shade * 0.6 + fx * 0.3;
      double b = object ? 0.2 : 0.3 + 0.5 * fy + texture * 0.5;
      auto level = [noise](double v) {
        int value = (int)(v * 255.0) + noise;
        return (uint8_t)(value < 0 ? 0 : value > 255 ? 255 : value);
      };
      uint8_t* p = &rgb[((size_t)y * width + x) * 3];
      p[0] = level(r);
      p[1] = level(g);
      p[2] = level(b);
    }
  }
  return rgb;
}

// Bytes of the pixel rows of an image.
inline size_t PixelBytes(int width, int height, int bitCount) {
  return (size_t(width) * bitCount + 31) / 32 * 4 * height;
}

}  // namespace rastra_bench
