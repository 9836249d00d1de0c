// Reading image files by kind through Rastra, for the thumbnails and for the
// catalog's readers (Tolva_vxJpgRead, Tolva_vxDibRead, Tolva_vxRgbRead).
#include "common/image_kinds.h"
#include "common/png_decode.h"
#include "include/rastra.h"
#include "include/tolva32.h"
#include "tolva/images.h"

namespace tolva {

namespace {

// BMP files are taken uncompressed or with bit fields only: the thumbnail and
// scan-buffer code reads their rows directly.
bool IsUncompressed(HGLOBAL dib) {
  LockedImage image(dib);
  return image.ok() &&
         (image.header()->biCompression == BI_RGB || image.header()->biCompression == BI_BITFIELDS);
}

HGLOBAL ReadJpeg(LPCSTR fileName, ImageRead* read, int* status) {
  HGLOBAL dib = JpgDecMainEx(fileName, &read->width, &read->height, status);
  // Only after a decode of ours: a failed one may be a refusal because an
  // incremental decode holds the codec, whose comments are not ours to free.
  if (dib != nullptr) JpgDecCommentFree();
  return dib;
}

HGLOBAL ReadBmp(LPCSTR fileName, ImageRead* read, int* status) {
  HGLOBAL dib = DibReadEx(fileName, &read->width, &read->height, &read->bitCount, status);
  if (dib != nullptr && !IsUncompressed(dib)) {
    GlobalFree(dib);
    dib = nullptr;
  }
  return dib;
}

HGLOBAL ReadTarga(LPCSTR fileName, ImageRead* read, int* status) {
  return Targa24Read(fileName, &read->width, &read->height, status);
}

HGLOBAL ReadPhotoCd(LPCSTR fileName, ImageRead* read, int* status) {
  return PcdRead(fileName, TOLVA_PHOTO_CD_RESOLUTION, nullptr, &read->width, &read->height, status);
}

HGLOBAL ReadQ0(LPCSTR fileName, ImageRead* read, int* status) {
  return Q0Read(fileName, &read->width, &read->height, &read->bitCount, status);
}

HGLOBAL ReadHsiRaw(LPCSTR fileName, ImageRead* read, int* status) {
  return RawRead(fileName, &read->width, &read->height, &read->bitCount, status);
}

HGLOBAL ReadPng(LPCSTR fileName, ImageRead* read, int* status) {
  return common::ReadPngPicture(fileName, &read->width, &read->height, status);
}

// Tolva32's reader of each kind, in the registry's order (common/image_kinds.h):
// every kind with a thumbnail number has one.
using common::Kind;
constexpr struct {
  Kind kind;
  HGLOBAL (*read)(LPCSTR fileName, ImageRead* read, int* status);
} kReaders[] = {
    {Kind::Q0, ReadQ0},         {Kind::PhotoCd, ReadPhotoCd}, {Kind::Bmp, ReadBmp},
    {Kind::HsiRaw, ReadHsiRaw}, {Kind::Jpeg, ReadJpeg},       {Kind::Png, ReadPng},
    {Kind::Targa, ReadTarga},   {Kind::Icon, nullptr},        {Kind::Cursor, nullptr},
};
static_assert(common::FollowsRegistry(kReaders, &common::ImageKind::tolvaReads),
              "one reader per kind the registry gives Tolva32, in its order");

}  // namespace

HGLOBAL ReadImageOfKind(LPCSTR fileName, int kind, ImageRead* read) {
  int status = 0;
  read->bitCount = 24;
  const common::ImageKind* known = common::KindOfNumber(kind);
  if (known == nullptr || kReaders[size_t(known->kind)].read == nullptr) return nullptr;
  return kReaders[size_t(known->kind)].read(fileName, read, &status);
}

void StoreRead(const ImageRead& read, int* width, int* height, int* bitCount) {
  if (width != nullptr) *width = read.width;
  if (height != nullptr) *height = read.height;
  if (bitCount != nullptr) *bitCount = read.bitCount;
}

namespace {

HGLOBAL ReadAndStore(LPCSTR fileName, int kind, int* width, int* height, int* bitCount) {
  ImageRead read;
  HGLOBAL dib = ReadImageOfKind(fileName, kind, &read);
  if (dib != nullptr) StoreRead(read, width, height, bitCount);
  return dib;
}

}  // namespace
}  // namespace tolva

using namespace tolva;

HGLOBAL TOLVA_API Tolva_vxJpgRead(LPCSTR fileName, int* width, int* height, int* bitCount) {
  return ReadAndStore(fileName, TOLVA_KIND_JPEG, width, height, bitCount);
}

HGLOBAL TOLVA_API Tolva_vxDibRead(LPCSTR fileName, int* width, int* height, int* bitCount) {
  return ReadAndStore(fileName, TOLVA_KIND_BMP, width, height, bitCount);
}

HGLOBAL TOLVA_API Tolva_vxRgbRead(LPCSTR fileName, int kind, int* width, int* height,
                                  int* bitCount) {
  // The raw-pixel kinds only; JPEG and BMP files have readers of their own.
  const common::ImageKind* known = common::KindOfNumber(kind);
  if (known == nullptr || !known->rgbRead) return nullptr;
  return ReadAndStore(fileName, kind, width, height, bitCount);
}
