// The encoder settings as the streams show them: sampling, quality levels, the
// level-0 tables and their coefficient count, and the pending comment.
#include "tests/jpeg/encoder_helpers.h"

using namespace encoder_test;
using rastra_test::DibHolder;

namespace {

class EncoderSettings : public EncoderTest {
 protected:
  void SetUp() override {
    EncoderTest::SetUp();
    dib_.reset(MakeColourDib(PhotoLike(40, 24)));
  }
  Bytes Encode() { return EncodeColour(dib_, 0, 0, 40, 24); }
  // The sampling byte of component 1 in SOF0.
  int SamplingByte() {
    Bytes s = Encode();
    int sof = FindSegment(s, 0xC0);
    return sof < 0 ? -1 : s[sof + 11];
  }
  // The 64 values of DQT table `id`, in stream (zig-zag) order.
  Bytes QuantTable(const Bytes& s, int id) {
    int dqt = FindSegment(s, 0xDB);
    if (dqt < 0) return {};
    size_t at = (size_t)dqt;
    while (at + 69 <= s.size() && s[at + 1] == 0xDB) {
      if (s[at + 4] == id) return Bytes(s.begin() + (long)at + 5, s.begin() + (long)at + 69);
      at += 69;
    }
    return {};
  }
  DibHolder dib_;
};

TEST_F(EncoderSettings, SamplingSetting) {
  EXPECT_EQ(0x22, SamplingByte());  // 4 at load
  const int valid[][2] = {{1, 0x11}, {2, 0x21}, {4, 0x22}};
  for (const auto& v : valid) {
    EXPECT_EQ(0, JpgCodSetSubsample(v[0]));
    EXPECT_EQ(v[1], SamplingByte());
  }
  ASSERT_EQ(0, JpgCodSetSubsample(2));
  for (int bad : {0, 3, 5, 8, -1}) {
    EXPECT_EQ(-1, JpgCodSetSubsample(bad)) << bad;
    EXPECT_EQ(0x21, SamplingByte()) << bad;
  }
}

TEST_F(EncoderSettings, QualityLevels) {
  // The first (DC) and last luma values of each level, and the first chroma value.
  const int first[6] = {1, 2, 8, 9, 9, 18}, last[6] = {1, 2, 2, 45, 113, 210};
  const int chromaFirst[6] = {1, 2, 10, 12, 11, 20};
  Bytes s = Encode();
  EXPECT_EQ(9, QuantTable(s, 0).at(0));  // level 4 at load
  for (int level = 0; level <= 5; level++) {
    ASSERT_EQ(0, JpgCodSetQEx(level));
    s = Encode();
    EXPECT_EQ(first[level], QuantTable(s, 0).at(0)) << level;
    EXPECT_EQ(last[level], QuantTable(s, 0).at(63)) << level;
    EXPECT_EQ(chromaFirst[level], QuantTable(s, 1).at(0)) << level;
  }
  for (int q = 0; q <= 3; q++) {
    ASSERT_EQ(0, JpgCodSetQ(q));
    EXPECT_EQ(first[q + 2], QuantTable(Encode(), 0).at(0)) << q;
  }
  for (int bad : {-1, 4, 100}) EXPECT_EQ(-1, JpgCodSetQ(bad));
  for (int bad : {-1, 6}) EXPECT_EQ(-1, JpgCodSetQEx(bad));
  EXPECT_EQ(18, QuantTable(Encode(), 0).at(0));  // still level 5
}

TEST_F(EncoderSettings, LevelZeroTables) {
  short luma[64], chroma[64];
  for (int i = 0; i < 64; i++) {
    luma[i] = (short)(i + 1);
    chroma[i] = (short)(255 - i);
  }
  ASSERT_EQ(0, JpgCodSetQtable(luma, chroma));
  ASSERT_EQ(0, JpgCodSetQEx(0));
  Bytes s = Encode();
  Bytes expectedLuma, expectedChroma;
  for (int k = 0; k < 64; k++) {
    expectedLuma.push_back((uint8_t)luma[encoder_model::kZigzag[k]]);
    expectedChroma.push_back((uint8_t)chroma[encoder_model::kZigzag[k]]);
  }
  EXPECT_EQ(expectedLuma, QuantTable(s, 0));
  EXPECT_EQ(expectedChroma, QuantTable(s, 1));

  // A 0 or a 256 anywhere in either table: refused, nothing changed.
  for (int bad : {0, 256, -5}) {
    for (int table = 0; table < 2; table++) {
      short badLuma[64], badChroma[64];
      for (int i = 0; i < 64; i++) badLuma[i] = badChroma[i] = 7;
      (table == 0 ? badLuma : badChroma)[37] = (short)bad;
      EXPECT_EQ(-1, JpgCodSetQtable(badLuma, badChroma)) << bad;
      EXPECT_EQ(-1, JpgCodSetQtableEx(badLuma, badChroma, 5)) << bad;
    }
  }
  EXPECT_EQ(-1, JpgCodSetQtable(nullptr, chroma));
  EXPECT_EQ(-1, JpgCodSetQtable(luma, nullptr));
  EXPECT_EQ(expectedLuma, QuantTable(Encode(), 0));
  EXPECT_EQ(expectedChroma, QuantTable(Encode(), 1));
  // The tables serve level 0 only.
  ASSERT_EQ(0, JpgCodSetQEx(4));
  EXPECT_EQ(9, QuantTable(Encode(), 0).at(0));
}

#ifndef _WIN32
// Every block of a stream codes nothing beyond zig-zag position limit - 1.
void ExpectCoefficientLimit(const Bytes& stream, int limit, bool expectSomeAtTheEdge) {
  Decoded d = OracleDecode(stream, true);
  ASSERT_TRUE(d.ok) << d.message;
  EXPECT_EQ(0, d.warnings);
  bool atTheEdge = false;
  for (const auto& component : d.coefficients) {
    for (const auto& block : component.blocks) {
      for (int k = limit; k < 64; k++) ASSERT_EQ(0, block[encoder_model::kZigzag[k]]) << k;
      if (block[encoder_model::kZigzag[limit - 1]] != 0) atTheEdge = true;
    }
  }
  if (expectSomeAtTheEdge) {
    EXPECT_TRUE(atTheEdge) << limit;
  }
}
#endif

TEST_F(EncoderSettings, CoefficientLimits) {
#ifdef _WIN32
  GTEST_SKIP() << "libjpeg-turbo reads the coefficients natively";
#else
  DibHolder noise(MakeColourDib(Noise(64, 64)));
  // Level 5 (JpgCodSetQ 3): positions 0 to 20 only.
  ASSERT_EQ(0, JpgCodSetQ(3));
  ExpectCoefficientLimit(EncodeColour(noise, 0, 0, 64, 64), 21, true);
  // A count of 1 at level 0: DC only; 0 and 65 mean 64; JpgCodSetQtable restores 64.
  short ones[64];
  for (short& v : ones) v = 1;
  ASSERT_EQ(0, JpgCodSetQEx(0));
  const int counts[][2] = {{1, 1}, {2, 2}, {63, 63}, {64, 64}, {0, 64}, {65, 64}, {-3, 64}};
  for (const auto& c : counts) {
    ASSERT_EQ(0, JpgCodSetQtableEx(ones, ones, c[0]));
    ExpectCoefficientLimit(EncodeColour(noise, 0, 0, 64, 64), c[1], true);
  }
  ASSERT_EQ(0, JpgCodSetQtableEx(ones, ones, 1));
  ASSERT_EQ(0, JpgCodSetQtable(ones, ones));
  ExpectCoefficientLimit(EncodeColour(noise, 0, 0, 64, 64), 64, true);
#endif
}

TEST_F(EncoderSettings, CommentSegment) {
  Bytes plain = Encode();
  const char text[] = "a comment\xFF\x00 with any bytes";
  const int n = (int)sizeof text - 1;
  JpgCodSetComment(text, n);
  Bytes s = Encode();
  ASSERT_EQ(plain.size() + n + 4, s.size());
  // Right after APP0 (SOI 2 + APP0 18 bytes), before the first DQT.
  Bytes expected = {0xFF, 0xFE, (uint8_t)((n + 2) >> 8), (uint8_t)(n + 2)};
  expected.insert(expected.end(), text, text + n);
  EXPECT_EQ(expected, Bytes(s.begin() + 20, s.begin() + 20 + n + 4));
  EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 20), Bytes(s.begin(), s.begin() + 20));
  EXPECT_EQ(Bytes(plain.begin() + 20, plain.end()), Bytes(s.begin() + 24 + n, s.end()));
  // Written once: the next encode has none.
  EXPECT_EQ(plain, Encode());

  // A refused encode leaves it pending; the caller's buffer may change meanwhile.
  char buffer[] = "xyz";
  JpgCodSetComment(buffer, 3);
  buffer[0] = '!';
  int status;
  EXPECT_TRUE(EncodeColour(dib_, 0, 0, 41, 24, &status).empty());
  EXPECT_EQ(-1, status);
  s = Encode();
  EXPECT_EQ(Bytes({0xFF, 0xFE, 0x00, 0x05, 'x', 'y', 'z'}), Bytes(s.begin() + 20, s.begin() + 27));

  // A new comment replaces the pending one; 0 clears it.
  JpgCodSetComment("first", 5);
  JpgCodSetComment("second", 6);
  EXPECT_EQ(plain.size() + 10, Encode().size());
  JpgCodSetComment("first", 5);
  JpgCodSetComment("ignored", 0);
  EXPECT_EQ(plain, Encode());
}

TEST_F(EncoderSettings, CommentLengthLimit) {
  Bytes plain = Encode();
  std::vector<char> text(65534, 'c');
  // 65533 bytes: the segment's length field reads 65535.
  JpgCodSetComment(text.data(), 65533);
  Bytes s = Encode();
  ASSERT_EQ(plain.size() + 65537, s.size());
  EXPECT_EQ(0xFF, s[22]);
  EXPECT_EQ(0xFF, s[23]);
  // One byte more does not fit: no comment, and an earlier one is gone too.
  JpgCodSetComment("earlier", 7);
  JpgCodSetComment(text.data(), 65534);
  EXPECT_EQ(plain, Encode());
  JpgCodSetComment(text.data(), -4);
  EXPECT_EQ(plain, Encode());
  JpgCodSetComment(nullptr, 5);
  EXPECT_EQ(plain, Encode());
}

// The grey encoder takes the comment too, and libjpeg-turbo reads it back.
TEST_F(EncoderSettings, CommentInAGreyStream) {
  DibHolder grey(MakeIndexedDib(PhotoLike(9, 9), [](int i) { return (COLORREF)i; }));
  JpgCodSetComment("grey", 4);
  Bytes s = EncodeGrey(grey, 0, 0, 9, 9, 0);
  EXPECT_EQ(Bytes({0xFF, 0xFE, 0x00, 0x06, 'g', 'r', 'e', 'y', 0xFF, 0xDB}),
            Bytes(s.begin() + 20, s.begin() + 30));
#ifndef _WIN32
  Decoded d = OracleDecode(s);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(0, d.warnings);
#endif
}

}  // namespace
