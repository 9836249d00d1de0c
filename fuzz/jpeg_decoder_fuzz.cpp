// JPEG decoder: any stream either decodes or is refused, whole or cut into random
// chunks through JpgDecFirst / JpgDecNext, with the same result both ways; the
// header query reads it safely too.
#include <string.h>

#include <vector>

#include "fuzz/fuzz_support.h"

using namespace rastra_fuzz;

namespace {

struct Result {
  int status;
  std::vector<uint8_t> image;
};

Result Take(int status, HGLOBAL image) {
  Result result = {status, {}};
  if (image != nullptr) {
    TouchBlock(image);
    const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(image));
    result.image.assign(bytes, bytes + GlobalSize(image));
    GlobalUnlock(image);
    GlobalFree(image);
  }
  return result;
}

Result DecodeWhole(const uint8_t* data, size_t size) {
  HGLOBAL block = BlockOf(data, size);
  int width = 0, height = 0, status = 0;
  HGLOBAL image = JpgDecMainHGLOBAL(block, (int)size, &width, &height, &status);
  GlobalFree(block);
  return Take(status, image);
}

// Chunk lengths from a generator seeded by the input itself, so a crash replays.
Result DecodeChunked(const uint8_t* data, size_t size) {
  uint32_t state = 2166136261u;
  for (size_t i = 0; i < size; i++) state = (state ^ data[i]) * 16777619u;
  auto next = [&state](uint32_t limit) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % limit;
  };
  HGLOBAL image = nullptr;
  size_t at = 0;
  int result = 0;
  bool first = true;
  while (result == 0 && (first || at < size)) {
    size_t length = 1 + next(next(2) ? 64 : 1500);
    if (length > size - at) length = size - at;
    HGLOBAL block = BlockOf(data + at, length);
    int last = !first && at + length == size && next(2) ? 1 : 0;
    result = first ? JpgDecFirst(block, (int)length, &image)
                   : JpgDecNext(block, (int)length, last, &image);
    GlobalFree(block);
    at += length;
    first = false;
    if (result == 0 && last == 1) abort();  // the last data must end the decode
  }
  if (result == 0) result = JpgDecNext(nullptr, 0, 1, &image);
  if (result == 0) abort();
  return Take(result == 1 ? 0 : result, image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput || HasHugeFrame(data, size)) return 0;
  LeakCheck leaks;
  Prime();
  Result whole = DecodeWhole(data, size);
  Prime();
  Result chunked = DecodeChunked(data, size);
  // Header failures met only in the call that brings the last data become -13; every
  // other outcome must be the same.
  bool sameOutcome = (whole.status == 0) == (chunked.status == 0);
  bool headerFailure = whole.status == -13 || chunked.status == -13;
  if (!sameOutcome || (!headerFailure && whole.status != chunked.status) ||
      whole.image != chunked.image) {
    fprintf(stderr, "whole decode %d, chunked decode %d, images %s\n", whole.status, chunked.status,
            whole.image == chunked.image ? "equal" : "differ");
    abort();
  }
  static const std::string path = ScratchPath(".jpg");
  if (WriteInput(path, data, size)) {
    DWORD values[7] = {};
    if (JpgDecGetSpecEx(path.c_str(), values) == 0 && values[6] != size) abort();
  }
  return 0;
}
