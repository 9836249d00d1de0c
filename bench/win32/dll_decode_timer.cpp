// Times the decoder's exports on the streams jpeg_decode_bench writes, the making
// of a new 12-megapixel image, and the thumbnail image of the baseline and the
// progressive photo streamed (JpgDecZoomMainEx) and decoded whole then zoomed, for
// one comparison: the 32-bit DLL under Wine
// against the native build, on the same bytes and the same code.
//
//   dll_decode_timer FOLDER [REPEATS]
//
// Prints one line per figure, "NAME<TAB>MEDIAN_MS", each the median of REPEATS
// (default 5) runs after one warm-up run. bench/run.sh starts the Windows build and
// the native build of this program in turn, many times, and reports the median of
// the pair ratios. On Windows it times with QueryPerformanceCounter.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "include/rastra.h"

#ifdef _WIN32
static double NowSeconds() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return (double)now.QuadPart / (double)frequency.QuadPart;
}
#else
#include <time.h>
static double NowSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + now.tv_nsec * 1e-9;
}
#endif

namespace {

// The streams jpeg_decode_bench writes (--write_streams).
const char* const kStreams[] = {"baseline_420.jpg", "baseline_444.jpg", "grey.jpg",
                                "progressive_spectral.jpg", "progressive_standard.jpg"};

// A file's bytes in a movable global block, as JpgDecMainHGLOBAL takes them.
HGLOBAL ReadStream(const std::string& path, int* size) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  std::vector<char> bytes;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(file);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (block == nullptr) return nullptr;
  memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  *size = (int)bytes.size();
  return block;
}

template <typename Work>
double MedianMs(int repeats, Work work) {
  work();  // warm-up
  std::vector<double> times;
  for (int i = 0; i < repeats; i++) {
    double start = NowSeconds();
    work();
    times.push_back((NowSeconds() - start) * 1e3);
  }
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

// Decodes a stream, its image freed; false when no image comes back.
bool Decode(HGLOBAL stream, int size) {
  int width = 0, height = 0, status = 0;
  HGLOBAL image = JpgDecMainHGLOBAL(stream, size, &width, &height, &status);
  if (image == nullptr) return false;
  GlobalFree(image);
  return true;
}

// A new 4000 x 3000 24-bit image, every byte written once, freed: what a decode pays
// for its output block besides the decoding.
void NewImage() {
  HGLOBAL image = DibMemAllocEx(4000, 3000, 24);
  if (image == nullptr) return;
  memset(GlobalLock(image), 0x5A, GlobalSize(image));
  GlobalUnlock(image);
  GlobalFree(image);
}

// The thumbnail image of a file (96 x 72 of a 4000 x 3000 photo): streamed by
// JpgDecZoomMainEx, or decoded whole and then zoomed, as without the export.
bool Streamed(const std::string& path) {
  int width = 0, height = 0, status = 0;
  HGLOBAL image = JpgDecZoomMainEx(path.c_str(), 96, &width, &height, &status);
  JpgDecCommentFree();
  if (image == nullptr) return false;
  GlobalFree(image);
  return true;
}

bool DecodeThenZoom(const std::string& path) {
  int width = 0, height = 0, status = 0;
  HGLOBAL image = JpgDecMainEx(path.c_str(), &width, &height, &status);
  JpgDecCommentFree();
  if (image == nullptr) return false;
  HGLOBAL zoomed = Dib24ZoomEx2(image, 0, 0, width, height, 96, height * 96 / width, &status, 1);
  GlobalFree(image);
  if (zoomed == nullptr) return false;
  GlobalFree(zoomed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: dll_decode_timer FOLDER [REPEATS]\n");
    return 2;
  }
  int repeats = argc > 2 ? atoi(argv[2]) : 5;
  if (repeats < 1) repeats = 1;
  int failures = 0;
  for (const char* name : kStreams) {
    int size = 0;
    HGLOBAL stream = ReadStream(std::string(argv[1]) + "/" + name, &size);
    if (stream == nullptr || !Decode(stream, size)) {
      fprintf(stderr, "%s: cannot read or decode\n", name);
      failures++;
    } else {
      printf("%s\t%.3f\n", name, MedianMs(repeats, [&] { Decode(stream, size); }));
    }
    if (stream != nullptr) GlobalFree(stream);
  }
  printf("new_image_12MP\t%.3f\n", MedianMs(repeats, NewImage));
  for (const char* name : {"baseline_420.jpg", "progressive_standard.jpg"}) {
    std::string path = std::string(argv[1]) + "/" + name;
    if (!Streamed(path) || !DecodeThenZoom(path)) {
      fprintf(stderr, "%s: no thumbnail image\n", name);
      failures++;
      continue;
    }
    printf("streamed_%s\t%.3f\n", name, MedianMs(repeats, [&] { Streamed(path); }));
    printf("decode_zoom_%s\t%.3f\n", name, MedianMs(repeats, [&] { DecodeThenZoom(path); }));
  }
  return failures == 0 ? 0 : 1;
}
