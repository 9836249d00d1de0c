// The Q0 reader through its export: the companion-name rules, the "%d %d" size
// text, the size checks (in 64 bits), pixel order and every failure code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/files/raw_reader_support.h"
#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/files.h"
#include "tests/support/progress_recorder.h"

#ifndef _WIN32
#include "platform/win32_testing.h"
#endif

using namespace rastra_test;

namespace {

RawResult Read(const std::string& path) { return ReadRaw(Q0Read, path); }

class Q0ReadTest : public ::testing::Test {
 protected:
  // Writes `name` with `pixels` and its companion `companion` with `text`.
  std::string Write(const std::string& name, const std::vector<uint8_t>& pixels,
                    const std::string& companion, const std::string& text) {
    WriteFileBytes(dir_.Path(companion), std::vector<uint8_t>(text.begin(), text.end()));
    WriteFileBytes(dir_.Path(name), pixels);
    return dir_.Path(name);
  }
  TempDir dir_;
};

}  // namespace

TEST_F(Q0ReadTest, ReadsRowsTopFirstIntoBlueGreenRed) {
  std::string path = Write("a.q0", RgbRows(5, 3), "a.IPR", "5 3");
  RawResult r = Read(path);
  DibHolder dib(r.dib);
  ASSERT_NE(nullptr, dib.get());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(5, r.width);
  EXPECT_EQ(3, r.height);
  EXPECT_EQ(24, r.bitCount);
  EXPECT_EQ(RgbPixels(5, 3), ReadPixels(dib));
  // The block is DibMemAllocEx's: header, rows of 16 bytes, padding zero.
  std::vector<uint8_t> bytes = BlockBytes(dib);
  ASSERT_EQ(40u + 3 * 16, bytes.size());
  for (int row = 0; row < 3; row++) EXPECT_EQ(0, bytes[40 + row * 16 + 15]);
}

TEST_F(Q0ReadTest, FirstThreeBytesAreTheTopLeftPixel) {
  std::string path = Write("p.q0", {10, 20, 30}, "p.IPR", "1 1\n");
  RawResult r = Read(path);
  DibHolder dib(r.dib);
  ASSERT_NE(nullptr, dib.get());
  std::vector<uint8_t> bytes = BlockBytes(dib);
  EXPECT_EQ(30, bytes[40]);  // blue
  EXPECT_EQ(20, bytes[41]);
  EXPECT_EQ(10, bytes[42]);  // red
}

struct NameCase {
  const char* name;
  const char* image;      // relative to the scratch folder, '\' separated
  const char* companion;  // the companion the reader must find
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << c.name; }

class Q0CompanionNames : public Q0ReadTest, public ::testing::WithParamInterface<NameCase> {};

// Paths passed with '\' separators on both targets (the platform layer takes
// either); only the companion named by the rule exists.
TEST_P(Q0CompanionNames, FindsTheCompanionByTheRule) {
  const NameCase& c = GetParam();
  dir_.MakeSubdir("img");
  dir_.MakeSubdir("d.x");
  auto local = [&](std::string relative) {
    for (char& ch : relative) {
      if (ch == '\\') ch = char(std::filesystem::path::preferred_separator);
    }
    return dir_.Path(relative);
  };
  WriteFileBytes(local(c.companion), {'2', ' ', '1'});
  WriteFileBytes(local(c.image), RgbRows(2, 1));
  std::string path = dir_.path() + "\\" + c.image;
  RawResult r = Read(path);
  DibHolder dib(r.dib);
  EXPECT_EQ(0, r.status) << path;
  EXPECT_NE(nullptr, dib.get());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Q0CompanionNames,
    ::testing::Values(NameCase{"ExtensionReplaced", "img\\a.q0", "img\\a.IPR"},
                      NameCase{"NoExtensionGetsOne", "img\\a", "img\\a.IPR"},
                      NameCase{"OnlyTheLastExtension", "img\\a.b.q0", "img\\a.b.IPR"},
                      NameCase{"DotInTheDirectoryIsNotAnExtension", "d.x\\a", "d.x\\a.IPR"},
                      NameCase{"AnyExtension", "img\\photo.raw", "img\\photo.IPR"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST_F(Q0ReadTest, ForwardSlashesSeparateDirectoriesToo) {
  dir_.MakeSubdir("d.x");
  std::string path = Write("d.x/a", RgbRows(2, 2), "d.x/a.IPR", "2 2");
  std::string slashed = dir_.path() + "/d.x/a";
  RawResult r = Read(slashed);
  DibHolder dib(r.dib);
  EXPECT_EQ(0, r.status);
}

TEST_F(Q0ReadTest, ExactlyTheSizeReadsAndOneByteLessIsRefused) {
  std::vector<uint8_t> pixels = RgbRows(640, 480);
  std::string path = Write("big.q0", pixels, "big.IPR", "640 480");
  {
    RawResult r = Read(path);
    DibHolder dib(r.dib);
    ASSERT_NE(nullptr, dib.get());
    EXPECT_EQ(640, r.width);
    EXPECT_EQ(480, r.height);
  }
  pixels.pop_back();
  WriteFileBytes(path, pixels);
  RawResult r = Read(path);
  EXPECT_EQ(nullptr, r.dib);
  EXPECT_EQ(-26, r.status);
  EXPECT_EQ(-7, r.width);  // only the status is stored on failure
}

TEST_F(Q0ReadTest, BytesBeyondTheImageAreIgnored) {
  std::vector<uint8_t> pixels = RgbRows(3, 2);
  pixels.insert(pixels.end(), 50, 0xEE);
  RawResult r = Read(Write("x.q0", pixels, "x.IPR", "3 2"));
  DibHolder dib(r.dib);
  ASSERT_NE(nullptr, dib.get());
  EXPECT_EQ(RgbPixels(3, 2), ReadPixels(dib));
}

struct TextCase {
  const char* name;
  const char* text;
  size_t imageBytes;
  int status;
};

std::ostream& operator<<(std::ostream& out, const TextCase& c) { return out << c.name; }

class Q0SizeText : public Q0ReadTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(Q0SizeText, GivesTheStatus) {
  const TextCase& c = GetParam();
  std::string path = Write("t.q0", std::vector<uint8_t>(c.imageBytes, 7), "t.IPR", c.text);
  RawResult r = Read(path);
  DibHolder dib(r.dib);
  EXPECT_EQ(c.status, r.status) << "\"" << c.text << "\"";
  EXPECT_EQ(c.status == 0, dib.get() != nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Q0SizeText,
    ::testing::Values(
        TextCase{"WhiteSpaceAroundAndAfter", " \t\r\n4\r\n\n  2 trailing words", 24, 0},
        TextCase{"SignedNumbers", "+4 +2", 24, 0},
        TextCase{"NoSpaceNeededBeforeASign", "4-2", 24, -2},
        TextCase{"SingleNumber", "640", 640 * 3, -26}, TextCase{"Empty", "", 24, -26},
        TextCase{"NotANumber", "abc 4", 24, -26}, TextCase{"SecondNotANumber", "4 x2", 24, -26},
        TextCase{"CrossInsteadOfSpace", "4x2", 24, -26},
        TextCase{"SignWithoutDigits", "- 4 2", 24, -26},
        // Sizes outside 1..32767 that the file is long enough for: -2.
        TextCase{"ZeroWidth", "0 5", 24, -2}, TextCase{"NegativeWidth", "-4 2", 24, -2},
        TextCase{"WiderThan32767", "32768 1", 32768 * 3, -2},
        // Both negative: a positive product the file is shorter than.
        TextCase{"BothNegative", "-40 -40", 24, -26},
        // 65536 x 21846 x 3 is 2^32 + 131072: wrapped to 32 bits it would fit.
        TextCase{"ProductBeyond32Bits", "65536 21846", 131072, -26},
        TextCase{"NumbersBeyondAnInt", "99999999999 99999999999", 24, -26}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST_F(Q0ReadTest, MissingFilesAndNames) {
  // No companion at all.
  WriteFileBytes(dir_.Path("lone.q0"), RgbRows(1, 1));
  EXPECT_EQ(-26, Read(dir_.Path("lone.q0")).status);
  // A companion but no image file.
  WriteFileBytes(dir_.Path("ghost.IPR"), {'1', ' ', '1'});
  EXPECT_EQ(-4, Read(dir_.Path("ghost.q0")).status);
  // The companion is a directory.
  dir_.MakeSubdir("dir.IPR");
  WriteFileBytes(dir_.Path("dir.q0"), RgbRows(1, 1));
  EXPECT_EQ(-26, Read(dir_.Path("dir.q0")).status);
  // No name.
  int status = 5;
  EXPECT_EQ(nullptr, Q0Read(nullptr, nullptr, nullptr, nullptr, &status));
  EXPECT_EQ(-26, status);
}

TEST_F(Q0ReadTest, NullOutPointersAreNotWritten) {
  std::string path = Write("n.q0", RgbRows(2, 2), "n.IPR", "2 2");
  DibHolder dib(Q0Read(path.c_str(), nullptr, nullptr, nullptr, nullptr));
  EXPECT_NE(nullptr, dib.get());
}

TEST_F(Q0ReadTest, ReportsProgressOverTheRows) {
  std::string path = Write("r.q0", RgbRows(3, 20), "r.IPR", "3 20");
  ProgressRecorder recorder;
  // A failure before the rows leaves the target armed for the next read.
  RastraSetProcess(recorder.window(), 77, 1);
  EXPECT_EQ(-26, Read(dir_.Path("none.q0")).status);
  RawResult r = Read(path);
  DibHolder dib(r.dib);
  ASSERT_NE(nullptr, dib.get());
  std::vector<int> expected;
  for (int p = 0; p <= 100; p += 5) expected.push_back(p);
  EXPECT_EQ(expected, recorder.percents());
  EXPECT_EQ(WPARAM(77), recorder.messages().front().first);
  // One-shot: disarmed after the read.
  recorder.clear();
  DibHolder again(Read(path).dib);
  EXPECT_TRUE(recorder.percents().empty());
}

#ifndef _WIN32
// A row that cannot be read in full: the file shrinks after the size check (the
// progress start message is sent between the two). Native only: under Windows the
// reader's open handle does not share writing, so the file cannot be shortened.
TEST_F(Q0ReadTest, ShortRowGivesReadErrorNativeOnly) {
  static std::string shrinking;
  shrinking = Write("s.q0", RgbRows(4, 10), "s.IPR", "4 10");
  HWND window = PlatformTestCreateWindow([](HWND, UINT message, WPARAM, LPARAM percent) -> LRESULT {
    if (message == WM_COMMAND && percent == 0)
      std::filesystem::resize_file(shrinking, 4 * 3 * 5 + 2);
    return 0;
  });
  long blocks = PlatformTestLiveBlocks();
  RastraSetProcess(window, 1, 1);
  RawResult r = Read(shrinking);
  EXPECT_EQ(nullptr, r.dib);
  EXPECT_EQ(-5, r.status);
  EXPECT_EQ(blocks, PlatformTestLiveBlocks());
  EXPECT_EQ(0, PlatformTestOpenFiles());
  RastraSetProcess(nullptr, 0, 0);
  DestroyWindow(window);
}
#endif

TEST_F(Q0ReadTest, AllocationFailuresFreeEverything) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "no fault injection on this target";
  std::string path = Write("m.q0", RgbRows(7, 5), "m.IPR", "7 5");
  int failures = SweepNewImageFailures([&](int* status) {
    RawResult r = Read(path);
    *status = r.status;
    return r.dib;
  });
  EXPECT_GE(failures, 1);
}
