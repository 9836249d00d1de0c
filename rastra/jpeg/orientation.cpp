// The EXIF orientation of a JPEG file or stream, for callers of the library: the
// reader the thumbnails and the tool use (common/), over the file's first bytes
// or the caller's block.
#include <stdint.h>

#include "common/exif_orientation.h"
#include "common/orient_dib.h"
#include "include/rastra.h"

int RASTRA_API JpgGetOrientationEx(LPCSTR fileName) {
  if (fileName == nullptr) return common::kOrientationNormal;
  return common::JpegFileOrientation(fileName);
}

int RASTRA_API JpgGetOrientationHGLOBAL(HGLOBAL stream, int size) {
  if (stream == nullptr || size < 1) return common::kOrientationNormal;
  SIZE_T held = GlobalSize(stream);
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(stream));
  if (bytes == nullptr) return common::kOrientationNormal;
  size_t length = static_cast<SIZE_T>(size) < held ? static_cast<size_t>(size) : held;
  int orientation = common::ExifOrientation(bytes, length);
  GlobalUnlock(stream);
  return orientation;
}
