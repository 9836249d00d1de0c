// Building images from literal pixels and reading them back, for tests.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "include/rastra.h"

namespace rastra_test {

// Pixel values, top row first, left to right: colour-table indices for 1, 4 and 8
// bits, the raw word for 16 and 32 bits, and a COLORREF (0x00BBGGRR) for 24 bits.
using Pixels = std::vector<uint32_t>;

struct DibDescription {
  int width = 1;
  int height = 1;
  int bitCount = 24;
  Pixels pixels;                  // empty: all zero
  std::vector<COLORREF> colours;  // colour table (COLORREF order), up to the depth's size
  std::vector<DWORD> masks;       // for 16 and 32 bits: red, green, blue; empty: no masks
};

// A new image made with DibMemAllocEx and filled in from the description. With no masks,
// a 16- or 32-bit image gets biCompression 0, the plain 5-5-5 or 8-8-8 form.
HGLOBAL MakeDib(const DibDescription& description);

// Pixel values as MakeDib takes them.
Pixels ReadPixels(HGLOBAL dib);

// The whole block, byte for byte.
std::vector<uint8_t> BlockBytes(HGLOBAL dib);

// A copy of a block, for checking that an input was left unchanged.
HGLOBAL CopyBlock(HGLOBAL dib);

// A block holding exactly these bytes.
HGLOBAL BlockFrom(const std::vector<uint8_t>& bytes);

// Frees a handle when the test ends, whatever the outcome.
class DibHolder {
 public:
  explicit DibHolder(HGLOBAL handle = nullptr) : handle_(handle) {}
  ~DibHolder() {
    if (handle_ != nullptr) GlobalFree(handle_);
  }
  DibHolder(const DibHolder&) = delete;
  DibHolder& operator=(const DibHolder&) = delete;
  HGLOBAL get() const { return handle_; }
  operator HGLOBAL() const { return handle_; }
  void reset(HGLOBAL handle = nullptr) {
    if (handle_ != nullptr) GlobalFree(handle_);
    handle_ = handle;
  }

 private:
  HGLOBAL handle_;
};

// Describes the first difference between two blocks, or "" when they are equal.
std::string BlockDifference(HGLOBAL expected, HGLOBAL actual);

}  // namespace rastra_test
