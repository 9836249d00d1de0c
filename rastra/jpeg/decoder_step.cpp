#include "rastra/jpeg/decoder_step.h"

#include <string.h>

#include "rastra/core/dib.h"
#include "rastra/core/status.h"
#include "rastra/jpeg/decoder_huffman.h"
#include "rastra/jpeg/decoder_parse.h"
#include "rastra/jpeg/decoder_reconstruct.h"

namespace rastra {
namespace jpeg {

namespace {

constexpr int kCoefficientsPerMcu = 8 * 64;    // 1024 bytes per MCU in the store

bool MayDecode(const DecoderState& state) {
  return state.lastData || state.size - LogicalReadOffset(state) >= kMinimumUnread;
}

OutputImage ImageRows(const DecoderState& state, BYTE* block) {
  return {block + kInfoHeaderSize, (ptrdiff_t)RowStride(state.width, 24), state.width,
          state.height};
}

void Finish(DecoderState& state) {
  state.done = true;
  if (state.progress) state.progress->End();
  state.progress.reset();
}

// Phase 2: the output image, the working tables, the MCU grid and the first byte of
// the entropy-coded data.
int SetUp(DecoderState& state, const uint8_t* data) {
  int64_t bytes = RowStride(state.width, 24) * state.height + kInfoHeaderSize;
  if (bytes > kLargestBlock) return OutOfMemory;
  HGLOBAL image = GlobalAlloc(GHND, (SIZE_T)bytes);
  if (image == nullptr) return OutOfMemory;
  {
    GlobalLockGuard lock(image);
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
  const Layout& layout = *state.layout;
  state.mcuColumns = (state.width + layout.mcuWidth - 1) / layout.mcuWidth;
  state.mcuRows = (state.height + layout.mcuHeight - 1) / layout.mcuHeight;
  state.mcuTotal = state.mcuColumns * state.mcuRows;
  state.lumaColumns = (state.width + 7) / 8;
  state.lumaRows = (state.height + 7) / 8;

  EntropyDecoder entropy(state, data);
  int status = entropy.Start();
  if (status != 0) {
    GlobalFree(image);
    return status == kStarved ? 0 : status;  // starved: set up again with more data
  }
  entropy.Commit();
  state.image = image;
  state.mcuDone = 0;
  state.mcuX = state.mcuY = 0;
  state.lumaSpectralSum = 0;
  state.phase = 3;
  state.progress.emplace();
  return 0;
}

void Advance(DecoderState& state) {
  if (++state.mcuX == state.mcuColumns) {
    state.mcuX = 0;
    state.mcuY++;
  }
}

int DecodeBaselineMcu(EntropyDecoder& entropy, const DecoderState& state,
                      int16_t (*blocks)[64]) {
  const Layout& layout = *state.layout;
  // Baseline decoding takes Huffman tables 0 for luma and 1 for chroma, whatever
  // the scan header names.
  BlockTables luma = {&state.dc[0], &state.ac[0], state.working[state.selector[1]]};
  for (int b = 0; b < layout.luma; b++) {
    int status = entropy.DecodeBlock(blocks[b], luma, 0, b == 0);
    if (status != 0) return status;
  }
  if (layout.blocks == 1) return 0;
  BlockTables chroma[2] = {{&state.dc[1], &state.ac[1], state.working[state.selector[2]]},
                           {&state.dc[1], &state.ac[1], state.working[state.selector[3]]}};
  for (int c = 0; c < 2; c++) {
    for (int b = 0; b < layout.chroma; b++) {
      int status = entropy.DecodeBlock(blocks[layout.luma + c * layout.chroma + b], chroma[c],
                                       1 + c, false);
      if (status != 0) return status;
    }
  }
  return 0;
}

// MCUs while the data lasts. A failure leaves the image to the caller to free.
int DecodeBaselineMcus(DecoderState& state, const uint8_t* data) {
  GlobalLockGuard imageLock(state.image);
  OutputImage image = ImageRows(state, imageLock.data());
  alignas(16) int16_t blocks[8][64];
  while (MayDecode(state)) {
    EntropyDecoder entropy(state, data);
    memset(blocks, 0, sizeof(blocks[0]) * state.layout->blocks);
    int status = DecodeBaselineMcu(entropy, state, blocks);
    if (status == kStarved) return 0;  // not committed: the MCU is decoded again later
    if (status != 0) return status;
    entropy.Commit();
    ReconstructMcu(*state.layout, blocks, image, state.mcuX, state.mcuY);
    Advance(state);
    if (++state.mcuDone == state.mcuTotal) return 0;
    state.progress->StepRow(state.mcuDone, state.mcuTotal);
  }
  return 0;
}

int DecodeBaseline(DecoderState& state, const uint8_t* data) {
  int status = DecodeBaselineMcus(state, data);
  if (status != 0) {
    ReleaseImage(state);
    return status;
  }
  if (state.mcuDone == state.mcuTotal) Finish(state);
  return 0;
}

// The blocks a progressive MCU decode changes, kept so that a decode that runs out
// of data can be undone.
struct Undo {
  int16_t* block[16];
  int16_t saved[16][64];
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

struct ProgressiveMcu {
  EntropyDecoder& entropy;
  const DecoderState& state;
  int16_t* store;
  Undo* undo;  // null once the last data has been given
  int raster;

  int16_t* Block(int mcu, int block) const {
    return store + (ptrdiff_t)mcu * kCoefficientsPerMcu + block * 64;
  }
  int Decode(int16_t* block, const BlockTables& tables, int component, bool first) {
    if (undo != nullptr) undo->Save(block);
    return entropy.DecodeBlock(block, tables, component, first);
  }
  int DecodeRaster(const BlockTables& tables, const RasterGrid& grid);
  int DecodeComponent(int index, int m);
  int DecodeScanMcu(int m);
};

// Up to one MCU's worth of blocks per call; once the grid is done, later calls of
// the same scan do nothing.
int ProgressiveMcu::DecodeRaster(const BlockTables& tables, const RasterGrid& grid) {
  int total = grid.columns * grid.rows;
  for (int n = 0; n < grid.h * grid.v && raster < total; n++) {
    int r = raster / grid.columns, k = raster % grid.columns;
    int mcu = (r / grid.v) * state.mcuColumns + k / grid.h;
    int block = grid.firstBlock + (r % grid.v) * grid.h + k % grid.h;
    int status = Decode(Block(mcu, block), tables, grid.component, grid.firstOfMcu);
    if (status != 0) return status;
    raster++;
  }
  return 0;
}

int ProgressiveMcu::DecodeComponent(int index, int m) {
  const ScanHeader& scan = state.scan;
  const Layout& layout = *state.layout;
  int id = scan.id[index];
  BlockTables tables = {nullptr, nullptr, state.working[state.selector[id]]};
  if (scan.ss == 0) {
    if (!(state.dcMask >> scan.dcTable[index] & 1)) return JpegBadHuffman;
    tables.dc = &state.dc[scan.dcTable[index]];
  }
  if (scan.se > 0) {
    if (!(state.acMask >> scan.acTable[index] & 1)) return JpegBadHuffman;
    tables.ac = &state.ac[scan.acTable[index]];
  }
  if (layout.kind == LayoutKind::Grey) return Decode(Block(m, 0), tables, 0, true);
  if (id == 1) {
    if (layout.kind == LayoutKind::S444 || scan.count > 1) {
      for (int b = 0; b < layout.luma; b++) {
        int status = Decode(Block(m, b), tables, 0, true);
        if (status != 0) return status;
      }
      return 0;
    }
    // Luma alone: the raster of the luma block grid.
    return DecodeRaster(tables, {state.lumaColumns, state.lumaRows, layout.h, layout.v, 0, 0, true});
  }
  if (id != 2 && id != 3) return 0;
  int first = layout.luma + (id - 2) * layout.chroma;
  if (layout.chroma == 2 && scan.count == 1) {
    // Chroma alone in a layout with two chroma blocks per MCU: its own grid, of
    // ceil(width x H / 2) x ceil(height x V / 2) samples, in raster order as the
    // format orders a non-interleaved scan; MCU order would misplace its blocks.
    int width = (state.width * layout.chromaH + 1) / 2, height = (state.height * layout.chromaV + 1) / 2;
    return DecodeRaster(tables, {(width + 7) / 8, (height + 7) / 8, layout.chromaH,
                                 layout.chromaV, first, id - 1, false});
  }
  for (int b = 0; b < layout.chroma; b++) {
    int status = Decode(Block(m, first + b), tables, id - 1, false);
    if (status != 0) return status;
  }
  return 0;
}

int ProgressiveMcu::DecodeScanMcu(int m) {
  if (m == 0) raster = 0;
  for (int c = 0; c < state.scan.count; c++) {
    int status = DecodeComponent(c, m);
    if (status != 0) return status;
    // A grey MCU is one block: the first component completes it.
    if (state.layout->kind == LayoutKind::Grey) break;
  }
  return 0;
}

// Every MCU from the store, in raster order, into the image.
void ReconstructAll(DecoderState& state, const int16_t* store) {
  GlobalLockGuard imageLock(state.image);
  OutputImage image = ImageRows(state, imageLock.data());
  alignas(16) int16_t blocks[8][64];
  for (int m = 0; m < state.mcuTotal; m++) {
    memcpy(blocks, store + (ptrdiff_t)m * kCoefficientsPerMcu, sizeof(blocks));
    ReconstructMcu(*state.layout, blocks, image, m % state.mcuColumns, m / state.mcuColumns);
  }
}

// One MCU of the current scan into the store; kStarved leaves everything as it was.
int DecodeProgressiveMcu(DecoderState& state, const uint8_t* data, int16_t* store) {
  EntropyDecoder entropy(state, data);
  Undo undo;
  ProgressiveMcu mcu = {entropy, state, store, state.lastData ? nullptr : &undo, state.raster};
  int status = mcu.DecodeScanMcu(state.mcuDone);
  if (status == kStarved) {
    undo.Restore();
    return status;
  }
  if (status != 0) return status;
  entropy.Commit();
  state.raster = mcu.raster;
  return 0;
}

// The scan loop: runs through every scan in the data at hand; returns when the
// image is ready to be built (*finished), on failure, or when a header pass or an
// MCU lacks data.
int RunScans(DecoderState& state, const uint8_t* data, int16_t* store, bool* finished) {
  for (;;) {
    if (state.mcuDone == state.mcuTotal) {
      int status = HeaderPass(state, data, false);
      if (status == 1) {
        state.mcuDone = 0;
        state.eobRun = 0;
      } else if (status == JpegEarlyEoi) {
        state.stop = true;
      } else {
        return state.lastData ? JpegUnsupported : status;
      }
    }
    if (!state.stop) {
      int status = DecodeProgressiveMcu(state, data, store);
      if (status == kStarved) return 0;
      if (status != 0) return status;
      // A scan of no components decodes nothing in any MCU: go to its end at once,
      // so that a stream of many such scans cannot keep the decoder counting.
      if (state.scan.count == 0) state.mcuDone = state.mcuTotal - 1;
    }
    if (state.stop) {
      ReconstructAll(state, store);
      *finished = true;
      return 0;
    }
    if (++state.mcuDone == state.mcuTotal) {
      if (state.scan.hasLuma) state.lumaSpectralSum += state.scan.se - state.scan.ss + 1;
      // The next header pass starts where the byte-at-a-time reader stopped.
      EntropyDecoder entropy(state, data);
      entropy.EndScan();
      entropy.Commit();
    }
    int percent = state.lumaSpectralSum * 100 / 64;
    state.progress->Step(percent < 100 ? percent : 100);
  }
}

int DecodeProgressive(DecoderState& state, const uint8_t* data) {
  if (state.store == nullptr) {
    int64_t bytes = (int64_t)state.mcuTotal * kCoefficientsPerMcu * 2;
    if (bytes <= kLargestBlock) state.store = GlobalAlloc(GHND, (SIZE_T)bytes);
    if (state.store == nullptr) {
      ReleaseImage(state);
      return OutOfMemory;
    }
  }
  bool finished = false;
  int status;
  {
    GlobalLockGuard storeLock(state.store);
    status = RunScans(state, data, reinterpret_cast<int16_t*>(storeLock.data()), &finished);
  }
  if (status != 0) {
    ReleaseImage(state);
    return status;
  }
  if (finished) {
    GlobalFree(state.store);
    state.store = nullptr;
    Finish(state);
  }
  return 0;
}

}  // namespace

int DecodeStep(DecoderState& state) {
  GlobalLockGuard streamLock(state.stream);
  const uint8_t* data = streamLock.data();
  if (data == nullptr) state.size = state.offset = 0;
  // With the last data given, every phase runs to its conclusion in this call.
  bool goOn = state.lastData;
  if (state.phase == 0) {
    // A decode sees as defined only the tables of its own stream.
    state.dcMask = state.acMask = 0;
    for (bool& defined : state.quantDefined) defined = false;
    if (!SearchSoi(state, data)) return state.lastData ? JpegNoSoi : 0;
    if (state.offset == state.size && !goOn) return 0;
  }
  if (state.phase == 1) {
    int status = HeaderPass(state, data, state.commentSwitch);
    if (status != 1) return state.lastData ? JpegUnsupported : status;
    state.phase = 2;
    if (state.offset == state.size && !goOn) return 0;
  }
  if (state.phase == 2) {
    int status = SetUp(state, data);
    if (status != 0 || state.phase != 3) return status;
  }
  if (state.done) return 0;
  if (state.frame == FrameType::Progressive) return DecodeProgressive(state, data);
  return DecodeBaseline(state, data);
}

void ReleaseImage(DecoderState& state) {
  if (state.image != nullptr) GlobalFree(state.image);
  if (state.store != nullptr) GlobalFree(state.store);
  state.image = state.store = nullptr;
  state.progress.reset();
}

}  // namespace jpeg
}  // namespace rastra
