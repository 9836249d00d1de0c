/*
 * Builds image files byte by byte and redirects the process's search for the Photo CD library. The
 * Q0 and HSI writers flatten pixels through one helper but store the size differently, in a
 * companion text file or in the header. Neither compares the pixel count with width times height,
 * so callers must keep them consistent. The search path is process-wide, so it stays redirected
 * until the forget call.
 */
#include "tests/tolva/tolva_support.h"

#include "tests/support/binaries.h"

#include <stdlib.h>

#ifndef _WIN32
#include <unistd.h>
#endif

using rastra_test::ProgramDirectory;
using rastra_test::PutLe;
using rastra_test::WriteFileBytes;

namespace tolva_test {

void UsePhotoCdStandIn() {
#ifdef _WIN32
  SetDllDirectoryA((ProgramDirectory() + "pcdlib\\full").c_str());
#else
  setenv("RASTRA_DLL_PATH", (ProgramDirectory() + "pcdlib/full").c_str(), 1);
#endif
}

void ForgetPhotoCdStandIn() {
#ifdef _WIN32
  SetDllDirectoryA(nullptr);
#else
  // Removes the variable outright; a value set before the redirect is not restored.
  unsetenv("RASTRA_DLL_PATH");
#endif
}

namespace {

std::vector<uint8_t> RgbTriples(const Pixels& pixels) {
  std::vector<uint8_t> bytes;
  for (COLORREF c : pixels) {
    bytes.push_back(GetRValue(c));
    bytes.push_back(GetGValue(c));
    bytes.push_back(GetBValue(c));
  }
  return bytes;
}

}  // namespace

void WriteQ0(const std::string& path, const std::string& companion, int width, int height,
             const Pixels& pixels) {
  std::string size = std::to_string(width) + " " + std::to_string(height);
  WriteFileBytes(companion, std::vector<uint8_t>(size.begin(), size.end()));
  WriteFileBytes(path, RgbTriples(pixels));
}

void WriteHsi(const std::string& path, int width, int height, const Pixels& pixels) {
  std::vector<uint8_t> bytes = {'m', 'h', 'w', 'a', 'n', 'h', 0, 4};
  // Each value takes two bytes, high byte first, so 300 becomes 1, 44; bits above the low 16 are
  // dropped.
  for (int value : {width, height, 0}) {
    bytes.push_back(uint8_t(value >> 8));
    bytes.push_back(uint8_t(value));
  }
  // Zero-fills from byte 14 so that the pixels start at byte 32.
  bytes.resize(32, 0);
  std::vector<uint8_t> rows = RgbTriples(pixels);
  bytes.insert(bytes.end(), rows.begin(), rows.end());
  WriteFileBytes(path, bytes);
}

void WriteRle4Bmp(const std::string& path) {
  // A run of two pixels of index 1, then end of bitmap.
  const std::vector<uint8_t> data = {0x02, 0x11, 0x00, 0x01};
  std::vector<uint8_t> bytes = {'B', 'M'};
  // Pixel data starts at 14 + 40 + 64 = 118, making the file 122 bytes long.
  uint32_t offset = 14 + 40 + 16 * 4;
  PutLe(bytes, offset + uint32_t(data.size()), 4);
  PutLe(bytes, 0, 4);
  PutLe(bytes, offset, 4);
  PutLe(bytes, 40, 4);
  PutLe(bytes, 2, 4);  // width
  PutLe(bytes, 1, 4);  // height
  PutLe(bytes, 1, 2);
  PutLe(bytes, 4, 2);  // bit count
  PutLe(bytes, BI_RLE4, 4);
  PutLe(bytes, uint32_t(data.size()), 4);
  PutLe(bytes, 0, 4);
  PutLe(bytes, 0, 4);
  PutLe(bytes, 16, 4);
  PutLe(bytes, 0, 4);
  // Entry 1 is stored as 16, 239, 1, 0, which a BMP palette reads as blue, green, red, reserved.
  for (int i = 0; i < 16; i++) PutLe(bytes, RGB(i * 16, 255 - i * 16, i), 4);
  bytes.insert(bytes.end(), data.begin(), data.end());
  WriteFileBytes(path, bytes);
}

}  // namespace tolva_test
