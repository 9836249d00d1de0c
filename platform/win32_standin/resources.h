// Module resources for non-Windows builds: cursors.
//
// A shared object has no resource section, so a native library describes the
// cursors it carries when it is attached (PlatformRegisterCursorResource, called
// from its constructor), under its own module handle and resource identifiers.
// LoadCursorA then finds them as on Windows: the same handle for the same module
// and identifier every time, kept for the life of the process (such shared
// cursors are never destroyed by their users). A cursor here has a size, a colour
// depth and a hot spot, which tests read back through platform/win32_testing.h.
#pragma once

#include "types.h"

#define IS_INTRESOURCE(name) ((((ULONG_PTR)(name)) >> 16) == 0)

// Describes cursor resource `id` of `module`; FALSE for a null module, an id of 0,
// a size below 1 or a hot spot outside the cursor.
WIN32_API BOOL PlatformRegisterCursorResource(HINSTANCE module, WORD id, int width, int height,
                                              int bitCount, int xHotspot, int yHotspot);
// The cursor of resource `name` (MAKEINTRESOURCEA(id)) of `module`, or null when
// the module carries no such cursor. Named resources do not exist here.
WIN32_API HCURSOR LoadCursorA(HINSTANCE module, LPCSTR name);
