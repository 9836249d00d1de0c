// A real window that records the WM_COMMAND progress messages sent to it:
// a message-only window under Windows, a platform test window natively.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "include/rastra.h"

namespace rastra_test {

class ProgressRecorder {
 public:
  ProgressRecorder();
  ~ProgressRecorder();
  ProgressRecorder(const ProgressRecorder&) = delete;
  ProgressRecorder& operator=(const ProgressRecorder&) = delete;

  HWND window() const { return window_; }
  // (wParam, lParam) of every WM_COMMAND received, in order.
  const std::vector<std::pair<WPARAM, LPARAM>>& messages() const { return messages_; }
  // Just the percents (lParam).
  std::vector<int> percents() const;
  void clear() { messages_.clear(); }
  // Runs inside every WM_COMMAND, after it is recorded, with its percent: the
  // caller's code inside the operation's loop, as a Cancel button's would be.
  std::function<void(int percent)> onMessage;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
  std::vector<std::pair<WPARAM, LPARAM>> messages_;
};

}  // namespace rastra_test
