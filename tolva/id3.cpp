// ID3 version 1 tags: the last 128 bytes of an MP3 file.
#include <string.h>

#include "include/tolva32.h"
#include "platform/owners.h"

namespace tolva {
namespace {

constexpr int kTagBytes = 128;
constexpr char kSignature[] = "TAG";  // in capitals; "tag" is no signature
constexpr int kSignatureBytes = 3;

struct Field {
  int offset;
  int width;
};
constexpr Field kTitle{3, 30};
constexpr Field kArtist{33, 30};
constexpr Field kAlbum{63, 30};
constexpr Field kYear{93, 4};
constexpr Field kComment{97, 30};
constexpr int kGenreOffset = 127;

typedef BYTE Tag[kTagBytes];

// Reads the file's last 128 bytes into `tag` and its length into *length
// (HFILE_ERROR when it cannot be told); false for a file shorter than a tag. The
// 16-bit-era calls count in a LONG, so a file of 2 GiB or more has no tag here.
bool ReadLastBytes(HFILE file, Tag tag, LONG* length) {
  *length = _llseek(file, 0, FILE_END);
  if (*length == HFILE_ERROR || *length < kTagBytes) return false;
  if (_llseek(file, *length - kTagBytes, FILE_BEGIN) == HFILE_ERROR) return false;
  return _lread(file, tag, kTagBytes) == UINT(kTagBytes);
}

bool HasSignature(const Tag tag) { return memcmp(tag, kSignature, kSignatureBytes) == 0; }

// The field's bytes as they stand, then a zero: `buffer` holds width + 1 bytes.
void CopyFieldOut(const Tag tag, Field field, LPSTR buffer) {
  memset(buffer, 0, size_t(field.width) + 1);
  memcpy(buffer, tag + field.offset, size_t(field.width));
}

// Up to `width` bytes of the text; the rest of the field keeps its spaces.
void CopyFieldIn(LPCSTR text, Field field, Tag tag) {
  if (text == nullptr) return;
  for (int i = 0; i < field.width && text[i] != '\0'; ++i) tag[field.offset + i] = BYTE(text[i]);
}

}  // namespace
}  // namespace tolva

using namespace tolva;

int TOLVA_API Tolva_GetID3Tag(LPCSTR fileName, LPSTR title, LPSTR artist, LPSTR album,
                              LPSTR comment, LPSTR year, int* genre) {
  win32::OwnedFile file(_lopen(fileName, OF_READ | OF_SHARE_DENY_WRITE));
  if (!file.ok()) return -1;
  Tag tag;
  LONG length = 0;
  if (!ReadLastBytes(file.get(), tag, &length) || !HasSignature(tag)) return 0;
  CopyFieldOut(tag, kTitle, title);
  CopyFieldOut(tag, kArtist, artist);
  CopyFieldOut(tag, kAlbum, album);
  CopyFieldOut(tag, kComment, comment);
  CopyFieldOut(tag, kYear, year);
  *genre = tag[kGenreOffset];
  return 1;
}

int TOLVA_API Tolva_SetID3Tag(LPCSTR fileName, LPCSTR title, LPCSTR artist, LPCSTR album,
                              LPCSTR comment, LPCSTR year, int genre) {
  Tag tag;
  memset(tag, ' ', sizeof tag);
  memcpy(tag, kSignature, kSignatureBytes);
  CopyFieldIn(title, kTitle, tag);
  CopyFieldIn(artist, kArtist, tag);
  CopyFieldIn(album, kAlbum, tag);
  CopyFieldIn(year, kYear, tag);
  CopyFieldIn(comment, kComment, tag);
  tag[kGenreOffset] = BYTE(genre & 0xFF);

  win32::OwnedFile file(_lopen(fileName, OF_READWRITE | OF_SHARE_DENY_WRITE));
  if (!file.ok()) return 0;
  Tag existing;
  LONG length = 0;
  bool tagged = ReadLastBytes(file.get(), existing, &length) && HasSignature(existing);
  // Over the existing tag, or appended at the end.
  LONG position = tagged ? length - kTagBytes : length;
  if (length == HFILE_ERROR || _llseek(file.get(), position, FILE_BEGIN) != position) return 0;
  // A tag written short is a failure, not a success.
  UINT written = _lwrite(file.get(), reinterpret_cast<LPCCH>(tag), kTagBytes);
  return written == UINT(kTagBytes) ? 1 : 0;
}
