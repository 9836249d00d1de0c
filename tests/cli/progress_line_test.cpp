// The live line of a batch and the progress bar fit the terminal: a long path is
// shortened in its middle, and nothing drawn ever wraps or stays behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/cli_support.h"
#include "tools/rastra/progress_bar.h"

using namespace rastra_test;
using rastra_cli::ColumnsOf;
using rastra_cli::FitLine;

namespace {

TEST(ProgressLine, APathIsShortenedInItsMiddle) {
  struct Case {
    const char* prefix;
    const char* path;
    const char* suffix;
    int columns;
    const char* line;
  } cases[] = {
      {"[3/9] ", "photos/a.jpg", "", 40, "[3/9] photos/a.jpg"},  // fits: as it is
      {"[3/9] ", "photos/2019/summer/holiday/IMG_0042.jpg", "", 30,
       "[3/9] photos/...y/IMG_0042.jpg"},
      {"", "a/very/long/folder/name/big.jpg", " [##........] 20%", 36,
       "a/ver...ame/big.jpg [##........] 20%"},
      // Too narrow for the path at all: the line is cut.
      {"[123/456] ", "photo.jpg", "", 12, "[123/456] ph"},
      // Characters, not bytes; a CJK character takes two columns.
      {"", "café/日本語/写真/ファイル.jpg", "", 16, "café...イル.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string line = FitLine(c.prefix, c.path, c.suffix, c.columns);
    EXPECT_EQ(c.line, line);
    EXPECT_LE(ColumnsOf(line), c.columns);
  }
  EXPECT_EQ(4, ColumnsOf("café"));
  EXPECT_EQ(6, ColumnsOf("日本語"));
  EXPECT_EQ(3, ColumnsOf("a\xFF"
                         "b"));  // a stray byte is one column
}

#ifndef _WIN32
// What a terminal shows, its escapes (erase to the end of the line, the whole
// line) aside.
std::string WithoutEscapes(const std::string& raw) {
  std::string text;
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] != '\033') {
      text += raw[i];
      continue;
    }
    while (i < raw.size() && !isalpha((unsigned char)raw[i])) i++;
  }
  return text;
}

// What a 60-column terminal shows of a batch with long names and a failure: every
// update redrawn in place within 59 columns, and no line left but the failure's
// and the closing count.
TEST(ProgressLine, ABatchOnANarrowTerminalLeavesNoLinesBehind) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  TempDir dir;
  std::string folder = "a-folder-whose-name-alone-is-wider-than-the-terminal-it-is-shown-in";
  dir.MakeSubdir(folder);
  dir.MakeSubdir("out");
  std::string names;
  for (int i = 0; i < 6; i++) {
    std::string name = folder + "/picture-number-" + std::to_string(i) + "-with-a-long-name.bmp";
    DibHolder dib(MakeDib({16, 16, 24}));
    ASSERT_EQ(0, DibWriteEx(dir.Path(name).c_str(), dib, 0, 0, -1, -1));
    names += " " + name;
  }
  dir.Write(folder + "/broken-picture-with-a-long-name.bmp", {'B', 'M', 1, 2});
  names += " " + folder + "/broken-picture-with-a-long-name.bmp";
  std::string shown = dir.Path("terminal.txt");
  std::string command = "cd '" + dir.path() +
                        "' && script -qec \"stty cols 60; '" RASTRA_BINARY_DIR
                        "/bin/rastra' thumb -j 1 -o out" +
                        names + "\" /dev/null >'" + shown + "' 2>&1";
  std::system(command.c_str());
  std::string text = WithoutEscapes(ReadFileString(shown));
  // Each drawing of the live line, between carriage returns: within 59 columns.
  size_t draws = 0;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string segment = text.substr(start, end - start);
    if (segment.empty() || segment[0] != '[') continue;
    draws++;
    EXPECT_LE(ColumnsOf(segment), 59) << segment;
  }
  EXPECT_EQ(7u, draws) << text;
  EXPECT_NE(std::string::npos, text.find("...")) << "the path shortened: " << text;
  // Lines ended (the terminal's own carriage return before each line end aside):
  // the failure and the closing count, nothing left of the live line.
  std::vector<std::string> ended;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = text.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    size_t lastReturn = line.find_last_of('\r');
    ended.push_back(lastReturn == std::string::npos ? line : line.substr(lastReturn + 1));
  }
  ASSERT_EQ(2u, ended.size()) << text;
  EXPECT_EQ(0u, ended[0].find("rastra: " + folder + "/broken")) << ended[0];
  EXPECT_EQ(0u, ended[1].find("6 thumbnails made, 1 failed")) << ended[1];
}

// The terminal narrowed in the middle of a batch (SIGWINCH): the updates after it
// fit the new width.
TEST(ProgressLine, AResizedTerminalIsFollowed) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  TempDir dir;
  dir.MakeSubdir("out");
  std::string names;
  DibHolder dib(MakeDib({640, 480, 24, Pattern(640 * 480, 0x1000000)}));
  ASSERT_EQ(0, DibWriteEx(dir.Path("first.bmp").c_str(), dib, 0, 0, -1, -1));
  for (int i = 0; i < 80; i++) {
    std::string name =
        "a-picture-with-a-name-of-more-than-forty-columns-" + std::to_string(i) + ".bmp";
    std::filesystem::copy_file(dir.Path("first.bmp"), dir.Path(name));
    names += " " + name;
  }
  std::string shown = dir.Path("terminal.txt");
  std::string command =
      "cd '" + dir.path() +
      "' && script -qec \"stty cols 80; (sleep 0.1; stty cols 40 </dev/tty; printf "
      "'\\nRESIZED\\n') & '" RASTRA_BINARY_DIR "/bin/rastra' thumb -j 1 -o out" +
      names + "; wait\" /dev/null >'" + shown + "' 2>&1";
  std::system(command.c_str());
  std::string text = WithoutEscapes(ReadFileString(shown));
  size_t resized = text.find("RESIZED");
  ASSERT_NE(std::string::npos, resized) << text;
  if (text.find("[80/80]", resized) == std::string::npos) GTEST_SKIP() << "the batch ended first";
  // Before: within 79 columns; after (but for an update already under way): 39.
  size_t before = 0, after = 0;
  bool first = true;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    size_t open = text.find('[', start);
    if (open == std::string::npos || open >= end) continue;
    std::string segment = text.substr(open, end - open);
    if (segment.size() < 2 || !isdigit((unsigned char)segment[1])) continue;
    if (start < resized) {
      before++;
      EXPECT_LE(ColumnsOf(segment), 79) << segment;
    } else {
      after++;
      if (!first) {
        EXPECT_LE(ColumnsOf(segment), 39) << segment;
      }
      first = false;
    }
  }
  EXPECT_GT(before, 0u);
  EXPECT_GT(after, 1u);
}
#endif

}  // namespace
