/*
 * Implements the string calls on plain char pointers, with no state kept between calls. Both
 * comparisons walk to the first difference and share Sign to reduce it to -1, 0 or 1.
 * GetFileTitleA scans back from the end of a path to its last separator and copies what follows.
 */
#include "platform/win32_standin/strings.h"

#include <string.h>

namespace {

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

int Sign(int difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

bool IsTitleSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

}  // namespace

int lstrlenA(LPCSTR string) { return string == nullptr ? 0 : (int)strlen(string); }

LPSTR lstrcpyA(LPSTR destination, LPCSTR source) {
  if (destination == nullptr) return nullptr;
  strcpy(destination, source == nullptr ? "" : source);
  return destination;
}

LPSTR lstrcatA(LPSTR destination, LPCSTR source) {
  if (destination == nullptr) return nullptr;
  strcat(destination, source == nullptr ? "" : source);
  return destination;
}

LPSTR lstrcpynA(LPSTR destination, LPCSTR source, int length) {
  if (destination == nullptr || length <= 0) return destination;
  int i = 0;
  if (source != nullptr) {
    // One place is held back for the terminator: length 4 copies "hel" from "hello", and length 1
    // stores only the null.
    for (; i < length - 1 && source[i] != '\0'; i++) destination[i] = source[i];
  }
  destination[i] = '\0';
  return destination;
}

int lstrcmpA(LPCSTR first, LPCSTR second) {
  // Unsigned bytes make characters from 0x80 up sort after ASCII; as a signed char, 0xE9 would be
  // negative and sort before 'a'.
  const unsigned char* a = reinterpret_cast<const unsigned char*>(first ? first : "");
  const unsigned char* b = reinterpret_cast<const unsigned char*>(second ? second : "");
  while (*a != 0 && *a == *b) a++, b++;
  return Sign(int(*a) - int(*b));
}

int lstrcmpiA(LPCSTR first, LPCSTR second) {
  const char* a = first ? first : "";
  const char* b = second ? second : "";
  while (*a != 0 && FoldCase(*a) == FoldCase(*b)) a++, b++;
  return Sign(int((unsigned char)FoldCase(*a)) - int((unsigned char)FoldCase(*b)));
}

LPSTR CharPrevA(LPCSTR start, LPCSTR current) {
  return const_cast<LPSTR>(current > start ? current - 1 : start);
}

LPSTR CharNextA(LPCSTR current) {
  return const_cast<LPSTR>(*current != '\0' ? current + 1 : current);
}

short GetFileTitleA(LPCSTR path, LPSTR title, WORD size) {
  if (path == nullptr || path[0] == '\0' || strpbrk(path, "*[]") != nullptr) return -1;
  size_t length = strlen(path);
  if (IsTitleSeparator(path[length - 1])) return -1;
  const char* name = path + length;
  while (name > path && !IsTitleSeparator(name[-1])) name--;
  size_t needed = strlen(name) + 1;
  // The count includes the null, so "C:\dir\a.txt" needs 6, and a size of 5 returns 6 with title
  // untouched. A count above 0x7FFF does not fit the short result.
  if (needed > size || title == nullptr) return needed > 0x7FFF ? -1 : (short)needed;
  memcpy(title, name, needed);
  return 0;
}
