// Progress on a terminal: a bar on stderr for long reads and writes (a window
// receives the library's WM_COMMAND progress messages and redraws it), and a live
// line for batches. Both are drawn only when stderr is a terminal, always in place
// on one line that fits the terminal's width (a path is shortened in the middle),
// and erased before anything else is printed, so no update leaves a line behind.
// A change of the terminal's size (SIGWINCH) is taken at the next update.
#pragma once

#include <stdio.h>

#include <string>

#include "include/rastra.h"

namespace rastra_cli {

// Whether stderr is a terminal: bars and counters are drawn only there.
bool StderrIsTerminal();
bool StdoutIsTerminal();

// The width of the terminal on stderr in columns (COLUMNS, else 80, when it
// cannot be asked).
int TerminalColumns();

// The columns a UTF-8 text takes on a terminal: one a character, two for the
// wide characters of East Asian scripts and emoji.
int ColumnsOf(const std::string& text);

// `prefix + path + suffix` in at most `columns` columns: the path loses characters
// from its middle ("photos/2019/.../IMG_0042.jpg" becomes "photos/2...0042.jpg"),
// then, if even that does not fit, the whole line is cut at its end.
std::string FitLine(const std::string& prefix, const std::string& path, const std::string& suffix,
                    int columns);

// One line of stderr redrawn in place.
class LiveLine {
 public:
  LiveLine() = default;
  ~LiveLine() { Clear(); }
  LiveLine(const LiveLine&) = delete;
  LiveLine& operator=(const LiveLine&) = delete;

  // Draws `prefix + path + suffix`, fitted to the terminal's width less one
  // column (a line that filled the last column would wrap on some terminals).
  void Show(const std::string& prefix, const std::string& path, const std::string& suffix);
  // Erases the line, if drawn, leaving the cursor at its start.
  void Clear();

 private:
  int drawn_ = 0;  // columns on screen
};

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
  LiveLine line_;
};

}  // namespace rastra_cli
