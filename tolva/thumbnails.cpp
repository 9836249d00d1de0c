// Thumbnails: an image reduced to fit 96 x 96, shown as a screen bitmap and stored
// as a baseline JPEG stream of at most 7168 bytes. Every intermediate image Rastra
// returns is held by an OwnedImage, so each path out frees it.
#include <stdlib.h>
#include <string.h>

#include <type_traits>
#include <utility>
#include <vector>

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
using ZoomReadProc = HGLOBAL(RASTRA_API*)(RASTRA_READ_AT read, void* context, int box, int* width,
                                          int* height, int* status);
static_assert(std::is_same<TOLVA_READ_AT, RASTRA_READ_AT>::value,
              "a caller's reader is handed to Rastra as it is");

// An export of the Rastra that Tolva32 is bound to, by name; null when it lacks it.
template <typename Proc>
Proc FindRastraExport(const char* name) {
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
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(rastra, name)));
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

// Each streamed decode is looked up once; null when Rastra lacks it or is to be
// taken as lacking it.
template <typename Proc>
Proc Streamed(const Proc& found) {
  return found != nullptr && !SeedRastraOnly() ? found : nullptr;
}

ZoomMainProc StreamedFileDecode() {
  static const ZoomMainProc found = FindRastraExport<ZoomMainProc>("JpgDecZoomMainEx");
  return Streamed(found);
}

ZoomReadProc StreamedReadDecode() {
  static const ZoomReadProc found = FindRastraExport<ZoomReadProc>("JpgDecZoomMainRead");
  return Streamed(found);
}

// What the streamed decode handed back: the stored comments are released after a
// decode of ours, and *zoomed says whether the image is the block average already
// (it is not when the picture fits the thumbnail as it is).
HGLOBAL TakeStreamed(HGLOBAL dib, const ImageRead& read, bool* zoomed) {
  if (dib == nullptr) return nullptr;
  JpgDecCommentFree();
  LockedImage view(dib);
  *zoomed = view.ok() && (view.width() != read.width || view.height() != read.height);
  return dib;
}

// A JPEG file read for its thumbnail: through the streamed decode where Rastra has
// it (*zoomed: the image is the block average already), else as any kind is read.
HGLOBAL ReadJpegThumbnail(LPCSTR fileName, ImageRead* read, bool* zoomed) {
  *zoomed = false;
  ZoomMainProc decode = StreamedFileDecode();
  if (decode == nullptr) return ReadImageOfKind(fileName, TOLVA_KIND_JPEG, read);
  int status = 0;
  read->bitCount = 24;
  return TakeStreamed(decode(fileName, TOLVA_THUMB_SIZE, &read->width, &read->height, &status),
                      *read, zoomed);
}

// A caller's stream, read from the start in pieces into one block, for a Rastra
// without the streamed decode: its JpgDecMainHGLOBAL takes the stream whole.
constexpr DWORD kStreamPiece = 1 << 20;

HGLOBAL ReadWholeStream(TOLVA_READ_AT read, void* context, int* size) {
  std::vector<uint8_t> bytes;
  constexpr size_t kLargest = 0x7FFFFFFE;  // the decoder takes an int size
  for (;;) {
    size_t had = bytes.size();
    if (had > kLargest) return nullptr;
    bytes.resize(had + kStreamPiece);
    int got = read(context, DWORD(had), bytes.data() + had, kStreamPiece);
    if (got < 0 || DWORD(got) > kStreamPiece) return nullptr;
    bytes.resize(had + size_t(got));
    if (DWORD(got) < kStreamPiece) break;
  }
  if (bytes.size() > kLargest) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
  if (block == nullptr) return nullptr;
  {
    win32::GlobalLockGuard into(block);
    if (!into) {
      GlobalFree(block);
      return nullptr;
    }
    if (!bytes.empty()) memcpy(into.data(), bytes.data(), bytes.size());
  }
  *size = int(bytes.size());
  return block;
}

// A caller's JPEG stream read for its thumbnail, as ReadJpegThumbnail reads a file.
HGLOBAL ReadJpegStreamThumbnail(TOLVA_READ_AT read, void* context, ImageRead* image, bool* zoomed) {
  *zoomed = false;
  image->bitCount = 24;
  int status = 0;
  if (ZoomReadProc decode = StreamedReadDecode()) {
    return TakeStreamed(
        decode(read, context, TOLVA_THUMB_SIZE, &image->width, &image->height, &status), *image,
        zoomed);
  }
  int size = 0;
  OwnedImage stream(ReadWholeStream(read, context, &size));
  if (!stream) return nullptr;
  HGLOBAL dib = JpgDecMainHGLOBAL(stream.get(), size, &image->width, &image->height, &status);
  // Only after a decode of ours, as for a file.
  if (dib != nullptr) JpgDecCommentFree();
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

// The EXIF orientation of a caller's stream, from its first bytes.
struct StreamHead {
  TOLVA_READ_AT read;
  void* context;
};

bool ReadStreamHead(void* context, void* buffer, DWORD bytes, DWORD* got) {
  const StreamHead& head = *static_cast<const StreamHead*>(context);
  int read = head.read(head.context, 0, buffer, bytes);
  if (read < 0 || DWORD(read) > bytes) return false;
  *got = DWORD(read);
  return true;
}

int StreamOrientation(TOLVA_READ_AT read, void* context) {
  StreamHead head = {read, context};
  return JpegHeadOrientation(ReadStreamHead, &head, kJpegOrientationBytes);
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

// The steps after the read: the out values (the size once oriented), then to 24
// bits, reduce, orient and finish.
HBITMAP ThumbnailOfReadImage(OwnedImage image, const ImageRead& read, int orientation, bool zoomed,
                             int* width, int* height, int* bitCount, HGLOBAL buffer, int* length) {
  StoreRead(Oriented(read, orientation), width, height, bitCount);
  if (orientation < 0) return nullptr;
  OwnedImage image24(To24Bits(std::move(image)));
  if (!image24) return nullptr;
  return ThumbnailOf24BitImage(std::move(image24), orientation, buffer, length, zoomed);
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
  return ThumbnailOfReadImage(std::move(image), read, orientation, zoomed, width, height, bitCount,
                              buffer, length);
}

HBITMAP TOLVA_API Tolva_CreateJpegThumbRead(TOLVA_READ_AT read, void* context, int* width,
                                            int* height, int* bitCount, HGLOBAL buffer,
                                            int* length) {
  if (length == nullptr) return nullptr;
  *length = 0;
  if (read == nullptr) return nullptr;
  ImageRead image;
  bool zoomed = false;
  OwnedImage dib(ReadJpegStreamThumbnail(read, context, &image, &zoomed));
  if (!dib) return nullptr;
  int orientation = StreamOrientation(read, context);
  return ThumbnailOfReadImage(std::move(dib), image, orientation, zoomed, width, height, bitCount,
                              buffer, length);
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
