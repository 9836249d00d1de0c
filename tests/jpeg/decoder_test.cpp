// The decoder through its exports, on streams the tests build by hand (both
// targets): parsing, the bit reader's behaviour at markers, restarts and the end of
// the data, progressive scans, incremental decoding, the queries and bad input.
#include <stdio.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "tests/jpeg/decoder_helpers.h"
#include "tests/jpeg/decoder_stream_builder.h"
#include "tests/support/alloc_sweep.h"
#include "tests/support/hash.h"
#include "tests/support/progress_recorder.h"

#ifndef _WIN32
#include "platform/win32_testing.h"
#endif

using namespace decoder_test;

namespace {

struct LayoutFactors {
  uint8_t luma, chroma;
  int h, v;    // luma factors
  int ch, cv;  // chroma factors
};

int AbsoluteDc(int n) { return (n * 7) % 13 - 6; }

// A baseline stream of TestBlock(n) blocks, n counting blocks in stream order, with
// a restart marker every `restart` MCUs (predictors restart from 0 there).
Bytes Baseline(int w, int h, LayoutFactors l, int restart = 0, uint8_t chromaTables = 0x11) {
  StreamBuilder b = ColourHeader(w, h, l.luma, l.chroma);
  b.Scan({{1, 0x00}, {2, chromaTables}, {3, chromaTables}});
  BitWriter bits;
  int mcus = ((w + 8 * l.h - 1) / (8 * l.h)) * ((h + 8 * l.v - 1) / (8 * l.v));
  int predictor[3] = {}, n = 0;
  for (int m = 0; m < mcus; m++) {
    if (restart > 0 && m > 0 && m % restart == 0) {
      bits.Align();
      bits.Marker((uint8_t)(0xD0 + (m / restart - 1) % 8));
      predictor[0] = predictor[1] = predictor[2] = 0;
    }
    int counts[3] = {l.h * l.v, l.ch * l.cv, l.ch * l.cv};
    for (int c = 0; c < 3; c++) {
      for (int i = 0; i < counts[c]; i++, n++) {
        BlockCode block = TestBlock(n);
        block.dc = AbsoluteDc(n) - predictor[c];
        predictor[c] = AbsoluteDc(n);
        PutBlock(bits, block, c == 0 ? 0 : 1);
      }
    }
  }
  return b.Data(bits).Eoi().bytes();
}

const LayoutFactors k420 = {0x22, 0x11, 2, 2, 1, 1}, k444 = {0x11, 0x11, 1, 1, 1, 1},
                    k422 = {0x21, 0x11, 2, 1, 1, 1};

// The blocks of Baseline(w, h, l) in sequential scans of the component groups
// `groups` (frame indexes, each group in frame order), in that order: a group of one
// runs over the component's own block grid in raster order, a larger group over the
// MCUs. A restart marker every `restart` MCUs of each scan.
Bytes SequentialScans(int w, int h, LayoutFactors l, const std::vector<std::vector<int>>& groups,
                      int restart = 0) {
  StreamBuilder b = ColourHeader(w, h, l.luma, l.chroma);
  if (restart > 0) b.Segment(0xDD, {(uint8_t)(restart >> 8), (uint8_t)restart});
  const int hs[3] = {l.h, l.ch, l.ch}, vs[3] = {l.v, l.cv, l.cv};
  const int first[3] = {0, l.h * l.v, l.h * l.v + l.ch * l.cv};
  const int perMcu = l.h * l.v + 2 * l.ch * l.cv;
  const int mcuColumns = (w + 8 * l.h - 1) / (8 * l.h), mcuRows = (h + 8 * l.v - 1) / (8 * l.v);
  // The stream-order number Baseline gives the block at (x, y) of component c's grid.
  auto number = [&](int c, int x, int y) {
    int m = (y / vs[c]) * mcuColumns + x / hs[c];
    return m * perMcu + first[c] + (y % vs[c]) * hs[c] + x % hs[c];
  };
  for (const std::vector<int>& group : groups) {
    std::vector<std::pair<uint8_t, uint8_t>> names;
    for (int c : group) names.push_back({(uint8_t)(c + 1), (uint8_t)(c == 0 ? 0x00 : 0x11)});
    b.Scan(names);
    BitWriter bits;
    int predictor[3] = {}, unit = 0;
    auto put = [&](int c, int n) {
      BlockCode block = TestBlock(n);
      block.dc = AbsoluteDc(n) - predictor[c];
      predictor[c] = AbsoluteDc(n);
      PutBlock(bits, block, c == 0 ? 0 : 1);
    };
    auto startUnit = [&] {
      if (restart > 0 && unit > 0 && unit % restart == 0) {
        bits.Align();
        bits.Marker((uint8_t)(0xD0 + (unit / restart - 1) % 8));
        predictor[0] = predictor[1] = predictor[2] = 0;
      }
      unit++;
    };
    if (group.size() == 1) {
      int c = group[0];
      int columns = ((w * hs[c] + l.h - 1) / l.h + 7) / 8,
          rows = ((h * vs[c] + l.v - 1) / l.v + 7) / 8;
      for (int y = 0; y < rows; y++)
        for (int x = 0; x < columns; x++) {
          startUnit();
          put(c, number(c, x, y));
        }
    } else {
      for (int m = 0; m < mcuColumns * mcuRows; m++) {
        startUnit();
        for (int c : group)
          for (int i = 0; i < hs[c] * vs[c]; i++) put(c, m * perMcu + first[c] + i);
      }
    }
    b.Data(bits);
  }
  return b.Eoi().bytes();
}

Bytes Grey(int w, int h) {
  StreamBuilder b;
  b.Soi().Dqt(0, 2).TestTables().Frame(0xC0, w, h, {{1, 0x11, 0}}).Scan({{1, 0x00}});
  BitWriter bits;
  int blocks = ((w + 7) / 8) * ((h + 7) / 8), predictor = 0;
  for (int n = 0; n < blocks; n++) {
    BlockCode block = TestBlock(n);
    block.dc = AbsoluteDc(n) * 20 - predictor;
    predictor = AbsoluteDc(n) * 20;
    PutBlock(bits, block, 0);
  }
  return b.Data(bits).Eoi().bytes();
}

HGLOBAL Block(const Bytes& bytes) {
  return rastra_test::BlockFrom(bytes.empty() ? Bytes{0} : bytes);
}

std::string TempPath(const char* name) { return std::string(RASTRA_BINARY_DIR) + "/" + name; }

// Files written by a test, removed when it ends.
class TempFiles : public ::testing::EmptyTestEventListener {
 public:
  static std::vector<std::string>& paths() {
    static std::vector<std::string> list;
    return list;
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (const std::string& path : paths()) remove(path.c_str());
    paths().clear();
  }
};

const bool kTempFilesRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TempFiles);
  return true;
}();

std::string WriteFile(const char* name, const Bytes& bytes) {
  std::string path = TempPath(name);
  TempFiles::paths().push_back(path);
  FILE* f = fopen(path.c_str(), "wb");
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return path;
}

// The frame and scan of a tiny grey image, with `extra` segments after SOI.
Bytes GreyWith(const Bytes& extra) {
  Bytes grey = Grey(8, 8);
  grey.insert(grey.begin() + 2, extra.begin(), extra.end());
  return grey;
}

// Where the first frame header's marker starts.
size_t ScanFrame(const Bytes& s) {
  for (size_t i = 0; i + 1 < s.size(); i++)
    if (s[i] == 0xFF && (s[i + 1] == 0xC0 || s[i + 1] == 0xC2)) return i;
  return 0;
}

// Where the entropy-coded data of the last scan starts.
size_t ScanData(const Bytes& s) {
  size_t at = 0;
  for (size_t i = 0; i + 3 < s.size(); i++)
    if (s[i] == 0xFF && s[i + 1] == 0xDA) at = i + 2 + ((size_t)s[i + 2] << 8 | s[i + 3]);
  return at;
}

Bytes SegmentBytes(uint8_t marker, const Bytes& body) {
  return StreamBuilder().Segment(marker, body).bytes();
}

// ---- Layouts, sizes and cropping ------------------------------------------------

TEST(DecoderImage, OddSizesAreTheCropOfTheFullMcus) {
  // The same blocks as a 32 x 16 image: 17 x 9 keeps its top-left corner.
  Decoded full = DecodeWhole(Baseline(32, 16, k422));
  Decoded cropped = DecodeWhole(Baseline(17, 9, k422));
  ASSERT_EQ(0, full.status);
  ASSERT_EQ(0, cropped.status);
  ASSERT_EQ(17, cropped.image.width);
  ASSERT_EQ(9, cropped.image.height);
  for (int y = 0; y < 9; y++)
    for (int x = 0; x < 17 * 3; x++)
      ASSERT_EQ(full.image.bgr[(size_t)y * 32 * 3 + x], cropped.image.bgr[(size_t)y * 17 * 3 + x]);
  Decoded one = DecodeWhole(Baseline(1, 1, k420));
  ASSERT_EQ(0, one.status);
  Decoded sixteen = DecodeWhole(Baseline(16, 16, k420));
  EXPECT_EQ(Bytes(sixteen.image.bgr.begin(), sixteen.image.bgr.begin() + 3), one.image.bgr);
}

TEST(DecoderImage, GreyGivesEqualBlueGreenRed) {
  Decoded grey = DecodeWhole(Grey(20, 12));
  ASSERT_EQ(0, grey.status);
  bool varied = false;
  for (size_t i = 0; i < grey.image.bgr.size(); i += 3) {
    ASSERT_EQ(grey.image.bgr[i], grey.image.bgr[i + 1]);
    ASSERT_EQ(grey.image.bgr[i], grey.image.bgr[i + 2]);
    varied |= grey.image.bgr[i] != grey.image.bgr[0];
  }
  EXPECT_TRUE(varied);
}

// ---- Restart markers and other markers inside the data -------------------------

TEST(DecoderMarkers, RestartEveryMcuDecodesAsWithout) {
  Decoded plain = DecodeWhole(Baseline(48, 32, k420));
  ASSERT_EQ(0, plain.status);
  for (int interval : {1, 2, 5}) {
    Decoded restarted = DecodeWhole(Baseline(48, 32, k420, interval));
    ASSERT_EQ(0, restarted.status);
    EXPECT_EQ(plain.image, restarted.image) << interval;
  }
}

TEST(DecoderMarkers, BaselineUsesTables1ForChromaWhateverTheScanSays) {
  Decoded named = DecodeWhole(Baseline(32, 16, k444, 0, 0x11));
  Decoded zeros = DecodeWhole(Baseline(32, 16, k444, 0, 0x00));
  ASSERT_EQ(0, named.status);
  EXPECT_EQ(named.image, zeros.image);
}

// A 4:4:4 stream of two MCUs in which `marker` is written inside MCU 0's Cb block
// once its DC and enough AC terms have made the data byte-aligned, then `junk` bits
// of an unfinished code.
Bytes WithMarkerInCb(uint8_t marker, int junkBits, bool resetPredictors) {
  StreamBuilder b = ColourHeader(16, 8, 0x11, 0x11);
  b.Scan({{1, 0x00}, {2, 0x11}, {3, 0x11}});
  BitWriter bits;
  int predictor[3] = {};
  for (int m = 0, n = 0; m < 2; m++) {
    for (int c = 0; c < 3; c++, n++) {
      BlockCode block;
      block.dc = AbsoluteDc(n) * 10 + 5 - predictor[c];
      predictor[c] = AbsoluteDc(n) * 10 + 5;
      if (m == 0 && c == 1) {
        // DC code and value, then (0, 1) terms of 5 bits each until aligned.
        int used = bits.pending() + 4 + SizeOf(block.dc), terms = 0;
        while ((used + 5 * terms) % 8 != (8 - junkBits) % 8) terms++;
        for (int t = 0; t < terms; t++) block.ac.push_back({0, 1});
        BlockCode head = block;
        // Write the head without its end of block, then the marker, then the rest.
        int s = SizeOf(head.dc);
        bits.Put((uint32_t)(11 - s), 4);
        PutValue(bits, head.dc, s);
        for (auto term : head.ac) {
          bits.Put(1, 4);
          PutValue(bits, term.second, 1);
        }
        if (marker != 0) {
          bits.Put(0, junkBits);
          bits.Marker(marker);
        }
        if (resetPredictors) predictor[0] = predictor[1] = predictor[2] = 0;
        bits.Put(8, 4);  // (1, 1) term
        PutValue(bits, -1, 1);
        bits.Put(0, 4);  // end of block
        continue;
      }
      block.ac = {{2, 1}};
      PutBlock(bits, block, c == 0 ? 0 : 1);
    }
  }
  return b.Data(bits).Eoi().bytes();
}

TEST(DecoderMarkers, RestartInsideABlockResetsPredictorsAndTheCodeInHand) {
  // At a code boundary, and after two bits of an unfinished code, which are dropped.
  // The stream with the marker codes the DC values after it from predictors of 0.
  for (int junk : {0, 2}) {
    Decoded expected = DecodeWhole(WithMarkerInCb(0, junk, false));
    ASSERT_EQ(0, expected.status);
    Decoded restarted = DecodeWhole(WithMarkerInCb(0xD5, junk, true));
    ASSERT_EQ(0, restarted.status) << junk;
    EXPECT_EQ(expected.image, restarted.image) << junk;
  }
  // Without the predictors restarting, the same values would decode differently.
  EXPECT_FALSE(DecodeWhole(WithMarkerInCb(0xD5, 0, false)).image ==
               DecodeWhole(WithMarkerInCb(0, 0, false)).image);
}

// EOI and SOS met inside the data of a baseline stream stand for a data byte FF.
TEST(DecoderMarkers, EoiAndSosInsideBaselineDataReadAsFF) {
  Bytes stream = Baseline(48, 32, k420);
  size_t data = stream.size() - 2 - 40;  // well inside the entropy-coded data
  for (uint8_t marker : {0xD9, 0xDA}) {
    Bytes asMarker = stream, asData = stream;
    asMarker.insert(asMarker.begin() + (long)data, {0xFF, marker});
    asData.insert(asData.begin() + (long)data, {0xFF, 0x00});
    Decoded a = DecodeWhole(asMarker), b = DecodeWhole(asData);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.image, a.image);
  }
}

TEST(DecoderMarkers, OtherMarkerInsideTheDataFailsAndIsRecorded) {
  Bytes stream = Baseline(48, 32, k420);
  size_t at = stream.size() - 30;
  stream.insert(stream.begin() + (long)at, {0xFF, 0xC4});
  EXPECT_EQ(-11, DecodeWhole(stream).status);
  DWORD offset = 0;
  EXPECT_EQ(0xC4, JpgDecGetLastUexMarker(&offset));
  EXPECT_EQ(at + 2, offset);
  EXPECT_EQ(0xC4, JpgDecGetLastUexMarker(nullptr));
  // Right at the start of the first scan: FF 00 is data, anything else fails.
  Bytes start = Grey(8, 8);
  size_t scanData = ScanData(start);
  Bytes restart = start;
  restart.insert(restart.begin() + (long)scanData, {0xFF, 0xD0});
  EXPECT_EQ(-11, DecodeWhole(restart).status);
  EXPECT_EQ(0xD0, JpgDecGetLastUexMarker(&offset));
  EXPECT_EQ(scanData + 2, offset);
}

// At the end of the data the reader reads its current byte again: a stream cut
// short decodes as if its last byte were repeated.
// Data that end inside the entropy-coded data: the block in hand is finished as if
// the last byte came again, every block after it is left zero (mid-grey), the
// decode succeeds and the early end is recorded.
TEST(DecoderMarkers, EndOfDataRepeatsTheCurrentByteForItsBlockAndLeavesTheRestGrey) {
  Bytes stream = Baseline(64, 32, k420);
  ASSERT_EQ(0, DecodeWhole(stream).status);
  EXPECT_EQ(0, JpgDecGetDamage());
  int compared = 0;
  for (size_t cut = stream.size() - 60; cut < stream.size() - 2; cut += 3) {
    Bytes shortened(stream.begin(), stream.begin() + (long)cut);
    uint8_t last = shortened.back();
    bool escaped = last == 0x00 && shortened.size() >= 2 && shortened[shortened.size() - 2] == 0xFF;
    if (last == 0xFF || escaped) continue;
    Bytes repeated = shortened;
    repeated.insert(repeated.end(), 600, last);
    Decoded b = DecodeWhole(repeated), a = DecodeWhole(shortened);
    ASSERT_EQ(0, a.status) << cut;
    EXPECT_EQ(RASTRA_JPEG_DATA_ENDED, JpgDecGetDamage()) << cut;
    // The repeated bytes may make an invalid code in a later block, which the cut
    // stream never reads.
    if (b.status != 0) continue;
    // The MCUs (16 x 16, four to a row) agree up to the one the data end in; every
    // MCU after it is all grey.
    auto mcuBytes = [](const Image& image, int m) {
      Bytes bytes;
      for (int y = 16 * (m / 4); y < 16 * (m / 4 + 1); y++) {
        auto row = image.bgr.begin() + (ptrdiff_t)(y * 64 + 16 * (m % 4)) * 3;
        bytes.insert(bytes.end(), row, row + 48);
      }
      return bytes;
    };
    int m = 0;
    while (m < 8 && mcuBytes(a.image, m) == mcuBytes(b.image, m)) m++;
    for (m++; m < 8; m++) EXPECT_EQ(Bytes(16 * 48, 128), mcuBytes(a.image, m)) << cut << " " << m;
    compared++;
  }
  EXPECT_GT(compared, 5);
}

// ---- Progressive ---------------------------------------------------------------

// The symbol index of (run, size) in the tests' AC table.
int AcIndex(int run, int size) {
  uint8_t symbol = (uint8_t)(run << 4 | size);
  int index = 0;
  while (AcSymbols()[(size_t)index] != symbol) index++;
  return index;
}

// A luma AC refinement of TestBlock(n) whose first scan had Al = 1 (values halved
// toward zero): the lowest bit of each coefficient that was nonzero already (sent as
// the coefficient is passed), and the new coefficients of magnitude 1, each as a
// run of the positions still zero before it and its sign; then end of band.
void PutAcRefinement(BitWriter& bits, const BlockCode& block) {
  std::vector<int> pending;  // correction bits to send after the next sign
  int k = 1, zeros = 0;
  for (auto [run, value] : block.ac) {
    zeros += run;
    k += run;
    int magnitude = value < 0 ? -value : value;
    if (magnitude >= 2) {
      pending.push_back(magnitude & 1);
    } else {
      bits.Put((uint32_t)AcIndex(zeros, 1), 4);
      bits.Put(value > 0 ? 1 : 0, 1);
      for (int bit : pending) bits.Put((uint32_t)bit, 1);
      pending.clear();
      zeros = 0;
    }
    k++;
  }
  bits.Put(0, 4);  // end of band, then the corrections left
  for (int bit : pending) bits.Put((uint32_t)bit, 1);
}

// The blocks of Baseline(32, 32, k420) as a progressive stream: DC of all
// components, luma AC in the raster order of its block grid, Cb AC, Cr AC. With
// `successive`, DC and luma AC come in two passes: first without their lowest bit
// (Al = 1), then a DC refinement of all components and a luma AC refinement.
Bytes Progressive(bool successive, bool luma64 = true) {
  StreamBuilder b = ColourHeader(32, 32, 0x22, 0x11, 0xC2);
  const int mcus = 4;
  const int al = successive ? 1 : 0;
  auto number = [](int mcu, int block) { return mcu * 6 + block; };
  b.Scan({{1, 0x00}, {2, 0x11}, {3, 0x11}}, 0, 0, al);
  {
    BitWriter bits;
    int predictor[3] = {};
    for (int m = 0; m < mcus; m++) {
      for (int i = 0; i < 6; i++) {
        int c = i < 4 ? 0 : i - 3, n = number(m, i);
        int dc = AbsoluteDc(n) >> al;  // the point transform of DC: arithmetic shift
        int diff = dc - predictor[c];
        predictor[c] = dc;
        int s = SizeOf(diff);
        bits.Put((uint32_t)(c == 0 ? s : 11 - s), 4);
        PutValue(bits, diff, s);
      }
    }
    b.Data(bits);
  }
  auto acScan = [&](int id, const std::vector<int>& numbers, int se, int shift) {
    b.Scan({{(uint8_t)id, (uint8_t)(id == 1 ? 0x00 : 0x11)}}, 1, se, shift);
    BitWriter bits;
    for (int n : numbers) {
      BlockCode block = TestBlock(n);
      int k = 1, zeros = 0;
      for (auto [run, value] : block.ac) {
        k += run;
        if (k > se) break;
        // The point transform of AC divides toward zero; what becomes 0 is run.
        int sent = value < 0 ? -(-value >> shift) : value >> shift;
        zeros += run;
        if (sent != 0) {
          bits.Put((uint32_t)AcIndex(zeros, SizeOf(sent)), 4);
          PutValue(bits, sent, SizeOf(sent));
          zeros = 0;
        } else {
          zeros++;
        }
        k++;
      }
      if (k <= se || zeros > 0) bits.Put(0, 4);
    }
    b.Data(bits);
  };
  std::vector<int> luma, cb, cr;
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) luma.push_back(number((r / 2) * 2 + c / 2, (r % 2) * 2 + c % 2));
  for (int m = 0; m < mcus; m++) {
    cb.push_back(number(m, 4));
    cr.push_back(number(m, 5));
  }
  acScan(1, luma, luma64 ? 63 : 62, al);
  acScan(2, cb, 63, 0);
  acScan(3, cr, 63, 0);
  if (successive) {
    b.Scan({{1, 0x00}, {2, 0x11}, {3, 0x11}}, 0, 0, 0x10);
    BitWriter dcBits;
    for (int m = 0; m < mcus; m++)
      for (int i = 0; i < 6; i++) dcBits.Put((uint32_t)(AbsoluteDc(number(m, i)) & 1), 1);
    b.Data(dcBits);
    b.Scan({{1, 0x00}}, 1, 63, 0x10);
    BitWriter acBits;
    for (int n : luma) PutAcRefinement(acBits, TestBlock(n));
    b.Data(acBits);
  }
  return b.Eoi().bytes();
}

TEST(DecoderProgressive, SpectralSelectionGivesTheBaselineImage) {
  Decoded baseline = DecodeWhole(Baseline(32, 32, k420));
  Decoded progressive = DecodeWhole(Progressive(false));
  ASSERT_EQ(0, baseline.status);
  ASSERT_EQ(0, progressive.status);
  EXPECT_EQ(baseline.image, progressive.image);
}

TEST(DecoderProgressive, SuccessiveApproximationGivesTheBaselineImage) {
  Decoded baseline = DecodeWhole(Baseline(32, 32, k420));
  Decoded successive = DecodeWhole(Progressive(true));
  ASSERT_EQ(0, successive.status);
  EXPECT_EQ(baseline.image, successive.image);
}

// Progress is the share of the luma bits delivered (64 positions of 8 bit planes),
// counted out over each scan's MCUs, below 100 until the end message.
TEST(DecoderProgressive, ProgressFollowsTheLumaBits) {
  rastra_test::ProgressRecorder recorder;
  RastraSetProcess(recorder.window(), 7, 1);
  ASSERT_EQ(0, DecodeWhole(Progressive(false)).status);
  // DC: 8 of 512 units; luma AC: 504 more over 4 MCUs, reaching 512 (held at 99).
  EXPECT_EQ(std::vector<int>({0, 26, 50, 75, 99, 100}), recorder.percents());
  recorder.clear();
  RastraSetProcess(recorder.window(), 7, 1);
  ASSERT_EQ(0, DecodeWhole(Progressive(true)).status);
  // DC and luma AC without their lowest plane (7 + 441 units), the DC refinement
  // (1), the luma AC refinement (63).
  EXPECT_EQ(std::vector<int>({0, 22, 44, 65, 87, 93, 99, 100}), recorder.percents());
}

// More scans than an image may have are refused as soon as the one too many is read:
// more than 1000 (10 blocks in each MCU, the most, and scans of one of them), or
// scans that visit each block more than 100 times over (grey: 100 scans).
TEST(DecoderProgressive, MoreThan1000ScansOrVisitsOfEachBlockAreRefused) {
  auto stream = [](uint8_t luma, uint8_t id, int scans) {
    StreamBuilder b = ColourHeader(8, 8, luma, 0x11, 0xC2);
    for (int i = 0; i < scans; i++) {
      b.Scan({{id, id == 1 ? 0x00 : 0x11}}, 0, 0, 0);
      BitWriter bits;
      bits.Put(id == 1 ? 0 : 11, 4);  // DC difference 0
      b.Data(bits);
    }
    return b.Eoi().bytes();
  };
  EXPECT_EQ(0, DecodeWhole(stream(0x24, 2, 1000)).status);
  EXPECT_EQ(-13, DecodeWhole(stream(0x24, 2, 1001)).status);
  EXPECT_EQ(0, DecodeWhole(stream(0x11, 2, 300)).status);
  EXPECT_EQ(-13, DecodeWhole(stream(0x11, 2, 301)).status);
  Bytes grey =
      StreamBuilder().Soi().Dqt(0, 2).TestTables().Frame(0xC2, 8, 8, {{1, 0x11, 0}}).bytes();
  auto greyScans = [&grey](int scans) {
    StreamBuilder b;
    b.Raw(grey);
    for (int i = 0; i < scans; i++) b.Scan({{1, 0x00}}, 0, 0, 0).Raw({0x0F});
    return b.Eoi().bytes();
  };
  EXPECT_EQ(0, DecodeWhole(greyScans(100)).status);
  EXPECT_EQ(-13, DecodeWhole(greyScans(101)).status);
}

// The tolerant decode of viewers: a fault in the entropy-coded data or an early end
// ends the reading, not the decode, and says which; the plain decode is as before.
struct Tolerant {
  int status = 99, damage = 99;
  Image image;
};

Tolerant DecodeTolerant(const Bytes& stream) {
  Tolerant result;
  HGLOBAL block = rastra_test::BlockFrom(stream);
  int width = -1, height = -1;
  HGLOBAL dib = JpgDecMainHGLOBALTolerant(block, (int)stream.size(), &width, &height,
                                          &result.status, &result.damage);
  GlobalFree(block);
  if (dib != nullptr) {
    result.image = ImageOf(dib);
    GlobalFree(dib);
  }
  return result;
}

Bytes Inserted(Bytes stream, size_t at, const Bytes& what) {
  stream.insert(stream.begin() + (ptrdiff_t)at, what.begin(), what.end());
  return stream;
}

TEST(DecoderTolerant, FaultsInTheDataEndTheReadingAndAreNamed) {
  Bytes baseline = Baseline(64, 32, k420), progressive = Progressive(true);
  size_t middle = ScanData(baseline) + (baseline.size() - ScanData(baseline)) / 2;
  Bytes precision12 = baseline;
  precision12[ScanFrame(baseline) + 4] = 12;
  struct Case {
    const char* name;
    Bytes stream;
    int plain, status, damage;
  } cases[] = {
      {"whole", baseline, 0, 0, 0},
      {"cut", Bytes(baseline.begin(), baseline.begin() + (ptrdiff_t)middle), 0, 0, -18},
      {"invalid codes", Inserted(baseline, middle, {0xFF, 0, 0xFF, 0, 0xFF, 0}), -14, 0, -14},
      {"unexpected marker", Inserted(baseline, middle, {0xFF, 0xC8}), -11, 0, -11},
      {"progressive cut inside a scan",
       Bytes(progressive.begin(), progressive.begin() + (ptrdiff_t)(progressive.size() * 3 / 4)),
       -13, 0, -18},
      {"progressive without EOI", Bytes(progressive.begin(), progressive.end() - 2), -13, 0, -18},
      {"header fault", precision12, -13, -13, 0},
  };
  Image whole = DecodeWhole(baseline).image, wholeProgressive = DecodeWhole(progressive).image;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded plain = DecodeWhole(c.stream);
    EXPECT_EQ(c.plain, plain.status);
    Tolerant tolerant = DecodeTolerant(c.stream);
    EXPECT_EQ(c.status, tolerant.status);
    EXPECT_EQ(c.damage, tolerant.damage);
    EXPECT_EQ(c.damage, JpgDecGetDamage());
    if (c.plain == 0) {
      EXPECT_EQ(plain.image, tolerant.image) << "the same picture both ways";
    }
    if (c.status != 0) continue;
    if (c.stream[ScanFrame(c.stream) + 1] == 0xC2) continue;  // the scans so far: softer
    // The first MCU row is read before any fault; the last MCU is grey.
    ASSERT_EQ(whole.bgr.size(), tolerant.image.bgr.size());
    size_t mcuRow = (size_t)16 * whole.width * 3;
    EXPECT_TRUE(std::equal(whole.bgr.begin(), whole.bgr.begin() + (ptrdiff_t)mcuRow,
                           tolerant.image.bgr.begin()));
    if (c.damage != 0) {
      EXPECT_EQ(Bytes(16 * 3, 128),
                Bytes(tolerant.image.bgr.end() - 16 * 3, tolerant.image.bgr.end()));
    }
  }
  EXPECT_EQ(wholeProgressive, DecodeTolerant(cases[5].stream).image)
      << "every scan is there without the EOI";
  // The damage pointer may be null.
  HGLOBAL block = rastra_test::BlockFrom(baseline);
  int status = 99;
  HGLOBAL dib =
      JpgDecMainHGLOBALTolerant(block, (int)baseline.size(), nullptr, nullptr, &status, nullptr);
  EXPECT_EQ(0, status);
  GlobalFree(dib);
  GlobalFree(block);
}

// A hostile scan may name one component four times: an MCU of the scan then has
// four times the blocks of the frame's MCU (here 4 x 8), all undone together when
// the data runs out inside it.
TEST(DecoderProgressive, AScanNamingAComponentFourTimes) {
  StreamBuilder b;
  b.Soi().Dqt(0, 2).Dqt(1, 3).TestTables();
  b.Frame(0xC2, 32, 16, {{1, 0x42, 0}, {2, 0x11, 1}, {3, 0x11, 1}});
  b.Scan({{1, 0x00}, {1, 0x00}, {1, 0x00}, {1, 0x00}}, 0, 0, 0);
  BitWriter bits;
  for (int n = 0; n < 32; n++)
    bits.Put((uint32_t)SizeOf(n % 3), 4), PutValue(bits, n % 3, SizeOf(n % 3));
  Bytes stream = b.Data(bits).Eoi().bytes();
  Decoded whole = DecodeWhole(stream);
  ASSERT_EQ(0, whole.status);
  std::vector<size_t> cuts;
  for (size_t i = 1; i < stream.size(); i++) cuts.push_back(i);
  Decoded chunked = DecodeChunked(stream, cuts);
  ASSERT_EQ(0, chunked.status);
  EXPECT_EQ(whole.image, chunked.image);
}

// Sequential frames in several scans give the picture of the same blocks in one
// scan: each component alone or two together, in any order, with restarts, and
// chunked at every split point.
TEST(DecoderScans, SequentialScansGiveTheSingleScanPicture) {
  using Groups = std::vector<std::vector<int>>;
  const LayoutFactors k420Chroma21 = {0x22, 0x21, 2, 2, 2, 1};
  for (LayoutFactors l : {k420, k444, k422, k420Chroma21}) {
    Image single = DecodeWhole(Baseline(40, 24, l)).image;
    for (const Groups& groups : {Groups{{0}, {1}, {2}}, Groups{{2}, {0}, {1}}, Groups{{1, 2}, {0}},
                                 Groups{{0}, {1, 2}}, Groups{{0, 2}, {1}}}) {
      for (int restart : {0, 1, 2}) {
        Bytes stream = SequentialScans(40, 24, l, groups, restart);
        std::string what = std::to_string(l.luma) + "/" + std::to_string(l.chroma) + ", " +
                           std::to_string(groups.size()) + " scans, first " +
                           std::to_string(groups[0][0]) + ", restart " + std::to_string(restart);
        Decoded decoded = DecodeWhole(stream);
        ASSERT_EQ(0, decoded.status) << what;
        EXPECT_EQ(single, decoded.image) << what;
        for (size_t cut = 1; cut < stream.size(); cut += 7) {
          Decoded chunked = DecodeChunked(stream, {cut});
          ASSERT_EQ(0, chunked.status) << what << ", cut at " << cut;
          ASSERT_EQ(single, chunked.image) << what << ", cut at " << cut;
        }
      }
    }
  }
}

// Colour conversion takes the inverse-DCT samples as they are: a luma sample below
// the range is not clamped before chroma is added (libjpeg-turbo clamps it first,
// so its pixel differs; streams whose coefficients take samples out of range, as
// jpeg_prog444_diverges.jpg's do, decode differently there for that reason alone).
TEST(DecoderImage, ColourConversionTakesUnclampedSamples) {
  StreamBuilder b = ColourHeader(8, 8, 0x11, 0x11);
  b.Scan({{1, 0x00}, {2, 0x11}, {3, 0x11}});
  BitWriter bits;
  const int dc[3] = {-600, 300, 0};  // times the tables' 2, 3, 3
  for (int c = 0; c < 3; c++) {
    BlockCode block;
    block.dc = dc[c];
    PutBlock(bits, block, c == 0 ? 0 : 1);
  }
  Decoded decoded = DecodeWhole(b.Data(bits).Eoi().bytes());
  ASSERT_EQ(0, decoded.status);
  // A DC-only block's samples: the row pass, then the column pass with its rounding.
  auto sample = [](int coefficient) {
    int row = coefficient * 8 * 23169 >> 16;
    return (23169 * row + (1 << 18)) >> 19;
  };
  int y = sample(-600 * 2), cb = sample(300 * 3);
  ASSERT_LT(y + 128, 0);
  int blue = ((y + 128) * 65536 + 115999 * cb) >> 16;
  ASSERT_GT(blue, 0);
  EXPECT_EQ(blue, decoded.image.bgr[0]);
  EXPECT_EQ(0, decoded.image.bgr[2]);  // red: no chroma to lift it
}

// Four-component frames, CMYK (Adobe transform 0) and YCCK (2), of one block each
// holding a DC value alone: the stored values are the samples level-shifted (YCCK:
// 255 minus the red, green, blue of its YCbCr), inverted inks as Adobe's
// applications store them, and red = c k / 255 rounded down, as ImageMagick shows
// them. Exact on every target.
TEST(DecoderColourSpace, FourComponentFramesGiveImageMagicksPixels) {
  auto sample = [](int coefficient) {  // a DC-only block's samples
    int row = coefficient * 8 * 23169 >> 16;
    return (23169 * row + (1 << 18)) >> 19;
  };
  auto level = [](int v) { return v + 128 < 0 ? 0 : v + 128 > 255 ? 255 : v + 128; };
  const int dc[4] = {100, -200, 30, 250};  // times the table's 2
  for (int transform : {0, 2, -1}) {
    SCOPED_TRACE(transform);
    StreamBuilder b;
    b.Soi().Dqt(0, 2).TestTables();
    if (transform >= 0)
      b.Segment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, (uint8_t)transform});
    b.Frame(0xC0, 8, 8, {{'C', 0x11, 0}, {'M', 0x11, 0}, {'Y', 0x11, 0}, {'K', 0x11, 0}});
    b.Scan({{'C', 0x00}, {'M', 0x00}, {'Y', 0x00}, {'K', 0x00}});
    BitWriter bits;
    for (int c = 0; c < 4; c++) {
      BlockCode block;
      block.dc = dc[c];
      PutBlock(bits, block, 0);
    }
    Decoded decoded = DecodeWhole(b.Data(bits).Eoi().bytes());
    ASSERT_EQ(0, decoded.status);
    int s[4];
    for (int c = 0; c < 4; c++) s[c] = sample(dc[c] * 2);
    int stored[3];
    if (transform == 2) {
      int luma = (s[0] + 128) * 65536;
      stored[0] = 255 - level(((luma + 91881 * s[2]) >> 16) - 128);
      stored[1] = 255 - level(((luma - 22525 * s[1] - 46812 * s[2]) >> 16) - 128);
      stored[2] = 255 - level(((luma + 115999 * s[1]) >> 16) - 128);
    } else {
      for (int c = 0; c < 3; c++) stored[c] = level(s[c]);
    }
    int k = level(s[3]);
    Bytes expected;
    for (int i = 0; i < 64; i++)
      for (int c = 2; c >= 0; c--) expected.push_back((uint8_t)(stored[c] * k / 255));
    EXPECT_EQ(expected, decoded.image.bgr);
  }
}

// A multi-scan stream cut inside its second scan: as a progressive one, the plain
// decode refuses it (-13), the tolerant one names the early end and shows what was
// read, the blocks after the end left zero.
TEST(DecoderTolerant, ACutMultiScanStreamShowsWhatWasRead) {
  Bytes whole = SequentialScans(40, 24, k444, {{0}, {1}, {2}});
  // The second scan's header: the cut falls in the middle of its data.
  size_t second = 0;
  for (size_t i = 2, seen = 0; i + 1 < whole.size(); i++)
    if (whole[i] == 0xFF && whole[i + 1] == 0xDA && ++seen == 2) second = i;
  ASSERT_NE(0u, second);
  size_t third = second + 2;
  while (!(whole[third] == 0xFF && whole[third + 1] == 0xDA)) third++;
  Bytes cut(whole.begin(), whole.begin() + (ptrdiff_t)((second + third) / 2));
  EXPECT_EQ(-13, DecodeWhole(cut).status);
  Tolerant tolerant = DecodeTolerant(cut);
  EXPECT_EQ(0, tolerant.status);
  EXPECT_EQ(-18, tolerant.damage);
  // Where the second scan was not read (the last MCU row), the pixels are those of
  // the luma scan alone.
  Bytes lumaOnly(whole.begin(), whole.begin() + (ptrdiff_t)second);
  lumaOnly.insert(lumaOnly.end(), {0xFF, 0xD9});
  Decoded first = DecodeWhole(lumaOnly);
  ASSERT_EQ(0, first.status);
  size_t lastRow = (size_t)16 * 40 * 3;
  EXPECT_TRUE(std::equal(first.image.bgr.begin() + (ptrdiff_t)lastRow, first.image.bgr.end(),
                         tolerant.image.bgr.begin() + (ptrdiff_t)lastRow));
  EXPECT_FALSE(DecodeWhole(whole).image == tolerant.image);
}

TEST(DecoderProgress, BaselineReportsByMcus) {
  rastra_test::ProgressRecorder recorder;
  RastraSetProcess(recorder.window(), 9, 1);
  ASSERT_EQ(0, DecodeWhole(Baseline(160, 16, k420)).status);  // 10 MCUs
  EXPECT_EQ(std::vector<int>({0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}), recorder.percents());
  recorder.clear();
  ASSERT_EQ(0, DecodeWhole(Baseline(160, 16, k420)).status);
  EXPECT_TRUE(recorder.percents().empty());  // one-shot
}

// ---- Incremental decoding ------------------------------------------------------

TEST(DecoderChunks, EverySplitPointGivesTheWholeDecode) {
  for (const Bytes& stream : {Baseline(40, 24, k420, 2), Progressive(true)}) {
    Decoded whole = DecodeWhole(stream);
    ASSERT_EQ(0, whole.status);
    for (size_t cut = 1; cut < stream.size(); cut++) {
      Decoded chunked = DecodeChunked(stream, {cut});
      ASSERT_EQ(0, chunked.status) << cut;
      ASSERT_EQ(whole.image, chunked.image) << cut;
    }
    std::vector<size_t> bytes;
    for (size_t i = 1; i < stream.size(); i++) bytes.push_back(i);
    EXPECT_EQ(whole.image, DecodeChunked(stream, bytes).image);
  }
}

TEST(DecoderChunks, FewerThan512UnreadBytesWaitForTheLastData) {
  Bytes stream = Baseline(48, 32, k420);
  ASSERT_GT(stream.size(), 400u);
  ASSERT_LT(stream.size(), 612u);
  rastra_test::ProgressRecorder recorder;
  RastraSetProcess(recorder.window(), 3, 1);
  HGLOBAL image = nullptr;
  HGLOBAL first = Block(Bytes(stream.begin(), stream.begin() + 100));
  HGLOBAL rest = Block(Bytes(stream.begin() + 100, stream.end()));
  EXPECT_EQ(0, JpgDecFirst(first, 100, &image));
  EXPECT_EQ(0, JpgDecNext(rest, (int)stream.size() - 100, 0, &image));
  EXPECT_TRUE(recorder.percents().empty());  // not even set up: nothing decoded
  EXPECT_EQ(1, JpgDecNext(nullptr, 0, 1, &image));
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(DecodeWhole(stream).image, ImageOf(image));
  GlobalFree(image);
  GlobalFree(first);
  GlobalFree(rest);
}

TEST(DecoderChunks, BusyAbortAndMisuse) {
  Bytes stream = Baseline(64, 64, k420);
  HGLOBAL block = Block(stream);
  HGLOBAL image = nullptr;
  ASSERT_EQ(0, JpgDecFirst(block, 50, &image));
  EXPECT_EQ(-17, JpgDecFirst(block, 50, &image));
  int status = 0;
  EXPECT_EQ(nullptr, JpgDecMainHGLOBAL(block, (int)stream.size(), nullptr, nullptr, &status));
  EXPECT_EQ(-17, status);
  EXPECT_EQ(-16, JpgDecNext(nullptr, 0, -1, &image));
  EXPECT_EQ(nullptr, image);
  // Ended: nothing to continue, and a new decode may start.
  EXPECT_EQ(-3, JpgDecNext(block, 10, 0, &image));
  ASSERT_EQ(0, JpgDecFirst(block, 50, &image));
  EXPECT_EQ(-3, JpgDecNext(nullptr, 0, 0, &image));  // no data, not the last: ends it
  EXPECT_EQ(-3, JpgDecNext(nullptr, 0, 1, &image));
  EXPECT_EQ(-3, JpgDecFirst(nullptr, 10, &image));
  EXPECT_EQ(-1, JpgDecFirst(block, -1, &image));
  EXPECT_EQ(-1, JpgDecFirst(block, (int)stream.size() + 1, &image));  // past the block
  // An encode in progress holds the busy flag too.
  rastra_test::DibHolder picture(rastra_test::MakeDib({16, 16, 24, {}, {}, {}}));
  int encodeStatus = 0;
  HGLOBAL encoding = JpgCodFirst(picture, 0, 0, 16, 16, 1, &encodeStatus);
  if (encoding != nullptr) {
    EXPECT_EQ(-17, JpgDecFirst(block, (int)stream.size(), &image));
    EXPECT_EQ(-3, JpgDecNext(block, 10, 0, &image));  // leaves the encoder's flag alone
    DWORD values[7] = {};
    EXPECT_EQ(-17, JpgDecGetSpecEx("any.jpg", values));  // it would share the codec's state
    EXPECT_EQ(-16, JpgCodNext(-1, nullptr));
  }
  GlobalFree(block);
}

// ---- Parsing ---------------------------------------------------------------------

struct HeaderCase {
  const char* name;
  Bytes stream;
  int status;
};

std::ostream& operator<<(std::ostream& out, const HeaderCase& c) { return out << c.name; }

Bytes ReplaceFrame(const Bytes& frameBody) {
  StreamBuilder b;
  b.Soi().Dqt(0, 2).TestTables().Segment(0xC0, frameBody).Scan({{1, 0x00}});
  return b.Raw({0x00, 0x00}).Eoi().bytes();
}

// A grey 8 x 8 stream of one scan with the given SOS body, its data two zero bytes
// (DC difference 0, end of block).
Bytes GreyScan(uint8_t frameMarker, const Bytes& scanBody) {
  StreamBuilder b;
  b.Soi().Dqt(0, 2).TestTables().Frame(frameMarker, 8, 8, {{1, 0x11, 0}});
  return b.Segment(0xDA, scanBody).Raw({0x00, 0x00}).Eoi().bytes();
}

// A progressive colour stream whose first scan is the given SOS body (its data
// good for no scan of three components).
Bytes ColourProgressiveScan(const Bytes& scanBody) {
  StreamBuilder b = ColourHeader(8, 8, 0x11, 0x11, 0xC2);
  return b.Segment(0xDA, scanBody).Raw({0x00, 0x00}).Eoi().bytes();
}

std::vector<HeaderCase> HeaderCases() {
  Bytes grey = Grey(8, 8);
  Bytes oversubscribed = {0x00};  // three codes of one bit
  for (int i = 0; i < 16; i++) oversubscribed.push_back(i == 0 ? 3 : 0);
  oversubscribed.insert(oversubscribed.end(), {0, 1, 2});
  Bytes allOnesUsed = {0x00};  // two codes of one bit: 0 and 1, a full code
  for (int i = 0; i < 16; i++) allOnesUsed.push_back(i == 0 ? 2 : 0);
  allOnesUsed.insert(allOnesUsed.end(), {0, 1});
  Bytes app1(65533, 0x41);
  Bytes overflow = {0x00};  // DC table whose counts add up to 17
  for (int i = 0; i < 16; i++) overflow.push_back(i == 3 ? 17 : 0);
  overflow.insert(overflow.end(), 17, 0);
  Bytes shortDht = {0x10, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2};  // 5 promised
  Bytes dqt16 = {0x10};
  dqt16.insert(dqt16.end(), 128, 1);
  Bytes longDqt = {0x00};
  longDqt.insert(longDqt.end(), 2100, 1);
  Bytes fiveComponents = {5, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 63, 0};
  return {
      {"plain", grey, 0},
      {"fillBytesBeforeAMarker", GreyWith({0xFF, 0xFF}), 0},
      {"app1Skipped", GreyWith(SegmentBytes(0xE1, app1)), 0},
      {"emptyComment", GreyWith({0xFF, 0xFE, 0x00, 0x02}), 0},
      {"emptyApp0", GreyWith({0xFF, 0xE0, 0x00, 0x02}), -13},
      {"emptyDnl", GreyWith({0xFF, 0xDC, 0x00, 0x02}), -13},
      {"lengthBelowTwo", GreyWith({0xFF, 0xE0, 0x00, 0x01}), -13},
      {"noSoi", Bytes(grey.begin() + 2, grey.end()), -10},
      {"empty", {}, -10},
      {"eoiBeforeScan", StreamBuilder().Soi().Dqt(0, 2).Eoi().bytes(), -12},
      {"sof1DecodesAsBaseline",
       [] {
         Bytes g = Grey(8, 8);
         g[ScanFrame(g) + 1] = 0xC1;
         return g;
       }(),
       0},
      {"sof3", StreamBuilder().Soi().Segment(0xC3, {8, 0, 8, 0, 8, 1, 1, 0x11, 0}).bytes(), -19},
      {"greySampled22", ReplaceFrame({8, 0, 8, 0, 8, 1, 1, 0x22, 0}), 0},
      {"greySampled41", ReplaceFrame({8, 0, 8, 0, 8, 1, 1, 0x41, 0}), 0},
      {"greyAnyId",
       StreamBuilder()
           .Soi()
           .Dqt(0, 2)
           .TestTables()
           .Frame(0xC0, 8, 8, {{200, 0x11, 0}})
           .Scan({{200, 0x00}})
           .Raw({0x00, 0x00})
           .Eoi()
           .bytes(),
       0},
      {"scanIdNotInTheFrame", ReplaceFrame({8, 0, 8, 0, 8, 1, 7, 0x11, 0}), -13},
      {"chromaNotAWholeRatio", ReplaceFrame({8, 0, 8, 0, 8, 3, 1, 0x11, 0, 2, 0x21, 1, 3, 0x21, 1}),
       -13},
      {"chromaRatioBothWays", ReplaceFrame({8, 0, 8, 0, 8, 3, 1, 0x21, 0, 2, 0x12, 1, 3, 0x11, 1}),
       -13},
      {"factor5", ReplaceFrame({8, 0, 8, 0, 8, 3, 1, 0x51, 0, 2, 0x11, 1, 3, 0x11, 1}), -13},
      // Four components have no legacy ids: 1, 2, 3, 3 repeats a label.
      {"fourComponentsRepeatingAnId",
       ReplaceFrame({8, 0, 8, 0, 8, 4, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1, 3, 0x11, 1}), -13},
      {"factor0", ReplaceFrame({8, 0, 8, 0, 8, 3, 1, 0x20, 0, 2, 0x11, 1, 3, 0x11, 1}), -13},
      {"elevenBlocksPerMcu", ReplaceFrame({8, 0, 8, 0, 8, 3, 1, 0x33, 0, 2, 0x11, 1, 3, 0x11, 1}),
       -13},
      {"duplicateLabelIds", ReplaceFrame({8, 0, 8, 0, 8, 3, 9, 0x11, 0, 9, 0x11, 1, 1, 0x11, 1}),
       -13},
      {"precision12", ReplaceFrame({12, 0, 8, 0, 8, 1, 1, 0x11, 0}), -13},
      {"twoComponents", ReplaceFrame({8, 0, 8, 0, 8, 2, 1, 0x11, 0, 2, 0x11, 0}), -13},
      {"quantTable4", ReplaceFrame({8, 0, 8, 0, 8, 1, 1, 0x11, 4}), -13},
      {"widthZero", ReplaceFrame({8, 0, 8, 0, 0, 1, 1, 0x11, 0}), -13},
      {"heightZero", ReplaceFrame({8, 0, 0, 0, 8, 1, 1, 0x11, 0}), -13},
      {"frameTooShort", ReplaceFrame({8, 0, 8, 0, 8, 3, 1, 0x22, 0}), -13},
      {"hugeImage", ReplaceFrame({8, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 0x11, 0}), -2},
      {"scanBeforeFrame",
       StreamBuilder().Soi().TestTables().Scan({{1, 0x00}}).Raw({0, 0}).Eoi().bytes(), -13},
      {"scanOfFiveComponents", GreyWith(SegmentBytes(0xDA, fiveComponents)), -13},
      {"scanTable4", GreyWith(SegmentBytes(0xDA, {1, 1, 0x40, 0, 63, 0})), -13},
      {"dhtCountOverflow", GreyWith(SegmentBytes(0xC4, overflow)), -13},
      {"dhtCodesOverflowTheirLength", GreyWith(SegmentBytes(0xC4, oversubscribed)), -13},
      {"dhtFullCodeKept", GreyWith(SegmentBytes(0xC4, allOnesUsed)), 0},
      {"scanLengthAsItsCount", GreyScan(0xC0, {1, 1, 0x00, 0, 63, 0}), 0},
      {"scanLongerThanItsCount", GreyScan(0xC0, {1, 1, 0x00, 0, 0, 0, 63, 0}), -13},
      {"scanShorterThanItsCount", GreyScan(0xC0, {3, 1, 0x00, 0, 63, 0}), -13},
      {"scanOfNoComponentsPassedOver", GreyScan(0xC2, {0, 0, 63, 0}), 0},
      {"scanOfNoComponentsTooLong", GreyScan(0xC2, {0, 0, 0, 63, 0}), -13},
      // Sequential scans keep other decoders' leniency about their last three bytes.
      {"baselineScanBandIgnored", GreyScan(0xC0, {1, 1, 0x00, 0, 0, 0}), 0},
      {"baselineScanApproximationIgnored", GreyScan(0xC0, {1, 1, 0x00, 226, 5, 0x37}), 0},
      {"progressiveDc", GreyScan(0xC2, {1, 1, 0x00, 0, 0, 0}), 0},
      {"progressiveDcWithAcBand", GreyScan(0xC2, {1, 1, 0x00, 0, 5, 0}), -13},
      {"progressiveStartBeyond63", GreyScan(0xC2, {1, 1, 0x00, 226, 0, 1}), -13},
      {"progressiveEndBeforeStart", GreyScan(0xC2, {1, 1, 0x00, 6, 5, 0}), -13},
      {"progressiveEndBeyond63", GreyScan(0xC2, {1, 1, 0x00, 1, 64, 0}), -13},
      {"progressiveRefinementSkipsABit", GreyScan(0xC2, {1, 1, 0x00, 0, 0, 0x20}), -13},
      {"progressiveShift14", GreyScan(0xC2, {1, 1, 0x00, 0, 0, 0x0E}), -13},
      {"progressiveShift13", GreyScan(0xC2, {1, 1, 0x00, 0, 0, 0x0D}), 0},
      {"progressiveAcOfThreeComponents",
       ColourProgressiveScan({3, 1, 0x00, 2, 0x11, 3, 0x11, 1, 63, 0}), -13},
      {"dhtShortOfSymbols", GreyWith(SegmentBytes(0xC4, shortDht)), -13},
      {"dhtTable4", GreyWith(SegmentBytes(0xC4, {0x04})), -13},
      {"dqt16Bit", GreyWith(SegmentBytes(0xDB, dqt16)), 0},
      {"dqtPrecision2", GreyWith(SegmentBytes(0xDB, Bytes(65, 0x20))), -13},
      {"dqt16BitShort", GreyWith(SegmentBytes(0xDB, Bytes(dqt16.begin(), dqt16.end() - 1))), -13},
      {"dqtTable4", GreyWith(SegmentBytes(0xDB, Bytes(65, 4))), -13},
      {"dqtLongerThanTheParseBuffer", GreyWith(SegmentBytes(0xDB, longDqt)), -13},
      {"endsInsideAHeader", Bytes(grey.begin(), grey.begin() + 40), -13},
      {"endsInsideALength", Bytes(grey.begin(), grey.begin() + 3), -13},
  };
}

class DecoderHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(DecoderHeaders, StatusOfTheWholeDecode) {
  EXPECT_EQ(GetParam().status, DecodeWhole(GetParam().stream).status);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecoderHeaders, ::testing::ValuesIn(HeaderCases()),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(DecoderHeaders, UnsupportedFrameOnlyInTheLastCallBecomes13) {
  Bytes sof1 = StreamBuilder().Soi().Segment(0xC3, {8, 0, 8, 0, 8, 1, 1, 0x11, 0}).bytes();
  // Cut between FF and C1: the marker is read only in the call with the last data.
  HGLOBAL head = Block(Bytes(sof1.begin(), sof1.begin() + 3));
  HGLOBAL tail = Block(Bytes(sof1.begin() + 3, sof1.end()));
  HGLOBAL image = nullptr;
  ASSERT_EQ(0, JpgDecFirst(head, 3, &image));
  EXPECT_EQ(-13, JpgDecNext(tail, (int)sof1.size() - 3, 1, &image));
  GlobalFree(head);
  GlobalFree(tail);
}

// ---- Files and the header query ------------------------------------------------

// Files are read as far as the stream goes: a photo followed by gigabytes (sparse
// here) decodes as the photo alone, pieces of every size around the reading's own,
// where reading it whole would fail for its size; the header read stops at the
// first scan and reports the whole file's size.
TEST(DecoderFiles, DataAfterTheStreamAreNeverRead) {
  // The large one is more than a piece of the file (1 MiB).
  for (const Bytes& stream : {Progressive(true), Baseline(4096, 4096, k420)}) {
    ASSERT_TRUE(stream.size() < 1000 || stream.size() > (1u << 20));
    std::string path = WriteFile("decoder_trailing.jpg", stream);
    for (uintmax_t extra :
         {uintmax_t(0), uintmax_t(1) << 20, uintmax_t(3) << 30, uintmax_t(5) << 30}) {
      SCOPED_TRACE(std::to_string(stream.size()) + " + " + std::to_string(extra));
      std::filesystem::resize_file(path, stream.size() + extra);
      int width = 0, height = 0, status = 99;
      HGLOBAL image = JpgDecMainEx(path.c_str(), &width, &height, &status);
      ASSERT_NE(nullptr, image) << status;
      EXPECT_EQ(DecodeWhole(stream).image, ImageOf(image));
      GlobalFree(image);
      DWORD values[7] = {};
      int header = JpgDecGetSpecEx(path.c_str(), values);
      if (extra < (uintmax_t(4) << 30)) {
        EXPECT_EQ(0, header);
        EXPECT_EQ(DWORD(stream.size() + extra), values[6]);
      } else {
        EXPECT_EQ(-2, header) << "no size to report";
      }
    }
    std::filesystem::remove(path);
  }
}

TEST(DecoderFiles, WholeFileDecodes) {
  Bytes stream = Baseline(40, 24, k420);
  std::string path = WriteFile("decoder_whole.jpg", stream);
  int width = 0, height = 0, status = 99;
  HGLOBAL image = JpgDecMainEx(path.c_str(), &width, &height, &status);
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(0, status);
  EXPECT_EQ(40, width);
  EXPECT_EQ(24, height);
  EXPECT_EQ(DecodeWhole(stream).image, ImageOf(image));
  GlobalFree(image);
  JpgDecCommentFree();

  struct {
    const char* name;
    Bytes bytes;
    int status;
  } files[] = {
      {"decoder_empty.jpg", {}, -10},
      {"decoder_header.jpg", Bytes(stream.begin(), stream.begin() + 60), -13},
      {"decoder_sof3.jpg",
       StreamBuilder().Soi().Segment(0xC3, {8, 0, 8, 0, 8, 1, 1, 0x11, 0}).bytes(), -19},
  };
  for (auto& f : files) {
    status = 99;
    EXPECT_EQ(nullptr, JpgDecMainEx(WriteFile(f.name, f.bytes).c_str(), &width, &height, &status));
    EXPECT_EQ(f.status, status) << f.name;
  }
  EXPECT_EQ(nullptr,
            JpgDecMainEx(TempPath("decoder_missing.jpg").c_str(), &width, &height, &status));
  EXPECT_EQ(-4, status);
}

TEST(DecoderFiles, GetSpecReportsTheHeader) {
  Bytes colour = Baseline(40, 24, k420);
  Bytes comment = SegmentBytes(0xFE, {'h', 'i'}), dri = SegmentBytes(0xDD, {0, 7});
  colour.insert(colour.begin() + 2, dri.begin(), dri.end());
  colour.insert(colour.begin() + 2, comment.begin(), comment.end());
  DWORD values[7] = {};
  ASSERT_EQ(0, JpgDecGetSpecEx(WriteFile("decoder_spec.jpg", colour).c_str(), values));
  EXPECT_EQ(40u, values[0]);
  EXPECT_EQ(24u, values[1]);
  EXPECT_EQ(3u, values[2]);
  EXPECT_EQ(4u, values[3]);
  EXPECT_EQ(7u, values[4]);
  EXPECT_EQ(1u, values[5]);
  EXPECT_EQ(colour.size(), values[6]);
  int w = 0, h = 0, components = 0, sampling = 0;
  ASSERT_EQ(0, JpgDecGetSpec(WriteFile("decoder_grey.jpg", Grey(9, 5)).c_str(), &w, &h, &components,
                             &sampling));
  EXPECT_EQ(9, w);
  EXPECT_EQ(5, h);
  EXPECT_EQ(1, components);
  EXPECT_EQ(1, sampling);
  Bytes s422 = Baseline(40, 24, k422);
  ASSERT_EQ(0, JpgDecGetSpecEx(WriteFile("decoder_422.jpg", s422).c_str(), values));
  EXPECT_EQ(2u, values[3]);
  EXPECT_EQ(-10, JpgDecGetSpecEx(WriteFile("decoder_nosoi.jpg", {1, 2, 3}).c_str(), values));
  EXPECT_EQ(
      -13,
      JpgDecGetSpecEx(
          WriteFile("decoder_noscan.jpg", Bytes(s422.begin(), s422.begin() + 50)).c_str(), values));
  EXPECT_EQ(-4, JpgDecGetSpecEx(TempPath("decoder_missing.jpg").c_str(), values));
}

// ---- Comments ------------------------------------------------------------------

TEST(DecoderComments, StoredOnlyWithTheSwitchOnAndAtMostFive) {
  Bytes extra;
  for (int i = 0; i < 6; i++) {
    Bytes c = SegmentBytes(0xFE, {(uint8_t)('a' + i), 'x'});
    extra.insert(extra.end(), c.begin(), c.end());
  }
  Bytes stream = GreyWith(extra);
  JpgDecGetCommentEnable(0);
  ASSERT_EQ(0, DecodeWhole(stream).status);
  EXPECT_EQ(5, JpgDecCommentCounts());
  EXPECT_EQ(nullptr, JpgDecGetComment(0));
  JpgDecGetCommentEnable(1);
  ASSERT_EQ(0, DecodeWhole(stream).status);
  EXPECT_EQ(5, JpgDecCommentCounts());
  for (int i = 0; i < 5; i++) {
    HGLOBAL text = JpgDecGetComment(i);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(3u, GlobalSize(text));
    const char* p = static_cast<const char*>(GlobalLock(text));
    EXPECT_EQ(std::string(1, (char)('a' + i)) + "x", std::string(p));
    GlobalUnlock(text);
  }
  EXPECT_EQ(nullptr, JpgDecGetComment(5));
  EXPECT_EQ(nullptr, JpgDecGetComment(-1));
  JpgDecCommentFree();
  EXPECT_EQ(0, JpgDecCommentCounts());
  EXPECT_EQ(nullptr, JpgDecGetComment(0));
  JpgDecGetCommentEnable(0);
}

// The count is the number of comments held: a comment whose block cannot be made is
// left out; a decode that fails before its comments are stored leaves none.
TEST(DecoderComments, CountIsWhatIsStored) {
#ifdef _WIN32
  GTEST_SKIP() << "fault injection is native only";
#else
  Bytes extra = SegmentBytes(0xFE, {'a'});
  Bytes second = SegmentBytes(0xFE, {'b'});
  extra.insert(extra.end(), second.begin(), second.end());
  Bytes stream = GreyWith(extra);
  JpgDecGetCommentEnable(1);
  HGLOBAL block = Block(stream);
  for (int n = 2; n <= 3; n++) {  // allocation 1 is the stream's copy
    PlatformTestFailAllocation(n);
    int status = 0;
    HGLOBAL image = JpgDecMainHGLOBAL(block, (int)stream.size(), nullptr, nullptr, &status);
    PlatformTestFailAllocation(0);
    ASSERT_NE(nullptr, image) << n;
    GlobalFree(image);
    ASSERT_EQ(1, JpgDecCommentCounts()) << n;
    HGLOBAL text = JpgDecGetComment(0);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(n == 2 ? 'b' : 'a', *static_cast<const char*>(GlobalLock(text)));
    GlobalUnlock(text);
  }
  // A file decode whose file buffer cannot be allocated leaves no comment readable.
  ASSERT_EQ(0, DecodeWhole(stream).status);
  ASSERT_EQ(2, JpgDecCommentCounts());
  std::string path = WriteFile("decoder_comments.jpg", stream);
  PlatformTestFailAllocation(1);
  int status = 0;
  EXPECT_EQ(nullptr, JpgDecMainEx(path.c_str(), nullptr, nullptr, &status));
  PlatformTestFailAllocation(0);
  EXPECT_EQ(-2, status);
  EXPECT_EQ(0, JpgDecCommentCounts());
  EXPECT_EQ(nullptr, JpgDecGetComment(0));
  JpgDecGetCommentEnable(0);
  GlobalFree(block);
#endif
}

// ---- Tables --------------------------------------------------------------------

TEST(DecoderTables, QuantisationTablesOfTheLastSetUp) {
  Bytes zigzag(64);
  for (int k = 0; k < 64; k++) zigzag[(size_t)k] = (uint8_t)(k + 1);
  StreamBuilder b;
  b.Soi().Dqt(0, zigzag).Dqt(1, 9).TestTables().Frame(0xC0, 8, 8, {{1, 0x11, 0}}).Scan({{1, 0x00}});
  Bytes stream = b.Raw({0x00, 0x00}).Eoi().bytes();
  ASSERT_EQ(0, DecodeWhole(stream).status);
  WORD luma[64], chroma[64];
  ASSERT_EQ(1, JpgDecGetQtable(luma, chroma));
  // Zig-zag position k lands at its natural index: position 2 is natural 8.
  EXPECT_EQ(1, luma[0]);
  EXPECT_EQ(2, luma[1]);
  EXPECT_EQ(3, luma[8]);
  EXPECT_EQ(64, luma[63]);
  EXPECT_EQ(9, chroma[10]);
  WORD table[64];
  EXPECT_EQ(0, JpgDecGetQtableEx(0, table));
  EXPECT_EQ(0, memcmp(luma, table, sizeof(table)));
  EXPECT_EQ(-3, JpgDecGetQtableEx(2, table));
  EXPECT_EQ(-1, JpgDecGetQtableEx(4, table));
  EXPECT_EQ(-1, JpgDecGetQtableEx(-1, table));
  EXPECT_EQ(0, JpgDecGetQtable(nullptr, chroma));
  JpgDecSetNoblock(1, 2, 3);
}

// A stream without DHT decodes with the standard tables, whatever tables the
// decode before it left: our encoder writes exactly those tables.
// A stream cut inside a segment leaves the header pass on a marker prefix; the
// next stream is read from its own first byte all the same. Here that byte is an
// APP0 code without its FF: a stray byte, whatever was decoded before.
TEST(DecoderTables, AStreamIsReadTheSameWhateverWasDecodedBefore) {
  Bytes lacksPrefix = GreyWith({0xE0, 0x00, 0x10, 0xFF, 0xE0, 0x01, 0x00});
  Bytes cut = {0xFF, 0xD8, 0xFF, 0xE0, 0x01, 0x00, 0x00};
  int fresh = DecodeWhole(lacksPrefix).status;
  EXPECT_EQ(-13, fresh) << "the APP0 read from the second FF claims 256 bytes";
  EXPECT_EQ(-13, DecodeWhole(cut).status);
  EXPECT_EQ(fresh, DecodeWhole(lacksPrefix).status) << "after a stream cut in a segment";
  DWORD values[7];
  std::string path = WriteFile("lacks_prefix.jpg", lacksPrefix);
  EXPECT_EQ(-13, DecodeWhole(cut).status);
  EXPECT_EQ(fresh, JpgDecGetSpecEx(path.c_str(), values)) << "the header values too";
}

TEST(DecoderTables, WithoutDhtTheStandardTablesAreUsed) {
  rastra_test::Pixels pixels;
  for (int i = 0; i < 48 * 32; i++) pixels.push_back((uint32_t)(i * 2654435761u) & 0xFFFFFF);
  rastra_test::DibHolder dib(rastra_test::MakeDib({48, 32, 24, pixels, {}, {}}));
  DWORD size = 0;
  int status = 0;
  HGLOBAL encoded = JpgCodMainHGLOBAL(dib, 0, 0, 48, 32, &size, &status);
  ASSERT_NE(nullptr, encoded);
  Bytes stream(static_cast<BYTE*>(GlobalLock(encoded)),
               static_cast<BYTE*>(GlobalLock(encoded)) + size);
  GlobalUnlock(encoded);
  GlobalUnlock(encoded);
  GlobalFree(encoded);
  Bytes withoutDht;
  for (size_t i = 0; i < stream.size(); i++) {
    if (stream[i] == 0xFF && stream[i + 1] == 0xC4) {
      i += 1 + (stream[i + 2] << 8 | stream[i + 3]);
      continue;
    }
    withoutDht.push_back(stream[i]);
  }
  ASSERT_LT(withoutDht.size(), stream.size());
  Decoded whole = DecodeWhole(stream);
  ASSERT_EQ(0, whole.status);
  ASSERT_EQ(0, DecodeWhole(Baseline(16, 16, k420)).status);  // other tables 0 and 1
  Decoded omitted = DecodeWhole(withoutDht);
  ASSERT_EQ(0, omitted.status);
  EXPECT_EQ(whole.image, omitted.image);
  // Tables 2 and 3 are never standard: a progressive scan naming them fails.
  Bytes progressive = Progressive(false);
  size_t scan = 0;
  for (size_t i = 0; i + 1 < progressive.size() && scan == 0; i++)
    if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) scan = i;
  progressive[scan + 6] = 0x22;  // the DC scan's luma: tables 2
  EXPECT_EQ(-14, DecodeWhole(progressive).status);
}

TEST(DecoderTables, SixteenBitTablesDecodeLikeEightBitOnes) {
  Bytes eight = Grey(16, 8);
  Bytes sixteen = eight;
  // Table 0 of value 2 as 16-bit values, in place of the 8-bit segment.
  size_t at = 0;
  while (!(sixteen[at] == 0xFF && sixteen[at + 1] == 0xDB)) at++;
  Bytes body = {0x10};
  for (int k = 0; k < 64; k++) body.insert(body.end(), {0x00, 0x02});
  Bytes segment = SegmentBytes(0xDB, body);
  sixteen.erase(sixteen.begin() + (long)at, sixteen.begin() + (long)at + 69);
  sixteen.insert(sixteen.begin() + (long)at, segment.begin(), segment.end());
  Decoded a = DecodeWhole(eight), b = DecodeWhole(sixteen);
  ASSERT_EQ(0, b.status);
  EXPECT_EQ(a.image, b.image);
  WORD table[64];
  ASSERT_EQ(0, JpgDecGetQtableEx(0, table));
  EXPECT_EQ(2, table[63]);
  // Values above 255 reach the working tables whole; products wrap to 16 bits.
  for (size_t k = 0; k < 64; k++) body[1 + 2 * k] = 0x01;  // 0x0102 = 258
  segment = SegmentBytes(0xDB, body);
  std::copy(segment.begin(), segment.end(), sixteen.begin() + (long)at);
  ASSERT_EQ(0, DecodeWhole(sixteen).status);
  ASSERT_EQ(0, JpgDecGetQtableEx(0, table));
  EXPECT_EQ(258, table[0]);
}

// ---- Component ids and colour spaces ---------------------------------------------

// A 4:4:4 stream of one MCU with components of ids `ids`, DC only, and `extra`
// segments after SOI.
Bytes FlatColour(std::vector<uint8_t> ids, const Bytes& extra = {}) {
  StreamBuilder b;
  b.Soi().Raw(extra).Dqt(0, 8).Dqt(1, 8).TestTables();
  b.Frame(0xC0, 8, 8, {{ids[0], 0x11, 0}, {ids[1], 0x11, 1}, {ids[2], 0x11, 1}});
  b.Scan({{ids[0], 0x00}, {ids[1], 0x11}, {ids[2], 0x11}});
  BitWriter bits;
  const int dc[3] = {100, -50, 300};  // times table value 8: flat samples of these values
  for (int c = 0; c < 3; c++) PutBlock(bits, BlockCode{dc[c], {}}, c == 0 ? 0 : 1);
  return b.Data(bits).Eoi().bytes();
}

Bytes Adobe(uint8_t transform) {
  return SegmentBytes(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, transform});
}

TEST(DecoderColourSpace, IdsAreLabelsAndRgbSamplesAreNotConverted) {
  Decoded ycc = DecodeWhole(FlatColour({1, 2, 3}));
  ASSERT_EQ(0, ycc.status);
  // Any three distinct ids are luma, Cb, Cr in frame order.
  EXPECT_EQ(ycc.image, DecodeWhole(FlatColour({0, 1, 2})).image);
  EXPECT_EQ(ycc.image, DecodeWhole(FlatColour({'R', 'G', 'B'}, Adobe(1))).image);
  EXPECT_EQ(ycc.image, DecodeWhole(FlatColour({1, 2, 3}, Adobe(1))).image);
  // RGB: samples 100, -50 and 300 become red 228, green 78 and blue 255.
  const Bytes rgbPixel = {255, 78, 228};
  for (const Bytes& stream : {FlatColour({'R', 'G', 'B'}), FlatColour({1, 2, 3}, Adobe(0)),
                              FlatColour({0, 1, 2}, Adobe(0))}) {
    Decoded rgb = DecodeWhole(stream);
    ASSERT_EQ(0, rgb.status);
    for (size_t p = 0; p < rgb.image.bgr.size(); p += 3)
      ASSERT_EQ(rgbPixel,
                Bytes(rgb.image.bgr.begin() + (long)p, rgb.image.bgr.begin() + (long)p + 3));
  }
}

// ---- Calls from inside a progress message ----------------------------------------

// The progress window for the running call: runs `action` with the percent of
// each progress message, and is unset again when it goes.
class CallbackWindow {
 public:
  explicit CallbackWindow(std::function<void(int)> action) {
    recorder_.onMessage = std::move(action);
    RastraSetProcess(recorder_.window(), 11, 1);
  }
  ~CallbackWindow() { RastraSetProcess(nullptr, 0, 0); }

 private:
  rastra_test::ProgressRecorder recorder_;
};

// Every decoder export called from a progress message of a running decode is
// refused and changes nothing; the running decode goes on to its image.
TEST(DecoderReentry, CallsFromAProgressMessageAreRefused) {
  Bytes comment = SegmentBytes(0xFE, {'h', 'i'});
  for (Bytes stream : {Baseline(160, 16, k420), Progressive(true)}) {
    stream.insert(stream.begin() + 2, comment.begin(), comment.end());
    Decoded expected = DecodeWhole(stream);
    ASSERT_EQ(0, expected.status);
    JpgDecGetCommentEnable(1);
    HGLOBAL block = Block(stream);
    std::string path = WriteFile("decoder_reentry.jpg", stream);
    std::vector<int> results;
    bool tried = false;
    {
      CallbackWindow window([&](int percent) {
        if (tried || percent == 0 || percent == 100) return;
        tried = true;
        HGLOBAL sentinel = reinterpret_cast<HGLOBAL>(0x1234), image = sentinel;
        results.push_back(JpgDecNext(nullptr, 0, 1, &image));  // would finish the decode
        EXPECT_EQ(sentinel, image);
        results.push_back(JpgDecNext(block, 10, 0, &image));
        results.push_back(JpgDecFirst(block, (int)stream.size(), &image));
        int status = 0;
        EXPECT_EQ(nullptr, JpgDecMainHGLOBAL(block, (int)stream.size(), nullptr, nullptr, &status));
        results.push_back(status);
        EXPECT_EQ(nullptr, JpgDecMainEx(path.c_str(), nullptr, nullptr, &status));
        results.push_back(status);
        DWORD values[7];
        results.push_back(JpgDecGetSpecEx(path.c_str(), values));
        results.push_back(JpgDecGetSpec(path.c_str(), nullptr, nullptr, nullptr, nullptr));
        results.push_back(JpgDecCommentCounts());
        WORD table[64];
        results.push_back(JpgDecGetQtableEx(0, table));
        EXPECT_EQ(0, JpgDecGetQtable(table, table));
        EXPECT_EQ(nullptr, JpgDecGetComment(0));
        JpgDecCommentFree();
        JpgDecGetCommentEnable(0);
      });
      Decoded decoded = DecodeWhole(stream);
      ASSERT_EQ(0, decoded.status);
      EXPECT_EQ(expected.image, decoded.image);
    }
    EXPECT_TRUE(tried);
    EXPECT_EQ(std::vector<int>(9, -17), results);
    // The comment survived the refused free, and the switch the refused change.
    EXPECT_EQ(1, JpgDecCommentCounts());
    EXPECT_NE(nullptr, JpgDecGetComment(0));
    JpgDecCommentFree();
    JpgDecGetCommentEnable(0);
    GlobalFree(block);
  }
}

// An abort from a progress message (the start, a step, the end) ends the running
// decode with -16 and frees everything it held; the codec is free again.
TEST(DecoderReentry, AnAbortFromAProgressMessageEndsTheRunningDecode) {
  for (const Bytes& stream : {Baseline(160, 16, k420), Progressive(true)}) {
    for (int when : {0, 1, 100}) {  // 1: the first step
      long blocks = rastra_test::LiveBlockCount();
      int abortResult = 0;
      bool aborted = false;
      {
        CallbackWindow window([&](int percent) {
          bool now = when == 1 ? percent > 0 && percent < 100 : percent == when;
          if (aborted || !now) return;
          aborted = true;
          HGLOBAL image = nullptr;
          abortResult = JpgDecNext(nullptr, 0, -1, &image);
        });
        Decoded decoded = DecodeWhole(stream);
        EXPECT_EQ(-16, decoded.status) << when;
        EXPECT_EQ(0, decoded.image.width);
      }
      EXPECT_TRUE(aborted);
      EXPECT_EQ(-16, abortResult);
      EXPECT_EQ(blocks, rastra_test::LiveBlockCount()) << when;
      EXPECT_EQ(0, DecodeWhole(stream).status);
    }
  }
  // Incrementally: the call that runs the decode returns -16, and the decode is over.
  Bytes stream = Baseline(160, 16, k420);
  HGLOBAL head = Block(Bytes(stream.begin(), stream.begin() + 200));
  HGLOBAL tail = Block(Bytes(stream.begin() + 200, stream.end()));
  HGLOBAL image = nullptr;
  {
    CallbackWindow window([](int percent) {
      HGLOBAL none = nullptr;
      if (percent == 50) JpgDecNext(nullptr, 0, -1, &none);
    });
    ASSERT_EQ(0, JpgDecFirst(head, 200, &image));
    EXPECT_EQ(-16, JpgDecNext(tail, (int)stream.size() - 200, 1, &image));
    EXPECT_EQ(nullptr, image);
  }
  EXPECT_EQ(-3, JpgDecNext(tail, 10, 0, &image));
  GlobalFree(head);
  GlobalFree(tail);
}

// ---- Allocation failures -------------------------------------------------------

TEST(DecoderAllocation, EveryFailureIsReportedAndFreesEverything) {
  if (!rastra_test::CanInjectAllocationFailures()) GTEST_SKIP() << "native only";
  for (const Bytes& stream : {Baseline(40, 24, k420), Progressive(false)}) {
    HGLOBAL block = Block(stream);
    int failures = rastra_test::SweepAllocationFailures([&] {
      int status = 0;
      HGLOBAL image = JpgDecMainHGLOBAL(block, (int)stream.size(), nullptr, nullptr, &status);
      if (image == nullptr) {
        EXPECT_EQ(-2, status);
        return false;
      }
      GlobalFree(image);
      return true;
    });
    EXPECT_GE(failures, 2);
    GlobalFree(block);
  }
  std::string path = WriteFile("decoder_sweep.jpg", Baseline(40, 24, k420));
  rastra_test::SweepAllocationFailures([&] {
    int status = 0;
    HGLOBAL image = JpgDecMainEx(path.c_str(), nullptr, nullptr, &status);
    if (image == nullptr) {
      EXPECT_EQ(-2, status);
      return false;
    }
    GlobalFree(image);
    return true;
  });
  rastra_test::SweepAllocationFailures([&] {
    DWORD values[7];
    int status = JpgDecGetSpecEx(path.c_str(), values);
    if (status != 0) {
      EXPECT_EQ(-2, status);
    }
    return status == 0;
  });
  // A file of several pieces, whose unread bytes outgrow the stream buffer when a
  // 64 KiB segment straddles a piece's end.
  Bytes application = {0xFF, 0xEF, 0xFF, 0xFF};
  application.resize(2 + 0xFFFF, 0x55);
  Bytes pieces = Baseline(40, 24, k420);
  for (int i = 0; i < 24; i++)
    pieces.insert(pieces.begin() + 2, application.begin(), application.end());
  std::string large = WriteFile("decoder_sweep_pieces.jpg", pieces);
  int failures = rastra_test::SweepAllocationFailures([&] {
    int status = 0;
    HGLOBAL image = JpgDecZoomMainEx(large.c_str(), 16, nullptr, nullptr, &status);
    if (image == nullptr) {
      EXPECT_EQ(-2, status);
      return false;
    }
    GlobalFree(image);
    return true;
  });
  EXPECT_GE(failures, 3);
}

// JpgDecFirst with the whole stream, JpgDecNext bringing the rest, and the header
// query: every allocation failure gives -2 and leaves no block behind.
TEST(DecoderAllocation, IncrementalCallsAndTheHeaderQuery) {
  if (!rastra_test::CanInjectAllocationFailures()) GTEST_SKIP() << "native only";
  for (const Bytes& stream : {Baseline(40, 24, k420), Progressive(true)}) {
    HGLOBAL whole = Block(stream);
    HGLOBAL head = Block(Bytes(stream.begin(), stream.begin() + 300));
    HGLOBAL tail = Block(Bytes(stream.begin() + 300, stream.end()));
    EXPECT_GE(rastra_test::SweepAllocationFailures([&] {
                HGLOBAL image = nullptr;
                int result = JpgDecFirst(whole, (int)stream.size(), &image);
                if (result == 0) result = JpgDecNext(nullptr, 0, 1, &image);
                if (result != 1) {
                  EXPECT_EQ(-2, result);
                  return false;
                }
                GlobalFree(image);
                return true;
              }),
              2);
    EXPECT_GE(rastra_test::SweepAllocationFailures([&] {
                HGLOBAL image = nullptr;
                int result = JpgDecFirst(head, 300, &image);
                if (result == 0) result = JpgDecNext(tail, (int)stream.size() - 300, 1, &image);
                if (result != 1) {
                  EXPECT_EQ(-2, result);
                  return false;
                }
                GlobalFree(image);
                return true;
              }),
              3);
    GlobalFree(whole);
    GlobalFree(head);
    GlobalFree(tail);
  }
  std::string path = WriteFile("decoder_spec_sweep.jpg", Progressive(true));
  EXPECT_GE(rastra_test::SweepAllocationFailures([&] {
              int width = 0;
              int status = JpgDecGetSpec(path.c_str(), &width, nullptr, nullptr, nullptr);
              if (status != 0)
                EXPECT_EQ(-2, status);
              else
                EXPECT_EQ(32, width);
              return status == 0;
            }),
            1);
}

// ---- Golden bytes --------------------------------------------------------------

// The arithmetic is fixed to the bit, so both targets decode these to the same
// bytes; the hashes were taken from the first decode and hold it there.
TEST(DecoderGolden, ExactBytesOnEveryTarget) {
  EXPECT_EQ(4010599683u, rastra_test::Fnv1a32(DecodeWhole(Baseline(48, 32, k420, 3)).image.bgr));
  EXPECT_EQ(2642920498u, rastra_test::Fnv1a32(DecodeWhole(Baseline(33, 17, k422)).image.bgr));
  EXPECT_EQ(3619305915u, rastra_test::Fnv1a32(DecodeWhole(Grey(20, 12)).image.bgr));
  EXPECT_EQ(3093401002u, rastra_test::Fnv1a32(DecodeWhole(Progressive(true)).image.bgr));
}

}  // namespace
