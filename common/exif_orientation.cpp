// EXIF orientation: the shared JPEG marker walk to the APP1 "Exif" segment, then
// the TIFF header and IFD0 inside that segment. Every offset is checked against the
// segment's own bytes, in 64-bit arithmetic so no 32-bit offset can wrap.
#include "common/exif_orientation.h"

#include <string.h>

#include "common/jpeg_markers.h"

namespace common {
namespace {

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

bool IsExifBody(const uint8_t* body, size_t size) {
  return size >= sizeof kExifId && memcmp(body, kExifId, sizeof kExifId) == 0;
}

// The TIFF block of the first APP1 EXIF segment before SOS: the segment body
// after its identifier. False when there is none before the walk ends.
bool FindExifTiff(const uint8_t* data, size_t size, Span* tiff) {
  bool found = false;
  jpeg::WalkHeaders(data, size, [&](const jpeg::Segment& segment) {
    found = segment.code == jpeg::marker::kApp1 && IsExifBody(segment.body, segment.length);
    if (found) *tiff = {segment.body + sizeof kExifId, segment.length - sizeof kExifId};
    return !found;
  });
  return found;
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
