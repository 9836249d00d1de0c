// Win32 file calls for non-Windows builds: the handle calls (CreateFileA and friends)
// and the 16-bit-era HFILE calls (OpenFile, _lopen, _lcreat, _lread ...).
//
// Both kinds of handle are tokens in one table (0x40000 upwards, in steps of 4), so
// neither is ever confused with a memory, window or GDI token, and either kind of
// close call closes either kind of handle, as on Windows. Paths may separate their
// directories with '\' or '/'. Sharing modes are accepted and not enforced; a
// directory cannot be opened as a file.
#pragma once

#include "types.h"

typedef int HFILE;
typedef const char* LPCCH;
typedef LONG* PLONG;

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define HFILE_ERROR ((HFILE)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

// OpenFile and _lopen modes. The low bits choose the access, the 0x70 bits the
// sharing (not enforced here), the high bits the action.
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_COMPAT 0x0000
#define OF_SHARE_EXCLUSIVE 0x0010
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_READ 0x0030
#define OF_SHARE_DENY_NONE 0x0040
#define OF_PARSE 0x0100
#define OF_DELETE 0x0200
#define OF_CREATE 0x1000
#define OF_EXIST 0x4000

#define OFS_MAXPATHNAME 128

typedef struct _OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  WORD Reserved1;
  WORD Reserved2;
  CHAR szPathName[OFS_MAXPATHNAME];
} OFSTRUCT, *LPOFSTRUCT;

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Asynchronous input and output does not exist here; the structure is only named.
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

WIN32_API HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE templateFile);
WIN32_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD bytesRead,
                        LPOVERLAPPED overlapped);
WIN32_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD bytesWritten,
                         LPOVERLAPPED overlapped);
WIN32_API DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
WIN32_API DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
WIN32_API BOOL CloseHandle(HANDLE object);
WIN32_API BOOL DeleteFileA(LPCSTR name);

WIN32_API HFILE OpenFile(LPCSTR name, LPOFSTRUCT info, UINT style);
WIN32_API HFILE _lopen(LPCSTR name, int mode);
WIN32_API HFILE _lcreat(LPCSTR name, int attributes);
WIN32_API UINT _lread(HFILE file, LPVOID buffer, UINT bytes);
WIN32_API long _hread(HFILE file, LPVOID buffer, long bytes);
// Writing 0 bytes truncates the file at the current position, as on Windows.
WIN32_API UINT _lwrite(HFILE file, LPCCH buffer, UINT bytes);
WIN32_API long _hwrite(HFILE file, LPCCH buffer, long bytes);
WIN32_API LONG _llseek(HFILE file, LONG offset, int origin);
WIN32_API HFILE _lclose(HFILE file);

// Test control (native builds only): files currently open through these calls.
WIN32_API long PlatformTestOpenFiles(void);
