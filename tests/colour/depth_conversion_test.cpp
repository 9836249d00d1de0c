// IncreaseColor16M, DibConvert24bit, DibConvert16bit and DibConvert32bit through
// the exports.
#include <gtest/gtest.h>

#include <functional>

#include "tests/colour/colour_test_support.h"
#include "tests/support/alloc_sweep.h"
#include "tests/support/progress_recorder.h"

using namespace rastra_test;
using namespace colour_test;

namespace {

using Convert = HGLOBAL(WINAPI*)(HGLOBAL, int*);

// Converts, checks success and that the source is left as it was.
Pixels ConvertOk(Convert convert, HGLOBAL source, int expectedBits, DibHolder* keep = nullptr) {
  DibHolder before(CopyBlock(source));
  int status = 99;
  DibHolder result(convert(source, &status));
  EXPECT_EQ(0, status);
  EXPECT_NE(nullptr, result.get());
  EXPECT_EQ("", BlockDifference(before, source));
  if (result.get() == nullptr) return {};
  EXPECT_EQ(expectedBits, HeaderOf(result).biBitCount);
  Pixels pixels = ReadPixels(result);
  if (keep != nullptr) keep->reset(CopyBlock(result));
  return pixels;
}

std::vector<DWORD> Masks(HGLOBAL dib) {
  std::vector<uint8_t> bytes = BlockBytes(dib);
  std::vector<DWORD> masks(3);
  memcpy(masks.data(), bytes.data() + 40, 12);
  return masks;
}

struct PixelCase {
  const char* name;
  Convert convert;
  DibDescription source;
  uint32_t expected;
  int expectedBits;
};

class OnePixel : public ::testing::TestWithParam<PixelCase> {};

TEST_P(OnePixel, ConvertsExactly) {
  const PixelCase& c = GetParam();
  DibHolder source(MakeDib(c.source));
  EXPECT_EQ((Pixels{c.expected}), ConvertOk(c.convert, source, c.expectedBits));
}

const DWORD k565[3] = {0xF800, 0x07E0, 0x001F};

INSTANTIATE_TEST_SUITE_P(
    Channels, OnePixel,
    ::testing::Values(
        // COLORREF 0x00BBGGRR for 24 bits; raw words otherwise.
        PixelCase{"White555", DibConvert24bit, {1, 1, 16, {0x7FFF}}, 0xF8F8F8, 24},
        PixelCase{"Blue555", DibConvert24bit, {1, 1, 16, {0x0001}}, 0x080000, 24},
        PixelCase{"White565",
                  DibConvert24bit,
                  {1, 1, 16, {0xFFFF}, {}, {0xF800, 0x07E0, 0x001F}},
                  0xF8FCF8,
                  24},
        // 4-4-4 in the low 12 bits: a 4-bit 15 becomes 240.
        PixelCase{"Layout444",
                  DibConvert24bit,
                  {1, 1, 16, {0x0F3A}, {}, {0xF00, 0x0F0, 0x00F}},
                  RGB(0xF0, 0x30, 0xA0),
                  24},
        // A 10-bit field in a 16-bit word keeps its top 8 bits.
        PixelCase{"Wide16",
                  DibConvert24bit,
                  {1, 1, 16, {0x03FC}, {}, {0x03FF, 0xFC00, 0}},
                  RGB(0xFF, 0, 0),
                  24},
        PixelCase{"To16", DibConvert16bit, {1, 1, 24, {RGB(0x01, 0x80, 0xFF)}}, 0x041F, 16},
        PixelCase{"To16From32", DibConvert16bit, {1, 1, 32, {0x00FF8001}}, 0xFC00, 16},
        PixelCase{"To32From555", DibConvert32bit, {1, 1, 16, {0x7C00}}, 0x00F80000, 32},
        PixelCase{"To32From24", DibConvert32bit, {1, 1, 24, {RGB(1, 2, 3)}}, 0x00010203, 32},
        // Masks 0x3FF, 0xFFC00, 0x3FF00000: the low 8 bits of each shifted field.
        PixelCase{"Wide32Red",
                  DibConvert24bit,
                  {1, 1, 32, {0x000003FF}, {}, {0x000003FF, 0x000FFC00, 0x3FF00000}},
                  RGB(0xFF, 0, 0),
                  24},
        PixelCase{"Wide32LowByte",
                  DibConvert24bit,
                  {1, 1, 32, {0x20020200}, {}, {0x000003FF, 0x000FFC00, 0x3FF00000}},
                  RGB(0x00, 0x80, 0x00),
                  24},
        // Without masks the pixels follow the 40-byte header directly.
        PixelCase{
            "NoMasks32", DibConvert24bit, {1, 1, 32, {0xAB123456}}, RGB(0x12, 0x34, 0x56), 24},
        // A mask that is not one run of bits: its value is still an 8-bit one.
        PixelCase{"SplitMask16",
                  DibConvert32bit,
                  {1, 1, 16, {0x0005}, {}, {0x0005, 0, 0}},
                  0x00800000,
                  32}),
    [](const ::testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

TEST(DepthConversion, ResultHeadersAndMasks) {
  DibHolder s24(MakeDib({3, 2, 24})), s16(MakeDib({3, 2, 16}));
  int status;
  DibHolder r16(DibConvert16bit(s24, &status)), r32(DibConvert32bit(s24, &status));
  DibHolder r24(DibConvert24bit(s16, &status));
  EXPECT_EQ((std::vector<DWORD>{0xF800, 0x07E0, 0x001F}), Masks(r16));
  EXPECT_EQ((std::vector<DWORD>{0x00FF0000, 0x0000FF00, 0x000000FF}), Masks(r32));
  EXPECT_EQ((DWORD)BI_BITFIELDS, HeaderOf(r16).biCompression);
  EXPECT_EQ((DWORD)BI_BITFIELDS, HeaderOf(r32).biCompression);
  EXPECT_EQ((DWORD)BI_RGB, HeaderOf(r24).biCompression);
  for (HGLOBAL r : {r16.get(), r32.get(), r24.get()}) {
    EXPECT_EQ(3, HeaderOf(r).biWidth);
    EXPECT_EQ(2, HeaderOf(r).biHeight);
  }
  EXPECT_EQ(40u + 12 + 2 * 8, GlobalSize(r16));
  EXPECT_EQ(40u + 2 * 12, GlobalSize(r24));
}

// Rows keep their places: storage order in, storage order out.
TEST(DepthConversion, WholeImagesRoundTrip) {
  const int w = 7, h = 5;
  Pixels colours = NoisePixels(w * h, 7);
  DibHolder s24(MakeDib({w, h, 24, colours})), to32, back24;
  Pixels p32 = ConvertOk(DibConvert32bit, s24, 32, &to32);
  for (int i = 0; i < w * h; i++) {
    uint32_t c = colours[i];
    EXPECT_EQ(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c), p32[i]);
  }
  EXPECT_EQ(colours, ConvertOk(DibConvert24bit, to32, 24));  // 24 -> 32 -> 24 is lossless

  // 24 -> 16 -> 24 keeps the top 5-6-5 bits; 16 (5-6-5) -> 24 -> 16 is lossless.
  DibHolder to16;
  Pixels p16 = ConvertOk(DibConvert16bit, s24, 16, &to16);
  Pixels truncated = colours;
  for (uint32_t& c : truncated) c &= 0xF8FCF8;
  EXPECT_EQ(truncated, ConvertOk(DibConvert24bit, to16, 24));
  DibHolder via24(MakeDib({w, h, 24, truncated}));
  EXPECT_EQ(p16, ConvertOk(DibConvert16bit, via24, 16));
  // 16 -> 32 -> 16 is lossless too.
  DibHolder to32From16;
  ConvertOk(DibConvert32bit, to16, 32, &to32From16);
  EXPECT_EQ(p16, ConvertOk(DibConvert16bit, to32From16, 16));
}

// The depth refusals, and the null handle before anything else.
TEST(DepthConversion, Refusals) {
  struct Case {
    Convert convert;
    int bits;
    int status;
  };
  const Case cases[] = {{DibConvert24bit, 24, -44},  {DibConvert24bit, 8, -44},
                        {DibConvert24bit, 1, -44},   {DibConvert16bit, 16, -42},
                        {DibConvert16bit, 8, -42},   {DibConvert32bit, 32, -47},
                        {DibConvert32bit, 8, -47},   {IncreaseColor16M, 24, -45},
                        {IncreaseColor16M, 16, -45}, {IncreaseColor16M, 32, -45}};
  for (const Case& c : cases) {
    DibHolder source(MakeDib({2, 2, c.bits}));
    DibHolder before(CopyBlock(source));
    int status = 99;
    EXPECT_EQ(nullptr, c.convert(source, &status));
    EXPECT_EQ(c.status, status) << c.bits;
    EXPECT_EQ("", BlockDifference(before, source));
  }
  for (Convert convert : {DibConvert24bit, DibConvert16bit, DibConvert32bit, IncreaseColor16M}) {
    int status = 99;
    EXPECT_EQ(nullptr, convert(nullptr, &status));
    EXPECT_EQ(-3, status);
    EXPECT_EQ(nullptr, convert(nullptr, nullptr));  // a null status pointer is allowed
  }
}

TEST(DepthConversion, BlockShorterThanItsHeaderIsNoImage) {
  DibHolder source(MakeDib({4, 4, 16, {}, {}, {0x7C00, 0x03E0, 0x001F}}));
  std::vector<uint8_t> bytes = BlockBytes(source);
  bytes.resize(bytes.size() - 1);
  DibHolder cut(BlockFrom(bytes));
  int status = 99;
  EXPECT_EQ(nullptr, DibConvert24bit(cut, &status));
  EXPECT_EQ(-3, status);
}

TEST(IncreaseColor16M, OneBitNinePixelsWide) {
  // Stride 4: pixel 8 is the top bit of the second byte; its 7 low bits and the
  // padding bytes are not pixels.
  DibHolder source(MakeDib({9, 2, 1, {}, {RGB(1, 2, 3), RGB(200, 100, 50)}}));
  {
    auto* base = static_cast<uint8_t*>(GlobalLock(source));
    uint8_t* bits = base + 40 + 8;
    const uint8_t rows[2][4] = {{0xA5, 0x7F, 0xFF, 0xFF}, {0x00, 0x80, 0, 0}};  // memory rows
    memcpy(bits, rows, sizeof rows);
    GlobalUnlock(source);
  }
  const uint32_t a = RGB(1, 2, 3), b = RGB(200, 100, 50);
  EXPECT_EQ((Pixels{a, a, a, a, a, a, a, a, b,    // top row = memory row 1
                    b, a, b, a, a, b, a, b, a}),  // memory row 0: 0xA5, then bit 7 of 0x7F
            ConvertOk(IncreaseColor16M, source, 24));
}

TEST(IncreaseColor16M, FourAndEightBits) {
  std::vector<COLORREF> table(16);
  for (int i = 0; i < 16; i++) table[i] = RGB(i, 16 * i, 255 - i);
  DibHolder four(MakeDib({3, 1, 4, {1, 15, 7}, table}));
  {
    // The low nibble of the last byte is not a pixel.
    auto* base = static_cast<uint8_t*>(GlobalLock(four));
    base[40 + 64 + 1] |= 0x0C;
    GlobalUnlock(four);
  }
  EXPECT_EQ((Pixels{table[1], table[15], table[7]}), ConvertOk(IncreaseColor16M, four, 24));
  std::vector<COLORREF> table8(256);
  for (int i = 0; i < 256; i++) table8[i] = RGB(i, i ^ 0x55, 255 - i);
  DibHolder eight(MakeDib({2, 2, 8, {0, 255, 128, 7}, table8}));
  EXPECT_EQ((Pixels{table8[0], table8[255], table8[128], table8[7]}),
            ConvertOk(IncreaseColor16M, eight, 24));
}

// biClrUsed 2 on an 8-bit image: the table ends after two entries and the pixels
// follow it; indices past the table give black.
TEST(IncreaseColor16M, IndexPastAShortTableIsBlack) {
  std::vector<uint8_t> bytes(40 + 8 + 4, 0);
  BITMAPINFOHEADER header{};
  header.biSize = 40, header.biWidth = 3, header.biHeight = 1, header.biPlanes = 1;
  header.biBitCount = 8, header.biClrUsed = 2;
  memcpy(bytes.data(), &header, 40);
  const uint8_t table[8] = {10, 20, 30, 0, 40, 50, 60, 0};
  memcpy(bytes.data() + 40, table, 8);
  const uint8_t pixels[4] = {1, 0, 200, 0};
  memcpy(bytes.data() + 48, pixels, 4);
  DibHolder source(BlockFrom(bytes));
  EXPECT_EQ((Pixels{RGB(60, 50, 40), RGB(30, 20, 10), 0}), ConvertOk(IncreaseColor16M, source, 24));
}

TEST(DepthConversion, ProgressRunsFromStartToEndOnce) {
  ProgressRecorder recorder;
  for (Convert convert : {DibConvert24bit, DibConvert16bit, DibConvert32bit, IncreaseColor16M}) {
    int bits = convert == DibConvert24bit ? 32 : convert == IncreaseColor16M ? 8 : 24;
    DibHolder source(MakeDib({3, 40, bits}));
    recorder.clear();
    RastraSetProcess(recorder.window(), 77, 1);
    int status;
    DibHolder result(convert(source, &status));
    std::vector<int> expected;
    for (int p = 0; p <= 95; p += 5) expected.push_back(p);  // rows i x 100 / 40
    expected.push_back(100);
    EXPECT_EQ(expected, recorder.percents());
    for (const auto& m : recorder.messages()) EXPECT_EQ(77u, m.first);
    recorder.clear();
    DibHolder again(convert(source, &status));  // disarmed after the end
    EXPECT_TRUE(recorder.percents().empty());
  }
}

TEST(DepthConversion, FailureLeavesProgressArmed) {
  ProgressRecorder recorder;
  RastraSetProcess(recorder.window(), 1, 1);
  DibHolder wrong(MakeDib({2, 2, 24}));
  int status;
  EXPECT_EQ(nullptr, DibConvert24bit(wrong, &status));
  EXPECT_TRUE(recorder.percents().empty());
  DibHolder source(MakeDib({2, 2, 16}));
  DibHolder result(DibConvert24bit(source, &status));
  EXPECT_EQ((std::vector<int>{0, 50, 100}), recorder.percents());
}

TEST(DepthConversion, AllocationFailures) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "no fault injection on this target";
  struct Case {
    Convert convert;
    int bits;
  };
  for (Case c : {Case{DibConvert24bit, 16}, Case{DibConvert24bit, 32}, Case{DibConvert16bit, 24},
                 Case{DibConvert32bit, 16}, Case{IncreaseColor16M, 4}}) {
    DibHolder source(MakeDib({5, 3, c.bits, NoisePixels(15, 3)}));
    int failures = SweepNewImage(source, c.convert);
    EXPECT_GE(failures, 1);
  }
}

}  // namespace

namespace {

// Every width from 1 to 17 at each palette depth: whole bytes and the pixels of a
// last, partial byte (and the last 8-bit pixel) take different paths.
TEST(IncreaseColor16M, EveryWidthAndDepth) {
  for (int bits : {1, 4, 8}) {
    std::vector<COLORREF> table(1 << bits);
    for (size_t i = 0; i < table.size(); i++) table[i] = RGB(i * 7 + 1, 255 - i, i ^ 0x5A);
    for (int w = 1; w <= 17; w++) {
      Pixels indices = NoisePixels(w * 3, w + bits);
      for (uint32_t& i : indices) i %= table.size();
      DibHolder source(MakeDib({w, 3, bits, indices, table}));
      Pixels expected;
      for (uint32_t i : indices) expected.push_back(table[i]);
      EXPECT_EQ(expected, ConvertOk(IncreaseColor16M, source, 24)) << bits << " bits, width " << w;
    }
  }
}

// All 65536 words through three layouts, in an image large enough to take the
// table of decoded words, against the channel arithmetic written out.
TEST(DibConvert24bit, EverySixteenBitWord) {
  struct Layout {
    std::vector<DWORD> masks;  // empty: 5-5-5 without masks
  };
  const Layout layouts[] = {{{}}, {{0xF800, 0x07E0, 0x001F}}, {{0x000F, 0xFFC0, 0x0030}}};
  for (const Layout& layout : layouts) {
    const int w = 1024, h = 256;  // 2^18 pixels, each word 4 times
    Pixels words(w * h);
    for (int i = 0; i < w * h; i++) words[i] = (uint32_t)(i * 40503u) & 0xFFFF;
    DibHolder source(MakeDib({w, h, 16, words, {}, layout.masks}));
    std::vector<DWORD> masks =
        layout.masks.empty() ? std::vector<DWORD>{0x7C00, 0x03E0, 0x001F} : layout.masks;
    auto channel = [&](uint32_t word, DWORD mask) {
      int shift = 0, width = 0;
      while (!(mask >> shift & 1)) shift++;
      while (mask >> (shift + width) & 1) width++;
      uint32_t v = (word & mask) >> shift;
      return width <= 8 ? v << (8 - width) : v >> (width - 8);
    };
    Pixels expected;
    for (uint32_t word : words) {
      expected.push_back(
          RGB(channel(word, masks[0]), channel(word, masks[1]), channel(word, masks[2])));
    }
    EXPECT_EQ(expected, ConvertOk(DibConvert24bit, source, 24));
    // The small-image path gives the same as the table path.
    DibHolder small(
        MakeDib({16, 4, 16, Pixels(words.begin(), words.begin() + 64), {}, layout.masks}));
    EXPECT_EQ(Pixels(expected.begin(), expected.begin() + 64),
              ConvertOk(DibConvert24bit, small, 24));
  }
}

}  // namespace
