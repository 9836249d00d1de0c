// PNG images, decoded by stb_image (Debian's libstb-dev, compiled once here with
// the PNG reader only): the PNG images inside icons, Tolva32's PNG thumbnails and
// the command-line tool's PNG pictures. The same code on both
// targets, in integer arithmetic, so both give the same bytes. This wrapper adds
// what the readers of this tree need around it: the header read on its own, a
// size cap checked before anything is allocated, a compressed stream too short for
// the image told apart from a corrupt one, and every block taken from GlobalAlloc
// (so allocation failures reach it as they reach every other reader).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/win32.h"

namespace common {

constexpr size_t kPngSignatureSize = 8;

// Whether `data` begins with the 8-byte PNG signature.
bool HasPngSignature(const BYTE* data, size_t size);

// The fields of the IHDR chunk that say what a picture is.
struct PngHeader {
  uint32_t width = 0, height = 0;  // 1 to 2^31 - 1 in a valid file
  int bitDepth = 0;                // 1, 2, 4, 8 or 16
  int colourType = 0;              // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  bool interlaced = false;         // Adam7
};

// Reads the signature and the IHDR chunk that must follow it; false when they are
// missing, cut short or describe no valid PNG (zero size, depth not allowed for
// the colour type, unknown compression, filter or interlace method).
bool ReadPngHeader(const BYTE* data, size_t size, PngHeader* header);

// The colour type's name as `info` prints it ("grey", "RGB", "palette",
// "grey+alpha", "RGBA").
const char* PngColourTypeName(int colourType);

// The samples of each pixel of the colour type: 3 RGB, 2 grey + alpha, 4 RGBA,
// else 1 (grey, palette index).
int PngSamplesPerPixel(int colourType);

enum class PngStatus {
  Ok,
  NotPng,       // no signature or no valid IHDR
  TooLarge,     // the decoded image would exceed the caller's cap
  Truncated,    // the file, or its compressed data, ends before the image
  Corrupt,      // the decoder refused the data
  OutOfMemory,  // a block could not be allocated
};

// A decoded picture: 8-bit RGBA, top row first, no padding, in a GMEM_FIXED block
// that the holder frees.
class PngPixels {
 public:
  PngPixels() = default;
  ~PngPixels() { Reset(); }
  PngPixels(const PngPixels&) = delete;
  PngPixels& operator=(const PngPixels&) = delete;

  const BYTE* rgba() const { return rgba_; }
  int width() const { return width_; }
  int height() const { return height_; }
  void Reset();
  void Take(BYTE* rgba, int width, int height);

 private:
  BYTE* rgba_ = nullptr;
  int width_ = 0, height_ = 0;
};

// Decodes a PNG held in memory. `fits` says from the header whether the caller's
// image of the picture stays within its cap; pictures it refuses are TooLarge
// before anything is allocated. 16-bit samples keep their high byte; palette and
// transparency chunks are applied, gamma and colour-profile chunks are not.
// A complete file whose critical chunk (IHDR, PLTE, IDAT, IEND) has a wrong CRC is
// Corrupt, as libpng has it; ancillary chunks are not checked. For Corrupt,
// *reason (when given) receives what is wrong, in words ("wrong CRC of an IDAT
// chunk", or the decoder's own: "bad huffman code", "bad zlib header", ...).
using PngFits = bool (*)(const PngHeader& header);
PngStatus DecodePng(const BYTE* data, size_t size, PngFits fits, PngPixels* pixels,
                    const char** reason = nullptr);

// The library status of a decode: -2 too large or no memory, -5 cut short, and
// `corrupt` (each caller's own code; -35 inside an icon and for a picture) for
// data that is not a valid PNG.
int PngStatusCode(PngStatus status, int corrupt);

// Whether a w x h image of `bytesPerPixel`-byte pixels in rows padded to 4 bytes,
// after a header and colour area of `extra` bytes, stays within 2 GiB - 1, the
// largest block a 32-bit process gets (and the cap of every reader here).
bool FitsInImageBlock(const PngHeader& header, int bytesPerPixel, int extra);

// The picture as a new 24-bit image (bottom-up rows padded to 4 bytes), alpha
// composited on white: each channel (c a + 255 (255 - a) + 127) / 255, exact in
// integers. Null when the image cannot be allocated.
HGLOBAL PngPixelsToDib24(const PngPixels& pixels);

// Reads a PNG file into a new 24-bit image made by PngPixelsToDib24, for the
// pictures Tolva32 makes thumbnails of and the command-line tool reads. The
// status: 0; -4 the file cannot be opened; -5 it, or its compressed data, ends
// before the image; -2 no memory, or an image beyond 2 GiB - 1; -20 no PNG
// signature; -35 a PNG with damaged data or no valid header (-20's text would call
// it a BMP), with *reason (when given) saying what is wrong.
HGLOBAL ReadPngPicture(LPCSTR fileName, int* width, int* height, int* status,
                       const char** reason = nullptr);

}  // namespace common
