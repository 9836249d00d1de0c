// The EXIF orientation of a JPEG stream: how the stored pixels must be turned or
// mirrored to stand as the photo was taken. Pure byte parsing, for Tolva32's
// thumbnails and the command-line tool.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace common {

// The eight EXIF orientations (TIFF tag 0x0112), named by what the display does
// to the stored image. 1 is the stored image as it is.
enum ExifOrientationValue {
  kOrientationNormal = 1,
  kOrientationMirror = 2,         // reversed left to right
  kOrientationHalfTurn = 3,       // turned 180 degrees
  kOrientationFlip = 4,           // upside down
  kOrientationTranspose = 5,      // mirrored about the top-left to bottom-right diagonal
  kOrientationClockwise = 6,      // a quarter turn clockwise
  kOrientationTransverse = 7,     // mirrored about the other diagonal
  kOrientationAnticlockwise = 8,  // a quarter turn anticlockwise
};

// The orientation recorded in the first APP1 "Exif\0\0" segment of the JPEG
// stream data[0, size): 1..8. The stream must start with SOI; the marker
// segments are walked up to the first SOS (or EOI) as the decoder walks them,
// stray bytes between segments passed over. Anything missing, truncated
// or malformed (no SOI, a segment running past the data, a TIFF header or IFD0
// outside the segment, a tag of another type or count, a value outside 1..8)
// gives 1: a bad EXIF block never stops an image from being shown.
int ExifOrientation(const uint8_t* data, size_t size);

// Orientations 5..8 exchange the image's width and height.
inline bool OrientationSwapsSides(int orientation) {
  return orientation >= kOrientationTranspose && orientation <= kOrientationAnticlockwise;
}

}  // namespace common
