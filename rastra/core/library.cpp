// The library frame: its version and its attach step.
#include "include/rastra.h"
#include "rastra/core/progress.h"

namespace {
// One byte per component, major in the top byte, from the header's version lines
// (which the version resource is made from too).
constexpr DWORD kVersion = RASTRA_VERSION;
static_assert(RASTRA_VERSION_MAJOR < 256 && RASTRA_VERSION_MINOR < 256 &&
                  RASTRA_VERSION_PATCH < 256 && RASTRA_VERSION_BUILD < 256,
              "each version component fits its byte");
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
