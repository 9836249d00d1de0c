// JPEG marker codes and the one walk over a stream's marker segments that the
// decoder's header pass, the EXIF orientation reader and `rastra info` share, so
// that all three find the same segments in the same stream.
//
// The walk reads one byte at a time: FF begins a marker and further FF bytes are
// fill; a byte from C0 to FE after an FF is a marker code; any other byte (and a
// code byte with no FF before it) is a stray byte and is passed over. The walk
// never reads outside [data, data + size) and may stop anywhere: the cursor holds
// what it needs to go on once more bytes have come.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace common {
namespace jpeg {

// The marker codes (the byte after FF).
namespace marker {
constexpr uint8_t kSof0 = 0xC0, kSof1 = 0xC1, kSof2 = 0xC2, kSof3 = 0xC3, kDht = 0xC4, kJpg = 0xC8,
                  kDac = 0xCC, kSof15 = 0xCF, kRst0 = 0xD0, kRst7 = 0xD7, kSoi = 0xD8, kEoi = 0xD9,
                  kSos = 0xDA, kDqt = 0xDB, kDnl = 0xDC, kDri = 0xDD, kApp0 = 0xE0, kApp1 = 0xE1,
                  kApp14 = 0xEE, kApp15 = 0xEF, kCom = 0xFE;
// FF begins a marker; further FF bytes are fill; FF 00 in entropy-coded data is a
// data byte FF.
constexpr uint8_t kPrefix = 0xFF, kStuffed = 0x00;
// Codes below this are not markers to the walk (00 is a stuffed byte, 01 TEM and
// 02..BF reserved codes that never begin a segment a reader acts on).
constexpr uint8_t kFirstMarker = 0xC0;

inline bool IsRestart(int code) { return code >= kRst0 && code <= kRst7; }
// SOF0..SOF15: C0..CF but DHT (C4), JPG (C8) and DAC (CC).
inline bool IsFrame(int code) {
  return code >= kSof0 && code <= kSof15 && code != kDht && code != kJpg && code != kDac;
}
inline bool IsApplication(int code) { return code >= kApp0 && code <= kApp15; }
// Whether the code is followed by a length and a body the walk steps over: the
// frames, DHT, SOS, DQT, DNL, DRI, APPn and COM. The others (JPG, DAC, SOI, EOI,
// RSTn, DHP, EXP, JPGn) stand alone; after one of them the walk reads on byte by
// byte, as after a stray byte.
inline bool HasSegment(int code) {
  return IsFrame(code) || code == kDht || (code >= kSos && code <= kDri) || IsApplication(code) ||
         code == kCom;
}
}  // namespace marker

// A position in a stream and whether the byte before it was a marker prefix.
struct MarkerCursor {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t offset = 0;
  bool prefix = false;  // the last byte read was FF
};

// No marker before the end of the bytes.
constexpr int kNoMarker = -1;

// Reads on to the next marker code and returns it (C0..FE), the offset just past
// its code byte and the prefix flag clear; kNoMarker once every byte is read, the
// prefix flag kept, so that an FF at the end of one piece and the code at the
// start of the next make a marker.
int NextMarker(MarkerCursor* cursor);

// How far the segment after a marker code is there.
enum class SegmentRead : uint8_t {
  Complete,   // length and body taken; the cursor is past the body
  NoLength,   // fewer than 2 bytes after the code
  BadLength,  // a length field below 2, which cannot be a segment
  Cut,        // the body runs past the bytes there are
};

struct Segment {
  int code = 0;
  size_t length = 0;  // the body's length (the length field less its own 2 bytes)
  const uint8_t* body = nullptr;
};

// Reads the length and body of the segment whose code NextMarker just returned.
// Complete: `segment` holds them and the cursor is past the body. Otherwise the
// cursor stands on the code byte again with the prefix flag set, so that the next
// NextMarker returns the same marker once more bytes are there; `segment->length`
// is the declared length for Cut, 0 otherwise.
SegmentRead ReadSegment(MarkerCursor* cursor, int code, Segment* segment);

// Steps over the segment of `code` if it has one (marker::HasSegment): true when
// the walk may go on, false when it is not all there (the cursor as ReadSegment
// leaves it). `segment` (may be null) receives it.
bool PassSegment(MarkerCursor* cursor, int code, Segment* segment);

// Reads on until FF D8 has been read: true with the offset past D8. `flag` is the
// SOI search's own prefix flag (the last byte seen was FF), kept between pieces.
bool FindSoi(MarkerCursor* cursor, bool* flag);

// The segments of a stream from its SOI to its first SOS or EOI, for readers that
// need a few of them: it calls `visit` for each segment (SOS included), in stream
// order, until `visit` returns false. Returns the code that ended the walk (SOS or
// EOI), or kNoMarker when the stream is not a JPEG stream (no FF D8 at its start)
// or ends first (a segment cut included).
template <typename Visit>
int WalkHeaders(const uint8_t* data, size_t size, Visit visit) {
  if (size < 2 || data[0] != marker::kPrefix || data[1] != marker::kSoi) return kNoMarker;
  MarkerCursor cursor;
  cursor.data = data;
  cursor.size = size;
  cursor.offset = 2;
  for (;;) {
    int code = NextMarker(&cursor);
    if (code == kNoMarker || code == marker::kEoi) return code;
    if (!marker::HasSegment(code)) continue;
    Segment segment;
    if (!PassSegment(&cursor, code, &segment)) return kNoMarker;
    if (!visit(segment)) return code;
    if (code == marker::kSos) return code;
  }
}

}  // namespace jpeg
}  // namespace common
