// PNG pictures for the tool: read into an image the library's operations and
// writers take, and described for `info`.
//
// The image is 24-bit, with any alpha composited on white: every writer of the
// tool but BMP takes 24 bits only, the library's operations have no alpha channel,
// and Tolva32's thumbnails of PNG files composite on white the same way, so
// `convert` and `thumb` show the same picture. 16-bit samples keep their high
// byte; palette, grey and transparency-key pictures come out as their colours.
#pragma once

#include <string>

#include "include/rastra.h"

namespace rastra_cli {

// Whether the file begins with the PNG signature.
bool IsPngFile(const char* path);

// Reads a PNG file into a new 24-bit packed DIB (bottom-up rows) that the caller
// frees. Returns a status: 0; -4 cannot be opened; -5 the file or its compressed
// data ends early; -2 no memory, or a picture beyond the 2 GiB - 1 block limit;
// -20 no PNG signature; -35 damaged data (PngDamage says what).
int ReadPngImage(const char* path, HGLOBAL* dib, int* width, int* height);

// The picture from its header alone, e.g. "PNG 640x480 RGBA 8-bit, interlaced"
// (colour types: grey, RGB, palette, grey+alpha, RGBA). Returns 0, -4, -5 (shorter
// than a header), -20 (no signature) or -35 (no valid PNG header).
int DescribePng(const char* path, std::string* description);
// The same from the file's first bytes (kPngHeaderBytes of them when it has that many).
constexpr size_t kPngHeaderBytes = 8 + 8 + 13;  // the signature and the IHDR chunk
int DescribePngHeader(const BYTE* start, size_t got, std::string* description);

// What was wrong with the last PNG refused with -35, in words.
std::string PngDamage();

}  // namespace rastra_cli
