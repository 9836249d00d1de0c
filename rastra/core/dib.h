// The DIB handle model: the packed DIB in a movable global block, the lock guard,
// and the view that every operation uses to reach a locked image's pixels.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/win32.h"

namespace rastra {

constexpr DWORD kInfoHeaderSize = 40;

// Bytes per row for a width and depth: rows are padded to 4 bytes. 64-bit, so that
// sizes read from outside can be checked before anything is allocated.
constexpr int64_t RowStride(int64_t width, int bitCount) {
  return (width * bitCount + 31) / 32 * 4;
}

constexpr bool IsDibDepth(int bitCount) {
  return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 ||
         bitCount == 24 || bitCount == 32;
}

// Locks a global block for the guard's lifetime; unlocks on every path out.
class GlobalLockGuard {
 public:
  explicit GlobalLockGuard(HGLOBAL handle)
      : handle_(handle), data_(handle ? static_cast<BYTE*>(GlobalLock(handle)) : nullptr) {}
  ~GlobalLockGuard() {
    if (data_ != nullptr) GlobalUnlock(handle_);
  }
  GlobalLockGuard(const GlobalLockGuard&) = delete;
  GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;

  BYTE* data() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  HGLOBAL handle_;
  BYTE* data_;
};

// A locked image. It opens only when its pixels are plain rows (biCompression 0 or
// 3: run-length, JPEG and PNG bodies are refused) and the block holds everything
// its header declares (40-byte header, colour area, stride x |height| rows), so
// code that goes through a view never reads or writes past the block, nor takes
// compressed bytes for pixels, whatever the header says.
class DibView {
 public:
  explicit DibView(HGLOBAL handle);

  // False for a null handle, a block that cannot be locked, compressed pixels, or
  // a block smaller than its header declares: all "an image that cannot be locked".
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
  // Row y in top-down coordinates (y = 0 is the top of the picture, the last row
  // in memory). Only meaningful for images with a positive height.
  BYTE* row(int y) const { return bits_ + (ptrdiff_t)(header_->biHeight - 1 - y) * stride_; }

 private:
  GlobalLockGuard lock_;
  BITMAPINFOHEADER* header_ = nullptr;
  BYTE* bits_ = nullptr;
  ptrdiff_t stride_ = 0;
  SIZE_T size_ = 0;
};

// The bytes a header declares for its block: 40 + colour area + stride x |height|
// (the colour area read at biSize must fit too). Depths that are not DIB depths
// declare no pixel rows. Computed in 64 bits, so it cannot wrap.
int64_t DeclaredDibSize(const BITMAPINFOHEADER* header);

// The colour area in bytes (the same as the PaletteSize export).
DWORD ColourAreaSize(const BITMAPINFOHEADER* header);

// Carries an 8-bit source's colour table into a new image.
void CopyColorTable(BITMAPINFOHEADER* destination, const BITMAPINFOHEADER* source);
// Gives a new 16- or 32-bit image the source's masks, or the defaults of its depth.
void CopyBitFields(BITMAPINFOHEADER* destination, const BITMAPINFOHEADER* source);

}  // namespace rastra
