// The one header every source includes for the Win32 API.
//
// On Windows it is the real thing. Elsewhere it declares the subset of Win32 the
// libraries use, with the same names, types, constants and semantics, implemented by
// the shared platform library (one library, so there is exactly one handle table for
// every block and object that Rastra, Tolva32 and the tests pass between them).
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commdlg.h>
#else
#include "win32_standin/types.h"
#include "win32_standin/memory.h"
#include "win32_standin/user.h"
#include "win32_standin/gdi.h"
#include "win32_standin/kernel.h"
#include "win32_standin/files.h"
#include "win32_standin/strings.h"
#include "win32_standin/loader.h"
#include "win32_standin/window.h"
#include "win32_standin/registry.h"
#include "win32_standin/display.h"
#include "win32_standin/resources.h"
#include "win32_standin/format.h"
#endif
