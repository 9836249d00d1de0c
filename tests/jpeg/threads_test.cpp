// Many threads calling the codec at once. The busy flag is no lock, but it is
// taken by one atomic exchange: each call either runs alone and gives the right
// stream or image, or is refused with -17 and changes nothing.
#include "tests/jpeg/encoder_helpers.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace encoder_test;
using rastra_test::DibHolder;

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 40;

struct Expected {
  Bytes colour, grey;
  std::vector<uint8_t> decoded;
};

struct Tally {
  std::atomic<int> successes{0};
  std::atomic<int> refusals{0};
  std::atomic<int> wrong{0};

  void Count(int code, bool correct) {
    if (code == -17)
      refusals++;
    else if (code == 0 && correct)
      successes++;
    else
      wrong++;
  }
};

Bytes Incremental(HGLOBAL dib, int w, int h, int* code) {
  HGLOBAL block = JpgCodFirst(dib, 0, 0, w, h, 3, code);
  if (block == nullptr) return {};
  DWORD size = 0;
  int result;
  // A step refused with -17 (another thread was inside the encoder at that
  // moment) changed nothing and is tried again.
  while ((result = JpgCodNext(0, &size)) == 0 || result == -17) std::this_thread::yield();
  *code = result == 1 ? 0 : result;
  Bytes bytes = result == 1 ? BlockPrefix(block, size) : Bytes{};
  if (result == 1) GlobalFree(block);
  return bytes;
}

// One call of kind `round % 4`: a colour encode, a grey encode, an incremental
// colour encode or a decode.
void OneCall(int kind, HGLOBAL dib, HGLOBAL stream, int w, int h, const Expected& expected,
             Tally& tally) {
  int code = 99;
  switch (kind) {
    case 0: {
      Bytes got = EncodeColour(dib, 0, 0, w, h, &code);
      tally.Count(code, got == expected.colour);
      break;
    }
    case 1: {
      Bytes got = EncodeGrey(dib, 0, 0, w, h, 0, &code);
      tally.Count(code, got == expected.grey);
      break;
    }
    case 2: {
      Bytes got = Incremental(dib, w, h, &code);
      tally.Count(code, got == expected.colour);
      break;
    }
    default: {
      int dw = 0, dh = 0;
      DibHolder image(JpgDecMainHGLOBAL(stream, (int)expected.colour.size(), &dw, &dh, &code));
      bool correct = image.get() != nullptr && rastra_test::BlockBytes(image) == expected.decoded;
      tally.Count(code, correct);
    }
  }
}

class Threads : public EncoderTest {
 protected:
  static constexpr int w = 64, h = 48;
  void SetUp() override {
    EncoderTest::SetUp();
    encoder_model::Picture p = PhotoLike(w, h);
    dib.reset(MakeIndexedDib(p, [](int i) { return RGB(i, 255 - i, i / 2); }));
    int code;
    expected.colour = EncodeColour(dib, 0, 0, w, h, &code);
    expected.grey = EncodeGrey(dib, 0, 0, w, h, 0, &code);
    stream.reset(rastra_test::BlockFrom(expected.colour));
    int dw, dh;
    DibHolder decoded(JpgDecMainHGLOBAL(stream, (int)expected.colour.size(), &dw, &dh, &code));
    ASSERT_NE(nullptr, decoded.get());
    expected.decoded = rastra_test::BlockBytes(decoded);
  }

  // Runs `kThreads` threads of `kRounds` calls each, the kinds taken in turn from
  // `kinds`, all started at once; `meddle`, when given, runs on two more threads
  // until they are done.
  void Run(const std::vector<int>& kinds, const std::function<void()>& meddle = nullptr) {
    std::atomic<bool> go{false}, done{false};
    std::vector<std::thread> workers, meddlers;
    for (int t = 0; t < kThreads; t++) {
      workers.emplace_back([&, t] {
        while (!go) std::this_thread::yield();
        for (int round = 0; round < kRounds; round++) {
          OneCall(kinds[(round + t) % kinds.size()], dib, stream, w, h, expected, tally);
        }
      });
    }
    for (int t = 0; meddle && t < 2; t++) {
      meddlers.emplace_back([&] {
        while (!go) std::this_thread::yield();
        while (!done) meddle();
      });
    }
    go = true;
    for (std::thread& thread : workers) thread.join();
    done = true;
    for (std::thread& thread : meddlers) thread.join();
    EXPECT_EQ(0, tally.wrong);
    EXPECT_EQ(kThreads * kRounds, tally.successes + tally.refusals);
    EXPECT_GT(tally.successes, 0);
    // Idle again: a call on this thread runs.
    EXPECT_EQ(expected.colour, EncodeColour(dib, 0, 0, w, h));
  }

  DibHolder dib, stream;
  Expected expected;
  Tally tally;
};

TEST_F(Threads, EachCallGetsItsResultOrMinus17) { Run({0, 1, 2, 3}); }

// A JpgCodNext from another thread while a one-call encode runs must not step it:
// it is refused (-17), or finds no encode between two (-1).
TEST_F(Threads, OthersCannotStepAOneCallEncode) {
  std::atomic<int> stepped{0};
  Run({0, 1, 3}, [&] {
    DWORD size;
    for (int result : {JpgCodNext(0, &size), JpgCodNext_M(0, &size)}) {
      if (result != -17 && result != -1) stepped++;
    }
  });
  EXPECT_EQ(0, stepped);
}

}  // namespace
