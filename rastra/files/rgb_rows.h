// The body shared by the Q0 and HSI raw readers: rows of red, green, blue triples,
// top row first, read into a new 24-bit image.
#pragma once

#include <stdint.h>

#include "platform/win32.h"
#include "rastra/files/file_handles.h"

namespace rastra {

// The largest width and height the raw readers accept.
constexpr int kMaxRawSide = 32767;

// True when a file of `fileSize` bytes holds fewer than
// offset + width x height x 3 bytes. Computed without overflow for any int width
// and height (32767 x 32767 x 3 alone does not fit in 32 bits); a product that is
// not positive asks for no pixel bytes.
bool FileShorterThanRgb(int64_t fileSize, int64_t offset, int64_t width, int64_t height);

// The size of an open file, for the check above. A file of 4 GiB or more reports
// INT64_MAX: it holds any image the readers accept.
int64_t FileSizeForCheck(const ReadHandle& file);

// Reads height rows of width RGB triples from the file's current position into a
// new 24-bit image (file row i becomes image row i from the top), turning each
// triple into the DIB's blue, green, red order, with progress over the rows.
// Null with *status -2 for no memory or a side outside 1..32767, -5 for a row
// that cannot be read in full.
HGLOBAL ReadRgbRows(const ReadHandle& file, int width, int height, int* status);

}  // namespace rastra
