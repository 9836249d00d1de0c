/*
 * Keeps a single status line up to date on stderr by returning to its start and writing over it. A
 * ProgressBar creates a hidden window and arms the library to report to it; each report reaches
 * Procedure, which finds the bar through the window's user data and calls Draw. Draw builds the
 * bar text and passes it to LiveLine::Show, which measures the terminal, has FitLine shorten the
 * text and writes it. Widths are counted in terminal columns, not bytes, and drawn_ carries the
 * last width over to the next Show or Clear.
 */
#include "tools/rastra/progress_bar.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <utility>
#include <vector>
#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <sys/ioctl.h>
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
  // The static runs its initialiser once, so the first caller's procedure is the one registered,
  // and a failure is remembered rather than retried.
  static const bool registered = [procedure] {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ProgramInstance();
    windowClass.lpszClassName = kClassName;
    return RegisterClassA(&windowClass) != 0;
  }();
  return registered;
}

#ifndef _WIN32
// The handler does no more than set this flag, as little else is allowed inside a signal handler.
volatile sig_atomic_t resized = 0;
void NoteResize(int) { resized = 1; }
#endif

// The bytes of the UTF-8 character at `at` (1 for a stray byte).
size_t CharacterLength(const std::string& text, size_t at) {
  unsigned char lead = (unsigned char)text[at];
  // A continuation byte met here (80 to BF) counts as 1, so callers stepping by this length always
  // move forward, even through malformed text.
  size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + length > text.size()) return 1;
  for (size_t k = 1; k < length; k++) {
    if (((unsigned char)text[at + k] & 0xC0) != 0x80) return 1;
  }
  return length;
}

int CharacterColumns(const std::string& text, size_t at, size_t length) {
  if (length == 1) return 1;
  // The mask drops the length bits of the lead byte, then each further byte adds six bits: E6 97
  // A5 gives 6, 0x197, then 0x65E5, which lies in 2E80..A4CF and so takes two columns.
  char32_t c = (unsigned char)text[at] & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < length; k++) c = c << 6 | ((unsigned char)text[at + k] & 0x3F);
  bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
              (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
              (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
              (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
              (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

// The characters of `text` that take at most `columns` from its start (or, with
// `fromEnd`, from its end).
std::string Take(const std::string& text, int columns, bool fromEnd) {
  std::vector<std::pair<size_t, size_t>> characters;  // start, length
  for (size_t at = 0; at < text.size();) {
    size_t length = CharacterLength(text, at);
    characters.push_back({at, length});
    at += length;
  }
  int used = 0;
  size_t count = 0;
  for (size_t k = 0; k < characters.size(); k++) {
    const auto& ch = characters[fromEnd ? characters.size() - 1 - k : k];
    int width = CharacterColumns(text, ch.first, ch.second);
    // Stops at the first character that does not fit, so the result stays one unbroken piece; a
    // wide character may leave one column unused.
    if (used + width > columns) break;
    used += width;
    count++;
  }
  // Both index computations below need at least one character.
  if (count == 0) return std::string();
  if (!fromEnd) {
    const auto& last = characters[count - 1];
    return text.substr(0, last.first + last.second);
  }
  return text.substr(characters[characters.size() - count].first);
}

}  // namespace

bool StderrIsTerminal() { return isatty(fileno(stderr)) != 0; }
bool StdoutIsTerminal() { return isatty(fileno(stdout)) != 0; }

int TerminalColumns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
#else
  static bool watching = false;
  if (!watching) {
    watching = true;
    signal(SIGWINCH, NoteResize);
  }
  // Cleared before the size is read: a resize arriving after this sets the flag again for the next
  // Show instead of being lost.
  resized = 0;
  winsize size;
  if (ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  // Reached when the terminal gives no size; an unset, non-numeric or non-positive COLUMNS ends in
  // 80.
  const char* columns = getenv("COLUMNS");
  int value = columns != nullptr ? atoi(columns) : 0;
  return value > 0 ? value : 80;
}

int ColumnsOf(const std::string& text) {
  int columns = 0;
  for (size_t at = 0; at < text.size();) {
    size_t length = CharacterLength(text, at);
    columns += CharacterColumns(text, at, length);
    at += length;
  }
  return columns;
}

std::string FitLine(const std::string& prefix, const std::string& path, const std::string& suffix,
                    int columns) {
  std::string whole = prefix + path + suffix;
  if (ColumnsOf(whole) <= columns) return whole;
  const char kGap[] = "...";
  // The 3 is the width of kGap. With 40 columns, no prefix and a 10-column suffix, room is 27: 9
  // for the head of the path and 18 for its end.
  int room = columns - ColumnsOf(prefix) - ColumnsOf(suffix) - 3;
  // Most of the room to the end of the path: the file's own name.
  if (room >= 6) {
    int head = room / 3;
    return prefix + Take(path, head, false) + kGap + Take(path, room - head, true) + suffix;
  }
  // Too narrow for a useful gap, so the line is cut from the right and the suffix goes first.
  return Take(whole, columns, false);
}

void LiveLine::Show(const std::string& prefix, const std::string& path, const std::string& suffix) {
#ifndef _WIN32
  // After a resize the old line may have been rewrapped: clear the whole row.
  bool wasResized = resized != 0;
#endif
  // This call clears the resize flag, hence the copy taken before it. One column stays free so
  // that the line does not wrap, as a carriage return goes back only to the start of the current
  // row.
  int columns = TerminalColumns() - 1;
  std::string line = FitLine(prefix, path, suffix, columns < 1 ? 1 : columns);
  int width = ColumnsOf(line);
#ifdef _WIN32
  // Spaces over what the last line left: consoles need not take escapes.
  fprintf(stderr, "\r%s%*s", line.c_str(), drawn_ > width ? drawn_ - width : 0, "");
  // The padding left the cursor beyond the text; writing the line again puts it back at the text's
  // end.
  if (drawn_ > width) fprintf(stderr, "\r%s", line.c_str());
#else
  fprintf(stderr, wasResized ? "\r\033[2K%s" : "\r%s\033[K", line.c_str());
#endif
  fflush(stderr);
  // At least 1 even for an empty line, since 0 tells Clear that nothing was drawn.
  drawn_ = width > 0 ? width : 1;
}

void LiveLine::Clear() {
  if (drawn_ == 0) return;
#ifdef _WIN32
  fprintf(stderr, "\r%*s\r", drawn_, "");
#else
  fputs("\r\033[2K", stderr);
#endif
  fflush(stderr);
  drawn_ = 0;
}

ProgressBar::ProgressBar(const char* label) : label_(label) {
  if (!StderrIsTerminal() || !RegisterProgressClass(Procedure)) return;
  // A message-only window: it is never shown, it only receives the progress messages.
  window_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            ProgramInstance(), nullptr);
  if (window_ == nullptr) return;
  // Set before the library is armed, so that the first report finds its bar. The window holds this
  // address, so the object must not move while the window exists.
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  RastraSetProcess(window_, kProgressId, 1);
}

ProgressBar::~ProgressBar() {
  if (window_ == nullptr) return;
  // Disarmed before the window goes, so that no later operation reports to a destroyed one.
  RastraSetProcess(window_, kProgressId, 0);  // an operation without progress leaves it armed
  DestroyWindow(window_);
  line_.Clear();
}

LRESULT CALLBACK ProgressBar::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && wParam == kProgressId) {
    auto* bar = reinterpret_cast<ProgressBar*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (bar != nullptr) bar->Draw(int(lParam));
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void ProgressBar::Draw(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  // The bar takes what the label leaves, up to its full width, and at least 10.
  int columns = TerminalColumns() - 1;
  // The 8 is the two columns of " [" plus the six of "] 100%". On 80 columns a 10-column label
  // leaves 79 - 10 - 8 = 61, capped to 40.
  int barWidth = columns - ColumnsOf(label_) - 8;
  barWidth = barWidth > kBarWidth ? kBarWidth : barWidth < 10 ? 10 : barWidth;
  std::string bar(size_t(barWidth), '.');
  // Rounds down, so the bar is full only at 100: 99 percent of 40 fills 39.
  int filled = percent * barWidth / 100;
  for (int i = 0; i < filled; i++) bar[size_t(i)] = '#';
  char tail[16];
  snprintf(tail, sizeof tail, "] %3d%%", percent);
  // The label goes in as the path, the part FitLine shortens first, so the bar and percentage
  // survive on a narrow terminal while there is room.
  line_.Show("", label_, " [" + bar + tail);
}

}  // namespace rastra_cli
