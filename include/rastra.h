/* Rastra: an image-processing library over packed DIBs in global memory blocks.
 *
 * Every export is a plain C function with the __stdcall convention on Win32, bound
 * by the ordinal given in its comment (rastra/rastra.def is the export table).
 * Images cross the interface as unlocked movable global memory handles (HGLOBAL);
 * whoever receives a new handle owns it and frees it with GlobalFree.
 * Status codes: 0 for success, negative values for failures (one table for the
 * whole library). Colours are COLORREF values, 0x00BBGGRR.
 */
#ifndef RASTRA_H
#define RASTRA_H

#include "platform/win32.h"

#define RASTRA_API WINAPI

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Image core ------------------------------------------------------------ */

/* @2  The library version, one byte per component: 0x01000402 is 1.0.4.2. */
DWORD RASTRA_API GetVerRastraDll(void);
/* @3  Arms (flag 1: window and identifier stored) or disarms (any other flag)
 *     progress reporting for the next operation that reports progress. Progress is
 *     sent as WM_COMMAND with wParam = identifier and lParam = percent 0..100.
 *     Returns flag. */
int RASTRA_API RastraSetProcess(HWND window, DWORD identifier, int flag);
/* @4  Colour-table entries of a locked header (biClrUsed's low 16 bits, else 2, 16
 *     or 256 by depth; 3 for 16/32-bit images with bit-field masks; 0 otherwise). */
WORD RASTRA_API DibNumColors(const BITMAPINFOHEADER* header);
/* @5  Bytes of the colour area that follows a locked header. */
DWORD RASTRA_API PaletteSize(const BITMAPINFOHEADER* header);
/* @6  The image's biBitCount, or -3 for a null handle or one that cannot be locked. */
int RASTRA_API DibQueryBitCount(HGLOBAL dib);
/* @7  Writes colour-table entry `index` (0..255, below the image's entry count);
 *     1 if written, else 0. The reserved byte is kept. */
int RASTRA_API XPaletteQuad(HGLOBAL dib, int index, COLORREF colour);
/* @190 A new logical palette of the built-in 256-entry halftone palette, or null.
 *      The caller deletes it with DeleteObject. */
HPALETTE RASTRA_API RastraCreatePalette(void);
/* @191 A new zero-filled image of width x height at 1, 4, 8, 16, 24 or 32 bits, or
 *      null. 16- and 32-bit images get biCompression 3 and masks still zero, which
 *      the creator must fill in. Sizes whose block would not fit in 32 bits are
 *      refused. */
HGLOBAL RASTRA_API DibMemAllocEx(int width, int height, int bitCount);

/* ---- Pixel access (top-down coordinates) ----------------------------------- */

/* @201 Reads pixel (x, y) of a 1- to 32-bit image into *colour; 0 or -1. A block
 *      smaller than its header declares counts as an image that cannot be locked. */
int RASTRA_API DibGetPixelColor(HGLOBAL dib, int x, int y, COLORREF* colour);
/* @202 Writes pixel (x, y) of a 16-, 24- or 32-bit image; 0, -1 or -41. */
int RASTRA_API DibSetPixelColor(HGLOBAL dib, int x, int y, COLORREF colour);
/* @211 Fills columns x1..x2 of row y of a 16-, 24- or 32-bit image; 0, -1 or -41.
 *      Nothing is stored when x1 > x2. */
int RASTRA_API DibSetLineColor(HGLOBAL dib, int x1, int x2, int y, COLORREF colour);

/* ---- Window fitting -------------------------------------------------------- */

/* ---- Image files ----------------------------------------------------------- */

/* ---- JPEG codec ------------------------------------------------------------ */

/* ---- Colour depth and palettes --------------------------------------------- */

/* ---- Geometry and composition ---------------------------------------------- */

/* ---- Colour statistics and mapping ----------------------------------------- */

/* ---- Filters and tone ------------------------------------------------------ */

#ifdef __cplusplus
}
#endif

#endif /* RASTRA_H */
