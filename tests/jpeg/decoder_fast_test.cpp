// The decoder's fast entropy path takes over only far from the end of the data, so a
// whole decode of a large stream runs it while a decode in small chunks does not:
// both must give the same bytes and the same status, on intact streams of every
// common layout and on streams damaged mid-scan.
#include <gtest/gtest.h>

#include "tests/jpeg/decoder_helpers.h"

#ifndef _WIN32

namespace {

using namespace decoder_test;

// Damage at a fraction of the stream: garbage bits, a stray restart marker, fill
// bytes before a data FF, an early EOI, another marker.
const Bytes kDamage[] = {
    {0xAA, 0x55, 0x33}, {0xFF, 0xD3}, {0xFF, 0xFF, 0xFF, 0x00}, {0xFF, 0xD9}, {0xFF, 0xC4}};

TEST(DecoderFastPath, WholeAndChunkedDecodesAgree) {
  const int w = 480, h = 360;
  Bytes rgb = PhotoRgb(w, h, 3);
  struct Case {
    const char* name;
    int components, h0, v0, restart;
    bool optimize;
  } cases[] = {{"420", 3, 2, 2, 0, false},           {"444", 3, 1, 1, 0, true},
               {"422", 3, 2, 1, 0, false},           {"411 (a general layout)", 3, 4, 1, 0, false},
               {"420 restart 5", 3, 2, 2, 5, false}, {"444 restart 1", 3, 1, 1, 1, true}};
  for (const Case& c : cases) {
    Encoding e;
    e.components = c.components;
    e.h[0] = c.h0;
    e.v[0] = c.v0;
    e.restartInterval = c.restart;
    e.optimize = c.optimize;
    e.quality = 95;
    Bytes stream = LibjpegEncode(rgb, w, h, e);
    ExpectWholeEqualsChunked(stream, c.name);
    for (size_t d = 0; d < sizeof(kDamage) / sizeof(kDamage[0]); d++) {
      for (int part = 1; part <= 3; part++) {
        Bytes damaged = stream;
        size_t at = damaged.size() * part / 4;
        for (size_t i = 0; i < kDamage[d].size(); i++) damaged[at + i] = kDamage[d][i];
        ExpectWholeEqualsChunked(damaged, std::string(c.name) + " damage " + std::to_string(d) +
                                              " at " + std::to_string(part) + "/4");
      }
    }
    Bytes cut(stream.begin(), stream.begin() + (long)(stream.size() * 2 / 3));
    ExpectWholeEqualsChunked(cut, std::string(c.name) + " truncated");
  }
}

TEST(DecoderFastPath, GreyAndProgressiveWholeAndChunkedAgree) {
  const int w = 400, h = 300;
  Bytes rgb = PhotoRgb(w, h, 9);
  Encoding e;  // one component: the encoder takes the green samples of the RGB rows
  e.components = 1;
  e.quality = 97;
  ExpectWholeEqualsChunked(LibjpegEncode(rgb, w, h, e), "grey");
  e.progressive = true;
  ExpectWholeEqualsChunked(LibjpegEncode(rgb, w, h, e), "grey progressive");
  Encoding colour;
  colour.progressive = true;
  colour.quality = 95;
  Bytes progressive = LibjpegEncode(rgb, w, h, colour);
  ExpectWholeEqualsChunked(progressive, "progressive");
  Bytes damaged = progressive;
  damaged[damaged.size() / 2] = 0xFF;
  damaged[damaged.size() / 2 + 1] = 0xD5;
  ExpectWholeEqualsChunked(damaged, "progressive, stray restart marker");
}

}  // namespace

#endif
