#include "rastra/files/rgb_rows.h"

#include "include/rastra.h"
#include "rastra/core/dib.h"
#include "rastra/core/progress.h"
#include "rastra/core/status.h"

namespace rastra {

bool FileShorterThanRgb(int64_t fileSize, int64_t offset, int64_t width, int64_t height) {
  // |width|, |height| < 2^31, so the product fits in 63 bits; three times it may not.
  int64_t pixels = width * height;
  if (pixels <= 0) return fileSize < offset;
  if (pixels > (INT64_MAX - offset) / 3) return true;
  return fileSize < offset + pixels * 3;
}

int64_t FileSizeForCheck(const ReadHandle& file) {
  DWORD size = 0;
  return file.Size(&size) ? (int64_t)size : INT64_MAX;
}

namespace {

// Red, green, blue -> blue, green, red, in place.
void SwapRedBlue(BYTE* row, int width) {
  for (BYTE* p = row; p != row + 3 * (ptrdiff_t)width; p += 3) {
    BYTE red = p[0];
    p[0] = p[2];
    p[2] = red;
  }
}

// Fills a new image's rows from the file, with progress; false on a short read
// (the progress target then stays armed).
bool ReadRowsInto(HGLOBAL dib, const ReadHandle& file, int width, int height) {
  DibView image(dib);
  if (!image.ok()) return false;
  // Each row is read straight into its place in the image: the stride is at least
  // width x 3, and the padding stays zero from the allocation.
  const DWORD rowBytes = (DWORD)width * 3;
  Progress progress;
  for (int i = 0; i < height; i++) {
    progress.StepRow(i, height);
    BYTE* row = image.row(i);
    if (!file.ReadExactly(row, rowBytes)) return false;
    SwapRedBlue(row, width);
  }
  progress.End();
  return true;
}

}  // namespace

HGLOBAL ReadRgbRows(const ReadHandle& file, int width, int height, int* status) {
  if (width < 1 || width > kMaxRawSide || height < 1 || height > kMaxRawSide) {
    *status = OutOfMemory;
    return nullptr;
  }
  HGLOBAL dib = DibMemAllocEx(width, height, 24);
  if (dib == nullptr) {
    *status = OutOfMemory;
    return nullptr;
  }
  if (!ReadRowsInto(dib, file, width, height)) {
    GlobalFree(dib);
    *status = ReadError;
    return nullptr;
  }
  *status = Ok;
  return dib;
}

}  // namespace rastra
