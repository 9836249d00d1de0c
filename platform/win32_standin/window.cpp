/*
 * Stores a rectangle and frame for each window, and a table of system metrics. The calls that read
 * or change a rectangle first ask IsWindow about the handle, then lock the geometry mutex;
 * IsWindow has released its own lock by then, so the two are not held together.
 * PlatformTestSetWindowFrame supplies the starting rectangle and frame, SetWindowPos changes the
 * rectangle, and GetClientRect works out the client area afresh each time.
 */
#include "platform/win32_standin/window.h"

#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/win32_standin/user.h"
#include "platform/win32_testing.h"

namespace win32 {
namespace {

struct Geometry {
  RECT rect = {0, 0, 0, 0};
  PlatformTestWindowFrame frame = {};
  int setWindowPosCount = 0;
  UINT lastFlags = 0;
};

// Geometry of each window that has been given any; the window itself (its entry
// in the table of user.cpp) decides whether a handle is valid.
struct GeometryTable {
  std::mutex mutex;
  std::unordered_map<HWND, Geometry> windows;
  std::map<int, int> metrics;
};

// A classic Windows desktop at 1024 x 768 with the standard metrics.
const std::map<int, int>& DefaultMetrics() {
  static const std::map<int, int> defaults = {
      {SM_CXSCREEN, 1024}, {SM_CYSCREEN, 768}, {SM_CXVSCROLL, 16},      {SM_CYHSCROLL, 16},
      {SM_CYCAPTION, 18},  {SM_CXBORDER, 1},   {SM_CYBORDER, 1},        {SM_CXDLGFRAME, 3},
      {SM_CYDLGFRAME, 3},  {SM_CXICON, 32},    {SM_CYICON, 32},         {SM_CXCURSOR, 32},
      {SM_CYCURSOR, 32},   {SM_CYMENU, 19},    {SM_CXFULLSCREEN, 1024}, {SM_CYFULLSCREEN, 730},
      {SM_CXMIN, 112},     {SM_CYMIN, 27},     {SM_CXFRAME, 4},         {SM_CYFRAME, 4}};
  return defaults;
}

GeometryTable& Table() {
  // Starts from a copy, so tests can change metrics while DefaultMetrics stays intact for the
  // reset.
  static GeometryTable table{{}, {}, DefaultMetrics()};
  return table;
}

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }
LONG AtLeastZero(LONG value) { return value < 0 ? 0 : value; }

// The menu bar's rows at a client width: one, and one more for each time the
// items overflow the width (a bar narrower than one item still holds one per row).
LONG MenuRows(const PlatformTestWindowFrame& frame, LONG clientWidth) {
  if (frame.menuHeight <= 0) return 0;
  // Avoids dividing by zero when the borders use up the whole width.
  if (clientWidth <= 0) clientWidth = 1;
  // Rounds up: at a client width of 192, items 192 wide take one row and items 193 wide take two.
  LONG rows = (frame.menuWidth + clientWidth - 1) / clientWidth;
  return rows < 1 ? 1 : rows;
}

// Width comes first because the number of menu rows depends on it. A 200 by 150 window with side
// borders of 4, top 22, bottom 4 and a menu 300 wide and 19 high has a client width of 192, two
// menu rows and a client height of 150 - 26 - 38 = 86.
RECT ClientOf(const Geometry& g) {
  const PlatformTestWindowFrame& f = g.frame;
  LONG width = AtLeastZero(Width(g.rect) - f.left - f.right);
  LONG nonClientHeight = f.top + f.bottom + MenuRows(f, width) * f.menuHeight;
  LONG height = AtLeastZero(Height(g.rect) - nonClientHeight);
  return RECT{0, 0, width, height};
}

}  // namespace
}  // namespace win32

using namespace win32;

int GetSystemMetrics(int index) {
  GeometryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.metrics.find(index);
  return it == table.metrics.end() ? 0 : it->second;
}

// A valid window that was never given geometry gets an all-zero entry through operator[], so the
// call succeeds with an empty rectangle.
BOOL GetWindowRect(HWND window, LPRECT rect) {
  if (rect == nullptr || !IsWindow(window)) return FALSE;
  GeometryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  *rect = table.windows[window].rect;
  return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect) {
  if (rect == nullptr || !IsWindow(window)) return FALSE;
  GeometryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  *rect = ClientOf(table.windows[window]);
  return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
  if (!IsWindow(window)) return FALSE;
  GeometryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  Geometry& g = table.windows[window];
  g.setWindowPosCount++;
  g.lastFlags = flags;
  RECT r = g.rect;
  if ((flags & SWP_NOMOVE) == 0) r = RECT{x, y, x + Width(r), y + Height(r)};
  if ((flags & SWP_NOSIZE) == 0) {
    // Measured from the corner after any move, so the move has to come first: position (30, 40)
    // with size 100 by 50 gives {30, 40, 130, 90}.
    r.right = r.left + AtLeastZero(cx);
    r.bottom = r.top + AtLeastZero(cy);
  }
  g.rect = r;
  return TRUE;
}

BOOL PlatformTestSetWindowFrame(HWND window, const RECT* windowRect,
                                const PlatformTestWindowFrame* frame) {
  if (!IsWindow(window) || windowRect == nullptr || frame == nullptr) return FALSE;
  GeometryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Replaces the whole entry, so the call count and last flags start again from 0.
  table.windows[window] = Geometry{*windowRect, *frame, 0, 0};
  return TRUE;
}

int PlatformTestSetWindowPosCount(HWND window) {
  GeometryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Unlike operator[], find adds no entry, so asking about a window without geometry changes
  // nothing.
  auto it = table.windows.find(window);
  return it == table.windows.end() ? 0 : it->second.setWindowPosCount;
}

UINT PlatformTestLastSetWindowPosFlags(HWND window) {
  GeometryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.windows.find(window);
  return it == table.windows.end() ? 0 : it->second.lastFlags;
}

void PlatformTestSetSystemMetric(int index, int value) {
  GeometryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.metrics[index] = value;
}

void PlatformTestResetSystemMetrics() {
  GeometryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Assigns the whole map, which also drops indices a test added beyond the defaults.
  table.metrics = DefaultMetrics();
}
