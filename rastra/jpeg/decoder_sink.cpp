/*
 * Fits an image inside a square box by zooming it one MCU row at a time. Begin picks the fitted
 * size and, when that is smaller, allocates the zoomed image and a strip one MCU row tall. The
 * decoder fills the strip and calls RowDone, which feeds it to the zoom and sets it for the next
 * row, so rows must come from the top down.
 */
#include "rastra/jpeg/decoder_sink.h"

#include <stdint.h>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "include/rastra.h"
#include "rastra/core/dib.h"
#include "rastra/core/status.h"

namespace rastra {
namespace jpeg {

void AdviseHugePages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Huge pages are 2 MiB; the advice covers the whole ones inside the block.
  constexpr uintptr_t kHuge = (uintptr_t)2 << 20;
  if (bytes < 4 * kHuge) return;
  // Start rounds up and end down: 8 MiB at address 1 MiB gives 2 to 8 MiB, three whole pages.
  uintptr_t from = ((uintptr_t)data + kHuge - 1) & ~(kHuge - 1);
  uintptr_t to = ((uintptr_t)data + bytes) & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

FitSize FitWithin(int width, int height, int box) {
  unsigned w = unsigned(width), h = unsigned(height), b = unsigned(box);
  if (w <= b && h <= b) return {width, height};
  auto atLeastOne = [](unsigned side) { return side < 1 ? 1 : int(side); };
  // 4000 x 3000 in a box of 160 gives 160 x 120.
  if (w >= h) return {box, atLeastOne(h * b / w)};
  return {atLeastOne(w * b / h), box};
}

int ZoomSink::Begin(const DecoderState& state, HGLOBAL* image) {
  *image = nullptr;
  width_ = state.width;
  height_ = state.height;
  mcuHeight_ = state.layout->mcuHeight;
  fitted_ = FitWithin(width_, height_, box_);
  // zoom_ stays empty here, so streaming() is false and the caller allocates the full-size image.
  if (fitted_.width == width_ && fitted_.height == height_) return Ok;
  geometry::ZoomGeometry z =
      geometry::MakeZoomGeometry(0, 0, width_, height_, fitted_.width, fitted_.height);
  size_t stride = (size_t)RowStride(width_, 24);
  // Zeroed once: the pixels of each MCU row overwrite the rows, never the padding.
  stripBlock_.emplace((uint64_t)stride * mcuHeight_);
  HGLOBAL zoomed = DibMemAllocEx(fitted_.width, fitted_.height, 24);
  zoom_.emplace(z, height_, stride);
  if (stripBlock_->data() == nullptr || zoomed == nullptr || !zoom_->ok()) {
    if (zoomed != nullptr) GlobalFree(zoomed);
    zoom_.reset();
    stripBlock_.reset();
    return OutOfMemory;
  }
  PlaceStrip(0);
  *image = zoomed;
  return Ok;
}

void ZoomSink::PlaceStrip(int mcuY) {
  int top = mcuY * mcuHeight_;
  // The last MCU row may be short: height 100 with 16-row MCUs leaves 4 rows at mcuY 6.
  int rows = height_ - top < mcuHeight_ ? height_ - top : mcuHeight_;
  strip_ = {stripBlock_->data(), (ptrdiff_t)RowStride(width_, 24), width_, rows};
}

OutputImage ZoomSink::Result(BYTE* block) const {
  return {block + kInfoHeaderSize, (ptrdiff_t)RowStride(fitted_.width, 24), fitted_.width,
          fitted_.height};
}

void ZoomSink::RowDone(int mcuY, const OutputImage& result) {
  geometry::RowsOut out{result.bits, (size_t)result.stride, result.height};
  // Rows are bottom-up, so the strip's top row is the last in memory.
  zoom_->Take(mcuY * mcuHeight_, strip_.height,
              strip_.bits + (ptrdiff_t)(strip_.height - 1) * strip_.stride, out);
  if ((mcuY + 1) * mcuHeight_ < height_) PlaceStrip(mcuY + 1);
}

}  // namespace jpeg
}  // namespace rastra
