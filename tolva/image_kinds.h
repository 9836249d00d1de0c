// The kinds of image file the catalog reads, in one table: the kind numbers of
// Tolva_CreateThumb, how a file of each kind is recognised (a signature at its
// start, or its extension), and the name the command-line tool prints. Tolva32's
// readers and the tool both look kinds up here; each keeps its own reader per
// kind number. Adding a kind is one row here, one reader in each of them.
#pragma once

#include <stddef.h>
#include <string.h>

#include "include/tolva32.h"

namespace tolva {

struct ImageKind {
  int number;             // TOLVA_KIND_*, or 0 for kinds that make no thumbnails
  const char* name;       // as `rastra info` prints it
  const char* signature;  // the file's first bytes, or null
  size_t signatureLength;
  const char* extension;  // lower case with the dot, or null
  // Raw Q0 pixels and Photo CD files may begin with anything, so their extension
  // is looked at before any signature.
  bool extensionFirst;
  // Icon and cursor directories have no fixed signature: a test of the first bytes.
  bool (*matches)(const unsigned char* head, size_t got);
};

// An icon (type 1) or cursor (type 2) directory of at least one image.
inline bool IsDirectoryOf(int type, const unsigned char* head, size_t got) {
  return got >= 6 && head[0] == 0 && head[1] == 0 && head[2] == type && head[3] == 0 &&
         (head[4] != 0 || head[5] != 0);
}
inline bool IsIconDirectory(const unsigned char* head, size_t got) {
  return IsDirectoryOf(1, head, got);
}
inline bool IsCursorDirectory(const unsigned char* head, size_t got) {
  return IsDirectoryOf(2, head, got);
}

// In the order they are tried: extension-first kinds, signatures, then the
// extensions of kinds without a signature, then the content tests.
constexpr ImageKind kImageKinds[] = {
    {TOLVA_KIND_Q0, "Q0", nullptr, 0, ".q0", true, nullptr},
    {TOLVA_KIND_PHOTO_CD, "Photo CD", nullptr, 0, ".pcd", true, nullptr},
    {TOLVA_KIND_BMP, "BMP", "BM", 2, ".bmp", false, nullptr},
    {TOLVA_KIND_HSI_RAW, "HSI raw", "mhwanh", 6, ".raw", false, nullptr},
    {TOLVA_KIND_JPEG, "JPEG", "\xFF\xD8", 2, ".jpg", false, nullptr},
    {TOLVA_KIND_PNG, "PNG", "\x89PNG\r\n\x1a\n", 8, ".png", false, nullptr},
    {TOLVA_KIND_TARGA, "Targa", nullptr, 0, ".tga", false, nullptr},
    {0, "icon", nullptr, 0, ".ico", false, IsIconDirectory},
    {0, "cursor", nullptr, 0, ".cur", false, IsCursorDirectory},
};

// The longest signature, so that a caller knows how many bytes to read.
constexpr size_t kLongestSignature = 8;

inline bool HasExtension(const char* path, const char* extension) {
  size_t length = strlen(path), wanted = strlen(extension);
  if (length < wanted) return false;
  const char* tail = path + length - wanted;
  for (size_t i = 0; i < wanted; i++) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != extension[i]) return false;
  }
  return true;
}

// The kind of a file from its name and first bytes, or null.
inline const ImageKind* RecogniseKind(const char* path, const unsigned char* head, size_t got) {
  for (const ImageKind& k : kImageKinds) {
    if (k.extensionFirst && HasExtension(path, k.extension)) return &k;
  }
  for (const ImageKind& k : kImageKinds) {
    if (k.signature != nullptr && got >= k.signatureLength &&
        memcmp(head, k.signature, k.signatureLength) == 0) {
      return &k;
    }
  }
  for (const ImageKind& k : kImageKinds) {
    if (k.signature == nullptr && k.matches == nullptr && !k.extensionFirst &&
        HasExtension(path, k.extension)) {
      return &k;
    }
  }
  for (const ImageKind& k : kImageKinds) {
    if (k.matches != nullptr && k.matches(head, got)) return &k;
  }
  return nullptr;
}

}  // namespace tolva
