// What the HTML Help control stand-in records, for the tests that load it.
#pragma once

#include "platform/win32.h"

#ifdef _WIN32
#define HHCTRL_EXPORT
#else
#define HHCTRL_EXPORT __attribute__((visibility("default")))
#endif

struct HhctrlStandInCall {
  HWND owner;
  char file[260];
  UINT command;
  DWORD_PTR data;
};

// Exported by name by the stand-in: the number of HtmlHelpA calls so far, and
// the last one.
typedef int(WINAPI* HhctrlStandInCallsFunction)(HhctrlStandInCall* last);
#define HHCTRL_STAND_IN_CALLS "HhctrlStandInCalls"
