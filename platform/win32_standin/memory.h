// Global and local memory with Win32 handle semantics.
//
// A movable block's handle is not its address: it is a token that only GlobalLock
// turns into a pointer, and GlobalLock on a null, freed or unknown handle gives null.
// Fixed blocks (GMEM_FIXED, LPTR) are their own address. Lock counts are kept per
// movable block. As in the 32-bit process the libraries are made for, a single block
// larger than 2 GiB - 1 bytes cannot be allocated.
#pragma once

#include "types.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GMEM_LOCKCOUNT 0x00FF
#define GMEM_INVALID_HANDLE 0x8000

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LMEM_MODIFY 0x0080
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

WIN32_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
WIN32_API HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
WIN32_API LPVOID GlobalLock(HGLOBAL mem);
WIN32_API BOOL GlobalUnlock(HGLOBAL mem);
WIN32_API HGLOBAL GlobalFree(HGLOBAL mem);
WIN32_API SIZE_T GlobalSize(HGLOBAL mem);
WIN32_API UINT GlobalFlags(HGLOBAL mem);
WIN32_API HGLOBAL GlobalHandle(LPCVOID pointer);
WIN32_API SIZE_T GlobalCompact(DWORD minFree);

WIN32_API HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
WIN32_API HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags);
WIN32_API LPVOID LocalLock(HLOCAL mem);
WIN32_API BOOL LocalUnlock(HLOCAL mem);
WIN32_API HLOCAL LocalFree(HLOCAL mem);
WIN32_API SIZE_T LocalSize(HLOCAL mem);

// Whether [pointer, pointer + bytes) is memory the process may not write; it is
// answered from the block table and the process's mappings, without touching it.
WIN32_API BOOL IsBadWritePtr(LPVOID pointer, UINT_PTR bytes);
WIN32_API BOOL IsBadReadPtr(LPCVOID pointer, UINT_PTR bytes);
