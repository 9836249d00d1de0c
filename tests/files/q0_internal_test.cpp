// The Q0 companion name rule on literal Windows paths.
#include <gtest/gtest.h>

#include <string>

#include "rastra/files/q0.h"

namespace {

// Returns the companion name as a string so cases compare by value; a refusal becomes text that
// matches no expected name.
std::string Companion(const char* path) {
  char name[64];
  if (!rastra::Q0CompanionName(path, name, sizeof name)) return "(does not fit)";
  return name;
}

}  // namespace

TEST(Q0CompanionName, ReplacesOrAppendsTheExtension) {
  EXPECT_EQ("C:\\img\\a.IPR", Companion("C:\\img\\a.q0"));
  EXPECT_EQ("C:\\img\\a.IPR", Companion("C:\\img\\a"));
  EXPECT_EQ("C:\\img\\a.b.IPR", Companion("C:\\img\\a.b.q0"));
  // The last dot comes before the last separator, so it belongs to the directory and .IPR is
  // appended.
  EXPECT_EQ("C:\\img.d\\a.IPR", Companion("C:\\img.d\\a"));
  EXPECT_EQ("/img.d/a.IPR", Companion("/img.d/a"));
  EXPECT_EQ("a.IPR", Companion("a.q0"));
  // A dot that starts the name still begins an extension.
  EXPECT_EQ("C:\\img\\.IPR", Companion("C:\\img\\.q0"));
  EXPECT_EQ("C:\\img\\a.IPR", Companion("C:\\img\\a."));
  EXPECT_EQ(".IPR", Companion(""));
}

TEST(Q0CompanionName, RefusesANameThatDoesNotFit) {
  char name[8];
  EXPECT_TRUE(rastra::Q0CompanionName("abc.q0", name, sizeof name));  // "abc.IPR" and its null
  EXPECT_STREQ("abc.IPR", name);
  // "abcd.IPR" needs 9 bytes with its null, one too many.
  EXPECT_FALSE(rastra::Q0CompanionName("abcd.q0", name, sizeof name));
  EXPECT_FALSE(rastra::Q0CompanionName("abcdefgh", name, sizeof name));
}
