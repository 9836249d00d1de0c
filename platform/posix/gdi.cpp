/*
 * Keeps palettes as entries of one process-wide table, keyed by handles that are plain counters.
 * CreatePalette copies the caller's colours in, and the other calls look the handle up, so a
 * deleted or foreign handle is just not found. The exported calls hold TableMutex throughout; the
 * helpers take no lock and rely on that.
 */
#include "platform/posix/gdi.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/posix/internal.h"
#include "platform/win32_testing.h"

namespace win32 {
namespace {

struct GdiObject {
  DWORD type;
  std::vector<PALETTEENTRY> entries;  // OBJ_PAL
};

struct ObjectTable {
  std::unordered_map<HGDIOBJ, GdiObject> objects;
  uintptr_t nextToken = 0x30000;  // object handles are tokens, never addresses
};

ObjectTable& Objects() {
  static ObjectTable table;
  return table;
}

// An object of another type counts as not found. The pointer leads into the table, so it is good
// only while the caller holds TableMutex and the object is not erased.
GdiObject* Find(HGDIOBJ object, DWORD type) {
  auto it = Objects().objects.find(object);
  if (it == Objects().objects.end() || it->second.type != type) return nullptr;
  return &it->second;
}

// Handles rise by 16 (0x30000, 0x30010) and are not reused after deletion, so a stale handle
// cannot reach a newer object.
HGDIOBJ Insert(GdiObject object) {
  HGDIOBJ handle = reinterpret_cast<HGDIOBJ>(Objects().nextToken);
  Objects().nextToken += 16;
  Objects().objects.emplace(handle, std::move(object));
  return handle;
}

}  // namespace
}  // namespace win32

using namespace win32;

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  std::lock_guard<std::mutex> lock(TableMutex());
  if (palette == nullptr || palette->palVersion != 0x300 || palette->palNumEntries == 0) {
    return nullptr;
  }
  if (AllocationShouldFail()) return nullptr;
  GdiObject object{OBJ_PAL, {}};
  object.entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return static_cast<HPALETTE>(Insert(std::move(object)));
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries) {
  std::lock_guard<std::mutex> lock(TableMutex());
  GdiObject* object = Find(palette, OBJ_PAL);
  if (object == nullptr) return 0;
  UINT size = static_cast<UINT>(object->entries.size());
  if (entries == nullptr) return size;  // as in Win32: the number of entries
  if (start >= size) return 0;
  // Written without start + count, which could wrap; the check above keeps size - start positive.
  // With size 16, start 10 and count 20, n is 6.
  UINT n = count < size - start ? count : size - start;
  for (UINT i = 0; i < n; i++) entries[i] = object->entries[start + i];
  return n;
}

DWORD GetObjectType(HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = Objects().objects.find(object);
  return it == Objects().objects.end() ? 0 : it->second.type;
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(TableMutex());
  return Objects().objects.erase(object) == 1;
}

long PlatformTestLiveObjects() {
  std::lock_guard<std::mutex> lock(TableMutex());
  return static_cast<long>(Objects().objects.size());
}
