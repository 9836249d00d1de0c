/* The end of the span names_begin.h opens: the Win32 type names are the caller's
 * again. */
#ifdef RASTRA_OWN_NAMES_ACTIVE
#undef RASTRA_OWN_NAMES_ACTIVE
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
#pragma pop_macro("BYTE")
#pragma pop_macro("WORD")
#pragma pop_macro("DWORD")
#pragma pop_macro("SHORT")
#pragma pop_macro("COLORREF")
#pragma pop_macro("LPSTR")
#pragma pop_macro("LPCSTR")
#pragma pop_macro("HGLOBAL")
#pragma pop_macro("HWND")
#pragma pop_macro("HPALETTE")
#pragma pop_macro("HBITMAP")
#pragma pop_macro("HCURSOR")
#pragma pop_macro("FARPROC")
#pragma pop_macro("BITMAPINFOHEADER")
#endif
