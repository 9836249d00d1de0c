/*
 * Steps through a JPEG stream's markers with a cursor that can be kept between pieces of data.
 * NextMarker finds a code, then ReadSegment or PassSegment takes the body behind it, relying on
 * the cursor still standing just past that code. If the segment cannot be taken, the cursor
 * returns to the code byte.
 */
#include "common/jpeg_markers.h"

namespace common {
namespace jpeg {

int NextMarker(MarkerCursor* cursor) {
  while (cursor->offset < cursor->size) {
    uint8_t byte = cursor->data[cursor->offset++];
    if (byte == marker::kPrefix) {
      cursor->prefix = true;  // a prefix, or fill before the code
      continue;
    }
    bool isCode = cursor->prefix && byte >= marker::kFirstMarker;
    cursor->prefix = false;
    if (isCode) return byte;
  }
  return kNoMarker;
}

namespace {

// Back on the code byte, its prefix still counting.
SegmentRead Rewind(MarkerCursor* cursor, size_t codeByte, SegmentRead why) {
  cursor->offset = codeByte;
  cursor->prefix = true;
  return why;
}

}  // namespace

SegmentRead ReadSegment(MarkerCursor* cursor, int code, Segment* segment) {
  size_t codeByte = cursor->offset - 1;
  *segment = Segment();
  segment->code = code;
  size_t left = cursor->size - cursor->offset;
  if (left < 2) return Rewind(cursor, codeByte, SegmentRead::NoLength);
  const uint8_t* field = cursor->data + cursor->offset;
  // Big-endian, and it counts its own two bytes: 00 10 means 16, so a body of 14, and the cursor
  // moves on by 16.
  size_t length = size_t(field[0]) << 8 | field[1];
  if (length < 2) return Rewind(cursor, codeByte, SegmentRead::BadLength);
  segment->length = length - 2;
  // `left` is at least 2 here, so the subtraction cannot wrap.
  if (segment->length > left - 2) return Rewind(cursor, codeByte, SegmentRead::Cut);
  segment->body = field + 2;
  cursor->offset += length;
  return SegmentRead::Complete;
}

bool PassSegment(MarkerCursor* cursor, int code, Segment* segment) {
  Segment unused;
  return ReadSegment(cursor, code, segment != nullptr ? segment : &unused) == SegmentRead::Complete;
}

bool FindSoi(MarkerCursor* cursor, bool* flag) {
  while (cursor->offset < cursor->size) {
    uint8_t byte = cursor->data[cursor->offset++];
    if (*flag && byte == marker::kSoi) return true;
    *flag = byte == marker::kPrefix;
  }
  return false;
}

}  // namespace jpeg
}  // namespace common
