/* The Win32 types and calls that rastra.h and tolva32.h are written against.
 *
 * On Windows they are the system's own. Elsewhere they come from the libraries'
 * Win32 subset (the win32compat library: global memory handles, GDI objects,
 * windows and messages, files), whose headers are installed beside this one.
 * Callers use the same calls either way: GlobalLock, GlobalUnlock and GlobalFree
 * on images and streams, DeleteObject on bitmaps and palettes.
 */
#ifndef RASTRA_WIN32_H
#define RASTRA_WIN32_H

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/win32.h"
#endif

#endif /* RASTRA_WIN32_H */
