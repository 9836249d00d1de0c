// The one view of a locked packed DIB, for Rastra's operations, Tolva32 and the
// tool: it locks an image for its lifetime and opens only when the block holds
// what the chosen rule asks, so code that goes through a view never reads or
// writes past the block. The lock guard and the format facts are
// platform/owners.h's and platform/dib_format.h's.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/dib_format.h"
#include "platform/owners.h"
#include "platform/win32.h"

namespace common {

// The bytes of `rows` rows (width and rows at least 1). Headers from outside
// declare up to 2^33 x 2^31 bytes, so the product saturates at kSaturatedSize
// instead of overflowing: no block is that big, and the sum of it with a header
// and a colour area still fits in 64 bits.
constexpr int64_t kSaturatedSize = INT64_MAX / 4;
constexpr int64_t PixelRowsSize(int64_t width, int bitCount, int64_t rows) {
  return win32::RowStride(width, bitCount) > kSaturatedSize / rows
             ? kSaturatedSize
             : win32::RowStride(width, bitCount) * rows;
}

// The colour area in bytes: Rastra's PaletteSize, which every binary reaches by
// its export (Tolva32 binds it by ordinal).
DWORD ColourAreaSize(const BITMAPINFOHEADER* header);

// The bytes a header declares for its block: 40 + colour area + stride x |height|
// (the colour area read at biSize must fit too). Depths that are not DIB depths
// declare no pixel rows. Computed in 64 bits, so it cannot wrap.
int64_t DeclaredDibSize(const BITMAPINFOHEADER* header);

// Copies the 40-byte header of an image into *header; false for a null handle, a
// block that cannot be locked or one too small for a header. For the callers
// that need the header's fields only.
bool ReadDibHeader(HGLOBAL dib, BITMAPINFOHEADER* header);

// A locked image: its header, colour area and pixel rows, found at block start +
// 40 + colour area, rows `stride()` bytes apart.
class DibView {
 public:
  enum Rule {
    // Rastra's operations: the pixels are plain rows (biCompression 0 or 3:
    // run-length, JPEG and PNG bodies are refused) and the block holds everything
    // its header declares (DeclaredDibSize), whatever the header says.
    kWholeImage,
    // Tolva32's copies between images and scan buffers: a header of a DIB depth,
    // width at least 1, a height other than 0, the colour area inside the block;
    // the pixel area is what the block really holds (pixelBytes()), the rows the
    // header declares cut short where the block ends. Compressed bodies open too,
    // for a caller that looks at the header before it copies.
    kHeldRows,
  };
  explicit DibView(HGLOBAL handle, Rule rule = kWholeImage);

  // False for a null handle, a block that cannot be locked, or a block the rule
  // refuses: all "an image that cannot be locked".
  bool ok() const { return header_ != nullptr; }

  BITMAPINFOHEADER* header() const { return header_; }
  SIZE_T size() const { return size_; }  // bytes in the block
  int width() const { return header_->biWidth; }
  int height() const { return header_->biHeight; }
  int bitCount() const { return header_->biBitCount; }
  // The colour table or the three masks, at block start + biSize.
  BYTE* colours() const { return reinterpret_cast<BYTE*>(header_) + header_->biSize; }
  RGBQUAD* colourTable() const { return reinterpret_cast<RGBQUAD*>(colours()); }
  // The first (bottom) pixel row, at block start + 40 + colour area.
  BYTE* bits() const { return bits_; }
  ptrdiff_t stride() const { return stride_; }
  // The bytes of pixels the view reaches from bits(): stride x |height| under
  // kWholeImage, no more than the block holds under kHeldRows.
  int64_t pixelBytes() const { return pixelBytes_; }
  // Stored row r: r = 0 is the first row in memory, the bottom of the picture.
  // The exports that count rows from the bottom, and walks in storage order, use it.
  BYTE* memoryRow(int r) const { return bits_ + (ptrdiff_t)r * stride_; }
  // Row y in top-down coordinates (y = 0 is the top of the picture, the last row
  // in memory). Only meaningful for images with a positive height.
  BYTE* row(int y) const { return memoryRow(header_->biHeight - 1 - y); }

  // The stored rows of a rectangle, bottom row first, each from the rectangle's
  // left column: rows[k] is memory row bottom + k. Walking a rectangle in storage
  // order is what most operations do; this keeps its address arithmetic in one
  // place. Whole bytes per pixel only: at 1 and 4 bits, x must be 0.
  class Rows {
   public:
    Rows(BYTE* base, ptrdiff_t stride) : base_(base), stride_(stride) {}
    BYTE* operator[](int k) const { return base_ + (ptrdiff_t)k * stride_; }

   private:
    BYTE* base_;
    ptrdiff_t stride_;
  };
  // The rectangle (x, y, h) with y counted top-down, as the rectangle exports take
  // it: its bottom is memory row height - y - h. rows() is the whole image.
  Rows rows(int x, int y, int h) const { return rowsFromBottom(x, height() - y - h); }
  Rows rows() const { return rows(0, 0, height()); }
  // The rectangle whose bottom row is memory row `bottom`, for the exports that
  // count rows from the bottom.
  Rows rowsFromBottom(int x, int bottom) const {
    return Rows(memoryRow(bottom) + (ptrdiff_t)x * (bitCount() / 8), stride_);
  }

 private:
  void OpenWhole(BITMAPINFOHEADER* header);
  void OpenHeld(BITMAPINFOHEADER* header);

  win32::GlobalLockGuard lock_;
  BITMAPINFOHEADER* header_ = nullptr;
  BYTE* bits_ = nullptr;
  ptrdiff_t stride_ = 0;
  int64_t pixelBytes_ = 0;
  SIZE_T size_ = 0;
};

}  // namespace common
