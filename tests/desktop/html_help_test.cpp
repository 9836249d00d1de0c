// Finding the HTML Help control: through its registration, then by name from
// the system directory, and remembered once missing. What is found is kept for
// the life of the process, so every case runs in a child process of its own
// (the library is attached afresh there) and reports by its exit code.
#include <stdlib.h>

#include <string>

#include "tests/desktop/desktop_support.h"
#include "tests/desktop/hhctrl/hhctrl_stand_in.h"

namespace {

using desktop_test::StandInPath;

const std::string kControlKey = "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";
const std::string kNoSuchModule =
#ifdef _WIN32
    "C:\\no-such-folder\\hhctrl.ocx";
#else
    "/no-such-folder/hhctrl.ocx";
#endif

// Puts `module` in the control's registration for the test and brings back
// what was there afterwards (under Wine the registration is the prefix's own).
class HtmlHelp : public ::testing::Test {
 protected:
  void SetUp() override {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    saved_ = desktop_test::ReadDefaultValue(kControlKey);
#ifndef _WIN32
    PlatformTestResetRegistry();
#endif
  }
  void TearDown() override {
#ifdef _WIN32
    if (saved_.present) {
      std::string text = saved_.bytes.substr(0, saved_.bytes.find('\0'));
      desktop_test::WriteDefaultValue(kControlKey, text, saved_.type);
    } else if (!saved_.keyExists) {
      desktop_test::DeleteKeyTree("CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}");
    }
#else
    PlatformTestResetRegistry();
    PlatformTestSetSystemDirectory(nullptr);
#endif
  }
  static void Register(const std::string& module) {
    ASSERT_TRUE(desktop_test::WriteDefaultValue(kControlKey, module));
  }

 private:
  desktop_test::DefaultValue saved_;
};

// The stand-in's record of its HtmlHelpA calls.
int StandInCalls(const std::string& variant, HhctrlStandInCall* last) {
  HMODULE module = LoadLibraryA(StandInPath(variant).c_str());
  if (module == nullptr) return -1;
  auto calls = reinterpret_cast<HhctrlStandInCallsFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, HHCTRL_STAND_IN_CALLS)));
  int count = calls != nullptr ? calls(last) : -1;
  FreeLibrary(module);
  return count;
}

// Exit codes of the child: 0 when all went as expected, else the step that did not.
int OpensThroughTheRegisteredStandIn() {
  if (Tolva_HtmlHelp("C:\\Help\\catalog.chm") != 1) return 1;
  HhctrlStandInCall last{};
  if (StandInCalls("full", &last) != 1) return 2;
  if (last.owner != nullptr || std::string(last.file) != "C:\\Help\\catalog.chm" ||
      last.command != 0 || last.data != 0) {
    return 3;
  }
  // The control stays loaded: a window that cannot be opened is 0, the next is 1.
  if (Tolva_HtmlHelp("no-window.chm") != 0) return 4;
  if (Tolva_HtmlHelp("again.chm") != 1) return 5;
  if (StandInCalls("full", &last) != 3) return 6;
  return 0;
}

TEST_F(HtmlHelp, IsFoundThroughTheControlsRegistration) {
  Register(StandInPath("full"));
  EXPECT_EXIT(exit(OpensThroughTheRegisteredStandIn()), ::testing::ExitedWithCode(0), "");
}

// A registered module without HtmlHelpA is a control not found, and that is
// remembered: a good control registered later is not looked for.
int RemembersTheControlAsMissing() {
  if (Tolva_HtmlHelp("catalog.chm") != 0) return 1;
  if (!desktop_test::WriteDefaultValue(kControlKey, StandInPath("full"))) return 2;
#ifndef _WIN32
  PlatformTestSetSystemDirectory(desktop_test::StandInFolder("full").c_str());
#endif
  if (Tolva_HtmlHelp("catalog.chm") != 0) return 3;
  if (StandInCalls("full", nullptr) != 0) return 4;
  return 0;
}

TEST_F(HtmlHelp, AControlWithoutItsFunctionIsRememberedAsMissing) {
  Register(StandInPath("no-html-help"));
  EXPECT_EXIT(exit(RemembersTheControlAsMissing()), ::testing::ExitedWithCode(0), "");
}

#ifdef _WIN32

// Wine's own hhctrl.ocx in the system directory is the control found by name.
// There is no help file to show, so only the loading is checked: a control
// whose ordinal 14 was not found would have been freed again.
int LoadsTheSystemControlByName() {
  if (GetModuleHandleA("hhctrl.ocx") != nullptr) return 1;
  Tolva_HtmlHelp("C:\\no-such-folder\\no-such-help.chm");
  char system[MAX_PATH];
  UINT length = GetSystemDirectoryA(system, MAX_PATH);
  HMODULE loaded = GetModuleHandleA("hhctrl.ocx");
  if (loaded == nullptr || length == 0) return 2;
  char path[MAX_PATH];
  DWORD pathLength = GetModuleFileNameA(loaded, path, MAX_PATH);
  std::string expected = std::string(system, length) + "\\hhctrl.ocx";
  if (lstrcmpiA(std::string(path, pathLength).c_str(), expected.c_str()) != 0) return 3;
  return 0;
}

TEST_F(HtmlHelp, IsFoundByNameWhenItsRegistrationNamesNoModule) {
  Register(kNoSuchModule);
  EXPECT_EXIT(exit(LoadsTheSystemControlByName()), ::testing::ExitedWithCode(0), "");
}

#else

int OpensTheSystemStandInByName() {
  PlatformTestSetSystemDirectory(desktop_test::StandInFolder("full").c_str());
  if (Tolva_HtmlHelp("catalog.chm") != 1) return 1;
  HhctrlStandInCall last{};
  if (StandInCalls("full", &last) != 1 || std::string(last.file) != "catalog.chm") return 2;
  return 0;
}

TEST_F(HtmlHelp, IsFoundByNameInTheSystemDirectory) {
  for (bool registered : {false, true}) {
    SCOPED_TRACE(registered);
    PlatformTestResetRegistry();
    if (registered) Register(kNoSuchModule);  // a registration naming no module
    EXPECT_EXIT(exit(OpensTheSystemStandInByName()), ::testing::ExitedWithCode(0), "");
  }
}

// A control of that name in the program's folder or on the loader's search path
// is not the system's and is never loaded by name.
int IgnoresAPlantedControl() {
  PlatformTestSetSystemDirectory("/no-such-folder");
  setenv("RASTRA_DLL_PATH", desktop_test::StandInFolder("full").c_str(), 1);
  if (LoadLibraryA("hhctrl.ocx") == nullptr) return 1;  // the plant is there to be found
  if (Tolva_HtmlHelp("catalog.chm") != 0) return 2;
  if (StandInCalls("full", nullptr) != 0) return 3;
  return 0;
}

TEST_F(HtmlHelp, IgnoresAControlPlantedOutsideTheSystemDirectory) {
  EXPECT_EXIT(exit(IgnoresAPlantedControl()), ::testing::ExitedWithCode(0), "");
}

#endif

}  // namespace
