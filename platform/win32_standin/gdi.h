// GDI objects as in-memory objects: palettes now; bitmaps and device contexts
// join them as the libraries need them. Every object is counted, so tests can
// see that nothing was leaked.
#pragma once

#include "types.h"

#define OBJ_PAL 5
#define OBJ_BITMAP 7

WIN32_API HPALETTE CreatePalette(const LOGPALETTE* palette);
WIN32_API UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries);
WIN32_API DWORD GetObjectType(HGDIOBJ object);
WIN32_API BOOL DeleteObject(HGDIOBJ object);

// ---- Device contexts and bitmaps ----
// The screen is a 32-bit device. GetDC gives a device context of it (for any
// window, 0 included) that stays alive, and counted, until ReleaseDC. A bitmap is
// a device-dependent bitmap of that screen: width x height pixels held top-down.
#define OBJ_DC 3
#define DIB_RGB_COLORS 0

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP;

WIN32_API HDC GetDC(HWND window);
WIN32_API int ReleaseDC(HWND window, HDC dc);
// A new bitmap of the screen's depth, all black; null for a DC that is not
// alive, a width or height below 1 (Windows gives a 1 x 1 monochrome bitmap for
// 0; nothing here asks for one), or one too large for a 32-bit process.
WIN32_API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Sets `lines` scan lines from `start` (counted from the bottom of a bottom-up DIB,
// from the top of a top-down one) from a 1-, 4-, 8-, 24- or 32-bit BI_RGB DIB with
// DIB_RGB_COLORS. Returns the number of lines set, 0 on failure (nothing set).
WIN32_API int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPCVOID bits,
                        const BITMAPINFO* info, UINT usage);
// With `bits` null and biBitCount 0, fills in the header of the bitmap's own
// format (32 bits) and returns its height. Otherwise copies `lines` scan lines from
// `start` into a 24- or 32-bit BI_RGB DIB of the header's height (the width is the
// bitmap's) and returns the number copied, 0 on failure.
WIN32_API int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits,
                        LPBITMAPINFO info, UINT usage);
// For a bitmap and a BITMAP-sized buffer: fills it in, returns sizeof(BITMAP).
WIN32_API int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
