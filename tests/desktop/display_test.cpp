// Display-mode queries and changes. Changes are made natively, on the platform's
// in-memory display; under Wine only a refused change is tried, which must
// leave the real mode as it was.
#include <string.h>

#include "tests/desktop/desktop_support.h"

namespace {

struct Mode {
  int width = -1, height = -1, bits = -1, refresh = -1;
};

Mode CurrentMode() {
  int size[2] = {-1, -1};
  Mode mode;
  Tolva_GetDisplaySet(size, &mode.bits, &mode.refresh);
  mode.width = size[0];
  mode.height = size[1];
  return mode;
}

TEST(DisplayWin32AndNative, ReportsWhatTheScreenDeviceContextReports) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  Mode mode = CurrentMode();
  EXPECT_EQ(mode.width, GetDeviceCaps(screen, HORZRES));
  EXPECT_EQ(mode.height, GetDeviceCaps(screen, VERTRES));
  EXPECT_EQ(mode.bits, GetDeviceCaps(screen, BITSPIXEL));
  EXPECT_EQ(mode.refresh, GetDeviceCaps(screen, VREFRESH));  // both targets report NT
  ReleaseDC(nullptr, screen);
}

TEST(DisplayWin32AndNative, ARefusedChangeReportsZeroAndKeepsTheMode) {
  Mode before = CurrentMode();
  // No display has 13 bits per pixel.
  EXPECT_EQ(Tolva_ChangeDisplaySet(12345, 6789, 13, 0), 0);
  Mode after = CurrentMode();
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.height, before.height);
  EXPECT_EQ(after.bits, before.bits);
  EXPECT_EQ(after.refresh, before.refresh);
}

#ifndef _WIN32

class DisplayNative : public ::testing::Test {
 protected:
  void SetUp() override { PlatformTestSetDisplayMode(1280, 1024, 32, 60); }
  void TearDown() override { PlatformTestResetDisplay(); }
};

DEVMODEA ExpectedRequest(int width, int height, int bits, int refresh, DWORD fields) {
  DEVMODEA mode;
  memset(&mode, 0, sizeof mode);
  mode.dmSize = 156;
  mode.dmPelsWidth = DWORD(width);
  mode.dmPelsHeight = DWORD(height);
  mode.dmBitsPerPel = DWORD(bits);
  mode.dmDisplayFrequency = DWORD(refresh);
  mode.dmFields = fields;
  return mode;
}

constexpr DWORD kSizeAndDepth = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;

TEST_F(DisplayNative, GetDisplaySetReportsTheMode) {
  Mode mode = CurrentMode();
  EXPECT_EQ(mode.width, 1280);
  EXPECT_EQ(mode.height, 1024);
  EXPECT_EQ(mode.bits, 32);
  EXPECT_EQ(mode.refresh, 60);
}

TEST_F(DisplayNative, OutsideTheNtFamilyTheRefreshRateIsZero) {
  PlatformTestSetPlatformVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222);
  Mode mode = CurrentMode();
  EXPECT_EQ(mode.refresh, 0);
  EXPECT_EQ(mode.width, 1280);
  EXPECT_EQ(mode.bits, 32);
}

// The whole DEVMODEA given to the system, byte for byte: zeroed but for the
// size, the four mode fields and dmFields, which names the refresh rate only
// when one is asked for.
TEST_F(DisplayNative, ChangeSendsExactlyTheModeAskedFor) {
  struct Case {
    int width, height, bits, refresh;
    DWORD fields;
  };
  const Case cases[] = {
      {800, 600, 16, 0, kSizeAndDepth},
      {1024, 768, 24, 75, kSizeAndDepth | DM_DISPLAYFREQUENCY},
      {640, 480, 8, -5, kSizeAndDepth},  // not > 0: the rate is left out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refresh);
    PlatformTestSetDisplayMode(1280, 1024, 32, 60);
    EXPECT_EQ(Tolva_ChangeDisplaySet(c.width, c.height, c.bits, c.refresh), 1);
    DEVMODEA sent;
    DWORD flags = 0;
    ASSERT_EQ(PlatformTestLastDisplayChange(&sent, &flags), 1);
    DEVMODEA expected = ExpectedRequest(c.width, c.height, c.bits, c.refresh, c.fields);
    EXPECT_EQ(memcmp(&sent, &expected, sizeof sent), 0);
    EXPECT_EQ(flags, DWORD(CDS_UPDATEREGISTRY));
  }
}

TEST_F(DisplayNative, AChangeIsTheNewAndTheLastingMode) {
  ASSERT_EQ(Tolva_ChangeDisplaySet(800, 600, 16, 0), 1);
  Mode mode = CurrentMode();
  EXPECT_EQ(mode.width, 800);
  EXPECT_EQ(mode.height, 600);
  EXPECT_EQ(mode.bits, 16);
  EXPECT_EQ(mode.refresh, 60);  // refresh 0 keeps the rate
  ASSERT_EQ(Tolva_ChangeDisplaySet(1024, 768, 32, 85), 1);
  EXPECT_EQ(CurrentMode().refresh, 85);
  int width = 0, height = 0, bits = 0, refresh = 0;
  PlatformTestStoredDisplayMode(&width, &height, &bits, &refresh);
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(height, 768);
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(refresh, 85);
}

// Only DISP_CHANGE_SUCCESSFUL counts: a change that needs a restart is not made.
TEST_F(DisplayNative, EveryOtherResultIsZeroAndTheModeStays) {
  for (LONG result :
       {DISP_CHANGE_RESTART, DISP_CHANGE_FAILED, DISP_CHANGE_BADMODE, DISP_CHANGE_NOTUPDATED}) {
    SCOPED_TRACE(result);
    PlatformTestRefuseDisplayChange(result);
    EXPECT_EQ(Tolva_ChangeDisplaySet(800, 600, 16, 0), 0);
    Mode mode = CurrentMode();
    EXPECT_EQ(mode.width, 1280);
    EXPECT_EQ(mode.bits, 32);
  }
}

#endif

}  // namespace
