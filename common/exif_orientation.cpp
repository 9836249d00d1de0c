// EXIF orientation: the JPEG marker walk to the APP1 "Exif" segment, then the
// TIFF header and IFD0 inside that segment. Every offset is checked against the
// segment's own bytes, in 64-bit arithmetic so no 32-bit offset can wrap.
#include "common/exif_orientation.h"

#include <string.h>

namespace common {
namespace {

constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kTem = 0x01;
constexpr uint8_t kRst0 = 0xD0;
constexpr uint8_t kRst7 = 0xD7;

// The APP1 identifier of EXIF, terminator and pad byte included.
constexpr uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};

constexpr uint16_t kTiffMagic = 42;
constexpr size_t kTiffHeaderSize = 8;
constexpr size_t kIfdEntrySize = 12;
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;

struct Span {
  const uint8_t* data;
  size_t size;
};

// Markers that stand alone, without a length: TEM and the restart markers.
bool IsStandalone(uint8_t marker) { return marker == kTem || (marker >= kRst0 && marker <= kRst7); }

bool IsExifBody(const uint8_t* body, size_t size) {
  return size >= sizeof kExifId && memcmp(body, kExifId, sizeof kExifId) == 0;
}

// The TIFF block of the first APP1 EXIF segment before SOS: the segment body
// after its identifier. False when there is none or the markers are malformed.
bool FindExifTiff(const uint8_t* data, size_t size, Span* tiff) {
  if (size < 2 || data[0] != kMarkerPrefix || data[1] != kSoi) return false;
  size_t at = 2;
  for (;;) {
    if (at >= size || data[at] != kMarkerPrefix) return false;
    while (at < size && data[at] == kMarkerPrefix) at++;  // fill bytes
    if (at >= size) return false;
    uint8_t marker = data[at++];
    if (marker == kSos || marker == kEoi || marker == kSoi || marker == 0) return false;
    if (IsStandalone(marker)) continue;
    if (size - at < 2) return false;
    size_t length = size_t(data[at]) << 8 | data[at + 1];
    if (length < 2 || length > size - at) return false;
    const uint8_t* body = data + at + 2;
    size_t bodySize = length - 2;
    if (marker == kApp1 && IsExifBody(body, bodySize)) {
      *tiff = {body + sizeof kExifId, bodySize - sizeof kExifId};
      return true;
    }
    at += length;
  }
}

// Reads 16- and 32-bit fields in the block's byte order.
class TiffReader {
 public:
  TiffReader(Span block, bool bigEndian) : block_(block), bigEndian_(bigEndian) {}
  uint16_t U16(size_t at) const {
    const uint8_t* p = block_.data + at;
    return bigEndian_ ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
  }
  uint32_t U32(size_t at) const {
    return bigEndian_ ? uint32_t(U16(at)) << 16 | U16(at + 2)
                      : uint32_t(U16(at + 2)) << 16 | U16(at);
  }
  // Whether `count` bytes from `at` lie inside the block.
  bool Holds(uint64_t at, uint64_t count) const { return at + count <= block_.size; }

 private:
  Span block_;
  bool bigEndian_;
};

// The value of the orientation entry of an IFD0 entry table known to fit; 1
// when the tag is absent, of another type or count, or outside 1..8.
int OrientationEntry(const TiffReader& tiff, size_t entries, unsigned count) {
  for (unsigned i = 0; i < count; i++) {
    size_t entry = entries + i * kIfdEntrySize;
    if (tiff.U16(entry) != kOrientationTag) continue;
    if (tiff.U16(entry + 2) != kTypeShort || tiff.U32(entry + 4) != 1) return 1;
    int value = tiff.U16(entry + 8);  // a SHORT sits in the first half of the field
    return value >= kOrientationNormal && value <= kOrientationAnticlockwise ? value : 1;
  }
  return 1;
}

int TiffOrientation(Span block) {
  if (block.size < kTiffHeaderSize) return 1;
  bool bigEndian;
  if (block.data[0] == 'I' && block.data[1] == 'I') {
    bigEndian = false;
  } else if (block.data[0] == 'M' && block.data[1] == 'M') {
    bigEndian = true;
  } else {
    return 1;
  }
  TiffReader tiff(block, bigEndian);
  if (tiff.U16(2) != kTiffMagic) return 1;
  uint64_t ifd = tiff.U32(4);
  if (!tiff.Holds(ifd, 2)) return 1;
  unsigned count = tiff.U16(size_t(ifd));
  if (!tiff.Holds(ifd + 2, uint64_t(count) * kIfdEntrySize)) return 1;
  return OrientationEntry(tiff, size_t(ifd) + 2, count);
}

}  // namespace

int ExifOrientation(const uint8_t* data, size_t size) {
  Span tiff;
  if (data == nullptr || !FindExifTiff(data, size, &tiff)) return kOrientationNormal;
  return TiffOrientation(tiff);
}

}  // namespace common
