// Thumbnails: an image reduced to fit 96 x 96, shown as a screen bitmap and stored
// as a baseline JPEG stream of at most 7168 bytes. Every intermediate image Rastra
// returns is held by an OwnedImage, so each path out frees it.
#include <stdlib.h>
#include <string.h>

#include <utility>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include "include/rastra.h"
#include "include/tolva32.h"
#include "platform/dib_format.h"
#include "common/orient_dib.h"
#include "tolva/images.h"

namespace tolva {
using namespace common;  // the EXIF orientation
namespace {

// The thumbnail encoder settings: luma sampled 2 x 2, quality level 3.
constexpr int kThumbSampling = 4;
constexpr int kThumbQuality = 3;

struct Size {
  int width;
  int height;
};

// Images within 96 x 96 keep their size; larger ones get 96 on their longer side
// and the other side scaled in truncating unsigned arithmetic, but never below 1
// pixel: a 256 x 1 image gets a 96 x 1 thumbnail, not a 96 x 0 one that the
// resampling would refuse.
Size ThumbnailSize(int width, int height) {
  unsigned w = unsigned(width), h = unsigned(height);
  if (w <= TOLVA_THUMB_SIZE && h <= TOLVA_THUMB_SIZE) return {width, height};
  auto atLeastOne = [](unsigned side) { return side < 1 ? 1 : int(side); };
  if (w >= h) return {TOLVA_THUMB_SIZE, atLeastOne(h * TOLVA_THUMB_SIZE / w)};
  return {atLeastOne(w * TOLVA_THUMB_SIZE / h), TOLVA_THUMB_SIZE};
}

// Takes the image to 24 bits: palette images through IncreaseColor16M, 16- and
// 32-bit ones through DibConvert24bit. Null when the conversion fails.
HGLOBAL To24Bits(OwnedImage image) {
  int bitCount;
  {
    LockedImage view(image.get());
    if (!view.ok()) return nullptr;
    bitCount = view.bitCount();
  }
  if (bitCount == 24) return image.release();
  int status = 0;
  if (bitCount <= 8) return IncreaseColor16M(image.get(), &status);
  return DibConvert24bit(image.get(), &status);
}

// Shrinks a 24-bit image to fit 96 x 96 (block averaging, then sharpening at
// level 0); an image that fits already is the thumbnail as it is. A `zoomed` image
// is the block average already (the streamed decode made it): it is sharpened.
HGLOBAL Reduce(OwnedImage image, bool zoomed = false) {
  Size full;
  {
    LockedImage view(image.get());
    if (!view.ok()) return nullptr;
    full = {view.width(), view.height()};
  }
  int status = 0;
  if (zoomed) return Dib24SharpenEx(image.get(), 0, 0, full.width, full.height, 0, &status);
  Size thumb = ThumbnailSize(full.width, full.height);
  if (thumb.width == full.width && thumb.height == full.height) return image.release();
  OwnedImage average(Dib24ZoomEx2(image.get(), 0, 0, full.width, full.height, thumb.width,
                                  thumb.height, &status, 1));
  image.reset();
  if (!average) return nullptr;
  return Dib24SharpenEx(average.get(), 0, 0, thumb.width, thumb.height, 0, &status);
}

// ---- The streamed JPEG thumbnail ----
// Rastra's JpgDecZoomMainEx decodes a JPEG file and makes the block average of the
// thumbnail without the full-size image, byte for byte what JpgDecMainEx and
// Dib24ZoomEx2 give. It is an extension: the catalog's own Rastra.dll lacks it, and
// Tolva32 binds Rastra by ordinal, so it is looked up by name, once, in the Rastra
// that Tolva32 is bound to; without it the thumbnail takes the two calls.
using ZoomMainProc = HGLOBAL(RASTRA_API*)(LPCSTR path, int box, int* width, int* height,
                                          int* status);

ZoomMainProc FindZoomMain() {
#ifdef _WIN32
  HMODULE rastra = GetModuleHandleA("Rastra.dll");
#else
  // The shared object that holds the JpgDecMainEx this library calls.
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&JpgDecMainEx), &info) == 0 || info.dli_fname == nullptr)
    return nullptr;
  HMODULE rastra = static_cast<HMODULE>(dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD));
#endif
  if (rastra == nullptr) return nullptr;
  return reinterpret_cast<ZoomMainProc>(
      reinterpret_cast<void*>(GetProcAddress(rastra, "JpgDecZoomMainEx")));
}

// TOLVA_SEED_RASTRA set (to anything but "" or "0") makes Tolva32 behave as with a
// Rastra.dll that has only the catalog's ordinals: the way to compare both paths.
bool SeedRastraOnly() {
#ifdef _WIN32
  char value[8];
  DWORD length = GetEnvironmentVariableA("TOLVA_SEED_RASTRA", value, sizeof value);
  return length > 0 && !(length == 1 && value[0] == '0');
#else
  const char* value = getenv("TOLVA_SEED_RASTRA");
  return value != nullptr && value[0] != '\0' && strcmp(value, "0") != 0;
#endif
}

ZoomMainProc StreamedDecode() {
  static const ZoomMainProc found = FindZoomMain();
  return found != nullptr && !SeedRastraOnly() ? found : nullptr;
}

// A JPEG file read for its thumbnail: through the streamed decode where Rastra has
// it (*zoomed: the image is the block average already), else as any kind is read.
// Either way the stored comments are released after a decode of ours.
HGLOBAL ReadJpegThumbnail(LPCSTR fileName, ImageRead* read, bool* zoomed) {
  *zoomed = false;
  ZoomMainProc decode = StreamedDecode();
  if (decode == nullptr) return ReadImageOfKind(fileName, TOLVA_KIND_JPEG, read);
  int status = 0;
  read->bitCount = 24;
  HGLOBAL dib = decode(fileName, TOLVA_THUMB_SIZE, &read->width, &read->height, &status);
  if (dib == nullptr) return nullptr;
  JpgDecCommentFree();
  LockedImage view(dib);
  *zoomed = view.ok() && (view.width() != read->width || view.height() != read->height);
  return dib;
}

// A screen-compatible bitmap of a 24-bit image, or null. Nothing is left behind
// when any step fails.
HBITMAP MakeScreenBitmap(HGLOBAL dib) {
  LockedImage image(dib);
  if (!image.ok() || image.height() < 0 ||
      image.pixelBytes() < win32::RowStride(image.width(), image.bitCount()) * image.height()) {
    return nullptr;
  }
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return nullptr;
  HBITMAP bitmap = CreateCompatibleBitmap(screen, image.width(), image.height());
  if (bitmap != nullptr &&
      SetDIBits(screen, bitmap, 0, UINT(image.height()), image.bits(),
                reinterpret_cast<const BITMAPINFO*>(image.header()), DIB_RGB_COLORS) == 0) {
    DeleteObject(bitmap);
    bitmap = nullptr;
  }
  ReleaseDC(nullptr, screen);
  return bitmap;
}

// Copies a stream into the caller's thumbnail buffer; false (buffer untouched)
// when either block cannot be locked or the buffer is too small for it.
bool CopyStream(HGLOBAL stream, DWORD length, HGLOBAL buffer) {
  if (buffer == nullptr || GlobalSize(buffer) < length) return false;
  win32::GlobalLockGuard from(stream);
  win32::GlobalLockGuard to(buffer);
  if (!from || !to) return false;
  memcpy(to.data(), from.data(), length);
  return true;
}

// The common end of both makers: the bitmap, then the stream of the thumbnail
// image in the caller's buffer. A bitmap that cannot be made fails the whole
// call, before anything is encoded or copied.
HBITMAP FinishThumbnail(OwnedImage thumbnail, HGLOBAL buffer, int* length) {
  HBITMAP bitmap = MakeScreenBitmap(thumbnail.get());
  if (bitmap == nullptr) return nullptr;
  int width, height;
  {
    LockedImage view(thumbnail.get());
    width = view.width();
    height = view.height();
  }
  JpgCodSetSubsample(kThumbSampling);
  JpgCodSetQEx(kThumbQuality);
  DWORD size = 0;
  int status = 0;
  OwnedImage stream(JpgCodMainHGLOBAL(thumbnail.get(), 0, 0, width, height, &size, &status));
  thumbnail.reset();
  if (stream && size <= TOLVA_THUMB_BYTES && CopyStream(stream.get(), size, buffer)) {
    *length = int(size);
    return bitmap;
  }
  DeleteObject(bitmap);
  return nullptr;
}

// The EXIF orientation of a file of a kind that can carry one; 1 for the others,
// negative when it could not be read for want of memory.
int FileOrientation(LPCSTR fileName, int kind) {
  return kind == TOLVA_KIND_JPEG ? JpegFileOrientation(fileName) : kOrientationNormal;
}

// The size the caller is told: the image as it stands once oriented.
ImageRead Oriented(ImageRead read, int orientation) {
  if (OrientationSwapsSides(orientation)) std::swap(read.width, read.height);
  return read;
}

// Stands the thumbnail image upright. It is oriented once it is small, after
// the sharpening: turns and mirrors move whole pixels, and the zoom, the thumbnail
// size rule and the sharpening's symmetric neighbourhood treat both sides alike,
// so the result is the thumbnail of the upright image; orientation 1 touches
// nothing. Null when a turn fails.
HGLOBAL Orient(OwnedImage image, int orientation) {
  if (!image) return nullptr;
  HGLOBAL dib = image.release();
  if (OrientDib(&dib, orientation) == 0) return dib;
  GlobalFree(dib);
  return nullptr;
}

// Steps shared from the 24-bit image on: reduce, orient, then finish.
HBITMAP ThumbnailOf24BitImage(OwnedImage image, int orientation, HGLOBAL buffer, int* length,
                              bool zoomed = false) {
  OwnedImage thumbnail(Orient(OwnedImage(Reduce(std::move(image), zoomed)), orientation));
  if (!thumbnail) return nullptr;
  return FinishThumbnail(std::move(thumbnail), buffer, length);
}

}  // namespace
}  // namespace tolva

using namespace tolva;

HBITMAP TOLVA_API Tolva_ThumbDatToHbm(HGLOBAL stream, int length) {
  int width = 0, height = 0, status = 0;
  OwnedImage image(JpgDecMainHGLOBAL(stream, length, &width, &height, &status));
  if (!image || width > TOLVA_THUMB_SIZE || height > TOLVA_THUMB_SIZE) return nullptr;
  return MakeScreenBitmap(image.get());
}

int TOLVA_API Tolva_FreeHbitmap(HBITMAP bitmap) {
  if (bitmap == nullptr) return -1;
  return DeleteObject(bitmap) == 1 ? 0 : -2;
}

HBITMAP TOLVA_API Tolva_CreateThumb(LPCSTR fileName, int kind, int* width, int* height,
                                    int* bitCount, HGLOBAL buffer, int* length) {
  if (length == nullptr) return nullptr;
  *length = 0;
  ImageRead read;
  bool zoomed = false;
  OwnedImage image(kind == TOLVA_KIND_JPEG ? ReadJpegThumbnail(fileName, &read, &zoomed)
                                           : ReadImageOfKind(fileName, kind, &read));
  if (!image) return nullptr;
  int orientation = FileOrientation(fileName, kind);
  StoreRead(Oriented(read, orientation), width, height, bitCount);
  if (orientation < 0) return nullptr;
  OwnedImage image24(To24Bits(std::move(image)));
  if (!image24) return nullptr;
  return ThumbnailOf24BitImage(std::move(image24), orientation, buffer, length, zoomed);
}

HBITMAP TOLVA_API Tolva_CreateThumb2(const BYTE* rows, int bytesPerRow, int width, int height,
                                     HGLOBAL buffer, int* length) {
  if (length == nullptr) return nullptr;
  *length = 0;
  if (rows == nullptr || bytesPerRow < 1) return nullptr;
  OwnedImage image(DibMemAllocEx(width, height, 24));
  if (!image) return nullptr;
  CopyIntoImage(image.get(), height, rows, bytesPerRow);
  return ThumbnailOf24BitImage(std::move(image), kOrientationNormal, buffer, length);
}
