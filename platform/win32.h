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
#include "posix/types.h"
#include "posix/memory.h"
#include "posix/user.h"
#include "posix/gdi.h"
#include "posix/kernel.h"
#include "posix/files.h"
#include "posix/strings.h"
#include "posix/loader.h"
#include "posix/window.h"
#include "posix/registry.h"
#include "posix/display.h"
#include "posix/resources.h"
#include "posix/format.h"
#endif
