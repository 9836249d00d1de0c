// BMP files: the library's own form of a file's body, for the reader and its tests.
#pragma once

#include "platform/win32.h"

namespace rastra {

constexpr DWORD kBmpFileHeaderSize = 14;
constexpr WORD kBmpSignature = 0x4D42;  // "BM"

// Takes the bytes of a BMP file after its 14-byte file header (`body`, movable
// block of `size` bytes) and leaves in *image a block in the library's form, or
// returns a status (the block is then untouched, still the caller's):
// - a 40-byte header stays as stored when its pixels follow the colour area; when
//   bfOffBits puts them after a gap, they are moved up to follow it (a new block);
// - a header size the library does not know stays as stored;
// - the 12-byte OS/2 header, the 16- and 64-byte OS/2 2.x headers and the 52- to
//   124-byte headers become a 40-byte header, with bit-field masks moved after it
//   and OS/2 colour triples widened to RGBQUADs; the pixels are taken from
//   bfOffBits when it points past the colour area, else from just after it. The
//   OS/2 2.x Huffman 1D and 24-bit run-length compressions are refused (-20).
// A bfOffBits inside the headers is refused with -20, one past the file with -5.
// An uncompressed (or bit-field) body that ends before the rows its header declares
// is refused with -5. *bitCount receives the depth as soon as the header is known.
// On success *image is `body` itself or a new block (then `body` has been freed).
int BmpBodyToImage(HGLOBAL body, DWORD size, DWORD offBits, int* bitCount, HGLOBAL* image);

}  // namespace rastra
