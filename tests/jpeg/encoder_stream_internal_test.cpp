// The encoder's stream byte for byte: headers of colour and grey encodes, and
// entropy-coded data of blocks whose codes can be worked out by hand.
#include <gtest/gtest.h>

#include "rastra/jpeg/tables.h"
#include "tests/jpeg/encoder_helpers.h"
#include "tests/support/hash.h"

using namespace encoder_test;
using rastra_test::DibHolder;

namespace {

// Level 4 as the codec defines it (natural order).
const uint8_t kLevel4Luma[64] = {9,  11, 13, 15, 20, 34, 51, 68,  11, 12, 14, 17, 22, 35, 54,  72,
                                 13, 14, 17, 19, 25, 38, 58, 77,  15, 17, 19, 21, 29, 43, 63,  83,
                                 20, 22, 25, 29, 33, 47, 68, 89,  34, 35, 38, 43, 47, 52, 73,  97,
                                 51, 54, 58, 63, 68, 73, 79, 105, 68, 72, 77, 83, 89, 97, 105, 113};
const uint8_t kLevel4Chroma[64] = {
    11, 13, 15, 17,  22, 38, 57, 77, 13, 14, 16, 19,  24, 39, 62, 82, 15,  16,  19,  21, 29, 44,
    66, 87, 17, 19,  21, 23, 33, 49, 71, 94, 22, 24,  29, 33, 37, 53, 77,  101, 38,  39, 44, 49,
    53, 58, 83, 109, 57, 62, 66, 71, 77, 83, 89, 119, 77, 82, 87, 94, 101, 109, 119, 128};

void Append(Bytes& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back((uint8_t)b);
}

void AppendQuantTable(Bytes& out, int id, const uint8_t* natural) {
  Append(out, {0xFF, 0xDB, 0x00, 0x43, id});
  for (int k = 0; k < 64; k++) out.push_back(natural[encoder_model::kZigzag[k]]);
}

void AppendHuffman(Bytes& out, int classAndId, const rastra::jpeg::HuffmanCodes& description) {
  out.push_back((uint8_t)classAndId);
  out.insert(out.end(), description.counts, description.counts + 16);
  out.insert(out.end(), description.symbols, description.symbols + description.symbolCount);
}

// Everything up to the entropy-coded data, as the stream layout fixes it.
Bytes ExpectedHeaders(bool colour, int samplingByte, int w, int h, const uint8_t* luma,
                      const uint8_t* chroma, const Bytes& comment = {}) {
  Bytes out;
  Append(out,
         {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 0, 0, 0, 1, 0, 1, 0, 0});
  out.insert(out.end(), comment.begin(), comment.end());
  AppendQuantTable(out, 0, luma);
  if (colour) AppendQuantTable(out, 1, chroma);
  Append(out, {0xFF, 0xC0, 0x00, colour ? 0x11 : 0x0B, 0x08, h >> 8, h & 0xFF, w >> 8, w & 0xFF});
  if (colour) {
    Append(out, {0x03, 0x01, samplingByte, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
  } else {
    Append(out, {0x01, 0x01, 0x11, 0x00});
  }
  Append(out, {0xFF, 0xC4, 0x01, 0xA2});
  AppendHuffman(out, 0x00, rastra::jpeg::kLumaDcCodes);
  AppendHuffman(out, 0x01, rastra::jpeg::kChromaDcCodes);
  AppendHuffman(out, 0x10, rastra::jpeg::kLumaAcCodes);
  AppendHuffman(out, 0x11, rastra::jpeg::kChromaAcCodes);
  if (colour) {
    Append(out,
           {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
  } else {
    Append(out, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
  }
  return out;
}

Bytes Prefix(const Bytes& stream, size_t n) {
  return Bytes(stream.begin(), stream.begin() + (long)std::min(n, stream.size()));
}

class EncoderStream : public EncoderTest {};

TEST_F(EncoderStream, ColourHeadersAtEachSampling) {
  DibHolder dib(MakeColourDib(PhotoLike(300, 70)));
  const int samplingBytes[5] = {0, 0x11, 0x21, 0, 0x22};
  for (int sampling : {1, 2, 4}) {
    ASSERT_EQ(0, JpgCodSetSubsample(sampling));
    Bytes stream = EncodeColour(dib, 3, 5, 290, 61);
    Bytes expected =
        ExpectedHeaders(true, samplingBytes[sampling], 290, 61, kLevel4Luma, kLevel4Chroma);
    EXPECT_EQ(expected, Prefix(stream, expected.size())) << "sampling " << sampling;
    ASSERT_GE(stream.size(), expected.size() + 2);
    EXPECT_EQ(0xFF, stream[stream.size() - 2]);
    EXPECT_EQ(0xD9, stream[stream.size() - 1]);
  }
}

TEST_F(EncoderStream, GreyHeadersIgnoreTheSampling) {
  DibHolder dib(MakeIndexedDib(PhotoLike(20, 300), [](int i) { return (COLORREF)(i * 0x010101); }));
  ASSERT_EQ(0, JpgCodSetSubsample(2));
  Bytes stream = EncodeGrey(dib, 0, 0, 20, 300, 0);
  Bytes expected = ExpectedHeaders(false, 0, 20, 300, kLevel4Luma, nullptr);
  EXPECT_EQ(expected, Prefix(stream, expected.size()));
}

TEST_F(EncoderStream, LevelZeroBeforeAnyTableWritesTablesOfOnes) {
  uint8_t ones[64];
  memset(ones, 1, sizeof ones);
  DibHolder dib(MakeColourDib(PhotoLike(8, 8)));
  ASSERT_EQ(0, JpgCodSetQEx(0));
  Bytes stream = EncodeColour(dib, 0, 0, 8, 8);
  Bytes expected = ExpectedHeaders(true, 0x22, 8, 8, ones, ones);
  EXPECT_EQ(expected, Prefix(stream, expected.size()));
}

// Black: every DC is -1024 (size 11), every AC zero. At sampling 1 the MCU codes
// 111111110 01111111111 (DC: size 11, -1024 as -1025's low bits), 1010 (EOB),
// then 00 00 for each chroma block (DC size 0, EOB): exactly 32 bits, no padding;
// the FF byte among them is followed by a stuffed 00.
TEST_F(EncoderStream, BlackBlockAtLevelZero) {
  rastra_test::DibDescription description;
  description.width = description.height = 8;
  DibHolder dib(rastra_test::MakeDib(description));
  ASSERT_EQ(0, JpgCodSetQEx(0));
  ASSERT_EQ(0, JpgCodSetSubsample(1));
  Bytes stream = EncodeColour(dib, 0, 0, 8, 8);
  size_t start = EntropyStart(stream);
  ASSERT_GT(start, 0u);
  EXPECT_EQ((Bytes{0xFF, 0x00, 0x3F, 0xFA, 0x00, 0xFF, 0xD9}),
            Bytes(stream.begin() + (long)start, stream.end()));
}

// White: Y 127 gives DC 1016 (size 10): 11111110 1111111000, EOB 1010, chroma
// 00 00 00 00: 30 bits, padded with two 1-bits.
TEST_F(EncoderStream, WhiteBlockIsPaddedWithOnes) {
  rastra_test::DibDescription description;
  description.width = description.height = 8;
  description.pixels.assign(64, 0xFFFFFF);
  DibHolder dib(rastra_test::MakeDib(description));
  ASSERT_EQ(0, JpgCodSetQEx(0));
  ASSERT_EQ(0, JpgCodSetSubsample(1));
  Bytes stream = EncodeColour(dib, 0, 0, 8, 8);
  size_t start = EntropyStart(stream);
  EXPECT_EQ((Bytes{0xFE, 0xFE, 0x28, 0x03, 0xFF, 0xD9}),
            Bytes(stream.begin() + (long)start, stream.end()));
}

// Every FF inside the entropy-coded data is followed by 00, so the only markers
// after SOS are the final EOI.
TEST_F(EncoderStream, EntropyCodedDataHasNoMarkers) {
  DibHolder dib(MakeColourDib(Noise(64, 48)));
  for (int level = 0; level <= 5; level++) {
    ASSERT_EQ(0, JpgCodSetQEx(level));
    Bytes stream = EncodeColour(dib, 0, 0, 64, 48);
    size_t start = EntropyStart(stream);
    int stuffed = 0;
    for (size_t i = start; i + 2 < stream.size(); i++) {
      if (stream[i] != 0xFF) continue;
      ASSERT_EQ(0x00, stream[i + 1]) << "level " << level << " offset " << i;
      stuffed++;
    }
    EXPECT_GT(stuffed, 0) << "level " << level;
  }
}

}  // namespace

namespace {

// Both targets write the same bytes. The natively checked streams (their
// coefficients match the model exactly) are pinned by hash, so the win32 build
// is held to them too.
TEST_F(EncoderStream, StreamsAreTheSameOnEveryTarget) {
  encoder_model::Picture p = PhotoLike(45, 37, 4);
  DibHolder colour(MakeColourDib(p));
  DibHolder indexed(MakeIndexedDib(p, [](int i) { return (COLORREF)(i * 0x030507); }));
  std::vector<uint64_t> hashes;
  for (int level : {0, 2, 4, 5}) {
    ASSERT_EQ(0, JpgCodSetQEx(level));
    for (int sampling : {1, 2, 4}) {
      ASSERT_EQ(0, JpgCodSetSubsample(sampling));
      hashes.push_back(rastra_test::Fnv1a64(EncodeWhole(colour, p)));
    }
    hashes.push_back(rastra_test::Fnv1a64(EncodeColour(indexed, 1, 2, 40, 30)));
    hashes.push_back(rastra_test::Fnv1a64(EncodeGrey(indexed, 0, 0, p.w, p.h, 1)));
  }
  const std::vector<uint64_t> expected = {
      0xa0b759254b0911e1ull, 0x101bb5fde4177b01ull, 0x8c00c210bb4714e6ull, 0xbd9b23de0a86b171ull,
      0x9466aa39d8073c7bull, 0xf3b4738aa71d0708ull, 0x65d513d341d0e3a5ull, 0xc264383c6fe0f78eull,
      0xd1a104499e712c71ull, 0xd911855c6be5e4b6ull, 0xbb5a0fd263ccaed1ull, 0xfce422c61f8879ebull,
      0x04b2347c03a3bb7aull, 0xbb0e7b043e2a425cull, 0x16cd39eec1a903c8ull, 0x65ec1e884e80bef9ull,
      0x1ac5e3b55a7b97f7ull, 0x689397dba71a7d8bull, 0x053d989f9d654198ull, 0xd973dee22b6885e0ull,
  };
  EXPECT_EQ(expected, hashes);
}

}  // namespace
