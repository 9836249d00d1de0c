// The one registry of the image kinds the catalog and the tool know: the kind
// numbers of Tolva_CreateThumb, how a file of each kind is recognised (a signature
// at an offset, or its extension), the name `rastra info` prints, and which side
// reads it with which Rastra exports. Tolva32's reader table and the tool's are
// indexed by Kind and checked against this table at compile time
// (FollowsRegistry); tests/common holds the header constants, Tolva32's import
// list, the fuzz target's kinds and the API reference's list to it.
#pragma once

#include <stddef.h>

#include "include/tolva32.h"

namespace common {

// One per row of kImageKinds, in its order.
enum class Kind { Q0, PhotoCd, Bmp, HsiRaw, Jpeg, Png, Targa, Icon, Cursor, Count };
constexpr size_t kKindCount = size_t(Kind::Count);

// `length` bytes at `offset` from the start of a file; length 0: no signature.
struct Signature {
  size_t offset;
  const char* bytes;
  size_t length;
};

struct ImageKind {
  Kind kind;
  int number;             // TOLVA_KIND_*, or 0 for kinds that make no thumbnails
  const char* name;       // as `rastra info` prints it
  Signature signature;    // checked against the file's first bytes
  const char* extension;  // lower case with the dot
  // Raw Q0 pixels and Photo CD files may begin with anything, so their extension
  // is looked at before any signature.
  bool extensionFirst;
  // Icon and cursor directories have no fixed signature: a test of the first bytes.
  bool (*matches)(const unsigned char* head, size_t got);
  // The Rastra exports each side's reader calls, space-separated; null where that
  // side has no reader. Tolva32 binds Rastra by ordinal, so each export named for
  // it must be in tolva/rastra_imports.def, or the win32 link fails.
  const char* tolvaReads;
  const char* toolReads;
  bool rgbRead;  // a raw-pixel kind, taken by Tolva_vxRgbRead
};

// An icon (type 1) or cursor (type 2) directory of at least one image: 6 bytes.
constexpr size_t kDirectoryHeadBytes = 6;
constexpr bool IsDirectoryOf(int type, const unsigned char* head, size_t got) {
  return got >= kDirectoryHeadBytes && head[0] == 0 && head[1] == 0 && head[2] == type &&
         head[3] == 0 && (head[4] != 0 || head[5] != 0);
}
constexpr bool IsIconDirectory(const unsigned char* head, size_t got) {
  return IsDirectoryOf(1, head, got);
}
constexpr bool IsCursorDirectory(const unsigned char* head, size_t got) {
  return IsDirectoryOf(2, head, got);
}

// In the order they are tried: extension-first kinds, signatures, then the
// extensions of kinds without a signature, then the content tests. One row per
// kind, laid out as a table.
// clang-format off
constexpr ImageKind kImageKinds[] = {
//   kind           number               name        signature                    ext.    first
//   content test       Tolva32's reader calls            the tool's reader calls         raw pixels
    {Kind::Q0,      TOLVA_KIND_Q0,       "Q0",       {},                          ".q0",  true,
     nullptr,           "Q0Read",                         "Q0Read",                       true},
    {Kind::PhotoCd, TOLVA_KIND_PHOTO_CD, "Photo CD", {},                          ".pcd", true,
     nullptr,           "PcdRead",                        "PcdRead DibQueryBitCount",     true},
    {Kind::Bmp,     TOLVA_KIND_BMP,      "BMP",      {0, "BM", 2},                ".bmp", false,
     nullptr,           "DibReadEx PaletteSize",          "DibReadEx PaletteSize",        false},
    {Kind::HsiRaw,  TOLVA_KIND_HSI_RAW,  "HSI raw",  {0, "mhwanh", 6},            ".raw", false,
     nullptr,           "RawRead",                        "RawRead",                      true},
    {Kind::Jpeg,    TOLVA_KIND_JPEG,     "JPEG",     {0, "\xFF\xD8", 2},          ".jpg", false,
     nullptr,           "JpgDecMainEx JpgDecCommentFree", "JpgDecMainEx JpgDecGetSpecEx", false},
    {Kind::Png,     TOLVA_KIND_PNG,      "PNG",      {0, "\x89PNG\r\n\x1a\n", 8}, ".png", false,
     nullptr,           "DibMemAllocEx",                  "DibMemAllocEx",                false},
    {Kind::Targa,   TOLVA_KIND_TARGA,    "Targa",    {},                          ".tga", false,
     nullptr,           "Targa24Read",                    "Targa24Read",                  true},
    {Kind::Icon,    0,                   "icon",     {},                          ".ico", false,
     IsIconDirectory,   nullptr,                          "IcoGetData IcoGetInfo",        false},
    {Kind::Cursor,  0,                   "cursor",   {},                          ".cur", false,
     IsCursorDirectory, nullptr,                          "IcoGetData IcoGetInfo",        false},
};
// clang-format on
static_assert(sizeof kImageKinds / sizeof kImageKinds[0] == kKindCount, "one row per Kind");

constexpr bool RowsInKindOrder() {
  for (size_t i = 0; i < kKindCount; i++) {
    if (kImageKinds[i].kind != Kind(i)) return false;
  }
  return true;
}
static_assert(RowsInKindOrder(), "the rows follow the Kind enumeration");

constexpr const ImageKind& KindInfo(Kind kind) { return kImageKinds[size_t(kind)]; }

// The bytes a caller reads from a file's start so that every signature and content
// test sees all it looks at.
constexpr size_t LongestSignature() {
  size_t longest = kDirectoryHeadBytes;
  for (const ImageKind& k : kImageKinds) {
    size_t end = k.signature.offset + k.signature.length;
    if (end > longest) longest = end;
  }
  return longest;
}
constexpr size_t kLongestSignature = LongestSignature();

// Whether a side's reader table has one row per kind in the registry's order (a
// member `kind`), with a reader (a member `read`) exactly where the registry names
// one for that side (`side`: &ImageKind::tolvaReads or &ImageKind::toolReads).
// For a static_assert beside the table.
template <typename Row, size_t N>
constexpr bool FollowsRegistry(const Row (&rows)[N], const char* ImageKind::*side) {
  if (N != kKindCount) return false;
  for (size_t i = 0; i < N; i++) {
    if (rows[i].kind != kImageKinds[i].kind) return false;
    if ((rows[i].read != nullptr) != (kImageKinds[i].*side != nullptr)) return false;
  }
  return true;
}

// Whether a signature lies in the first `got` bytes `head`.
bool HasSignature(const Signature& signature, const unsigned char* head, size_t got);

// Whether `path` ends with `extension` (lower case, with the dot), in any case.
bool HasExtension(const char* path, const char* extension);

// The kind of a file from its name and first bytes (kLongestSignature of them, or
// as many as the file has), or null.
const ImageKind* RecogniseKind(const char* path, const unsigned char* head, size_t got);

// The kind a Tolva_CreateThumb kind number names, or null (0 and unknown numbers).
const ImageKind* KindOfNumber(int number);

}  // namespace common
