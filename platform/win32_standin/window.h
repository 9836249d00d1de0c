// Win32 window geometry for non-Windows builds: system metrics, window and client
// rectangles, and SetWindowPos, over the windows of user.h.
//
// A window here has a rectangle on a virtual screen and a non-client area: borders
// of fixed widths and, optionally, a menu bar that wraps onto more rows when the
// client area is narrower than its items, as a Windows menu bar does (tests set
// both with PlatformTestSetWindowFrame, platform/win32_testing.h). The client
// rectangle is the window rectangle less the non-client area (never negative).
#pragma once

#include "types.h"

// GetSystemMetrics indices (the values are those of a classic desktop at
// 1024 x 768 until a test sets them).
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSIZEFRAME SM_CXFRAME
#define SM_CYSIZEFRAME SM_CYFRAME
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

#define HWND_TOP ((HWND)0)

// The value of a metric; 0 for an index it does not know, as on Windows.
WIN32_API int GetSystemMetrics(int index);
// Screen coordinates of the whole window; FALSE for a window that does not exist.
WIN32_API BOOL GetWindowRect(HWND window, LPRECT rect);
// The client area: left and top 0, right and bottom its width and height.
WIN32_API BOOL GetClientRect(HWND window, LPRECT rect);
// Moves and sizes the window (SWP_NOMOVE, SWP_NOSIZE honoured; Z order is not
// kept here, so SWP_NOZORDER changes nothing). Negative sizes count as 0.
WIN32_API BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy,
                            UINT flags);
