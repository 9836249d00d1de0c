// Times Tolva32's thumbnail of JPEG files both ways, for one comparison: the 32-bit
// DLLs under Wine against the native build, and the streamed decode-and-zoom
// (JpgDecZoomMainEx) against the path without it (TOLVA_SEED_RASTRA=1: JpgDecMainEx,
// then Dib24ZoomEx2), in one process, turn about.
//
//   dll_thumb_timer FILE... [-r REPEATS]
//
// Prints two lines per file, "NAME streamed<TAB>MEDIAN_MS" and "NAME today<TAB>
// MEDIAN_MS", and "NAME ratio<TAB>R", the median of the pair ratios, each over
// REPEATS (default 11) pairs after one warm-up pair.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "include/rastra.h"
#include "include/tolva32.h"

#ifdef _WIN32
static double NowSeconds() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return (double)now.QuadPart / (double)frequency.QuadPart;
}
static void SeedOnly(bool on) { SetEnvironmentVariableA("TOLVA_SEED_RASTRA", on ? "1" : nullptr); }
#else
#include <time.h>
static double NowSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + now.tv_nsec * 1e-9;
}
static void SeedOnly(bool on) {
  if (on)
    setenv("TOLVA_SEED_RASTRA", "1", 1);
  else
    unsetenv("TOLVA_SEED_RASTRA");
}
#endif

namespace {

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// One thumbnail, timed; negative when none is made.
double Thumb(const char* path, bool seedOnly, HGLOBAL buffer) {
  SeedOnly(seedOnly);
  int w = 0, h = 0, bits = 0, length = 0;
  double start = NowSeconds();
  HBITMAP bitmap = Tolva_CreateThumb(path, 1, &w, &h, &bits, buffer, &length);
  if (bitmap != nullptr) Tolva_FreeHbitmap(bitmap);
  double seconds = NowSeconds() - start;
  SeedOnly(false);
  return bitmap != nullptr ? seconds * 1e3 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> files;
  int repeats = 11;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-r") == 0 && i + 1 < argc)
      repeats = atoi(argv[++i]);
    else
      files.push_back(argv[i]);
  }
  if (files.empty() || repeats < 1) {
    fprintf(stderr, "usage: dll_thumb_timer FILE... [-r REPEATS]\n");
    return 2;
  }
  HGLOBAL buffer = Tolva_AllocHbuffer(TOLVA_THUMB_BYTES);
  int failures = 0;
  for (const char* path : files) {
    const char* name = strrchr(path, '/');
    name = name != nullptr ? name + 1 : path;
    if (Thumb(path, false, buffer) < 0 || Thumb(path, true, buffer) < 0) {
      fprintf(stderr, "%s: no thumbnail\n", path);
      failures++;
      continue;
    }
    std::vector<double> streamed, today, ratios;
    for (int i = 0; i < repeats; i++) {
      double a = Thumb(path, false, buffer), b = Thumb(path, true, buffer);
      streamed.push_back(a);
      today.push_back(b);
      ratios.push_back(a / b);
    }
    printf("%s streamed\t%.3f\n%s today\t%.3f\n%s ratio\t%.3f\n", name, Median(streamed), name,
           Median(today), name, Median(ratios));
  }
  Tolva_FreeHbuffer(buffer);
  return failures == 0 ? 0 : 1;
}
