// Many threads calling the codec at once. The busy flag is no lock, but it is
// taken by one atomic exchange: each call either runs alone and gives the right
// stream or image, or is refused with -17 and changes nothing.
#include "tests/jpeg/encoder_helpers.h"

#include <atomic>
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
    if (code == -17) refusals++;
    else if (code == 0 && correct) successes++;
    else wrong++;
  }
};

Bytes Incremental(HGLOBAL dib, int w, int h, int* code) {
  HGLOBAL block = JpgCodFirst(dib, 0, 0, w, h, 3, code);
  if (block == nullptr) return {};
  DWORD size = 0;
  int result;
  while ((result = JpgCodNext(0, &size)) == 0) std::this_thread::yield();
  *code = result == 1 ? 0 : result;
  Bytes bytes = result == 1 ? BlockPrefix(block, size) : Bytes{};
  if (result == 1) GlobalFree(block);
  return bytes;
}

// One call of kind `round % 4`: a colour encode, a grey encode, an incremental
// colour encode or a decode.
void OneCall(int round, HGLOBAL dib, HGLOBAL stream, int w, int h, const Expected& expected,
             Tally& tally) {
  int code = 99;
  switch (round % 4) {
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

TEST_F(EncoderTest, ThreadsGetTheirResultOrMinus17) {
  constexpr int w = 64, h = 48;
  encoder_model::Picture p = PhotoLike(w, h);
  DibHolder dib(MakeIndexedDib(p, [](int i) { return RGB(i, 255 - i, i / 2); }));
  Expected expected;
  int code;
  expected.colour = EncodeColour(dib, 0, 0, w, h, &code);
  expected.grey = EncodeGrey(dib, 0, 0, w, h, 0, &code);
  DibHolder stream(rastra_test::BlockFrom(expected.colour));
  int dw, dh;
  DibHolder decoded(JpgDecMainHGLOBAL(stream, (int)expected.colour.size(), &dw, &dh, &code));
  ASSERT_NE(nullptr, decoded.get());
  expected.decoded = rastra_test::BlockBytes(decoded);

  Tally tally;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int round = 0; round < kRounds; round++) {
        OneCall(round + t, dib, stream, w, h, expected, tally);
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, tally.wrong);
  EXPECT_EQ(kThreads * kRounds, tally.successes + tally.refusals);
  EXPECT_GT(tally.successes, 0);
  // Idle again: a call on this thread runs.
  EXPECT_EQ(expected.colour, EncodeColour(dib, 0, 0, w, h));
}

}  // namespace
