// The Win32 types the libraries' interfaces are written with, under names of the
// libraries' own (RASTRA_DWORD, RASTRA_HGLOBAL, RASTRA_BITMAPINFOHEADER ...), and
// the handful of memory and GDI calls a caller needs to use the images it is
// given. rastra.h and tolva32.h read only this header unless the caller asks for
// the Win32 names (RASTRA_WIN32_NAMES), so a program is free to have its own
// POINT, RECT or BOOL. types.h gives the Win32 names as the same types.
//
// Installed with the libraries; valid C99, C11 and C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define RASTRA_WIN32_EXTERN extern "C" __attribute__((visibility("default")))
#else
#define RASTRA_WIN32_EXTERN extern __attribute__((visibility("default")))
#endif

typedef uint8_t RASTRA_BYTE;
typedef uint16_t RASTRA_WORD;
typedef uint32_t RASTRA_DWORD;
typedef int32_t RASTRA_LONG;
typedef int RASTRA_BOOL;
typedef unsigned int RASTRA_UINT;
typedef short RASTRA_SHORT;
typedef intptr_t RASTRA_INT_PTR;
typedef size_t RASTRA_SIZE_T;
typedef RASTRA_DWORD RASTRA_COLORREF;
typedef void* RASTRA_LPVOID;
typedef char* RASTRA_LPSTR;
typedef const char* RASTRA_LPCSTR;
typedef void* RASTRA_HGLOBAL;
typedef void* RASTRA_HGDIOBJ;

struct RASTRA_HWND__ {
  int unused;
};
struct RASTRA_HPALETTE__ {
  int unused;
};
struct RASTRA_HBITMAP__ {
  int unused;
};
struct RASTRA_HICON__ {
  int unused;
};
typedef struct RASTRA_HWND__* RASTRA_HWND;
typedef struct RASTRA_HPALETTE__* RASTRA_HPALETTE;
typedef struct RASTRA_HBITMAP__* RASTRA_HBITMAP;
typedef struct RASTRA_HICON__* RASTRA_HICON;
typedef RASTRA_HICON RASTRA_HCURSOR;
typedef RASTRA_INT_PTR (*RASTRA_FARPROC)();

typedef struct RASTRA_tagBITMAPINFOHEADER {
  RASTRA_DWORD biSize;
  RASTRA_LONG biWidth;
  RASTRA_LONG biHeight;
  RASTRA_WORD biPlanes;
  RASTRA_WORD biBitCount;
  RASTRA_DWORD biCompression;
  RASTRA_DWORD biSizeImage;
  RASTRA_LONG biXPelsPerMeter;
  RASTRA_LONG biYPelsPerMeter;
  RASTRA_DWORD biClrUsed;
  RASTRA_DWORD biClrImportant;
} RASTRA_BITMAPINFOHEADER;

// What a caller does with the blocks and objects the libraries give it: lock,
// read and free an image or stream, make a stream block to decode, delete a
// bitmap or palette. The same functions types.h's headers declare in full.
RASTRA_WIN32_EXTERN RASTRA_HGLOBAL GlobalAlloc(RASTRA_UINT flags, RASTRA_SIZE_T bytes);
RASTRA_WIN32_EXTERN RASTRA_LPVOID GlobalLock(RASTRA_HGLOBAL mem);
RASTRA_WIN32_EXTERN RASTRA_BOOL GlobalUnlock(RASTRA_HGLOBAL mem);
RASTRA_WIN32_EXTERN RASTRA_HGLOBAL GlobalFree(RASTRA_HGLOBAL mem);
RASTRA_WIN32_EXTERN RASTRA_SIZE_T GlobalSize(RASTRA_HGLOBAL mem);
RASTRA_WIN32_EXTERN RASTRA_BOOL DeleteObject(RASTRA_HGDIOBJ object);
