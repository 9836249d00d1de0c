// Windows and messages: just enough for progress notification and its tests.
// A window here is an entry in a table with its window procedure; SendMessageA
// calls that procedure synchronously, as Win32 does for a window of the same thread.
// Programs make their windows from a registered class (RegisterClassA and
// CreateWindowExA, typically message-only ones under HWND_MESSAGE); creation sends
// no messages here.
#pragma once

#include "types.h"

#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_USER 0x0400
#define WM_COMMAND 0x0111

#define GWLP_USERDATA (-21)

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

WIN32_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WIN32_API BOOL IsWindow(HWND window);
WIN32_API BOOL DestroyWindow(HWND window);
WIN32_API LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
WIN32_API LONG_PTR GetWindowLongPtrA(HWND window, int index);

#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)

typedef WORD ATOM;

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HGDIOBJ hbrBackground;  // an HBRUSH on Windows; brushes do not exist here
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA;

// Registers a class by name (0 when the name is taken or missing, or no procedure).
WIN32_API ATOM RegisterClassA(const WNDCLASSA* windowClass);
WIN32_API BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
// A window of a registered class; its messages go to the class's procedure.
WIN32_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                               int x, int y, int width, int height, HWND parent, HMENU menu,
                               HINSTANCE instance, LPVOID parameter);
// The default handling of a message: nothing to do, 0.
WIN32_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
