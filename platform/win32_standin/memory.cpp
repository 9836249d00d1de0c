#include "platform/win32_standin/memory.h"

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <unordered_map>

#include "platform/win32_standin/internal.h"
#include "platform/win32_testing.h"

namespace win32 {
namespace {

// The largest single block a 32-bit Windows process could hope to get.
constexpr SIZE_T kMaxBlock = 0x7FFFFFFF;

// Movable handles are tokens counted up from here in steps of 16; they stay far
// below any address the C library hands out, so a token is never a valid pointer.
constexpr uintptr_t kFirstToken = 0x10000;
constexpr uintptr_t kTokenStep = 16;

struct Block {
  void* data;
  SIZE_T size;
  bool movable;
  unsigned locks;
};

struct MemoryTable {
  std::unordered_map<uintptr_t, Block> blocks;  // keyed by handle value
  uintptr_t nextToken = kFirstToken;
  int failAt = 0;    // 0: never; n: the n-th allocation from the arming fails
  int attempts = 0;  // allocations attempted since the arming
};

// Images are large blocks allocated and freed over and over. glibc maps blocks
// above its mmap threshold (at most 32 MiB) afresh each time, and every first
// write to such a block page-faults: a 36 MB image costs more to fault in than to
// fill. Keeping large blocks in the heap reuses freed memory instead; calloc then
// clears reused memory with a plain memset.
//
// Windows does not do that: its heap takes blocks above about 512 KiB from fresh
// virtual memory and releases them on free (Wine does the same), so every new
// image a DLL caller gets is paid for in page faults. RASTRA_LARGE_BLOCKS=fresh
// gives that behaviour here, so that benchmarks can show what DLL callers pay.
constexpr size_t kWindowsLargeBlock = 0x7F000;  // the Windows heap's large-block threshold

__attribute__((constructor)) void ChooseLargeBlockPolicy() {
  const char* policy = getenv("RASTRA_LARGE_BLOCKS");
  if (policy != nullptr && strcmp(policy, "fresh") == 0) {
    mallopt(M_MMAP_THRESHOLD, (int)kWindowsLargeBlock);
    return;
  }
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

MemoryTable& Table() {
  static MemoryTable table;
  return table;
}

Block* Find(HGLOBAL mem) {
  if (mem == nullptr) return nullptr;
  auto it = Table().blocks.find(reinterpret_cast<uintptr_t>(mem));
  return it == Table().blocks.end() ? nullptr : &it->second;
}

void* AllocateBytes(SIZE_T bytes, bool zero) {
  // A zero-byte request still gets a distinct block, so the handle stays unique.
  SIZE_T real = bytes == 0 ? 1 : bytes;
  return zero ? calloc(1, real) : malloc(real);
}

HGLOBAL Allocate(UINT flags, SIZE_T bytes) {
  std::lock_guard<std::mutex> lock(TableMutex());
  if (AllocationShouldFail() || bytes > kMaxBlock) return nullptr;
  void* data = AllocateBytes(bytes, (flags & GMEM_ZEROINIT) != 0);
  if (data == nullptr) return nullptr;
  bool movable = (flags & GMEM_MOVEABLE) != 0;
  uintptr_t key;
  if (movable) {
    key = Table().nextToken;
    Table().nextToken += kTokenStep;
  } else {
    key = reinterpret_cast<uintptr_t>(data);
  }
  Table().blocks[key] = Block{data, bytes, movable, 0};
  return reinterpret_cast<HGLOBAL>(key);
}

HGLOBAL Reallocate(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  std::lock_guard<std::mutex> lock(TableMutex());
  Block* block = Find(mem);
  if (block == nullptr) return nullptr;
  if (flags & GMEM_MODIFY) return mem;  // attribute changes only: nothing to do here
  // A fixed block is its own address, and a locked one has its address in use: either
  // may only move when the caller allows it.
  bool pinned = !block->movable || block->locks > 0;
  if (pinned && !(flags & GMEM_MOVEABLE) && bytes > block->size) return nullptr;
  if (AllocationShouldFail() || bytes > kMaxBlock) return nullptr;
  void* data = realloc(block->data, bytes == 0 ? 1 : bytes);
  if (data == nullptr) return nullptr;
  if ((flags & GMEM_ZEROINIT) && bytes > block->size) {
    memset(static_cast<char*>(data) + block->size, 0, bytes - block->size);
  }
  Block moved{data, bytes, block->movable, block->locks};
  if (moved.movable) {
    *block = moved;
    return mem;
  }
  Table().blocks.erase(reinterpret_cast<uintptr_t>(mem));
  uintptr_t key = reinterpret_cast<uintptr_t>(data);
  Table().blocks[key] = moved;
  return reinterpret_cast<HGLOBAL>(key);
}

LPVOID Lock(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(TableMutex());
  Block* block = Find(mem);
  if (block == nullptr) return nullptr;
  if (block->movable && block->locks < GMEM_LOCKCOUNT) block->locks++;
  return block->data;
}

BOOL Unlock(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(TableMutex());
  Block* block = Find(mem);
  if (block == nullptr || !block->movable || block->locks == 0) return FALSE;
  block->locks--;
  return block->locks != 0;
}

HGLOBAL Free(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(TableMutex());
  Block* block = Find(mem);
  if (block == nullptr) return mem;  // failure is reported by handing the handle back
  free(block->data);
  Table().blocks.erase(reinterpret_cast<uintptr_t>(mem));
  return nullptr;
}

SIZE_T Size(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(TableMutex());
  Block* block = Find(mem);
  return block == nullptr ? 0 : block->size;
}

// Whether [begin, end) is covered by mappings of the process with the wanted access.
bool RangeMapped(uintptr_t begin, uintptr_t end, char access) {
  FILE* maps = fopen("/proc/self/maps", "r");
  if (maps == nullptr) return false;
  char line[512];
  uintptr_t covered = begin;
  while (covered < end && fgets(line, sizeof line, maps) != nullptr) {
    unsigned long low = 0, high = 0;
    char perms[5] = {0};
    if (sscanf(line, "%lx-%lx %4s", &low, &high, perms) != 3) continue;
    bool allowed = access == 'w' ? perms[1] == 'w' : perms[0] == 'r';
    if (!allowed || low > covered || high <= covered) continue;
    covered = high;  // the maps file is sorted, so later lines continue from here
  }
  fclose(maps);
  return covered >= end;
}

bool RangeBad(LPCVOID pointer, UINT_PTR bytes, char access) {
  if (bytes == 0) return false;
  uintptr_t begin = reinterpret_cast<uintptr_t>(pointer);
  if (pointer == nullptr || begin + bytes < begin) return true;
  return !RangeMapped(begin, begin + bytes, access);
}

}  // namespace

std::mutex& TableMutex() {
  static std::mutex mutex;
  return mutex;
}

bool AllocationShouldFail() {
  MemoryTable& table = Table();
  if (table.failAt == 0) return false;
  return ++table.attempts == table.failAt;
}

}  // namespace win32

using namespace win32;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) { return Allocate(flags, bytes); }
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  return Reallocate(mem, bytes, flags);
}
LPVOID GlobalLock(HGLOBAL mem) { return Lock(mem); }
BOOL GlobalUnlock(HGLOBAL mem) { return Unlock(mem); }
HGLOBAL GlobalFree(HGLOBAL mem) { return Free(mem); }
SIZE_T GlobalSize(HGLOBAL mem) { return Size(mem); }
SIZE_T GlobalCompact(DWORD) { return kMaxBlock; }

UINT GlobalFlags(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(TableMutex());
  Block* block = Find(mem);
  return block == nullptr ? GMEM_INVALID_HANDLE : block->locks;
}

HGLOBAL GlobalHandle(LPCVOID pointer) {
  std::lock_guard<std::mutex> lock(TableMutex());
  for (const auto& entry : Table().blocks) {
    if (entry.second.data == pointer) return reinterpret_cast<HGLOBAL>(entry.first);
  }
  return nullptr;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) { return Allocate(flags, bytes); }
HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags) { return Reallocate(mem, bytes, flags); }
LPVOID LocalLock(HLOCAL mem) { return Lock(mem); }
BOOL LocalUnlock(HLOCAL mem) { return Unlock(mem); }
HLOCAL LocalFree(HLOCAL mem) { return Free(mem); }
SIZE_T LocalSize(HLOCAL mem) { return Size(mem); }

BOOL IsBadWritePtr(LPVOID pointer, UINT_PTR bytes) { return RangeBad(pointer, bytes, 'w'); }
BOOL IsBadReadPtr(LPCVOID pointer, UINT_PTR bytes) { return RangeBad(pointer, bytes, 'r'); }

void PlatformTestFailAllocation(int n) {
  std::lock_guard<std::mutex> lock(TableMutex());
  Table().failAt = n < 0 ? 0 : n;
  Table().attempts = 0;
}

int PlatformTestAllocationAttempts() {
  std::lock_guard<std::mutex> lock(TableMutex());
  return Table().attempts;
}

long PlatformTestLiveBlocks() {
  std::lock_guard<std::mutex> lock(TableMutex());
  return static_cast<long>(Table().blocks.size());
}

unsigned PlatformTestLockCount(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(TableMutex());
  Block* block = Find(mem);
  return block == nullptr ? 0 : block->locks;
}
