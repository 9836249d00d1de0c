// HSI raw reader: any file either loads or is refused with one of its codes; an
// image that loads has the header's size and holds the rows after the header,
// top row first, as blue, green, red.
#include "fuzz/fuzz_support.h"
#include "rastra/core/dib.h"

using namespace rastra_fuzz;

namespace {

constexpr size_t kHeaderSize = 32;

void CheckImage(HGLOBAL image, const uint8_t* data, size_t size) {
  rastra::DibView view(image);
  if (!view.ok() || view.bitCount() != 24) abort();
  if (view.width() != (data[8] << 8 | data[9]) || view.height() != (data[10] << 8 | data[11])) {
    abort();
  }
  const size_t rowBytes = size_t(view.width()) * 3;
  if (kHeaderSize + rowBytes * size_t(view.height()) > size) abort();
  for (int y = 0; y < view.height(); y++) {
    const uint8_t* from = data + kHeaderSize + y * rowBytes;
    const BYTE* to = view.row(y);
    for (size_t i = 0; i < rowBytes; i += 3) {
      if (to[i] != from[i + 2] || to[i + 1] != from[i + 1] || to[i + 2] != from[i]) abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static const std::string input = ScratchPath(".raw");
  if (!WriteInput(input, data, size)) return 0;
  LeakCheck leaks;
  int width = 0, height = 0, bits = 0, status = 0;
  HGLOBAL dib = RawRead(input.c_str(), &width, &height, &bits, &status);
  if (dib == nullptr) {
    if (status != -4 && status != -5 && status != -27 && status != -28 && status != -2) abort();
    return 0;
  }
  if (status != 0 || bits != 24) abort();
  TouchBlock(dib);
  CheckImage(dib, data, size);
  GlobalFree(dib);
  return 0;
}
