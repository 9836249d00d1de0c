// The JPEG encoder's core: the encode's start (working tables, MCU geometry,
// output block, headers), its MCUs in raster order (samples, forward DCT,
// quantisation and Huffman coding) and its end. The stages live in
// encoder_samples, encoder_fdct, encoder_huffman and encoder_markers.
#include "rastra/jpeg/encoder_core.h"

#include <string.h>

#include "common/jpeg_markers.h"
#include "rastra/core/simd_level.h"
#include "rastra/core/status.h"
#include "rastra/jpeg/encoder_avx2.h"
#include "rastra/jpeg/encoder_fdct.h"
#include "rastra/jpeg/encoder_huffman.h"
#include "rastra/jpeg/encoder_markers.h"
#include "rastra/jpeg/encoder_samples.h"
#include "rastra/jpeg/encoder_state.h"
#include "rastra/jpeg/settings.h"

namespace rastra {
namespace jpeg {
namespace encoder {

namespace {

// Adapts a one-block transform to the two-block signature by running it twice, so levels without a
// pair kernel fill the same table slot. The three-argument parameter type also picks the right
// overload, since ForwardDctScalar and ForwardDct each have an in-place form too.
template <void (*kTransform)(const int16_t*, int, int16_t*)>
void ForwardDctPairOf(const int16_t* samples0, int stride0, const int16_t* samples1, int stride1,
                      int16_t* out0, int16_t* out1) {
  kTransform(samples0, stride0, out0);
  kTransform(samples1, stride1, out1);
}

// The forward transform's kernels, one table per level (rastra/core/simd_level.h):
// AVX2 takes two blocks at once, one per 128-bit lane.
struct TransformKernels {
  void (*forwardDct)(const int16_t* samples, int stride, int16_t* out);
  void (*forwardDctPair)(const int16_t* samples0, int stride0, const int16_t* samples1, int stride1,
                         int16_t* out0, int16_t* out1);
};
constexpr TransformKernels kScalarTransform = {ForwardDctScalar,
                                               ForwardDctPairOf<ForwardDctScalar>};
constexpr TransformKernels kSse2Transform = {ForwardDct, ForwardDctPairOf<ForwardDct>};
// The one-block slot stays on the SSE2 transform; it serves grey MCUs and the block left over from
// an odd count.
constexpr TransformKernels kAvx2Transform = {ForwardDct, ForwardDctPairAvx2};
const KernelTables<TransformKernels> kTransform(kScalarTransform, kSse2Transform, kAvx2Transform);

// Transforms the MCU's blocks into state.blocks, in pairs.
void TransformBlocks(EncodeState& state, const BlockSource* sources, int count) {
  const TransformKernels& kernels = kTransform();
  int b = 0;
  // With 3 blocks, 0 and 1 go as a pair and the loop below takes block 2 alone; with 6 there are
  // three pairs and nothing is left.
  for (; b + 1 < count; b += 2) {
    kernels.forwardDctPair(sources[b].samples, sources[b].stride, sources[b + 1].samples,
                           sources[b + 1].stride, state.blocks[b], state.blocks[b + 1]);
  }
  for (; b < count; b++) kernels.forwardDct(sources[b].samples, sources[b].stride, state.blocks[b]);
}

// Transforms all blocks of the MCU first, then codes them in the order a JPEG interleaved scan
// requires: luma, blue chroma, red chroma. An error ends the MCU at once, and blocks already coded
// are not taken back.
int EncodeColourMcu(EncodeState& state) {
  FillColourPlanes(state);
  // Room for the largest MCU, 16x16: four luma blocks and one for each chroma component.
  BlockSource sources[6];
  const int lumaBlocks = ColourBlockSources(state, sources);
  TransformBlocks(state, sources, lumaBlocks + 2);
  const CodeTables& codes = Codes();
  // The luma blocks share one predictor, as JPEG codes each DC value as a difference from the
  // component's previous block, so their order matters.
  for (int b = 0; b < lumaBlocks; b++) {
    int result = EncodeBlock(state, state.blocks[b], state.luma, codes.lumaDc, codes.lumaAc,
                             &state.predictor[0]);
    if (result != Ok) return result;
  }
  for (int c = 1; c <= 2; c++) {
    // Chroma follows luma in state.blocks: after four luma blocks, c = 1 takes block 4 and c = 2
    // block 5. Both share quantiser and code tables but keep separate predictors.
    int result = EncodeBlock(state, state.blocks[lumaBlocks + c - 1], state.chroma, codes.chromaDc,
                             codes.chromaAc, &state.predictor[c]);
    if (result != Ok) return result;
  }
  return Ok;
}

int EncodeGreyMcu(EncodeState& state) {
  FillGreyPlane(state);
  // Plane rows are 16 samples apart even though a grey MCU uses only 8 of each.
  kTransform().forwardDct(state.planes[0], 16, state.blocks[0]);
  const CodeTables& codes = Codes();
  return EncodeBlock(state, state.blocks[0], state.luma, codes.lumaDc, codes.lumaAc,
                     &state.predictor[0]);
}

}  // namespace
}  // namespace encoder

using namespace encoder;

// ---- The encode ---------------------------------------------------------------------------

int StartEncode(EncodeState& state, const EncodeSource& source, const EncodeRect& rect,
                EncodeKind kind) {
  state.source = source;
  // The colour table is copied and the pointer redirected into the state, so the caller's table
  // need not outlive this call. The pixel rows are still read through the caller's pointer.
  if (source.colours != nullptr) {
    memcpy(state.colours, source.colours, sizeof state.colours);
    state.source.colours = state.colours;
  }
  state.rect = rect;
  state.kind = kind;
  state.sampling = SamplingSetting();

  const int level = QualityLevel();
  const QualityTables tables = TablesOfLevel(level);
  state.luma = MakeQuantiser(tables.luma);
  state.chroma = MakeQuantiser(tables.chroma);
  const int limit = tables.coefficientLimit;
  // Sets bits 1 to limit - 1: a limit of 10 gives 0x3FF, then 0x3FE once the DC bit is cleared. A
  // limit of 64 is handled apart because shifting a 64-bit value by 64 is undefined.
  state.acMask = (limit >= 64 ? ~(uint64_t)0 : ((uint64_t)1 << limit) - 1) & ~(uint64_t)1;

  const bool colour = kind == EncodeKind::Colour;
  // Sampling 1 gives 8x8 MCUs, 4 gives 16x16, any other value 16x8.
  state.mcuWidth = colour && state.sampling != 1 ? 16 : 8;
  state.mcuHeight = colour && state.sampling == 4 ? 16 : 8;
  // Rounds up so that a partial MCU at the edge is counted: 17 pixels at 16 per MCU make (17 + 15)
  // / 16 = 2 columns.
  state.mcuColumns = (rect.w + state.mcuWidth - 1) / state.mcuWidth;
  state.mcuRows = (rect.h + state.mcuHeight - 1) / state.mcuHeight;
  state.mcuCount = (int64_t)state.mcuColumns * state.mcuRows;
  state.mcusDone = 0;
  state.mcuX = state.mcuY = 0;
  state.predictor[0] = state.predictor[1] = state.predictor[2] = 0;
  state.bitBuffer = 0;
  state.bitCount = 0;
  state.staged = 0;

  const DWORD commentBytes = PendingCommentBytes();
  const uint64_t size = InitialOutputBytes(state, level, colour, commentBytes);
  // The size is compared in 64 bits before it is narrowed to SIZE_T, which may be only 32 bits
  // wide.
  state.output = size <= (uint64_t)kMaxBlockSize ? GlobalAlloc(GHND, (SIZE_T)size) : nullptr;
  if (state.output == nullptr) return OutOfMemory;
  state.out = static_cast<BYTE*>(GlobalLock(state.output));
  if (state.out == nullptr) {
    GlobalFree(state.output);
    state.output = nullptr;
    return OutOfMemory;
  }
  state.outSize = size;
  state.written = WriteHeaders(state, state.out, commentBytes);
  return Ok;
}

// Does not check for the end itself, so callers must ask AllMcusDone first. On an error the
// position and count stay unchanged.
int EncodeNextMcu(EncodeState& state) {
  int result = state.kind == EncodeKind::Colour ? EncodeColourMcu(state) : EncodeGreyMcu(state);
  if (result != Ok) return result;
  state.mcusDone++;
  state.mcuX += state.mcuWidth;
  // With two columns of 16, mcuX runs 0, 16, then reaches 32 and wraps to 0 one MCU row further
  // on.
  if (state.mcuX >= state.mcuColumns * state.mcuWidth) {
    state.mcuX = 0;
    state.mcuY += state.mcuHeight;
  }
  return Ok;
}

HGLOBAL OutputBlock(const EncodeState& state) { return state.output; }

bool AllMcusDone(const EncodeState& state) { return state.mcusDone >= state.mcuCount; }
int64_t McusDone(const EncodeState& state) { return state.mcusDone; }
int64_t McuCount(const EncodeState& state) { return state.mcuCount; }

// The coder's remaining bits must go out before the EOI marker. If flushing fails, the state still
// holds the locked block and the caller has to call AbandonEncode.
int FinishEncode(EncodeState& state, HGLOBAL* block, DWORD* length) {
  FlushBits(state);
  state.staging[state.staged++] = common::jpeg::marker::kPrefix;  // EOI, a marker: not stuffed
  state.staging[state.staged++] = common::jpeg::marker::kEoi;
  int result = FlushStaging(state);
  if (result != Ok) return result;
  GlobalUnlock(state.output);
  *block = state.output;
  *length = (DWORD)state.written;
  // Ownership has passed to the caller; clearing the handle makes a later AbandonEncode do
  // nothing.
  state.output = nullptr;
  state.out = nullptr;
  return Ok;
}

void AbandonEncode(EncodeState& state) {
  if (state.output == nullptr) return;
  GlobalUnlock(state.output);
  GlobalFree(state.output);
  state.output = nullptr;
  state.out = nullptr;
}

}  // namespace jpeg
}  // namespace rastra
