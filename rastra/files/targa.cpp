// Targa files: Targa24Read loads an uncompressed 24-bit file as a new image,
// Targa24Write writes a 24-bit image, or a rectangle of it, as such a file.
#include "rastra/files/targa.h"

#include <string.h>

#include "include/rastra.h"
#include "rastra/core/channels.h"
#include "rastra/core/dib.h"
#include "rastra/core/status.h"
#include "rastra/files/file_handles.h"

namespace rastra {
namespace {

// Reads the rows, which start at `offset`, into a new image.
int ReadRows(const ReadHandle& file, DWORD fileSize, DWORD offset, int width, int height,
             bool topDown, HGLOBAL* result) {
  // The rows must be in the file before an image is made for them: a header
  // announcing 65535 x 65535 pixels in a short file gets no 12 GiB block.
  int64_t rowBytes = int64_t(width) * 3;
  if (width > 0 && height > 0 && offset + rowBytes * height > fileSize) return ReadError;
  if (!file.Seek(offset)) return ReadError;
  HGLOBAL dib = DibMemAllocEx(width, height, 24);
  if (dib == nullptr) return OutOfMemory;
  bool read = true;
  {
    DibView image(dib);
    for (int i = 0; i < height && read; i++) {
      // File row i is memory row i (bottom-up) or the row i from the top (top-down).
      BYTE* row = topDown ? image.row(i) : image.row(height - 1 - i);
      read = file.ReadExactly(row, DWORD(rowBytes));
    }
  }
  if (!read) {
    GlobalFree(dib);
    return ReadError;
  }
  *result = dib;
  return Ok;
}

void FillHeader(BYTE* header, int w, int h) {
  memset(header, 0, kTargaHeaderSize);
  header[2] = kTargaTrueColour;
  StoreLe16(header + 12, unsigned(w));
  StoreLe16(header + 14, unsigned(h));
  header[16] = 24;
}

}  // namespace
}  // namespace rastra

using namespace rastra;

HGLOBAL RASTRA_API Targa24Read(LPCSTR fileName, int* width, int* height, int* status) {
  ReadHandle file(fileName);
  if (!file.ok()) {
    StoreStatus(status, FileOpenFailed);
    return nullptr;
  }
  BYTE header[kTargaHeaderSize];
  if (!file.ReadExactly(header, sizeof header)) {
    StoreStatus(status, ReadError);
    return nullptr;
  }
  if (header[2] != kTargaTrueColour || header[16] != 24) {
    StoreStatus(status, TargaBadFormat);
    return nullptr;
  }
  int w = LoadLe16(header + 12), h = LoadLe16(header + 14);
  DWORD fileSize = 0;
  if (!file.Size(&fileSize)) fileSize = 0xFFFFFFFF;
  HGLOBAL image = nullptr;
  int result = ReadRows(file, fileSize, TargaPixelOffset(header), w, h,
                        (header[17] & kTargaTopDown) != 0, &image);
  StoreStatus(status, result);
  if (result != Ok) return nullptr;
  StoreStatus(width, w);
  StoreStatus(height, h);
  return image;
}

int RASTRA_API Targa24Write(LPCSTR fileName, HGLOBAL dib, int x, int y, int w, int h) {
  if (dib == nullptr || x < 0 || y < 0) return InvalidParameter;
  DibView image(dib);
  if (!image.ok()) return NoImage;
  int width = image.width(), height = image.height();
  if (w == -1 && h == -1) {
    w = width;
    h = height;
  }
  if (w < 1 || h < 1 || int64_t(x) + w > width || int64_t(y) + h > height) {
    return InvalidParameter;
  }
  if (image.bitCount() != 24) return Need24Bit;
  // The header holds 16-bit sizes: a larger rectangle cannot be described.
  if (w > 0xFFFF || h > 0xFFFF) return InvalidParameter;
  BYTE header[kTargaHeaderSize];
  FillHeader(header, w, h);
  OwnedFile file(_lcreat(fileName, 0));
  if (!file.ok()) return FileOpenFailed;
  if (!WriteExactly(file, header, sizeof header)) return WriteError;
  long rowBytes = long(w) * 3;
  // Memory rows bottom-up: the rectangle's bottom row first.
  DibView::Rows rows = image.rows(x, y, h);
  for (int k = 0; k < h; k++) {
    if (!WriteExactly(file, rows[k], rowBytes)) return WriteError;
  }
  return Ok;
}
