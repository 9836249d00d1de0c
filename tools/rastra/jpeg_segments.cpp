#include "tools/rastra/jpeg_segments.h"

#include <string.h>

#include "common/jpeg_markers.h"

namespace rastra_cli {
namespace {

namespace jpeg = common::jpeg;
namespace marker = common::jpeg::marker;

// The table numbers one DQT segment defines; false when it is malformed.
bool ReadDqt(const uint8_t* body, size_t length, unsigned* defined) {
  size_t at = 0;
  while (at < length) {
    unsigned precision = body[at] >> 4, table = body[at] & 15;
    size_t bytes = 1 + (precision == 0 ? 64 : 128);
    if (table > 3 || precision > 1 || length - at < bytes) return false;
    *defined |= 1u << table;
    at += bytes;
  }
  return true;
}

bool StartsWith(const uint8_t* body, size_t length, const char* text, size_t textLength) {
  return length >= textLength && memcmp(body, text, textLength) == 0;
}

constexpr uint8_t kApp2 = marker::kApp1 + 1;

bool IsMetadata(const jpeg::Segment& s) {
  if (s.code == marker::kApp1) {
    return StartsWith(s.body, s.length, "Exif\0\0", 6) ||
           StartsWith(s.body, s.length, "http://ns.adobe.com/", 20);
  }
  return s.code == kApp2 && StartsWith(s.body, s.length, "ICC_PROFILE\0", 12);
}

// Sets the orientation entry of IFD0 to 1 in a copied EXIF body, where there is
// one that can be read: the same bounds as the reading of the orientation.
void SetOrientationEntry(uint8_t* body, size_t length) {
  if (!StartsWith(body, length, "Exif\0\0", 6) || length < 6 + 8) return;
  uint8_t* tiff = body + 6;
  size_t size = length - 6;
  bool big = tiff[0] == 'M' && tiff[1] == 'M';
  if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return;
  auto u16 = [&](size_t at) {
    return big ? uint32_t(tiff[at]) << 8 | tiff[at + 1] : uint32_t(tiff[at + 1]) << 8 | tiff[at];
  };
  auto u32 = [&](size_t at) {
    return big ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at);
  };
  if (u16(2) != 42) return;
  uint64_t ifd = u32(4);
  if (ifd + 2 > size) return;
  uint64_t count = u16(size_t(ifd));
  if (ifd + 2 + count * 12 > size) return;
  for (uint64_t i = 0; i < count; i++) {
    size_t entry = size_t(ifd + 2 + i * 12);
    if (u16(entry) != 0x0112 || u16(entry + 2) != 3 || u32(entry + 4) != 1) continue;
    tiff[entry + 8] = big ? 0 : 1;
    tiff[entry + 9] = big ? 1 : 0;
  }
}

}  // namespace

bool UsesUndefinedQuantTable(const uint8_t* data, size_t size) {
  QuantTableCheck check;
  check.Feed(data, size);
  return check.undefined();
}

void QuantTableCheck::Feed(const uint8_t* data, size_t size) {
  if (ended_ || size == 0) return;
  pending_.insert(pending_.end(), data, data + size);
  if (!started_) {
    if (pending_.size() < 2) return;
    if (pending_[0] != marker::kPrefix || pending_[1] != marker::kSoi) {
      ended_ = true;
      return;
    }
    started_ = true;
    pending_.erase(pending_.begin(), pending_.begin() + 2);
  }
  if (!Walk()) {
    ended_ = true;
    ByteVector().swap(pending_);
  }
}

// Walks the segments of the pending bytes, with the one marker walk the decoder
// uses (stray bytes and entropy-coded data passed over as it passes over them),
// and keeps what a later piece must complete.
bool QuantTableCheck::Walk() {
  jpeg::MarkerCursor cursor;
  cursor.data = pending_.data();
  cursor.size = pending_.size();
  cursor.prefix = prefix_;
  for (;;) {
    int code = jpeg::NextMarker(&cursor);
    if (code == jpeg::kNoMarker) break;
    if (code == marker::kEoi) return false;
    if (!marker::HasSegment(code)) continue;
    jpeg::Segment segment;
    jpeg::SegmentRead read = jpeg::ReadSegment(&cursor, code, &segment);
    if (read == jpeg::SegmentRead::BadLength) return false;
    if (read != jpeg::SegmentRead::Complete) break;  // the rest comes with a later piece
    if (!Visit(segment)) return false;
  }
  prefix_ = cursor.prefix;
  pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(cursor.offset));
  return true;
}

// One whole segment; false when the walk is over (the answer found, or a stream
// the decoder will refuse for itself).
bool QuantTableCheck::Visit(const jpeg::Segment& s) {
  const uint8_t* body = s.body;
  if (s.code == marker::kDqt) return ReadDqt(body, s.length, &defined_);
  // Each frame header before the first scan replaces the one before, as the
  // decoder takes the last; after it the frame is the decoder's already.
  if (marker::IsFrame(s.code) && !scanned_) {
    frame_ = true;
    if (s.length < 6 || s.length < 6 + 3 * size_t(body[5])) return false;
    for (int& table : tableOf_) table = -1;
    for (size_t i = 0; i < body[5]; i++) tableOf_[body[6 + 3 * i]] = body[8 + 3 * i];
    return true;
  }
  if (s.code == marker::kSos) {
    scanned_ = true;
    if (!frame_ || s.length < 1 || s.length < 1 + 2 * size_t(body[0])) return false;
    for (size_t i = 0; i < body[0]; i++) {
      int table = tableOf_[body[1 + 2 * i]];
      if (table < 0) return false;  // the decoder's to refuse
      if (table > 3 || !(defined_ & (1u << table))) {
        undefined_ = true;
        return false;
      }
    }
  }
  return true;
}

ByteVector MetadataSegments(const uint8_t* data, size_t size) {
  ByteVector segments;
  jpeg::WalkHeaders(data, size, [&](const jpeg::Segment& s) {
    if (s.code == marker::kSos || !IsMetadata(s)) return true;
    // The marker and length as written, without any fill bytes before it.
    segments.insert(segments.end(), {marker::kPrefix, uint8_t(s.code)});
    segments.insert(segments.end(), s.body - 2, s.body + s.length);
    return true;
  });
  return segments;
}

void MakeExifUpright(ByteVector* segments) {
  ByteVector& s = *segments;
  for (size_t at = 0; at + 4 <= s.size();) {
    size_t length = size_t(s[at + 2]) << 8 | s[at + 3];
    if (length < 2 || length > s.size() - at - 2) return;
    if (s[at + 1] == marker::kApp1) SetOrientationEntry(&s[at + 4], length - 2);
    at += 2 + length;
  }
}

bool StreamEndFinder::Advance(const uint8_t* data, size_t size) {
  if (end_ != 0) return true;
  // The bytes may have moved (the buffer grows): the cursor keeps its offset.
  cursor_.data = data;
  cursor_.size = size;
  if (cursor_.offset < 2) cursor_.offset = 2;
  for (;;) {
    int code = jpeg::NextMarker(&cursor_);
    if (code == jpeg::kNoMarker) return false;
    if (code == marker::kEoi) {
      end_ = cursor_.offset;
      return true;
    }
    if (marker::HasSegment(code) && !jpeg::PassSegment(&cursor_, code, nullptr)) return false;
  }
}

bool InsertSegments(ByteVector* stream, const ByteVector& segments) {
  ByteVector& s = *stream;
  if (s.size() < 2 || s[0] != marker::kPrefix || s[1] != marker::kSoi) return false;
  size_t at = 2;
  if (s.size() >= 6 && s[2] == marker::kPrefix && s[3] == marker::kApp0) {
    size_t length = size_t(s[4]) << 8 | s[5];
    if (length >= 2 && length <= s.size() - 4) at = 4 + length;
  }
  s.insert(s.begin() + long(at), segments.begin(), segments.end());
  return true;
}

}  // namespace rastra_cli
