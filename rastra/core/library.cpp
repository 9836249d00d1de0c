// The library frame: its version and its attach step.
#include "include/rastra.h"
#include "rastra/core/progress.h"

namespace {
// 1.0.4.2, one byte per component, major in the top byte; the version resource
// carries the same number.
constexpr DWORD kVersion = 0x01000402;
}  // namespace

DWORD RASTRA_API GetVerRastraDll(void) { return kVersion; }

#ifdef _WIN32
// Attach records the instance handle and nothing else; attach and detach always
// succeed. Every other module-wide value is a static initialised at load.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) rastra::SetModuleInstance(instance);
  return TRUE;
}
#else
__attribute__((constructor)) static void AttachRastra() { rastra::SetModuleInstance(nullptr); }
#endif
