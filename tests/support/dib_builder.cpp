/*
 * Builds images from lists of pixel values and reads them back. MakeDib allocates the image, then
 * writes masks, colour table and pixels through Locked and Put; ReadPixels visits the same rows
 * with Get, so a value reads back in the form it was given. Whole blocks are copied by BlockBytes
 * and BlockFrom, on which copying and comparing rest. Failed allocations and locks, and
 * descriptions that do not fit, throw.
 */
#include "tests/support/dib_builder.h"

#include <string.h>

#include <sstream>
#include <stdexcept>

namespace rastra_test {
namespace {

// Keeps a block locked while it lives, so pointers taken from it must not outlast it. It does not
// own the handle and never frees it.
struct Locked {
  explicit Locked(HGLOBAL h) : handle(h), data(static_cast<uint8_t*>(GlobalLock(h))) {
    if (data == nullptr) throw std::runtime_error("cannot lock block");
  }
  ~Locked() { GlobalUnlock(handle); }
  HGLOBAL handle;
  uint8_t* data;
  BITMAPINFOHEADER* header() const { return reinterpret_cast<BITMAPINFOHEADER*>(data); }
  uint8_t* bits() const { return data + 40 + PaletteSize(header()); }
  int64_t stride() const {
    // Widened to 64 bits so that a large width times the depth cannot overflow. Three 24-bit
    // pixels give (72 + 31) / 32 * 4 = 12 bytes.
    return (int64_t(header()->biWidth) * header()->biBitCount + 31) / 32 * 4;
  }
  // Images are stored bottom row first: with height 4, y = 0 is the fourth stored row.
  uint8_t* row(int y) const { return bits() + (header()->biHeight - 1 - y) * stride(); }
};

void Put(uint8_t* row, int bits, int x, uint32_t v) {
  switch (bits) {
    case 1: {
      // The leftmost pixel is the highest bit: x = 10 goes to byte 1, bit 0x20.
      uint8_t bit = uint8_t(0x80 >> (x % 8));
      row[x / 8] = uint8_t(v & 1 ? row[x / 8] | bit : row[x / 8] & ~bit);
      break;
    }
    case 4:
      // An even x takes the high half of the byte, and the neighbour's half is kept.
      if (x % 2 == 0)
        row[x / 2] = uint8_t((row[x / 2] & 0x0F) | (v & 0x0F) << 4);
      else
        row[x / 2] = uint8_t((row[x / 2] & 0xF0) | (v & 0x0F));
      break;
    case 8:
      row[x] = uint8_t(v);
      break;
    case 16:
      row[2 * x] = uint8_t(v);
      row[2 * x + 1] = uint8_t(v >> 8);
      break;
    case 24:
      // A COLORREF has red in its lowest byte while the image stores blue first, so the bytes go
      // in from the top down.
      row[3 * x] = uint8_t(v >> 16);
      row[3 * x + 1] = uint8_t(v >> 8);
      row[3 * x + 2] = uint8_t(v);
      break;
    case 32:
      memcpy(row + 4 * x, &v, 4);
      break;
  }
}

uint32_t Get(const uint8_t* row, int bits, int x) {
  switch (bits) {
    case 1:
      return row[x / 8] >> (7 - x % 8) & 1;
    case 4:
      return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
    case 8:
      return row[x];
    case 16:
      return uint32_t(row[2 * x] | row[2 * x + 1] << 8);
    case 24:
      return uint32_t(row[3 * x + 2] | row[3 * x + 1] << 8 | row[3 * x] << 16);
    default: {
      uint32_t v;
      memcpy(&v, row + 4 * x, 4);
      return v;
    }
  }
}

}  // namespace

HGLOBAL MakeDib(const DibDescription& description) {
  HGLOBAL dib = DibMemAllocEx(description.width, description.height, description.bitCount);
  if (dib == nullptr) throw std::runtime_error("DibMemAllocEx failed");
  Locked image(dib);
  BITMAPINFOHEADER* header = image.header();
  if (description.bitCount == 16 || description.bitCount == 32) {
    if (description.masks.empty()) {
      // This has to precede any use of row(), since the start of the pixels is worked out from the
      // header.
      header->biCompression = BI_RGB;
    } else {
      // Copies three DWORDs to just behind the header, so a list of masks must hold all three.
      memcpy(image.data + 40, description.masks.data(), 12);
    }
  }
  if (description.colours.size() > DibNumColors(header) && description.bitCount <= 8) {
    throw std::runtime_error("more colours than the table holds");
  }
  for (size_t i = 0; i < description.colours.size(); i++) {
    // RGBQUAD begins with blue, so the channels are picked out one by one.
    RGBQUAD quad{GetBValue(description.colours[i]), GetGValue(description.colours[i]),
                 GetRValue(description.colours[i]), 0};
    memcpy(image.data + 40 + 4 * i, &quad, 4);
  }
  if (!description.pixels.empty()) {
    if (description.pixels.size() != size_t(description.width) * description.height) {
      throw std::runtime_error("pixel count does not match the size");
    }
    for (int y = 0; y < description.height; y++) {
      for (int x = 0; x < description.width; x++) {
        Put(image.row(y), description.bitCount, x,
            description.pixels[size_t(y) * description.width + x]);
      }
    }
  }
  return dib;
}

Pixels ReadPixels(HGLOBAL dib) {
  Locked image(dib);
  const BITMAPINFOHEADER* header = image.header();
  Pixels pixels;
  for (int y = 0; y < header->biHeight; y++) {
    for (int x = 0; x < header->biWidth; x++)
      pixels.push_back(Get(image.row(y), header->biBitCount, x));
  }
  return pixels;
}

std::vector<uint8_t> BlockBytes(HGLOBAL dib) {
  Locked block(dib);
  // The length comes from the block and not from its header, so a block that is no valid image can
  // be copied too.
  return std::vector<uint8_t>(block.data, block.data + GlobalSize(dib));
}

HGLOBAL BlockFrom(const std::vector<uint8_t>& bytes) {
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (copy == nullptr) throw std::runtime_error("GlobalAlloc failed");
  Locked block(copy);
  // An empty vector may have a null data(), which memcpy must not be given.
  if (!bytes.empty()) memcpy(block.data, bytes.data(), bytes.size());
  return copy;
}

HGLOBAL CopyBlock(HGLOBAL dib) { return BlockFrom(BlockBytes(dib)); }

std::string BlockDifference(HGLOBAL expected, HGLOBAL actual) {
  std::vector<uint8_t> a = BlockBytes(expected), b = BlockBytes(actual);
  std::ostringstream out;
  // Sizes are compared first, so the loop can index both vectors with one bound.
  if (a.size() != b.size()) {
    out << "block sizes differ: " << a.size() << " != " << b.size();
    return out.str();
  }
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i] != b[i]) {
      out << "first difference at byte " << i << ": " << int(a[i]) << " != " << int(b[i]);
      return out.str();
    }
  }
  return "";
}

}  // namespace rastra_test
