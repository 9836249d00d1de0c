// The Win32 registry for non-Windows builds: an in-memory tree of keys under the
// predefined roots, each key holding named values of any type.
//
// Key and value names compare without regard to ASCII case, as on Windows; the
// unnamed (default) value is the one named "" (a null name means the same). A key
// handle is a token of this table; the access it was opened with is kept, so a key
// opened for reading cannot be written through. HKEY_CLASSES_ROOT is a root of
// its own (Windows shows there a merged view of the classes keys of
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER). The tree lives for the process;
// tests inspect it through the calls themselves and empty it with
// PlatformTestResetRegistry (platform/win32_testing.h).
#pragma once

#include "files.h"
#include "types.h"

typedef LONG LSTATUS;
typedef DWORD REGSAM;
typedef HKEY* PHKEY;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MORE_DATA 234L

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4

// Opens `subKey` of `key`, creating it and any missing keys on its path.
// *disposition (when not null) tells whether it was created or already there.
WIN32_API LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass,
                                  DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security,
                                  PHKEY result, LPDWORD disposition);
// Opens an existing key; ERROR_FILE_NOT_FOUND when it is not there. A null or
// empty subKey opens `key` itself again.
WIN32_API LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access,
                                PHKEY result);
// Stores `size` bytes as the value; the key needs KEY_SET_VALUE access.
WIN32_API LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type,
                                 const BYTE* data, DWORD size);
// Reads a value: its type and bytes. With `data` null only the size is reported;
// ERROR_MORE_DATA (and the size needed) when *size is too small. A string stored
// without its terminating zero gets one when the buffer has room, as on Windows.
WIN32_API LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type,
                                   LPBYTE data, LPDWORD size);
WIN32_API LSTATUS RegCloseKey(HKEY key);
