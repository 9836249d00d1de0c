#include "rastra/jpeg/decoder_progressive.h"

#include <limits.h>
#include <string.h>

#include "rastra/core/blocks.h"
#include "rastra/core/dib.h"
#include "rastra/core/status.h"
#include "rastra/jpeg/decoder_cmyk.h"
#include "rastra/jpeg/decoder_fast_progressive.h"
#include "rastra/jpeg/decoder_huffman.h"
#include "rastra/jpeg/decoder_output.h"
#include "rastra/jpeg/decoder_parse.h"
#include "rastra/jpeg/decoder_reconstruct.h"
#include "rastra/jpeg/decoder_sink.h"

namespace rastra {
namespace jpeg {

namespace {

// The format's limit on the scans of one image (libjpeg-turbo's too): beyond it a
// stream of tiny scans could keep the decoder busy without end.
constexpr int kMaxScans = 1000;

// How many times a stream's scans may visit each of the image's blocks. Encoders'
// scripts visit each block 5 to 10 times (libjpeg's standard one: 6 for grey,
// 5.3 for 4:2:0, 6.7 for 4:4:4); a spectral selection of one scan for every
// coefficient of every component comes to 65. Beyond 100 a stream of scans that
// carry next to no data would keep the decoder walking a large store hundreds of
// times over.
constexpr int kMaxVisitsPerBlock = 100;

// What the quantisation of a progressive scan multiplies by: the store keeps the
// coefficients quantised, and reconstruction dequantises.
const uint16_t kUnitQuant[64] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// The blocks a progressive MCU decode changes, kept so that a decode that runs out
// of data can be undone: a scan names up to 4 components (the same one more than
// once, in a hostile stream), each with at most an MCU's blocks.
constexpr int kMaxBlocksPerScanMcu = 4 * kMaxBlocksPerMcu;
struct Undo {
  int16_t* block[kMaxBlocksPerScanMcu];
  int16_t saved[kMaxBlocksPerScanMcu][64];
  int count = 0;
  void Save(int16_t* b) {
    block[count] = b;
    memcpy(saved[count++], b, 128);
  }
  // Latest first, so a block saved twice ends as it was before the first save.
  void Restore() {
    for (int i = count - 1; i >= 0; i--) memcpy(block[i], saved[i], 128);
  }
};

// The block grid a non-interleaved scan of one component runs over in raster order,
// and where its blocks sit in the MCUs: a component sampled H x V has H x V blocks
// in each MCU.
struct RasterGrid {
  int columns, rows;
  int h, v;
  int firstBlock;  // the component's first block within an MCU
  int component;   // its predictor
  bool firstOfMcu;
};

// How many MCUs ahead the store is fetched.
constexpr int kPrefetchMcus = 4;

struct ProgressiveMcu {
  EntropyDecoder& entropy;
  const DecoderState& state;
  int16_t* store;
  Undo* undo;  // null where the MCU cannot run out of data
  int raster;
  int scanMcu = -1;  // the scan MCU the next block begins, or -1

  int16_t* Block(int mcu, int block) const {
    return store + ((ptrdiff_t)mcu * state.layout->blocks + block) * 64;
  }
  Outcome Decode(int16_t* block, const BlockTables& tables, int component, bool first) {
    // The store is far larger than the caches: the lines of the block are asked for
    // at once, and those of the same block kPrefetchMcus MCUs on ahead of need.
    const int16_t* next = block + (ptrdiff_t)state.layout->blocks * 64 * kPrefetchMcus;
    for (int at = 0; at < 64; at += 31) {
      __builtin_prefetch(block + at);
      __builtin_prefetch(next + at);
    }
    if (undo != nullptr) undo->Save(block);
    if (state.scan.ah == 0) return entropy.DecodeBlock(block, tables, component, first);
    int interval = state.restartInterval;
    bool due = interval > 0 && scanMcu > 0 && scanMcu % interval == 0;
    scanMcu = -1;
    return entropy.RefineBlock(block, tables, due);
  }
  Outcome DecodeRaster(const BlockTables& tables, const RasterGrid& grid);
  Outcome DecodeComponent(int index, int m);
  Outcome DecodeScanMcu(int m);
};

// Up to one MCU's worth of blocks per call; once the grid is done, later calls of
// the same scan do nothing.
Outcome ProgressiveMcu::DecodeRaster(const BlockTables& tables, const RasterGrid& grid) {
  int total = grid.columns * grid.rows;
  for (int n = 0; n < grid.h * grid.v && raster < total; n++) {
    int r = raster / grid.columns, k = raster % grid.columns;
    int mcu = (r / grid.v) * state.mcuColumns + k / grid.h;
    int block = grid.firstBlock + (r % grid.v) * grid.h + k % grid.h;
    scanMcu = raster;  // a non-interleaved scan's MCU is one block
    Outcome outcome = Decode(Block(mcu, block), tables, grid.component, grid.firstOfMcu);
    if (!outcome.ok()) return outcome;
    raster++;
  }
  return Outcome();
}

// A component's grid of blocks in a scan of its own: its samples cover
// ceil(width x H / Hmax) x ceil(height x V / Vmax), in raster order as the format
// orders a non-interleaved scan; MCU order would misplace its blocks.
RasterGrid ComponentGrid(const DecoderState& state, int c) {
  const Layout& layout = *state.layout;
  int width = (state.width * layout.ch[c] + layout.h - 1) / layout.h;
  int height = (state.height * layout.cv[c] + layout.v - 1) / layout.v;
  return {(width + 7) / 8, (height + 7) / 8, layout.ch[c], layout.cv[c], layout.first[c], c,
          c == 0};
}

Outcome ProgressiveMcu::DecodeComponent(int index, int m) {
  const ScanHeader& scan = state.scan;
  const Layout& layout = *state.layout;
  int c = scan.component[index];
  BlockTables tables = {nullptr, nullptr, kUnitQuant};
  // A DC refinement reads bits without a table.
  if (scan.ss == 0 && scan.ah == 0) {
    if (!(state.dcMask >> scan.dcTable[index] & 1)) return Outcome::Fail(JpegBadHuffman);
    tables.dc = &state.dc[scan.dcTable[index]];
  }
  if (scan.se > 0) {
    if (!(state.acMask >> scan.acTable[index] & 1)) return Outcome::Fail(JpegBadHuffman);
    tables.ac = &state.ac[scan.acTable[index]];
  }
  if (layout.kind == LayoutKind::Grey) {
    scanMcu = m;
    return Decode(Block(m, 0), tables, 0, true);
  }
  if (scan.count == 1 && layout.count[c] > 1) return DecodeRaster(tables, ComponentGrid(state, c));
  // Luma blocks are each decoded as the first of their MCU (restart handling).
  if (scan.count == 1) scanMcu = m;
  for (int b = 0; b < layout.count[c]; b++) {
    Outcome outcome = Decode(Block(m, layout.first[c] + b), tables, c, c == 0);
    if (!outcome.ok()) return outcome;
  }
  return Outcome();
}

Outcome ProgressiveMcu::DecodeScanMcu(int m) {
  if (m == 0) raster = 0;
  scanMcu = m;  // an interleaved scan's MCU is the frame's
  for (int c = 0; c < state.scan.count; c++) {
    Outcome outcome = DecodeComponent(c, m);
    if (!outcome.ok()) return outcome;
    // A grey MCU is one block: the first component completes it.
    if (state.layout->kind == LayoutKind::Grey) break;
  }
  return Outcome();
}

// Every MCU from the store, in raster order, into the image.
void ReconstructAll(DecoderState& state, const int16_t* store) {
  GlobalLockGuard imageLock(state.image);
  OutputImage image = ImageRows(state, imageLock.data());
  if (state.components == 4) return ReconstructFourComponents(state, store, image);
  ForEachStoredMcu(
      state, store, [&](const McuReconstruction& reconstruction, int16_t(*blocks)[64], int m) {
        PlaceMcu(state, reconstruction, blocks, image, m % state.mcuColumns, m / state.mcuColumns);
      });
}

// Where the plain entropy-coded data from `from` ends: at the first FF that is not
// an FF 00 pair (a marker or fill), or at the end of the data.
size_t PlainEnd(const uint8_t* data, size_t from, size_t size) {
  for (size_t at = from; at < size;) {
    const void* found = memchr(data + at, marker::kPrefix, size - at);
    if (found == nullptr) return size;
    at = (size_t)(static_cast<const uint8_t*>(found) - data);
    if (at + 1 >= size || data[at + 1] != marker::kStuffed) return at;
    at += 2;
  }
  return size;
}

// Stream bytes the blocks of one scan MCU may take at most: a block's codes, values
// and correction bits stay below 256 bytes of data, each byte an FF 00 pair at worst.
size_t ScanMcuWorstBytes(const DecoderState& state) {
  return (size_t)ScanBlocksPerMcu(state) * 512 + 16;
}

// Whether the MCU that starts reading at `offset` may run out of data: only when
// the end of the data given so far or a marker (a restart taken in mid-MCU, say)
// lies within its worst case. The plain stretch found is kept in *plainEnd for the
// MCUs after.
bool MayStarve(const DecoderState& state, const uint8_t* data, size_t offset, size_t* plainEnd) {
  if (state.lastData) return false;
  size_t need = offset + ScanMcuWorstBytes(state);
  if (*plainEnd <= offset || *plainEnd < need) *plainEnd = PlainEnd(data, offset, state.size);
  return *plainEnd < need;
}

int StepProgressive(DecoderState& state);

// One MCU of the current scan into the store, with an undo record; Starved leaves
// everything as it was.
Outcome DecodeGuardedMcu(DecoderState& state, const uint8_t* data, int16_t* store) {
  EntropyDecoder entropy(state, data);
  Undo undo;
  ProgressiveMcu mcu = {entropy, state, store, &undo, state.raster};
  Outcome outcome = mcu.DecodeScanMcu(state.mcuDone);
  if (outcome.kind == Outcome::Starved) undo.Restore();
  if (!outcome.ok()) return outcome;
  entropy.Commit();
  state.raster = mcu.raster;
  return outcome;
}

// Counts `mcus` more MCUs of the scan as done, the progress offered wherever it
// falls due, as counting them one by one would: between those MCUs it does nothing.
int CountScanMcus(DecoderState& state, int mcus) {
  while (mcus > 0) {
    int to = state.mcuDone + mcus;
    int due = state.progressDue > state.mcuDone ? state.progressDue : state.mcuDone + 1;
    if (due < to) to = due;
    mcus -= to - state.mcuDone;
    state.mcuDone = to;
    int status = StepProgressive(state);
    if (status != 0) return status;
  }
  return 0;
}

// MCUs of the current scan by the fast path while it can take them, up to the
// scan's last MCU; as with the exact reader, the last MCU decoded is left for the
// caller to count. *decoded: whether any MCU was decoded. MCUs inside an
// end-of-band run are passed over without being visited, so that scans which carry
// nothing cost next to nothing.
Outcome DecodeFastScanMcus(DecoderState& state, const uint8_t* data, int16_t* store,
                           bool* decoded) {
  FastProgressive fast(state, data, store);
  int m = state.mcuDone;
  while (m < state.mcuTotal && fast.Room() && fast.DecodeScanMcu(m)) {
    *decoded = true;
    int last = m + fast.SkipEndOfBandRun(state.mcuTotal - m - 1);
    int status = CountScanMcus(state, last - state.mcuDone);
    if (status != 0) {
      fast.Commit();
      return Outcome::Fail(status);
    }
    m = last + 1;
  }
  fast.Commit();
  return Outcome();
}

// MCUs of the current scan with one reader while none of them can run out of data,
// up to the scan's last MCU or the stop flag; the last MCU decoded is left for the
// caller to count, as a single MCU is. An MCU that may run out of data is decoded
// alone, with its undo record.
Outcome DecodeProgressiveMcus(DecoderState& state, const uint8_t* data, int16_t* store,
                              size_t* plainEnd) {
  if (FastProgressive::Usable(state)) {
    bool decoded = false;
    Outcome outcome = DecodeFastScanMcus(state, data, store, &decoded);
    if (!outcome.ok() || decoded) return outcome;
  }
  if (MayStarve(state, data, state.offset, plainEnd)) return DecodeGuardedMcu(state, data, store);
  EntropyDecoder entropy(state, data);
  ProgressiveMcu mcu = {entropy, state, store, nullptr, state.raster};
  for (;;) {
    Outcome outcome = mcu.DecodeScanMcu(state.mcuDone);
    if (!outcome.ok()) return outcome;
    state.raster = mcu.raster;
    if (entropy.stop() || state.mcuDone + 1 == state.mcuTotal ||
        MayStarve(state, data, entropy.offset(), plainEnd))
      break;
    state.mcuDone++;
    int status = StepProgressive(state);
    if (status != 0) return Outcome::Fail(status);
  }
  entropy.Commit();
  return Outcome();
}

// Scans the decoder passes over without decoding: those of no components (the
// header pass refuses the parameters a progressive scan may not have). The header
// pass after them finds the next marker.
bool Skipped(const ScanHeader& scan) { return scan.count == 0; }

// Progress of a progressive image: the share of the luma bits its scans have
// delivered. Each of the 64 luma positions counts 8 bit planes; a first scan with
// point transform Al delivers planes Al to 7 of its band (8 - Al, none beyond 7), a
// refinement scan the one plane Al (when below 8). An image whose luma scans
// complete every plane of every position thus reaches 512 units, whatever its
// scan script; a scan's units are counted out over its MCUs as they are decoded.
// Spectral selection alone (Al = 0) gives 8 units per position, so the percent
// follows the luma spectrum exactly as before.
constexpr int kLumaUnits = 64 * 8;

int ProgressiveShare(const ScanHeader& scan) {
  if (!scan.hasLuma || Skipped(scan)) return 0;
  int last = scan.se < 63 ? scan.se : 63;
  int positions = last - scan.ss + 1;
  if (positions <= 0) return 0;
  int planes = scan.ah == 0 ? (scan.al < 8 ? 8 - scan.al : 0) : (scan.al < 8 ? 1 : 0);
  return positions * planes;
}

// The percent, held below 100 until the image is complete: 100 is the end message.
// A finished scan's share is in the sum already, and counting it there gives the
// same units as counting all its MCUs.
int ProgressivePercent(const DecoderState& state, int share) {
  int64_t units = (int64_t)state.lumaSpectralSum * state.mcuTotal;
  if (state.mcuDone < state.mcuTotal) units += (int64_t)share * state.mcuDone;
  int64_t percent = units * 100 / ((int64_t)kLumaUnits * state.mcuTotal);
  return percent < 99 ? (int)percent : 99;
}

// The first MCU count of the scan at which the percent passes `percent`, or INT_MAX
// when it stays there to the scan's end: the least m with
// 100 (sum T + share m) >= (percent + 1) units T.
int NextPercentMcu(const DecoderState& state, int share, int percent) {
  if (share == 0 || percent >= 99) return INT_MAX;
  int64_t total = state.mcuTotal;
  int64_t needed =
      (int64_t)(percent + 1) * kLumaUnits * total - (int64_t)100 * state.lumaSpectralSum * total;
  int64_t mcu = (needed + 100 * share - 1) / (100 * share);
  return mcu < INT_MAX ? (int)mcu : INT_MAX;
}

// After an MCU of a progressive scan: the percent is worked out (two divisions of
// 64 bits) only at the MCU where it next changes, and offered then; the same
// percent again would send nothing. A status below 0 on an abort, else 0.
int StepProgressive(DecoderState& state) {
  if (state.mcuDone < state.progressDue) return 0;
  int share = ProgressiveShare(state.scan);
  int percent = ProgressivePercent(state, share);
  state.progressDue = NextPercentMcu(state, share, percent);
  return Notify(state, [&state, percent] { state.progress->Step(percent); });
}

// The next scan header, once the scan in hand is done: ScanFound also when EOI
// ends the image (the stop flag is then set). Header failures become -13 once the
// last data has been given.
PassResult NextScan(DecoderState& state, const uint8_t* data) {
  PassResult pass = HeaderPass(state, data, false);
  if (pass.kind == PassResult::ScanFound) {
    if (++state.scanCount > kMaxScans) return PassResult::Fail(JpegUnsupported);
    state.scanVisits += ScanBlocksPerMcu(state);
    if (state.scanVisits > kMaxVisitsPerBlock * state.layout->blocks)
      return PassResult::Fail(JpegUnsupported);
    state.mcuDone = 0;
    state.progressDue = 0;
    state.eobRun = 0;
    return pass;
  }
  if (pass.kind == PassResult::Failed && pass.status == JpegEarlyEoi) {
    state.stop = true;
    return {PassResult::ScanFound};
  }
  if (state.lastData) {
    // The data end between scans (a tolerant decode builds the image of the scans
    // so far).
    if (pass.kind == PassResult::NeedData) NoteDataEnded(state, JpegDataEnded);
    return PassResult::Fail(JpegUnsupported);
  }
  return pass;
}

// The scan loop: runs through every scan in the data at hand; returns when the
// image is ready to be built (*finished), on failure, or when a header pass or an
// MCU lacks data.
int RunScans(DecoderState& state, const uint8_t* data, int16_t* store, bool* finished) {
  size_t plainEnd = 0;
  for (;;) {
    if (state.mcuDone == state.mcuTotal) {
      PassResult next = NextScan(state, data);
      if (next.kind == PassResult::NeedData) return 0;
      if (next.kind == PassResult::Failed) return next.status;
    }
    if (!state.stop) {
      if (Skipped(state.scan)) {
        // Nothing to decode in any MCU: go to its end at once, so that a stream of
        // many such scans cannot keep the decoder counting.
        state.mcuDone = state.mcuTotal - 1;
      } else {
        Outcome outcome = DecodeProgressiveMcus(state, data, store, &plainEnd);
        if (outcome.kind == Outcome::Starved) return 0;
        if (!outcome.ok()) return outcome.status;
      }
    }
    if (state.stop) {
      ReconstructAll(state, store);
      *finished = true;
      return 0;
    }
    if (++state.mcuDone == state.mcuTotal) {
      state.lumaSpectralSum += ProgressiveShare(state.scan);
      // The next header pass starts where the byte-at-a-time reader stopped.
      EntropyDecoder entropy(state, data);
      entropy.EndScan();
      entropy.Commit();
    }
    int status = StepProgressive(state);
    if (status != 0) return status;
  }
}

}  // namespace

int64_t CoefficientStoreBytes(const Layout& layout, int mcuTotal) {
  return (int64_t)mcuTotal * layout.blocks * 64 * (int64_t)sizeof(int16_t);
}

namespace {

// The coefficient store, every coefficient 0; null when it cannot be had (refused
// before allocating when it is larger than a block can be). It is cleared by writing
// rather than taken zeroed from the allocator: a fresh page that a scan reads first
// (its undo record does) is mapped to the shared zero page and faults again when
// written, as under Wine; written first, each page faults once.
HGLOBAL NewCoefficientStore(int64_t bytes) {
  if (bytes > kMaxBlockSize) return nullptr;
  OwnedBlock store(GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)bytes));
  {
    GlobalLockGuard lock(store.get());
    if (!lock) return nullptr;
    AdviseHugePages(lock.data(), (size_t)bytes);
    memset(lock.data(), 0, (size_t)bytes);
  }
  return store.release();
}

}  // namespace

int DecodeProgressive(DecoderState& state, const uint8_t* data) {
  if (state.store == nullptr) {
    state.store = NewCoefficientStore(CoefficientStoreBytes(*state.layout, state.mcuTotal));
    if (state.store == nullptr) {
      ReleaseImage(state);
      return OutOfMemory;
    }
  }
  bool finished = false;
  int status;
  {
    GlobalLockGuard storeLock(state.store);
    int16_t* store = reinterpret_cast<int16_t*>(storeLock.data());
    status = RunScans(state, data, store, &finished);
    if (status != 0 && EndReadingAtFault(state, status)) {
      ReconstructAll(state, store);
      finished = true;
      status = 0;
    }
  }
  if (status != 0) {
    ReleaseImage(state);
    return status;
  }
  if (!finished) return 0;
  GlobalFree(state.store);
  state.store = nullptr;
  return Finish(state);
}

}  // namespace jpeg
}  // namespace rastra
