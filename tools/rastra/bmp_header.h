// What `info` says of a BMP file, from its two headers alone, read through the
// file opened once: the pixels are never read, so a file of any size costs a read
// of its first bytes. The header checks are those of the library's reader that
// the headers and the file's size decide (the order, the codes); what only the
// pixels can show (a damaged run-length stream) is left to `convert`.
#pragma once

#include <string>

namespace rastra_cli {

class InputFile;

// "BMP WxH N-bit". Returns 0, -5 (the file ends before its headers or the data
// they describe), -20 (not a BMP the library reads: a depth or an offset no
// image has) or -2 (larger than any block).
int DescribeBmpFile(InputFile& file, std::string* description);

}  // namespace rastra_cli
