/*
 * Models windows as table entries with a procedure and one user value. Lookups and changes happen
 * under TableMutex, but SendMessageA lets go of it before running the procedure, which may then
 * use these same calls, even to destroy its own window.
 */
#include "platform/posix/user.h"

#include <unordered_map>

#include "platform/posix/internal.h"
#include "platform/win32_testing.h"

namespace win32 {
namespace {

struct Window {
  WNDPROC procedure;
  LONG_PTR userData;
};

struct WindowTable {
  std::unordered_map<HWND, Window> windows;
  uintptr_t nextToken = 0x20000;  // window handles are tokens, never addresses
};

WindowTable& Windows() {
  static WindowTable table;
  return table;
}

Window* Find(HWND window) {
  auto it = Windows().windows.find(window);
  return it == Windows().windows.end() ? nullptr : &it->second;
}

}  // namespace
}  // namespace win32

using namespace win32;

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC procedure;
  {
    std::lock_guard<std::mutex> lock(TableMutex());
    Window* target = Find(window);
    if (target == nullptr || target->procedure == nullptr) return 0;
    // Copied out because target points into the table, and the entry may be erased once the lock
    // is released.
    procedure = target->procedure;
  }
  // Called outside the table lock: the procedure may call back into the platform.
  return procedure(window, message, wParam, lParam);
}

BOOL IsWindow(HWND window) {
  std::lock_guard<std::mutex> lock(TableMutex());
  return Find(window) != nullptr;
}

BOOL DestroyWindow(HWND window) {
  std::lock_guard<std::mutex> lock(TableMutex());
  // Sends no WM_DESTROY: the procedure is not told. A second call for the same handle returns
  // false.
  return Windows().windows.erase(window) == 1;
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  std::lock_guard<std::mutex> lock(TableMutex());
  Window* target = Find(window);
  // A result of 0 is ambiguous: an unknown window, another index, or a previous value of 0, as the
  // first set on a new window gives.
  if (target == nullptr || index != GWLP_USERDATA) return 0;
  LONG_PTR previous = target->userData;
  target->userData = value;
  return previous;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  std::lock_guard<std::mutex> lock(TableMutex());
  Window* target = Find(window);
  return target == nullptr || index != GWLP_USERDATA ? 0 : target->userData;
}

HWND PlatformTestCreateWindow(WNDPROC procedure) {
  std::lock_guard<std::mutex> lock(TableMutex());
  HWND window = reinterpret_cast<HWND>(Windows().nextToken);
  // Tokens only go up, so a destroyed window's handle is not given to a later one.
  Windows().nextToken += 16;
  Windows().windows[window] = Window{procedure, 0};
  return window;
}
