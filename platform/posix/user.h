// Windows and messages: just enough for progress notification and its tests.
// A window here is an entry in a table with its window procedure; SendMessageA
// calls that procedure synchronously, as Win32 does for a window of the same thread.
#pragma once

#include "platform/posix/types.h"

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
