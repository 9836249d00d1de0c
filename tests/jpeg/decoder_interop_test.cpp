// Streams made by libjpeg-turbo decode to within 40 dB of libjpeg-turbo's own
// decode (44 dB for the progressive scripts, samplings, ids and tables added with
// successive approximation); native only: libjpeg-turbo is not there on win32.
#include <algorithm>

#include "tests/jpeg/decoder_helpers.h"

using namespace decoder_test;

namespace {

#ifndef _WIN32

// Each case encodes a PhotoRgb picture with libjpeg, may rewrite the stream, decodes it with both
// libjpeg and our decoder, and compares the two pictures by PSNR. The small helpers take and
// return an Encoding by value, so a row of the case table can nest them, as in Restart(3,
// SpectralSelection()). The chunk tests then compare our decoder with itself: a stream cut into
// pieces must give the picture of the uncut one. With _WIN32 defined, one skipped test stands in
// for all of this.
struct InteropCase {
  const char* name;
  int w, h;
  Encoding encoding;
  // Lowest PSNR the case accepts. With the usual peak of 255, 40 dB is a root mean square error of
  // 2.55 levels and 44 dB about 1.6. Initialisers are positional, so a case with a patch has to
  // spell this value out first.
  double minimum = 40.0;  // dB
  // Changes made to the stream after encoding (SOF1 in place of SOF0, say).
  Bytes (*patch)(const Bytes&) = nullptr;
};

// GoogleTest prints parameters through this operator, so a failure shows the case's name instead
// of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const InteropCase& c) { return out << c.name; }

// Components 1 and 2 share the second pair of factors. Sampled(2, 2, 1, 1) gives MCUs of 16x16
// pixels, so a 61x37 picture takes 4x3 of them, with the last column and row partly outside the
// picture.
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

// Intervals that don't divide the MCU count leave a short last one: 70x45 at 2x2 luma is 5x3 = 15
// MCUs, so an interval of 7 gives runs of 7, 7 and 1.
Encoding Restart(int interval, Encoding e = Sampled(2, 2, 1, 1)) {
  e.restartInterval = interval;
  return e;
}

// Spectral selection only: DC of all components, then AC bands per component.
Encoding SpectralSelection(Encoding e = Sampled(2, 2, 1, 1)) {
  // An entry reads: number of components, their indices, first and last coefficient, then the
  // previous and the new low bit. Both bits are 0 here, so a coefficient arrives complete in one
  // scan. A component's DC must precede its AC, and its bands must cover 1 to 63 without overlap.
  // Component 2 comes between the two luma bands, so coefficients have to be kept from scan to
  // scan.
  e.scans = {{3, {0, 1, 2}, 0, 0, 0, 0},
             {1, {0}, 1, 5, 0, 0},
             {1, {2}, 1, 63, 0, 0},
             {1, {0}, 6, 63, 0, 0},
             {1, {1}, 1, 63, 0, 0}};
  return e;
}

// A grey frame needs its own script, since the one above names components 1 and 2, which it
// doesn't have.
Encoding SpectralSelectionGrey() {
  Encoding e = Grey();
  e.scans = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 9, 0, 0}, {1, {0}, 10, 63, 0, 0}};
  return e;
}

// Separate DC scans per component, and interleaved luma AC would be invalid; so
// per component everything.
Encoding NonInterleavedDc(Encoding e) {
  // A scan of one component holds just the blocks that the component's own size needs, not whole
  // MCUs. With Sampled(2, 2, 1, 2) at 77x51, component 1 is 39x51 samples, or 5x7 = 35 blocks,
  // while the 5x4 MCUs of an interleaved scan hold 40.
  e.scans = {{1, {0}, 0, 0, 0, 0},  {1, {1}, 0, 0, 0, 0},  {1, {2}, 0, 0, 0, 0},
             {1, {0}, 1, 63, 0, 0}, {1, {1}, 1, 63, 0, 0}, {1, {2}, 1, 63, 0, 0}};
  return e;
}

Encoding SampledEach(int h0, int v0, int h1, int v1, int h2, int v2) {
  Encoding e = Sampled(h0, v0, h1, v1);
  e.h[2] = h2;
  e.v[2] = v2;
  return e;
}

// Sets the flag and adds no scan list, unlike SpectralSelection and Refinements.
Encoding Progressive(Encoding e = Sampled(2, 2, 1, 1)) {
  e.progressive = true;
  return e;
}

// Successive approximation in several passes: DC in three, luma AC in four, chroma
// AC in three.
Encoding Refinements(Encoding e = Sampled(2, 2, 1, 1)) {
  // A first scan has 0 as its previous bit; each later one must start from the low bit the last
  // left and go one lower. A luma AC value of 13 (binary 1101) is known as 8 after low bit 3, 12
  // after bits 2 and 1, and 13 after bit 0. The two luma bands can share their refinement scans
  // because both stopped at bit 3.
  e.scans = {{3, {0, 1, 2}, 0, 0, 0, 2}, {1, {0}, 1, 5, 0, 3},      {1, {0}, 6, 63, 0, 3},
             {1, {1}, 1, 63, 0, 2},      {1, {2}, 1, 63, 0, 2},     {3, {0, 1, 2}, 0, 0, 2, 1},
             {1, {0}, 1, 63, 3, 2},      {1, {0}, 1, 63, 2, 1},     {1, {1}, 1, 63, 2, 1},
             {1, {2}, 1, 63, 2, 1},      {1, {0}, 1, 63, 1, 0},     {1, {1}, 1, 63, 1, 0},
             {1, {2}, 1, 63, 1, 0},      {3, {0, 1, 2}, 0, 0, 1, 0}};
  return e;
}

Encoding RefinementsGrey() {
  Encoding e = Grey();
  // The bands start at different precisions: 1 to 9 at bit 2, 10 to 63 at bit 1. The lower band
  // therefore needs a refinement of its own before the last scan can take 1 to 63 together.
  e.scans = {{1, {0}, 0, 0, 0, 1}, {1, {0}, 1, 9, 0, 2}, {1, {0}, 10, 63, 0, 1},
             {1, {0}, 1, 9, 2, 1}, {1, {0}, 0, 0, 1, 0}, {1, {0}, 1, 63, 1, 0}};
  return e;
}

// Applies the change to its own copy and returns that, so a table row can set single fields inside
// an expression.
template <typename F>
Encoding With(Encoding e, F change) {
  change(e);
  return e;
}

// Only the marker's second byte changes. That is enough because a baseline frame also meets the
// limits of an extended sequential one; a stream without the SOF0 marker comes back as it was.
Bytes AsSof1(const Bytes& stream) {
  Bytes s = stream;
  // Written as i + 1 < size so that the pair stays in range and an empty stream doesn't wrap the
  // unsigned bound.
  for (size_t i = 0; i + 1 < s.size(); i++) {
    if (s[i] == 0xFF && s[i + 1] == 0xC0) {
      s[i + 1] = 0xC1;
      break;
    }
  }
  return s;
}

Bytes ToProgressive(const Bytes& stream) { return LibjpegToProgressive(stream); }

class DecoderInterop : public ::testing::TestWithParam<InteropCase> {};

TEST_P(DecoderInterop, MatchesLibjpeg) {
  const InteropCase& c = GetParam();
  Bytes rgb = PhotoRgb(c.w, c.h);
  Bytes stream = LibjpegEncode(rgb, c.w, c.h, c.encoding);
  if (c.patch != nullptr) stream = c.patch(stream);
  // Decoded from the patched stream, so both decoders get the same bytes and the loss from
  // encoding doesn't enter the comparison.
  Image reference = LibjpegDecode(stream);
  Decoded ours = DecodeWhole(stream);
  // Status and size are asserted first, since comparing pixels means nothing if either is wrong.
  ASSERT_EQ(0, ours.status);
  ASSERT_EQ(c.w, ours.image.width);
  ASSERT_EQ(c.h, ours.image.height);
  // A minimum and not equality, because decoders may round the inverse DCT and the colour
  // conversion differently.
  EXPECT_GE(Psnr(reference.bgr, ours.image.bgr), c.minimum);
  // Grey output still has three bytes per pixel, which must be equal. The step of 3 relies on rows
  // packed without padding.
  if (c.encoding.components == 1) {
    for (size_t i = 0; i < ours.image.bgr.size(); i += 3) {
      ASSERT_EQ(ours.image.bgr[i], ours.image.bgr[i + 1]);
      ASSERT_EQ(ours.image.bgr[i], ours.image.bgr[i + 2]);
    }
  }
}

// Most sizes leave partial blocks or MCUs at the edges. In progressiveChroma21OddBlocks a width of
// 72 gives component 1 nine blocks per row in its own scans, but ten in the interleaved DC scan;
// at 77 both are ten. The names become test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DecoderInterop,
    ::testing::Values(
        InteropCase{"s444", 61, 37, Sampled(1, 1, 1, 1)},
        InteropCase{"s422", 61, 37, Sampled(2, 1, 1, 1)},
        InteropCase{"s422vertical", 61, 37, Sampled(1, 2, 1, 1)},
        InteropCase{"s420", 61, 37, Sampled(2, 2, 1, 1)},
        InteropCase{"s420chroma21", 61, 37, Sampled(2, 2, 2, 1)},
        InteropCase{"s420chroma12", 61, 37, Sampled(2, 2, 1, 2)},
        InteropCase{"grey", 61, 37, Grey()}, InteropCase{"restart1", 70, 45, Restart(1)},
        InteropCase{"restart7", 70, 45, Restart(7)},
        InteropCase{"restart7grey", 70, 45, Restart(7, Grey())},
        InteropCase{"size1x1", 1, 1, Sampled(2, 2, 1, 1)},
        InteropCase{"size17x9", 17, 9, Sampled(2, 1, 1, 1)},
        InteropCase{"size1000x1", 1000, 1, Sampled(2, 2, 1, 1)},
        InteropCase{"quality100", 40, 40,
                    [] {
                      // At quality 100 libjpeg's quantisation steps are all 1, so coefficients are
                      // stored at their largest.
                      Encoding e = Sampled(1, 1, 1, 1);
                      e.quality = 100;
                      return e;
                    }()},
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
        InteropCase{"progressiveRestart", 77, 51, Restart(3, SpectralSelection())},
        // Successive approximation: libjpeg's standard script.
        InteropCase{"sa444", 77, 51, Progressive(Sampled(1, 1, 1, 1)), 44},
        InteropCase{"sa422", 77, 51, Progressive(Sampled(2, 1, 1, 1)), 44},
        InteropCase{"sa422vertical", 77, 51, Progressive(Sampled(1, 2, 1, 1)), 44},
        InteropCase{"sa420", 77, 51, Progressive(), 44},
        InteropCase{"sa420chroma21", 77, 51, Progressive(Sampled(2, 2, 2, 1)), 44},
        InteropCase{"sa420chroma12", 77, 51, Progressive(Sampled(2, 2, 1, 2)), 44},
        InteropCase{"saGrey", 77, 51, Progressive(Grey()), 44},
        InteropCase{"saQuality100", 40, 40,
                    With(Progressive(Sampled(1, 1, 1, 1)), [](Encoding& e) { e.quality = 100; }),
                    44},
        InteropCase{"saRefinements", 77, 51, Refinements(), 44},
        InteropCase{"saRefinements444", 77, 51, Refinements(Sampled(1, 1, 1, 1)), 44},
        InteropCase{"saRefinementsChroma12", 77, 51, Refinements(Sampled(2, 2, 1, 2)), 44},
        InteropCase{"saRefinementsGrey", 77, 51, RefinementsGrey(), 44},
        InteropCase{"saRestart1", 77, 51, Restart(1, Progressive()), 44},
        InteropCase{"saRestart5Chroma21", 77, 51, Restart(5, Progressive(Sampled(2, 2, 2, 1))), 44},
        InteropCase{"saRestart3Grey", 77, 51, Restart(3, Progressive(Grey())), 44},
        InteropCase{"saRestart2Refinements", 77, 51, Restart(2, Refinements(Sampled(2, 1, 1, 1))),
                    44},
        InteropCase{"optimisedBaseline", 77, 51,
                    With(Sampled(2, 2, 1, 1), [](Encoding& e) { e.optimize = true; }), 44},
        InteropCase{"optimisedProgressive", 77, 51,
                    With(Progressive(Sampled(2, 1, 1, 1)), [](Encoding& e) { e.optimize = true; }),
                    44},
        InteropCase{"transcoded420", 77, 51, Sampled(2, 2, 1, 1), 44, ToProgressive},
        InteropCase{"transcodedGreyRestart", 77, 51, Restart(2, Grey()), 44, ToProgressive},
        // Component ids and RGB samples.
        InteropCase{"ids012", 61, 37,
                    With(Sampled(2, 2, 1, 1),
                         [](Encoding& e) {
                           // Scans refer to components by id, so these must be looked up in the
                           // frame header and not taken to start at 1.
                           e.ids[0] = 0;
                           e.ids[1] = 1;
                           e.ids[2] = 2;
                         }),
                    44},
        InteropCase{"ids012Progressive", 61, 37,
                    With(Progressive(),
                         [](Encoding& e) {
                           e.ids[0] = 0;
                           e.ids[1] = 1;
                           e.ids[2] = 2;
                         }),
                    44},
        InteropCase{"idsLarge", 61, 37,
                    With(Sampled(2, 1, 1, 1),
                         [](Encoding& e) {
                           // Ids out of order and far apart can't serve as indices.
                           e.ids[0] = 200;
                           e.ids[1] = 7;
                           e.ids[2] = 100;
                         }),
                    44},
        InteropCase{"rgbAdobe", 61, 37,
                    With(Sampled(1, 1, 1, 1), [](Encoding& e) { e.rgb = true; }), 44},
        InteropCase{"rgbIdsOnly", 61, 37,
                    With(Sampled(1, 1, 1, 1),
                         [](Encoding& e) {
                           // Without the Adobe marker, the component ids are left to tell RGB from
                           // YCbCr.
                           e.rgb = true;
                           e.adobe = false;
                         }),
                    44},
        InteropCase{"rgbAdobeIds123", 61, 37,
                    With(Sampled(1, 1, 1, 1),
                         [](Encoding& e) {
                           // The opposite conflict: ids 1 to 3 are the usual ones for YCbCr, so
                           // the Adobe marker has to decide.
                           e.rgb = true;
                           e.ids[0] = 1;
                           e.ids[1] = 2;
                           e.ids[2] = 3;
                         }),
                    44},
        InteropCase{"rgbProgressive", 61, 37,
                    With(Progressive(Sampled(1, 1, 1, 1)), [](Encoding& e) { e.rgb = true; }), 44},
        // Samplings outside the seven layouts.
        InteropCase{"grey22", 61, 37, With(Grey(), [](Encoding& e) { e.h[0] = e.v[0] = 2; }), 44},
        InteropCase{"grey22Progressive", 61, 37,
                    With(Progressive(Grey()), [](Encoding& e) { e.h[0] = e.v[0] = 2; }), 44},
        InteropCase{"s411", 77, 51, Sampled(4, 1, 1, 1), 44},
        InteropCase{"s410", 77, 51, Sampled(4, 2, 1, 1), 44},
        InteropCase{"s440", 77, 51, Sampled(2, 2, 2, 1), 44},
        InteropCase{"s31", 77, 51, Sampled(3, 1, 1, 1), 44},
        InteropCase{"s13", 77, 51, Sampled(1, 3, 1, 1), 44},
        InteropCase{"s14", 77, 51, Sampled(1, 4, 1, 1), 44},
        InteropCase{"s32", 77, 51, Sampled(3, 2, 1, 1), 44},
        InteropCase{"s41Chroma21", 77, 51, Sampled(4, 1, 2, 1), 44},
        InteropCase{"s22MixedChroma", 77, 51, SampledEach(2, 2, 2, 1, 1, 2), 44},
        InteropCase{"s411Restart", 77, 51, Restart(3, Sampled(4, 1, 1, 1)), 44},
        InteropCase{"s411Progressive", 77, 51, Progressive(Sampled(4, 1, 1, 1)), 44},
        InteropCase{"s31Refinements", 77, 51, Refinements(Sampled(3, 1, 1, 1)), 44},
        InteropCase{"s22MixedProgressive", 77, 51, Progressive(SampledEach(2, 2, 2, 1, 1, 2)), 44},
        // 16-bit quantisation tables (libjpeg writes them in SOF1 or SOF2
        // frames) and SOF1 with 8-bit tables.
        InteropCase{"tables16", 61, 37,
                    With(Sampled(2, 2, 1, 1),
                         [](Encoding& e) {
                           // Quality 2 scales libjpeg's standard tables by 25, so a luma step of
                           // 16 becomes 400, too large for 8 bits. With forceBaseline on, libjpeg
                           // would cap it at 255.
                           e.quality = 2;
                           e.forceBaseline = false;
                         }),
                    44},
        InteropCase{"tables16Progressive", 61, 37,
                    With(Progressive(),
                         [](Encoding& e) {
                           e.quality = 2;
                           e.forceBaseline = false;
                         }),
                    44},
        InteropCase{"sof1", 61, 37, Sampled(2, 2, 1, 1), 44, AsSof1}),
    [](const ::testing::TestParamInfo<InteropCase>& info) { return std::string(info.param.name); });

// Successive approximation with restarts inside the refinement scans: chunked
// decoding at every split point, inside any scan, equals the whole decode.
TEST(DecoderInteropChunks, RefinementScansSplitAnywhere) {
  Bytes rgb = PhotoRgb(24, 20);
  // At 2x1 sampling this is 2x3 MCUs, so an interleaved scan has three restart intervals of two.
  // The picture is tiny because the loop below decodes the stream once for each byte position.
  Bytes stream = LibjpegEncode(rgb, 24, 20, Restart(2, Refinements(Sampled(2, 1, 1, 1))));
  Decoded whole = DecodeWhole(stream);
  ASSERT_EQ(0, whole.status);
  // Ties the whole decode to libjpeg's, so the equalities below can't pass on two identical but
  // wrong pictures.
  EXPECT_GE(Psnr(LibjpegDecode(stream).bgr, whole.image.bgr), 44.0);
  // Cuts run from 1 to size - 1, which leaves neither chunk empty.
  for (size_t cut = 1; cut < stream.size(); cut++) {
    Decoded chunked = DecodeChunked(stream, {cut});
    ASSERT_EQ(0, chunked.status) << cut;
    ASSERT_EQ(whole.image, chunked.image) << cut;
  }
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
  for (const Encoding& e : {SpectralSelection(), Restart(2), Restart(3, Progressive())}) {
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

// Sequential frames coded in several scans, as libjpeg-turbo writes them from a
// script: each component alone, two together and one alone, in every order the
// format allows (the components of a scan in frame order), with and without restart
// intervals, baseline and SOF1. The coefficients are those of the single-scan
// stream of the same picture, so the decode must give its bytes exactly; against
// libjpeg-turbo's decode, within 44 dB; chunked, the whole decode.
TEST(DecoderInteropScans, SequentialFramesInSeveralScans) {
  using Groups = std::vector<std::vector<int>>;
  const Groups scripts[] = {
      {{0}, {1}, {2}}, {{2}, {1}, {0}}, {{1}, {0}, {2}}, {{0, 1}, {2}},
      {{1, 2}, {0}},   {{0}, {1, 2}},   {{2}, {0, 1}},   {{0, 2}, {1}},
  };
  const Encoding layouts[] = {
      Sampled(1, 1, 1, 1), Sampled(2, 1, 1, 1),           Sampled(1, 2, 1, 1),
      Sampled(2, 2, 1, 1), SampledEach(2, 2, 2, 1, 2, 1), SampledEach(2, 2, 1, 2, 1, 2),
      Sampled(4, 1, 1, 1)};
  int index = 0;
  for (const Encoding& layout : layouts) {
    for (const Groups& groups : scripts) {
      for (int restart : {0, 1, 3}) {
        index++;
        int w = 37 + index % 11, h = 29 + index % 7;
        Bytes rgb = PhotoRgb(w, h, (uint32_t)index);
        Encoding e = Restart(restart, layout);
        bool sof1 = index % 5 == 0;
        if (sof1) {
          e.quality = 3;  // values above 255: 16-bit tables, SOF1
          e.forceBaseline = false;
        }
        Bytes single = LibjpegEncode(rgb, w, h, e);
        for (const std::vector<int>& group : groups) {
          jpeg_scan_info scan{};
          scan.comps_in_scan = (int)group.size();
          for (size_t i = 0; i < group.size(); i++) scan.component_index[i] = group[i];
          scan.Se = 63;
          e.scans.push_back(scan);
        }
        Bytes stream = LibjpegEncode(rgb, w, h, e);
        std::string what = "case " + std::to_string(index);
        SCOPED_TRACE(what);
        ASSERT_NE(single, stream);
        Decoded ours = DecodeWhole(stream);
        ASSERT_EQ(0, ours.status);
        EXPECT_EQ(DecodeWhole(single).image, ours.image) << "the single scan's bytes";
        EXPECT_GE(Psnr(LibjpegDecode(stream).bgr, ours.image.bgr), 44.0);
        ExpectWholeEqualsChunked(stream, what);
      }
    }
  }
}

// A small stream in three scans, cut at every point: each chunked decode equals
// the whole one.
TEST(DecoderInteropScans, SequentialScansSplitAnywhere) {
  Bytes rgb = PhotoRgb(24, 20);
  Encoding e = Restart(2, Sampled(2, 2, 1, 1));
  e.scans = {{1, {1}, 0, 63, 0, 0}, {1, {0}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
  Bytes stream = LibjpegEncode(rgb, 24, 20, e);
  Decoded whole = DecodeWhole(stream);
  ASSERT_EQ(0, whole.status);
  for (size_t cut = 1; cut < stream.size(); cut++) {
    Decoded chunked = DecodeChunked(stream, {cut});
    ASSERT_EQ(0, chunked.status) << cut;
    ASSERT_EQ(whole.image, chunked.image) << cut;
  }
}

// Four-component pictures as print work keeps them: Adobe's inverted CMYK (255 is
// no ink), coded as CMYK (Adobe transform 0, or no Adobe segment) or YCCK
// (transform 2), in several samplings, sequential and progressive. libjpeg-turbo
// makes them from stored values and gives the stored values back; the pixels are
// then ImageMagick's (red = c k / 255, rounded down, of the stored c and k; checked
// against ImageMagick 6.9 on these files, 60 dB for CMYK, 52 dB for YCCK without
// fancy upsampling, the rest the IDCTs').
struct FourComponentCase {
  const char* name;
  J_COLOR_SPACE space;
  bool adobe, progressive;
  int h[4], v[4];
};

Bytes LibjpegEncodeFourComponents(const Bytes& stored, int w, int h, const FourComponentCase& k) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = (JDIMENSION)w;
  c.image_height = (JDIMENSION)h;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, k.space);
  c.write_Adobe_marker = k.adobe ? TRUE : FALSE;
  jpeg_set_quality(&c, 90, TRUE);
  for (int i = 0; i < 4; i++) {
    c.comp_info[i].h_samp_factor = k.h[i];
    c.comp_info[i].v_samp_factor = k.v[i];
  }
  if (k.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = (JSAMPROW)&stored[(size_t)c.next_scanline * w * 4];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes stream(out, out + size);
  jpeg_destroy_compress(&c);
  free(out);
  return stream;
}

// libjpeg-turbo's stored values, then ImageMagick's pixels of them (blue, green, red).
Image FourComponentReference(const Bytes& stream) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, stream.data(), (unsigned long)stream.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_CMYK;
  d.dct_method = JDCT_ISLOW;
  d.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&d);
  Image image;
  image.width = (int)d.output_width;
  image.height = (int)d.output_height;
  Bytes row((size_t)image.width * 4);
  while (d.output_scanline < d.output_height) {
    JSAMPROW p = row.data();
    jpeg_read_scanlines(&d, &p, 1);
    for (int x = 0; x < image.width; x++) {
      const uint8_t* cmyk = &row[4 * x];
      for (int c = 2; c >= 0; c--) image.bgr.push_back((uint8_t)(cmyk[c] * cmyk[3] / 255));
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return image;
}

TEST(DecoderInteropFourComponents, CmykAndYcckAsImageMagickShowsThem) {
  const FourComponentCase cases[] = {
      {"cmyk adobe", JCS_CMYK, true, false, {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"cmyk without adobe", JCS_CMYK, false, false, {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"cmyk progressive", JCS_CMYK, true, true, {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"cmyk k sampled 2x2", JCS_CMYK, true, false, {1, 1, 1, 2}, {1, 1, 1, 2}},
      {"ycck 1x1", JCS_YCCK, true, false, {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"ycck 2x2 chroma 1x1", JCS_YCCK, true, false, {2, 1, 1, 2}, {2, 1, 1, 2}},
      {"ycck progressive 2x1", JCS_YCCK, true, true, {2, 1, 1, 2}, {1, 1, 1, 1}},
  };
  const int w = 45, h = 31;
  Bytes stored((size_t)w * h * 4);
  Bytes rgb = PhotoRgb(w, h, 3);
  for (size_t i = 0; i < (size_t)w * h; i++) {
    // Inks from the picture, stored inverted as Adobe's applications store them.
    int r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    int k = 255 - std::max(r, std::max(g, b)) / 2;
    stored[4 * i] = (uint8_t)r;
    stored[4 * i + 1] = (uint8_t)g;
    stored[4 * i + 2] = (uint8_t)b;
    stored[4 * i + 3] = (uint8_t)k;
  }
  for (const FourComponentCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream = LibjpegEncodeFourComponents(stored, w, h, c);
    Decoded ours = DecodeWhole(stream);
    ASSERT_EQ(0, ours.status);
    Image reference = FourComponentReference(stream);
    EXPECT_GE(Psnr(reference.bgr, ours.image.bgr), 44.0);
    ExpectWholeEqualsChunked(stream, c.name);
  }
}

// Photos cut short, as libjpeg-turbo shows them: what was read, the rest mid-grey
// (progressive: what the scans so far make of it). The decode tolerant of damage
// names the early end; the plain one keeps its status. The block the data end in
// differs (its last byte read again here, zero bits there): a photo large enough
// that one MCU weighs little.
TEST(DecoderInteropDamage, CutPhotosShowAsLibjpegShowsThem) {
  Bytes rgb = PhotoRgb(1600, 1200, 5);
  for (bool progressive : {false, true}) {
    Encoding e;
    e.progressive = progressive;
    Bytes stream = LibjpegEncode(rgb, 1600, 1200, e);
    for (int percent : {30, 60, 90}) {
      SCOPED_TRACE(std::to_string(percent) + (progressive ? "% progressive" : "% baseline"));
      Bytes cut(stream.begin(), stream.begin() + (ptrdiff_t)(stream.size() * percent / 100));
      HGLOBAL block = rastra_test::BlockFrom(cut);
      int status = 99, damage = 99, plain = 99;
      HGLOBAL dib =
          JpgDecMainHGLOBALTolerant(block, (int)cut.size(), nullptr, nullptr, &status, &damage);
      HGLOBAL plainDib = JpgDecMainHGLOBAL(block, (int)cut.size(), nullptr, nullptr, &plain);
      GlobalFree(block);
      ASSERT_NE(nullptr, dib) << status;
      EXPECT_EQ(RASTRA_JPEG_DATA_ENDED, damage);
      EXPECT_EQ(progressive ? RASTRA_JPEG_UNSUPPORTED : 0, plain);
      Image ours = ImageOf(dib);
      GlobalFree(dib);
      if (plainDib != nullptr) {
        EXPECT_EQ(ours, ImageOf(plainDib));
        GlobalFree(plainDib);
      }
      // Measured: 50 to 53 dB baseline, 49 to 50 progressive.
      EXPECT_GE(Psnr(LibjpegDecode(cut).bgr, ours.bgr), 44.0);
    }
  }
}

#else

// Keeps the suite visible in the results as skipped instead of missing.
TEST(DecoderInterop, SkippedWithoutLibjpeg) { GTEST_SKIP() << "libjpeg-turbo is native only"; }

#endif

}  // namespace
