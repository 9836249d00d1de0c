/*
 * Keeps a process-wide table of cursor descriptions and hands out handles for them. Registration
 * files a description under its module and identifier and links the handle back to that entry;
 * LoadCursorA then goes from resource to handle, and the test query from handle to description. A
 * cursor has to be registered before it can be loaded. The three calls share one table under
 * TableMutex, and entries are never removed.
 */
#include "platform/win32_standin/resources.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/win32_standin/internal.h"
#include "platform/win32_testing.h"

namespace win32 {
namespace {

struct Cursor {
  int width, height, bitCount, xHotspot, yHotspot;
  HCURSOR handle;
};

struct CursorTable {
  std::map<std::pair<HINSTANCE, WORD>, Cursor> byResource;
  // Points into byResource: std::map nodes keep their address when others are inserted, and
  // nothing erases them.
  std::map<HCURSOR, const Cursor*> byHandle;
  uintptr_t nextToken = 0x58000;  // tokens, never addresses
};

CursorTable& Cursors() {
  static CursorTable table;
  return table;
}

}  // namespace
}  // namespace win32

using namespace win32;

BOOL PlatformRegisterCursorResource(HINSTANCE module, WORD id, int width, int height, int bitCount,
                                    int xHotspot, int yHotspot) {
  if (module == nullptr || id == 0 || width < 1 || height < 1 || xHotspot < 0 || yHotspot < 0 ||
      xHotspot >= width || yHotspot >= height) {
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(TableMutex());
  CursorTable& table = Cursors();
  auto key = std::make_pair(module, id);
  auto found = table.byResource.find(key);
  HCURSOR handle;
  if (found != table.byResource.end()) {
    handle = found->second.handle;  // described again: same handle, new facts
  } else {
    handle = reinterpret_cast<HCURSOR>(table.nextToken);
    table.nextToken += 4;
  }
  Cursor& cursor = table.byResource[key];
  // Assigning in place keeps the entry's address, so a handle given out earlier reports the new
  // size and hot spot.
  cursor = Cursor{width, height, bitCount, xHotspot, yHotspot, handle};
  table.byHandle[handle] = &cursor;
  return TRUE;
}

HCURSOR LoadCursorA(HINSTANCE module, LPCSTR name) {
  // A value above 0xFFFF is a string pointer; the cast to WORD below would cut it down to an
  // unrelated identifier.
  if (!IS_INTRESOURCE(name)) return nullptr;
  WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  std::lock_guard<std::mutex> lock(TableMutex());
  auto found = Cursors().byResource.find(std::make_pair(module, id));
  return found == Cursors().byResource.end() ? nullptr : found->second.handle;
}

BOOL PlatformTestCursorInfo(HCURSOR cursor, int* width, int* height, int* bitCount, int* xHotspot,
                            int* yHotspot) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto found = Cursors().byHandle.find(cursor);
  if (found == Cursors().byHandle.end()) return FALSE;
  const Cursor& facts = *found->second;
  if (width != nullptr) *width = facts.width;
  if (height != nullptr) *height = facts.height;
  if (bitCount != nullptr) *bitCount = facts.bitCount;
  if (xHotspot != nullptr) *xHotspot = facts.xHotspot;
  if (yHotspot != nullptr) *yHotspot = facts.yHotspot;
  return TRUE;
}
