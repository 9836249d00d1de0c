// Desktop chores: the library's cursors and the display mode.
#include "tolva/desktop.h"

#include "include/tolva32.h"

namespace tolva {
namespace {

HINSTANCE libraryInstance = nullptr;
HCURSOR cursorTable[TOLVA_CURSOR_COUNT] = {};

bool IsNtFamily() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

}  // namespace

void AttachDesktop(HINSTANCE instance) {
  libraryInstance = instance;
  for (int i = 0; i < TOLVA_CURSOR_COUNT; ++i) {
    cursorTable[i] = LoadCursorA(instance, MAKEINTRESOURCEA(TOLVA_CURSOR_FIRST + i));
  }
}

}  // namespace tolva

using namespace tolva;

HCURSOR TOLVA_API Tolva_GetHCursor(int index) {
  if (index < 0 || index >= TOLVA_CURSOR_COUNT) return nullptr;
  return cursorTable[index];
}

void TOLVA_API Tolva_GetDisplaySet(int* size, int* bitsPerPixel, int* refresh) {
  *refresh = 0;
  HDC screen = GetDC(nullptr);
  size[0] = GetDeviceCaps(screen, HORZRES);
  size[1] = GetDeviceCaps(screen, VERTRES);
  *bitsPerPixel = GetDeviceCaps(screen, BITSPIXEL);
  // VREFRESH is known only on the NT family; elsewhere the rate stays 0.
  if (IsNtFamily()) *refresh = GetDeviceCaps(screen, VREFRESH);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
}

int TOLVA_API Tolva_ChangeDisplaySet(int width, int height, int bitsPerPixel, int refresh) {
  DEVMODEA mode = {};
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = DWORD(width);
  mode.dmPelsHeight = DWORD(height);
  mode.dmBitsPerPel = DWORD(bitsPerPixel);
  mode.dmDisplayFrequency = DWORD(refresh);
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  // Without the frequency field the system keeps the current rate.
  if (refresh > 0) mode.dmFields |= DM_DISPLAYFREQUENCY;
  // CDS_UPDATEREGISTRY: the new mode is also the lasting setting.
  return ChangeDisplaySettingsA(&mode, CDS_UPDATEREGISTRY) == DISP_CHANGE_SUCCESSFUL ? 1 : 0;
}
