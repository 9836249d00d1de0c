// GDI objects as in-memory objects: palettes now; bitmaps and device contexts
// join them as the libraries need them. Every object is counted, so tests can
// see that nothing was leaked.
#pragma once

#include "platform/posix/types.h"

#define OBJ_PAL 5
#define OBJ_BITMAP 7

WIN32_API HPALETTE CreatePalette(const LOGPALETTE* palette);
WIN32_API UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries);
WIN32_API DWORD GetObjectType(HGDIOBJ object);
WIN32_API BOOL DeleteObject(HGDIOBJ object);
