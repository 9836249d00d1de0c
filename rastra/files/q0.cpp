// Q0 images: raw RGB rows without a header, their size in a companion text file.
#include "rastra/files/q0.h"

#include <limits.h>

#include "include/rastra.h"
#include "rastra/core/status.h"
#include "rastra/files/rgb_rows.h"

namespace rastra {
namespace {

// Room for any path the ANSI file calls open on Windows (MAX_PATH is 260) and for
// long POSIX paths; a longer name cannot have a companion that opens.
constexpr int kMaxCompanionPath = 4096;

bool IsDirectorySeparator(char c) { return c == '\\' || c == '/'; }

// What "%d" skips: the C locale's white space.
bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Characters of a file read in small pieces, with one character of look-ahead.
class TextReader {
 public:
  explicit TextReader(const ReadHandle& file) : file_(file) {
    DWORD size = 0;
    left_ = file.Size(&size) ? size : 0;
  }
  // The next character without taking it, or -1 at the end of the file.
  int Peek() {
    if (next_ == end_) Fill();
    return next_ == end_ ? -1 : *next_;
  }
  void Take() { next_++; }

 private:
  void Fill() {
    DWORD piece = left_ < sizeof buffer_ ? left_ : (DWORD)sizeof buffer_;
    if (!file_.ReadExactly(buffer_, piece)) piece = 0;
    left_ = piece == 0 ? 0 : left_ - piece;
    next_ = buffer_;
    end_ = buffer_ + piece;
  }
  const ReadHandle& file_;
  DWORD left_;  // bytes of the file not yet read
  BYTE buffer_[256];
  BYTE* next_ = buffer_;
  BYTE* end_ = buffer_;
};

bool ReadInt(TextReader& text, int* value) {
  while (IsSpace(text.Peek())) text.Take();
  bool negative = false;
  if (text.Peek() == '+' || text.Peek() == '-') {
    negative = text.Peek() == '-';
    text.Take();
  }
  if (!IsDigit(text.Peek())) return false;
  long long magnitude = 0;
  while (IsDigit(text.Peek())) {
    if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (text.Peek() - '0');
    text.Take();
  }
  if (negative) magnitude = -magnitude;
  *value = magnitude > INT_MAX ? INT_MAX : (magnitude < INT_MIN ? INT_MIN : (int)magnitude);
  return true;
}

HGLOBAL ReadQ0(LPCSTR fileName, int* width, int* height, int* status) {
  char companionName[kMaxCompanionPath];
  if (fileName == nullptr || !Q0CompanionName(fileName, companionName, sizeof companionName)) {
    *status = Q0BadFile;
    return nullptr;
  }
  {
    ReadHandle companion(companionName);
    if (!companion.ok() || !ReadQ0Size(companion, width, height)) {
      *status = Q0BadFile;
      return nullptr;
    }
  }
  ReadHandle image(fileName);
  if (!image.ok()) {
    *status = FileOpenFailed;
    return nullptr;
  }
  if (FileShorterThanRgb(FileSizeForCheck(image), 0, *width, *height)) {
    *status = Q0BadFile;
    return nullptr;
  }
  return ReadRgbRows(image, *width, *height, status);
}

}  // namespace

bool Q0CompanionName(LPCSTR path, char* companion, int capacity) {
  const char* end = path + lstrlenA(path);
  const char* extension = end;  // where ".IPR" goes
  // Backwards with CharPrevA, so that a double-byte character whose second byte
  // looks like '\' or '.' is never taken for one.
  for (const char* p = end; p > path;) {
    const char* previous = CharPrevA(path, p);
    if (IsDirectorySeparator(*previous)) break;
    if (*previous == '.') {
      extension = previous;
      break;
    }
    p = previous;
  }
  static const char kSuffix[] = ".IPR";
  long long stem = extension - path;
  if (stem + (long long)sizeof kSuffix > capacity) return false;
  lstrcpynA(companion, path, (int)stem + 1);
  lstrcatA(companion, kSuffix);
  return true;
}

bool ReadQ0Size(const ReadHandle& file, int* width, int* height) {
  TextReader text(file);
  return ReadInt(text, width) && ReadInt(text, height);
}

}  // namespace rastra

using namespace rastra;

HGLOBAL RASTRA_API Q0Read(LPCSTR fileName, int* width, int* height, int* bitCount, int* status) {
  int w = 0, h = 0, result = Ok;
  HGLOBAL dib = ReadQ0(fileName, &w, &h, &result);
  StoreStatus(status, result);
  if (dib != nullptr) {
    StoreStatus(width, w);
    StoreStatus(height, h);
    StoreStatus(bitCount, 24);
  }
  return dib;
}
