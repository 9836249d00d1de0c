#include "tools/rastra/icon_listing.h"

#include <string.h>

#include <vector>

#include "common/png_decode.h"
#include "tools/rastra/input_file.h"

namespace rastra_cli {
namespace {

constexpr uint64_t kHeaderBytes = 6, kEntryBytes = 16;
constexpr size_t kInfoHeaderBytes = 40;
constexpr int kNoImage = -2, kReadError = -5, kNotAnIcon = -35;
constexpr uint32_t kBitFields = 3;

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

struct Listed {
  int status = 0;
  int width = 0, height = 0, bits = 0;
};

bool IsDibDepth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// A PNG image: its IHDR, and the whole of its data in the file.
Listed PngImage(const uint8_t* start, size_t got, bool dataInFile) {
  Listed image;
  common::PngHeader header;
  if (!common::ReadPngHeader(start, got, &header) || header.width > 0xFFFF ||
      header.height > 0xFFFF) {
    image.status = kNotAnIcon;
  } else if (!dataInFile) {
    image.status = kReadError;
  } else {
    image = {0, int(header.width), int(header.height), 32};
  }
  return image;
}

// Bytes a bitmap image's colour part takes by its header: the header, the colour
// table (and the three masks of a 40-byte bit-field header), the rows.
uint64_t ColourPartBytes(const uint8_t* header, int width, int height, int bits) {
  uint64_t size = Le32(header), used = Le32(header + 32), compression = Le32(header + 16);
  uint64_t colours = bits <= 8 ? (used != 0 && used < (1u << bits) ? used : 1u << bits) : 0;
  uint64_t masks = compression == kBitFields && size == kInfoHeaderBytes ? 12 : 0;
  uint64_t stride = (uint64_t(width) * uint64_t(bits) + 31) / 32 * 4;
  return size + 4 * colours + masks + stride * uint64_t(height);
}

// A bitmap image: a 40-byte header decides the size (its height counts the
// mask's rows); other headers keep the directory's size bytes.
Listed BitmapImage(const uint8_t* entry, const uint8_t* start, size_t got, uint64_t left) {
  Listed image;
  if (got < kInfoHeaderBytes) {
    image.status = kNotAnIcon;
    return image;
  }
  image.width = entry[0] == 0 ? 256 : entry[0];
  image.height = entry[1] == 0 ? 256 : entry[1];
  if (Le32(start) == kInfoHeaderBytes) {
    int32_t width = int32_t(Le32(start + 4)), height = int32_t(Le32(start + 8)) / 2;
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) {
      image.status = kNotAnIcon;
      return image;
    }
    image.width = width;
    image.height = height;
  }
  image.bits = int(Le16(start + 14));
  if (!IsDibDepth(image.bits))
    image.status = kNoImage;  // no image of that depth can be made
  else if (ColourPartBytes(start, image.width, image.height, image.bits) > left)
    image.status = kNotAnIcon;  // the library's reader: data that make no image
  return image;
}

Listed ListImage(InputFile& file, const uint8_t* entry) {
  uint64_t size = Le32(entry + 8), offset = Le32(entry + 12);
  uint64_t left = offset < file.size() ? file.size() - offset : 0;
  uint8_t start[kInfoHeaderBytes] = {};
  size_t got = file.ReadAt(offset, start, sizeof start);
  // A PNG image has no size but the directory's byte count.
  if (common::HasPngSignature(start, got)) return PngImage(start, got, size <= left);
  return BitmapImage(entry, start, got, left);
}

std::string Words(const Listed& image) {
  if (image.status != 0) return "unreadable (" + std::to_string(image.status) + ")";
  return std::to_string(image.width) + "x" + std::to_string(image.height) + " " +
         std::to_string(image.bits) + "-bit";
}

}  // namespace

int IconEntriesHeld(uint64_t fileSize) {
  uint64_t held = fileSize > kHeaderBytes ? (fileSize - kHeaderBytes) / kEntryBytes : 0;
  return held > 0xFFFF ? 0xFFFF : int(held);
}

std::string ListIconImages(InputFile& file, int* status) {
  uint8_t header[kHeaderBytes];
  if (file.ReadAt(0, header, sizeof header) < sizeof header) {
    *status = kReadError;
    return "";
  }
  uint32_t type = Le16(header + 2);
  if (Le16(header) != 0 || (type != 1 && type != 2)) {
    *status = kNotAnIcon;
    return "";
  }
  *status = 0;
  int count = int(Le16(header + 4)), held = IconEntriesHeld(file.size());
  // A directory that claims more entries than the file has bytes for lists what
  // the file holds: the images past it could not be read anyway.
  std::string text;
  if (count > held) {
    text = " (the directory lists " + std::to_string(count) + ", the file holds " +
           std::to_string(held) + ")";
    count = held;
  }
  text = std::to_string(count) + (count == 1 ? " image" : " images") + text;
  std::vector<uint8_t> directory;
  file.AppendAt(kHeaderBytes, size_t(count) * kEntryBytes, &directory);
  for (int i = 0; i < count; i++) {
    text += i == 0 ? ": " : ", ";
    text += Words(ListImage(file, directory.data() + size_t(i) * kEntryBytes));
  }
  return text;
}

}  // namespace rastra_cli
