// Test controls of the platform library (native builds only): fault injection,
// counts of live blocks and objects, and windows made from a bare window procedure.
#pragma once

#ifndef _WIN32
#include "platform/win32.h"

// The n-th allocation from now (global or local block, or GDI object) fails;
// 1 is the next one, 0 turns fault injection off. Resets the attempt count.
WIN32_API void PlatformTestFailAllocation(int n);
// Allocations attempted since the last PlatformTestFailAllocation with n > 0.
WIN32_API int PlatformTestAllocationAttempts();
// Global and local blocks currently allocated.
WIN32_API long PlatformTestLiveBlocks();
// Lock count of a movable block (0 for fixed or unknown handles).
WIN32_API unsigned PlatformTestLockCount(HGLOBAL mem);
// GDI objects currently alive.
WIN32_API long PlatformTestLiveObjects();
// A window whose messages go to `procedure`; destroy it with DestroyWindow.
WIN32_API HWND PlatformTestCreateWindow(WNDPROC procedure);

// ---- Window geometry (window fitting) ----
// The non-client area of a window: borders (the top one includes the caption) and
// a menu bar of `menuHeight` per row (0: no menu) whose items are `menuWidth` wide
// in all; the bar takes one more row each time its items overflow the client width.
typedef struct PlatformTestWindowFrame {
  int left, top, right, bottom;
  int menuHeight;
  int menuWidth;
} PlatformTestWindowFrame;
// Gives an existing window its rectangle and frame, and sets its count of
// SetWindowPos calls to 0. FALSE for a window that does not exist.
WIN32_API BOOL PlatformTestSetWindowFrame(HWND window, const RECT* windowRect,
                                          const PlatformTestWindowFrame* frame);
// SetWindowPos calls made on the window since its frame was set, and the flags of
// the last one.
WIN32_API int PlatformTestSetWindowPosCount(HWND window);
WIN32_API UINT PlatformTestLastSetWindowPosFlags(HWND window);
// Sets what GetSystemMetrics returns for `index`; PlatformTestResetSystemMetrics
// brings back the defaults (1024 x 768 screen, frame 4, menu 19, caption 18...).
WIN32_API void PlatformTestSetSystemMetric(int index, int value);
WIN32_API void PlatformTestResetSystemMetrics();

// ---- Bitmaps (thumbnails) ----
// Reads a bitmap's size and, when `pixels` is not null and holds `count` >= width
// x height values, its pixels top row first as COLORREF (0x00BBGGRR). FALSE for a
// handle that is not a live bitmap or a buffer that is too small.
WIN32_API BOOL PlatformTestBitmapPixels(HBITMAP bitmap, int* width, int* height, COLORREF* pixels,
                                        size_t count);

// ---- Desktop: registry, display, version, cursors, system directory ----
// Empties the registry (every key, value and open handle) and turns off the
// registry fault injection.
WIN32_API void PlatformTestResetRegistry();
// Values stored in the whole registry, and key handles open now.
WIN32_API long PlatformTestRegistryValueCount();
WIN32_API long PlatformTestOpenRegistryKeys();
// The n-th RegCreateKeyExA or RegSetValueExA from now fails with
// ERROR_ACCESS_DENIED and changes nothing; 0 turns this off.
WIN32_API void PlatformTestFailRegistryWrite(int n);
// Sets the display mode (also as the lasting one), lets changes through again and
// forgets the last change. PlatformTestResetDisplay brings back the starting mode
// (1024 x 768, 32 bits, 60 Hz) and system version (NT 6.1).
WIN32_API void PlatformTestSetDisplayMode(int width, int height, int bitsPerPixel, int refresh);
WIN32_API void PlatformTestResetDisplay();
// Every later ChangeDisplaySettingsA with a mode reports `result` and changes
// nothing, until `result` is DISP_CHANGE_SUCCESSFUL or the mode is set again.
WIN32_API void PlatformTestRefuseDisplayChange(LONG result);
// The DEVMODEA and flags of the last ChangeDisplaySettingsA call (zeroed for a null
// mode); returns the number of calls since the mode was last set.
WIN32_API int PlatformTestLastDisplayChange(DEVMODEA* mode, DWORD* flags);
// The lasting mode (the one stored by CDS_UPDATEREGISTRY).
WIN32_API void PlatformTestStoredDisplayMode(int* width, int* height, int* bitsPerPixel,
                                             int* refresh);
// What GetVersionExA reports (VER_PLATFORM_WIN32_NT, VER_PLATFORM_WIN32_WINDOWS...).
WIN32_API void PlatformTestSetPlatformVersion(DWORD platformId, DWORD major, DWORD minor,
                                              DWORD build);
// A cursor's size, colour depth and hot spot; FALSE for a handle that is no cursor.
WIN32_API BOOL PlatformTestCursorInfo(HCURSOR cursor, int* width, int* height, int* bitCount,
                                      int* xHotspot, int* yHotspot);
// Makes `directory` the system directory of LoadLibraryExA and GetSystemDirectoryA;
// null or "" brings back the platform library's own directory.
WIN32_API void PlatformTestSetSystemDirectory(LPCSTR directory);
#endif
