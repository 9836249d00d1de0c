#include "rastra/jpeg/decoder_step.h"

#include <string.h>

#include <optional>

#include "rastra/core/dib.h"
#include "rastra/core/status.h"
#include "rastra/jpeg/decoder_fast.h"
#include "rastra/jpeg/decoder_huffman.h"
#include "rastra/jpeg/decoder_output.h"
#include "rastra/jpeg/decoder_parse.h"
#include "rastra/jpeg/decoder_progressive.h"
#include "rastra/jpeg/decoder_reconstruct.h"
#include "rastra/jpeg/decoder_sink.h"
#include "rastra/jpeg/tables.h"

namespace rastra {
namespace jpeg {

namespace {

bool MayDecode(const DecoderState& state) {
  return state.lastData || state.size - LogicalReadOffset(state) >= kMinimumUnread;
}

// RGB samples: an Adobe segment that says no transform, or the ids 'R', 'G', 'B'
// without an Adobe segment.
bool SamplesAreRgb(const DecoderState& state) {
  if (state.components != 3) return false;
  if (state.adobeTransform >= 0) return state.adobeTransform == 0;
  return state.componentId[0] == 'R' && state.componentId[1] == 'G' && state.componentId[2] == 'B';
}

// The bytes of a new image that no pixel covers: the header and each row's padding.
void ClearHeaderAndPadding(BYTE* block, int width, int height) {
  memset(block, 0, kInfoHeaderSize);
  ptrdiff_t stride = (ptrdiff_t)RowStride(width, 24), pixels = 3 * (ptrdiff_t)width;
  if (stride == pixels) return;
  BYTE* rows = block + kInfoHeaderSize;
  for (int row = 0; row < height; row++)
    memset(rows + row * stride + pixels, 0, (size_t)(stride - pixels));
}

// Phase 2: the output image, the working tables, the MCU grid and the first byte of
// the entropy-coded data.
int SetUp(DecoderState& state, const uint8_t* data) {
  int64_t bytes = PixelRowsSize(state.width, 24, state.height) + kInfoHeaderSize;
  if (bytes > kMaxBlockSize) return OutOfMemory;
  HGLOBAL image = nullptr;
  if (state.sink != nullptr) {
    int status = state.sink->Begin(state, &image);
    if (status != Ok) return status;
  }
  // Not zero-filled: every pixel is written before the image is handed out; only
  // the header and the row padding are cleared here.
  if (image == nullptr) image = GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)bytes);
  if (image == nullptr) return OutOfMemory;
  if (!StreamingSink(state)) {
    GlobalLockGuard lock(image);
    ClearHeaderAndPadding(lock.data(), state.width, state.height);
    BITMAPINFOHEADER* header = reinterpret_cast<BITMAPINFOHEADER*>(lock.data());
    header->biSize = kInfoHeaderSize;
    header->biWidth = state.width;
    header->biHeight = state.height;
    header->biPlanes = 1;
    header->biBitCount = 24;
  }
  for (int t = 0; t < 4; t++)
    for (int k = 0; k < 64; k++) state.working[t][k] = state.quant[t][k];
  state.tablesLoaded = true;
  state.rgb = SamplesAreRgb(state);
  state.storedSequential = state.frame == FrameType::Baseline &&
                           (state.scan.count < state.components || state.components == 4);
  const Layout& layout = *state.layout;
  state.mcuColumns = (state.width + layout.mcuWidth - 1) / layout.mcuWidth;
  state.mcuRows = (state.height + layout.mcuHeight - 1) / layout.mcuHeight;
  state.mcuTotal = state.mcuColumns * state.mcuRows;
  state.lumaColumns = (state.width + 7) / 8;
  state.lumaRows = (state.height + 7) / 8;

  EntropyDecoder entropy(state, data);
  Outcome started = entropy.Start();
  if (!started.ok()) {
    GlobalFree(image);
    return started.kind == Outcome::Starved ? 0 : started.status;  // starved: set up again later
  }
  entropy.Commit();
  state.image = image;
  state.mcuDone = 0;
  state.progressDue = 0;
  state.mcuX = state.mcuY = 0;
  state.lumaSpectralSum = 0;
  state.scanCount = 1;
  state.scanVisits = ScanBlocksPerMcu(state);
  state.phase = Phase::Data;
  // The start message (0).
  return Notify(state, [&state] { state.progress.emplace(); });
}

// The pixels of the MCU at mcuX, mcuY (its blocks transformed): into the image, or
// into the strip of a streamed decode, which goes to the zoom once its MCU row is
// complete.
void Advance(DecoderState& state) {
  if (++state.mcuX == state.mcuColumns) {
    state.mcuX = 0;
    state.mcuY++;
  }
}

// Which Huffman tables a sequential frame component takes. Frames with ids 1 to 3
// keep the historic rule, tables 0 for luma and 1 for chroma whatever the scan
// names, unless the stream lacks that table and has the one the scan names; other
// frames (ids as labels, RGB samples: encoders code those with tables 0 for every
// component) take the tables the scan names, when there are such tables.
int SequentialTable(const DecoderState& state, int c, bool ac) {
  int fixed = c == 0 ? 0 : 1, named = fixed;
  for (int i = 0; i < state.scan.count; i++)
    if (state.scan.component[i] == c) named = ac ? state.scan.acTable[i] : state.scan.dcTable[i];
  // Tables 2 and 3 hold nothing of this stream unless it defined them.
  uint8_t usable = ac ? state.acMask : state.dcMask;
  if (!state.legacyIds || state.rgb) return usable >> named & 1 ? named : fixed;
  uint8_t own = ac ? state.acOwn : state.dcOwn;
  return !(own >> fixed & 1) && (own >> named & 1) ? named : fixed;
}

void SequentialTables(const DecoderState& state, BlockTables* tables) {
  for (int c = 0; c < state.layout->components; c++)
    tables[c] = {&state.dc[SequentialTable(state, c, false)],
                 &state.ac[SequentialTable(state, c, true)],
                 state.working[state.componentTable[c]]};
}

Outcome DecodeBaselineMcu(EntropyDecoder& entropy, const Layout& layout, const BlockTables* tables,
                          int16_t (*blocks)[64]) {
  for (int c = 0; c < layout.components; c++) {
    for (int b = 0; b < layout.count[c]; b++) {
      Outcome outcome =
          entropy.DecodeBlock(blocks[layout.first[c] + b], tables[c], c, c == 0 && b == 0);
      if (!outcome.ok()) return outcome;
    }
  }
  return Outcome();
}

// What finishing an MCU found: more MCUs to come, the image complete, or an abort
// asked for from inside the progress message (the decode then ends with -16).
enum class McuFinish : uint8_t { More, Complete, Cancelled };

// After an MCU is decoded and its blocks transformed: its pixels, the next place
// and the progress.
McuFinish FinishMcu(DecoderState& state, const McuReconstruction& reconstruction,
                    int16_t (*blocks)[64], const OutputImage& image) {
  PlaceMcu(state, reconstruction, blocks, image, state.mcuX, state.mcuY);
  Advance(state);
  if (++state.mcuDone == state.mcuTotal) return McuFinish::Complete;
  // The percent is offered only when it changes: offering the same one again
  // sends nothing.
  if (state.mcuDone < state.progressDue) return McuFinish::More;
  int64_t percent = (int64_t)state.mcuDone * 100 / state.mcuTotal;
  state.progressDue = (int)(((percent + 1) * state.mcuTotal + 99) / 100);
  int status = Notify(state, [&state] { state.progress->StepRow(state.mcuDone, state.mcuTotal); });
  return status == 0 ? McuFinish::More : McuFinish::Cancelled;
}

// How reading the next MCUs ended: decoded (one, or two where the fast reader pairs
// them), the data ran out before the caller said no more will come (nothing was
// read: the MCU is decoded again once more data has arrived), or failed.
enum class McuRead : uint8_t { Decoded, Starved, Failed };

// The entropy decoding of a sequential scan, MCU by MCU: the fast reader while the
// data ahead holds an MCU's worst case and the reader can take the MCU, else the
// exact reader for that one MCU from where the fast one stopped. The fast reader's
// bits stay in it from one MCU to the next; Commit stores whichever reader is in hand.
class BaselineReader {
 public:
  BaselineReader(DecoderState& state, const uint8_t* data, const BlockTables* tables)
      : state_(state), data_(data), tables_(tables) {}

  // The next MCUs into `blocks` (room for two MCUs), *count of them; *status on
  // failure.
  McuRead Read(int16_t (*blocks)[64], int* count, int* status) {
    *count = 1;
    if (ReadFast(blocks, count)) return McuRead::Decoded;
    if (!MayDecode(state_)) return McuRead::Starved;
    EntropyDecoder exact(state_, data_);
    memset(blocks, 0, sizeof(blocks[0]) * state_.layout->blocks);
    Outcome outcome = DecodeBaselineMcu(exact, *state_.layout, tables_, blocks);
    if (outcome.kind == Outcome::Starved) return McuRead::Starved;  // not committed
    if (!outcome.ok()) {
      *status = outcome.status;
      return McuRead::Failed;
    }
    exact.Commit();
    return McuRead::Decoded;
  }

  void Commit() {
    if (fast_) fast_->Commit();
    fast_.reset();
  }

 private:
  // The fast reader's MCU, or two of them where the layout's number of blocks is
  // odd, so that the transform takes every block in a pair. False, the fast reader
  // stored back, when it cannot take the next MCU.
  bool ReadFast(int16_t (*blocks)[64], int* count) {
    if (!fast_) {
      if (!MayDecode(state_) || !FastBaseline::Usable(state_)) return false;
      fast_.emplace(state_, data_);
    }
    if (fast_->Room() && fast_->DecodeMcu(tables_, blocks)) {
      const int blocksPerMcu = state_.layout->blocks;
      if (blocksPerMcu % 2 != 0 && state_.mcuDone + 1 < state_.mcuTotal && fast_->Room() &&
          fast_->DecodeMcu(tables_, blocks + blocksPerMcu))
        *count = 2;
      return true;
    }
    Commit();
    return false;
  }

  DecoderState& state_;
  const uint8_t* data_;
  const BlockTables* tables_;
  std::optional<FastBaseline> fast_;
};

// Whether a tolerant decode goes on past the failure `status` of its entropy-coded
// data: the reading ends there (recorded) and the image is made of what was read.
// Running out of memory and an abort end any decode.
// MCUs while the data lasts. A failure leaves the image to the caller to free.
int DecodeBaselineMcus(DecoderState& state, const uint8_t* data) {
  GlobalLockGuard imageLock(state.image);
  OutputImage image = ImageRows(state, imageLock.data());
  alignas(32) int16_t blocks[2 * kMaxBlocksPerMcu][64];  // two MCUs for the fast reader
  BlockTables tables[3];
  SequentialTables(state, tables);
  const int blocksPerMcu = state.layout->blocks;
  BaselineReader reader(state, data, tables);
  const McuReconstruction& reconstruction = ReconstructionInForce();
  for (;;) {
    int count = 0, status = 0;
    McuRead read = reader.Read(blocks, &count, &status);
    if (read == McuRead::Failed) {
      if (!EndReadingAtFault(state, status)) return status;
      continue;  // the faulty MCU again, now with nothing read: all zero
    }
    if (read == McuRead::Starved) return 0;
    reconstruction.inverseDctBlocks(blocks, count * blocksPerMcu);
    for (int n = 0; n < count; n++) {
      McuFinish finish = FinishMcu(state, reconstruction, blocks + n * blocksPerMcu, image);
      if (finish == McuFinish::More) continue;
      reader.Commit();
      return finish == McuFinish::Cancelled ? JpegCancelled : 0;
    }
  }
}

int DecodeBaseline(DecoderState& state, const uint8_t* data) {
  int status = DecodeBaselineMcus(state, data);
  if (status != 0) {
    ReleaseImage(state);
    return status;
  }
  return state.mcuDone == state.mcuTotal ? Finish(state) : 0;
}

}  // namespace

int DecodeStep(DecoderState& state) {
  GlobalLockGuard streamLock(state.stream);
  const uint8_t* data = streamLock.data();
  if (data == nullptr) state.size = state.offset = 0;
  // With the last data given, every phase runs to its conclusion in this call.
  bool goOn = state.lastData;
  if (state.phase == Phase::SeekStart) {
    // A decode sees as defined only the tables of its own stream (and the
    // standard Huffman tables).
    StartWithStandardTables(state);
    for (bool& defined : state.quantDefined) defined = false;
    if (!SearchSoi(state, data)) return state.lastData ? JpegNoSoi : 0;
    if (state.offset == state.size && !goOn) return 0;
  }
  if (state.phase == Phase::Headers) {
    PassResult pass = HeaderPass(state, data, state.commentSwitch);
    if (pass.kind != PassResult::ScanFound) {
      if (state.lastData) return JpegUnsupported;
      return pass.kind == PassResult::NeedData ? 0 : pass.status;
    }
    state.phase = Phase::SetUp;
    if (state.offset == state.size && !goOn) return 0;
  }
  if (state.phase == Phase::SetUp) {
    int status = SetUp(state, data);
    if (status != 0 || state.phase != Phase::Data) return status;
  }
  if (state.done) return 0;
  if (state.frame == FrameType::Progressive || state.storedSequential)
    return DecodeProgressive(state, data);
  return DecodeBaseline(state, data);
}

}  // namespace jpeg
}  // namespace rastra
