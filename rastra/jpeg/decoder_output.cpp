/*
 * Directs reconstructed pixels to the full-size image or to a streaming sink's strip, and settles
 * how a decode ends. ImageRows and PlaceMcu both ask StreamingSink, so they agree on the target.
 */
#include "rastra/jpeg/decoder_output.h"

#include "rastra/core/dib.h"
#include "rastra/jpeg/decoder_huffman.h"
#include "rastra/jpeg/decoder_sink.h"

namespace rastra {
namespace jpeg {

OutputImage ImageRows(const DecoderState& state, BYTE* block) {
  if (ZoomSink* sink = StreamingSink(state)) return sink->Result(block);
  return {block + kInfoHeaderSize, (ptrdiff_t)RowStride(state.width, 24), state.width,
          state.height};
}

int Finish(DecoderState& state) {
  int status = Notify(state, [&state] {
    if (state.progress) state.progress->End();
  });
  state.progress.reset();
  if (status != 0) {
    ReleaseImage(state);
    return status;
  }
  // Set only after the last message went through without an abort; RunStep hands the image out on
  // this flag.
  state.done = true;
  return 0;
}

void PlaceMcu(const DecoderState& state, const McuReconstruction& reconstruction,
              int16_t (*blocks)[64], const OutputImage& image, int mcuX, int mcuY) {
  ZoomSink* sink = StreamingSink(state);
  const OutputImage& target = sink != nullptr ? sink->strip() : image;
  // The strip holds a single MCU row, so its vertical index is 0 whatever mcuY is.
  reconstruction.convertMcu(*state.layout, blocks, target, mcuX, sink != nullptr ? 0 : mcuY,
                            state.rgb);
  // The last column triggers the hand-over, so a row's other MCUs must be placed before it.
  if (sink != nullptr && mcuX == state.mcuColumns - 1) sink->RowDone(mcuY, image);
}

bool EndReadingAtFault(DecoderState& state, int status) {
  if (!state.tolerant || status == OutOfMemory || status == JpegCancelled) return false;
  NoteDataEnded(state, status);
  return true;
}

void ReleaseImage(DecoderState& state) {
  if (state.image != nullptr) GlobalFree(state.image);
  if (state.store != nullptr) GlobalFree(state.store);
  // Cleared handles make a second call harmless: after an abort in Finish, EndDecode calls this
  // again.
  state.image = state.store = nullptr;
  state.progress.reset();
}

}  // namespace jpeg
}  // namespace rastra
