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
#include "platform/posix/types.h"
#include "platform/posix/memory.h"
#include "platform/posix/user.h"
#include "platform/posix/gdi.h"
#include "platform/posix/kernel.h"
#include "platform/posix/files.h"
#include "platform/posix/strings.h"
#include "platform/posix/loader.h"
#include "platform/posix/window.h"
#include "platform/posix/registry.h"
#include "platform/posix/display.h"
#include "platform/posix/resources.h"
#include "platform/posix/format.h"
#endif
