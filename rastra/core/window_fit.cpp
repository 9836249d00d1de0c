// Window fitting: sizes a window so that its client area shows an image at a
// whole-number scale exactly, keeping the window's position and Z order.
//
// The non-client area is not known in advance (a menu bar may wrap onto another
// row once the window is narrower), so the window is sized, measured and sized
// again, at most three times.
#include <limits.h>
#include <stdint.h>

#include "include/rastra.h"
#include "rastra/core/dib.h"

namespace rastra {
namespace {

constexpr UINT kKeepPlace = SWP_NOMOVE | SWP_NOZORDER;

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

bool FitsInInt(int64_t value) { return value >= INT_MIN && value <= INT_MAX; }

// Sets the window's size, if the sum fits the int that SetWindowPos takes.
void SetSize(HWND window, int64_t width, int64_t height) {
  if (!FitsInInt(width) || !FitsInInt(height)) return;
  SetWindowPos(window, nullptr, 0, 0, (int)width, (int)height, kKeepPlace);
}

// The rectangles as Win32 measures them; zero for a window that does not exist.
struct Measure {
  RECT window = {0, 0, 0, 0};
  RECT client = {0, 0, 0, 0};
};

Measure MeasureWindow(HWND window) {
  Measure m;
  GetWindowRect(window, &m.window);
  GetClientRect(window, &m.client);
  return m;
}

void FitClientArea(HWND window, int64_t imageWidth, int64_t imageHeight) {
  int64_t menu = GetSystemMetrics(SM_CYMENU);
  int64_t frame = 2 * (int64_t)GetSystemMetrics(SM_CXFRAME);

  // The first setting allows a menu height on top of the measured non-client
  // height; the second corrects it from a fresh measurement; a third is made only
  // when the client area still misses (a menu bar that rewrapped at the new width).
  Measure m = MeasureWindow(window);
  SetSize(window, imageWidth + frame, imageHeight + (Height(m.window) - m.client.bottom) + menu);

  m = MeasureWindow(window);
  SetSize(window, imageWidth + frame, imageHeight + (Height(m.window) - m.client.bottom));

  RECT client = {0, 0, 0, 0};
  GetClientRect(window, &client);
  if (client.right == imageWidth && client.bottom == imageHeight) return;

  RECT outer = {0, 0, 0, 0};
  GetWindowRect(window, &outer);
  SetSize(window, imageWidth + (Width(outer) - client.right),
          imageHeight + (Height(outer) - client.bottom));
}

}  // namespace
}  // namespace rastra

using namespace rastra;

void RASTRA_API FitWindowToImageEx(HWND window, HGLOBAL dib, int scale) {
  if (dib == nullptr) return;
  int64_t width, height;
  {
    DibView image(dib);
    if (!image.ok()) return;
    width = (int64_t)image.width() * scale;
    height = (int64_t)image.height() * scale;
  }
  if (!FitsInInt(width) || !FitsInInt(height)) return;
  FitClientArea(window, width, height);
}

void RASTRA_API FitWindowToImage(HWND window, HGLOBAL dib) { FitWindowToImageEx(window, dib, 1); }
