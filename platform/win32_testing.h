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
#endif
