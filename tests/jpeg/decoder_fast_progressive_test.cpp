// The progressive fast path (first and refinement scans) takes over only far from
// the end of the data: a whole decode of a large stream runs it, a decode in small
// chunks runs the exact reader alone. Both must give the same bytes and status on
// intact, damaged and truncated streams of every kind of scan, with and without
// restart intervals.
#include <gtest/gtest.h>

#include "tests/jpeg/decoder_helpers.h"

#ifndef _WIN32

namespace {

using namespace decoder_test;

// Garbage bits, a stray restart marker, fill bytes before a data FF, an early EOI,
// another marker, and a long run of ones (end-of-band runs and corrections).
const Bytes kDamage[] = {{0xAA, 0x55, 0x33},
                         {0xFF, 0xD3},
                         {0xFF, 0xFF, 0xFF, 0x00},
                         {0xFF, 0xD9},
                         {0xFF, 0xC4},
                         {0xFE, 0xFE, 0xFE, 0xFE},
                         {0x00, 0x00, 0x00, 0x00}};

Bytes Damaged(const Bytes& stream, size_t d, int part) {
  Bytes damaged = stream;
  size_t at = damaged.size() * part / 6;
  for (size_t i = 0; i < kDamage[d].size(); i++) damaged[at + i] = kDamage[d][i];
  return damaged;
}

void ExpectDamagedAgree(const Bytes& stream, const std::string& what) {
  ExpectWholeEqualsChunked(stream, what);
  for (size_t d = 0; d < sizeof(kDamage) / sizeof(kDamage[0]); d++) {
    for (int part = 1; part <= 5; part++) {
      ExpectWholeEqualsChunked(Damaged(stream, d, part), what + " damage " + std::to_string(d) +
                                                             " at " + std::to_string(part) + "/6");
    }
  }
  for (int part = 1; part <= 3; part++) {
    Bytes cut(stream.begin(), stream.begin() + (long)(stream.size() * part / 4));
    ExpectWholeEqualsChunked(cut, what + " truncated at " + std::to_string(part) + "/4");
  }
}

// DC scans of one component each (raster order for luma), bands with successive
// approximation in two refinement steps, chroma refined last.
std::vector<jpeg_scan_info> SeparateScript() {
  return {{1, {0}, 0, 0, 0, 1},  {1, {1}, 0, 0, 0, 1},   {1, {2}, 0, 0, 0, 1},
          {1, {0}, 1, 9, 0, 2},  {1, {0}, 10, 63, 0, 2}, {1, {1}, 1, 63, 0, 1},
          {1, {2}, 1, 63, 0, 1}, {1, {0}, 1, 63, 2, 1},  {1, {0}, 1, 63, 1, 0},
          {1, {0}, 0, 0, 1, 0},  {1, {1}, 0, 0, 1, 0},   {1, {2}, 0, 0, 1, 0},
          {1, {1}, 1, 63, 1, 0}, {1, {2}, 1, 63, 1, 0}};
}

TEST(DecoderFastProgressive, WholeAndChunkedDecodesAgree) {
  const int w = 416, h = 312;
  Bytes rgb = PhotoRgb(w, h, 11);
  struct Case {
    const char* name;
    int h0, v0, restart;
    bool separate;
  } cases[] = {{"420", 2, 2, 0, false},          {"444", 1, 1, 0, false},
               {"422", 2, 1, 0, true},           {"411", 4, 1, 0, false},
               {"420 separate", 2, 2, 0, true},  {"420 restart 3", 2, 2, 3, false},
               {"444 restart 1", 1, 1, 1, true}, {"420 restart 1 separate", 2, 2, 1, true}};
  for (const Case& c : cases) {
    Encoding e;
    e.h[0] = c.h0;
    e.v[0] = c.v0;
    e.restartInterval = c.restart;
    e.quality = 95;
    e.progressive = true;
    if (c.separate) e.scans = SeparateScript();
    ExpectDamagedAgree(LibjpegEncode(rgb, w, h, e), c.name);
  }
}

// A stray restart marker or fill bytes a third into this stream put the refinement
// scans after it out of step, so the last scan ends inside its own data: the header
// pass that follows must not take the first byte there for a marker code because
// the scan's header was one (the whole decode once ended with -19, a chunked one
// with -13).
TEST(DecoderFastProgressive, DamageBeforeAScanHeaderGivesOneStatus) {
  const int w = 416, h = 312;
  Encoding e;
  e.quality = 95;
  e.progressive = true;
  e.scans = SeparateScript();
  Bytes stream = LibjpegEncode(PhotoRgb(w, h, 11), w, h, e);
  ExpectWholeEqualsChunked(Damaged(stream, 1, 2), "stray restart marker");
  ExpectWholeEqualsChunked(Damaged(stream, 2, 2), "fill bytes");
}

TEST(DecoderFastProgressive, GreyWholeAndChunkedDecodesAgree) {
  const int w = 400, h = 300;
  Bytes rgb = PhotoRgb(w, h, 5);  // the encoder takes its green samples
  Encoding e;
  e.components = 1;
  e.quality = 97;
  e.progressive = true;
  ExpectDamagedAgree(LibjpegEncode(rgb, w, h, e), "grey");
  e.restartInterval = 2;
  ExpectDamagedAgree(LibjpegEncode(rgb, w, h, e), "grey restart 2");
}

// The fast path must give libjpeg-turbo's coefficients: the decode of an intact
// stream matches the one made from a baseline transcoding of the same coefficients.
TEST(DecoderFastProgressive, MatchesSequentialDecodeOfTheSameImage) {
  const int w = 416, h = 312;
  Bytes rgb = PhotoRgb(w, h, 2);
  Encoding e;
  e.quality = 90;
  e.progressive = true;
  Decoded progressive = DecodeWhole(LibjpegEncode(rgb, w, h, e));
  e.progressive = false;
  Decoded sequential = DecodeWhole(LibjpegEncode(rgb, w, h, e));
  ASSERT_EQ(progressive.status, 0);
  ASSERT_EQ(sequential.status, 0);
  EXPECT_TRUE(progressive.image == sequential.image);
}

}  // namespace

#endif
