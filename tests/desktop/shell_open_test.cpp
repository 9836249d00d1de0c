// File-type registration under HKEY_CLASSES_ROOT. Under Wine the keys go to the
// test prefix's registry and each test removes what it wrote.
#include <string>

#include "tests/desktop/desktop_support.h"

namespace {

using desktop_test::DefaultValue;
using desktop_test::ReadDefaultValue;
using desktop_test::Stored;

const std::string kExtension = ".rastra-desktop-test";
const std::string kIdentifier = "RastraDesktopTest.File";
const std::string kCommandKey = kIdentifier + "\\shell\\open\\command";
const std::string kIconKey = kIdentifier + "\\DefaultIcon";
const char kCommand[] = "\"C:\\Catalog\\catalog.exe\" \"%1\"";

class ShellOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    Clean();
#ifndef _WIN32
    ASSERT_EQ(PlatformTestRegistryValueCount(), 0);
#endif
  }
  void TearDown() override {
    Clean();
#ifndef _WIN32
    EXPECT_EQ(PlatformTestOpenRegistryKeys(), 0) << "every key is closed";
#endif
  }
  static void Clean() {
#ifdef _WIN32
    desktop_test::DeleteKeyTree(kExtension);
    desktop_test::DeleteKeyTree(kIdentifier);
#else
    PlatformTestResetRegistry();
#endif
  }
  static void ExpectNothingWritten() {
    EXPECT_FALSE(ReadDefaultValue(kExtension).keyExists);
    EXPECT_FALSE(ReadDefaultValue(kIdentifier).keyExists);
#ifndef _WIN32
    EXPECT_EQ(PlatformTestRegistryValueCount(), 0);
#endif
  }
  static void ExpectValue(const std::string& key, const std::string& text) {
    DefaultValue value = ReadDefaultValue(key);
    EXPECT_TRUE(value.present) << key;
    EXPECT_EQ(value.type, DWORD(REG_SZ)) << key;
    EXPECT_EQ(value.bytes, Stored(text)) << key;
  }
};

TEST_F(ShellOpen, MissingArgumentsAreRefusedBeforeTheRegistryIsTouched) {
  const char* ext = kExtension.c_str();
  const char* id = kIdentifier.c_str();
  struct Case {
    const char *extension, *identifier, *command;
  };
  const Case cases[] = {{nullptr, id, kCommand}, {"", id, kCommand}, {ext, nullptr, kCommand},
                        {ext, "", kCommand},     {ext, id, nullptr}, {ext, id, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(Tolva_SetShellOpen(c.extension, c.identifier, "A description", c.command,
                                 "C:\\Catalog\\catalog.exe,1"),
              0);
    ExpectNothingWritten();
  }
}

TEST_F(ShellOpen, WithoutDescriptionAndIconExactlyTwoValuesAreWritten) {
  for (const char* absent : {static_cast<const char*>(nullptr), ""}) {
    Clean();
    ASSERT_EQ(Tolva_SetShellOpen(kExtension.c_str(), kIdentifier.c_str(), absent, kCommand, absent),
              1);
    ExpectValue(kExtension, kIdentifier);
    ExpectValue(kCommandKey, kCommand);
    DefaultValue identifier = ReadDefaultValue(kIdentifier);
    EXPECT_TRUE(identifier.keyExists);  // on the command key's path
    EXPECT_FALSE(identifier.present);
    EXPECT_FALSE(ReadDefaultValue(kIconKey).keyExists);
#ifndef _WIN32
    EXPECT_EQ(PlatformTestRegistryValueCount(), 2);
#endif
  }
}

TEST_F(ShellOpen, AllFourValuesAreWrittenAndOverwrittenLater) {
  ASSERT_EQ(Tolva_SetShellOpen(kExtension.c_str(), kIdentifier.c_str(), "Old description", "old",
                               "old.ico"),
            1);
  ASSERT_EQ(Tolva_SetShellOpen(kExtension.c_str(), kIdentifier.c_str(), "Catalog picture", kCommand,
                               "C:\\Catalog\\catalog.exe,1"),
            1);
  ExpectValue(kExtension, kIdentifier);
  ExpectValue(kCommandKey, kCommand);
  ExpectValue(kIdentifier, "Catalog picture");
  ExpectValue(kIconKey, "C:\\Catalog\\catalog.exe,1");
#ifndef _WIN32
  EXPECT_EQ(PlatformTestRegistryValueCount(), 4);
#endif
}

// "<identifier>\shell\open\command" must fit in 260 characters with its zero:
// an identifier of 240 characters does, one of 241 is refused untouched.
TEST_F(ShellOpen, IdentifiersTooLongForTheirKeyPathsAreRefused) {
  std::string longest(240, 'L');
  std::string tooLong(241, 'L');
  EXPECT_EQ(Tolva_SetShellOpen(kExtension.c_str(), tooLong.c_str(), "d", kCommand, "i"), 0);
  EXPECT_FALSE(ReadDefaultValue(kExtension).keyExists);
  EXPECT_FALSE(ReadDefaultValue(tooLong).keyExists);
  EXPECT_EQ(Tolva_SetShellOpen(kExtension.c_str(), longest.c_str(), "d", kCommand, "i"), 1);
  ExpectValue(kExtension, longest);
  ExpectValue(longest + "\\shell\\open\\command", kCommand);
  ExpectValue(longest + "\\DefaultIcon", "i");
#ifdef _WIN32
  desktop_test::DeleteKeyTree(longest);
#endif
}

#ifndef _WIN32

// A registry call that fails stops the writing at once: the values written
// before it stay, nothing after it is written, and no key is left open.
TEST_F(ShellOpen, AFailedRegistryCallStopsWithEarlierValuesKept) {
  // Calls in order: create and set the extension, the command, the description,
  // the icon. Failing call n leaves the values of the pairs before it.
  const long valuesBefore[] = {0, 0, 1, 1, 2, 2, 3, 3};
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    PlatformTestResetRegistry();
    PlatformTestFailRegistryWrite(n);
    EXPECT_EQ(Tolva_SetShellOpen(kExtension.c_str(), kIdentifier.c_str(), "d", kCommand, "i"), 0);
    EXPECT_EQ(PlatformTestRegistryValueCount(), valuesBefore[n - 1]);
    EXPECT_EQ(PlatformTestOpenRegistryKeys(), 0);
  }
  PlatformTestResetRegistry();
  PlatformTestFailRegistryWrite(9);
  EXPECT_EQ(Tolva_SetShellOpen(kExtension.c_str(), kIdentifier.c_str(), "d", kCommand, "i"), 1);
}

#endif

}  // namespace
