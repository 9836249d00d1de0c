// The decoder's kernels at every SIMD level against their scalar twins: the
// two-block inverse DCT and the conversion of whole MCUs straight from the blocks,
// over random blocks, and whole images.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "include/rastra.h"
#include "rastra/jpeg/decoder_reconstruct.h"
#include "tests/jpeg/decoder_stream_builder.h"
#include "tests/support/dib_builder.h"
#include "tests/support/simd_levels.h"

namespace {

using namespace rastra::jpeg;
using rastra::ForceSimdLevel;
using test_support::RunnableSimdLevels;
using test_support::SimdLevelName;
using test_support::SimdLevelRestored;

// Coefficients as streams give them: mostly small and sparse, sometimes anything a
// 16-bit value can hold (hostile streams), sometimes DC only.
void RandomCoefficients(std::mt19937& random, int16_t* block, int n) {
  std::uniform_int_distribution<int> any(-32768, 32767), small(-600, 600), position(0, 63);
  memset(block, 0, 128);
  switch (n % 4) {
    case 0:
      for (int k = 0; k < 64; k++) block[k] = (int16_t)any(random);
      break;
    case 1:
      block[0] = (int16_t)small(random);
      break;
    default:
      for (int i = 0; i < 12; i++) block[position(random)] = (int16_t)small(random);
      break;
  }
}

TEST(DecoderKernels, PairTransformMatchesTheScalarOne) {
  SimdLevelRestored restore;
  for (rastra::SimdLevel level : RunnableSimdLevels()) {
    ForceSimdLevel(level);
    std::mt19937 random(21);
    for (int n = 0; n < 100000; n++) {
      alignas(32) int16_t pair[2][64], scalar[2][64];
      RandomCoefficients(random, pair[0], n);
      RandomCoefficients(random, pair[1], n / 4);
      memcpy(scalar, pair, sizeof(pair));
      InverseDctPair(pair[0], pair[1]);
      InverseDctScalar(scalar[0]);
      InverseDctScalar(scalar[1]);
      ASSERT_EQ(0, memcmp(pair, scalar, sizeof(pair))) << SimdLevelName(level) << " pair " << n;
    }
  }
}

// Inverse-DCT outputs: anywhere in -4096..4095 (both clamps), or as photos give them.
void RandomSamples(std::mt19937& random, int16_t* block, int n) {
  std::uniform_int_distribution<int> any(-4096, 4095), typical(-200, 200), extreme(0, 1);
  for (int k = 0; k < 64; k++) {
    if (n % 3 == 0)
      block[k] = (int16_t)any(random);
    else if (n % 3 == 1)
      block[k] = (int16_t)typical(random);
    else
      block[k] = (int16_t)(extreme(random) ? 4095 : -4096);
  }
}

// The first `columns` x `rows` pixels of an MCU by the scalar row converters, each
// sample picked by the replication of its layout (no interpolation), bottom-up.
void ReferencePixels(const Layout& layout, int16_t (*samples)[64], bool rgb, int columns, int rows,
                     uint8_t* first, ptrdiff_t stride) {
  for (int i = 0; i < rows; i++) {
    int16_t y[16], cb[16], cr[16];
    for (int j = 0; j < columns; j++) {
      y[j] = samples[(i / 8) * layout.h + j / 8][(i % 8) * 8 + j % 8];
      if (layout.kind == LayoutKind::Grey) continue;
      int ci = i * layout.chromaV / layout.v, cj = j * layout.chromaH / layout.h;
      int block = layout.luma + (ci / 8) * layout.chromaH + cj / 8, at = (ci % 8) * 8 + cj % 8;
      cb[j] = samples[block][at];
      cr[j] = samples[block + layout.chroma][at];
    }
    uint8_t* row = first - i * stride;
    if (layout.kind == LayoutKind::Grey)
      ConvertGreyRowScalar(y, columns, row);
    else if (rgb)
      ConvertRgbRow(y, cb, cr, columns, row);
    else
      ConvertYccRowScalar(y, cb, cr, columns, row);
  }
}

// Every layout's MCU, whole and cut by the image's right or bottom edge, in an image
// with spare columns and row padding (0xAA) that must stay as they are.
TEST(DecoderKernels, McuConversionMatchesTheScalarRowConverters) {
  SimdLevelRestored restore;
  struct Case {
    int layout;
    bool rgb;
  };
  const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, false}, {4, false},
                        {5, false}, {6, false}, {1, true},  {4, true}};
  // Image size against the MCU's: spare columns beyond it, or cut by 3 or 5 columns
  // and 1 or 3 rows.
  const int shapes[][2] = {{5, 0}, {0, 0}, {0, -3}, {-3, 0}, {-5, -1}, {2, -1}};
  std::mt19937 random(5);
  for (const Case& c : cases) {
    const Layout& layout = kLayouts[c.layout];
    for (const auto& shape : shapes) {
      int width = layout.mcuWidth + shape[0], height = layout.mcuHeight + shape[1];
      int columns = std::min(width, layout.mcuWidth), rows = std::min(height, layout.mcuHeight);
      ptrdiff_t stride = 3 * width + 3;
      for (int n = 0; n < 300; n++) {
        alignas(32) int16_t samples[kMaxBlocksPerMcu][64];
        for (int b = 0; b < layout.blocks; b++) RandomSamples(random, samples[b], n + b);
        std::vector<uint8_t> expected((size_t)stride * height, 0xAA);
        ReferencePixels(layout, samples, c.rgb, columns, rows,
                        &expected[(size_t)(height - 1) * stride], stride);
        for (rastra::SimdLevel level : RunnableSimdLevels()) {
          ForceSimdLevel(level);
          std::vector<uint8_t> got((size_t)stride * height, 0xAA);
          alignas(32) int16_t blocks[kMaxBlocksPerMcu][64];
          memcpy(blocks, samples, sizeof(blocks));
          OutputImage image = {got.data(), stride, width, height};
          ConvertMcu(layout, blocks, image, 0, 0, c.rgb);
          ASSERT_EQ(expected, got)
              << "layout " << c.layout << (c.rgb ? " RGB" : "") << " image " << width << "x"
              << height << " " << SimdLevelName(level) << " MCU " << n;
        }
      }
    }
  }
}

// A baseline stream of random blocks: DC levels across the whole sample range (both
// clamps) and a few AC terms. Luma takes tables 0, the other components tables 1 (as
// frames with ids 1 to 3 must).
decoder_test::Bytes RandomStream(std::mt19937& random, int width, int height,
                                 const std::vector<decoder_test::StreamBuilder::Component>& frame) {
  using namespace decoder_test;
  StreamBuilder b;
  b.Soi().Dqt(0, 8).TestTables().Frame(0xC0, width, height, frame);
  std::vector<std::pair<uint8_t, uint8_t>> scan;
  for (const auto& c : frame) scan.push_back({c.id, scan.empty() ? 0x00 : 0x11});
  b.Scan(scan);
  int h = 1, v = 1;
  for (const auto& c : frame) h = std::max(h, c.sampling >> 4), v = std::max(v, c.sampling & 15);
  if (frame.size() == 1) h = v = 1;  // one component: blocks in raster order
  int mcus = ((width + 8 * h - 1) / (8 * h)) * ((height + 8 * v - 1) / (8 * v));
  std::uniform_int_distribution<int> level(-1000, 1000), value(-127, 127), run(1, 4), coin(0, 1),
      terms(0, 8);
  std::vector<int> predictor(frame.size());
  BitWriter bits;
  for (int m = 0; m < mcus; m++) {
    for (size_t c = 0; c < frame.size(); c++) {
      int count = frame.size() == 1 ? 1 : (frame[c].sampling >> 4) * (frame[c].sampling & 15);
      for (int k = 0; k < count; k++) {
        BlockCode block;
        int dc = level(random);
        block.dc = dc - predictor[c];
        predictor[c] = dc;
        for (int t = terms(random); t > 0; t--) {
          int nonzero = value(random);
          block.ac.push_back(coin(random) ? std::make_pair(0, nonzero == 0 ? 1 : nonzero)
                                          : std::make_pair(run(random), coin(random) ? 1 : -1));
        }
        PutBlock(bits, block, c == 0 ? 0 : 1);
      }
    }
  }
  return b.Data(bits).Eoi().bytes();
}

// The whole output block of a decode: header, pixels and row padding.
std::vector<uint8_t> DecodedBlock(const decoder_test::Bytes& stream) {
  HGLOBAL block = rastra_test::BlockFrom(stream);
  int width = 0, height = 0, status = 99;
  HGLOBAL dib = JpgDecMainHGLOBAL(block, (int)stream.size(), &width, &height, &status);
  GlobalFree(block);
  EXPECT_EQ(0, status);
  if (dib == nullptr) return {};
  const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(dib));
  std::vector<uint8_t> copy(bytes, bytes + GlobalSize(dib));
  GlobalUnlock(dib);
  GlobalFree(dib);
  return copy;
}

// Whole images of every layout, grey and RGB, at every level: the same block, byte
// for byte. The sizes cut MCUs at the right and the
// bottom and give rows with and without padding.
TEST(DecoderKernels, WholeImagesAreTheSameAtEveryLevel) {
  using Component = decoder_test::StreamBuilder::Component;
  SimdLevelRestored restore;
  const uint8_t samplings[][2] = {{0x11, 0x11}, {0x21, 0x11}, {0x12, 0x11}, {0x22, 0x11},
                                  {0x22, 0x21}, {0x22, 0x12}, {0x41, 0x11}};
  std::vector<std::vector<Component>> frames = {{{1, 0x11, 0}},
                                                {{'R', 0x11, 0}, {'G', 0x11, 0}, {'B', 0x11, 0}}};
  for (const auto& s : samplings) frames.push_back({{1, s[0], 0}, {2, s[1], 0}, {3, s[1], 0}});
  const int sizes[][2] = {{64, 48}, {37, 21}, {50, 33}, {7, 5}};
  std::mt19937 random(9);
  for (const auto& frame : frames) {
    for (const auto& size : sizes) {
      decoder_test::Bytes stream = RandomStream(random, size[0], size[1], frame);
      std::vector<std::vector<uint8_t>> outputs;
      for (rastra::SimdLevel level : RunnableSimdLevels()) {
        ForceSimdLevel(level);
        outputs.push_back(DecodedBlock(stream));
        ASSERT_FALSE(outputs.back().empty());
        ASSERT_EQ(outputs.front(), outputs.back())
            << size[0] << "x" << size[1] << " sampling " << (int)frame[0].sampling << " "
            << SimdLevelName(level);
      }
    }
  }
}

}  // namespace
