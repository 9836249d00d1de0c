// The streamed decode-and-zoom: a decode that hands each MCU row, once its pixels
// are made, to the block-average zoom of Dib24ZoomEx2 (smoothing 1) instead of
// building the full-size image. The pixels of an MCU row are made in a strip one
// MCU row tall at the full image's stride, its padding zero, so the zoom sees each
// row exactly as it would see that row of the full image; the image handed out is
// the zoomed one. Progressive streams keep their coefficient store and make the
// strips from it at the end.
#pragma once

#include <optional>

#include "rastra/core/blocks.h"
#include "rastra/geometry/zoom.h"
#include "rastra/jpeg/decoder_reconstruct.h"
#include "rastra/jpeg/decoder_state.h"

namespace rastra {
namespace jpeg {

// The size of an image of width x height brought within box x box, as Tolva32's
// thumbnails size it: an image that fits keeps its size; a larger one gets `box` on
// its longer side and the other side scaled in truncating unsigned arithmetic, but
// never below 1.
struct FitSize {
  int width, height;
};
FitSize FitWithin(int width, int height, int box);

class ZoomSink {
 public:
  explicit ZoomSink(int box) : box_(box) {}
  ZoomSink(const ZoomSink&) = delete;
  ZoomSink& operator=(const ZoomSink&) = delete;

  // At set-up, once the frame's size is known (the full-size image is known to fit
  // in a block): when the image is larger than the box, the zoomed image in *image
  // and the strip, else *image null and the decode makes the full-size image as
  // ever. OutOfMemory when a block cannot be had.
  int Begin(const DecoderState& state, HGLOBAL* image);
  bool streaming() const { return zoom_.has_value(); }
  // The frame's size, and the zoomed one (set by Begin when it streams).
  int width() const { return width_; }
  int height() const { return height_; }
  FitSize fitted() const { return fitted_; }

  // Where the pixels of MCU row mcuY go: the strip, whose top row is its row 0.
  const OutputImage& strip() const { return strip_; }
  // The rows of the zoomed image, from its locked block.
  OutputImage Result(BYTE* block) const;
  // MCU row mcuY is in the strip: the zoom takes its rows into the zoomed image,
  // and the strip is set for the next row.
  void RowDone(int mcuY, const OutputImage& result);

 private:
  void PlaceStrip(int mcuY);

  int box_;
  int width_ = 0, height_ = 0, mcuHeight_ = 0;
  FitSize fitted_ = {0, 0};
  std::optional<ScratchBlock> stripBlock_;
  OutputImage strip_ = {};
  std::optional<geometry::BlockZoom24> zoom_;
};

// Asks the system to back a large block (the progressive coefficient store) with
// huge pages, natively where the kernel takes such advice: the store is written
// once from end to end when it is cleared, and a 36 MB store then faults in a few
// dozen huge pages rather than nine thousand small ones. Windows has no such advice
// for a heap block; there the store is one allocation, written in order, freed once.
void AdviseHugePages(void* data, size_t bytes);

// The sink of a decode that streams, else null.
inline ZoomSink* StreamingSink(const DecoderState& state) {
  return state.sink != nullptr && state.sink->streaming() ? state.sink : nullptr;
}

}  // namespace jpeg
}  // namespace rastra
