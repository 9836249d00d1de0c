// Icon and cursor files: IcoGetInfo and IcoGetInfoEx list the images of a file,
// IcoGetData loads one of them, and optionally its mask, as images.
#include "rastra/files/icon.h"

#include <string.h>

#include "common/png_decode.h"
#include "include/rastra.h"
#include "rastra/core/channels.h"
#include "rastra/core/dib.h"
#include "rastra/core/status.h"
#include "rastra/files/file_handles.h"

namespace rastra {
using namespace common;  // the PNG wrapper
namespace {

// The image data of the last IcoGetData call; calls run one at a time.
BYTE g_imageData[kIconDataLimit + 1];

struct IconEntry {
  int width, height;  // 1 to 256: a size byte of 0 stands for 256
  WORD colours;       // colour-count byte and the reserved byte after it, as one word
  DWORD dataSize, dataOffset;
};

int SizeOfByte(BYTE size) { return size == 0 ? 256 : size; }

IconEntry ParseEntry(const BYTE* bytes) {
  return IconEntry{SizeOfByte(bytes[0]), SizeOfByte(bytes[1]), WORD(LoadLe16(bytes + 2)),
                   LoadLe32(bytes + 8), LoadLe32(bytes + 12)};
}

// Opens the file into `file` (which closes it) and checks its header: the image
// count, or -4, -5 or -35.
int OpenIconFile(LPCSTR name, OwnedFile* file) {
  if (name == nullptr) return FileOpenFailed;
  file->Reset(_lopen(name, OF_READ | OF_SHARE_DENY_WRITE));
  if (!file->ok()) return FileOpenFailed;
  BYTE header[kIconHeaderSize];
  if (!ReadExactly(*file, header, sizeof header)) return ReadError;
  WORD type = LoadLe16(header + 2);
  if (LoadLe16(header) != 0 || (type != 1 && type != 2)) return IconBadFile;
  return LoadLe16(header + 4);
}

// Reads entries 0 .. count - 1 in order; false on a short read.
template <typename Visit>
bool ReadEntries(const OwnedFile& file, int count, Visit visit) {
  for (int i = 0; i < count; i++) {
    BYTE bytes[kIconEntrySize];
    if (!ReadExactly(file, bytes, sizeof bytes)) return false;
    visit(i, ParseEntry(bytes));
  }
  return true;
}

// The opening both listings share: the image count (or a status), with the buffer
// zeroed and *filled set to the records to fill: as many as the file has and the
// buffer holds. A null buffer or a size of 0 asks for the count alone; a negative
// size is refused (-1) rather than taken as a huge one.
int BeginListing(LPCSTR name, void* records, int bufferSize, int recordSize, OwnedFile* file,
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
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    default:
      return 0;
  }
}

// The bit count in the header of the image at `offset`, or 0 when it cannot be read
// or the image is a PNG (which has no colour table to count).
int HeaderBitCount(const OwnedFile& file, DWORD offset) {
  BYTE header[kInfoHeaderSize];
  if (!Seek(file, offset) || !ReadExactly(file, header, sizeof header)) return 0;
  if (HasPngSignature(header, sizeof header)) return 0;
  return LoadLe16(header + 14);
}

// Where the parts of an image lie in its data, as the image's own header says.
struct IconImage {
  IconEntry entry;   // width and height: the image's own where its header says
  DWORD read;        // bytes of image data at `data`
  const BYTE* data;  // g_imageData, or the locked `block`
  HGLOBAL block;     // the data when larger than g_imageData holds
  int bitCount;
  DWORD headerSize;  // the header as stored: 40, or 52 to 124 for the later versions
  DWORD colourArea;  // colour table or masks, as the image has them after its 40 bytes
  DWORD colours;     // where the colour table or masks lie in the data
  DWORD pixels;      // where the colour bits start in the data
  DWORD rowBytes;    // colour bits
  DWORD maskSize;
  bool isPng;  // the data begins with the PNG signature
};

// The end of the colour bits in the data; the mask follows.
int64_t ColourEnd(const IconImage& icon) { return int64_t(icon.pixels) + icon.rowBytes; }

// Copies the header (as a 40-byte one with the image's own height), the colour
// area and the colour bits into a new image; -2 when it cannot be had.
int MakeColourImage(const IconImage& icon, HGLOBAL* result) {
  HGLOBAL dib = DibMemAllocEx(icon.entry.width, icon.entry.height, icon.bitCount);
  if (dib == nullptr) return OutOfMemory;
  bool fits;
  {
    GlobalLockGuard lock(dib);
    int64_t total = int64_t(kInfoHeaderSize) + icon.colourArea + icon.rowBytes;
    fits = total <= int64_t(GlobalSize(dib));
    if (fits) {
      BYTE* out = lock.data();
      memcpy(out, icon.data, kInfoHeaderSize);
      auto* header = reinterpret_cast<BITMAPINFOHEADER*>(out);
      header->biSize = kInfoHeaderSize;
      header->biHeight = icon.entry.height;  // the icon's header counts the mask's rows too
      memcpy(out + kInfoHeaderSize, icon.data + icon.colours, icon.colourArea);
      memcpy(out + kInfoHeaderSize + icon.colourArea, icon.data + icon.pixels, icon.rowBytes);
    }
  }
  if (!fits) {
    GlobalFree(dib);
    return IconBadFile;
  }
  *result = dib;
  return Ok;
}

// The mask as a 1-bit image with black and white colours; -2, or -5 when the
// data ends before it.
int MakeMaskImage(const IconImage& icon, HGLOBAL* result) {
  if (ColourEnd(icon) + icon.maskSize > icon.read) return ReadError;
  HGLOBAL mask = DibMemAllocEx(icon.entry.width, icon.entry.height, 1);
  if (mask == nullptr) return OutOfMemory;
  {
    DibView image(mask);
    RGBQUAD* table = image.colourTable();
    table[1].rgbBlue = table[1].rgbGreen = table[1].rgbRed = 255;
    memcpy(image.bits(), icon.data + ColourEnd(icon), icon.maskSize);
  }
  *result = mask;
  return Ok;
}

// The header sizes of bitmap images: the 40-byte BITMAPINFOHEADER and the later
// versions that extend it (52, 56, V4's 108, V5's 124 bytes).
bool IsKnownHeaderSize(DWORD size) {
  return size == kInfoHeaderSize || size == 52 || size == 56 || size == 108 || size == 124;
}

// The image's header decides its size and layout, not the directory (which may say
// 16 x 32 for a 16 x 16 image, 0 for 256, or a byte count of its own): its width
// and half its height, the other half being the mask's rows. -35 for a header no
// icon image has; -2 for an image larger than any block.
int TakeLayoutFromHeader(IconImage* icon) {
  const BYTE* h = icon->data;
  icon->headerSize = LoadLe32(h);
  if (!IsKnownHeaderSize(icon->headerSize)) return IconBadFile;
  int32_t width = int32_t(LoadLe32(h + 4));
  int32_t height = int32_t(LoadLe32(h + 8)) / 2;
  int bitCount = int(LoadLe16(h + 14));
  DWORD compression = LoadLe32(h + 16);
  if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF || !IsDibDepth(bitCount)) {
    return IconBadFile;
  }
  bool bitFields = compression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32);
  if (icon->headerSize != kInfoHeaderSize && compression != BI_RGB && !bitFields) {
    return IconBadFile;
  }
  icon->entry.width = width;
  icon->entry.height = height;
  icon->bitCount = bitCount;
  BITMAPINFOHEADER described;
  memcpy(&described, h, kInfoHeaderSize);
  described.biSize = kInfoHeaderSize;
  described.biHeight = height;
  // A 40-byte header keeps its masks after it; the later ones hold them at 40.
  icon->colourArea = ColourAreaSize(&described);
  icon->colours = bitFields ? kInfoHeaderSize : icon->headerSize;
  icon->pixels =
      icon->headerSize + (bitFields && icon->headerSize != kInfoHeaderSize ? 0 : icon->colourArea);
  int64_t rows = DeclaredDibSize(&described) - kInfoHeaderSize - icon->colourArea;
  icon->maskSize = IconMaskSize(width, height);
  if (int64_t(icon->pixels) + rows + icon->maskSize > kMaxBlockSize) return OutOfMemory;
  icon->rowBytes = DWORD(rows);
  return Ok;
}

// Reads `size` bytes of data at `offset` into a new block, held locked by the image.
int ReadDataBlock(const OwnedFile& file, DWORD offset, DWORD size, IconImage* icon) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return OutOfMemory;
  BYTE* data = static_cast<BYTE*>(GlobalLock(block));
  icon->block = block;
  if (data == nullptr) return OutOfMemory;
  icon->data = data;
  if (!Seek(file, offset) || !ReadExactly(file, data, long(size))) return ReadError;
  icon->read = size;
  return Ok;
}

// Reads the directory up to `index` and that image's data, as much as its header
// says (the directory's byte count, for a PNG image); the file is closed after. -5
// when the file ends before that data, -35 when the data is no image, -2 when it
// cannot be held.
int ReadIconImage(LPCSTR name, int index, IconImage* icon) {
  OwnedFile file;
  int count = OpenIconFile(name, &file);
  if (count < 0) return count;
  if (index < 0 || index >= count) return InvalidParameter;
  if (!ReadEntries(file, index + 1, [&](int, const IconEntry& entry) { icon->entry = entry; })) {
    return ReadError;
  }
  LONG end = _llseek(file.get(), 0, FILE_END);
  DWORD offset = icon->entry.dataOffset;
  if (end < 0 || offset >= DWORD(end)) return ReadError;
  long got = 0;
  if (Seek(file, offset)) got = _hread(file.get(), g_imageData, kIconDataLimit);
  icon->read = got > 0 ? DWORD(got) : 0;
  icon->data = g_imageData;
  if (HasPngSignature(g_imageData, icon->read)) {
    // A PNG has no size of its own before its end: the directory's count is taken,
    // and must be in the file.
    icon->isPng = true;
    DWORD size = icon->entry.dataSize;
    if (int64_t(offset) + size > end) return ReadError;
    if (size <= icon->read) {
      icon->read = size;
      return Ok;
    }
    return ReadDataBlock(file, offset, size, icon);
  }
  // Without a whole header there is no depth to make an image of.
  if (icon->read < kInfoHeaderSize) {
    return icon->read >= 4 && !IsKnownHeaderSize(LoadLe32(g_imageData)) ? IconBadFile : ReadError;
  }
  int status = TakeLayoutFromHeader(icon);
  if (status != Ok) return status;
  int64_t needed = ColourEnd(*icon) + icon->maskSize;
  if (needed <= icon->read) {
    icon->read = DWORD(needed);
    return Ok;
  }
  // The colour part must be in the file; the mask only when it is asked for.
  int64_t present = int64_t(end) - offset;
  if (ColourEnd(*icon) > present) return ReadError;
  DWORD size = DWORD(needed < present ? needed : present);
  if (size <= icon->read) return Ok;  // the file ends inside the mask
  return ReadDataBlock(file, offset, size, icon);
}

// PNG images become 32-bit images, as the 32-bit bitmap images of icons are: a
// 40-byte header with biCompression 0, blue, green, red and alpha in each pixel.
bool FitsIconImage(const PngHeader& header) {
  return FitsInImageBlock(header, 4, kInfoHeaderSize + 12);
}

void FillPngColourImage(const PngPixels& pixels, HGLOBAL dib) {
  GlobalLockGuard lock(dib);
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(lock.data());
  header->biCompression = BI_RGB;
  BYTE* bits = lock.data() + kInfoHeaderSize;
  size_t stride = size_t(pixels.width()) * 4;
  for (int y = 0; y < pixels.height(); y++) {
    const BYTE* from = pixels.rgba() + size_t(y) * stride;
    BYTE* to = bits + size_t(pixels.height() - 1 - y) * stride;  // bottom-up
    for (int x = 0; x < pixels.width(); x++, from += 4, to += 4) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = from[3];
    }
  }
}

// The mask of a PNG image: transparent (1) where alpha is below one half.
void FillPngMask(const PngPixels& pixels, HGLOBAL mask) {
  DibView image(mask);
  RGBQUAD* table = image.colourTable();
  table[1].rgbBlue = table[1].rgbGreen = table[1].rgbRed = 255;
  for (int y = 0; y < pixels.height(); y++) {
    const BYTE* alpha = pixels.rgba() + size_t(y) * pixels.width() * 4 + 3;
    BYTE* row = image.row(y);
    for (int x = 0; x < pixels.width(); x++, alpha += 4) {
      if (*alpha < 128) row[x / 8] |= BYTE(0x80 >> (x % 8));
    }
  }
}

// Decodes a PNG image into a new image and, when asked, its mask; -2, -5 or -35.
int MakePngImages(IconImage* icon, HGLOBAL* image, HGLOBAL* mask) {
  PngPixels pixels;
  int status =
      PngStatusCode(DecodePng(icon->data, icon->read, FitsIconImage, &pixels), IconBadFile);
  if (status != Ok) return status;
  HGLOBAL dib = DibMemAllocEx(pixels.width(), pixels.height(), 32);
  if (dib == nullptr) return OutOfMemory;
  FillPngColourImage(pixels, dib);
  if (mask != nullptr) {
    *mask = DibMemAllocEx(pixels.width(), pixels.height(), 1);
    if (*mask == nullptr) {
      GlobalFree(dib);
      return OutOfMemory;
    }
    FillPngMask(pixels, *mask);
  }
  icon->entry.width = pixels.width();
  icon->entry.height = pixels.height();
  icon->bitCount = 32;
  *image = dib;
  return Ok;
}

// The bitmap images: the colour part and, when asked, the mask; -2 or -5.
int MakeBitmapImages(const IconImage& icon, HGLOBAL* image, HGLOBAL* mask) {
  int status = MakeColourImage(icon, image);
  if (status != Ok || mask == nullptr) return status;
  status = MakeMaskImage(icon, mask);
  if (status != Ok) {
    GlobalFree(*image);
    *image = nullptr;
  }
  return status;
}

}  // namespace
}  // namespace rastra

using namespace rastra;

int RASTRA_API IcoGetInfo(LPCSTR fileName, void* records, int bufferSize) {
  OwnedFile file;
  int filled = 0;
  int count = BeginListing(fileName, records, bufferSize, 6, &file, &filled);
  if (count < 0 || filled == 0) return count;
  BYTE* out = static_cast<BYTE*>(records);
  bool complete = ReadEntries(file, filled, [&](int i, const IconEntry& entry) {
    BYTE* record = out + 6 * i;
    StoreLe16(record, entry.colours == 0 ? 256 : entry.colours);
    StoreLe16(record + 2, entry.width);
    StoreLe16(record + 4, entry.height);
  });
  return complete ? count : ReadError;
}

int RASTRA_API IcoGetInfoEx(LPCSTR fileName, void* records, int bufferSize) {
  OwnedFile file;
  int filled = 0;
  int count = BeginListing(fileName, records, bufferSize, 12, &file, &filled);
  if (count < 0 || filled == 0) return count;
  BYTE* out = static_cast<BYTE*>(records);
  bool complete = ReadEntries(file, filled, [&](int i, const IconEntry& entry) {
    BYTE* record = out + 12 * i;
    StoreLe32(record, entry.dataOffset);
    StoreLe16(record + 6, entry.width);
    StoreLe16(record + 8, entry.height);
  });
  if (!complete) return ReadError;
  for (int i = 0; i < filled; i++) {
    BYTE* record = out + 12 * i;
    StoreLe16(record + 4, ColoursOfDepth(HeaderBitCount(file, LoadLe32(record))));
  }
  return count;
}

HGLOBAL RASTRA_API IcoGetData(LPCSTR fileName, int index, int* width, int* height, int* bitCount,
                              int* status, HGLOBAL* mask) {
  IconImage icon = {};
  int result = ReadIconImage(fileName, index, &icon);
  HGLOBAL image = nullptr, maskImage = nullptr;
  HGLOBAL* maskTarget = mask != nullptr ? &maskImage : nullptr;
  if (result == Ok) {
    result = icon.isPng ? MakePngImages(&icon, &image, maskTarget)
                        : MakeBitmapImages(icon, &image, maskTarget);
  }
  if (icon.block != nullptr) {
    GlobalUnlock(icon.block);
    GlobalFree(icon.block);
  }
  StoreStatus(status, result);
  if (result != Ok) return nullptr;
  if (mask != nullptr) *mask = maskImage;
  StoreStatus(width, icon.entry.width);
  StoreStatus(height, icon.entry.height);
  StoreStatus(bitCount, icon.bitCount);
  return image;
}
