// Window fitting through the exports: natively over the platform's fake window
// (whose frame and menu bar the test chooses, and which counts SetWindowPos
// calls); under Wine over a real top-level window (which needs an X display).
#include <gtest/gtest.h>
#include <limits.h>

#include "tests/support/dib_builder.h"
#include "tests/support/param_names.h"

#ifndef _WIN32
#include "platform/win32_testing.h"
#endif

using namespace rastra_test;

namespace {

[[maybe_unused]] LONG Width(const RECT& r) { return r.right - r.left; }
[[maybe_unused]] LONG Height(const RECT& r) { return r.bottom - r.top; }

RECT WindowRect(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  return r;
}

RECT ClientRect(HWND window) {
  RECT r = {};
  GetClientRect(window, &r);
  return r;
}

HGLOBAL Image(int width, int height) { return MakeDib({width, height, 24}); }

}  // namespace

#ifndef _WIN32

// A fake window at (30, 40), 300 x 200, with the frame the case gives.
class FakeWindow {
 public:
  explicit FakeWindow(const PlatformTestWindowFrame& frame)
      : window_(PlatformTestCreateWindow(Procedure)) {
    RECT place = {30, 40, 330, 240};
    PlatformTestSetWindowFrame(window_, &place, &frame);
  }
  ~FakeWindow() { DestroyWindow(window_); }
  HWND get() const { return window_; }
  int calls() const { return PlatformTestSetWindowPosCount(window_); }

 private:
  static LRESULT CALLBACK Procedure(HWND, UINT, WPARAM, LPARAM) { return 0; }
  HWND window_;
};

// A window whose borders are SM_CXFRAME wide, with a caption and a one-row menu.
constexpr PlatformTestWindowFrame kStandardFrame = {4, 4 + 18, 4, 4, 19, 60};

struct FitCase {
  const char* name;
  PlatformTestWindowFrame frame;
  int imageWidth, imageHeight, scale;
  int expectedCalls;
};

std::ostream& operator<<(std::ostream& out, const FitCase& c) { return out << c.name; }

class FitWindowToImageExFake : public ::testing::TestWithParam<FitCase> {
 protected:
  void TearDown() override { PlatformTestResetSystemMetrics(); }
};

TEST_P(FitWindowToImageExFake, ClientAreaIsTheScaledImageAndPlaceIsKept) {
  const FitCase& c = GetParam();
  FakeWindow window(c.frame);
  DibHolder image(Image(c.imageWidth, c.imageHeight));
  FitWindowToImageEx(window.get(), image, c.scale);

  RECT client = ClientRect(window.get());
  EXPECT_EQ(c.imageWidth * c.scale, client.right);
  EXPECT_EQ(c.imageHeight * c.scale, client.bottom);
  RECT outer = WindowRect(window.get());
  EXPECT_EQ(30, outer.left);
  EXPECT_EQ(40, outer.top);
  EXPECT_EQ(c.expectedCalls, window.calls());
  EXPECT_EQ(UINT(SWP_NOMOVE | SWP_NOZORDER), PlatformTestLastSetWindowPosFlags(window.get()));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FitWindowToImageExFake,
    ::testing::Values(
        // Borders of 2 x SM_CXFRAME and a menu that stays on one row: the second
        // setting already fits.
        FitCase{"StandardFrameScale2", kStandardFrame, 100, 50, 2, 2},
        FitCase{"StandardFrameScale1", kStandardFrame, 100, 50, 1, 2},
        FitCase{"NoMenu", {4, 22, 4, 4, 0, 0}, 64, 48, 1, 2},
        // Borders wider than SM_CXFRAME: only the measured third setting fits.
        FitCase{"ThickBorders", {7, 25, 7, 7, 19, 60}, 100, 50, 2, 3},
        // A menu bar that wraps onto more rows at the new, narrower width: the
        // second setting measures the taller non-client area, so it still fits.
        FitCase{"MenuWrapsToTwoRows", {4, 22, 4, 4, 19, 150}, 100, 50, 1, 2},
        FitCase{"MenuWrapsToThreeRows", {4, 22, 4, 4, 19, 250}, 100, 50, 1, 2},
        FitCase{"ThickBordersAndWrappingMenu", {6, 22, 6, 4, 19, 250}, 100, 50, 1, 3},
        FitCase{"OnePixel", {4, 22, 4, 4, 0, 0}, 1, 1, 1, 2}),
    rastra_test::PrintedName());

TEST(FitWindowToImageFake, IsScaleOne) {
  FakeWindow window(kStandardFrame);
  DibHolder image(Image(100, 50));
  FitWindowToImage(window.get(), image);
  EXPECT_EQ(100, ClientRect(window.get()).right);
  EXPECT_EQ(50, ClientRect(window.get()).bottom);
  EXPECT_EQ(108, Width(WindowRect(window.get())));
  EXPECT_EQ(50 + 22 + 4 + 19, Height(WindowRect(window.get())));
}

TEST(FitWindowToImageFake, LeavesTheWindowAloneWithoutAUsableImage) {
  FakeWindow window(kStandardFrame);
  DibHolder truncated(BlockFrom(std::vector<uint8_t>(40, 0)));
  {
    // A header that declares 4 x 4 pixels in a block of 40 bytes.
    BYTE* bytes = static_cast<BYTE*>(GlobalLock(truncated));
    BITMAPINFOHEADER header = {40, 4, 4, 1, 24};
    memcpy(bytes, &header, sizeof header);
    GlobalUnlock(truncated);
  }
  DibHolder wide(Image(1000, 1));

  FitWindowToImageEx(window.get(), nullptr, 1);
  FitWindowToImageEx(window.get(), truncated, 1);
  FitWindowToImageEx(window.get(), wide, INT_MAX / 100);  // the scaled width overflows an int
  EXPECT_EQ(0, window.calls());
  RECT outer = WindowRect(window.get());
  EXPECT_EQ(300, Width(outer));
  EXPECT_EQ(200, Height(outer));
}

#else  // _WIN32

// A real top-level window, hidden, with a menu bar when asked; counts the
// WM_WINDOWPOSCHANGING messages that each SetWindowPos sends.
class RealWindow {
 public:
  explicit RealWindow(bool withMenu) {
    static const char kClass[] = "RastraWindowFitTest";
    static bool registered = [] {
      WNDCLASSA windowClass = {};
      windowClass.lpfnWndProc = Procedure;
      windowClass.hInstance = GetModuleHandleA(nullptr);
      windowClass.lpszClassName = kClass;
      return RegisterClassA(&windowClass) != 0;
    }();
    if (!registered) return;
    HMENU menu = nullptr;
    if (withMenu) {
      menu = CreateMenu();
      AppendMenuA(menu, MF_STRING, 1, "&File");
      AppendMenuA(menu, MF_STRING, 2, "&Edit");
    }
    window_ = CreateWindowExA(0, kClass, "fit", WS_OVERLAPPEDWINDOW, 30, 40, 300, 200, nullptr,
                              menu, GetModuleHandleA(nullptr), nullptr);
    if (window_ != nullptr) SetWindowLongPtrA(window_, GWLP_USERDATA, (LONG_PTR)this);
  }
  ~RealWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  HWND get() const { return window_; }
  int changes() const { return changes_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<RealWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_WINDOWPOSCHANGING && self != nullptr) self->changes_++;
    return DefWindowProcA(window, message, wParam, lParam);
  }
  HWND window_ = nullptr;
  int changes_ = 0;
};

class FitWindowToImageExReal : public ::testing::TestWithParam<bool> {};

TEST_P(FitWindowToImageExReal, ClientAreaIsTheScaledImageAndPlaceIsKept) {
  RealWindow window(GetParam());
  ASSERT_NE(nullptr, window.get()) << "no top-level window (is there an X display?)";
  DibHolder image(Image(100, 50));
  RECT before = WindowRect(window.get());
  FitWindowToImageEx(window.get(), image, 2);
  RECT client = ClientRect(window.get());
  EXPECT_EQ(200, client.right);
  EXPECT_EQ(100, client.bottom);
  RECT after = WindowRect(window.get());
  EXPECT_EQ(before.left, after.left);
  EXPECT_EQ(before.top, after.top);
  EXPECT_GE(window.changes(), 2);
  EXPECT_LE(window.changes(), 3);
}

INSTANTIATE_TEST_SUITE_P(MenuOrNot, FitWindowToImageExReal, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithMenu" : "WithoutMenu";
                         });

TEST(FitWindowToImageReal, IsScaleOneAndANullImageChangesNothing) {
  RealWindow window(true);
  ASSERT_NE(nullptr, window.get());
  FitWindowToImageEx(window.get(), nullptr, 1);
  EXPECT_EQ(0, window.changes());
  DibHolder image(Image(120, 80));
  FitWindowToImage(window.get(), image);
  EXPECT_EQ(120, ClientRect(window.get()).right);
  EXPECT_EQ(80, ClientRect(window.get()).bottom);
}

#endif
