// The HSI raw reader through its export: the big-endian header, the signature,
// the size checks (in 64 bits), pixel order and every failure code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/files/raw_reader_support.h"
#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/files.h"
#include "tests/support/progress_recorder.h"

using namespace rastra_test;

namespace {

// A 32-byte header: signature, then width, height and colour count big-endian;
// the bytes the reader does not read are filled with noise.
std::vector<uint8_t> Header(int width, int height, int colours = 0,
                            const char* signature = "mhwanh") {
  // The signature must hold at least six characters: just those are copied, without the
  // terminating zero. The two filler bytes after it put the width at bytes 8-9, the height at
  // 10-11 and the colour count at 12-13.
  std::vector<uint8_t> bytes(signature, signature + 6);
  bytes.push_back(0xAB);
  bytes.push_back(0xCD);
  for (int value : {width, height, colours}) {
    // High byte first, so 256 is stored as 01 00. Two bytes hold at most 65535; a larger value
    // would lose its upper bits.
    bytes.push_back(uint8_t(value >> 8));
    bytes.push_back(uint8_t(value));
  }
  while (bytes.size() < 32) bytes.push_back(uint8_t(0x5A + bytes.size()));
  return bytes;
}

// The rows follow the header with no padding, so a 9 x 4 file is 32 + 108 = 140 bytes.
std::vector<uint8_t> HsiFile(int width, int height) {
  std::vector<uint8_t> bytes = Header(width, height);
  std::vector<uint8_t> rows = RgbRows(width, height);
  bytes.insert(bytes.end(), rows.begin(), rows.end());
  return bytes;
}

RawResult Read(const std::string& path) { return ReadRaw(RawRead, path); }

class RawReadTest : public ::testing::Test {
 protected:
  // The name is fixed, so a second Write in one test goes to the same path as the first.
  std::string Write(const std::vector<uint8_t>& bytes) { return dir_.Write("image.raw", bytes); }
  TempDir dir_;
};

}  // namespace

TEST_F(RawReadTest, ReadsRowsTopFirstIntoBlueGreenRed) {
  RawResult r = Read(Write(HsiFile(5, 3)));
  DibHolder dib(r.dib);
  ASSERT_NE(nullptr, dib.get());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(5, r.width);
  EXPECT_EQ(3, r.height);
  EXPECT_EQ(24, r.bitCount);
  EXPECT_EQ(RgbPixels(5, 3), ReadPixels(dib));
  std::vector<uint8_t> bytes = BlockBytes(dib);
  // Five pixels take 15 bytes, padded to a stride of 16; three such rows follow the 40-byte
  // header.
  ASSERT_EQ(40u + 3 * 16, bytes.size());
  // Top row (file row 0) is the last in memory; its pixel 4 is blue, green, red.
  EXPECT_EQ(4, bytes[40 + 2 * 16 + 3 * 4]);      // blue x + y
  EXPECT_EQ(0, bytes[40 + 2 * 16 + 3 * 4 + 1]);  // green y
  EXPECT_EQ(4, bytes[40 + 2 * 16 + 3 * 4 + 2]);  // red x
  // Bottom row, pixel 1: red 1, green 2, blue 3.
  EXPECT_EQ(3, bytes[40 + 3]);
  EXPECT_EQ(2, bytes[40 + 4]);
  EXPECT_EQ(1, bytes[40 + 5]);
}

TEST_F(RawReadTest, HeaderFieldsAreBigEndian) {
  // Width bytes 01 00 and height bytes 00 02: 256 x 2.
  std::vector<uint8_t> file = HsiFile(256, 2);
  // These check the builder before the reader. Read with the bytes swapped, the size would be 1 x
  // 512, which needs the same 1536 pixel bytes, so the length check would pass and just the
  // reported width and height can show the mistake.
  ASSERT_EQ(0x01, file[8]);
  ASSERT_EQ(0x00, file[9]);
  ASSERT_EQ(0x00, file[10]);
  ASSERT_EQ(0x02, file[11]);
  RawResult r = Read(Write(file));
  DibHolder dib(r.dib);
  ASSERT_NE(nullptr, dib.get());
  EXPECT_EQ(256, r.width);
  EXPECT_EQ(2, r.height);
}

TEST_F(RawReadTest, ExactlyTheSizeReadsAndOneByteLessIsRefused) {
  std::vector<uint8_t> file = HsiFile(9, 4);
  ASSERT_EQ(32u + 9 * 4 * 3, file.size());
  std::string path = Write(file);
  {
    DibHolder dib(Read(path).dib);
    EXPECT_NE(nullptr, dib.get());
  }
  file.pop_back();
  // The returned path is not needed: the shortened file takes the place of the one at path.
  Write(file);
  RawResult r = Read(path);
  EXPECT_EQ(nullptr, r.dib);
  EXPECT_EQ(-27, r.status);
  EXPECT_EQ(-7, r.width);
}

// One refusal: the file is the header followed by pixelBytes filler bytes, and status is the code
// the reader must give.
struct HeaderCase {
  const char* name;
  std::vector<uint8_t> header;
  size_t pixelBytes;  // bytes after the header
  int status;
};

// GoogleTest prints a failing parameter through this; without it the case would appear as a dump
// of its raw bytes.
std::ostream& operator<<(std::ostream& out, const HeaderCase& c) { return out << c.name; }

// Joins the temporary directory and Write of the plain fixture to GetParam, which TEST_P needs.
class RawReadHeaders : public RawReadTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(RawReadHeaders, GiveTheStatus) {
  const HeaderCase& c = GetParam();
  std::vector<uint8_t> file = c.header;
  file.resize(file.size() + c.pixelBytes, 9);
  RawResult r = Read(Write(file));
  // Takes hold of an image returned against expectation, before the checks report it.
  DibHolder dib(r.dib);
  EXPECT_EQ(c.status, r.status);
  EXPECT_EQ(nullptr, dib.get());
}

// The codes also pin the order of the checks. The 65535-wide file gives -27, not -2, so the length
// is judged before the 32767 limit; the two files that test that limit therefore carry their full
// pixel data. A zero side needs no pixel bytes, so it passes the length check and gives -2. Case
// names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Headers, RawReadHeaders,
    ::testing::Values(HeaderCase{"SignatureInCapitals", Header(2, 2, 0, "MHWANH"), 12, -27},
                      HeaderCase{"OtherSignature", Header(2, 2, 0, "mhwanx"), 12, -27},
                      HeaderCase{"PaletteFileLongEnough", Header(2, 2, 256), 12 + 768, -28},
                      // The colour count is checked before the length.
                      HeaderCase{"PaletteFileShort", Header(2, 2, 16), 0, -28},
                      HeaderCase{"ShortHeader",
                                 std::vector<uint8_t>{'m', 'h', 'w', 'a', 'n', 'h', 0, 0, 0, 2}, 0,
                                 -5},
                      HeaderCase{"EmptyFile", std::vector<uint8_t>{}, 0, -5},
                      HeaderCase{"ZeroWidth", Header(0, 5), 0, -2},
                      HeaderCase{"ZeroHeight", Header(5, 0), 0, -2},
                      HeaderCase{"WiderThan32767", Header(32768, 1), 32768 * 3, -2},
                      HeaderCase{"TallerThan32767", Header(1, 40000), 40000 * 3, -2},
                      // 65535 x 21846 x 3 is 2^32 + 65534: wrapped to 32 bits the file would fit.
                      HeaderCase{"SizeBeyond32Bits", Header(65535, 21846), 65534, -27}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST_F(RawReadTest, MissingFileOrName) {
  EXPECT_EQ(-4, Read(dir_.Path("absent.raw")).status);
  dir_.MakeSubdir("folder.raw");
  EXPECT_EQ(-4, Read(dir_.Path("folder.raw")).status);
  // Starts at a value that is not the expected code, so -4 must have been written by the call.
  int status = 5;
  EXPECT_EQ(nullptr, RawRead(nullptr, nullptr, nullptr, nullptr, &status));
  EXPECT_EQ(-4, status);
}

TEST_F(RawReadTest, NullOutPointersAreNotWritten) {
  std::string path = Write(HsiFile(2, 2));
  DibHolder dib(RawRead(path.c_str(), nullptr, nullptr, nullptr, nullptr));
  EXPECT_NE(nullptr, dib.get());
}

// With ten rows each one is a tenth of the work, which gives the steps of 10 from 0 to 100.
TEST_F(RawReadTest, ReportsProgressOverTheRows) {
  std::string path = Write(HsiFile(2, 10));
  ProgressRecorder recorder;
  RastraSetProcess(recorder.window(), 5, 1);
  DibHolder dib(Read(path).dib);
  ASSERT_NE(nullptr, dib.get());
  EXPECT_EQ((std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}), recorder.percents());
}

TEST_F(RawReadTest, AllocationFailuresFreeEverything) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "no fault injection on this target";
  std::string path = Write(HsiFile(6, 3));
  int failures = SweepNewImageFailures([&](int* status) {
    RawResult r = Read(path);
    *status = r.status;
    return r.dib;
  });
  // At least one read must have failed, or the sweep would have proved nothing.
  EXPECT_GE(failures, 1);
}
