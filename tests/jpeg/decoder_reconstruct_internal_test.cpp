// The optimised inverse DCT, colour conversion and chroma replication against plain
// versions written straight from their formulas, over many random inputs.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>

#include "rastra/jpeg/decoder_parse.h"
#include "rastra/jpeg/decoder_progressive.h"
#include "rastra/jpeg/decoder_reconstruct.h"
#include "rastra/jpeg/tables.h"

namespace {

using namespace rastra::jpeg;

// The transform exactly as written: products and sums as 32-bit integers, which
// wrap; inputs times 8 in the row pass, >> 16; 2^18 added to E0..E3 in the column
// pass, >> 19, stored as 16 bits.
void PlainIdct(int16_t* block) {
  auto pass = [](const int32_t* x, int32_t* s, bool rows) {
    uint32_t in[8];
    for (int i = 0; i < 8; i++) in[i] = rows ? (uint32_t)x[i] * 8u : (uint32_t)x[i];
    const uint32_t c1 = 32137, c2 = 30272, c3 = 27244, c4 = 23169, c5 = 18204, c6 = 12539,
                   c7 = 6392;
    uint32_t bias = rows ? 0 : 1u << 18;
    uint32_t e0 = c4 * (in[0] + in[4]) + c2 * in[2] + c6 * in[6] + bias;
    uint32_t e1 = c4 * (in[0] - in[4]) + c6 * in[2] - c2 * in[6] + bias;
    uint32_t e2 = c4 * (in[0] - in[4]) - c6 * in[2] + c2 * in[6] + bias;
    uint32_t e3 = c4 * (in[0] + in[4]) - c2 * in[2] - c6 * in[6] + bias;
    uint32_t o0 = c1 * in[1] + c3 * in[3] + c5 * in[5] + c7 * in[7];
    uint32_t o1 = c3 * in[1] - c7 * in[3] - c1 * in[5] - c5 * in[7];
    uint32_t o2 = c5 * in[1] - c1 * in[3] + c7 * in[5] + c3 * in[7];
    uint32_t o3 = c7 * in[1] - c5 * in[3] + c3 * in[5] - c1 * in[7];
    uint32_t out[8] = {e0 + o0, e1 + o1, e2 + o2, e3 + o3, e3 - o3, e2 - o2, e1 - o1, e0 - o0};
    for (int i = 0; i < 8; i++) s[i] = (int32_t)out[i] >> (rows ? 16 : 19);
  };
  int32_t middle[64];
  for (int r = 0; r < 8; r++) {
    int32_t x[8];
    for (int c = 0; c < 8; c++) x[c] = block[8 * r + c];
    pass(x, middle + 8 * r, true);
  }
  for (int c = 0; c < 8; c++) {
    int32_t x[8], s[8];
    for (int r = 0; r < 8; r++) x[r] = middle[8 * r + c];
    pass(x, s, false);
    for (int r = 0; r < 8; r++) block[8 * r + c] = (int16_t)s[r];
  }
}

uint8_t Clamp(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

void PlainColour(int y, int cb, int cr, uint8_t* bgr) {
  int64_t luma = (int64_t)(y + 128) * 65536;
  bgr[0] = Clamp((int)((luma + 115999LL * cb) >> 16));
  bgr[1] = Clamp((int)((luma - 22525LL * cb - 46812LL * cr) >> 16));
  bgr[2] = Clamp((int)((luma + 91881LL * cr) >> 16));
}

// Blocks as decoding makes them: sparse, dense, extreme and DC-only.
void RandomBlock(std::mt19937& random, int16_t* block, int kind) {
  memset(block, 0, 128);
  std::uniform_int_distribution<int> any(-32768, 32767), small(-1024, 1023), position(0, 63);
  switch (kind % 5) {
    case 0:
      block[0] = (int16_t)small(random);
      break;
    case 1:
      for (int i = 0; i < 6; i++) block[position(random)] = (int16_t)small(random);
      break;
    case 2:
      for (int i = 0; i < 64; i++) block[i] = (int16_t)small(random);
      break;
    case 3:  // coefficients of a hostile stream: products and sums wrap
      for (int i = 0; i < 64; i++) block[i] = (int16_t)any(random);
      break;
    default:
      for (int i = 0; i < 3; i++) block[position(random)] = (int16_t)any(random);
      block[0] = (int16_t)any(random);
      break;
  }
}

TEST(DecoderIdct, FastAndScalarMatchThePlainTransform) {
  std::mt19937 random(7);
  for (int n = 0; n < 200000; n++) {
    alignas(16) int16_t block[64], fast[64], scalar[64];
    RandomBlock(random, block, n);
    memcpy(fast, block, 128);
    memcpy(scalar, block, 128);
    PlainIdct(block);
    InverseDctSse2(fast);
    InverseDctScalar(scalar);
    ASSERT_EQ(0, memcmp(block, fast, 128)) << "block " << n;
    ASSERT_EQ(0, memcmp(block, scalar, 128)) << "block " << n;
    for (int16_t v : fast) ASSERT_TRUE(v >= -4096 && v <= 4095);
  }
}

// Products modulo 2^16 of any coefficient and any table entry.
TEST(DecoderIdct, DequantisationMatchesItsScalarTwin) {
  std::mt19937 random(13);
  std::uniform_int_distribution<int> any(-32768, 32767), entry(0, 65535);
  for (int n = 0; n < 20000; n++) {
    int16_t in[64], simd[64], scalar[64];
    uint16_t quant[64];
    for (int k = 0; k < 64; k++) {
      in[k] = (int16_t)any(random);
      quant[k] = (uint16_t)(n % 2 ? entry(random) : 1 + entry(random) % 255);
    }
    DequantiseSse2(in, quant, simd);
    DequantiseScalar(in, quant, scalar);
    ASSERT_EQ(0, memcmp(simd, scalar, sizeof(simd))) << n;
    ASSERT_EQ((int16_t)(uint16_t)(quant[5] * (uint16_t)in[5]), scalar[5]);
  }
}

TEST(DecoderIdct, DcOnlyBlockIsFlat) {
  alignas(16) int16_t block[64] = {};
  block[0] = 80;  // 8 x mean level 10
  InverseDct(block);
  for (int16_t v : block) EXPECT_EQ(block[0], v);
  EXPECT_NEAR(10, block[0], 1);
}

TEST(DecoderColour, RowConversionMatchesTheFormulas) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> sample(-4096, 4095), typical(-300, 300);
  for (int n = 0; n < 100000; n++) {
    alignas(16) int16_t y[16], cb[16], cr[16];
    auto& d = n % 2 ? sample : typical;
    for (int j = 0; j < 16; j++) {
      y[j] = (int16_t)d(random);
      cb[j] = (int16_t)d(random);
      cr[j] = (int16_t)d(random);
    }
    int count = 1 + n % 16;
    uint8_t fast[48], scalar[48], plain[48];
    memset(fast, 0xAA, sizeof(fast));
    ConvertYccRowSse2(y, cb, cr, count, fast);
    ConvertYccRowScalar(y, cb, cr, count, scalar);
    for (int j = 0; j < count; j++) PlainColour(y[j], cb[j], cr[j], plain + 3 * j);
    ASSERT_EQ(0, memcmp(plain, fast, 3 * count)) << n;
    ASSERT_EQ(0, memcmp(plain, scalar, 3 * count)) << n;
    for (int j = 3 * count; j < 48; j++) ASSERT_EQ(0xAA, fast[j]);  // nothing past n pixels
    int greyCount = 1 + n % 8;
    memset(fast, 0xAA, sizeof(fast));
    ConvertGreyRowSse2(y, greyCount, fast);
    ConvertGreyRowScalar(y, greyCount, scalar);
    for (int j = 0; j < greyCount; j++) {
      uint8_t v = Clamp(y[j] + 128);
      ASSERT_TRUE(fast[3 * j] == v && fast[3 * j + 1] == v && fast[3 * j + 2] == v) << n;
    }
    ASSERT_EQ(0, memcmp(fast, scalar, 3 * greyCount)) << n;
    for (int j = 3 * greyCount; j < 48; j++) ASSERT_EQ(0xAA, fast[j]);
  }
}

// Each layout's chroma replication, from blocks whose samples name their source.
TEST(DecoderReplication, EveryLayoutPicksTheSampleOfItsTable) {
  for (const Layout& layout : kLayouts) {
    if (layout.kind == LayoutKind::Grey) continue;
    // DC-only blocks give flat samples, so each block is one value; pick values
    // that survive the transform and the conversion distinctly.
    alignas(16) int16_t blocks[8][64] = {};
    for (int b = 0; b < layout.blocks; b++) blocks[b][0] = (int16_t)(8 * (b * 12 - 40));
    int w = layout.mcuWidth, h = layout.mcuHeight;
    std::vector<uint8_t> pixels((size_t)w * 3 * h);
    OutputImage image = {pixels.data(), w * 3, w, h};
    alignas(16) int16_t copy[8][64];
    memcpy(copy, blocks, sizeof(blocks));
    ReconstructMcu(layout, copy, image, 0, 0);
    int16_t flat[8];
    for (int b = 0; b < layout.blocks; b++) {
      alignas(16) int16_t one[64];
      memcpy(one, blocks[b], 128);
      InverseDct(one);
      flat[b] = one[0];
    }
    for (int i = 0; i < h; i++) {
      for (int j = 0; j < w; j++) {
        int lumaBlock = layout.h == 2 && layout.v == 2 ? (i / 8) * 2 + j / 8
                        : layout.h == 2                ? j / 8
                                                       : i / 8;
        int chromaBlock = 0;
        if (layout.kind == LayoutKind::S420Chroma21) chromaBlock = j / 8;
        if (layout.kind == LayoutKind::S420Chroma12) chromaBlock = i / 8;
        int cb = layout.luma + chromaBlock, cr = layout.luma + layout.chroma + chromaBlock;
        uint8_t expected[3];
        PlainColour(flat[lumaBlock], flat[cb], flat[cr], expected);
        const uint8_t* got = &pixels[(size_t)(h - 1 - i) * w * 3 + 3 * j];  // bottom-up
        ASSERT_EQ(0, memcmp(expected, got, 3)) << (int)layout.kind << " at " << i << "," << j;
      }
    }
  }
}

// Samplings outside the seven: each component's sample is the one whose place,
// scaled by the whole ratio of the luma factors to its own, covers the pixel.
TEST(DecoderReplication, GeneralLayoutsReplicateByTheirRatios) {
  const uint8_t samplings[][3] = {{0x41, 0x11, 0x11}, {0x31, 0x11, 0x11}, {0x14, 0x11, 0x11},
                                  {0x32, 0x11, 0x11}, {0x22, 0x21, 0x12}, {0x41, 0x21, 0x11}};
  for (const auto& sampling : samplings) {
    Layout layout = MakeLayout(LayoutKind::General, 3, sampling[0], sampling[1], sampling[2]);
    ASSERT_LE(layout.blocks, kMaxBlocksPerMcu);
    alignas(16) int16_t blocks[kMaxBlocksPerMcu][64] = {};
    for (int b = 0; b < layout.blocks; b++) blocks[b][0] = (int16_t)(8 * (b * 9 - 40));
    int16_t flat[kMaxBlocksPerMcu];
    for (int b = 0; b < layout.blocks; b++) {
      alignas(16) int16_t one[64];
      memcpy(one, blocks[b], 128);
      InverseDct(one);
      flat[b] = one[0];
    }
    int w = layout.mcuWidth - 3, h = layout.mcuHeight;  // a cropped MCU
    std::vector<uint8_t> pixels((size_t)w * 3 * h);
    OutputImage image = {pixels.data(), w * 3, w, h};
    ReconstructMcu(layout, blocks, image, 0, 0);
    for (int i = 0; i < h; i++) {
      for (int j = 0; j < w; j++) {
        int source[3];
        for (int c = 0; c < 3; c++) {
          int ci = i / (layout.v / layout.cv[c]), cj = j / (layout.h / layout.ch[c]);
          source[c] = flat[layout.first[c] + (ci / 8) * layout.ch[c] + cj / 8];
        }
        uint8_t expected[3];
        PlainColour(source[0], source[1], source[2], expected);
        const uint8_t* got = &pixels[(size_t)(h - 1 - i) * w * 3 + 3 * j];
        ASSERT_EQ(0, memcmp(expected, got, 3)) << (int)sampling[0] << " at " << i << "," << j;
      }
    }
  }
}

TEST(DecoderReplication, RgbSamplesAreOnlyLevelShifted) {
  alignas(16) int16_t blocks[kMaxBlocksPerMcu][64] = {};
  blocks[0][0] = 8 * 100;  // flat samples of 100, -50 and 300 after the transform
  blocks[1][0] = -8 * 50;
  blocks[2][0] = 8 * 300;
  std::vector<uint8_t> pixels(8 * 3 * 8);
  OutputImage image = {pixels.data(), 8 * 3, 8, 8};
  ReconstructMcu(kLayouts[1], blocks, image, 0, 0, true);
  for (size_t p = 0; p < pixels.size(); p += 3) {
    ASSERT_EQ(255, pixels[p]);      // blue: 300 + 128, clamped
    ASSERT_EQ(78, pixels[p + 1]);   // green: -50 + 128
    ASSERT_EQ(228, pixels[p + 2]);  // red: 100 + 128
  }
}

// 128 bytes for each block of each MCU: the 16000 x 12000 4:4:4 frame that 1024
// bytes per MCU put beyond a block's limit fits.
TEST(DecoderState, CoefficientStoreFollowsTheLayout) {
  int mcus444 = 2000 * 1500;
  EXPECT_EQ(1152000000, CoefficientStoreBytes(kLayouts[1], mcus444));
  EXPECT_EQ(128 * 8, CoefficientStoreBytes(kLayouts[5], 1));
  EXPECT_EQ(128, CoefficientStoreBytes(kLayouts[0], 1));
}

}  // namespace

namespace {

// Before any DQT of the process, a stream without DQT decodes with the Annex K
// tables halved (tables 0 and 1) and tables of ones (2 and 3).
TEST(DecoderState, StartsWithTheHalvedAnnexKTables) {
  rastra::jpeg::DecoderState fresh;
  for (int k = 0; k < 64; k++) {
    EXPECT_EQ(rastra::jpeg::kDecoderDefaultLumaQuant[k], fresh.quant[0][k]);
    EXPECT_EQ(rastra::jpeg::kDecoderDefaultChromaQuant[k], fresh.quant[1][k]);
    EXPECT_EQ(1, fresh.quant[2][k]);
    EXPECT_EQ(1, fresh.quant[3][k]);
  }
  EXPECT_EQ(&rastra::jpeg::DefaultLayout(), fresh.layout);
  EXPECT_FALSE(fresh.tablesLoaded);
  EXPECT_FALSE(fresh.commentSwitch);
}

}  // namespace
