// The encoder's exports: argument checks and their order, the busy flag, the
// incremental encode, abort, the recorded sizes, files, progress and allocation
// failures.
#include "tests/jpeg/encoder_helpers.h"
#include "tests/support/alloc_sweep.h"
#include "tests/support/files.h"
#include "tests/support/progress_recorder.h"

#include <stdio.h>

#ifndef _WIN32
#include <unistd.h>

#include "platform/win32_testing.h"
#endif

using namespace encoder_test;
using rastra_test::DibHolder;
using rastra_test::ReadFileBytes;

namespace {

class EncoderExports : public EncoderTest {};

// The pixels are not filled in here, so the tests that use this look at codes, sizes and headers,
// or compare encodes of the same image.
HGLOBAL MakeDibOfDepth(int w, int h, int bitCount) { return DibMemAllocEx(w, h, bitCount); }

// Runs an incremental colour encode to its end; the stream, or empty on failure.
Bytes FinishIncremental(HGLOBAL block, int(RASTRA_API* next)(int, DWORD*),
                        std::vector<int>* results = nullptr) {
  DWORD size = 0;
  int result;
  // A result of 0 asks for another call, 1 means the stream is complete, and a negative value is a
  // failure. Only after 1 does the block belong to the caller, so only then is it read and freed.
  // The handle is the one the first call returned, so it must stay valid when the block grows.
  while ((result = next(0, &size)) == 0) {
    if (results != nullptr) results->push_back(0);
  }
  if (results != nullptr) results->push_back(result);
  if (result != 1) return {};
  Bytes bytes = BlockPrefix(block, size);
  GlobalFree(block);
  return bytes;
}

// One rectangle on one image, with the code expected from each encoder. A colourCode of 0 means
// that the colour encoder must accept the case; the grey one refuses each row.
struct RefusalCase {
  const char* what;
  int w, h, bitCount;  // image (bitCount 0: no image)
  int x, y, rw, rh;
  int colourCode, greyCode;
};

// Rows with two faults fix the order of the checks: a negative y on a 16-bit image gives -1, not
// the depth code. In the overflow row 0x7FFFFFF0 + 0x20 is 0x80000010, beyond the largest int, so
// a plain signed sum could wrap and pass for inside the image. 65536 is one more than a JPEG frame
// header's 16-bit size fields can hold.
const RefusalCase kRefusals[] = {
    {"no image", 0, 0, 0, 0, 0, 8, 8, -3, -3},
    {"zero width", 16, 16, 24, 0, 0, 0, 8, -1, -1},
    {"negative x", 16, 16, 8, -1, 0, 8, 8, -1, -1},
    {"negative y before the depth", 16, 16, 16, 0, -1, 8, 8, -1, -1},
    {"16-bit", 16, 16, 16, 0, 0, 8, 8, -46, -21},
    {"32-bit", 16, 16, 32, 0, 0, 8, 8, -46, -21},
    {"24-bit to grey", 16, 16, 24, 0, 0, 8, 8, 0, -21},
    {"past the right edge", 16, 16, 8, 9, 0, 8, 8, -1, -1},
    {"past the bottom", 16, 16, 8, 0, 1, 8, 16, -1, -1},
    {"extent overflowing int", 16, 16, 8, 0x7FFFFFF0, 0, 0x20, 8, -1, -1},
    {"wider than 65535", 65536, 1, 8, 0, 0, 65536, 1, -1, -1},
    {"taller than 65535", 1, 65536, 8, 0, 0, 1, 65536, -1, -1},
};

TEST_F(EncoderExports, RefusalsInTheirOrderLeaveTheCodecIdle) {
  for (const RefusalCase& c : kRefusals) {
    DibHolder dib(c.bitCount == 0 ? nullptr : MakeDibOfDepth(c.w, c.h, c.bitCount));
    // No row expects 1, so a call that leaves the status unwritten fails the comparison.
    int status = 1;
    DWORD size = 99;
    HGLOBAL block = JpgCodMainHGLOBAL(dib, c.x, c.y, c.rw, c.rh, &size, &status);
    if (c.colourCode == 0) {
      EXPECT_NE(nullptr, block) << c.what;
      GlobalFree(block);
    } else {
      EXPECT_EQ(nullptr, block) << c.what;
      EXPECT_EQ(c.colourCode, status) << c.what;
    }
    status = 1;
    // The colour case goes through the one-call export and the grey one through the incremental
    // start, so the checks below cover a refused start as well.
    EXPECT_EQ(nullptr, JpgCodFirst_M(dib, c.x, c.y, c.rw, c.rh, 0, -1, &status)) << c.what;
    EXPECT_EQ(c.greyCode, status) << c.what;
    // Nothing was left busy or running.
    EXPECT_EQ(-1, JpgCodNext(0, &size)) << c.what;
    EXPECT_EQ(-1, JpgCodNext_M(0, &size)) << c.what;
    DibHolder ok(MakeDibOfDepth(8, 8, 24));
    // A busy flag left set would refuse this encode and give an empty stream.
    EXPECT_NE(0u, EncodeColour(ok, 0, 0, 8, 8).size()) << c.what;
  }
}

TEST_F(EncoderExports, TheWidestAndTallestRectanglesAreWritten) {
  DibHolder wide(MakeDibOfDepth(65535, 1, 8));
  Bytes stream = EncodeGrey(wide, 0, 0, 65535, 1, 0);
  int sof = FindSegment(stream, 0xC0);
  ASSERT_GT(sof, 0);
  // The frame header holds the marker (2 bytes), length (2) and precision (1), then height and
  // width with the high byte first. Offset 5 therefore reads 00 01 for the height of 1 and FF FF
  // for the width of 65535.
  EXPECT_EQ((Bytes{0x00, 0x01, 0xFF, 0xFF}),
            Bytes(stream.begin() + sof + 5, stream.begin() + sof + 9));
}

// MCU by MCU, the incremental encode writes the one-call stream byte for byte.
TEST_F(EncoderExports, IncrementalEncodeMatchesTheOneCallEncode) {
  // Neither side is a multiple of 8, so the last column and row of MCUs are partly outside the
  // picture in each sampling.
  encoder_model::Picture p = PhotoLike(45, 37);
  DibHolder dib(MakeColourDib(p));
  DibHolder indexed(MakeIndexedDib(p, [](int i) { return (COLORREF)(i * 0x010203); }));
  for (int sampling : {1, 2, 4}) {
    ASSERT_EQ(0, JpgCodSetSubsample(sampling));
    Bytes whole = EncodeWhole(dib, p);
    // At sampling 1 the picture has 6 * 5 = 30 MCUs, so 1000 covers it in one call while 1 and 3
    // stop many times in the middle of the bit stream. Bits left over between calls must carry
    // across for the bytes to match.
    for (int perCall : {1, 3, 1000}) {
      int status = 1;
      HGLOBAL block = JpgCodFirst(dib, 0, 0, p.w, p.h, perCall, &status);
      ASSERT_NE(nullptr, block);
      EXPECT_EQ(0, status);
      EXPECT_EQ(whole, FinishIncremental(block, JpgCodNext)) << sampling << " " << perCall;
    }
  }
  Bytes grey = EncodeGrey(indexed, 0, 0, p.w, p.h, 1);
  int status = 1;
  HGLOBAL block = JpgCodFirst_M(indexed, 0, 0, p.w, p.h, 1, 2, &status);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(grey, FinishIncremental(block, JpgCodNext_M));
}

// 32x16 at sampling 4 is two MCUs: one each call, and a third call to finish.
TEST_F(EncoderExports, OneMcuPerCallReturnsZeroUntilTheCallAfterTheLast) {
  DibHolder dib(MakeDibOfDepth(32, 16, 24));
  int status;
  HGLOBAL block = JpgCodFirst(dib, 0, 0, 32, 16, 1, &status);
  ASSERT_NE(nullptr, block);
  std::vector<int> results;
  Bytes stream = FinishIncremental(block, JpgCodNext, &results);
  EXPECT_EQ((std::vector<int>{0, 0, 1}), results);
  EXPECT_FALSE(stream.empty());
}

TEST_F(EncoderExports, ANonPositiveCountMakesNoProgress) {
  DibHolder dib(MakeDibOfDepth(8, 8, 24));
  int status;
  HGLOBAL block = JpgCodFirst(dib, 0, 0, 8, 8, 0, &status);
  ASSERT_NE(nullptr, block);
  DWORD size;
  // With a count of 0 the encode stays open and keeps answering 0, so a loop like the one in
  // FinishIncremental would not end. The test makes a fixed number of calls and then aborts to
  // release the encoder.
  for (int i = 0; i < 3; i++) EXPECT_EQ(0, JpgCodNext(0, &size));
  EXPECT_EQ(-16, JpgCodNext(-1, &size));
}

TEST_F(EncoderExports, AbortFreesTheBlockAndAllowsANewEncodeAtOnce) {
  DibHolder dib(MakeColourDib(PhotoLike(64, 64)));
  Bytes whole = EncodeColour(dib, 0, 0, 64, 64);
#ifndef _WIN32
  // The baseline is taken while the source image is alive and before the encode starts, so an
  // equal count after the abort means that the output block is gone.
  long blocks = PlatformTestLiveBlocks();
#endif
  int status;
  // 64x64 at sampling 4 is 16 MCUs, so at 2 a call the abort comes after one call with most of the
  // picture still uncoded.
  HGLOBAL block = JpgCodFirst(dib, 0, 0, 64, 64, 2, &status);
  ASSERT_NE(nullptr, block);
  DWORD size;
  EXPECT_EQ(0, JpgCodNext(0, &size));
  EXPECT_EQ(-16, JpgCodNext(-1, &size));
#ifndef _WIN32
  EXPECT_EQ(blocks, PlatformTestLiveBlocks());
  // The source image belongs to the caller, and a lock left on it by the abort would outlast the
  // encode.
  EXPECT_EQ(0u, PlatformTestLockCount(dib));
#endif
  EXPECT_EQ(-1, JpgCodNext(0, &size));  // nothing left to continue
  EXPECT_EQ(whole, EncodeColour(dib, 0, 0, 64, 64));
  // The grey encoder aborts the same way.
  DibHolder indexed(MakeDibOfDepth(16, 16, 8));
  block = JpgCodFirst_M(indexed, 0, 0, 16, 16, 0, 1, &status);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(-1, JpgCodNext(0, &size));  // a grey encode continues with JpgCodNext_M only
  // The -16 also shows that the refused JpgCodNext above did not disturb the grey encode: it was
  // still there to abort.
  EXPECT_EQ(-16, JpgCodNext_M(-1, &size));
}

TEST_F(EncoderExports, ASecondEncodeIsRefusedWhileOneRuns) {
  encoder_model::Picture p = PhotoLike(40, 40);
  DibHolder dib(MakeColourDib(p));
  Bytes whole = EncodeWhole(dib, p);
  int status;
  HGLOBAL block = JpgCodFirst(dib, 0, 0, 40, 40, 1, &status);
  ASSERT_NE(nullptr, block);
  DWORD size;
  // One MCU is coded before the refusals, so they meet an encoder with partial output and running
  // state that they could damage.
  EXPECT_EQ(0, JpgCodNext(0, &size));
  status = 0;
  EXPECT_EQ(nullptr, JpgCodFirst(dib, 0, 0, 8, 8, 1, &status));
  EXPECT_EQ(-17, status);
  status = 0;
  // A 24-bit image would get -21 from an idle grey encoder. The -17 shows that the busy check
  // comes first.
  EXPECT_EQ(nullptr, JpgCodMainHGLOBAL_M(dib, 0, 0, 8, 8, 0, &size, &status));
  EXPECT_EQ(-17, status);
  EXPECT_EQ(-17, JpgCodMainEx("unused.jpg", dib, 0, 0, 8, 8, 0, 0));
  // The running encode is unaffected.
  EXPECT_EQ(whole, FinishIncremental(block, JpgCodNext));
}

// After a one-call encode of 96x96 at level 3 and sampling 4 (a thumbnail), the
// recorded sizes are the input's 96 x 96 x 3 bytes and the stream's length; an
// incremental encode records its input size only.
TEST_F(EncoderExports, GetStatusReportsTheLastEncodesSizes) {
  DibHolder dib(MakeColourDib(PhotoLike(96, 96)));
  ASSERT_EQ(0, JpgCodSetQEx(3));
  DWORD size = 0;
  int status;
  HGLOBAL block = JpgCodMainHGLOBAL(dib, 0, 0, 96, 96, &size, &status);
  ASSERT_NE(nullptr, block);
  GlobalFree(block);
  DWORD input = 0, stream = 0;
  // The stream length comes back twice, as the return value and through the second pointer.
  EXPECT_EQ(size, JpgCodGetStatus(&input, &stream));
  EXPECT_EQ(27648u, input);
  EXPECT_EQ(size, stream);
  EXPECT_LE(size, 7168u);  // fits a thumbnail

  DibHolder grey(MakeDibOfDepth(10, 10, 8));
  // FinishIncremental returns only when the encode ends, so a count of -1 has to reach the end
  // here, unlike the count of 0 tested above.
  block = JpgCodFirst_M(grey, 0, 0, 10, 10, 0, -1, &status);
  ASSERT_NE(nullptr, block);
  Bytes other = FinishIncremental(block, JpgCodNext_M);
  // The second pointer may be null. The length is still that of the 96x96 encode, while the input
  // size has moved on to 10 * 10 * 1 = 100 bytes.
  EXPECT_EQ(size, JpgCodGetStatus(&input, nullptr));
  EXPECT_EQ(100u, input);
  // Were the two streams equally long, the unchanged length above would prove nothing.
  EXPECT_NE(size, other.size());
}

// The stream outgrows the block's first size: the block grows, the size handed
// out stays the stream length, and libjpeg-turbo reads it.
TEST_F(EncoderExports, TheOutputBlockGrowsWithTheStream) {
  encoder_model::Picture p = Noise(128, 128);
  DibHolder dib(MakeColourDib(p));
  ASSERT_EQ(0, JpgCodSetQEx(1));
  ASSERT_EQ(0, JpgCodSetSubsample(1));
  DWORD size = 0;
  int status;
  HGLOBAL block = JpgCodMainHGLOBAL(dib, 0, 0, 128, 128, &size, &status);
  ASSERT_NE(nullptr, block);
  // The limit is 1024 + 49152 = 50176 bytes. A stream below it would fit the first block and leave
  // the growth untested.
  EXPECT_GT(size, 1024u + 128 * 128 * 3);  // beyond the first size
  EXPECT_GE(GlobalSize(block), size);
  Bytes stream = BlockPrefix(block, size);
  GlobalFree(block);
  // D9 is the second byte of the end-of-image marker, so the reported size must stop exactly at
  // the stream's end and not at the larger size of the block.
  EXPECT_EQ(0xD9, stream.back());
#ifndef _WIN32
  Decoded d = OracleDecode(stream);
  EXPECT_TRUE(d.ok) << d.message;
  EXPECT_EQ(0, d.warnings);
#endif
}

// Natively the process id goes in front of the name, so test processes running side by side do not
// share a file. Nothing is created here; callers remove what they write.
std::string TempPath(const char* name) {
#ifdef _WIN32
  char directory[MAX_PATH];
  GetTempPathA(MAX_PATH, directory);
  return std::string(directory) + name;
#else
  return std::string("/tmp/") + std::to_string(getpid()) + "_" + name;
#endif
}

TEST_F(EncoderExports, FilesHoldTheStream) {
  encoder_model::Picture p = PhotoLike(30, 20);
  DibHolder dib(MakeColourDib(p));
  DibHolder indexed(MakeIndexedDib(p, [](int i) { return (COLORREF)(i * 0x010101); }));
  std::string path = TempPath("rastra_encoder_test.jpg");
  // An existing, longer file is truncated.
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  for (int i = 0; i < 100000; i++) fputc('x', f);
  fclose(f);
  // The last two arguments are 7 and 8 here and 0 elsewhere, yet the file must equal the stream
  // encoded in memory, so they have no effect on the bytes.
  EXPECT_EQ(0, JpgCodMainEx(path.c_str(), dib, 0, 0, 30, 20, 7, 8));
  EXPECT_EQ(EncodeWhole(dib, p), ReadFileBytes(path));
  EXPECT_EQ(0, JpgCodMainEx_M(path.c_str(), indexed, 0, 0, 30, 20, 1));
  EXPECT_EQ(EncodeGrey(indexed, 0, 0, 30, 20, 1), ReadFileBytes(path));
  remove(path.c_str());
}

TEST_F(EncoderExports, FileFailures) {
  DibHolder dib(MakeDibOfDepth(16, 16, 24));
  EXPECT_EQ(-1, JpgCodMainEx("", dib, 0, 0, 16, 16, 0, 0));
  EXPECT_EQ(-1, JpgCodMainEx(nullptr, dib, 0, 0, 16, 16, 0, 0));
  EXPECT_EQ(-1, JpgCodMainEx_M("", dib, 0, 0, 16, 16, 0));
  // The directory in this path does not exist, so creating the file fails whatever rights the test
  // runs with.
  std::string missing = TempPath("no_such_directory_rastra/out.jpg");
  // A failed encode does not touch the file system.
  DibHolder deep(MakeDibOfDepth(4, 4, 16));
  EXPECT_EQ(-46, JpgCodMainEx(missing.c_str(), deep, 0, 0, 4, 4, 0, 0));
  // The whole image is encoded, then the file cannot be created; nothing is left.
  DibHolder grey(MakeDibOfDepth(8, 8, 8));
#ifndef _WIN32
  // This must come after the last image is allocated, or that image would count as a leaked block.
  long blocks = PlatformTestLiveBlocks();
#endif
  EXPECT_EQ(-4, JpgCodMainEx(missing.c_str(), dib, 0, 0, 16, 16, 0, 0));
  EXPECT_EQ(-4, JpgCodMainEx_M(missing.c_str(), grey, 0, 0, 8, 8, 0));
#ifndef _WIN32
  EXPECT_EQ(blocks, PlatformTestLiveBlocks());
  EXPECT_EQ(0u, PlatformTestLockCount(dib));
#endif
}

#ifndef _WIN32
// A device that takes no bytes: the file is created but not written in full.
TEST_F(EncoderExports, AShortWriteIsAWriteError) {
  DibHolder dib(MakeDibOfDepth(16, 16, 24));
  long blocks = PlatformTestLiveBlocks();
  // Opening /dev/full succeeds and writing to it fails for lack of space, which separates -6 from
  // the -4 of a file that cannot be created.
  EXPECT_EQ(-6, JpgCodMainEx("/dev/full", dib, 0, 0, 16, 16, 0, 0));
  EXPECT_EQ(blocks, PlatformTestLiveBlocks());
}
#endif

// Progress: 0 at the start, rises of at least 5, 100 at the end, then disarmed.
TEST_F(EncoderExports, ProgressRunsFromZeroToHundredOnce) {
  rastra_test::ProgressRecorder recorder;
  DibHolder dib(MakeDibOfDepth(160, 160, 24));  // 100 MCUs at sampling 4
  RastraSetProcess(recorder.window(), 77, 1);
  EXPECT_FALSE(EncodeColour(dib, 0, 0, 160, 160).empty());
  std::vector<int> percents = recorder.percents();
  ASSERT_GE(percents.size(), 3u);
  EXPECT_EQ(0, percents.front());
  EXPECT_EQ(100, percents.back());
  // The last step is left out, because the closing 100 may follow the previous report by less than
  // 5.
  for (size_t i = 1; i + 1 < percents.size(); i++) EXPECT_GE(percents[i] - percents[i - 1], 5);
  EXPECT_EQ(77u, recorder.messages().front().first);
  recorder.clear();
  EXPECT_FALSE(EncodeColour(dib, 0, 0, 160, 160).empty());
  EXPECT_TRUE(recorder.percents().empty());  // one-shot

  // An abort disarms without the final 100.
  RastraSetProcess(recorder.window(), 77, 1);
  int status;
  // 50 of the 100 MCUs are coded in one call, so the last report before the abort is exactly 50.
  HGLOBAL block = JpgCodFirst(dib, 0, 0, 160, 160, 50, &status);
  ASSERT_NE(nullptr, block);
  DWORD size;
  EXPECT_EQ(0, JpgCodNext(0, &size));
  EXPECT_EQ(-16, JpgCodNext(-1, &size));
  percents = recorder.percents();
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(0, percents.front());
  EXPECT_EQ(50, percents.back());
  recorder.clear();
  // The progress request must not survive the abort, or this encode would send its reports to the
  // recorder.
  EXPECT_FALSE(EncodeColour(dib, 0, 0, 160, 160).empty());
  EXPECT_TRUE(recorder.percents().empty());
}

TEST_F(EncoderExports, AllocationFailuresLeaveNothingBehind) {
  if (!rastra_test::CanInjectAllocationFailures()) GTEST_SKIP() << "native only";
  encoder_model::Picture p = Noise(128, 128);
  DibHolder dib(MakeColourDib(p));
  DibHolder indexed(MakeIndexedDib(p, [](int i) { return (COLORREF)i; }));
  ASSERT_EQ(0, JpgCodSetQEx(1));  // noise at level 1 makes the block grow
  ASSERT_EQ(0, JpgCodSetSubsample(1));
  // Wraps an encode so that each try, failed or not, is followed by a check that no colour encode
  // is still running. The callable is captured by value because the returned lambda outlives this
  // parameter; the encodes themselves capture the test's locals by reference.
  auto attempt = [](auto encode) {
    return [encode]() {
      bool done = encode();
      DWORD size;
      EXPECT_EQ(-1, JpgCodNext(0, &size));  // nothing is left running
      return done;
    };
  };
  int failures = rastra_test::SweepAllocationFailures(attempt([&]() {
    DWORD size;
    int status = 0;
    HGLOBAL block = JpgCodMainHGLOBAL(dib, 0, 0, p.w, p.h, &size, &status);
    if (block == nullptr) {
      EXPECT_EQ(-2, status);
      return false;
    }
    GlobalFree(block);
    return true;
  }));
  EXPECT_GE(failures, 2);  // the block, then its growth
  // An encode whose stream fits allocates its output block and nothing else.
  DibHolder photo(MakeColourDib(PhotoLike(64, 64)));
  ASSERT_EQ(0, JpgCodSetQEx(4));
  // The count of exactly 1 fixes the rule: any further allocation on this path, even one released
  // again, would raise it.
  EXPECT_EQ(1, rastra_test::SweepAllocationFailures([&]() {
              DWORD size;
              int status;
              HGLOBAL block = JpgCodMainHGLOBAL(photo, 0, 0, 64, 64, &size, &status);
              if (block == nullptr) return false;
              GlobalFree(block);
              return true;
            }));
  // Back to the level at which the noise outgrows its first block, so that the sweeps below can
  // also fail in the middle of a stream.
  ASSERT_EQ(0, JpgCodSetQEx(1));
  rastra_test::SweepAllocationFailures(attempt([&]() {
    DWORD size;
    int status = 0;
    HGLOBAL block = JpgCodMainHGLOBAL_M(indexed, 0, 0, p.w, p.h, 0, &size, &status);
    if (block == nullptr) {
      EXPECT_EQ(-2, status);
      return false;
    }
    GlobalFree(block);
    return true;
  }));
  rastra_test::SweepAllocationFailures(attempt([&]() {
    int status = 0;
    // 128x128 at sampling 1 is 256 MCUs, so at 7 a call the growth falls in a later JpgCodNext. A
    // failure therefore shows either as a null block with -2 in the status or as -2 from
    // JpgCodNext.
    HGLOBAL block = JpgCodFirst(dib, 0, 0, p.w, p.h, 7, &status);
    if (block == nullptr) {
      EXPECT_EQ(-2, status);
      return false;
    }
    DWORD size;
    int result;
    while ((result = JpgCodNext(0, &size)) == 0) {
    }
    // A failed call has ended the encode, and the handle is not freed here: as after an abort, it
    // is no longer the caller's.
    if (result != 1) {
      EXPECT_EQ(-2, result);
      return false;
    }
    GlobalFree(block);
    return true;
  }));
  std::string path = TempPath("rastra_encoder_sweep.jpg");
  rastra_test::SweepAllocationFailures(attempt([&]() {
    int result = JpgCodMainEx(path.c_str(), dib, 0, 0, p.w, p.h, 0, 0);
    if (result != 0) {
      EXPECT_EQ(-2, result);
    }
    return result == 0;
  }));
  // The grey encoder, incremental and into a file.
  EXPECT_GE(rastra_test::SweepAllocationFailures(attempt([&]() {
              int status = 0;
              HGLOBAL block = JpgCodFirst_M(indexed, 0, 0, p.w, p.h, 1, 5, &status);
              if (block == nullptr) {
                EXPECT_EQ(-2, status);
                return false;
              }
              DWORD size;
              int result;
              while ((result = JpgCodNext_M(0, &size)) == 0) {
              }
              if (result != 1) {
                EXPECT_EQ(-2, result);
                return false;
              }
              GlobalFree(block);
              return true;
            })),
            1);
  EXPECT_GE(rastra_test::SweepAllocationFailures(attempt([&]() {
              int result = JpgCodMainEx_M(path.c_str(), indexed, 0, 0, p.w, p.h, 0);
              if (result != 0) {
                EXPECT_EQ(-2, result);
              }
              return result == 0;
            })),
            1);
  remove(path.c_str());
  // A comment whose block cannot be allocated is no comment.
  DibHolder small(MakeDibOfDepth(8, 8, 24));
  Bytes plain = EncodeColour(small, 0, 0, 8, 8);
  rastra_test::SweepAllocationFailures([&]() {
    // The comment is set again on each try, since setting it is itself one of the allocations that
    // may fail.
    JpgCodSetComment("abc", 3);
    Bytes stream = EncodeColour(small, 0, 0, 8, 8);
    // An encode that failed to start leaves the comment pending, so it is cleared here or it would
    // leak into the next try.
    JpgCodSetComment(nullptr, 0);
    // A comment segment takes 2 bytes of marker, 2 of length and 3 of text, 7 in all. If the
    // comment's block fails the stream has the plain length, and if the output block fails it is
    // empty, so both count as failed tries.
    return stream.size() == plain.size() + 7;
  });
}

#ifndef _WIN32
// An encode that fails to get its block has written no headers: the comment
// stays pending for the next one.
TEST_F(EncoderExports, ACommentOutlivesAnEncodeThatCouldNotStart) {
  DibHolder dib(MakeDibOfDepth(8, 8, 24));
  Bytes plain = EncodeColour(dib, 0, 0, 8, 8);
  JpgCodSetComment("abc", 3);
  // Armed only after the image and the comment exist, since either would otherwise take the
  // failure meant for the output block.
  PlatformTestFailAllocation(1);
  int status = 0;
  EXPECT_TRUE(EncodeColour(dib, 0, 0, 8, 8, &status).empty());
  PlatformTestFailAllocation(0);
  EXPECT_EQ(-2, status);
  // The 7 extra bytes are the comment segment, written by this encode because the failed one did
  // not use it up.
  EXPECT_EQ(plain.size() + 7, EncodeColour(dib, 0, 0, 8, 8).size());
}
#endif

}  // namespace
