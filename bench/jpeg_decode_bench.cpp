// The JPEG decoder against libjpeg-turbo on streams of a 12-megapixel photo-like
// image that libjpeg-turbo encodes: baseline 4:2:0 quality 85, baseline 4:4:4,
// grey, progressive 4:2:0 with spectral selection only, and libjpeg-turbo's
// standard progressive script (successive approximation too). libjpeg-turbo decodes
// with its accurate integer IDCT (JDCT_ISLOW), no fancy upsampling, one thread, to
// blue-green-red rows, as ours does. Also reports the peak memory of our baseline decode beyond the
// output image and the stream copy.
//
// `jpeg_decode_bench --write_streams=DIR` writes the streams to DIR instead, for the
// Windows program that times the DLL on the same bytes (bench/win32/).
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

enum class Kind { Baseline420, Baseline444, Grey, Progressive, ProgressiveSA };
constexpr int kKinds = 5;

// File names of the streams, by kind; the Windows program reads the same names.
const char* const kStreamNames[kKinds] = {"baseline_420.jpg", "baseline_444.jpg", "grey.jpg",
                                          "progressive_spectral.jpg", "progressive_standard.jpg"};

std::vector<uint8_t> Encode(Kind kind) {
  static const std::vector<uint8_t> rgb = rastra_bench::MakePhotoRgb(kWidth, kHeight);
  std::vector<uint8_t> grey;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = kWidth;
  c.image_height = kHeight;
  bool isGrey = kind == Kind::Grey;
  c.input_components = isGrey ? 1 : 3;
  c.in_color_space = isGrey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  c.dct_method = JDCT_ISLOW;
  if (kind == Kind::Baseline444) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
  static jpeg_scan_info scans[] = {{3, {0, 1, 2}, 0, 0, 0, 0},
                                   {1, {0}, 1, 5, 0, 0},
                                   {1, {2}, 1, 63, 0, 0},
                                   {1, {1}, 1, 63, 0, 0},
                                   {1, {0}, 6, 63, 0, 0}};
  if (kind == Kind::Progressive) {
    c.scan_info = scans;
    c.num_scans = 5;
  }
  if (kind == Kind::ProgressiveSA) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  if (isGrey) {
    grey.resize((size_t)kWidth * kHeight);
    for (size_t i = 0; i < grey.size(); i++) grey[i] = rgb[3 * i + 1];
  }
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = isGrey ? &grey[(size_t)c.next_scanline * kWidth]
                          : (JSAMPROW)&rgb[(size_t)c.next_scanline * kWidth * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> stream(out, out + size);
  jpeg_destroy_compress(&c);
  free(out);
  return stream;
}

struct Stream {
  std::vector<uint8_t> bytes;
  HGLOBAL block;
};

const Stream& StreamOf(Kind kind) {
  static Stream streams[kKinds];
  Stream& s = streams[(int)kind];
  if (s.block == nullptr) {
    s.bytes = Encode(kind);
    s.block = GlobalAlloc(GMEM_MOVEABLE, s.bytes.size());
    memcpy(GlobalLock(s.block), s.bytes.data(), s.bytes.size());
    GlobalUnlock(s.block);
  }
  return s;
}

// Our decode of a stream, its image freed: whether an image came back, and the
// status (an image may come with a warning).
bool DecodeOurs(const Stream& s, int* status = nullptr) {
  int width = 0, height = 0, code = 0;
  HGLOBAL image = JpgDecMainHGLOBAL(s.block, (int)s.bytes.size(), &width, &height, &code);
  if (status != nullptr) *status = code;
  if (image == nullptr) return false;
  GlobalFree(image);
  return true;
}

void DecodeLibjpeg(const Stream& s) {
  rastra_bench::ReferenceImage pixels((size_t)kWidth * kHeight * 3);
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, s.bytes.data(), (unsigned long)s.bytes.size());
  jpeg_read_header(&d, TRUE);
  d.dct_method = JDCT_ISLOW;
  d.do_fancy_upsampling = FALSE;
  d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  size_t stride = (size_t)d.output_width * d.output_components;
  while (d.output_scanline < d.output_height) {
    JSAMPROW rows[16];
    for (int i = 0; i < 16; i++)
      rows[i] = pixels.data() + (d.output_scanline + i) % kHeight * stride;
    jpeg_read_scanlines(&d, rows, 16);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  benchmark::DoNotOptimize(pixels.data());
}

const char* const kTableNames[kKinds] = {
    "decode baseline 4:2:0 q85", "decode baseline 4:4:4 q85", "decode grey q85",
    "decode progressive 4:2:0, spectral selection", "decode progressive, standard script (SA)"};

void BM_Decode(benchmark::State& state, Kind kind) {
  const Stream& s = StreamOf(kind);
  int status = 0;
  bool decoded = DecodeOurs(s, &status);
  // A figure is reported whenever an image comes back, with the status if not 0.
  if (status != 0)
    fprintf(stderr, "%s: our decode gives status %d\n", kTableNames[(int)kind], status);
  if (!decoded) return state.SkipWithError("our decode gives no image");
  rastra_bench::MeasureRatio(
      state, [&s] { DecodeOurs(s); }, [&s] { DecodeLibjpeg(s); }, 21);
  rastra_bench::TableRow(state, kTableNames[(int)kind], "libjpeg-turbo decode");
  state.counters["stream_MB"] = s.bytes.size() / 1e6;
}

long ProcStatusKb(const char* field) {
  FILE* f = fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  size_t n = strlen(field);
  while (fgets(line, sizeof(line), f)) {
    if (strncmp(line, field, n) == 0) value = atol(line + n + 1);
  }
  fclose(f);
  return value;
}

// Peak resident memory of one baseline decode above what was resident before it,
// less the output image and the decoder's copy of the stream.
void BM_PeakMemoryBaseline(benchmark::State& state) {
  const Stream& s = StreamOf(Kind::Baseline420);
  for (auto _ : state) {
    FILE* reset = fopen("/proc/self/clear_refs", "w");
    if (reset != nullptr) {
      fputs("5", reset);
      fclose(reset);
    }
    long before = ProcStatusKb("VmRSS:");
    DecodeOurs(s);
    long peak = ProcStatusKb("VmHWM:");
    double image = (40.0 + (double)((kWidth * 3 + 3) / 4 * 4) * kHeight) / 1024;
    double stream = (double)s.bytes.size() / 1024;
    state.counters["peak_extra_KiB"] = (double)(peak - before);
    state.counters["beyond_image_and_stream_KiB"] = (double)(peak - before) - image - stream;
  }
}

BENCHMARK(BM_PeakMemoryBaseline)->Iterations(1);
BENCHMARK_CAPTURE(BM_Decode, baseline_420_q85, Kind::Baseline420)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, baseline_444_q85, Kind::Baseline444)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, grey_q85, Kind::Grey)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, progressive_spectral_420_q85, Kind::Progressive)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, progressive_standard_420_q85, Kind::ProgressiveSA)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Writes every stream into `folder`; false when one cannot be written.
bool WriteStreams(const std::string& folder) {
  for (int k = 0; k < kKinds; k++) {
    const Stream& s = StreamOf((Kind)k);
    std::string path = folder + "/" + kStreamNames[k];
    FILE* file = fopen(path.c_str(), "wb");
    bool written =
        file != nullptr && fwrite(s.bytes.data(), 1, s.bytes.size(), file) == s.bytes.size();
    if (file != nullptr && fclose(file) != 0) written = false;
    if (!written) return fprintf(stderr, "cannot write %s\n", path.c_str()), false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* flag = "--write_streams=";
  if (argc == 2 && strncmp(argv[1], flag, strlen(flag)) == 0) {
    return WriteStreams(argv[1] + strlen(flag)) ? 0 : 1;
  }
  return rastra_bench::RunBenchmarks(argc, argv);
}
