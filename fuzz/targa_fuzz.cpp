// Targa reader and writer: any file either loads or is refused; an image that loads
// is written and reads back as the same block.
#include <string.h>

#include "fuzz/fuzz_support.h"

using namespace rastra_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static const std::string input = ScratchPath(".tga"), output = ScratchPath("-out.tga");
  if (!WriteInput(input, data, size)) return 0;
  LeakCheck leaks;
  int width = 0, height = 0, status = 0;
  HGLOBAL image = Targa24Read(input.c_str(), &width, &height, &status);
  if (image == nullptr) return 0;
  TouchBlock(image);
  if (Targa24Write(output.c_str(), image, 0, 0, -1, -1) == 0) {
    HGLOBAL again = Targa24Read(output.c_str(), &width, &height, &status);
    if (again == nullptr || GlobalSize(again) != GlobalSize(image) ||
        memcmp(GlobalLock(again), GlobalLock(image), GlobalSize(image)) != 0) {
      fprintf(stderr, "round trip changed the image\n");
      abort();
    }
    GlobalUnlock(again);
    GlobalUnlock(image);
    GlobalFree(again);
  }
  GlobalFree(image);
  return 0;
}
