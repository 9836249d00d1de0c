/* The Win32 types and calls that rastra.h and tolva32.h are written against.
 *
 * On Windows they are the system's own (<windows.h>). Elsewhere the headers
 * declare only what their interfaces need, under names of the libraries' own:
 * RASTRA_DWORD, RASTRA_HGLOBAL, RASTRA_BITMAPINFOHEADER and the rest of the types
 * the declarations use, and the calls a caller needs for what it is given
 * (GlobalAlloc, GlobalLock, GlobalUnlock, GlobalFree, GlobalSize, DeleteObject),
 * so a program's own POINT, RECT or BOOL do not clash with them. A program that
 * wants the Win32 names elsewhere too (DWORD, HGLOBAL, RGB, GMEM_MOVEABLE ...: the
 * libraries' whole Win32 subset, implemented by the win32compat library) defines
 * RASTRA_WIN32_NAMES before it includes the headers. The RASTRA_ names exist on
 * every system, as the same types as the Win32 ones.
 */
#ifndef RASTRA_WIN32_H
#define RASTRA_WIN32_H

#ifdef _WIN32
#include <windows.h>
typedef BYTE RASTRA_BYTE;
typedef WORD RASTRA_WORD;
typedef DWORD RASTRA_DWORD;
typedef LONG RASTRA_LONG;
typedef BOOL RASTRA_BOOL;
typedef UINT RASTRA_UINT;
typedef SHORT RASTRA_SHORT;
typedef INT_PTR RASTRA_INT_PTR;
typedef SIZE_T RASTRA_SIZE_T;
typedef COLORREF RASTRA_COLORREF;
typedef LPVOID RASTRA_LPVOID;
typedef LPSTR RASTRA_LPSTR;
typedef LPCSTR RASTRA_LPCSTR;
typedef HGLOBAL RASTRA_HGLOBAL;
typedef HGDIOBJ RASTRA_HGDIOBJ;
typedef HWND RASTRA_HWND;
typedef HPALETTE RASTRA_HPALETTE;
typedef HBITMAP RASTRA_HBITMAP;
typedef HICON RASTRA_HICON;
typedef HCURSOR RASTRA_HCURSOR;
typedef FARPROC RASTRA_FARPROC;
typedef BITMAPINFOHEADER RASTRA_BITMAPINFOHEADER;
#define RASTRA_WINAPI __stdcall
#else
#include "platform/win32_standin/api_types.h"
#ifdef RASTRA_WIN32_NAMES
#include "platform/win32.h"
#endif
#define RASTRA_WINAPI
#endif

/* A COLORREF, 0x00BBGGRR, as RGB(r, g, b) makes it. */
#define RASTRA_RGB(r, g, b)                                     \
  ((RASTRA_COLORREF)(((RASTRA_COLORREF)(RASTRA_BYTE)(r)) |      \
                     ((RASTRA_COLORREF)(RASTRA_BYTE)(g) << 8) | \
                     ((RASTRA_COLORREF)(RASTRA_BYTE)(b) << 16)))

#endif /* RASTRA_WIN32_H */
