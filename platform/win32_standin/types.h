// Win32 base types, structures and constants for non-Windows builds.
// Sizes follow the 32-bit Windows ABI where they reach a file or a block
// (DWORD and LONG are 32 bits even on LP64); pointer-sized types stay pointer-sized.
//
// These headers are installed with the libraries (under include/rastra/platform/)
// and read by C callers too: they must stay valid C99 and C11 as well as C++, and
// include each other by their own folder, never from the top of the source tree.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "api_types.h"  // the same types under the libraries' own names

#ifdef __cplusplus
#define WIN32_API extern "C" __attribute__((visibility("default")))
#else
#define WIN32_API extern __attribute__((visibility("default")))
#endif

// Layout checks: C++ and C11 check them at compile time; C99 has no such
// declaration, and the C++ build of the libraries checks the same layouts anyway.
#if defined(__cplusplus)
#define WIN32_STATIC_ASSERT(condition, message) static_assert(condition, message)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define WIN32_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#else
#define WIN32_STATIC_ASSERT(condition, message) struct win32_static_assert_unused
#endif

#define WINAPI
#define CALLBACK
#define APIENTRY

typedef RASTRA_BYTE BYTE;
typedef RASTRA_WORD WORD;
typedef RASTRA_DWORD DWORD;
typedef RASTRA_LONG LONG;
typedef uint32_t ULONG;
typedef RASTRA_BOOL BOOL;
typedef int INT;
typedef RASTRA_UINT UINT;
typedef RASTRA_SHORT SHORT;
typedef char CHAR;
typedef uintptr_t UINT_PTR;
typedef RASTRA_INT_PTR INT_PTR;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef RASTRA_SIZE_T SIZE_T;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef RASTRA_COLORREF COLORREF;

typedef RASTRA_LPVOID LPVOID;
typedef const void* LPCVOID;
typedef RASTRA_LPSTR LPSTR;
typedef RASTRA_LPCSTR LPCSTR;
typedef BYTE* LPBYTE;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef int* LPINT;
typedef BOOL* LPBOOL;

typedef void* HANDLE;
typedef RASTRA_HGLOBAL HGLOBAL;
typedef HANDLE HLOCAL;
typedef RASTRA_HGDIOBJ HGDIOBJ;

#define WIN32_DECLARE_HANDLE(name) \
  struct name##__ {                \
    int unused;                    \
  };                               \
  typedef struct name##__* name
WIN32_DECLARE_HANDLE(HINSTANCE);
WIN32_DECLARE_HANDLE(HDC);
WIN32_DECLARE_HANDLE(HMENU);
WIN32_DECLARE_HANDLE(HKEY);
#undef WIN32_DECLARE_HANDLE
typedef HINSTANCE HMODULE;
typedef RASTRA_HWND HWND;
typedef RASTRA_HPALETTE HPALETTE;
typedef RASTRA_HBITMAP HBITMAP;
typedef RASTRA_HICON HICON;
typedef RASTRA_HCURSOR HCURSOR;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260

#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define RGB(r, g, b) \
  ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))

#pragma pack(push, 1)
typedef struct tagBITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
} BITMAPFILEHEADER;
#pragma pack(pop)

typedef RASTRA_BITMAPINFOHEADER BITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagBITMAPCOREHEADER {
  DWORD bcSize;
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
} BITMAPCOREHEADER;

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

typedef struct tagRGBTRIPLE {
  BYTE rgbtBlue;
  BYTE rgbtGreen;
  BYTE rgbtRed;
} RGBTRIPLE;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO;

typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY, *LPPALETTEENTRY;

typedef struct tagLOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
} LOGPALETTE, *LPLOGPALETTE;

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *LPPOINT;

#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3

#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04

WIN32_STATIC_ASSERT(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
WIN32_STATIC_ASSERT(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER is 14 bytes");
WIN32_STATIC_ASSERT(sizeof(LOGPALETTE) == 8, "LOGPALETTE header with one entry is 8 bytes");
