// Run-length-encoded and top-down BMP images made plain and bottom-up, through the
// public interface (the header, PaletteSize) and the block itself: the one DIB view
// refuses run-length bodies, so the source is read here, and the new image is
// written through the view.
#include "tools/rastra/bmp_rle.h"

#include <stdint.h>
#include <string.h>

#include "common/dib_view.h"
#include "common/limits.h"
#include "platform/dib_format.h"
#include "platform/owners.h"

namespace rastra_cli {
namespace {

using common::kMaxBlockSize;
using win32::kInfoHeaderSize;
using win32::RowStride;

// A locked source image and where its parts lie.
struct Source {
  const BYTE* block;
  SIZE_T size;
  BITMAPINFOHEADER header;
  int64_t colourArea;  // PaletteSize: colour table or masks
  int rows;            // |biHeight|
};

// A new block of the source's header and colour area with plain rows of its size;
// the rows zero (index 0).
HGLOBAL NewPlainImage(const Source& source) {
  BITMAPINFOHEADER header = source.header;
  if (header.biCompression != BI_BITFIELDS) header.biCompression = BI_RGB;
  header.biHeight = source.rows;
  int64_t pixels = RowStride(header.biWidth, header.biBitCount) * source.rows;
  header.biSizeImage = DWORD(pixels);
  int64_t total = kInfoHeaderSize + source.colourArea + pixels;
  HGLOBAL image = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(total));
  if (image == nullptr) return nullptr;
  win32::GlobalLockGuard out(image);
  memcpy(out.data(), &header, kInfoHeaderSize);
  memcpy(out.data() + kInfoHeaderSize, source.block + kInfoHeaderSize, size_t(source.colourArea));
  return image;
}

// Writes decoded pixels into bottom-up rows, clipped to the image.
class RowWriter {
 public:
  RowWriter(BYTE* rows, int width, int height, int bitCount)
      : rows_(rows),
        width_(width),
        height_(height),
        four_(bitCount == 4),
        stride_(RowStride(width, bitCount)) {}

  bool done() const { return y_ >= height_; }
  void Put(BYTE index) {
    if (x_ < width_ && y_ < height_) {
      BYTE* row = rows_ + y_ * stride_;
      if (!four_) {
        row[x_] = index;
      } else {
        int shift = x_ % 2 ? 0 : 4;
        row[x_ / 2] = BYTE((row[x_ / 2] & ~(0xF << shift)) | (index & 0xF) << shift);
      }
    }
    x_++;
  }
  // A run needs no more pixels than the row has left.
  int64_t Room() const { return x_ < width_ ? width_ - x_ : 0; }
  void Skip(int64_t count) { x_ += count; }
  void EndOfLine() {
    x_ = 0;
    y_++;
  }
  void Delta(int dx, int dy) {
    x_ += dx;
    y_ += dy;
  }

 private:
  BYTE* rows_;
  int64_t width_, height_;
  bool four_;
  int64_t stride_;
  int64_t x_ = 0, y_ = 0;
};

// The index of the i-th pixel of a run's byte: RLE8 repeats the byte, RLE4
// alternates its two nibbles, high first.
BYTE RunPixel(BYTE value, int64_t i, bool four) {
  if (!four) return value;
  return i % 2 ? value & 0xF : value >> 4;
}

// An absolute run of `count` pixels at `data`: the bytes it takes, padded to 16
// bits, or -1 when the data ends first.
int64_t AbsoluteRun(const BYTE* data, int64_t left, int count, bool four, RowWriter* out) {
  int64_t bytes = four ? (count + 1) / 2 : count;
  int64_t padded = (bytes + 1) / 2 * 2;
  if (bytes > left) return -1;
  int64_t shown = count < out->Room() ? count : out->Room();
  for (int64_t i = 0; i < shown; i++) out->Put(RunPixel(data[four ? i / 2 : i], i, four));
  out->Skip(count - shown);
  return padded < left ? padded : left;
}

void EncodedRun(int count, BYTE value, bool four, RowWriter* out) {
  int64_t shown = count < out->Room() ? count : out->Room();
  for (int64_t i = 0; i < shown; i++) out->Put(RunPixel(value, i, four));
  out->Skip(count - shown);
}

// Decodes RLE8 or RLE4 data into the rows until end of bitmap, the image's last
// row or the end of the data.
void Expand(const BYTE* data, int64_t size, bool four, RowWriter* out) {
  int64_t at = 0;
  while (size - at >= 2 && !out->done()) {
    BYTE count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      EncodedRun(count, value, four, out);
    } else if (value == 0) {
      out->EndOfLine();
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      if (size - at < 2) return;
      out->Delta(data[at], data[at + 1]);
      at += 2;
    } else {
      int64_t used = AbsoluteRun(data + at, size - at, value, four, out);
      if (used < 0) return;
      at += used;
    }
  }
}

// Top-down rows copied in the other order.
void CopyRowsBottomUp(const Source& source, const BYTE* from, BYTE* to, bool topDown) {
  int64_t stride = RowStride(source.header.biWidth, source.header.biBitCount);
  for (int r = 0; r < source.rows; r++) {
    int fromRow = topDown ? source.rows - 1 - r : r;
    memcpy(to + r * stride, from + fromRow * stride, size_t(stride));
  }
}

bool IsRle(const BITMAPINFOHEADER& h) {
  return (h.biCompression == BI_RLE8 && h.biBitCount == 8) ||
         (h.biCompression == BI_RLE4 && h.biBitCount == 4);
}

// Checks the header and sizes of a source; a status.
int CheckHeader(const BITMAPINFOHEADER& h, int64_t size) {
  bool plain = h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS;
  if (h.biSize != 40 || (!plain && !IsRle(h)) || h.biWidth < 1 || h.biHeight == 0 ||
      h.biHeight == INT32_MIN) {
    return RASTRA_BMP_BAD_FORMAT;
  }
  if (IsRle(h) && h.biHeight < 0) return RASTRA_BMP_BAD_FORMAT;  // bottom-up only
  int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
  int64_t pixels = RowStride(h.biWidth, h.biBitCount) * rows;
  int64_t rowsAt = kInfoHeaderSize + int64_t(PaletteSize(&h));
  if (rowsAt > size) return RASTRA_BMP_BAD_FORMAT;
  if (pixels > kMaxBlockSize || rowsAt + pixels > kMaxBlockSize) return RASTRA_OUT_OF_MEMORY;
  if (plain && rowsAt + pixels > size) return RASTRA_BMP_BAD_FORMAT;
  return RASTRA_OK;
}

// Checks the header and sizes of a locked source; a status.
int Describe(const BYTE* block, SIZE_T size, Source* source) {
  if (size < kInfoHeaderSize) return RASTRA_BMP_BAD_FORMAT;
  memcpy(&source->header, block, kInfoHeaderSize);
  int status = CheckHeader(source->header, int64_t(size));
  if (status != RASTRA_OK) return status;
  const BITMAPINFOHEADER& h = source->header;
  source->block = block;
  source->size = size;
  source->colourArea = PaletteSize(&source->header);
  source->rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  return RASTRA_OK;
}

}  // namespace

int CheckPlainSource(const BITMAPINFOHEADER& header, int64_t size) {
  return size < int64_t(kInfoHeaderSize) ? RASTRA_BMP_BAD_FORMAT : CheckHeader(header, size);
}

int ToPlainBottomUp(HGLOBAL dib, HGLOBAL* plain) {
  *plain = nullptr;
  if (dib == nullptr) return RASTRA_NO_IMAGE;
  win32::GlobalLockGuard lock(dib);
  if (!lock) return RASTRA_NO_IMAGE;
  Source source;
  int status = Describe(lock.data(), GlobalSize(dib), &source);
  if (status != RASTRA_OK) return status;
  win32::OwnedBlock image(NewPlainImage(source));
  if (!image) return RASTRA_OUT_OF_MEMORY;
  {
    common::DibView out(image.get());
    if (!out.ok()) return RASTRA_OUT_OF_MEMORY;
    const BYTE* body = lock.data() + kInfoHeaderSize + source.colourArea;
    if (IsRle(source.header)) {
      RowWriter writer(out.bits(), source.header.biWidth, source.rows, source.header.biBitCount);
      Expand(body, int64_t(source.size) - kInfoHeaderSize - source.colourArea,
             source.header.biCompression == BI_RLE4, &writer);
    } else {
      CopyRowsBottomUp(source, body, out.bits(), source.header.biHeight < 0);
    }
  }
  *plain = image.release();
  return RASTRA_OK;
}

}  // namespace rastra_cli
