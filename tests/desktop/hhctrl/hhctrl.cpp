// A stand-in for the HTML Help control: HtmlHelpA at ordinal 14 (natively the
// symbol "ordinal_14", as the platform loader looks it up), recording each call.
// It opens no window: it returns a made-up window handle, or null for a file
// named "no-window.chm". Built without HtmlHelpA (HHCTRL_OMIT_HTML_HELP) it is a
// control whose function cannot be found.
#include <string.h>

#include "platform/win32.h"
#include "tests/desktop/hhctrl/hhctrl_stand_in.h"

namespace {

HhctrlStandInCall lastCall;
int calls = 0;

}  // namespace

#ifndef HHCTRL_OMIT_HTML_HELP
#ifdef _WIN32
#define HHCTRL_HTML_HELP_NAME HtmlHelpA
#else
#define HHCTRL_HTML_HELP_NAME ordinal_14
#endif
extern "C" HHCTRL_EXPORT HWND WINAPI HHCTRL_HTML_HELP_NAME(HWND owner, LPCSTR file, UINT command,
                                                           DWORD_PTR data) {
  calls++;
  lastCall.owner = owner;
  lastCall.command = command;
  lastCall.data = data;
  lastCall.file[0] = '\0';
  if (file != nullptr) {
    strncpy(lastCall.file, file, sizeof lastCall.file - 1);
    lastCall.file[sizeof lastCall.file - 1] = '\0';
  }
  if (file != nullptr && strcmp(file, "no-window.chm") == 0) return nullptr;
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4321));
}
#endif

extern "C" HHCTRL_EXPORT int WINAPI HhctrlStandInCalls(HhctrlStandInCall* last) {
  if (last != nullptr) *last = lastCall;
  return calls;
}
