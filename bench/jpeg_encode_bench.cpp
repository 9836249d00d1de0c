// The JPEG encoder against libjpeg-turbo on a 12-megapixel photo-like 24-bit image:
// ours at level 4 and sampling 4 against 4:2:0, ours at sampling 1 against 4:4:4,
// libjpeg-turbo at the quality whose stream comes nearest ours in size (searched
// once for the image). libjpeg-turbo runs its accurate integer DCT (JDCT_ISLOW), the
// fixed Annex K Huffman tables (no optimisation) and one thread, like ours.
// Also prints, for the same image, the stream size and PSNR of each of our levels
// and of libjpeg-turbo at qualities 75 (cjpeg's default) and 85.
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>

#include "bench/bench_support.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// The picture the decoder benchmark uses, as a bottom-up 24-bit DIB.
HGLOBAL MakePhoto() {
  const std::vector<uint8_t> rgb = rastra_bench::MakePhotoRgb(kWidth, kHeight);
  HGLOBAL dib = DibMemAllocEx(kWidth, kHeight, 24);
  BYTE* bits = static_cast<BYTE*>(GlobalLock(dib)) + 40;
  const int stride = (kWidth * 3 + 3) & ~3;
  for (int y = 0; y < kHeight; y++) {
    BYTE* row = bits + (size_t)(kHeight - 1 - y) * stride;
    const uint8_t* from = &rgb[(size_t)y * kWidth * 3];
    for (int x = 0; x < kWidth; x++) {
      row[3 * x] = from[3 * x + 2];
      row[3 * x + 1] = from[3 * x + 1];
      row[3 * x + 2] = from[3 * x];
    }
  }
  GlobalUnlock(dib);
  return dib;
}

HGLOBAL Photo() {
  static HGLOBAL photo = MakePhoto();
  return photo;
}

// Our stream's size at a sampling and level.
DWORD EncodeOurs(int sampling, int level) {
  JpgCodSetSubsample(sampling);
  JpgCodSetQEx(level);
  DWORD size;
  int status;
  HGLOBAL stream = JpgCodMainHGLOBAL(Photo(), 0, 0, kWidth, kHeight, &size, &status);
  if (stream == nullptr) abort();
  GlobalFree(stream);
  return size;
}

std::vector<uint8_t> EncodeTurbo(bool subsample, int quality = 85) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;  // DIB order
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.dct_method = JDCT_ISLOW;
  info.optimize_coding = FALSE;
  info.comp_info[0].h_samp_factor = subsample ? 2 : 1;
  info.comp_info[0].v_samp_factor = subsample ? 2 : 1;
  jpeg_start_compress(&info, TRUE);
  const BYTE* bits = static_cast<const BYTE*>(GlobalLock(Photo())) + 40;
  const int stride = (kWidth * 3 + 3) & ~3;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<BYTE*>(bits + (size_t)(kHeight - 1 - info.next_scanline) * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  GlobalUnlock(Photo());
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> stream(out, out + size);
  free(out);
  return stream;
}

// libjpeg-turbo's quality whose stream size comes nearest `target`: stream sizes
// grow with the quality, so the first quality at or above the target, or the one
// below it.
int NearestQuality(bool subsample, size_t target) {
  int low = 1, high = 100;
  while (low < high) {
    int middle = (low + high) / 2;
    if (EncodeTurbo(subsample, middle).size() < target) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == 1) return 1;
  auto distance = [&](int q) {
    size_t size = EncodeTurbo(subsample, q).size();
    return size > target ? size - target : target - size;
  };
  return distance(low - 1) < distance(low) ? low - 1 : low;
}

// Ours at level 4 against libjpeg-turbo at the quality of the nearest stream size.
void MeasureEncode(benchmark::State& state, int sampling, bool subsample, const char* name) {
  DWORD ours = EncodeOurs(sampling, 4);
  int quality = NearestQuality(subsample, ours);
  size_t theirs = EncodeTurbo(subsample, quality).size();
  rastra_bench::MeasureRatio(
      state, [sampling] { EncodeOurs(sampling, 4); },
      [subsample, quality] { EncodeTurbo(subsample, quality); });
  std::string reference = "libjpeg-turbo encode " + std::string(subsample ? "4:2:0" : "4:4:4") +
                          " q" + std::to_string(quality) + " (" + std::to_string(theirs) + " B)";
  rastra_bench::TableRow(state, std::string(name) + " (" + std::to_string(ours) + " B)", reference);
  state.counters["turbo_quality"] = quality;
  state.counters["ours_bytes"] = ours;
  state.counters["turbo_bytes"] = (double)theirs;
}

void BM_Encode_Sampling4_vs_Turbo420(benchmark::State& state) {
  MeasureEncode(state, 4, true, "encode level 4, sampling 4");
}

void BM_Encode_Sampling1_vs_Turbo444(benchmark::State& state) {
  MeasureEncode(state, 1, false, "encode level 4, sampling 1");
}

BENCHMARK(BM_Encode_Sampling4_vs_Turbo420)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Sampling1_vs_Turbo444)->Iterations(1)->Unit(benchmark::kMillisecond);

// Decodes a stream with libjpeg-turbo and returns its PSNR against the photo.
double PsnrOf(const std::vector<uint8_t>& stream) {
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, stream.data(), (unsigned long)stream.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  const BYTE* bits = static_cast<const BYTE*>(GlobalLock(Photo())) + 40;
  const int stride = (kWidth * 3 + 3) & ~3;
  std::vector<BYTE> row(kWidth * 3);
  double sum = 0;
  while (info.output_scanline < info.output_height) {
    const BYTE* source = bits + (size_t)(kHeight - 1 - info.output_scanline) * stride;
    JSAMPROW out = row.data();
    jpeg_read_scanlines(&info, &out, 1);
    for (int i = 0; i < kWidth * 3; i++) sum += (double)(row[i] - source[i]) * (row[i] - source[i]);
  }
  GlobalUnlock(Photo());
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return 10 * log10(255.0 * 255.0 * kWidth * kHeight * 3 / sum);
}

void PrintLevels() {
  printf("Stream size and PSNR (libjpeg-turbo decode) of the %dx%d photo:\n", kWidth, kHeight);
  for (int sampling : {4, 1}) {
    for (int level = 0; level <= 5; level++) {
      JpgCodSetSubsample(sampling);
      JpgCodSetQEx(level);
      DWORD size;
      int status;
      HGLOBAL block = JpgCodMainHGLOBAL(Photo(), 0, 0, kWidth, kHeight, &size, &status);
      if (block == nullptr) abort();
      std::vector<uint8_t> stream(size);
      memcpy(stream.data(), GlobalLock(block), size);
      GlobalUnlock(block);
      GlobalFree(block);
      printf("  ours sampling %d level %d: %9u bytes  %.2f dB\n", sampling, level, (unsigned)size,
             PsnrOf(stream));
    }
  }
  // q75 is cjpeg's default quality (with 4:2:0): the mark for the tool's default level.
  for (int quality : {75, 85}) {
    for (bool subsample : {true, false}) {
      std::vector<uint8_t> stream = EncodeTurbo(subsample, quality);
      printf("  libjpeg-turbo q%d %s: %9zu bytes  %.2f dB\n", quality,
             subsample ? "4:2:0" : "4:4:4", stream.size(), PsnrOf(stream));
    }
  }
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (getenv("JPEG_BENCH_NO_LEVELS") == nullptr) PrintLevels();
  return rastra_bench::RunBenchmarks(argc, argv);
}
