#include "tools/rastra/jpeg_segments.h"

#include <string.h>

#include <map>

namespace rastra_cli {
namespace {

constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDqt = 0xDB, kApp0 = 0xE0, kApp1 = 0xE1,
                  kApp2 = 0xE2;

bool IsFrameMarker(uint8_t marker) {
  // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool IsStandalone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

struct Segment {
  uint8_t marker;
  size_t start;   // the 0xFF of the marker
  size_t body;    // after the length field
  size_t length;  // of the body
};

// Walks marker segments from after SOI; entropy-coded data after an SOS is passed
// over up to the next marker that is not a restart. Calls `visit` with each
// segment (SOS included) until it returns false, EOI or the data end; false when
// a segment's length is malformed.
template <typename Visit>
bool WalkSegments(const uint8_t* data, size_t size, Visit visit) {
  if (size < 2 || data[0] != 0xFF || data[1] != kSoi) return false;
  size_t at = 2;
  bool inScan = false;
  while (at < size) {
    if (inScan) {
      // Entropy-coded data: 0xFF 0x00 is a data byte, 0xFF 0xD0..D7 a restart.
      while (at + 1 < size &&
             !(data[at] == 0xFF && data[at + 1] != 0 &&
               !(data[at + 1] >= 0xD0 && data[at + 1] <= 0xD7) && data[at + 1] != 0xFF)) {
        at++;
      }
      if (at + 1 >= size) return true;
      inScan = false;
    }
    // Stray bytes between segments are passed over to the next marker, as the
    // decoder (and libjpeg) passes over them.
    while (at < size && data[at] != 0xFF) at++;
    size_t start = at;
    while (at < size && data[at] == 0xFF) at++;
    if (at >= size) return true;
    uint8_t marker = data[at++];
    if (marker == kEoi) return true;
    if (IsStandalone(marker)) continue;
    if (size - at < 2) return false;
    size_t length = size_t(data[at]) << 8 | data[at + 1];
    if (length < 2 || length > size - at) return false;
    if (!visit(Segment{marker, start, at + 2, length - 2})) return true;
    at += length;
    inScan = marker == kSos;
  }
  return true;
}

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

bool IsMetadata(const Segment& s, const uint8_t* data) {
  const uint8_t* body = data + s.body;
  if (s.marker == kApp1) {
    return StartsWith(body, s.length, "Exif\0\0", 6) ||
           StartsWith(body, s.length, "http://ns.adobe.com/", 20);
  }
  return s.marker == kApp2 && StartsWith(body, s.length, "ICC_PROFILE\0", 12);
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
  unsigned defined = 0;
  std::map<int, unsigned> tableOf;  // component id -> Tq
  bool frame = false, undefined = false;
  WalkSegments(data, size, [&](const Segment& s) {
    const uint8_t* body = data + s.body;
    if (s.marker == kDqt) return ReadDqt(body, s.length, &defined);
    if (IsFrameMarker(s.marker) && !frame) {
      frame = true;
      if (s.length < 6 || s.length < 6 + 3 * size_t(body[5])) return false;
      for (size_t i = 0; i < body[5]; i++) tableOf[body[6 + 3 * i]] = body[8 + 3 * i];
      return true;
    }
    if (s.marker == kSos) {
      if (!frame || s.length < 1 || s.length < 1 + 2 * size_t(body[0])) return false;
      for (size_t i = 0; i < body[0]; i++) {
        auto found = tableOf.find(body[1 + 2 * i]);
        if (found == tableOf.end()) return false;  // the decoder's to refuse
        if (found->second > 3 || !(defined & (1u << found->second))) {
          undefined = true;
          return false;
        }
      }
    }
    return true;
  });
  return undefined;
}

ByteVector MetadataSegments(const uint8_t* data, size_t size) {
  ByteVector segments;
  WalkSegments(data, size, [&](const Segment& s) {
    if (s.marker == kSos) return false;
    if (!IsMetadata(s, data)) return true;
    // The marker and length as written, without any fill bytes before it.
    segments.insert(segments.end(), {0xFF, s.marker});
    segments.insert(segments.end(), data + s.body - 2, data + s.body + s.length);
    return true;
  });
  return segments;
}

void MakeExifUpright(ByteVector* segments) {
  ByteVector& s = *segments;
  for (size_t at = 0; at + 4 <= s.size();) {
    size_t length = size_t(s[at + 2]) << 8 | s[at + 3];
    if (length < 2 || length > s.size() - at - 2) return;
    if (s[at + 1] == kApp1) SetOrientationEntry(&s[at + 4], length - 2);
    at += 2 + length;
  }
}

bool StreamEndFinder::Advance(const uint8_t* data, size_t size) {
  if (end_ != 0) return true;
  while (at_ < size) {
    if (inScan_) {
      size_t at = at_;
      while (at + 1 < size && !(data[at] == 0xFF && data[at + 1] != 0 && data[at + 1] != 0xFF &&
                                !(data[at + 1] >= 0xD0 && data[at + 1] <= 0xD7))) {
        at++;
      }
      at_ = at;  // the 0xFF that may start a marker stays for the next piece
      if (at + 1 >= size) return false;
      inScan_ = false;
    }
    size_t at = at_;
    while (at < size && data[at] != 0xFF) at++;  // stray bytes
    while (at < size && data[at] == 0xFF) at++;
    if (at >= size) return false;  // the marker code is still to come
    uint8_t marker = data[at++];
    if (marker == kEoi) {
      end_ = at;
      return true;
    }
    if (IsStandalone(marker)) {
      at_ = at;
      continue;
    }
    if (size - at < 2) return false;  // the length is still to come
    size_t length = size_t(data[at]) << 8 | data[at + 1];
    at_ = at + (length < 2 ? 2 : length);
    inScan_ = marker == kSos;
  }
  return false;
}

bool InsertSegments(ByteVector* stream, const ByteVector& segments) {
  ByteVector& s = *stream;
  if (s.size() < 2 || s[0] != 0xFF || s[1] != kSoi) return false;
  size_t at = 2;
  if (s.size() >= 6 && s[2] == 0xFF && s[3] == kApp0) {
    size_t length = size_t(s[4]) << 8 | s[5];
    if (length >= 2 && length <= s.size() - 4) at = 4 + length;
  }
  s.insert(s.begin() + long(at), segments.begin(), segments.end());
  return true;
}

}  // namespace rastra_cli
