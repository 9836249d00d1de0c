// The JPEG encoder's core: an encode that starts (tables, geometry, output block,
// headers), codes one MCU at a time and finishes (flush, EOI), all its progress in
// the EncodeState it is given (encoder_state.h). The exports in
// encoder_interfaces.cpp own the one state of the process, drive the encode and
// hold the source image's lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/win32.h"

namespace rastra {
namespace jpeg {

// The image being encoded, as the core reads it: rows bottom-up from `bits`.
struct EncodeSource {
  const BYTE* bits;
  ptrdiff_t stride;
  int height;    // rows in the image
  int bitCount;  // 8 or 24
  // For 8-bit sources read through their colour table: 256 entries, blue, green,
  // red, reserved; entries the image does not have are zero. Null otherwise.
  const RGBQUAD* colours;
};

struct EncodeRect {
  int x, y, w, h;
};

enum class EncodeKind { Colour, Grey };

namespace encoder {
struct EncodeState;
}

// Starts the encode: working tables of the current quality level, MCU geometry of
// the current sampling setting (or 8x8 for grey), the output block (locked until
// the encode ends) and the headers, which consume the pending comment. -2 when the
// block cannot be allocated (the comment then stays pending).
int StartEncode(encoder::EncodeState& state, const EncodeSource& source, const EncodeRect& rect,
                EncodeKind kind);
// The output block of the running encode (locked inside the encoder). Its handle
// stays the same when it grows: it is a movable block.
HGLOBAL OutputBlock(const encoder::EncodeState& state);
// Codes the next MCU in raster order. 0, -15 for a value the Huffman tables cannot
// code, -2 when the output block cannot grow.
int EncodeNextMcu(encoder::EncodeState& state);
bool AllMcusDone(const encoder::EncodeState& state);
int64_t McusDone(const encoder::EncodeState& state);
int64_t McuCount(const encoder::EncodeState& state);
// Flushes the coder and writes EOI; on success the output block is unlocked and
// handed out with the stream length. -2 when the output block cannot grow.
int FinishEncode(encoder::EncodeState& state, HGLOBAL* block, DWORD* length);
// Ends an encode that did not finish: unlocks and frees the output block.
void AbandonEncode(encoder::EncodeState& state);

}  // namespace jpeg
}  // namespace rastra
