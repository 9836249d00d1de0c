/*
 * Keeps one simulated screen and one system version in memory and answers the Win32 display and
 * version calls from them. A mode change lays the request over the current mode, checks the result
 * and then commits it, optionally also as the stored mode that a null request brings back. The
 * test controls write the same state directly and read back what the last change call was given.
 * The state carries no lock of its own: it is touched with the shared table mutex held.
 */
#include "platform/win32_standin/display.h"

#include <string.h>

#include <mutex>

#include "platform/win32_standin/gdi.h"
#include "platform/win32_standin/internal.h"
#include "platform/win32_testing.h"

namespace win32 {
namespace {

struct DisplayMode {
  int width, height, bitsPerPixel, refresh;
};

constexpr DisplayMode kStartingMode{1024, 768, 32, 60};

struct Version {
  DWORD platformId, major, minor, build;
};

constexpr Version kStartingVersion{VER_PLATFORM_WIN32_NT, 6, 1, 7601};

struct Display {
  DisplayMode current = kStartingMode;
  DisplayMode stored = kStartingMode;  // the lasting setting (CDS_UPDATEREGISTRY)
  Version version = kStartingVersion;
  LONG refusal = DISP_CHANGE_SUCCESSFUL;  // what the next change reports, if not 0
  int changes = 0;                        // calls since the mode was last set by a test
  DEVMODEA lastMode{};
  DWORD lastFlags = 0;
};

Display& Screen() {
  static Display display;
  return display;
}

// Judges the merged mode, not the raw request. A refresh of 0 passes, which happens when the
// current rate is itself 0, because Requested replaces a requested 0.
bool IsSupported(const DisplayMode& mode) {
  bool depth = mode.bitsPerPixel == 8 || mode.bitsPerPixel == 16 || mode.bitsPerPixel == 24 ||
               mode.bitsPerPixel == 32;
  return depth && mode.width >= 1 && mode.height >= 1 && mode.refresh >= 0;
}

// The mode `request` asks for: its named fields over the current mode.
DisplayMode Requested(const DEVMODEA& request, const DisplayMode& current) {
  // Starting from a copy keeps the fields the request does not name: over 1024 x 768 x 32 at 60
  // Hz, a request naming just DM_BITSPERPEL with 16 gives 1024 x 768 x 16 at 60 Hz.
  DisplayMode mode = current;
  // Fields arrive as DWORDs; anything past INT_MAX is no mode (negative here).
  if (request.dmFields & DM_PELSWIDTH) mode.width = static_cast<int>(request.dmPelsWidth);
  if (request.dmFields & DM_PELSHEIGHT) mode.height = static_cast<int>(request.dmPelsHeight);
  if (request.dmFields & DM_BITSPERPEL) mode.bitsPerPixel = static_cast<int>(request.dmBitsPerPel);
  if (request.dmFields & DM_DISPLAYFREQUENCY) {
    mode.refresh = static_cast<int>(request.dmDisplayFrequency);
    if (mode.refresh == 0) mode.refresh = current.refresh;
  }
  return mode;
}

}  // namespace
}  // namespace win32

using namespace win32;

int GetDeviceCaps(HDC dc, int index) {
  // GetObjectType takes the table mutex itself and std::mutex is not recursive, so this check has
  // to come before the lock below.
  if (GetObjectType(dc) != OBJ_DC) return 0;
  std::lock_guard<std::mutex> lock(TableMutex());
  const DisplayMode& mode = Screen().current;
  switch (index) {
    case HORZRES:
      return mode.width;
    case VERTRES:
      return mode.height;
    case BITSPIXEL:
      return mode.bitsPerPixel;
    case PLANES:
      return 1;
    case VREFRESH:
      return mode.refresh;
    default:
      return 0;
  }
}

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return FALSE;
  std::lock_guard<std::mutex> lock(TableMutex());
  const Version& version = Screen().version;
  info->dwMajorVersion = version.major;
  info->dwMinorVersion = version.minor;
  info->dwBuildNumber = version.build;
  info->dwPlatformId = version.platformId;
  memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  return TRUE;
}

LONG ChangeDisplaySettingsA(LPDEVMODEA mode, DWORD flags) {
  std::lock_guard<std::mutex> lock(TableMutex());
  Display& screen = Screen();
  // The call is counted and its arguments kept before any check, so tests also see the changes
  // that are refused.
  screen.changes++;
  screen.lastFlags = flags;
  if (mode == nullptr) {
    screen.lastMode = DEVMODEA{};
    // This branch comes before the refusal is looked at, so a null request succeeds even while a
    // test has one in force.
    screen.current = screen.stored;
    return DISP_CHANGE_SUCCESSFUL;
  }
  screen.lastMode = *mode;
  if (mode->dmSize != sizeof(DEVMODEA)) return DISP_CHANGE_BADPARAM;
  if (screen.refusal != DISP_CHANGE_SUCCESSFUL) return screen.refusal;
  DisplayMode requested = Requested(*mode, screen.current);
  if (!IsSupported(requested)) return DISP_CHANGE_BADMODE;
  // Tested after validation and before the commit: the caller learns whether the mode would be
  // taken, and neither current nor stored changes.
  if (flags & CDS_TEST) return DISP_CHANGE_SUCCESSFUL;
  screen.current = requested;
  if (flags & CDS_UPDATEREGISTRY) screen.stored = requested;
  return DISP_CHANGE_SUCCESSFUL;
}

void PlatformTestSetDisplayMode(int width, int height, int bitsPerPixel, int refresh) {
  std::lock_guard<std::mutex> lock(TableMutex());
  Display& screen = Screen();
  // Both modes are set, so a later null request returns here. The values do not pass through
  // IsSupported.
  screen.current = screen.stored = DisplayMode{width, height, bitsPerPixel, refresh};
  screen.refusal = DISP_CHANGE_SUCCESSFUL;
  screen.changes = 0;
  screen.lastMode = DEVMODEA{};
  screen.lastFlags = 0;
}

void PlatformTestRefuseDisplayChange(LONG result) {
  std::lock_guard<std::mutex> lock(TableMutex());
  // Stays in force for later changes until replaced; DISP_CHANGE_SUCCESSFUL or
  // PlatformTestSetDisplayMode lifts it.
  Screen().refusal = result;
}

int PlatformTestLastDisplayChange(DEVMODEA* mode, DWORD* flags) {
  std::lock_guard<std::mutex> lock(TableMutex());
  if (mode != nullptr) *mode = Screen().lastMode;
  if (flags != nullptr) *flags = Screen().lastFlags;
  return Screen().changes;
}

void PlatformTestStoredDisplayMode(int* width, int* height, int* bitsPerPixel, int* refresh) {
  std::lock_guard<std::mutex> lock(TableMutex());
  const DisplayMode& stored = Screen().stored;
  if (width != nullptr) *width = stored.width;
  if (height != nullptr) *height = stored.height;
  if (bitsPerPixel != nullptr) *bitsPerPixel = stored.bitsPerPixel;
  if (refresh != nullptr) *refresh = stored.refresh;
}

void PlatformTestSetPlatformVersion(DWORD platformId, DWORD major, DWORD minor, DWORD build) {
  std::lock_guard<std::mutex> lock(TableMutex());
  Screen().version = Version{platformId, major, minor, build};
}

// Each of the two setters locks for itself, so this must not be called with the table mutex held.
void PlatformTestResetDisplay() {
  PlatformTestSetDisplayMode(kStartingMode.width, kStartingMode.height, kStartingMode.bitsPerPixel,
                             kStartingMode.refresh);
  PlatformTestSetPlatformVersion(kStartingVersion.platformId, kStartingVersion.major,
                                 kStartingVersion.minor, kStartingVersion.build);
}
