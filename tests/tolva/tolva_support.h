// What the Tolva32 tests share: reading a bitmap's pixels back (the platform's
// test control natively, GetDIBits under Wine), live counts, fixture files of
// every kind, and images made from scan rows.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "include/rastra.h"
#include "include/tolva32.h"
#include "tests/support/dib_builder.h"
#include "tests/support/files.h"

#ifndef _WIN32
#include "platform/win32_testing.h"
#endif

namespace tolva_test {

using rastra_test::Pixels;

// A caller's reader (TOLVA_READ_AT) over bytes held in memory: a file's, read from
// wherever Tolva32 asks.
struct BytesReader {
  std::vector<uint8_t> bytes;
  static int TOLVA_API ReadAt(void* context, DWORD offset, void* buffer, DWORD count) {
    const auto& bytes = static_cast<BytesReader*>(context)->bytes;
    size_t got = offset < bytes.size() ? std::min<size_t>(count, bytes.size() - offset) : 0;
    if (got > 0) memcpy(buffer, bytes.data() + offset, got);
    return int(got);
  }
};

// Makes Tolva32 take Rastra as having only the catalog's ordinals (on), or as it is.
inline void SeedRastraOnly(bool on) {
#ifdef _WIN32
  SetEnvironmentVariableA("TOLVA_SEED_RASTRA", on ? "1" : nullptr);
#else
  if (on)
    setenv("TOLVA_SEED_RASTRA", "1", 1);
  else
    unsetenv("TOLVA_SEED_RASTRA");
#endif
}

struct BitmapPixels {
  int width = 0;
  int height = 0;
  Pixels pixels;  // COLORREF, top row first
};

inline BitmapPixels ReadBitmap(HBITMAP bitmap) {
  BitmapPixels out;
#ifdef _WIN32
  BITMAP description{};
  if (GetObjectA(bitmap, sizeof description, &description) == 0) return out;
  out.width = description.bmWidth;
  out.height = description.bmHeight;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = out.width;
  info.bmiHeader.biHeight = out.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  size_t stride = (size_t(out.width) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> rows(stride * out.height);
  HDC screen = GetDC(nullptr);
  int got = GetDIBits(screen, bitmap, 0, out.height, rows.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (got != out.height) return BitmapPixels{};
  for (int y = 0; y < out.height; y++) {
    const uint8_t* row = rows.data() + (out.height - 1 - y) * stride;
    for (int x = 0; x < out.width; x++) {
      out.pixels.push_back(RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]));
    }
  }
#else
  if (!PlatformTestBitmapPixels(bitmap, &out.width, &out.height, nullptr, 0)) return out;
  out.pixels.resize(size_t(out.width) * out.height);
  PlatformTestBitmapPixels(bitmap, nullptr, nullptr, out.pixels.data(), out.pixels.size());
#endif
  return out;
}

// Live blocks and GDI objects: natively the platform's counts; under Wine there
// is nothing to count and both are 0.
struct LiveCounts {
  long blocks = 0;
  long objects = 0;
  bool operator==(const LiveCounts& other) const {
    return blocks == other.blocks && objects == other.objects;
  }
};

inline LiveCounts Live() {
  LiveCounts counts;
#ifndef _WIN32
  counts.blocks = PlatformTestLiveBlocks();
  counts.objects = PlatformTestLiveObjects();
#endif
  return counts;
}

inline std::ostream& operator<<(std::ostream& out, const LiveCounts& counts) {
  return out << counts.blocks << " blocks, " << counts.objects << " objects";
}

// A deterministic picture with detail everywhere: pixel (x, y) of a w x h image.
inline COLORREF PatternColour(int x, int y) {
  return RGB((x * 7 + y * 3) & 255, (x * 2 + y * 11) & 255, (x * y + 40) & 255);
}

inline Pixels PatternPixels(int width, int height) {
  Pixels pixels;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) pixels.push_back(PatternColour(x, y));
  }
  return pixels;
}

inline HGLOBAL PatternImage(int width, int height) {
  rastra_test::DibDescription description;
  description.width = width;
  description.height = height;
  description.pixels = PatternPixels(width, height);
  return rastra_test::MakeDib(description);
}

// An image's pixel area (the rows of a 24-bit image in DIB order).
inline std::vector<uint8_t> PixelArea(HGLOBAL dib) {
  std::vector<uint8_t> bytes = rastra_test::BlockBytes(dib);
  auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data());
  size_t offset = 40 + PaletteSize(header);
  return std::vector<uint8_t>(bytes.begin() + offset, bytes.end());
}

// A 24-bit image holding scan rows (DIB order, DIB stride).
inline HGLOBAL ImageOfRows(const std::vector<uint8_t>& rows, int width, int height) {
  HGLOBAL dib = DibMemAllocEx(width, height, 24);
  auto* base = static_cast<uint8_t*>(GlobalLock(dib));
  memcpy(base + 40, rows.data(), rows.size());
  GlobalUnlock(dib);
  return dib;
}

inline int Stride24(int width) { return (width * 3 + 3) / 4 * 4; }

// ---- Fixture files of each kind ----

// The stand-ins of the Photo CD library are in pcdlib/full beside the test program.
void UsePhotoCdStandIn();
void ForgetPhotoCdStandIn();

// Q0: the raw RGB triples, top row first, with the ".IPR" size text beside them.
void WriteQ0(const std::string& path, const std::string& companion, int width, int height,
             const Pixels& pixels);
// HSI raw: the 32-byte "mhwanh" header, then RGB triples top row first.
void WriteHsi(const std::string& path, int width, int height, const Pixels& pixels);
// A 2 x 1 4-bit BMP file with run-length compression (biCompression 2).
void WriteRle4Bmp(const std::string& path);

}  // namespace tolva_test
