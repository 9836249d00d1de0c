// What `info` says of an icon or cursor file, from its directory and each image's
// header, read once through the file opened once: no image's pixels are read or
// decoded, so a listing costs one read of the directory and one small read per
// image, however many images the file holds.
#pragma once

#include <stdint.h>

#include <string>

namespace rastra_cli {

class InputFile;

// "N images: WxH B-bit, ...", each image by its own header (a bitmap image's
// BITMAPINFOHEADER, whose height counts the mask's rows too, or a PNG image's
// IHDR: 32-bit, as the library reads it). An image whose header is missing or
// gives no size, or says more than the file holds, is "unreadable (-35)", one of
// a depth no image has "unreadable (-2)", a PNG image cut by the end of the file
// "unreadable (-5)".
// Damage inside an image's pixels is not looked for: `convert --index` finds it. A directory that
// claims more entries than the file has bytes for is listed up to what the file holds, and says so.
// `status` receives 0, or -5 (the file is shorter than its header) or -35 (no icon or cursor
// header).
std::string ListIconImages(InputFile& file, int* status);

// How many 16-byte directory entries a file of `fileSize` bytes holds after the
// 6-byte header.
int IconEntriesHeld(uint64_t fileSize);

}  // namespace rastra_cli
