/*
 * Creates a window whose procedure stores the parameters of each WM_COMMAND and then runs the
 * test's callback. The window's user data holds the recorder's address, which is how the static
 * procedure finds it.
 */
#include "tests/support/progress_recorder.h"

#include <stdexcept>

#ifndef _WIN32
#include "platform/win32_testing.h"
#endif

namespace rastra_test {

LRESULT CALLBACK ProgressRecorder::Procedure(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  // Null for messages that arrive during creation, before the constructor has stored the pointer.
  auto* self = reinterpret_cast<ProgressRecorder*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_COMMAND && self != nullptr) {
    self->messages_.emplace_back(wParam, lParam);
    if (self->onMessage) self->onMessage(int(lParam));
    return 0;
  }
#ifdef _WIN32
  return DefWindowProcA(window, message, wParam, lParam);
#else
  return 0;
#endif
}

ProgressRecorder::ProgressRecorder() {
#ifdef _WIN32
  static const char kClass[] = "RastraProgressRecorder";
  // A class name can be registered only once, so all recorders share this one registration.
  static bool registered = [] {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClass;
    return RegisterClassA(&windowClass) != 0;
  }();
  if (!registered) throw std::runtime_error("RegisterClassA failed");
  window_ = CreateWindowExA(0, kClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
#else
  window_ = PlatformTestCreateWindow(Procedure);
#endif
  if (window_ == nullptr) throw std::runtime_error("cannot create the progress window");
  // The window keeps this raw address, so the recorder must stay where it is.
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// The window goes before the members do, so its procedure never meets a destroyed list.
ProgressRecorder::~ProgressRecorder() { DestroyWindow(window_); }

std::vector<int> ProgressRecorder::percents() const {
  std::vector<int> result;
  for (const auto& message : messages_) result.push_back(int(message.second));
  return result;
}

}  // namespace rastra_test
