// The encoder beside the decoder: one busy flag refuses each while the other runs
// incrementally, and our decoder reads our streams as libjpeg-turbo does.
#include "tests/jpeg/encoder_helpers.h"

using namespace encoder_test;
using rastra_test::DibHolder;

namespace {

class EncoderAndDecoder : public EncoderTest {};

TEST_F(EncoderAndDecoder, AnIncrementalEncodeRefusesDecodes) {
  DibHolder dib(MakeColourDib(PhotoLike(32, 32)));
  Bytes stream = EncodeColour(dib, 0, 0, 32, 32);
  DibHolder block(rastra_test::BlockFrom(stream));

  int status;
  // The encode is started but never continued, which is enough to hold the busy flag. The test
  // does not free the output block, because the abort below does.
  HGLOBAL output = JpgCodFirst(dib, 0, 0, 32, 32, 1, &status);
  ASSERT_NE(nullptr, output);
  HGLOBAL image = nullptr;
  EXPECT_EQ(-17, JpgDecFirst(block, (int)stream.size(), &image));
  EXPECT_EQ(nullptr, image);
  int width, height;
  // Cleared first, so that the -17 must come from this call and not from an earlier one.
  status = 0;
  EXPECT_EQ(nullptr, JpgDecMainHGLOBAL(block, (int)stream.size(), &width, &height, &status));
  EXPECT_EQ(-17, status);
  DWORD size;
  // A first argument of -1 aborts the encode and returns -16. Without it the decode below would be
  // refused too.
  EXPECT_EQ(-16, JpgCodNext(-1, &size));

  // Idle again: the decoder runs.
  DibHolder decoded(JpgDecMainHGLOBAL(block, (int)stream.size(), &width, &height, &status));
  EXPECT_NE(nullptr, decoded.get());
  EXPECT_EQ(0, status);
}

TEST_F(EncoderAndDecoder, AnIncrementalDecodeRefusesEncodes) {
  DibHolder dib(MakeColourDib(PhotoLike(32, 32)));
  Bytes stream = EncodeColour(dib, 0, 0, 32, 32);
  // Only the headers: the decoder waits for more.
  DibHolder chunk(rastra_test::BlockFrom(Bytes(stream.begin(), stream.begin() + 700)));
  HGLOBAL image = nullptr;
  // A result of 0 means that the decoder took the chunk and is still running, which the refusals
  // below depend on.
  ASSERT_EQ(0, JpgDecFirst(chunk, 700, &image));

  int status = 0;
  EXPECT_EQ(nullptr, JpgCodFirst(dib, 0, 0, 8, 8, 1, &status));
  EXPECT_EQ(-17, status);
  status = 0;
  // The image is 24-bit, which the grey encoder refuses with -21 when idle, so -17 also shows that
  // the busy flag is tested before the depth.
  EXPECT_EQ(nullptr, JpgCodFirst_M(dib, 0, 0, 8, 8, 0, 1, &status));
  EXPECT_EQ(-17, status);
  DWORD size;
  status = 0;
  EXPECT_EQ(nullptr, JpgCodMainHGLOBAL(dib, 0, 0, 8, 8, &size, &status));
  EXPECT_EQ(-17, status);
  EXPECT_EQ(-17, JpgCodMainEx("unused.jpg", dib, 0, 0, 8, 8, 0, 0));

  // Aborting the decode gives the flag back, and the encode after it must produce the same bytes
  // as before the refusals.
  EXPECT_EQ(-16, JpgDecNext(nullptr, 0, -1, &image));
  EXPECT_EQ(stream, EncodeColour(dib, 0, 0, 32, 32));
}

#ifndef _WIN32
// Our decoder's 24-bit image as RGB rows, top first.
std::vector<uint8_t> DecodeOurs(const Bytes& stream, int* width, int* height) {
  DibHolder block(rastra_test::BlockFrom(stream));
  int status = 1;
  DibHolder image(JpgDecMainHGLOBAL(block, (int)stream.size(), width, height, &status));
  EXPECT_EQ(0, status);
  std::vector<uint8_t> rgb;
  // An empty result differs in length from the reference, so Psnr returns 0 and the comparison
  // fails without reading a missing image.
  if (image.get() == nullptr) return rgb;
  // ReadPixels keeps red in the lowest byte, so taking the bytes from low to high gives the RGB
  // order of the oracle.
  for (uint32_t colour : rastra_test::ReadPixels(image)) {
    rgb.push_back((uint8_t)colour);
    rgb.push_back((uint8_t)(colour >> 8));
    rgb.push_back((uint8_t)(colour >> 16));
  }
  return rgb;
}

// Compared with chroma replicated, as our decoder upsamples it, so that the
// comparison is of decoding rather than of two upsampling filters.
void ExpectDecodersAgree(const Bytes& stream, const std::string& what) {
  Decoded theirs = OracleDecode(stream, false, false);
  ASSERT_TRUE(theirs.ok) << what;
  EXPECT_EQ(0, theirs.warnings) << what;
  std::vector<uint8_t> reference = theirs.pixels;
  // The oracle gives one sample per pixel for a grey stream while our decoder gives 24-bit pixels,
  // so each grey value is tripled before comparing.
  if (theirs.components == 1) {
    reference.clear();
    for (uint8_t v : theirs.pixels) reference.insert(reference.end(), {v, v, v});
  }
  int width = 0, height = 0;
  std::vector<uint8_t> ours = DecodeOurs(stream, &width, &height);
  EXPECT_EQ(theirs.width, width) << what;
  EXPECT_EQ(theirs.height, height) << what;
  // 40 dB allows a mean squared error of about 6.5 (255 * 255 / 10000).
  EXPECT_GT(Psnr(reference, ours), 40.0) << what;
}
#endif

TEST_F(EncoderAndDecoder, OurDecoderAndLibjpegTurboAgree) {
#ifdef _WIN32
  GTEST_SKIP() << "libjpeg-turbo is the native oracle";
#else
  // The shapes run from a single pixel, through sizes that leave partly filled MCUs, to 64x48,
  // which is a whole number of MCUs at each sampling.
  const int shapes[][2] = {{1, 1}, {17, 9}, {33, 47}, {64, 48}};
  for (const auto& shape : shapes) {
    encoder_model::Picture p = PhotoLike(shape[0], shape[1], 11);
    DibHolder colour(MakeColourDib(p));
    // The colour table is deliberately not grey: index 100 becomes red 500 & 255 = 244, green 155
    // and blue 100, so a mix-up of channels or indices shows.
    DibHolder indexed(MakeIndexedDib(
        p, [](int i) { return (COLORREF)((i * 5 & 255) | (255 - i) << 8 | i << 16); }));
    for (int level = 0; level <= 5; level++) {
      ASSERT_EQ(0, JpgCodSetQEx(level));
      for (int sampling : {1, 2, 4}) {
        ASSERT_EQ(0, JpgCodSetSubsample(sampling));
        std::string what = std::to_string(shape[0]) + "x" + std::to_string(shape[1]) + " level " +
                           std::to_string(level) + " sampling " + std::to_string(sampling);
        ExpectDecodersAgree(EncodeWhole(colour, p), what);
        ExpectDecodersAgree(EncodeColour(indexed, 0, 0, p.w, p.h), what + " palette");
      }
      ExpectDecodersAgree(EncodeGrey(indexed, 0, 0, p.w, p.h, 0),
                          "grey level " + std::to_string(level));
      ExpectDecodersAgree(EncodeGrey(indexed, 0, 0, p.w, p.h, 1), "grey by table");
    }
  }
#endif
}

}  // namespace
