// The JPEG encoder's process-wide settings: sampling, quality level, the
// replaceable level-0 tables and the pending comment. They are read when an
// encode starts and last until a setter changes them; encoding never resets them.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

namespace rastra {
namespace jpeg {

// Longest comment text whose COM segment length (text + 2) fits its 16-bit field.
constexpr int kMaxCommentBytes = 65533;

// A quality level as the encoder uses it: two tables of 64 values 1..255 in
// natural (row-major) order and the number of leading zig-zag positions coded.
struct QualityTables {
  const uint8_t* luma;
  const uint8_t* chroma;
  int coefficientLimit;
};

// Sampling setting 1, 2 or 4 (luma 1x1, 2x1, 2x2).
int SamplingSetting();
// Quality level 0..5.
int QualityLevel();
// The tables of a level 0..5; level 0 gives the settable tables and their count.
QualityTables TablesOfLevel(int level);

// Bytes of the pending COM segment (text + 4), or 0 when no comment is pending.
DWORD PendingCommentBytes();
// Copies the pending COM segment to `destination` (PendingCommentBytes() bytes)
// and discards it: a comment is written by exactly one encode.
void TakePendingComment(BYTE* destination);

}  // namespace jpeg
}  // namespace rastra
