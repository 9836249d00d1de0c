// wsprintfA for non-Windows builds.
//
// It knows what the Windows call knows: %c, %d, %i, %u, %x, %X, %s and %%, with the
// flags '-', '0' and '#', a width, a precision and the size prefixes 'l' and 'h'
// (an int is 32 bits either way, as a Windows LONG). There is no floating point
// and no '*' width. A null %s prints "(null)". As on Windows the output stops at
// 1024 characters with its terminating zero; the result is the count of
// characters stored, the zero not included, or 1024 when the output filled the
// buffer (1023 characters or more, cut to 1023).
#pragma once

#include "types.h"

WIN32_API int wsprintfA(LPSTR output, LPCSTR format, ...);
