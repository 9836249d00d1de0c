// Progress of long reads and writes as a bar on stderr: a window receives the
// library's WM_COMMAND progress messages and redraws the bar, when stderr is a
// terminal (otherwise nothing is armed and nothing is drawn).
#pragma once

#include "include/rastra.h"

namespace rastra_cli {

// Whether stderr is a terminal: bars and counters are drawn only there.
bool StderrIsTerminal();
bool StdoutIsTerminal();

class ProgressBar {
 public:
  // `label` is shown beside the bar (usually the file being read or written).
  explicit ProgressBar(const char* label);
  // Disarms the library's progress target and erases the bar if one was drawn.
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Draw(int percent);

  const char* label_;
  HWND window_ = nullptr;
  bool drawn_ = false;
};

}  // namespace rastra_cli
