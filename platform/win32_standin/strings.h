// Win32 string calls for non-Windows builds: the kernel's lstr... helpers, the
// character-stepping calls and the common dialogs' GetFileTitleA.
//
// Strings are single-byte here (no double-byte code pages), so CharPrevA and
// CharNextA step one byte. lstrcmpA and lstrcmpiA compare in byte order (ASCII
// case folding for the second); Windows compares with the user locale's word
// sort, which gives the same answer whenever only equality matters. A null
// source string counts as empty.
#pragma once

#include "types.h"

WIN32_API int lstrlenA(LPCSTR string);
WIN32_API LPSTR lstrcpyA(LPSTR destination, LPCSTR source);
WIN32_API LPSTR lstrcatA(LPSTR destination, LPCSTR source);
// Copies at most length - 1 characters and always terminates (for length >= 1).
WIN32_API LPSTR lstrcpynA(LPSTR destination, LPCSTR source, int length);
WIN32_API int lstrcmpA(LPCSTR first, LPCSTR second);
WIN32_API int lstrcmpiA(LPCSTR first, LPCSTR second);

// The character before `current`, or `start` itself when current is at start.
WIN32_API LPSTR CharPrevA(LPCSTR start, LPCSTR current);
// The character after `current`, or `current` itself at the terminating null.
WIN32_API LPSTR CharNextA(LPCSTR current);

// The file name part of `path` (after its last '\', '/' or ':'), copied into
// `title`: 0 on success; the size needed (with the null) when `size` is too small;
// -1 for a null or empty path, one that ends in a separator, or one holding any of
// the characters "*[]". The extension is kept.
WIN32_API short GetFileTitleA(LPCSTR path, LPSTR title, WORD size);
