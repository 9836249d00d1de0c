// Orientation of whole images by Rastra's exports: each EXIF orientation is at
// most one rotation and one mirror. A rotation gives a new image; the flips and
// mirrors work in place.
#include "common/orient_dib.h"

#include "common/dib_view.h"
#include "include/rastra.h"
#include "include/rastra_status.h"

namespace common {
namespace {

constexpr int kClockwise = 0;  // Dib24Rotate's directions
constexpr int kAnticlockwise = 1;

constexpr DWORD kJpegHeadBytes = kJpegOrientationBytes;

bool ImageSize(HGLOBAL dib, int* width, int* height) {
  BITMAPINFOHEADER header;
  if (!ReadDibHeader(dib, &header)) return false;
  *width = header.biWidth;
  *height = header.biHeight;
  return true;
}

// A quarter turn into a new image, then for the two diagonal mirrors a mirror of
// that image; *dib is replaced only when both succeed.
int RotateAndMirror(HGLOBAL* dib, int width, int height, int direction, bool mirror) {
  int status = RASTRA_OK;
  HGLOBAL turned = Dib24Rotate(*dib, 0, 0, width, height, direction, &status);
  if (turned == nullptr) return status;
  if (mirror && (status = Dib24Mirror(turned, 0, 0, height, width)) != RASTRA_OK) {
    GlobalFree(turned);
    return status;
  }
  GlobalFree(*dib);
  *dib = turned;
  return RASTRA_OK;
}

}  // namespace

int OrientDib(HGLOBAL* dib, int orientation) {
  if (orientation < kOrientationNormal || orientation > kOrientationAnticlockwise) {
    return RASTRA_INVALID_PARAMETER;
  }
  int width, height;
  if (dib == nullptr || !ImageSize(*dib, &width, &height)) return RASTRA_NO_IMAGE;
  switch (orientation) {
    case kOrientationMirror:
      return Dib24Mirror(*dib, 0, 0, width, height);
    case kOrientationHalfTurn:
      return Dib24FlipMirror(*dib, 0, 0, width, height);
    case kOrientationFlip:
      return Dib24Flip(*dib, 0, 0, width, height);
    // Stored (u, v) shows at (v, u): a clockwise turn puts it at (h-1-v, u),
    // and the mirror brings that to (v, u).
    case kOrientationTranspose:
      return RotateAndMirror(dib, width, height, kClockwise, true);
    case kOrientationClockwise:
      return RotateAndMirror(dib, width, height, kClockwise, false);
    // Stored (u, v) shows at (h-1-v, w-1-u): the anticlockwise turn's (v, w-1-u), mirrored.
    case kOrientationTransverse:
      return RotateAndMirror(dib, width, height, kAnticlockwise, true);
    case kOrientationAnticlockwise:
      return RotateAndMirror(dib, width, height, kAnticlockwise, false);
    default:
      return RASTRA_OK;  // orientation 1: nothing to do
  }
}

int JpegHeadOrientation(HeadRead read, void* context, DWORD bytes) {
  if (bytes > kJpegHeadBytes) bytes = kJpegHeadBytes;
  HGLOBAL head = GlobalAlloc(GMEM_FIXED, bytes == 0 ? 1 : bytes);
  if (head == nullptr) return RASTRA_OUT_OF_MEMORY;
  int orientation = kOrientationNormal;
  DWORD got = 0;
  auto* buffer = static_cast<uint8_t*>(GlobalLock(head));
  if (buffer != nullptr && read(context, buffer, bytes, &got))
    orientation = ExifOrientation(buffer, got);
  GlobalUnlock(head);
  GlobalFree(head);
  return orientation;
}

namespace {

bool ReadFileHead(void* file, void* buffer, DWORD bytes, DWORD* got) {
  return ReadFile(static_cast<HANDLE>(file), buffer, bytes, got, nullptr) != 0;
}

}  // namespace

int JpegFileOrientation(LPCSTR fileName) {
  HANDLE file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kOrientationNormal;
  DWORD size = GetFileSize(file, nullptr);
  int orientation =
      JpegHeadOrientation(ReadFileHead, file, size == INVALID_FILE_SIZE ? kJpegHeadBytes : size);
  CloseHandle(file);
  return orientation;
}

}  // namespace common
