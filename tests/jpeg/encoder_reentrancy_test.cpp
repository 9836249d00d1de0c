// Calls back into the codec from inside its own progress messages, as a window
// procedure with a Cancel button does: an abort is carried out by the running
// encode at its next MCU, every other encoder call is refused with -17 and changes
// nothing, and no block is freed twice or left behind.
#include "tests/jpeg/encoder_helpers.h"
#include "tests/support/alloc_sweep.h"
#include "tests/support/progress_recorder.h"

#include <stdio.h>

#include <functional>
#include <string>

#ifndef _WIN32
#include <unistd.h>

#include "platform/win32_testing.h"
#endif

using namespace encoder_test;
using rastra_test::DibHolder;
using rastra_test::ProgressRecorder;

namespace {

class EncoderReentrancy : public EncoderTest {
 protected:
  void TearDown() override {
    RastraSetProcess(nullptr, 0, 0);
    EncoderTest::TearDown();
  }
};

// Blocks alive now, where the platform can count them (natively); 0 elsewhere.
UINT LockCount(HGLOBAL block) { return GlobalFlags(block) & GMEM_LOCKCOUNT; }

std::string TempPath(const char* name) {
#ifdef _WIN32
  return name;
#else
  return "/tmp/" + std::to_string(getpid()) + "_" + name;
#endif
}

// Arms progress to `recorder` and runs `inside` in the message whose number is
// `when` (0 the first), once.
void CallBackAt(ProgressRecorder& recorder, size_t when, std::function<void()> inside) {
  recorder.clear();
  recorder.onMessage = [&recorder, when, inside](int) {
    if (recorder.messages().size() == when + 1) inside();
  };
  RastraSetProcess(recorder.window(), 5, 1);
}

struct OneCallEncode {
  const char* name;
  // Runs the whole encode; its result code (0 with a stream).
  std::function<int(HGLOBAL dib)> run;
  int(RASTRA_API* next)(int, DWORD*);
};

const OneCallEncode kOneCallEncodes[] = {
    {"JpgCodMainHGLOBAL",
     [](HGLOBAL dib) {
       DWORD size;
       int status = 1;
       HGLOBAL block = JpgCodMainHGLOBAL(dib, 0, 0, 160, 160, &size, &status);
       if (block != nullptr) GlobalFree(block);
       return block != nullptr ? status : (status == 0 ? 1 : status);
     },
     JpgCodNext},
    {"JpgCodMainHGLOBAL_M",
     [](HGLOBAL dib) {
       DWORD size;
       int status = 1;
       HGLOBAL block = JpgCodMainHGLOBAL_M(dib, 0, 0, 160, 160, 0, &size, &status);
       if (block != nullptr) GlobalFree(block);
       return block != nullptr ? status : (status == 0 ? 1 : status);
     },
     JpgCodNext_M},
    {"JpgCodMainEx",
     [](HGLOBAL dib) {
       std::string path = TempPath("rastra_reentrant.jpg");
       remove(path.c_str());
       int result = JpgCodMainEx(path.c_str(), dib, 0, 0, 160, 160, 0, 0);
       FILE* file = fopen(path.c_str(), "rb");
       EXPECT_EQ(result == 0, file != nullptr) << "the file exists only after a whole encode";
       if (file != nullptr) fclose(file);
       remove(path.c_str());
       return result;
     },
     JpgCodNext},
    {"JpgCodMainEx_M",
     [](HGLOBAL dib) {
       std::string path = TempPath("rastra_reentrant_m.jpg");
       remove(path.c_str());
       int result = JpgCodMainEx_M(path.c_str(), dib, 0, 0, 160, 160, 1);
       remove(path.c_str());
       return result;
     },
     JpgCodNext_M},
};

// The reproducer: a Cancel button during a one-call encode. The outer caller gets
// -16, the block is freed once, and the codec is idle and disarmed afterwards.
TEST_F(EncoderReentrancy, AnAbortFromAProgressMessageEndsTheEncodeAtItsNextMcu) {
  ProgressRecorder recorder;
  DibHolder dib(DibMemAllocEx(160, 160, 8));  // 100 MCUs at sampling 4, 400 in grey
  for (const OneCallEncode& encode : kOneCallEncodes) {
    SCOPED_TRACE(encode.name);
    for (size_t when : {0u, 1u, 3u}) {
      long before = rastra_test::LiveBlockCount();
      int inner = 0;
      CallBackAt(recorder, when, [&] { inner = encode.next(-1, nullptr); });
      EXPECT_EQ(-16, encode.run(dib));
      EXPECT_EQ(-16, inner);
      EXPECT_EQ(before, rastra_test::LiveBlockCount());
      EXPECT_EQ(0u, LockCount(dib));
      EXPECT_NE(100, recorder.percents().back());
      // Disarmed, idle: the next encode runs whole and sends nothing.
      recorder.clear();
      EXPECT_EQ(0, encode.run(dib));
      EXPECT_TRUE(recorder.messages().empty());
    }
  }
}

// Everything but an abort is refused inside a progress message, and the encode
// goes on to the stream it would have made undisturbed.
TEST_F(EncoderReentrancy, OtherCallsFromAProgressMessageAreRefusedAndChangeNothing) {
  ProgressRecorder recorder;
  encoder_model::Picture p = PhotoLike(160, 160);
  DibHolder dib(MakeColourDib(p));
  const Bytes expected = EncodeWhole(dib, p);
  DibHolder stream(rastra_test::BlockFrom(expected));
  std::string path = TempPath("rastra_refused.jpg");
  remove(path.c_str());
  std::vector<int> refusals;
  auto inside = [&] {
    DWORD size = 0;
    int status = 0;
    refusals.push_back(JpgCodNext(0, &size));
    refusals.push_back(JpgCodNext_M(0, &size));
    refusals.push_back(JpgCodNext_M(-1, &size));  // not the running kind: no abort
    EXPECT_EQ(nullptr, JpgCodFirst(dib, 0, 0, 16, 16, -1, &status));
    refusals.push_back(status);
    EXPECT_EQ(nullptr, JpgCodFirst_M(dib, 0, 0, 16, 16, 0, -1, &status));
    refusals.push_back(status);
    EXPECT_EQ(nullptr, JpgCodMainHGLOBAL(dib, 0, 0, 16, 16, &size, &status));
    refusals.push_back(status);
    EXPECT_EQ(nullptr, JpgCodMainHGLOBAL_M(dib, 0, 0, 16, 16, 0, &size, &status));
    refusals.push_back(status);
    refusals.push_back(JpgCodMainEx(path.c_str(), dib, 0, 0, 16, 16, 0, 0));
    refusals.push_back(JpgCodMainEx_M(path.c_str(), dib, 0, 0, 16, 16, 0));
    int w, h;  // and the decoder, which meets the busy flag
    EXPECT_EQ(nullptr, JpgDecMainHGLOBAL(stream, (int)expected.size(), &w, &h, &status));
    refusals.push_back(status);
  };
  for (size_t when : {0u, 2u}) {
    refusals.clear();
    CallBackAt(recorder, when, inside);
    EXPECT_EQ(expected, EncodeWhole(dib, p));
    EXPECT_EQ(std::vector<int>(10, -17), refusals);
    FILE* file = fopen(path.c_str(), "rb");
    EXPECT_EQ(nullptr, file);
    if (file != nullptr) fclose(file);
  }

  // The same inside an incremental encode, whose stream also stays as it was.
  int status;
  refusals.clear();
  CallBackAt(recorder, 1, inside);
  HGLOBAL block = JpgCodFirst(dib, 0, 0, 160, 160, 30, &status);
  ASSERT_NE(nullptr, block);
  DWORD size = 0;
  int result;
  while ((result = JpgCodNext(0, &size)) == 0) {
  }
  ASSERT_EQ(1, result);
  EXPECT_EQ(expected, BlockPrefix(block, size));
  GlobalFree(block);
  EXPECT_EQ(std::vector<int>(10, -17), refusals);
}

// The abort recorded in JpgCodFirst's own message (0) is carried out by the next
// JpgCodNext, which frees the block the caller was given.
TEST_F(EncoderReentrancy, AnAbortDuringTheStartIsCarriedOutByTheNextCall) {
  ProgressRecorder recorder;
  DibHolder dib(DibMemAllocEx(64, 64, 24));
  long before = rastra_test::LiveBlockCount();
  int inner = 0;
  CallBackAt(recorder, 0, [&] { inner = JpgCodNext(-1, nullptr); });
  int status = 1;
  HGLOBAL block = JpgCodFirst(dib, 0, 0, 64, 64, 1, &status);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(0, status);
  EXPECT_EQ(-16, inner);
  DWORD size;
  EXPECT_EQ(-16, JpgCodNext(0, &size));
  EXPECT_EQ(GMEM_INVALID_HANDLE, GlobalFlags(block));  // freed, and only by us
  EXPECT_EQ(before, rastra_test::LiveBlockCount());
  EXPECT_EQ(0u, LockCount(dib));
  EXPECT_EQ(-1, JpgCodNext(0, &size));  // idle
}

// The last MCU offers 100, and the end sends 100 once more. In that last message
// the stream is complete: an abort there is refused and the caller gets the stream.
TEST_F(EncoderReentrancy, AnAbortInTheLastMessageIsRefused) {
  ProgressRecorder recorder;
  encoder_model::Picture p = PhotoLike(32, 32);
  DibHolder dib(MakeColourDib(p));
  const Bytes expected = EncodeWhole(dib, p);
  int inner = 0;
  int hundreds = 0;
  recorder.onMessage = [&](int percent) {
    if (percent == 100 && ++hundreds == 2) inner = JpgCodNext(-1, nullptr);
  };
  RastraSetProcess(recorder.window(), 5, 1);
  EXPECT_EQ(expected, EncodeWhole(dib, p));
  EXPECT_EQ(-17, inner);
  EXPECT_EQ(100, recorder.percents().back());
}

// Inside a decode's progress message the codec is the decoder's: encoder calls are
// refused, an abort or a continuation finds no encode to act on (-1), and the
// decode completes.
TEST_F(EncoderReentrancy, EncoderCallsFromADecodesProgressAreRefused) {
  ProgressRecorder recorder;
  encoder_model::Picture p = PhotoLike(160, 160);
  DibHolder dib(MakeColourDib(p));
  Bytes stream = EncodeWhole(dib, p);
  DibHolder block(rastra_test::BlockFrom(stream));
  std::vector<int> refusals;
  recorder.onMessage = [&](int) {
    DWORD size;
    int status = 0;
    refusals.push_back(JpgCodNext(-1, &size));
    refusals.push_back(JpgCodNext(0, &size));
    EXPECT_EQ(nullptr, JpgCodMainHGLOBAL(dib, 0, 0, 16, 16, &size, &status));
    refusals.push_back(status);
  };
  RastraSetProcess(recorder.window(), 5, 1);
  int w = 0, h = 0, status = 1;
  DibHolder decoded(JpgDecMainHGLOBAL(block, (int)stream.size(), &w, &h, &status));
  EXPECT_EQ(0, status);
  EXPECT_NE(nullptr, decoded.get());
  ASSERT_FALSE(refusals.empty());
  for (size_t i = 0; i < refusals.size(); i += 3) {
    EXPECT_EQ((std::vector<int>{-1, -1, -17}),
              std::vector<int>(refusals.begin() + i, refusals.begin() + i + 3));
  }
  EXPECT_FALSE(EncodeWhole(dib, p).empty());  // and the codec is free again
}

}  // namespace
