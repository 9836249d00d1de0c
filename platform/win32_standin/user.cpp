/*
 * Maps window handles to a procedure and one user value, and class names to procedures. A class
 * has to be registered before CreateWindowExA can use it; the new window takes a copy of the
 * class's procedure, which SendMessageA later finds by handle and calls directly. TableMutex
 * guards the single table, and the helpers in the unnamed namespace leave locking to their
 * callers.
 */
#include "platform/win32_standin/user.h"

#include <string>
#include <unordered_map>

#include "platform/win32_standin/internal.h"
#include "platform/win32_testing.h"

namespace win32 {
namespace {

struct Window {
  WNDPROC procedure;
  LONG_PTR userData;
};

struct WindowTable {
  std::unordered_map<HWND, Window> windows;
  uintptr_t nextToken = 0x20000;                     // window handles are tokens, never addresses
  std::unordered_map<std::string, WNDPROC> classes;  // registered class -> procedure
  ATOM nextAtom = 0xC000;  // class atoms are in the range Windows gives them
};

WindowTable& Windows() {
  static WindowTable table;
  return table;
}

// The result points into the table, so use it only while holding TableMutex; another thread could
// erase the window afterwards.
Window* Find(HWND window) {
  auto it = Windows().windows.find(window);
  return it == Windows().windows.end() ? nullptr : &it->second;
}

HWND AddWindow(WNDPROC procedure) {
  HWND window = reinterpret_cast<HWND>(Windows().nextToken);
  // Handles run 0x20000, 0x20010, 0x20020 and are not reused after DestroyWindow, so an old handle
  // does not come to name a newer window.
  Windows().nextToken += 16;
  Windows().windows[window] = Window{procedure, 0};
  return window;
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
    procedure = target->procedure;
  }
  // Called outside the table lock: the procedure may call back into the platform.
  return procedure(window, message, wParam, lParam);
}

BOOL IsWindow(HWND window) {
  std::lock_guard<std::mutex> lock(TableMutex());
  return Find(window) != nullptr;
}

// Just drops the entry: the procedure gets no WM_DESTROY, and a second call for the same handle
// returns FALSE.
BOOL DestroyWindow(HWND window) {
  std::lock_guard<std::mutex> lock(TableMutex());
  return Windows().windows.erase(window) == 1;
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  std::lock_guard<std::mutex> lock(TableMutex());
  Window* target = Find(window);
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

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
      windowClass->lpfnWndProc == nullptr) {
    return 0;
  }
  std::lock_guard<std::mutex> lock(TableMutex());
  // emplace leaves an existing entry alone, so the first procedure registered under a name stays
  // and no atom is used up.
  if (!Windows().classes.emplace(windowClass->lpszClassName, windowClass->lpfnWndProc).second) {
    return 0;  // already registered
  }
  return Windows().nextAtom++;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  if (className == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(TableMutex());
  // Windows already created still receive messages, since each holds its own copy of the
  // procedure.
  return Windows().classes.erase(className) == 1;
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD, int, int, int, int, HWND, HMENU,
                     HINSTANCE, LPVOID) {
  if (className == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = Windows().classes.find(className);
  return it == Windows().classes.end() ? nullptr : AddWindow(it->second);
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

HWND PlatformTestCreateWindow(WNDPROC procedure) {
  std::lock_guard<std::mutex> lock(TableMutex());
  return AddWindow(procedure);
}
