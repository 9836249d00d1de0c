// The string calls of the platform layer. On win32 the same cases run against
// Windows itself (Wine), which keeps the native stand-ins honest.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "include/rastra.h"

namespace {

// Checks the Win32 string calls by the pointers, lengths, orderings and buffer contents they give.
// Most are called directly. GetFileTitleA goes through a function pointer of this type, because
// Windows keeps it in a library loaded at run time while the native build links it; the last test
// then runs the same cases on either.
typedef short(WINAPI* GetFileTitleProc)(LPCSTR, LPSTR, WORD);

// GetFileTitleA lives in the common dialogs library on Windows.
GetFileTitleProc FileTitle() {
#ifdef _WIN32
  // Being static, the library is loaded on the first call only, and it is not freed, so the
  // returned pointer stays good.
  static HMODULE comdlg = LoadLibraryA("comdlg32.dll");
  return reinterpret_cast<GetFileTitleProc>(
      reinterpret_cast<void*>(GetProcAddress(comdlg, "GetFileTitleA")));
#else
  return &GetFileTitleA;
#endif
}

}  // namespace

TEST(PlatformStrings, LengthCopyAndConcatenate) {
  // Null counts as an empty string here, unlike with strlen.
  EXPECT_EQ(0, lstrlenA(nullptr));
  EXPECT_EQ(0, lstrlenA(""));
  EXPECT_EQ(5, lstrlenA("hello"));
  char buffer[16] = "xxxxxxxxxxxxxxx";
  EXPECT_EQ(buffer, lstrcpyA(buffer, "ab"));
  EXPECT_STREQ("ab", buffer);
  EXPECT_EQ(buffer, lstrcatA(buffer, ".IPR"));
  EXPECT_STREQ("ab.IPR", buffer);
}

TEST(PlatformStrings, CopyNTruncatesAndTerminates) {
  char buffer[8];
  memset(buffer, 'x', sizeof buffer);
  // The count includes the zero: 4 leaves room for "abc".
  lstrcpynA(buffer, "abcdef", 4);
  EXPECT_STREQ("abc", buffer);
  lstrcpynA(buffer, "ab", 8);
  EXPECT_STREQ("ab", buffer);
  memset(buffer, 'x', sizeof buffer);
  // A count of 1 has room for the zero alone, and the 'x' after it must stay.
  lstrcpynA(buffer, "abc", 1);
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_EQ('x', buffer[1]);
}

TEST(PlatformStrings, Compare) {
  EXPECT_EQ(0, lstrcmpA("mhwanh", "mhwanh"));
  EXPECT_LT(lstrcmpA("abc", "abd"), 0);
  EXPECT_GT(lstrcmpA("abd", "abc"), 0);
  EXPECT_LT(lstrcmpA("ab", "abc"), 0);
  // Only a difference is asked for, not which case sorts first.
  EXPECT_NE(0, lstrcmpA("mhwanh", "MHWANH"));
  EXPECT_EQ(0, lstrcmpiA("mhwanh", "MHWANH"));
  EXPECT_LT(lstrcmpiA("ABC", "abd"), 0);
}

TEST(PlatformStrings, CharPrevAndNextStopAtTheEnds) {
  const char text[] = "a\\b";
  // At the start the pointer does not move, so a backward loop must compare it with the start to
  // end.
  EXPECT_EQ(text, CharPrevA(text, text));
  EXPECT_EQ(text + 1, CharPrevA(text, text + 2));
  EXPECT_EQ(text + 1, CharNextA(text));
  EXPECT_EQ(text + 3, CharNextA(text + 3));
}

TEST(PlatformStrings, GetFileTitleKeepsTheNameAfterTheLastSeparator) {
  GetFileTitleProc title = FileTitle();
  ASSERT_NE(nullptr, title);
  char buffer[32];
  struct Case {
    const char* path;
    const char* name;
  };
  for (const Case& c : {Case{"C:\\img\\a.b.q0", "a.b.q0"}, Case{"dir/sub/file.txt", "file.txt"},
                        Case{"C:name.bmp", "name.bmp"}, Case{"plain", "plain"}}) {
    memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(0, title(c.path, buffer, sizeof buffer)) << c.path;
    EXPECT_STREQ(c.name, buffer) << c.path;
  }
  // Too small: the size needed, with the null.
  EXPECT_EQ(9, title("C:\\x\\file.txt", buffer, 4));
  // Negative means there is no valid file name, as after a trailing separator or with a wildcard.
  // Callers thus have three outcomes to tell apart: 0, a needed size, and an error.
  EXPECT_LT(title("C:\\dir\\", buffer, sizeof buffer), 0);
  EXPECT_LT(title("C:\\a*b", buffer, sizeof buffer), 0);
}
