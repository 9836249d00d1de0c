// Win32 run-time loading for non-Windows builds: LoadLibraryA, GetProcAddress and
// FreeLibrary over dlopen, dlsym and dlclose.
//
// Name mapping. A Windows library name maps to a shared object: the file-name part
// (after the last '\' or '/'), its extension dropped, in lower case, with "lib" in
// front and ".so" behind: "PCDLIB32.DLL" and "pcdlib32" -> "libpcdlib32.so",
// "C:\Windows\hhctrl.ocx" -> "libhhctrl.so". The mapped name is looked for, in order,
//   1. in each directory of the environment variable RASTRA_DLL_PATH (separated
//      by ':'; tests point it at the stand-ins they want),
//   2. in the directory of the running program (the libraries and programs of a
//      build sit side by side there, as a Windows application's DLLs do),
//   3. through the system's own search (LD_LIBRARY_PATH, the cache, /usr/lib).
// A name whose directory part is given is still looked for by its mapped file name,
// in that directory first. An object already loaded is shared and counted, as on
// Windows; FreeLibrary drops one count.
//
// Ordinals. Shared objects have none: GetProcAddress (module, MAKEINTRESOURCEA (n))
// looks up the symbol "ordinal_<n>", which a native stand-in for a Windows library
// exports (extern "C") for each ordinal its callers use.
#pragma once

#include "types.h"

typedef RASTRA_FARPROC FARPROC;

WIN32_API HMODULE LoadLibraryA(LPCSTR name);
WIN32_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
WIN32_API BOOL FreeLibrary(HMODULE module);

// ---- Loading from the system directory ----
// The system directory is where the system's own libraries live: natively the
// directory of the platform library itself, unless a test names another one
// (PlatformTestSetSystemDirectory). LoadLibraryExA with LOAD_LIBRARY_SEARCH_SYSTEM32
// looks for the mapped file name there and nowhere else (any directory part of the
// name is ignored), so a library of that name elsewhere, in the current or the
// program's directory, is never picked up. With no flags it is LoadLibraryA; other
// flags and a non-null `file` are not supported (null).
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800

WIN32_API HMODULE LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags);
// Copies the system directory (without a trailing separator) into `buffer`; returns
// its length, or the size needed with the zero when `size` is too small.
WIN32_API UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
