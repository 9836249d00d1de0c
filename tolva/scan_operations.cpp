// Operations on scan buffers that Rastra does on images: each wraps its buffers
// in temporary 24-bit images, makes the Rastra call and copies the result back.
// A temporary or a result that cannot be made leaves the destination as it was.
#include "include/rastra.h"
#include "include/tolva32.h"
#include "tolva/images.h"

namespace tolva {
namespace {

// A new 24-bit image of width x height holding the buffer's rows, or null.
HGLOBAL Wrap(const BYTE* rows, int stride, int width, int height) {
  HGLOBAL dib = DibMemAllocEx(width, height, 24);
  if (dib != nullptr) CopyIntoImage(dib, height, rows, stride);
  return dib;
}

// Copies a result image's rows into the destination buffer and frees it.
void Deliver(OwnedImage result, BYTE* destination, int stride, int rows) {
  if (result) CopyFromImage(result.get(), rows, destination, stride);
}

}  // namespace
}  // namespace tolva

using namespace tolva;

int TOLVA_API Tolva_Zoom24(const BYTE* source, int sourceStride, int sourceWidth, int sourceHeight,
                           BYTE* destination, int destinationStride, int destinationWidth,
                           int destinationHeight) {
  if (source == nullptr || destination == nullptr || sourceStride < 1 || destinationStride < 1) {
    return -1;
  }
  OwnedImage image(Wrap(source, sourceStride, sourceWidth, sourceHeight));
  if (!image) return 0;
  int status = 0;
  OwnedImage zoomed(Dib24ZoomEx2(image.get(), 0, 0, sourceWidth, sourceHeight, destinationWidth,
                                 destinationHeight, &status, 1));
  image.reset();
  Deliver(std::move(zoomed), destination, destinationStride, destinationHeight);
  return 0;
}

int TOLVA_API Tolva_Mosaic24(const BYTE* source, BYTE* destination, int stride, int width,
                             int height, int cellSize) {
  if (source == nullptr || destination == nullptr || stride < 1 || cellSize < 1) return -1;
  OwnedImage image(Wrap(source, stride, width, height));
  if (!image) return 0;
  int status = 0;
  OwnedImage mosaic(DibMosaicEx2(image.get(), 0, 0, width, height, cellSize, &status));
  image.reset();
  Deliver(std::move(mosaic), destination, stride, height);
  return 0;
}

int TOLVA_API Tolva_Add24(BYTE* destination, int destinationStride, int destinationWidth,
                          int destinationHeight, int dx, int dy, const BYTE* source,
                          int sourceStride, int sourceWidth, int sourceHeight, int sx, int sy,
                          int w, int h) {
  if (source == nullptr || destination == nullptr || sourceStride < 1 || destinationStride < 1) {
    return -1;
  }
  // Rule 1 of Dib24Add: each pixel the average of source and destination.
  constexpr int kAverage = 1;
  OwnedImage from(Wrap(source, sourceStride, sourceWidth, sourceHeight));
  if (!from) return 0;
  OwnedImage into(Wrap(destination, destinationStride, destinationWidth, destinationHeight));
  if (!into) return 0;
  int status = Dib24Add(into.get(), dx, dy, from.get(), sx, sy, w, h, kAverage);
  from.reset();
  if (status == 0) Deliver(std::move(into), destination, destinationStride, destinationHeight);
  return 0;
}
