// Attaching Tolva32 to a process: the one entry point of the library. Attach and
// detach always succeed; nothing is done at detach (the cursors and the HTML Help
// control stay loaded for the life of the process).
#include "include/tolva32.h"
#include "tolva/desktop.h"

#ifdef _WIN32

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) tolva::AttachDesktop(instance);
  return TRUE;
}

#else

#include <dlfcn.h>

namespace {

// Natively the module handle is the shared object's load address, as an HMODULE
// is the image base on Windows. A shared object has no resource section, so the
// cursors the Windows build carries in its resources are first described to the
// platform, which LoadCursorA then finds by module and identifier.
HINSTANCE OwnModule() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&OwnModule), &info) == 0) return nullptr;
  return static_cast<HINSTANCE>(info.dli_fbase);
}

constexpr int kCursorSize = 32;
constexpr int kCursorBits = 4;  // 16 colours
constexpr int kHotspotX = 11;
constexpr int kHotspotY = 9;

__attribute__((constructor)) void AttachTolva() {
  HINSTANCE instance = OwnModule();
  for (int i = 0; i < TOLVA_CURSOR_COUNT; ++i) {
    PlatformRegisterCursorResource(instance, WORD(TOLVA_CURSOR_FIRST + i), kCursorSize, kCursorSize,
                                   kCursorBits, kHotspotX, kHotspotY);
  }
  tolva::AttachDesktop(instance);
}

}  // namespace

#endif
