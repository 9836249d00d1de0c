// The headers of a stream, SOI to SOS, and the first size of its output block.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/win32.h"

namespace rastra {
namespace jpeg {
namespace encoder {

struct EncodeState;

// Writes the headers of the encode up to SOS at `start`, consuming the
// pending comment (`commentBytes` of it); their length, at most 1024 bytes after
// the comment segment.
size_t WriteHeaders(const EncodeState& state, BYTE* start, DWORD commentBytes);
// The initial output block of the encode: the comment, 1024 bytes of
// headers and an estimate of the coded data by quality level.
uint64_t InitialOutputBytes(const EncodeState& state, int level, bool colour, DWORD commentBytes);

}  // namespace encoder
}  // namespace jpeg
}  // namespace rastra
