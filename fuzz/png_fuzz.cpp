// PNG images, the decoder's two users: the picture read from memory into the
// 24-bit image Tolva32 and the tool make of it, and the same bytes as the one
// image of an icon file, read with its mask.
#include <string.h>

#include <vector>

#include "common/png_decode.h"
#include "fuzz/fuzz_support.h"
#include "common/png_rows.h"

using namespace rastra_fuzz;

namespace {

// Pictures above 4 M pixels only repeat the rows of smaller ones, slowly.
constexpr uint64_t kMaxPixels = 1 << 22;

bool FitsFuzzCap(const common::PngHeader& header) {
  return uint64_t(header.width) * header.height <= kMaxPixels;
}

void DecodeFromMemory(const uint8_t* data, size_t size) {
  common::PngPixels pixels;
  if (common::DecodePng(data, size, FitsFuzzCap, &pixels) != common::PngStatus::Ok) return;
  HGLOBAL dib = common::PngPixelsToDib24(pixels);
  TouchBlock(dib);
  if (dib != nullptr) GlobalFree(dib);
}

// The row-by-row decoder of large pictures, at any size the cap allows.
class TouchedRows : public common::PngRowSink {
 public:
  void Pixels(uint32_t y, uint32_t x0, uint32_t step, const BYTE* rgba, uint32_t count) override {
    for (uint32_t i = 0; i < 4 * count; i++) sum_ += rgba[i];
    sum_ += y + x0 + step;
  }
  unsigned sum_ = 0;
};

void DecodeRowByRow(const uint8_t* data, size_t size) {
  common::PngHeader header;
  if (!common::ReadPngHeader(data, size, &header) || !FitsFuzzCap(header)) return;
  TouchedRows rows;
  const char* reason = nullptr;
  common::DecodePngRows(data, size, header, &rows, &reason);
}

// A one-image icon of the data; the directory's size bytes from the input's end,
// as any value is possible there.
std::vector<uint8_t> IconOf(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file = {0, 0, 1, 0, 1, 0};
  uint8_t width = size > 0 ? data[size - 1] : 0, height = size > 1 ? data[size - 2] : 0;
  uint32_t length = uint32_t(size), offset = 6 + 16;
  file.insert(file.end(), {width, height, 0, 0, 1, 0, 32, 0});
  for (int i = 0; i < 4; i++) file.push_back(uint8_t(length >> (8 * i)));
  for (int i = 0; i < 4; i++) file.push_back(uint8_t(offset >> (8 * i)));
  file.insert(file.end(), data, data + size);
  return file;
}

void ReadAsIcon(const uint8_t* data, size_t size) {
  common::PngHeader header;
  if (common::ReadPngHeader(data, size, &header) && !FitsFuzzCap(header)) return;
  static const std::string input = ScratchPath(".ico");
  std::vector<uint8_t> icon = IconOf(data, size);
  if (!WriteInput(input, icon.data(), icon.size())) return;
  int width, height, bits, status;
  HGLOBAL mask = nullptr;
  HGLOBAL image = IcoGetData(input.c_str(), 0, &width, &height, &bits, &status, &mask);
  TouchBlock(image);
  TouchBlock(mask);
  if ((image == nullptr) != (mask == nullptr)) abort();
  if (image != nullptr) GlobalFree(image);
  if (mask != nullptr) GlobalFree(mask);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  LeakCheck leaks;
  DecodeFromMemory(data, size);
  DecodeRowByRow(data, size);
  ReadAsIcon(data, size);
  return 0;
}
