// PNG decoding through stb_image, with the checks every reader of this tree makes
// before it allocates (see png_decode.h).
#include "common/png_decode.h"

#include <string.h>

#include "common/limits.h"
#include "common/read_handle.h"
#include "include/rastra.h"
#include "common/png_rows.h"
#include "include/rastra_status.h"
#include "platform/dib_format.h"
#include "platform/owners.h"

namespace common {

using win32::GlobalLockGuard;
using win32::kInfoHeaderSize;
using win32::RowStride;

namespace {

// stb_image's blocks come from GlobalAlloc, fixed (the handle is the address), so
// that a failing allocation reaches the decoder as it reaches any other reader. No
// block may exceed what a 32-bit process can be given.
constexpr size_t kMaxBlock = kMaxBlockSize;

// Whether a block was refused since the decode began: stb_image reports some of
// these failures with no reason, or with a reason of the data's, and the caller
// is told "no memory" (-2) for them, not "damaged".
bool g_allocationFailed = false;

void* PngAlloc(size_t bytes) {
  void* block = bytes > kMaxBlock ? nullptr : GlobalAlloc(GMEM_FIXED, bytes == 0 ? 1 : bytes);
  if (block == nullptr) g_allocationFailed = true;
  return block;
}

void PngFree(void* block) {
  if (block != nullptr) GlobalFree(static_cast<HGLOBAL>(block));
}

void* PngRealloc(void* block, size_t oldBytes, size_t newBytes) {
  void* grown = PngAlloc(newBytes);
  if (grown == nullptr) return nullptr;  // stb keeps and frees the old block
  if (block != nullptr) {
    memcpy(grown, block, oldBytes < newBytes ? oldBytes : newBytes);
    PngFree(block);
  }
  return grown;
}

}  // namespace
}  // namespace common

// The PNG reader only (its inflate included), from memory, no floating point.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MALLOC(bytes) common::PngAlloc(bytes)
#define STBI_FREE(block) common::PngFree(block)
#define STBI_REALLOC_SIZED(block, oldBytes, newBytes) common::PngRealloc(block, oldBytes, newBytes)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace common {
namespace {

constexpr BYTE kSignature[kPngSignatureSize] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kMaxChunk = 0x7FFFFFFF;  // chunk lengths and sizes are 31-bit

uint32_t Be32(const BYTE* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool IsType(const BYTE* chunk, const char* type) { return memcmp(chunk + 4, type, 4) == 0; }

// The bit depths each colour type allows.
bool ValidDepth(int colourType, int depth) {
  switch (colourType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

// What a walk over the chunks found: whether it reached IEND with every chunk
// whole, and the bytes of compressed image data (IDAT) on the way.
struct ChunkWalk {
  bool complete = false;
  uint64_t compressed = 0;
  bool emptyIdatFirst = false;   // a zero-length IDAT before any data
  const char* badCrc = nullptr;  // the first critical chunk whose CRC is wrong
};

// The CRC-32 of PNG chunks (ISO 3309, the polynomial reflected), by a table.
uint32_t ChunkCrc(const BYTE* bytes, size_t size) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    made = true;
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; i++) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// The critical chunks, whose CRC is checked as libpng does by default; an
// ancillary chunk with a wrong CRC is skipped by the decoder all the same.
const char* CriticalChunkName(const BYTE* chunk) {
  static const char* const kCritical[] = {"IHDR", "PLTE", "IDAT", "IEND"};
  for (const char* name : kCritical) {
    if (IsType(chunk, name)) return name;
  }
  return nullptr;
}

ChunkWalk WalkChunks(const BYTE* data, size_t size) {
  ChunkWalk walk;
  size_t at = kPngSignatureSize;
  while (size - at >= 12) {
    uint32_t length = Be32(data + at);
    if (length > kMaxChunk || length > size - at - 12) return walk;
    const char* critical = CriticalChunkName(data + at);
    if (critical != nullptr && walk.badCrc == nullptr &&
        ChunkCrc(data + at + 4, size_t(length) + 4) != Be32(data + at + 8 + length)) {
      walk.badCrc = critical;
    }
    if (IsType(data + at, "IDAT")) {
      if (length == 0 && walk.compressed == 0) walk.emptyIdatFirst = true;
      walk.compressed += length;
    }
    if (IsType(data + at, "IEND")) {
      walk.complete = true;
      return walk;
    }
    at += 12 + size_t(length);
  }
  return walk;
}

// Deflate turns at most 258 bytes into 2 bits of a fixed code, so a stream of n
// bytes cannot inflate to more than about 1032 n. The filtered rows of a picture
// (a filter byte, then the row's packed samples) take h (1 + ceil(w c d / 8))
// bytes; interlacing regroups them into passes, which it keeps within a factor 2.
// A header promising more than its compressed data could hold is a cut-off or
// forged file, refused before the decoder allocates for it.
bool CompressedDataCanHold(const PngHeader& header, uint64_t compressed) {
  uint64_t rowBits =
      uint64_t(header.width) * PngSamplesPerPixel(header.colourType) * header.bitDepth;
  uint64_t filtered = (1 + (rowBits + 7) / 8) * header.height;
  return filtered / (2 * 1032) <= compressed + 64;
}

// stb_image copies a zero-length IDAT that comes before any data from a null
// buffer (a memcpy of 0 bytes from null: undefined behaviour). Such chunks carry
// nothing, so the decoder is given a copy without them (the file's chunks are
// known to be whole and to end with IEND). Null when the copy cannot be made.
BYTE* WithoutEmptyIdat(const BYTE* data, size_t size, size_t* copied) {
  BYTE* copy = static_cast<BYTE*>(PngAlloc(size));
  if (copy == nullptr) return nullptr;
  memcpy(copy, data, kPngSignatureSize);
  size_t out = kPngSignatureSize;
  for (size_t at = kPngSignatureSize; size - at >= 12;) {
    size_t chunk = 12 + size_t(Be32(data + at));
    if (!(IsType(data + at, "IDAT") && chunk == 12)) {
      memcpy(copy + out, data + at, chunk);
      out += chunk;
    }
    if (IsType(data + at, "IEND")) break;
    at += chunk;
  }
  *copied = out;
  return copy;
}

// Runs the decoder; null on any refusal, the reason in stbi_failure_reason.
stbi_uc* RunDecoder(const BYTE* data, size_t size, int* width, int* height) {
  int channels = 0;
  return stbi_load_from_memory(data, int(size), width, height, &channels, 4);
}

}  // namespace

bool HasPngSignature(const BYTE* data, size_t size) {
  return size >= kPngSignatureSize && memcmp(data, kSignature, kPngSignatureSize) == 0;
}

bool ReadPngHeader(const BYTE* data, size_t size, PngHeader* header) {
  // Signature, then IHDR: length 13, type, 13 bytes of fields (the CRC not needed).
  if (!HasPngSignature(data, size) || size < kPngSignatureSize + 8 + 13) return false;
  const BYTE* chunk = data + kPngSignatureSize;
  if (Be32(chunk) != 13 || !IsType(chunk, "IHDR")) return false;
  const BYTE* fields = chunk + 8;
  PngHeader h;
  h.width = Be32(fields);
  h.height = Be32(fields + 4);
  h.bitDepth = fields[8];
  h.colourType = fields[9];
  h.interlaced = fields[12] == 1;
  if (h.width == 0 || h.height == 0 || h.width > kMaxChunk || h.height > kMaxChunk ||
      !ValidDepth(h.colourType, h.bitDepth) || fields[10] != 0 || fields[11] != 0 ||
      fields[12] > 1) {
    return false;
  }
  *header = h;
  return true;
}

const char* PngColourTypeName(int colourType) {
  switch (colourType) {
    case 0:
      return "grey";
    case 2:
      return "RGB";
    case 3:
      return "palette";
    case 4:
      return "grey+alpha";
    case 6:
      return "RGBA";
    default:
      return "unknown";
  }
}

int PngSamplesPerPixel(int colourType) {
  switch (colourType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

bool FitsInImageBlock(const PngHeader& header, int bytesPerPixel, int extra) {
  uint64_t stride = (uint64_t(header.width) * bytesPerPixel + 3) / 4 * 4;
  return stride <= kMaxBlock && stride * header.height + extra <= kMaxBlock;
}

void PngPixels::Reset() {
  PngFree(rgba_);
  rgba_ = nullptr;
  width_ = height_ = 0;
}

void PngPixels::Take(BYTE* rgba, int width, int height) {
  Reset();
  rgba_ = rgba;
  width_ = width;
  height_ = height;
}

namespace {

// The reason of a decode refused as corrupt, for messages.
const char* DamageReason(const ChunkWalk& walk) {
  if (walk.badCrc != nullptr) {
    if (strcmp(walk.badCrc, "IHDR") == 0) return "wrong CRC of the IHDR chunk";
    if (strcmp(walk.badCrc, "PLTE") == 0) return "wrong CRC of the PLTE chunk";
    if (strcmp(walk.badCrc, "IDAT") == 0) return "wrong CRC of an IDAT chunk";
    return "wrong CRC of the IEND chunk";
  }
  const char* reason = stbi_failure_reason();
  return reason != nullptr ? reason : "the image data cannot be decoded";
}

// The checks before either decoder runs: the header, the caller's cap (and, for the
// whole-image decoder, its own RGBA picture's block), the chunks whole, the
// compressed data able to hold the picture, the critical chunks' CRCs. Ok to go on.
PngStatus CheckBeforeDecoding(const BYTE* data, size_t size, PngFits fits, bool wholeImage,
                              PngHeader* header, ChunkWalk* walk, const char** reason) {
  if (!ReadPngHeader(data, size, header)) {
    // A signature with the file ending inside the header is a cut-off PNG.
    bool cut = HasPngSignature(data, size) && size < kPngSignatureSize + 8 + 13;
    return cut ? PngStatus::Truncated : PngStatus::NotPng;
  }
  if (!fits(*header) || (wholeImage && !FitsInImageBlock(*header, 4, 0))) {
    return PngStatus::TooLarge;
  }
  *walk = WalkChunks(data, size);
  if (!walk->complete || !CompressedDataCanHold(*header, walk->compressed)) {
    return PngStatus::Truncated;
  }
  if (walk->badCrc != nullptr) {
    *reason = DamageReason(*walk);
    return PngStatus::Corrupt;
  }
  if (size > kMaxBlock) return PngStatus::TooLarge;
  return PngStatus::Ok;
}

}  // namespace

PngStatus DecodePng(const BYTE* data, size_t size, PngFits fits, PngPixels* pixels,
                    const char** reason) {
  const char* unused;
  if (reason == nullptr) reason = &unused;
  *reason = nullptr;
  PngHeader header;
  ChunkWalk walk;
  PngStatus checked = CheckBeforeDecoding(data, size, fits, true, &header, &walk, reason);
  if (checked != PngStatus::Ok) return checked;
  g_allocationFailed = false;
  int width = 0, height = 0;
  stbi_uc* rgba;
  if (walk.emptyIdatFirst) {
    size_t copiedSize = 0;
    BYTE* copy = WithoutEmptyIdat(data, size, &copiedSize);
    if (copy == nullptr) return PngStatus::OutOfMemory;
    rgba = RunDecoder(copy, copiedSize, &width, &height);
    PngFree(copy);
  } else {
    rgba = RunDecoder(data, size, &width, &height);
  }
  if (rgba == nullptr) {
    // The decoder says "out of memory" through its reason, or not at all (a block
    // it could not have): refused blocks are counted here. Any other refusal of a
    // file whose chunks are all there is a corrupt stream.
    bool memory = g_allocationFailed || (stbi_failure_reason() != nullptr &&
                                         strcmp(stbi_failure_reason(), "outofmem") == 0);
    if (memory) return PngStatus::OutOfMemory;
    *reason = DamageReason(walk);
    return PngStatus::Corrupt;
  }
  pixels->Take(rgba, width, height);
  return PngStatus::Ok;
}

namespace {

// A channel over white: (c a + 255 (255 - a) + 127) / 255, rounded to nearest.
inline BYTE OverWhite(BYTE channel, BYTE alpha) {
  return BYTE((channel * alpha + 255 * (255 - alpha) + 127) / 255);
}

bool FitsPicture(const PngHeader& header) { return FitsInImageBlock(header, 3, kInfoHeaderSize); }

// The whole file in a new block; a status.
int ReadWholeFile(LPCSTR fileName, HGLOBAL* block, DWORD* size) {
  ReadHandle file(fileName);
  if (!file.ok()) return RASTRA_FILE_OPEN_FAILED;
  if (!file.Size(size) || *size > kMaxBlock) return RASTRA_OUT_OF_MEMORY;
  if (*size < kPngSignatureSize) return RASTRA_READ_ERROR;
  HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, *size);
  if (data == nullptr) return RASTRA_OUT_OF_MEMORY;
  bool read;
  {
    GlobalLockGuard lock(data);
    read = file.ReadExactly(lock.data(), *size);
  }
  if (!read) {
    GlobalFree(data);
    return RASTRA_READ_ERROR;
  }
  *block = data;
  return RASTRA_OK;
}

// Pictures whose 24-bit image passes this size are decoded row by row into it:
// the whole-image decoder would hold its inflated data and an RGBA copy beside
// the image (2.3 times the image at its peak). Below it, that overhead is a few
// megabytes, and pictures keep the decoder they have always had.
constexpr uint64_t kRowByRowFrom = uint64_t(4) << 20;

// The rows a picture's pixels go to: on white, bottom-up.
class PictureRows : public PngRowSink {
 public:
  PictureRows(BYTE* bits, size_t stride, uint32_t height)
      : bits_(bits), stride_(stride), height_(height) {}
  void Pixels(uint32_t y, uint32_t x0, uint32_t step, const BYTE* rgba, uint32_t count) override {
    BYTE* row = bits_ + size_t(height_ - 1 - y) * stride_;
    for (uint32_t i = 0; i < count; i++, rgba += 4) {
      BYTE* to = row + size_t(x0 + i * step) * 3;
      to[0] = OverWhite(rgba[2], rgba[3]);
      to[1] = OverWhite(rgba[1], rgba[3]);
      to[2] = OverWhite(rgba[0], rgba[3]);
    }
  }

 private:
  BYTE* bits_;
  size_t stride_;
  uint32_t height_;
};

// Whether the picture goes row by row: large enough, and nothing in it that only
// the whole-image decoder knows.
bool GoesRowByRow(const BYTE* data, size_t size) {
  PngHeader header;
  if (!ReadPngHeader(data, size, &header)) return false;
  uint64_t image = uint64_t(RowStride(int(header.width), 24)) * header.height;
  return image >= kRowByRowFrom && !NeedsWholeImageDecoder(data, size);
}

// Decodes a large picture straight into a new 24-bit image; a status.
int DecodeRowByRow(const BYTE* data, size_t size, HGLOBAL* dib, PngHeader* header,
                   const char** reason) {
  ChunkWalk walk;
  PngStatus status = CheckBeforeDecoding(data, size, FitsPicture, false, header, &walk, reason);
  if (status == PngStatus::Ok) {
    HGLOBAL image = DibMemAllocEx(int(header->width), int(header->height), 24);
    if (image == nullptr) return RASTRA_OUT_OF_MEMORY;
    {
      GlobalLockGuard lock(image);
      PictureRows rows(lock.data() + kInfoHeaderSize, size_t(RowStride(int(header->width), 24)),
                       header->height);
      status = DecodePngRows(data, size, *header, &rows, reason);
    }
    if (status == PngStatus::Ok) {
      *dib = image;
      return RASTRA_OK;
    }
    GlobalFree(image);
  }
  return PngStatusCode(status, RASTRA_ICON_BAD_FILE);
}

int DecodeBlock(HGLOBAL block, DWORD size, PngPixels* pixels, const char** reason) {
  GlobalLockGuard lock(block);
  if (!lock) return RASTRA_OUT_OF_MEMORY;
  PngStatus status = DecodePng(lock.data(), size, FitsPicture, pixels, reason);
  // Without the signature the file is no PNG at all, the family's -20; with it, a
  // header that is not valid is damage like any other.
  if (status == PngStatus::NotPng && !HasPngSignature(lock.data(), size)) {
    return RASTRA_BMP_BAD_FORMAT;
  }
  if (status == PngStatus::NotPng) *reason = "no valid IHDR chunk after the signature";
  return PngStatusCode(status, RASTRA_ICON_BAD_FILE);
}

}  // namespace

// A new image straight from DibMemAllocEx: its rows are where it puts them.
HGLOBAL PngPixelsToDib24(const PngPixels& pixels) {
  HGLOBAL dib = DibMemAllocEx(pixels.width(), pixels.height(), 24);
  if (dib == nullptr) return nullptr;
  GlobalLockGuard lock(dib);
  size_t stride = size_t(RowStride(pixels.width(), 24));
  BYTE* bottom = lock.data() + kInfoHeaderSize;
  for (int y = 0; y < pixels.height(); y++) {
    const BYTE* from = pixels.rgba() + size_t(y) * pixels.width() * 4;
    BYTE* to = bottom + size_t(pixels.height() - 1 - y) * stride;
    for (int x = 0; x < pixels.width(); x++, from += 4, to += 3) {
      to[0] = OverWhite(from[2], from[3]);
      to[1] = OverWhite(from[1], from[3]);
      to[2] = OverWhite(from[0], from[3]);
    }
  }
  return dib;
}

HGLOBAL ReadPngPicture(LPCSTR fileName, int* width, int* height, int* status, const char** reason) {
  const char* unused;
  if (reason == nullptr) reason = &unused;
  *reason = nullptr;
  HGLOBAL block = nullptr;
  DWORD size = 0;
  PngPixels pixels;
  int result = ReadWholeFile(fileName, &block, &size);
  bool rowByRow = false;
  HGLOBAL large = nullptr;
  PngHeader header;
  if (result == RASTRA_OK) {
    GlobalLockGuard lock(block);
    rowByRow = lock && GoesRowByRow(lock.data(), size);
    if (rowByRow) result = DecodeRowByRow(lock.data(), size, &large, &header, reason);
  }
  if (rowByRow) {
    GlobalFree(block);
    if (status != nullptr) *status = result;
    if (result != RASTRA_OK) return nullptr;
    if (width != nullptr) *width = int(header.width);
    if (height != nullptr) *height = int(header.height);
    return large;
  }
  if (result == RASTRA_OK) {
    result = DecodeBlock(block, size, &pixels, reason);
    GlobalFree(block);
  }
  HGLOBAL dib = nullptr;
  if (result == RASTRA_OK) {
    dib = PngPixelsToDib24(pixels);
    if (dib == nullptr) result = RASTRA_OUT_OF_MEMORY;
  }
  // Null out-pointers are not written, as with every reader.
  if (status != nullptr) *status = result;
  if (dib == nullptr) return nullptr;
  if (width != nullptr) *width = pixels.width();
  if (height != nullptr) *height = pixels.height();
  return dib;
}

int PngStatusCode(PngStatus status, int corrupt) {
  switch (status) {
    case PngStatus::Ok:
      return RASTRA_OK;
    case PngStatus::TooLarge:
    case PngStatus::OutOfMemory:
      return RASTRA_OUT_OF_MEMORY;
    case PngStatus::Truncated:
      return RASTRA_READ_ERROR;
    default:
      return corrupt;
  }
}

}  // namespace common
