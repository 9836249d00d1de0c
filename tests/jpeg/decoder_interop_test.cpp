// Streams made by libjpeg-turbo decode to within 40 dB of libjpeg-turbo's own
// decode (native only: libjpeg-turbo is not there on win32).
#include "tests/jpeg/decoder_helpers.h"

using namespace decoder_test;

namespace {

#ifndef _WIN32

struct InteropCase {
  const char* name;
  int w, h;
  Encoding encoding;
};

std::ostream& operator<<(std::ostream& out, const InteropCase& c) { return out << c.name; }

Encoding Sampled(int h0, int v0, int h1, int v1) {
  Encoding e;
  e.h[0] = h0;
  e.v[0] = v0;
  e.h[1] = e.h[2] = h1;
  e.v[1] = e.v[2] = v1;
  return e;
}

Encoding Grey() {
  Encoding e;
  e.components = 1;
  e.h[0] = e.v[0] = 1;
  return e;
}

Encoding Restart(int interval, Encoding e = Sampled(2, 2, 1, 1)) {
  e.restartInterval = interval;
  return e;
}

// Spectral selection only: DC of all components, then AC bands per component.
Encoding SpectralSelection(Encoding e = Sampled(2, 2, 1, 1)) {
  e.scans = {{3, {0, 1, 2}, 0, 0, 0, 0}, {1, {0}, 1, 5, 0, 0},  {1, {2}, 1, 63, 0, 0},
             {1, {0}, 6, 63, 0, 0},      {1, {1}, 1, 63, 0, 0}};
  return e;
}

Encoding SpectralSelectionGrey() {
  Encoding e = Grey();
  e.scans = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 9, 0, 0}, {1, {0}, 10, 63, 0, 0}};
  return e;
}

// Separate DC scans per component, and interleaved luma AC would be invalid; so
// per component everything.
Encoding NonInterleavedDc(Encoding e) {
  e.scans = {{1, {0}, 0, 0, 0, 0},  {1, {1}, 0, 0, 0, 0},  {1, {2}, 0, 0, 0, 0},
             {1, {0}, 1, 63, 0, 0}, {1, {1}, 1, 63, 0, 0}, {1, {2}, 1, 63, 0, 0}};
  return e;
}

class DecoderInterop : public ::testing::TestWithParam<InteropCase> {};

TEST_P(DecoderInterop, MatchesLibjpegWithin40dB) {
  const InteropCase& c = GetParam();
  Bytes rgb = PhotoRgb(c.w, c.h);
  Bytes stream = LibjpegEncode(rgb, c.w, c.h, c.encoding);
  Image reference = LibjpegDecode(stream);
  Decoded ours = DecodeWhole(stream);
  ASSERT_EQ(0, ours.status);
  ASSERT_EQ(c.w, ours.image.width);
  ASSERT_EQ(c.h, ours.image.height);
  EXPECT_GE(Psnr(reference.bgr, ours.image.bgr), 40.0);
  if (c.encoding.components == 1) {
    for (size_t i = 0; i < ours.image.bgr.size(); i += 3) {
      ASSERT_EQ(ours.image.bgr[i], ours.image.bgr[i + 1]);
      ASSERT_EQ(ours.image.bgr[i], ours.image.bgr[i + 2]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DecoderInterop,
    ::testing::Values(InteropCase{"s444", 61, 37, Sampled(1, 1, 1, 1)},
                      InteropCase{"s422", 61, 37, Sampled(2, 1, 1, 1)},
                      InteropCase{"s422vertical", 61, 37, Sampled(1, 2, 1, 1)},
                      InteropCase{"s420", 61, 37, Sampled(2, 2, 1, 1)},
                      InteropCase{"s420chroma21", 61, 37, Sampled(2, 2, 2, 1)},
                      InteropCase{"s420chroma12", 61, 37, Sampled(2, 2, 1, 2)},
                      InteropCase{"grey", 61, 37, Grey()},
                      InteropCase{"restart1", 70, 45, Restart(1)},
                      InteropCase{"restart7", 70, 45, Restart(7)},
                      InteropCase{"restart7grey", 70, 45, Restart(7, Grey())},
                      InteropCase{"size1x1", 1, 1, Sampled(2, 2, 1, 1)},
                      InteropCase{"size17x9", 17, 9, Sampled(2, 1, 1, 1)},
                      InteropCase{"size1000x1", 1000, 1, Sampled(2, 2, 1, 1)},
                      InteropCase{"quality100", 40, 40, [] { Encoding e = Sampled(1, 1, 1, 1); e.quality = 100; return e; }()},
                      InteropCase{"progressive420", 77, 51, SpectralSelection()},
                      InteropCase{"progressive444", 77, 51, SpectralSelection(Sampled(1, 1, 1, 1))},
                      InteropCase{"progressive422", 77, 51, SpectralSelection(Sampled(2, 1, 1, 1))},
                      InteropCase{"progressive422vertical", 77, 51, SpectralSelection(Sampled(1, 2, 1, 1))},
                      InteropCase{"progressiveGrey", 77, 51, SpectralSelectionGrey()},
                      InteropCase{"progressiveChroma21", 77, 51, SpectralSelection(Sampled(2, 2, 2, 1))},
                      InteropCase{"progressiveChroma21OddBlocks", 72, 51, SpectralSelection(Sampled(2, 2, 2, 1))},
                      InteropCase{"progressiveChroma12", 77, 51, SpectralSelection(Sampled(2, 2, 1, 2))},
                      InteropCase{"progressiveChroma12Dc", 77, 51, NonInterleavedDc(Sampled(2, 2, 1, 2))},
                      InteropCase{"progressiveSeparateDc", 77, 51, NonInterleavedDc(Sampled(2, 2, 1, 1))},
                      InteropCase{"progressiveRestart", 77, 51, Restart(3, SpectralSelection())}),
    [](const ::testing::TestParamInfo<InteropCase>& info) { return std::string(info.param.name); });

// The offset of the first SOS whose Ah is not 0, or 0.
size_t FirstRefinementScan(const Bytes& s) {
  for (size_t i = 0; i + 4 < s.size(); i++) {
    if (s[i] != 0xFF || s[i + 1] != 0xDA) continue;
    size_t length = (size_t)s[i + 2] << 8 | s[i + 3];
    if ((s[i + 1 + length] >> 4) != 0) return i;
  }
  return 0;
}

TEST(DecoderInteropProgressive, SuccessiveApproximationGivesTheScansBeforeTheFirstRefinement) {
  Bytes rgb = PhotoRgb(64, 48);
  Encoding e;
  e.progressive = true;
  Bytes stream = LibjpegEncode(rgb, 64, 48, e);
  size_t refinement = FirstRefinementScan(stream);
  ASSERT_GT(refinement, 0u);
  // The same stream ended before that scan: libjpeg-turbo decodes what it has.
  Bytes truncated(stream.begin(), stream.begin() + (long)refinement);
  truncated.push_back(0xFF);
  truncated.push_back(0xD9);
  Decoded full = DecodeWhole(stream);
  Decoded cut = DecodeWhole(truncated);
  ASSERT_EQ(0, full.status);
  ASSERT_EQ(0, cut.status);
  EXPECT_EQ(cut.image, full.image);
  Image reference = LibjpegDecode(truncated);
  EXPECT_GE(Psnr(reference.bgr, full.image.bgr), 40.0);
}

// Chunked decoding at every split point of a small progressive stream, where the
// decode runs on past the chunk boundary, equals the whole decode.
TEST(DecoderInteropChunks, ProgressiveStreamSplitAnywhere) {
  Bytes rgb = PhotoRgb(40, 30);
  Bytes stream = LibjpegEncode(rgb, 40, 30, SpectralSelection());
  Decoded whole = DecodeWhole(stream);
  ASSERT_EQ(0, whole.status);
  for (size_t cut = 1; cut < stream.size(); cut++) {
    Decoded chunked = DecodeChunked(stream, {cut});
    ASSERT_EQ(0, chunked.status) << cut;
    ASSERT_EQ(whole.image, chunked.image) << cut;
  }
}

// Byte-sized chunks: the decode waits, runs, and runs out of data again and again.
TEST(DecoderInteropChunks, ByteByByte) {
  for (const Encoding& e : {SpectralSelection(), Restart(2)}) {
    Bytes rgb = PhotoRgb(96, 64);
    Bytes stream = LibjpegEncode(rgb, 96, 64, e);
    Decoded whole = DecodeWhole(stream);
    ASSERT_EQ(0, whole.status);
    std::vector<size_t> cuts;
    for (size_t i = 1; i < stream.size(); i += 1) cuts.push_back(i);
    Decoded chunked = DecodeChunked(stream, cuts);
    ASSERT_EQ(0, chunked.status);
    EXPECT_EQ(whole.image, chunked.image);
  }
}

#else

TEST(DecoderInterop, SkippedWithoutLibjpeg) { GTEST_SKIP() << "libjpeg-turbo is native only"; }

#endif

}  // namespace
