// Applying an EXIF orientation to an image, through Rastra's flip, mirror and
// rotate exports only, and reading the orientation of a JPEG file. Shared by
// Tolva32's thumbnails and by the command-line tool.
#pragma once

#include "platform/win32.h"
#include "common/exif_orientation.h"

namespace common {

// Turns and mirrors the 8-, 16-, 24- or 32-bit image *dib so that an image
// stored with EXIF orientation `orientation` (1..8) stands upright. On success
// (0) *dib is the oriented image: the same handle, changed in place, for 1..4;
// for 5..8 a new image (width and height exchanged) that replaces *dib, whose
// old image is freed. On failure *dib and its image are left as they were and
// the result is the status of the Rastra call that failed (-3 null or unreadable
// image, -1 rectangle, -40 depth, -2 no memory), or -1 for an orientation
// outside 1..8, tested before the image is looked at.
int OrientDib(HGLOBAL* dib, int orientation);

// The EXIF orientation (1..8) of a JPEG file, read from its first bytes: enough
// for SOI and three marker segments of the largest size, which holds the EXIF
// block of every writer (it comes right after SOI, or after JFIF's APP0). A file
// that cannot be opened or read gives 1; -2 when the bytes could not be held in
// memory, so a caller can fail as on any other allocation failure.
int JpegFileOrientation(LPCSTR fileName);
// The same of a stream that the caller reads: `read` puts up to `bytes` of its
// first bytes into `buffer` (*got of them) and is false when it cannot. At most
// kJpegOrientationBytes are asked for.
using HeadRead = bool (*)(void* context, void* buffer, DWORD bytes, DWORD* got);
int JpegHeadOrientation(HeadRead read, void* context, DWORD bytes);
// How many of a file's first bytes that reading looks at: SOI, then three segments
// of the largest length (two length bytes, 65 535).
constexpr DWORD kJpegOrientationBytes = 2 + 3 * (2 + 65535);

}  // namespace common
