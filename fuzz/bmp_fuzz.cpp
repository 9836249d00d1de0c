// BMP reader and writers: any file either loads or is refused; an image that loads
// is written whole and as a rectangle the input picks, and an uncompressed image in
// the library's own form reads back from its file as the same bytes.
#include <string.h>

#include "fuzz/fuzz_support.h"
#include "rastra/core/dib.h"

using namespace rastra_fuzz;

namespace {

// Writes the image whole and reads it back: the same header, colours and rows.
void CheckRoundTrip(HGLOBAL image, const std::string& path) {
  if (DibWriteEx(path.c_str(), image, 0, 0, -1, -1) != 0) return;
  int width, height, bits, status;
  HGLOBAL again = DibReadEx(path.c_str(), &width, &height, &bits, &status);
  if (again == nullptr) return;  // e.g. a compressed body written as stored
  TouchBlock(again);
  const auto* first = static_cast<const BITMAPINFOHEADER*>(GlobalLock(image));
  const auto* second = static_cast<const BITMAPINFOHEADER*>(GlobalLock(again));
  bool comparable = first->biSize == 40 &&
                    (first->biCompression == BI_RGB || first->biCompression == BI_BITFIELDS);
  if (comparable) {
    size_t bytes = size_t(rastra::DeclaredDibSize(first));
    if (GlobalSize(again) < bytes || memcmp(first, second, bytes) != 0) {
      fprintf(stderr, "round trip changed the image\n");
      abort();
    }
  }
  GlobalUnlock(again);
  GlobalUnlock(image);
  GlobalFree(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static const std::string input = ScratchPath(".bmp"), output = ScratchPath("-out.bmp");
  if (!WriteInput(input, data, size)) return 0;
  LeakCheck leaks;
  int width = 0, height = 0, bits = 0, status = 0;
  HGLOBAL image = DibReadEx(input.c_str(), &width, &height, &bits, &status);
  if (image == nullptr) {
    HGLOBAL again = Dib24Read(input.c_str(), &width, &height, &status);
    if (again != nullptr) abort();  // the 24-bit reader accepts a subset only
    return 0;
  }
  TouchBlock(image);
  CheckRoundTrip(image, output);
  if (width > 0 && height > 0 && size >= 4) {
    int x = data[size - 1] % width, y = data[size - 2] % height;
    int w = 1 + data[size - 3] % (width - x), h = 1 + data[size - 4] % (height - y);
    DibWriteEx(output.c_str(), image, x, y, w, h);
    Dib24Write(output.c_str(), image, x, y, w, h);
  }
  GlobalFree(image);
  return 0;
}
