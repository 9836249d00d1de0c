// The system calls the desktop chores rely on, as the platform layer gives them
// natively and Windows (Wine) gives them: the same answers on both targets.
#include <string.h>

#include <string>

#include "tests/desktop/desktop_support.h"

namespace {

// Pins down exact return values, buffer contents and error codes for formatting, version, registry
// and library-loading calls. The formatting and version cases stand alone. The registry case
// follows one key through creating, writing, closing, reopening for reading and querying, and its
// fixture clears the state before and after. The last case exists natively only, since it
// redirects the system directory through a test control and has to undo that at its end.
TEST(Wsprintf, FormatsWhatTheRegistryKeysAndMessagesNeed) {
  char out[1100];
  // The result leaves out the zero: 12 characters of name and 19 of "\shell\open\command" make 31.
  EXPECT_EQ(wsprintfA(out, "%s\\shell\\open\\command", "Catalog.File"), 31);
  EXPECT_STREQ(out, "Catalog.File\\shell\\open\\command");
  // 4000000000 and 3000000000 do not fit a signed 32-bit number, so treating %u or %lu as signed
  // would print a minus sign.
  wsprintfA(out, "[%d|%i|%u|%x|%X|%5d|%-5s|%05d|%c|%%|%ld|%lu|%.2s]", -42, 7, 4000000000u, 0xbeefu,
            0xbeefu, 12, "ab", 42, 'Z', -1L, 3000000000ul, "xyz");
  EXPECT_STREQ(out, "[-42|7|4000000000|beef|BEEF|   12|ab   |00042|Z|%|-1|3000000000|xy]");
}

// Windows stops at 1024 characters with the zero, and reports an output that
// fills them as 1024 characters.
TEST(Wsprintf, StopsAt1023Characters) {
  std::string text(2000, 'w');
  char out[2100];
  // The fill shows where writing stopped: out[1024] must still hold 0x55 afterwards.
  memset(out, 0x55, sizeof out);
  EXPECT_EQ(wsprintfA(out, "%s", text.c_str()), 1024);
  EXPECT_EQ(strlen(out), 1023u);
  EXPECT_EQ(out[1024], 0x55);
  // A text of exactly 1023 characters also reports 1024, so that result cannot tell a full fit
  // from a cut text. 1022 is the longest whose result equals its length.
  EXPECT_EQ(wsprintfA(out, "%s", text.substr(0, 1023).c_str()), 1024);
  EXPECT_EQ(wsprintfA(out, "%s", text.substr(0, 1022).c_str()), 1022);
}

TEST(Version, GetVersionExNeedsItsStructureSize) {
  OSVERSIONINFOA info{};
  // The size field tells the call which structure it was given, so it must be set first; one byte
  // short is refused.
  info.dwOSVersionInfoSize = sizeof info - 1;
  EXPECT_FALSE(GetVersionExA(&info));
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
}

class Registry : public ::testing::Test {
 protected:
  const std::string kKey = "RastraDesktopTest.Registry";
  // Cleaning beforehand as well matters after an aborted run: a key left behind would be reported
  // as opened instead of created.
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  void Clean() {
#ifdef _WIN32
    // Windows has a real registry here, so only this test's own tree is removed.
    desktop_test::DeleteKeyTree(kKey);
#else
    PlatformTestResetRegistry();
#endif
  }
};

TEST_F(Registry, BehavesAsWindowsDoes) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (kKey + "\\Sub\\Deeper").c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  const char text[] = "value";
  // The 6 bytes are "value" with its zero; the next call stores 3, "val" without one, for the
  // termination check further down.
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 6),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "Named", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 3),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // Names are compared without regard to case; the key is there now.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "RASTRADESKTOPTEST.registry\\SUB\\deeper", 0,
                            nullptr, 0, KEY_READ, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
  DWORD type = 0, size = 0;
  // An empty name and a null name both reach the default value. With no data buffer the call only
  // reports type and size.
  EXPECT_EQ(RegQueryValueExA(key, "", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(size, 6u);
  char small[3];
  // The size goes in as room and comes out as length, so it is set again before a read: 3 in, 6
  // out with ERROR_MORE_DATA.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  // A string stored without its zero gets one when there is room.
  char buffer[16];
  // With the buffer full of 'x', the zero after "val" can only come from the call. The size still
  // says 3, as the added zero is not counted.
  memset(buffer, 'x', sizeof buffer);
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExA(key, "NAMED", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 3u);
  EXPECT_STREQ(buffer, "val");
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // Opened for reading only.
  EXPECT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 6),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, (kKey + "\\Other").c_str(), 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
}

#ifndef _WIN32
TEST(SystemDirectory, LoadLibraryExSearchesItAlone) {
  std::string full = desktop_test::StandInFolder("full");
  PlatformTestSetSystemDirectory(full.c_str());
  char directory[MAX_PATH];
  EXPECT_EQ(GetSystemDirectoryA(directory, MAX_PATH), UINT(full.size()));
  EXPECT_EQ(std::string(directory), full);
  // Neither the other directory in the path nor the upper-case name may keep the library from
  // being found in the folder set above.
  HMODULE module =
      LoadLibraryExA("C:\\Elsewhere\\HHCTRL.OCX", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  EXPECT_NE(module, nullptr);
  if (module != nullptr) FreeLibrary(module);
  PlatformTestSetSystemDirectory(desktop_test::StandInFolder("no-such").c_str());
  EXPECT_EQ(LoadLibraryExA("hhctrl.ocx", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);
  // The directory setting outlives this test, so it is dropped here.
  PlatformTestSetSystemDirectory(nullptr);
}
#endif

}  // namespace
