/*
 * Draws a text progress bar on stderr, driven by messages to a hidden window. The constructor
 * creates the window, ties it to the object and registers it with the library; Procedure then
 * passes each percentage to Draw. The destructor undoes this in reverse and wipes the line.
 */
#include "tools/rastra/progress_bar.h"

#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace rastra_cli {
namespace {

constexpr DWORD kProgressId = 1;
constexpr int kBarWidth = 40;
const char kClassName[] = "RastraCliProgress";

HINSTANCE ProgramInstance() {
#ifdef _WIN32
  return GetModuleHandleA(nullptr);
#else
  return nullptr;
#endif
}

// One class for the process; registered on first use.
bool RegisterProgressClass(WNDPROC procedure) {
  // The static initializer runs once, so a failed registration is remembered and not retried.
  static const bool registered = [procedure] {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ProgramInstance();
    windowClass.lpszClassName = kClassName;
    return RegisterClassA(&windowClass) != 0;
  }();
  return registered;
}

}  // namespace

bool StderrIsTerminal() { return isatty(fileno(stderr)) != 0; }
bool StdoutIsTerminal() { return isatty(fileno(stdout)) != 0; }

// Only the pointer is kept, so the label must outlive the bar. An early return leaves window_
// null, and the destructor then does nothing.
ProgressBar::ProgressBar(const char* label) : label_(label) {
  if (!StderrIsTerminal() || !RegisterProgressClass(Procedure)) return;
  // A message-only window: it is never shown, it only receives the progress messages.
  window_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            ProgramInstance(), nullptr);
  if (window_ == nullptr) return;
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  RastraSetProcess(window_, kProgressId, 1);
}

ProgressBar::~ProgressBar() {
  if (window_ == nullptr) return;
  RastraSetProcess(window_, kProgressId, 0);  // an operation without progress leaves it armed
  DestroyWindow(window_);
  if (drawn_) fprintf(stderr, "\r%*s\r", int(strlen(label_)) + kBarWidth + 8, "");  // erase it
}

LRESULT CALLBACK ProgressBar::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && wParam == kProgressId) {
    auto* bar = reinterpret_cast<ProgressBar*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Null until the constructor has stored the object, which happens only after the window
    // exists.
    if (bar != nullptr) bar->Draw(int(lParam));
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void ProgressBar::Draw(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  char bar[kBarWidth + 1];
  // Rounds down: 50 fills 20 cells and 99 fills 39, so only 100 completes the bar.
  int filled = percent * kBarWidth / 100;
  for (int i = 0; i < kBarWidth; i++) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  // Besides label and cells this prints 8 characters, the 8 in the destructor's erase width; the
  // clamp above keeps the number within three digits.
  fprintf(stderr, "\r%s [%s] %3d%%", label_, bar, percent);
  fflush(stderr);
  drawn_ = true;
}

}  // namespace rastra_cli
