// The catalog's thumbnail request from end to end (Tolva_CreateThumb of a JPEG
// file) on a 12-megapixel photo-like image stored as a baseline 4:2:0 JPEG that
// libjpeg-turbo writes, and each of its stages on its own:
//   decode  JpgDecMainEx of the file          vs libjpeg-turbo decoding the same file
//   zoom    Dib24ZoomEx2 to 96 x 72, averaging vs memcpy of the full image's rows
//   sharpen Dib24SharpenEx level 0 at 96 x 72  vs memcpy of the thumbnail's rows
//   bitmap  CreateCompatibleBitmap + SetDIBits vs memcpy of the thumbnail's rows
//   encode  JpgCodMainHGLOBAL at sampling 4, level 3 vs libjpeg-turbo, 4:2:0 q75
//   whole   Tolva_CreateThumb                  vs libjpeg-turbo decoding the file
// and the streamed thumbnail image (JpgDecZoomMainEx), baseline and progressive,
// against today's decode then zoom, libjpeg-turbo's full decode and its 1/8-scaled
// decode, and the whole request with the export against it without the export.
// libjpeg-turbo decodes with its accurate integer IDCT and no fancy upsampling, to
// blue-green-red rows, as Rastra's decoder does. Tolva32 is loaded at run time
// from beside the program, so the benchmark links Rastra only.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <jpeglib.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kBox = 96;
constexpr int kThumbWidth = 96, kThumbHeight = 72;  // 4000 x 3000 fitted to 96 x 96

// dlsym returns an untyped pointer, so the compiler cannot check these two signatures. They have
// to match the library's exports in parameters and calling convention.
typedef HBITMAP(WINAPI* CreateThumbProc)(LPCSTR, int, int*, int*, int*, HGLOBAL, int*);
typedef int(WINAPI* FreeHbitmapProc)(HBITMAP);

// Null pointers mean that the library could not be loaded or lacks the export. BM_WholeRequest
// tests createThumb before it measures.
struct Tolva {
  CreateThumbProc createThumb = nullptr;
  FreeHbitmapProc freeHbitmap = nullptr;
};

// Keeps the trailing slash, so a file name can be appended directly: /opt/b/bench gives /opt/b/.
// If the link cannot be read the result is empty, since find_last_of then returns npos and npos +
// 1 wraps to 0.
std::string ProgramDirectory() {
  char path[4096] = {};
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string s(path, length > 0 ? size_t(length) : 0);
  return s.substr(0, s.find_last_of('/') + 1);
}

const Tolva& LoadTolva() {
  // Loaded on the first call only. The library is never closed, which keeps the function pointers
  // valid until the process ends.
  static Tolva tolva = [] {
    Tolva t;
    // RTLD_NOW resolves the library's symbols here, so an unresolved function makes the load fail
    // instead of surfacing in the middle of a measurement.
    void* library = dlopen((ProgramDirectory() + "libtolva32.so").c_str(), RTLD_NOW);
    if (library == nullptr) return t;
    t.createThumb = reinterpret_cast<CreateThumbProc>(dlsym(library, "Tolva_CreateThumb"));
    t.freeHbitmap = reinterpret_cast<FreeHbitmapProc>(dlsym(library, "Tolva_FreeHbitmap"));
    return t;
  }();
  return tolva;
}

// RGB rows, top first, of a DIB's 24-bit pixels.
std::vector<uint8_t> RgbRows(HGLOBAL dib, int width, int height) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  auto* base = static_cast<uint8_t*>(GlobalLock(dib));
  // DIB rows are padded to four bytes: a width of 5 gives 15 bytes of pixels and (15 + 3) / 4 * 4
  // = 16 of stride.
  size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
  for (int y = 0; y < height; y++) {
    // The pixels follow the 40-byte header with the bottom row first, so for a height of 72 output
    // row 0 comes from stored row 71.
    const uint8_t* row = base + 40 + size_t(height - 1 - y) * stride;
    uint8_t* out = &rgb[size_t(y) * width * 3];
    for (int x = 0; x < width; x++) {
      out[3 * x] = row[3 * x + 2];
      out[3 * x + 1] = row[3 * x + 1];
      out[3 * x + 2] = row[3 * x];
    }
  }
  GlobalUnlock(dib);
  return rgb;
}

// A baseline JPEG stream of RGB rows (libjpeg-turbo's default 4:2:0 sampling).
std::vector<uint8_t> LibjpegEncode(const std::vector<uint8_t>& rgb, int width, int height,
                                   int quality, bool progressive = false) {
  jpeg_compress_struct c;
  jpeg_error_mgr error;
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(&rgb[size_t(c.next_scanline) * width * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> stream(out, out + size);
  free(out);
  return stream;
}

// `eighth`: the decode scaled by 1/8 (scale_denom 8), libjpeg-turbo's shrink on load.
void LibjpegDecodeFile(const std::string& path, bool eighth = false) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return;
  jpeg_decompress_struct d;
  jpeg_error_mgr error;
  d.err = jpeg_std_error(&error);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, file);
  jpeg_read_header(&d, TRUE);
  d.dct_method = JDCT_ISLOW;
  d.do_fancy_upsampling = FALSE;
  d.out_color_space = JCS_EXT_BGR;
  if (eighth) d.scale_denom = 8;
  jpeg_start_decompress(&d);
  size_t stride = size_t(d.output_width) * 3;
  rastra_bench::ReferenceImage pixels(stride * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = pixels.data() + stride * d.output_scanline;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  fclose(file);
  benchmark::DoNotOptimize(pixels.data());
}

std::string WriteTemporary(const std::vector<uint8_t>& bytes) {
  char name[] = "/tmp/thumbnail-bench-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return "";
  bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  close(fd);
  return ok ? name : "";
}

// The photo as a JPEG file, written once.
struct Fixture {
  std::string path;
  std::string progressivePath;  // the same photo in libjpeg-turbo's progressive script
  HGLOBAL decoded = nullptr;    // Rastra's decode of the file
  HGLOBAL zoomed = nullptr;     // its 96 x 72 block average
  HGLOBAL thumbnail = nullptr;  // the sharpened thumbnail
  // The thumbnail again as top-first RGB, prepared here so that the conversion stays out of
  // libjpeg-turbo's encode time.
  std::vector<uint8_t> thumbRgb;
};

const Fixture& GetFixture() {
  static Fixture f = [] {
    Fixture f;
    HGLOBAL photo = rastra_bench::MakePhotoImage(kWidth, kHeight, 24);
    std::vector<uint8_t> stream =
        LibjpegEncode(RgbRows(photo, kWidth, kHeight), kWidth, kHeight, 85);
    std::vector<uint8_t> progressive =
        LibjpegEncode(RgbRows(photo, kWidth, kHeight), kWidth, kHeight, 85, true);
    GlobalFree(photo);
    f.path = WriteTemporary(stream);
    f.progressivePath = WriteTemporary(progressive);
    int w = 0, h = 0, status = 0;
    f.decoded = JpgDecMainEx(f.path.c_str(), &w, &h, &status);
    f.zoomed =
        Dib24ZoomEx2(f.decoded, 0, 0, kWidth, kHeight, kThumbWidth, kThumbHeight, &status, 1);
    f.thumbnail = Dib24SharpenEx(f.zoomed, 0, 0, kThumbWidth, kThumbHeight, 0, &status);
    f.thumbRgb = RgbRows(f.thumbnail, kThumbWidth, kThumbHeight);
    return f;
  }();
  return f;
}

size_t ThumbBytes() { return rastra_bench::PixelBytes(kThumbWidth, kThumbHeight, 24); }

void BM_Decode(benchmark::State& state) {
  const Fixture& f = GetFixture();
  // Freeing the image is part of the timed work, just as the reference releases its own pixels
  // inside LibjpegDecodeFile.
  rastra_bench::MeasureRatio(
      state,
      [&] {
        int w = 0, h = 0, status = 0;
        HGLOBAL dib = JpgDecMainEx(f.path.c_str(), &w, &h, &status);
        JpgDecCommentFree();
        GlobalFree(dib);
      },
      [&] { LibjpegDecodeFile(f.path); });
  rastra_bench::TableRow(state, "thumbnail stage: decode the file (JpgDecMainEx)",
                         "libjpeg-turbo decode of the file");
}

void BM_Zoom(benchmark::State& state) {
  const Fixture& f = GetFixture();
  // The copy is sized by the zoom's input, not by its small output, because averaging has to read
  // the whole photo.
  rastra_bench::MemcpyReference copy(rastra_bench::PixelBytes(kWidth, kHeight, 24));
  rastra_bench::MeasureRatio(
      state,
      [&] {
        int status = 0;
        GlobalFree(
            Dib24ZoomEx2(f.decoded, 0, 0, kWidth, kHeight, kThumbWidth, kThumbHeight, &status, 1));
      },
      copy);
  rastra_bench::TableRow(state, "thumbnail stage: zoom to 96 x 72, averaging",
                         "memcpy of the image");
}

void BM_Sharpen(benchmark::State& state) {
  const Fixture& f = GetFixture();
  rastra_bench::MemcpyReference copy(ThumbBytes());
  rastra_bench::MeasureRatio(
      state,
      [&] {
        int status = 0;
        // Starts from the zoomed image each time, so sharpening never builds up from run to run.
        GlobalFree(Dib24SharpenEx(f.zoomed, 0, 0, kThumbWidth, kThumbHeight, 0, &status));
      },
      copy);
}

void BM_Bitmap(benchmark::State& state) {
  const Fixture& f = GetFixture();
  rastra_bench::MemcpyReference copy(ThumbBytes());
  rastra_bench::MeasureRatio(
      state,
      [&] {
        HDC screen = GetDC(nullptr);
        auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(f.thumbnail));
        // The bitmap takes its colour format from the screen DC, so the cost of SetDIBits includes
        // any conversion to that format.
        HBITMAP bitmap = CreateCompatibleBitmap(screen, kThumbWidth, kThumbHeight);
        SetDIBits(screen, bitmap, 0, kThumbHeight, reinterpret_cast<BYTE*>(header) + 40,
                  reinterpret_cast<BITMAPINFO*>(header), DIB_RGB_COLORS);
        // Unlocked only after SetDIBits, which reads both the header and the pixels through the
        // locked pointer.
        GlobalUnlock(f.thumbnail);
        ReleaseDC(nullptr, screen);
        DeleteObject(bitmap);
      },
      copy);
}

void BM_Encode(benchmark::State& state) {
  const Fixture& f = GetFixture();
  rastra_bench::MeasureRatio(
      state,
      [&] {
        // The encoder's settings belong to the process and persist between calls, so each run sets
        // both before encoding.
        JpgCodSetSubsample(4);
        JpgCodSetQEx(3);
        DWORD size = 0;
        int status = 0;
        GlobalFree(JpgCodMainHGLOBAL(f.thumbnail, 0, 0, kThumbWidth, kThumbHeight, &size, &status));
      },
      [&] { benchmark::DoNotOptimize(LibjpegEncode(f.thumbRgb, kThumbWidth, kThumbHeight, 75)); });
  rastra_bench::TableRow(state, "thumbnail stage: encode 96 x 72, level 3",
                         "libjpeg-turbo encode 4:2:0 q75");
}

void BM_WholeRequest(benchmark::State& state) {
  const Fixture& f = GetFixture();
  const Tolva& tolva = LoadTolva();
  // Without the library only this benchmark is skipped; the stage benchmarks do not need it.
  if (tolva.createThumb == nullptr) {
    state.SkipWithError("libtolva32.so not found beside the benchmark");
    return;
  }
  // One buffer serves all runs, so its allocation is not timed.
  HGLOBAL buffer = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 7168);
  int length = 0;
  rastra_bench::MeasureRatio(
      state,
      [&] {
        int w = 0, h = 0, bits = 0;
        // The ratio sets the whole request against a decode alone, so everything done after
        // decoding adds to it. The bitmap goes back through the library's own release function.
        HBITMAP bitmap = tolva.createThumb(f.path.c_str(), 1, &w, &h, &bits, buffer, &length);
        if (bitmap != nullptr) tolva.freeHbitmap(bitmap);
      },
      [&] { LibjpegDecodeFile(f.path); });
  rastra_bench::TableRow(state, "thumbnail request, whole (Tolva_CreateThumb)",
                         "libjpeg-turbo decode of the file alone");
  // The length left by the last run.
  state.counters["stream_bytes"] = length;
  GlobalFree(buffer);
}

// ---- The streamed thumbnail image (JpgDecZoomMainEx) ----
// The thumbnail's image, the 96 x 72 block average of the file, made by the streamed
// decode-and-zoom; against today's way (the full-size decode, then the zoom), and
// against libjpeg-turbo's full decode and its decode scaled by 1/8. range(0): 0 the
// baseline file, 1 the progressive one.

void Streamed(const std::string& path) {
  int w = 0, h = 0, status = 0;
  GlobalFree(JpgDecZoomMainEx(path.c_str(), kBox, &w, &h, &status));
  JpgDecCommentFree();
}

void DecodeThenZoom(const std::string& path) {
  int w = 0, h = 0, status = 0;
  HGLOBAL dib = JpgDecMainEx(path.c_str(), &w, &h, &status);
  JpgDecCommentFree();
  GlobalFree(Dib24ZoomEx2(dib, 0, 0, w, h, kThumbWidth, kThumbHeight, &status, 1));
  GlobalFree(dib);
}

const std::string& PathOf(const benchmark::State& state) {
  const Fixture& f = GetFixture();
  return state.range(0) == 0 ? f.path : f.progressivePath;
}

const char* ModeOf(const benchmark::State& state) {
  return state.range(0) == 0 ? "baseline" : "progressive";
}

void BM_StreamedVsToday(benchmark::State& state) {
  const std::string& path = PathOf(state);
  rastra_bench::MeasureRatio(
      state, [&] { Streamed(path); }, [&] { DecodeThenZoom(path); });
  rastra_bench::TableRow(
      state, std::string("thumbnail image streamed (JpgDecZoomMainEx), ") + ModeOf(state),
      "today's path: JpgDecMainEx, then Dib24ZoomEx2");
}

void BM_StreamedVsTurbo(benchmark::State& state) {
  const std::string& path = PathOf(state);
  rastra_bench::MeasureRatio(
      state, [&] { Streamed(path); }, [&] { LibjpegDecodeFile(path); });
  rastra_bench::TableRow(
      state, std::string("thumbnail image streamed (JpgDecZoomMainEx), ") + ModeOf(state),
      "libjpeg-turbo full decode of the file");
}

void BM_StreamedVsTurboEighth(benchmark::State& state) {
  const std::string& path = PathOf(state);
  rastra_bench::MeasureRatio(
      state, [&] { Streamed(path); }, [&] { LibjpegDecodeFile(path, true); });
  rastra_bench::TableRow(
      state, std::string("thumbnail image streamed (JpgDecZoomMainEx), ") + ModeOf(state),
      "libjpeg-turbo decode scaled by 1/8");
}

// The whole request with Rastra's streamed export against the same request with it
// hidden (TOLVA_SEED_RASTRA=1: JpgDecMainEx, then Dib24ZoomEx2).
void BM_WholeRequestStreamed(benchmark::State& state) {
  const std::string& path = PathOf(state);
  const Tolva& tolva = LoadTolva();
  if (tolva.createThumb == nullptr) {
    state.SkipWithError("libtolva32.so not found beside the benchmark");
    return;
  }
  HGLOBAL buffer = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 7168);
  int length = 0;
  auto request = [&](bool seedOnly) {
    if (seedOnly) setenv("TOLVA_SEED_RASTRA", "1", 1);
    int w = 0, h = 0, bits = 0;
    HBITMAP bitmap = tolva.createThumb(path.c_str(), 1, &w, &h, &bits, buffer, &length);
    if (bitmap != nullptr) tolva.freeHbitmap(bitmap);
    unsetenv("TOLVA_SEED_RASTRA");
  };
  rastra_bench::MeasureRatio(
      state, [&] { request(false); }, [&] { request(true); });
  rastra_bench::TableRow(
      state, std::string("thumbnail request streamed (Tolva_CreateThumb), ") + ModeOf(state),
      "the same request without the export (today's path)");
  GlobalFree(buffer);
}

}  // namespace

BENCHMARK(BM_StreamedVsToday)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamedVsTurbo)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamedVsTurboEighth)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRequestStreamed)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zoom)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sharpen)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bitmap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRequest)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  int status = rastra_bench::RunBenchmarks(argc, argv);
  if (!GetFixture().path.empty()) unlink(GetFixture().path.c_str());
  if (!GetFixture().progressivePath.empty()) unlink(GetFixture().progressivePath.c_str());
  return status;
}
