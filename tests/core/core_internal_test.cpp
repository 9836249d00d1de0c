// Internal pieces of the image core: rectangle checks, progress, channel layouts,
// the carrying of colour tables and masks into new images, and the SIMD level.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "rastra/core/channels.h"
#include "rastra/core/dib.h"
#include "rastra/core/progress.h"
#include "rastra/core/rect_checks.h"
#include "rastra/core/simd_level.h"
#include "tests/support/dib_builder.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/param_names.h"

using namespace rastra_test;

namespace {

// One rectangle tried on a 10 by 10 image of the given depth, with the code the check must return;
// 0 means the rectangle is accepted.
struct RectCase {
  int bitCount, x, y, w, h, expected;
};

// Must stay in the namespace of RectCase, where gtest's printer finds it by argument-dependent
// lookup. The expected code is left out of the text.
std::ostream& operator<<(std::ostream& out, const RectCase& c) {
  return out << c.bitCount << "-bit (" << c.x << "," << c.y << "," << c.w << "," << c.h << ")";
}

class CheckRect24Order : public ::testing::TestWithParam<RectCase> {};

// A bad size or origin and a bad extent both give -1, so the 16-bit rows are what prove the order:
// zero width gives -1 before the depth is looked at, while 1 + 10 > 10 is hidden behind the
// depth's -22. In the overflow row, x + w would wrap to -2 in 32 bits and pass a plain comparison
// with the width of 10.
TEST_P(CheckRect24Order, ReportsTheFirstFault) {
  const RectCase& c = GetParam();
  DibHolder dib(MakeDib({10, 10, c.bitCount}));
  EXPECT_EQ(c.expected, rastra::CheckRect24(dib, c.x, c.y, c.w, c.h));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckRect24Order,
    ::testing::Values(RectCase{24, 0, 0, 10, 10, 0}, RectCase{24, 1, 0, 10, 10, -1},
                      RectCase{24, 0, 1, 10, 10, -1}, RectCase{24, 0, 0, 0, 5, -1},
                      RectCase{24, -1, 0, 1, 1, -1}, RectCase{24, 9, 9, 1, 1, 0},
                      RectCase{24, 0x7FFFFFFF, 0, 0x7FFFFFFF, 1, -1},  // x + w overflows int
                      RectCase{16, 0, 0, 0, 5, -1},                    // size before depth
                      RectCase{16, 1, 0, 10, 10, -22},                 // depth before extent
                      RectCase{16, 0, 0, 10, 10, -22}),
    rastra_test::PrintedName());

// The first call also has a negative origin and an empty size, so -3 rather than -1 shows that the
// handle is tested before the rectangle.
TEST(RectChecks, NullHandleComesFirst) {
  EXPECT_EQ(-3, rastra::CheckRect24(nullptr, -1, -1, 0, 0));
  EXPECT_EQ(-3, rastra::CheckRect16to32(nullptr, 0, 0, 1, 1));
  EXPECT_EQ(-3, rastra::CheckRect8to32(nullptr, 0, 0, 1, 1));
  EXPECT_EQ(-3, rastra::CheckRect24or32(nullptr, 0, 0, 1, 1));
}

// The rectangle covers the 3 by 3 image exactly, which leaves the depth as the one thing that can
// be refused. The refusal code differs per check, so a caller can tell which set of depths
// applied.
TEST(RectChecks, EachAcceptsItsDepths) {
  using Check = int (*)(HGLOBAL, int, int, int, int);
  struct {
    Check check;
    int code;
    std::vector<int> accepted;
  } checks[] = {
      {rastra::CheckRect24, -22, {24}},
      {rastra::CheckRect16to32, -41, {16, 24, 32}},
      {rastra::CheckRect8to32, -40, {8, 16, 24, 32}},
      {rastra::CheckRect24or32, -42, {24, 32}},
  };
  for (const auto& c : checks) {
    for (int bits : {1, 4, 8, 16, 24, 32}) {
      DibHolder dib(MakeDib({3, 3, bits}));
      bool accepted = std::find(c.accepted.begin(), c.accepted.end(), bits) != c.accepted.end();
      EXPECT_EQ(accepted ? 0 : c.code, c.check(dib, 0, 0, 3, 3)) << "depth " << bits;
    }
  }
}

// The height is compared with its sign: y + h = 1 is more than -4, so even a single pixel at the
// origin is refused. The code is -1 and not -3, so the block itself still locks.
TEST(RectChecks, TopDownImagesFailTheExtent) {
  DibHolder dib(MakeDib({4, 4, 24}));
  auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  h->biHeight = -4;
  GlobalUnlock(dib);
  EXPECT_EQ(-1, rastra::CheckRect24(dib, 0, 0, 1, 1));
}

TEST(RectChecks, BlockSmallerThanItsHeaderCannotBeLocked) {
  DibHolder full(MakeDib({8, 8, 24}));
  // The edits below are made in this copy and a new block is built from it for each case. The
  // vector is not resized, so h stays valid throughout.
  std::vector<uint8_t> bytes = BlockBytes(full);
  // A header that promises more rows than the block holds, as a hostile file might.
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(bytes.data());
  // An 8-pixel row of 24 bits takes 24 bytes, so the ninth row asks for 24 bytes more than were
  // allocated.
  h->biHeight = 9;
  DibHolder lying(BlockFrom(bytes));
  EXPECT_EQ(-3, rastra::CheckRect24(lying, 0, 0, 1, 1));
  // A colour table larger than the block.
  h->biHeight = 8;
  // The height is back at 8, so the refusal can come from the colour count alone: 1000 entries of
  // 4 bytes need 4000 bytes, against 40 + 192 for the header and pixels.
  h->biClrUsed = 1000;
  DibHolder lyingColours(BlockFrom(bytes));
  EXPECT_EQ(-3, rastra::CheckRect8to32(lyingColours, 0, 0, 1, 1));
  // A biSize that puts the colour area beyond the block.
  h->biClrUsed = 0;
  h->biBitCount = 8;
  h->biWidth = 1;
  h->biHeight = 1;
  // As a signed 32-bit number this is -16, so an offset taken from it unchecked could land before
  // the block. The tiny 8-bit image keeps the other sizes small.
  h->biSize = 0xFFFFFFF0;
  DibHolder lyingSize(BlockFrom(bytes));
  EXPECT_EQ(-3, rastra::CheckRect8to32(lyingSize, 0, 0, 1, 1));
}

// Width times 4 bytes times height is close to 2^64, which does not fit in int64_t. The test
// therefore asks for a result above 2^40, not an exact size; a wrapped product could come out
// small or negative.
TEST(DeclaredDibSize, CannotWrap) {
  BITMAPINFOHEADER h = {40, 0x7FFFFFFF, 0x7FFFFFFF, 1, 32, BI_BITFIELDS, 0, 0, 0, 0, 0};
  EXPECT_GT(rastra::DeclaredDibSize(&h), int64_t(1) << 40);
  h.biHeight = -0x7FFFFFFF - 1;  // INT_MIN: its magnitude must not overflow either
  EXPECT_GT(rastra::DeclaredDibSize(&h), int64_t(1) << 40);
}

// Drives the progress helper as a single-pass operation over `rows` rows.
std::vector<int> RunRows(int rows) {
  ProgressRecorder recorder;
  // Flag 1 arms reporting to this window. The 7 is the identifier that comes back as the first
  // member of the messages, checked below.
  RastraSetProcess(recorder.window(), 7, 1);
  {
    rastra::Progress progress;
    for (int row = 0; row < rows; row++) progress.StepRow(row, rows);
    progress.End();
  }
  for (const auto& message : recorder.messages()) EXPECT_EQ(7u, message.first);
  return recorder.percents();
}

// Rows 0 to 99 supply 0 to 95 in steps of five, and End supplies the closing 100.
TEST(Progress, HundredRowsSendEveryFivePercent) {
  std::vector<int> expected;
  for (int p = 0; p <= 100; p += 5) expected.push_back(p);
  EXPECT_EQ(expected, RunRows(100));
}

// Percentages are row * 100 / rows, truncated: 0, 33 and 66 for three rows. The opening 0 is not
// repeated when row 0 also works out at 0, and 100 comes from End.
TEST(Progress, FewRows) {
  EXPECT_EQ((std::vector<int>{0, 33, 66, 100}), RunRows(3));
  EXPECT_EQ((std::vector<int>{0, 100}), RunRows(1));
}

TEST(Progress, IsOneShot) {
  ProgressRecorder recorder;
  RastraSetProcess(recorder.window(), 7, 1);
  {
    rastra::Progress progress;
    progress.End();
  }
  {
    rastra::Progress progress;  // disarmed by the first operation's end
    progress.Step(50);
    progress.End();
  }
  EXPECT_EQ((std::vector<int>{0, 100}), recorder.percents());
}

// Construction sends the first 0. Destruction without End sends nothing and does not disarm, so
// the next operation reports its own 0 and 100.
TEST(Progress, OperationFailingBeforeItsEndLeavesItArmed) {
  ProgressRecorder recorder;
  RastraSetProcess(recorder.window(), 3, 1);
  { rastra::Progress failed; }
  {
    rastra::Progress progress;
    progress.End();
  }
  EXPECT_EQ((std::vector<int>{0, 0, 100}), recorder.percents());
}

// The return value is the flag just passed, not the one before it: 1, then 2. A null window is
// accepted along with the disarming flag.
TEST(Progress, AnyOtherFlagDisarmsAndIsReturned) {
  ProgressRecorder recorder;
  EXPECT_EQ(1, RastraSetProcess(recorder.window(), 7, 1));
  EXPECT_EQ(2, RastraSetProcess(nullptr, 9, 2));
  {
    rastra::Progress progress;
    progress.End();
  }
  EXPECT_TRUE(recorder.messages().empty());
  // Re-arming with flag 1 replaces window and identifier.
  ProgressRecorder other;
  RastraSetProcess(other.window(), 11, 1);
  {
    rastra::Progress progress;
    progress.End();
  }
  ASSERT_EQ(2u, other.messages().size());
  EXPECT_EQ(11u, other.messages()[0].first);
  EXPECT_TRUE(recorder.messages().empty());
}

// The result is start + row * span / rows, with start and span as the last two arguments: 30 + 9 *
// 40 / 10 = 66. In the last case the product is 9,999,999,900, which needs more than 32 bits.
TEST(Progress, PassesDivideTheRange) {
  EXPECT_EQ(30, rastra::Progress::RowPercent(0, 10, 30, 40));
  EXPECT_EQ(66, rastra::Progress::RowPercent(9, 10, 30, 40));
  EXPECT_EQ(99, rastra::Progress::RowPercent(99999999, 100000000, 0, 100));  // no overflow
}

// Builds a 40-byte header followed by three mask words, 52 bytes in all. The returned pointer
// points into the caller's block, so it holds only while that vector lives, and the next call with
// the same vector overwrites what it shows.
BITMAPINFOHEADER* WithMasks(std::vector<uint8_t>& block, int bits, DWORD r, DWORD g, DWORD b) {
  block.assign(52, 0);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
  h->biSize = 40;
  h->biBitCount = WORD(bits);
  h->biCompression = BI_BITFIELDS;
  DWORD masks[3] = {r, g, b};
  memcpy(block.data() + 40, masks, 12);
  return h;
}

TEST(ChannelLayout16, AnalysesMasks) {
  std::vector<uint8_t> block;
  rastra::ChannelLayout16 l =
      rastra::GetChannelLayout16(WithMasks(block, 16, 0xF800, 0x07E0, 0x1F));
  // The shift is the position of a mask's lowest bit and the loss is 8 minus its width: 0xF800 has
  // 5 bits starting at bit 11, so shift 11 and loss 3; the 6-bit green loses 2.
  EXPECT_EQ(11, l.shift[0]);
  EXPECT_EQ(5, l.shift[1]);
  EXPECT_EQ(0, l.shift[2]);
  EXPECT_EQ(3, l.loss[0]);
  EXPECT_EQ(2, l.loss[1]);
  EXPECT_EQ(3, l.loss[2]);
  EXPECT_EQ(0xFFFF, l.all);

  // An empty mask gets a shift equal to the pixel's width and a loss of 8, so the channel decodes
  // to 0 whatever the pixel holds.
  l = rastra::GetChannelLayout16(WithMasks(block, 16, 0, 0, 0));
  for (int c = 0; c < 3; c++) {
    EXPECT_EQ(16, l.shift[c]);
    EXPECT_EQ(8, l.loss[c]);
    EXPECT_EQ(0u, rastra::DecodeChannel(l, c, 0xFFFF));
  }
  // Only the low 16 bits of each mask word count.
  l = rastra::GetChannelLayout16(WithMasks(block, 16, 0xFFFF7C00, 0x3E0, 0x1F));
  EXPECT_EQ(0x7C00, l.mask[0]);
}

// Without masks a 16-bit image is 5-5-5 and its top bit belongs to no channel. Decoding shifts up
// without filling the low bits, so full red is 31 * 8 = 248, not 255; encoding truncates, so 7 >>
// 3 gives 0.
TEST(ChannelLayout16, DefaultsWithoutMasks) {
  BITMAPINFOHEADER h = {40, 1, 1, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
  rastra::ChannelLayout16 l = rastra::GetChannelLayout16(&h);
  EXPECT_EQ(0x7C00, l.mask[0]);
  EXPECT_EQ(10, l.shift[0]);
  EXPECT_EQ(3, l.loss[1]);
  EXPECT_EQ(0x7FFF, l.all);
  EXPECT_EQ(248u, rastra::DecodeChannel(l, rastra::kRed, 0x7C00));
  EXPECT_EQ(0x7FFFu, rastra::EncodePixel16(l, 255, 255, 255));
  EXPECT_EQ(0u, rastra::EncodeChannel(l, rastra::kRed, 7));
}

// Red has 10 bits here, so its loss is 8 - 10 = -2 and the shifts change direction. Decoding takes
// 0x3FF >> 2 = 0xFF; encoding gives 0xFF << 2 << 6 = 0xFF00, leaving the two lowest red bits
// clear.
TEST(ChannelLayout16, WideChannelKeepsItsTopEightBits) {
  std::vector<uint8_t> block;
  rastra::ChannelLayout16 l = rastra::GetChannelLayout16(WithMasks(block, 16, 0xFFC0, 0x3F, 0));
  EXPECT_EQ(-2, l.loss[0]);
  EXPECT_EQ(0xFFu, rastra::DecodeChannel(l, rastra::kRed, 0xFFC0));
  EXPECT_EQ(0xFF00u, rastra::EncodeChannel(l, rastra::kRed, 0xFF));
}

TEST(ChannelLayout32, AnalysesMasks) {
  std::vector<uint8_t> block;
  rastra::ChannelLayout32 l =
      rastra::GetChannelLayout32(WithMasks(block, 32, 0x000000FF, 0x0000FF00, 0));
  EXPECT_EQ(0, l.shift[0]);
  EXPECT_EQ(8, l.shift[1]);
  // The empty blue mask gives shift 32. C++ leaves a 32-bit value shifted by 32 undefined, so the
  // zeros expected below cannot rest on a plain 32-bit shift.
  EXPECT_EQ(32, l.shift[2]);
  EXPECT_EQ(0xFFFFu, l.all);
  EXPECT_EQ(0u, rastra::DecodeChannel(l, rastra::kBlue, 0xFFFFFFFF));
  EXPECT_EQ(0u, rastra::EncodeChannel(l, rastra::kBlue, 0xFF));
  BITMAPINFOHEADER h = {40, 1, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  l = rastra::GetChannelLayout32(&h);
  EXPECT_EQ(16, l.shift[0]);
  EXPECT_EQ(0x00FFFFFFu, l.all);
  EXPECT_EQ(0x00332211u, rastra::EncodePixel32(l, 0x33, 0x22, 0x11));
}

TEST(CopyColorTable, CopiesTheSourceEntriesOnly) {
  DibHolder source(MakeDib({2, 2, 8, {}, {RGB(1, 2, 3), RGB(4, 5, 6)}}));
  DibHolder destination(MakeDib({2, 2, 8}));
  auto* s = static_cast<BITMAPINFOHEADER*>(GlobalLock(source));
  auto* d = static_cast<BITMAPINFOHEADER*>(GlobalLock(destination));
  s->biClrUsed = 2;
  // Fills the room for 256 four-byte entries with a marker, so that a write past the two copied
  // entries would show.
  memset(reinterpret_cast<BYTE*>(d) + 40, 0xEE, 1024);
  rastra::CopyColorTable(d, s);
  const BYTE* table = reinterpret_cast<BYTE*>(d) + 40;
  // Table entries are stored blue, green, red, reserved, while RGB takes red first. Byte 0 is
  // therefore the first colour's blue, 3, and byte 6 the second colour's red, 4.
  EXPECT_EQ(3, table[0]);
  EXPECT_EQ(4, table[6]);
  EXPECT_EQ(0xEE, table[8]);  // entries past the source's count are left alone
  EXPECT_EQ(0u, d->biClrUsed);
  GlobalUnlock(source);
  GlobalUnlock(destination);
}

TEST(CopyBitFields, CopiesMasksOrWritesTheDefaults) {
  DibHolder destination(DibMemAllocEx(1, 1, 16));
  auto* d = static_cast<BITMAPINFOHEADER*>(GlobalLock(destination));
  // Reads the three words after the header afresh at each call, so one lambda serves after every
  // copy.
  auto masks = [&] {
    std::vector<DWORD> m(3);
    memcpy(m.data(), reinterpret_cast<BYTE*>(d) + 40, 12);
    return m;
  };
  std::vector<uint8_t> block;
  rastra::CopyBitFields(d, WithMasks(block, 16, 0xF800, 0x7E0, 0x1F));
  EXPECT_EQ((std::vector<DWORD>{0xF800, 0x7E0, 0x1F}), masks());
  BITMAPINFOHEADER plain16 = {40, 1, 1, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
  rastra::CopyBitFields(d, &plain16);
  EXPECT_EQ((std::vector<DWORD>{0x7C00, 0x3E0, 0x1F}), masks());
  BITMAPINFOHEADER plain24 = {40, 1, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // The defaults follow the source's depth, not the destination's: the destination is 16-bit, yet
  // it receives 8-8-8 masks.
  rastra::CopyBitFields(d, &plain24);
  EXPECT_EQ((std::vector<DWORD>{0xFF0000, 0xFF00, 0xFF}), masks());
  // With BI_RGB in the destination the words after the header are left untouched, so the 8-8-8
  // values of the step before remain instead of the 5-5-5 defaults.
  d->biCompression = BI_RGB;  // no masks to fill
  rastra::CopyBitFields(d, &plain16);
  EXPECT_EQ((std::vector<DWORD>{0xFF0000, 0xFF00, 0xFF}), masks());
  GlobalUnlock(destination);
}

// Names match exactly, in lower case and without trailing spaces. A failed parse leaves the output
// as it was, here the Sse2 of the last success.
TEST(SimdLevel, OnlyTheThreeNamesParse) {
  rastra::SimdLevel level = rastra::SimdLevel::Sse2;
  EXPECT_TRUE(rastra::ParseSimdLevel("scalar", &level));
  EXPECT_EQ(rastra::SimdLevel::Scalar, level);
  EXPECT_TRUE(rastra::ParseSimdLevel("avx2", &level));
  EXPECT_EQ(rastra::SimdLevel::Avx2, level);
  EXPECT_TRUE(rastra::ParseSimdLevel("sse2", &level));
  EXPECT_EQ(rastra::SimdLevel::Sse2, level);
  for (const char* text : {"", "AVX2", "sse", "avx2 ", "avx512", "none"})
    EXPECT_FALSE(rastra::ParseSimdLevel(text, &level)) << '"' << text << '"';
  EXPECT_EQ(rastra::SimdLevel::Sse2, level);
}

// The level at load is RASTRA_SIMD's (capped at the processor's) or the processor's
// best; run this binary with RASTRA_SIMD set to see the variable taken.
TEST(SimdLevel, TheEnvironmentChoosesTheLevelAtLoad) {
  const char* text = getenv("RASTRA_SIMD");
  rastra::SimdLevel named, expected = rastra::ProcessorSimdLevel();
  // The name is compared only after a successful parse, since it is uninitialised until then. The
  // comparison relies on the enumerators rising from slowest to fastest; an unknown name or a
  // higher level leaves the processor's best.
  if (text != nullptr && rastra::ParseSimdLevel(text, &named) && named < expected) expected = named;
  EXPECT_EQ(expected, rastra::SimdLevelInForce()) << (text ? text : "(unset)");
}

// The level is shared by the whole process, so the last line puts back the one found at the start;
// otherwise later tests would run at a different level. The checks are EXPECT and not ASSERT, so a
// failure does not skip that step.
TEST(SimdLevel, ForcingCapsAtTheProcessorAndGivesTheLevelBefore) {
  const rastra::SimdLevel atLoad = rastra::SimdLevelInForce();
  EXPECT_EQ(atLoad, rastra::ForceSimdLevel(rastra::SimdLevel::Scalar));
  EXPECT_EQ(rastra::SimdLevel::Scalar, rastra::SimdLevelInForce());
  EXPECT_EQ(rastra::SimdLevel::Scalar, rastra::ForceSimdLevel(rastra::SimdLevel::Avx2));
  EXPECT_EQ(rastra::ProcessorSimdLevel(), rastra::SimdLevelInForce());
  rastra::ForceSimdLevel(atLoad);
}

}  // namespace
