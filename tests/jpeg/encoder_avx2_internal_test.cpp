// The encoder's SIMD kernels against their scalar twins: the BGR conversion into
// the planes and the chroma downsampling (SSE2 and, where the processor has it,
// AVX2), and the AVX2 forward DCT of two blocks against the plain transform. Whole
// images are covered by the stream tests, which see the level chosen at load, and
// here once more at every level.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "rastra/core/simd_level.h"
#include "rastra/jpeg/encoder_avx2.h"
#include "rastra/jpeg/encoder_fdct.h"
#include "rastra/jpeg/encoder_samples.h"
#include "rastra/jpeg/encoder_state.h"
#include "tests/jpeg/encoder_helpers.h"
#include "tests/support/simd_levels.h"

namespace {

bool HasAvx2() { return rastra::ProcessorSimdLevel() == rastra::SimdLevel::Avx2; }

namespace encoder = rastra::jpeg::encoder;
using Kernel = void (*)(const BYTE*, const BYTE*, int16_t*, int, int);

// Pixels of the edge values in every combination first, then random ones.
std::vector<BYTE> Pixels(int round, std::mt19937& random) {
  const BYTE edges[] = {0, 1, 127, 128, 254, 255};
  std::vector<BYTE> p(48);
  for (int i = 0; i < 48; i++) {
    const int e = round * 48 + i;
    p[i] = round < 5 ? edges[(e / (i % 3 == 0 ? 1 : i % 3 == 1 ? 6 : 36)) % 6] : (BYTE)random();
  }
  return p;
}

void ExpectConvertsLikeScalar(Kernel kernel) {
  std::mt19937 random(11);
  for (int round = 0; round < 20000; round++) {
    const std::vector<BYTE> p = Pixels(round, random);
    // The second half from its own row, as two 8-pixel rows of sampling 1 give it.
    const int o0 = (round % 3) * 16, o1 = round % 2 ? o0 + 8 : o0 + 16;
    int16_t fast[3 * encoder::kPlaneSamples] = {}, plain[3 * encoder::kPlaneSamples] = {};
    kernel(p.data(), p.data() + 24, fast, o0, o1);
    encoder::ConvertPixelsScalar(p.data(), p.data() + 24, plain, o0, o1);
    ASSERT_EQ(0, memcmp(fast, plain, sizeof fast)) << "round " << round;
  }
}

TEST(EncoderSimd, Sse2ConversionMatchesItsScalarTwin) {
  ExpectConvertsLikeScalar(encoder::ConvertPixelsSse2);
}

TEST(EncoderSimd, Avx2ConversionMatchesItsScalarTwin) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  ExpectConvertsLikeScalar(encoder::ConvertPixelsAvx2);
}

// Whole MCU rows, each of every width and row count (odd counts of 8-pixel rows
// convert their last row twice), against each row converted on its own; samples
// past the rows converted stay as they were.
TEST(EncoderSimd, RowWalksConvertEachRowLikeTheScalarTwin) {
  using Walk = void (*)(const BYTE* const*, int, int, int16_t*);
  const Walk walks[] = {encoder::ConvertRowsSse2, encoder::ConvertRowsAvx2};
  std::mt19937 random(19);
  std::vector<BYTE> source(16 * 53);
  for (BYTE& v : source) v = (BYTE)random();
  const BYTE* from[16];
  // Rows 53 bytes apart and in reverse, as a bottom-up source gives them.
  for (int i = 0; i < 16; i++) from[i] = source.data() + (15 - i) * 53;
  for (int w = 0; w < 2; w++) {
    if (w == 1 && !HasAvx2()) continue;
    for (int width : {8, 16}) {
      for (int rows = 1; rows <= 16; rows++) {
        int16_t fast[3 * encoder::kPlaneSamples], plain[3 * encoder::kPlaneSamples];
        memset(fast, 0x5A, sizeof fast);
        memset(plain, 0x5A, sizeof plain);
        walks[w](from, rows, width, fast);
        for (int i = 0; i < rows; i++) {
          int16_t b[16], g[16], r[16];
          for (int j = 0; j < width; j++) {
            b[j] = from[i][3 * j];
            g[j] = from[i][3 * j + 1];
            r[j] = from[i][3 * j + 2];
          }
          int16_t* y = plain + i * 16;
          encoder::ConvertRowScalar(b, g, r, y, y + encoder::kPlaneSamples,
                                    y + 2 * encoder::kPlaneSamples, width);
        }
        ASSERT_EQ(0, memcmp(fast, plain, sizeof fast))
            << "walk " << w << " width " << width << " rows " << rows;
      }
    }
  }
}

// A chroma plane: the extremes first, then samples near zero and the extremes
// (pair and square sums of both signs on and beside every multiple of 2 and 4,
// where the rounding bias decides), then random ones over the whole range.
void FillPlane(int round, std::mt19937& random, int16_t* plane) {
  const int16_t telling[] = {-128, -127, -126, -2, -1, 0, 1, 2, 125, 126, 127};
  for (int n = 0; n < encoder::kPlaneSamples; n++) {
    int16_t& v = plane[n];
    if (round < 4) {
      v = (int16_t)(round == 0 ? -128 : round == 1 ? 127 : ((n + n / 16 + round) % 2 ? 127 : -128));
    } else if (round < 1000) {
      v = telling[random() % (sizeof telling / sizeof telling[0])];
    } else {
      v = (int16_t)((int)(random() % 256) - 128);
    }
  }
}

TEST(EncoderSimd, DownsamplingMatchesItsScalarTwins) {
  using Downsample = void (*)(const int16_t*, int16_t*);
  struct Case {
    const char* name;
    Downsample fast, plain;
    bool avx2;
  };
  const Case cases[] = {
      {"SSE2 pairs", encoder::DownsamplePairs, encoder::DownsamplePairsScalar, false},
      {"SSE2 squares", encoder::DownsampleSquares, encoder::DownsampleSquaresScalar, false},
      {"AVX2 pairs", encoder::DownsamplePairsAvx2, encoder::DownsamplePairsScalar, true},
      {"AVX2 squares", encoder::DownsampleSquaresAvx2, encoder::DownsampleSquaresScalar, true},
  };
  std::mt19937 random(13);
  int16_t plane[encoder::kPlaneSamples];
  for (int round = 0; round < 6000; round++) {
    FillPlane(round, random, plane);
    for (const Case& c : cases) {
      if (c.avx2 && !HasAvx2()) continue;
      int16_t fast[64], plain[64];
      c.fast(plane, fast);
      c.plain(plane, plain);
      ASSERT_EQ(0, memcmp(fast, plain, sizeof fast)) << c.name << ", round " << round;
    }
  }
}

TEST(EncoderSimd, Avx2TransformOfTwoBlocksMatchesThePlainOne) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(17);
  // A 16-wide plane holds the first block, an 8-wide block the second, as an MCU's
  // luma and downsampled chroma come.
  int16_t plane[16 * 8], second[64];
  for (int round = 0; round < 100000; round++) {
    const int amplitude = round % 3 == 0 ? 256 : round % 3 == 1 ? 16 : 2;
    const int base = (int)(random() % 256) - 128;
    auto sample = [&] {
      const int s =
          amplitude == 256 ? (int)(random() % 256) - 128 : base + (int)(random() % amplitude);
      return (int16_t)(round < 2 ? (round ? 127 : -128) : s < -128 ? -128 : s > 127 ? 127 : s);
    };
    for (int16_t& v : plane) v = sample();
    for (int16_t& v : second) v = sample();
    int16_t expected0[64], expected1[64], out0[64], out1[64];
    for (int i = 0; i < 8; i++) memcpy(expected0 + i * 8, plane + i * 16 + 8, 16);
    memcpy(expected1, second, sizeof second);
    rastra::jpeg::ForwardDctScalar(expected0);
    rastra::jpeg::ForwardDctScalar(expected1);
    encoder::ForwardDctPairAvx2(plane + 8, 16, second, 8, out0, out1);
    ASSERT_EQ(0, memcmp(expected0, out0, sizeof out0)) << "round " << round;
    ASSERT_EQ(0, memcmp(expected1, out1, sizeof out1)) << "round " << round;
  }
}

}  // namespace

namespace {

using encoder_test::Bytes;

// A 24-bit photo, 24-bit noise (which gives the largest coefficients), or the
// photo's grey through a colour table of strong colours (8-bit sources take
// another path to the planes before the same downsampling).
HGLOBAL StreamSource(int kind, int w, int h) {
  if (kind == 2) {
    return encoder_test::MakeIndexedDib(encoder_test::PhotoLike(w, h, 5), [](int i) {
      return (COLORREF)((uint32_t)(i * 7 % 256) | (uint32_t)(255 - i) << 8 | (uint32_t)i << 16);
    });
  }
  return encoder_test::MakeColourDib(kind == 0 ? encoder_test::PhotoLike(w, h, 5)
                                               : encoder_test::Noise(w, h, 5));
}

// Whole streams at every level this processor runs: every sampling, sizes that end
// inside an MCU, rectangles off the origin, each kind of source.
TEST(EncoderSimd, EveryLevelGivesTheSameStreams) {
  test_support::SimdLevelRestored restore;
  encoder_test::RestoreEncoderSettings();
  const int shapes[][2] = {{1, 1}, {17, 9}, {64, 48}, {83, 61}};
  for (const auto& shape : shapes) {
    for (int kind = 0; kind < 3; kind++) {
      rastra_test::DibHolder dib(StreamSource(kind, shape[0], shape[1]));
      for (int sampling : {1, 2, 4}) {
        for (int level : {1, 4}) {
          JpgCodSetSubsample(sampling);
          JpgCodSetQEx(level);
          const int x = shape[0] > 4 ? 3 : 0, w = shape[0] - x;
          std::vector<Bytes> streams;
          for (rastra::SimdLevel simd : test_support::RunnableSimdLevels()) {
            rastra::ForceSimdLevel(simd);
            streams.push_back(encoder_test::EncodeColour(dib.get(), x, 0, w, shape[1]));
            ASSERT_FALSE(streams.back().empty());
            ASSERT_EQ(streams.front(), streams.back())
                << shape[0] << "x" << shape[1] << " kind " << kind << " sampling " << sampling
                << " level " << level << " " << test_support::SimdLevelName(simd);
          }
        }
      }
    }
  }
  encoder_test::RestoreEncoderSettings();
}

}  // namespace
