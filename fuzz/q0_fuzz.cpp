// Q0 reader: the input is split into the companion ".IPR" text and the image file
// (first byte: the length of the text, then the text, then the image bytes). Any
// pair either loads or is refused; an image that loads holds the file's rows,
// top row first, as blue, green, red.
#include <string.h>

#include "fuzz/fuzz_support.h"
#include "rastra/core/dib.h"

using namespace rastra_fuzz;

namespace {

// The loaded image against the image file's bytes it came from.
void CheckPixels(HGLOBAL image, const uint8_t* pixels, size_t size) {
  rastra::DibView view(image);
  if (!view.ok() || view.bitCount() != 24) abort();
  const size_t rowBytes = size_t(view.width()) * 3;
  if (rowBytes * size_t(view.height()) > size) abort();  // more pixels than the file held
  for (int y = 0; y < view.height(); y++) {
    const uint8_t* from = pixels + y * rowBytes;
    const BYTE* to = view.row(y);
    for (size_t i = 0; i < rowBytes; i += 3) {
      if (to[i] != from[i + 2] || to[i + 1] != from[i + 1] || to[i + 2] != from[i]) abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  // The companion is the image's name with its extension replaced by ".IPR".
  static const std::string image = ScratchPath(".q0"), companion = ScratchPath(".IPR");
  size_t textLength = data[0] < size - 1 ? data[0] : size - 1;
  const uint8_t* text = data + 1;
  const uint8_t* pixels = text + textLength;
  size_t pixelBytes = size - 1 - textLength;
  if (!WriteInput(companion, text, textLength) || !WriteInput(image, pixels, pixelBytes)) return 0;
  LeakCheck leaks;
  int width = 0, height = 0, bits = 0, status = 0;
  HGLOBAL dib = Q0Read(image.c_str(), &width, &height, &bits, &status);
  if (dib == nullptr) {
    if (status != -26 && status != -4 && status != -2 && status != -5) abort();
    return 0;
  }
  if (status != 0 || bits != 24 || width < 1 || height < 1) abort();
  TouchBlock(dib);
  CheckPixels(dib, pixels, pixelBytes);
  GlobalFree(dib);
  return 0;
}
