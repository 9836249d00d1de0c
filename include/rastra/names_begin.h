/* Included by rastra.h and tolva32.h before their declarations, names_end.h after
 * them: where the caller has not asked for the Win32 names (see win32.h), the
 * Win32 type names the declarations are written with stand for the libraries' own
 * names until names_end.h, and a caller's macros of the same names are kept
 * aside meanwhile. No include guard: read once per header. */
#if !defined(_WIN32) && !defined(RASTRA_WIN32_NAMES)
#define RASTRA_OWN_NAMES_ACTIVE
#pragma push_macro("BYTE")
#pragma push_macro("WORD")
#pragma push_macro("DWORD")
#pragma push_macro("SHORT")
#pragma push_macro("COLORREF")
#pragma push_macro("LPSTR")
#pragma push_macro("LPCSTR")
#pragma push_macro("HGLOBAL")
#pragma push_macro("HWND")
#pragma push_macro("HPALETTE")
#pragma push_macro("HBITMAP")
#pragma push_macro("HCURSOR")
#pragma push_macro("FARPROC")
#pragma push_macro("BITMAPINFOHEADER")
#undef BYTE
#undef WORD
#undef DWORD
#undef SHORT
#undef COLORREF
#undef LPSTR
#undef LPCSTR
#undef HGLOBAL
#undef HWND
#undef HPALETTE
#undef HBITMAP
#undef HCURSOR
#undef FARPROC
#undef BITMAPINFOHEADER
#define BYTE RASTRA_BYTE
#define WORD RASTRA_WORD
#define DWORD RASTRA_DWORD
#define SHORT RASTRA_SHORT
#define COLORREF RASTRA_COLORREF
#define LPSTR RASTRA_LPSTR
#define LPCSTR RASTRA_LPCSTR
#define HGLOBAL RASTRA_HGLOBAL
#define HWND RASTRA_HWND
#define HPALETTE RASTRA_HPALETTE
#define HBITMAP RASTRA_HBITMAP
#define HCURSOR RASTRA_HCURSOR
#define FARPROC RASTRA_FARPROC
#define BITMAPINFOHEADER RASTRA_BITMAPINFOHEADER
#endif
