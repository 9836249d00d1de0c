// Recognising a file's kind from the registry (common/image_kinds.h).
#include "common/image_kinds.h"

#include <string.h>

namespace common {

bool HasSignature(const Signature& signature, const unsigned char* head, size_t got) {
  // The length test must come first: it keeps memcmp inside the bytes read, and without it an
  // empty signature would match every file.
  return signature.length > 0 && got >= signature.offset + signature.length &&
         memcmp(head + signature.offset, signature.bytes, signature.length) == 0;
}

bool HasExtension(const char* path, const char* extension) {
  size_t length = strlen(path), wanted = strlen(extension);
  if (length < wanted) return false;
  const char* tail = path + length - wanted;
  for (size_t i = 0; i < wanted; i++) {
    char c = tail[i];
    // Only the path's letters are folded, so an upper-case letter in `extension` would never
    // match.
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != extension[i]) return false;
  }
  return true;
}

const ImageKind* RecogniseKind(const char* path, const unsigned char* head, size_t got) {
  for (const ImageKind& k : kImageKinds) {
    if (k.extensionFirst && HasExtension(path, k.extension)) return &k;
  }
  for (const ImageKind& k : kImageKinds) {
    if (HasSignature(k.signature, head, got)) return &k;
  }
  for (const ImageKind& k : kImageKinds) {
    // Targa alone passes this filter today. It goes before the content tests because an
    // uncompressed Targa file can begin 00 00 02 00, as a cursor directory does.
    if (k.signature.length == 0 && k.matches == nullptr && !k.extensionFirst &&
        HasExtension(path, k.extension)) {
      return &k;
    }
  }
  for (const ImageKind& k : kImageKinds) {
    if (k.matches != nullptr && k.matches(head, got)) return &k;
  }
  return nullptr;
}

const ImageKind* KindOfNumber(int number) {
  for (const ImageKind& k : kImageKinds) {
    // Icon and cursor rows both carry 0, so without the first test number 0 would return the icon
    // row.
    if (k.number != 0 && k.number == number) return &k;
  }
  return nullptr;
}

}  // namespace common
