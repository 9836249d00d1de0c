// Opening an HTML Help file through the HTML Help control's HtmlHelpA, which is
// looked for once, on first use, and then kept (or known missing) for the life of
// the process.
#include "include/tolva32.h"

namespace tolva {
namespace {

typedef HWND(WINAPI* HtmlHelpFunction)(HWND owner, LPCSTR file, UINT command, DWORD_PTR data);

// The control's COM registration names the module that implements it.
constexpr char kControlKey[] = "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";
constexpr char kControlName[] = "hhctrl.ocx";
constexpr WORD kHtmlHelpOrdinal = 14;  // HtmlHelpA
constexpr UINT kDisplayTopic = 0;      // HH_DISPLAY_TOPIC

enum class ControlState { NotLookedFor, Found, Missing };

ControlState controlState = ControlState::NotLookedFor;
HtmlHelpFunction htmlHelp = nullptr;

// The module named by the registration's default value (a REG_SZ path), or null.
HMODULE LoadRegisteredControl() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kControlKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return nullptr;
  }
  char path[MAX_PATH + 1];
  DWORD type = 0;
  DWORD size = MAX_PATH;  // one byte spare for a zero the stored value may lack
  LONG status =
      RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return nullptr;
  path[size] = '\0';
  if (path[0] == '\0') return nullptr;
  return LoadLibraryA(path);
}

// The fallback by name is taken from the system directory only, so that a file of
// that name planted in the current or the program's directory is never loaded.
HMODULE LoadSystemControl() {
  return LoadLibraryExA(kControlName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void FindHtmlHelp() {
  HMODULE control = LoadRegisteredControl();
  if (control == nullptr) control = LoadSystemControl();
  if (control != nullptr) {
    FARPROC function = GetProcAddress(control, MAKEINTRESOURCEA(kHtmlHelpOrdinal));
    if (function != nullptr) {
      htmlHelp = reinterpret_cast<HtmlHelpFunction>(reinterpret_cast<void*>(function));
      controlState = ControlState::Found;
      return;
    }
    FreeLibrary(control);
  }
  controlState = ControlState::Missing;
}

}  // namespace
}  // namespace tolva

using namespace tolva;

int TOLVA_API Tolva_HtmlHelp(LPCSTR path) {
  if (controlState == ControlState::NotLookedFor) FindHtmlHelp();
  if (controlState != ControlState::Found) return 0;
  return htmlHelp(nullptr, path, kDisplayTopic, 0) != nullptr ? 1 : 0;
}
