/*
 * Sends an operation's progress to one module-wide target as window messages. Each Progress reads
 * the armed flag once, at construction, so arming midway waits for the next operation.
 */
#include "rastra/core/progress.h"

#include "include/rastra.h"

namespace rastra {
namespace {

// The progress target, shared by every caller of the library; disarmed at load.
struct ProgressTarget {
  HWND window = nullptr;
  DWORD identifier = 0;
  int flag = 0;
};

ProgressTarget target;
HINSTANCE moduleInstance = nullptr;

}  // namespace

Progress::Progress() : armed_(target.flag == 1) { Send(0); }

void Progress::Step(int percent) {
  // After 7 is sent, 11 is held back and 12 goes out.
  if (percent - last_ >= 5) {
    Send(percent);
    last_ = percent;
  }
}

void Progress::End() {
  Send(100);
  // An operation that began unarmed leaves the flag alone, so an arming made while it ran
  // survives.
  if (armed_) target.flag = 0;
  armed_ = false;
}

void Progress::Send(int percent) {
  if (armed_) SendMessageA(target.window, WM_COMMAND, (WPARAM)target.identifier, (LPARAM)percent);
}

void SetModuleInstance(HINSTANCE instance) { moduleInstance = instance; }

}  // namespace rastra

int RASTRA_API RastraSetProcess(HWND window, DWORD identifier, int flag) {
  rastra::target.flag = flag;
  if (flag == 1) {
    rastra::target.window = window;
    rastra::target.identifier = identifier;
  }
  return flag;
}
