// Icon and cursor files: IcoGetInfo and IcoGetInfoEx list the images of a file,
// IcoGetData loads one of them, and optionally its mask, as images.
#include "rastra/files/icon.h"

#include <string.h>

#include "include/rastra.h"
#include "rastra/core/dib.h"
#include "rastra/core/status.h"
#include "rastra/files/file_handles.h"

namespace rastra {
namespace {

// The image data of the last IcoGetData call; calls run one at a time.
BYTE g_imageData[kIconDataLimit + 1];

struct IconEntry {
  BYTE width, height;
  WORD colours;  // colour-count byte and the reserved byte after it, as one word
  DWORD dataSize, dataOffset;
};

IconEntry ParseEntry(const BYTE* bytes) {
  return IconEntry{bytes[0], bytes[1], ReadLe16(bytes + 2), ReadLe32(bytes + 8),
                   ReadLe32(bytes + 12)};
}

// Opens the file into `file` (which closes it) and checks its header: the image
// count, or -4, -5 or -35.
int OpenIconFile(LPCSTR name, HFileGuard* file) {
  if (name == nullptr) return FileOpenFailed;
  file->Reset(_lopen(name, OF_READ | OF_SHARE_DENY_WRITE));
  if (!file->ok()) return FileOpenFailed;
  BYTE header[kIconHeaderSize];
  if (!file->ReadExactly(header, sizeof header)) return ReadError;
  WORD type = ReadLe16(header + 2);
  if (ReadLe16(header) != 0 || (type != 1 && type != 2)) return IconBadFile;
  return ReadLe16(header + 4);
}

// Reads entries 0 .. count - 1 in order; false on a short read.
template <typename Visit>
bool ReadEntries(const HFileGuard& file, int count, Visit visit) {
  for (int i = 0; i < count; i++) {
    BYTE bytes[kIconEntrySize];
    if (!file.ReadExactly(bytes, sizeof bytes)) return false;
    visit(i, ParseEntry(bytes));
  }
  return true;
}

// The opening both listings share: the image count (or a status), with the buffer
// zeroed and *filled set to the records to fill: as many as the file has and the
// buffer holds. A null buffer or a size of 0 asks for the count alone; a negative
// size is refused (-1) rather than taken as a huge one.
int BeginListing(LPCSTR name, void* records, int bufferSize, int recordSize, HFileGuard* file,
                 int* filled) {
  *filled = 0;
  int count = OpenIconFile(name, file);
  if (count < 0 || records == nullptr || bufferSize == 0) return count;
  if (bufferSize < 0) return InvalidParameter;
  memset(records, 0, size_t(bufferSize));
  int capacity = bufferSize / recordSize;
  *filled = count < capacity ? count : capacity;
  return count;
}

// Colour count by an image header's depth, as IcoGetInfoEx lists it.
WORD ColoursOfDepth(int bitCount) {
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// The bit count in the header of the image at `offset`, or 0 when it cannot be read.
int HeaderBitCount(const HFileGuard& file, DWORD offset) {
  BYTE header[kInfoHeaderSize];
  if (!file.Seek(offset) || !file.ReadExactly(header, sizeof header)) return 0;
  return ReadLe16(header + 14);
}

// Where the colour part and the mask of an image lie in the data read.
struct IconImage {
  IconEntry entry;
  DWORD read;        // bytes of image data in g_imageData
  int bitCount;
  DWORD colourPart;  // header, colour table and colour bits
  DWORD maskSize;
};

// Copies the colour part into a new image; -2 or -35 (the part does not fit the
// data read or the image, or does not describe an image the block can hold).
int MakeColourImage(const IconImage& icon, HGLOBAL* result) {
  HGLOBAL dib = DibMemAllocEx(icon.entry.width, icon.entry.height, icon.bitCount);
  if (dib == nullptr) return OutOfMemory;
  bool usable;
  {
    GlobalLockGuard lock(dib);
    SIZE_T size = GlobalSize(dib);
    usable = icon.colourPart >= kInfoHeaderSize && icon.colourPart <= icon.read &&
             icon.colourPart <= size;
    if (usable) {
      memcpy(lock.data(), g_imageData, icon.colourPart);
      auto* header = reinterpret_cast<BITMAPINFOHEADER*>(lock.data());
      header->biHeight = icon.entry.height;  // the icon's header counts the mask's rows too
      usable = DeclaredDibSize(header) <= int64_t(size);
    }
  }
  if (!usable) {
    GlobalFree(dib);
    return IconBadFile;
  }
  *result = dib;
  return Ok;
}

// The mask as a 1-bit image with black and white colours; -2 or -35.
int MakeMaskImage(const IconImage& icon, HGLOBAL* result) {
  if (int64_t(icon.colourPart) + icon.maskSize > icon.read) return IconBadFile;
  HGLOBAL mask = DibMemAllocEx(icon.entry.width, icon.entry.height, 1);
  if (mask == nullptr) return OutOfMemory;
  {
    DibView image(mask);
    RGBQUAD* table = image.colourTable();
    table[1].rgbBlue = table[1].rgbGreen = table[1].rgbRed = 255;
    memcpy(image.bits(), g_imageData + icon.colourPart, icon.maskSize);
  }
  *result = mask;
  return Ok;
}

// Reads the directory up to `index` and that image's data; the file is closed after.
int ReadIconImage(LPCSTR name, int index, IconImage* icon) {
  HFileGuard file;
  int count = OpenIconFile(name, &file);
  if (count < 0) return count;
  if (index < 0 || index >= count) return InvalidParameter;
  if (!ReadEntries(file, index + 1, [&](int, const IconEntry& entry) { icon->entry = entry; })) {
    return ReadError;
  }
  long got = 0;
  if (file.Seek(icon->entry.dataOffset)) got = _hread(file.get(), g_imageData, kIconDataLimit);
  file.Close();
  icon->read = got > 0 ? DWORD(got) : 0;
  // Without a whole header there is no depth to make an image of.
  if (icon->read < kInfoHeaderSize) return IconBadFile;
  icon->bitCount = ReadLe16(g_imageData + 14);
  icon->maskSize = IconMaskSize(icon->entry.width, icon->entry.height);
  icon->colourPart = icon->entry.dataSize - icon->maskSize;
  if (icon->entry.dataSize < icon->maskSize) icon->colourPart = 0;  // refused as not fitting
  return Ok;
}

}  // namespace
}  // namespace rastra

using namespace rastra;

int RASTRA_API IcoGetInfo(LPCSTR fileName, void* records, int bufferSize) {
  HFileGuard file;
  int filled = 0;
  int count = BeginListing(fileName, records, bufferSize, 6, &file, &filled);
  if (count < 0 || filled == 0) return count;
  BYTE* out = static_cast<BYTE*>(records);
  bool complete = ReadEntries(file, filled, [&](int i, const IconEntry& entry) {
    BYTE* record = out + 6 * i;
    WriteLe16(record, entry.colours == 0 ? 256 : entry.colours);
    WriteLe16(record + 2, entry.width);
    WriteLe16(record + 4, entry.height);
  });
  return complete ? count : ReadError;
}

int RASTRA_API IcoGetInfoEx(LPCSTR fileName, void* records, int bufferSize) {
  HFileGuard file;
  int filled = 0;
  int count = BeginListing(fileName, records, bufferSize, 12, &file, &filled);
  if (count < 0 || filled == 0) return count;
  BYTE* out = static_cast<BYTE*>(records);
  bool complete = ReadEntries(file, filled, [&](int i, const IconEntry& entry) {
    BYTE* record = out + 12 * i;
    WriteLe32(record, entry.dataOffset);
    WriteLe16(record + 6, entry.width);
    WriteLe16(record + 8, entry.height);
  });
  if (!complete) return ReadError;
  for (int i = 0; i < filled; i++) {
    BYTE* record = out + 12 * i;
    WriteLe16(record + 4, ColoursOfDepth(HeaderBitCount(file, ReadLe32(record))));
  }
  return count;
}

HGLOBAL RASTRA_API IcoGetData(LPCSTR fileName, int index, int* width, int* height,
                              int* bitCount, int* status, HGLOBAL* mask) {
  IconImage icon = {};
  int result = ReadIconImage(fileName, index, &icon);
  HGLOBAL image = nullptr;
  if (result == Ok) result = MakeColourImage(icon, &image);
  HGLOBAL maskImage = nullptr;
  if (result == Ok && mask != nullptr) {
    result = MakeMaskImage(icon, &maskImage);
    if (result != Ok) GlobalFree(image);
  }
  StoreResult(status, result);
  if (result != Ok) return nullptr;
  if (mask != nullptr) *mask = maskImage;
  StoreResult(width, icon.entry.width);
  StoreResult(height, icon.entry.height);
  StoreResult(bitCount, icon.bitCount);
  return image;
}
