// The DIB view's two opening rules and the sizes a header declares.
#include "common/dib_view.h"

#include <string.h>

#include "include/rastra.h"

namespace common {

using win32::IsDibDepth;
using win32::kInfoHeaderSize;
using win32::RowStride;

DWORD ColourAreaSize(const BITMAPINFOHEADER* header) { return PaletteSize(header); }

int64_t DeclaredDibSize(const BITMAPINFOHEADER* header) {
  int64_t colours = ColourAreaSize(header);
  int64_t rows = header->biHeight < 0 ? -(int64_t)header->biHeight : header->biHeight;
  int64_t pixels = 0;
  if (IsDibDepth(header->biBitCount) && header->biWidth > 0 && rows > 0) {
    pixels = PixelRowsSize(header->biWidth, header->biBitCount, rows);
  }
  int64_t tables = (int64_t)header->biSize + colours;  // colour area read at biSize
  int64_t image = kInfoHeaderSize + colours + pixels;  // pixels located at 40 + colours
  return tables > image ? tables : image;
}

bool ReadDibHeader(HGLOBAL dib, BITMAPINFOHEADER* header) {
  if (dib == nullptr || GlobalSize(dib) < kInfoHeaderSize) return false;
  win32::GlobalLockGuard lock(dib);
  if (!lock) return false;
  memcpy(header, lock.data(), kInfoHeaderSize);
  return true;
}

DibView::DibView(HGLOBAL handle, Rule rule) : lock_(handle) {
  if (!lock_) return;
  size_ = GlobalSize(handle);
  if (size_ < kInfoHeaderSize) return;
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(lock_.data());
  if (rule == kWholeImage) {
    OpenWhole(header);
  } else {
    OpenHeld(header);
  }
}

void DibView::OpenWhole(BITMAPINFOHEADER* header) {
  // Run-length, JPEG or PNG bodies are not rows of pixels: nothing may take them
  // for some, whatever the block's size.
  if (header->biCompression != BI_RGB && header->biCompression != BI_BITFIELDS) return;
  if ((uint64_t)DeclaredDibSize(header) > size_) return;
  header_ = header;
  bits_ = lock_.data() + kInfoHeaderSize + ColourAreaSize(header);
  bool rows = header->biWidth > 0 && IsDibDepth(header->biBitCount);
  stride_ = rows ? (ptrdiff_t)RowStride(header->biWidth, header->biBitCount) : 0;
  int64_t height = header->biHeight < 0 ? -(int64_t)header->biHeight : header->biHeight;
  pixelBytes_ = rows ? (int64_t)stride_ * height : 0;
}

void DibView::OpenHeld(BITMAPINFOHEADER* header) {
  if (header->biWidth < 1 || header->biHeight == 0 || header->biHeight == INT32_MIN ||
      !IsDibDepth(header->biBitCount)) {
    return;
  }
  int64_t offset = int64_t(kInfoHeaderSize) + ColourAreaSize(header);
  if (offset > int64_t(size_)) return;
  int64_t rows = header->biHeight < 0 ? -int64_t(header->biHeight) : header->biHeight;
  int64_t stride = RowStride(header->biWidth, header->biBitCount);
  int64_t held = int64_t(size_) - offset;
  header_ = header;
  bits_ = lock_.data() + offset;
  // Rows are addressed only where a 32-bit process can say their stride.
  stride_ = stride <= PTRDIFF_MAX ? (ptrdiff_t)stride : 0;
  // A header may declare more rows than 64 bits of bytes hold: compare by rows.
  pixelBytes_ = rows <= held / stride ? stride * rows : held;
}

}  // namespace common
