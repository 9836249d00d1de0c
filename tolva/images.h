// What the Tolva32 sources share about images: the handles Rastra hands back
// (each owned by exactly one holder, freed on every path), the pixel area of a
// locked image, and the file readers by kind.
#pragma once

#include <stdint.h>

#include <utility>

#include "common/dib_view.h"
#include "include/tolva32.h"
#include "platform/owners.h"
#include "platform/win32.h"

namespace tolva {

// An image handle received from Rastra; freed with GlobalFree when the holder
// goes, unless it was handed on with release().
using OwnedImage = win32::OwnedBlock;

// A locked image and the pixel rows after its header and colour area, opened by
// the one view's held-rows rule (common/dib_view.h): the area is what the block
// really holds, the rows its header declares cut short where the block ends, so
// no copy through it can leave the block.
class LockedImage : public common::DibView {
 public:
  explicit LockedImage(HGLOBAL handle) : DibView(handle, kHeldRows) {}
};

// The image as a reader found it.
struct ImageRead {
  int width = 0;
  int height = 0;
  int bitCount = 0;
};

// Reads a file with the reader of its kind number (TOLVA_KIND_*, which
// common/image_kinds.h lists); null for a kind without a reader, a failed read, or a BMP with
// run-length compression. JPEG files have their stored comments released.
HGLOBAL ReadImageOfKind(LPCSTR fileName, int kind, ImageRead* read);

// Writes a successful read to the caller's out pointers (any may be null).
void StoreRead(const ImageRead& read, int* width, int* height, int* bitCount);

// Copies up to rows x stride bytes between a scan buffer and an image's pixel
// area, never more than the area holds.
void CopyFromImage(HGLOBAL dib, int rows, BYTE* buffer, int stride);
void CopyIntoImage(HGLOBAL dib, int rows, const BYTE* buffer, int stride);

}  // namespace tolva
