// The JPEG decoder's process-wide state: the stream buffer, the parsing state,
// the tables that persist from decode to decode, and the per-decode values of the
// block decoding. One instance, like the encoder; the interfaces guard it with the
// codec's busy flag.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>

#include "common/jpeg_markers.h"
#include "platform/win32.h"
#include "rastra/core/blocks.h"
#include "rastra/core/progress.h"

namespace rastra {
namespace jpeg {

// Sequential decoding goes on only while this many unread bytes remain, or once the
// last data has been given.
constexpr size_t kMinimumUnread = 512;

enum class FrameType : uint8_t { None, Baseline, Progressive };

// Where a decode stands between calls.
enum class Phase : uint8_t {
  SeekStart,  // looking for SOI
  Headers,    // reading the segments before the first scan
  SetUp,      // the first scan header is read; the image is not yet set up
  Data,       // decoding the entropy-coded data
};

// The marker codes, shared with every other reader of JPEG markers.
namespace marker = common::jpeg::marker;

// How chroma samples map onto the pixels of an MCU: the seven common layouts have
// fast paths of their own; any other sampling with whole ratios between luma and
// each chroma component goes through the general replication.
enum class LayoutKind : uint8_t {
  Grey,
  S444,
  S422,
  S422Vertical,
  S420,
  S420Chroma21,
  S420Chroma12,
  General
};

// An interleaved MCU holds at most this many blocks (the format's own limit).
constexpr int kMaxBlocksPerMcu = 10;

// The sampling layout a frame header chooses. Component 0 is luma, 1 and 2 are Cb
// and Cr (or red, green, blue), in frame order; a four-component frame (CMYK or
// YCCK) has a fourth, and its components in any sampling of whole ratios.
constexpr int kMaxComponents = 4;
struct Layout {
  LayoutKind kind;
  int components;
  uint8_t sampling[kMaxComponents];  // sampling bytes in frame order
  int mcuWidth, mcuHeight;
  int blocks, luma, chroma;  // blocks per MCU; luma blocks; Cb blocks
  int h, v;                  // the frame's largest sampling factors (luma's, with 3 components)
  int chromaH, chromaV;      // Cb sampling factors
  // Per component: sampling factors, blocks per MCU and the first of them.
  int ch[kMaxComponents], cv[kMaxComponents], count[kMaxComponents], first[kMaxComponents];
};

// The layout of the sampling bytes; the kind is the caller's. Factors are 1 to 4.
constexpr Layout MakeLayout(LayoutKind kind, int components, uint8_t s0, uint8_t s1, uint8_t s2,
                            uint8_t s3 = 0) {
  Layout l{};
  l.kind = kind;
  l.components = components;
  uint8_t bytes[kMaxComponents] = {s0, s1, s2, s3};
  int next = 0;
  for (int c = 0; c < kMaxComponents; c++) {
    l.sampling[c] = c < components ? bytes[c] : 0;
    l.ch[c] = c < components ? bytes[c] >> 4 : 0;
    l.cv[c] = c < components ? bytes[c] & 15 : 0;
    l.count[c] = l.ch[c] * l.cv[c];
    l.first[c] = next;
    next += l.count[c];
  }
  l.blocks = next;
  l.h = l.ch[0];
  l.v = l.cv[0];
  for (int c = 1; c < components; c++) {
    if (l.ch[c] > l.h) l.h = l.ch[c];
    if (l.cv[c] > l.v) l.v = l.cv[c];
  }
  l.luma = l.count[0];
  l.chroma = l.count[1];
  l.chromaH = l.ch[1];
  l.chromaV = l.cv[1];
  l.mcuWidth = 8 * l.h;
  l.mcuHeight = 8 * l.v;
  return l;
}

extern const Layout kLayouts[7];
const Layout& DefaultLayout();  // the 4:2:0 row, which reset selects

// A Huffman table as the decoder keeps it: the code-length counts, the symbols
// grouped by length, the first canonical code of each length, and a lookahead
// table that resolves every code of up to kLookaheadBits bits in one step.
constexpr int kLookaheadBits = 9;
constexpr int kCombinedBits = 10;
constexpr uint32_t kCombinedEob = 1u << 10;
struct HuffmanTable {
  uint8_t counts[17];        // [1..16]
  int32_t first[17];         // first code of each length that has codes
  uint8_t symbols[17][256];  // [length][index], in stream order
  // Entry: symbol in the low byte, code length in the high byte; 0 when the code
  // is longer than the lookahead or its prefix is all ones.
  uint16_t lookahead[1 << kLookaheadBits];
  // For AC tables: a code and its value bits resolved together, where both fit in
  // kCombinedBits. Entry: total length in bits 0..4 (0: resolve the code alone),
  // the zero run in bits 5..9 (15 for ZRL, whose value is 0), kCombinedEob for the
  // end of the block, the coefficient's value (sign-extended) in bits 16..31.
  uint32_t combined[1 << kCombinedBits];
};

struct ScanHeader {
  int count = 0;  // components in the scan, 1 to 4
  uint8_t id[4] = {}, dcTable[4] = {}, acTable[4] = {};
  uint8_t component[4] = {};  // the frame component (0 luma, 1, 2) each id names
  int ss = 0, se = 63, ah = 0, al = 0;
  bool hasLuma = false;
};

// The bit reader. Bits are kept left-aligned in a 64-bit buffer; bytes are moved in
// ahead of need only while they are plain data (a byte below FF, or FF 00), so a
// marker is met by the byte fetch exactly where a byte-at-a-time reader meets it.
// `history` and `ring` remember the last bytes moved in and the stream offset after
// each, so the bytes fetched ahead can be handed back when a scan ends.
struct BitReader {
  uint64_t bits = 0;
  int count = 0;
  uint64_t history = 0;  // bytes moved in, the latest in the low byte
  uint32_t ring[8] = {};
  uint32_t appended = 0;     // bytes moved in since the reader was started
  uint32_t startOffset = 0;  // where the reader was started
  // The first byte of a decode is fetched eagerly at set-up; until any of its bits
  // is used it counts as fetched, not as fetched ahead.
  bool primed = false;
  uint32_t appendedAtPrime = 0;
};

class ZoomSink;  // decoder_sink.h

struct DecoderState {
  // Stream buffer: a movable block, `size` bytes valid, reading resumes at `offset`.
  HGLOBAL stream = nullptr;
  size_t size = 0;
  size_t offset = 0;
  bool lastData = false;
  bool active = false;  // an incremental decode holds the state between calls

  // Parsing (its reset values are set by ResetDecodeState).
  Phase phase = Phase::SeekStart;
  bool soiFlag = false;
  bool markerFlag = false;
  FrameType frame = FrameType::None;
  int width = 0, height = 0;
  int components = 0;
  uint8_t selector[4] = {};  // quantisation table by component id 1..3 (legacy ids)
  uint8_t componentId[kMaxComponents] = {};
  bool legacyIds = true;                        // every frame id is 1, 2 or 3
  uint8_t componentTable[kMaxComponents] = {};  // quantisation table of each frame component
  const Layout* layout = nullptr;
  Layout generalLayout = {};  // the layout of a sampling outside the seven
  bool rgb = false;           // samples are red, green, blue: no colour conversion
  int adobeTransform = -1;    // of an Adobe APP14 segment; -1 without one
  ScanHeader scan;
  // A sequential frame whose first scan leaves components to later scans, or of
  // four components: its scans go through the coefficient store, as progressive
  // ones do.
  bool storedSequential = false;
  bool stop = false;
  // A tolerant decode (JpgDecMainHGLOBALTolerant) ends the reading, not the decode,
  // at a fault in the entropy-coded data or a stream that ends between scans.
  bool tolerant = false;
  // The entropy-coded data ran out (no more to come) or, tolerantly, were damaged
  // before the image was complete: the blocks after are left as they are, zero or
  // as a progressive store's earlier scans made them, as libjpeg-turbo leaves them.
  bool dataEnded = false;
  int damage = 0;  // 0, or the code of what ended the reading early
  int restartInterval = 0;
  HGLOBAL comments[5] = {};
  int commentCount = 0;
  bool commentSwitch = false;

  // Tables that outlive a decode.
  uint16_t quant[4][64];  // zig-zag order; 8- or 16-bit values as DQT gave them
  bool quantDefined[4] = {};
  HuffmanTable dc[4] = {}, ac[4] = {};
  uint8_t dcMask = 0, acMask = 0;  // tables a scan may use (standard ones included)
  uint8_t dcOwn = 0, acOwn = 0;    // tables this stream's DHT segments defined
  uint16_t working[4][64] = {};    // the working tables of the last set-up, zig-zag order
  bool tablesLoaded = false;

  // Reconstruction.
  HGLOBAL image = nullptr;
  // Progressive coefficients, quantised as the scans deliver them (the point
  // transform applied): 64 signed 16-bit values in natural order for each block,
  // the blocks of an MCU in layout order, the MCUs in raster order.
  HGLOBAL store = nullptr;
  int mcuColumns = 0, mcuRows = 0, mcuTotal = 0;
  int lumaColumns = 0, lumaRows = 0;
  int mcuDone = 0;
  int mcuX = 0, mcuY = 0;   // the next MCU's place, in MCUs
  int progressDue = 0;      // the MCU count (of image or scan) where the percent next changes
  int raster = 0;           // next block of a non-interleaved scan in the raster of its grid
  int lumaSpectralSum = 0;  // luma bit planes of the scans done (see ProgressiveShare)
  int scanCount = 0;        // scans of the image so far
  int scanVisits = 0;       // blocks of each MCU the scans so far visit, summed
  int16_t predictor[kMaxComponents] = {};
  int eobRun = 0;
  BitReader reader;
  std::optional<Progress> progress;
  bool done = false;
  // Progress messages run the caller's window procedure inside the decode: while
  // one is being sent, the decoder's exports refuse (-17), except an abort, which
  // is recorded here and honoured by the decode once the message returns.
  bool inCallback = false;
  bool abortRequested = false;

  // The streamed decode-and-zoom's consumer of MCU rows, for the one decode it was
  // given to; null for every other decode.
  ZoomSink* sink = nullptr;

  // The last marker that failed a decode with -11; kept until another replaces it.
  uint16_t lastMarker = 0;
  uint32_t lastMarkerOffset = 0;

  DecoderState();
};

DecoderState& Decoder();

// The blocks of each MCU the current scan visits (a grey MCU is one block).
inline int ScanBlocksPerMcu(const DecoderState& state) {
  const Layout& layout = *state.layout;
  if (layout.kind == LayoutKind::Grey) return 1;
  int blocks = 0;
  for (int i = 0; i < state.scan.count; i++) blocks += layout.count[state.scan.component[i]];
  return blocks;
}

}  // namespace jpeg
}  // namespace rastra
