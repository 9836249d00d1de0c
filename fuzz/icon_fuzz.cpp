// Icon and cursor files: both listings with a buffer the input sizes, then every
// image (up to a cap) with its mask.
#include <vector>

#include "fuzz/fuzz_support.h"

using namespace rastra_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static const std::string input = ScratchPath(".ico");
  if (!WriteInput(input, data, size)) return 0;
  LeakCheck leaks;
  int records = size > 0 ? data[size - 1] % 20 : 1;
  std::vector<uint8_t> buffer(12 * size_t(records) + 5);
  int count = IcoGetInfo(input.c_str(), buffer.data(), int(buffer.size()));
  int countEx = IcoGetInfoEx(input.c_str(), buffer.data(), int(buffer.size()));
  if (count >= 0 && countEx >= 0 && count != countEx) abort();  // the same directory
  // Every image is read; a directory of thousands adds nothing over the first ones.
  int images = count < 64 ? count : 64;
  for (int i = 0; i < images; i++) {
    int width, height, bits, status;
    HGLOBAL mask = nullptr;
    HGLOBAL image = IcoGetData(input.c_str(), i, &width, &height, &bits, &status, &mask);
    TouchBlock(image);
    TouchBlock(mask);
    if ((image == nullptr) != (mask == nullptr)) abort();
    if (image != nullptr) GlobalFree(image);
    if (mask != nullptr) GlobalFree(mask);
  }
  return 0;
}
