// BMP files: DibReadEx and Dib24Read load a file's body as an image, DibWriteEx and
// Dib24Write write an image, or a rectangle of it, as a file in the same layout.
#include "rastra/files/bmp.h"

#include <string.h>

#include "include/rastra.h"
#include "rastra/core/blocks.h"
#include "rastra/core/channels.h"
#include "rastra/core/dib.h"
#include "rastra/core/status.h"
#include "rastra/files/file_handles.h"

namespace rastra {
namespace {

// The header versions a BMP file may carry.
enum class HeaderForm {
  Info,      // the 40-byte BITMAPINFOHEADER: the library's own form
  Core,      // the 12-byte OS/2 BITMAPCOREHEADER
  Extended,  // 52, 56, 108 or 124 bytes: BITMAPINFOHEADER, then masks inside the header
  Os2v2,     // 16 or 64 bytes: the OS/2 2.x header, BITMAPINFOHEADER's fields cut or extended
  Unknown,   // any other size: no header any writer makes, refused
};

// OS/2 2.x gives two compression numbers meanings of its own: 3 is its Huffman 1D
// (bit fields elsewhere) and 4 its 24-bit run-length coding (JPEG elsewhere).
constexpr DWORD kOs2Huffman1D = 3;
constexpr DWORD kOs2Rle24 = 4;

HeaderForm FormOfHeader(DWORD size) {
  switch (size) {
    case 40:
      return HeaderForm::Info;
    case 12:
      return HeaderForm::Core;
    case 52:
    case 56:
    case 108:
    case 124:
      return HeaderForm::Extended;
    case 16:
    case 64:
      return HeaderForm::Os2v2;
    default:
      return HeaderForm::Unknown;
  }
}

bool IsUncompressed(DWORD compression) {
  return compression == BI_RGB || compression == BI_BITFIELDS;
}

// Where the parts of a file's body lie, and the header in the library's form.
struct BodyLayout {
  HeaderForm form;
  DWORD headerSize;       // the file's header size
  BITMAPINFOHEADER info;  // the file's header as a 40-byte header
  DWORD entries;          // colour-table entries (1 to 8 bits)
  DWORD entrySize;        // 3 in OS/2 files, 4 otherwise
  bool masks;             // bit-field masks at body + 40, inside the header
  DWORD alphaMask;        // the alpha mask of a 56- to 124-byte header, else 0
  int64_t colourBytes;    // the colour area that follows the file's header
  int64_t pixelOffset;    // where the pixels start in the body
};

// Reads the header of whichever form; -5 when the body is shorter than it.
int ReadHeader(const BYTE* body, DWORD size, BodyLayout* layout) {
  if (size >= 4 && LoadLe32(body) == sizeof(BITMAPCOREHEADER)) {
    if (size < sizeof(BITMAPCOREHEADER)) return ReadError;
    BITMAPINFOHEADER info = {};
    info.biSize = kInfoHeaderSize;
    info.biWidth = LoadLe16(body + 4);
    info.biHeight = LoadLe16(body + 6);
    info.biPlanes = LoadLe16(body + 8);
    info.biBitCount = LoadLe16(body + 10);
    info.biCompression = BI_RGB;
    layout->form = HeaderForm::Core;
    layout->headerSize = sizeof(BITMAPCOREHEADER);
    layout->info = info;
    return Ok;
  }
  // The 16-byte OS/2 2.x header holds the first four fields; the rest read as 0.
  DWORD present = size >= 4 && LoadLe32(body) == 16 ? 16 : kInfoHeaderSize;
  if (size < present) return ReadError;
  memset(&layout->info, 0, sizeof layout->info);
  memcpy(&layout->info, body, present);
  layout->headerSize = layout->info.biSize;
  layout->form = FormOfHeader(layout->headerSize);
  if (layout->form == HeaderForm::Extended && layout->headerSize >= 56 && size >= 56) {
    layout->alphaMask = LoadLe32(body + 52);
  }
  return Ok;
}

// The pixels' place in the body as the file header gives it: -20 when it points
// into the file header or the image header, -5 when past the end of the file.
int CheckPixelOffset(const BodyLayout& layout, DWORD size, DWORD offBits) {
  if (layout.headerSize > size) return ReadError;  // a header cut short comes first
  if (int64_t(offBits) < int64_t(kBmpFileHeaderSize) + layout.headerSize) return BmpBadFormat;
  if (int64_t(offBits) - kBmpFileHeaderSize > int64_t(size)) return ReadError;
  return Ok;
}

// Works out the colour area and the pixel start of a header that is converted.
void LocateConvertedParts(DWORD size, DWORD offBits, BodyLayout* layout) {
  BITMAPINFOHEADER& info = layout->info;
  bool paletted = info.biBitCount <= 8;
  if (layout->form == HeaderForm::Core) {
    layout->entries = paletted ? 1u << info.biBitCount : 0;
    layout->entrySize = sizeof(RGBTRIPLE);
    layout->masks = false;
    layout->colourBytes = layout->entries * 3;
  } else {
    layout->entries = paletted ? DibNumColors(&info) : 0;
    layout->entrySize = sizeof(RGBQUAD);
    layout->masks = !paletted && info.biCompression == BI_BITFIELDS &&
                    (info.biBitCount == 16 || info.biBitCount == 32);
    // Above 8 bits a biClrUsed table is only a hint for palette devices: it is
    // skipped, so that the library finds the masks or pixels right after the header.
    layout->colourBytes = int64_t(paletted ? layout->entries : info.biClrUsed) * 4;
    if (!paletted) info.biClrUsed = 0;
  }
  int64_t natural = layout->headerSize + layout->colourBytes;
  // Writers of these headers place the pixels at bfOffBits; trust it when it points
  // into the file past the colour area.
  int64_t declared = int64_t(offBits) - kBmpFileHeaderSize;
  layout->pixelOffset = declared >= natural && declared <= size ? declared : natural;
  // A colour table shorter than the depth's full one, with no count to say so (the
  // 12- and 16-byte headers have none, OS/2 writers leave it 0): the pixels start
  // at bfOffBits, inside the full table, and the table is what lies before them.
  if (paletted && declared < natural && declared >= layout->headerSize + layout->entrySize) {
    layout->entries = DWORD((declared - layout->headerSize) / layout->entrySize);
    layout->colourBytes = declared - layout->headerSize;
    layout->pixelOffset = declared;
    info.biClrUsed = layout->entries;
  }
}

// Bytes of the pixel rows a header declares (bottom-up or top-down alike); a
// product too large for any file saturates instead of wrapping.
int64_t RowBytes(const BITMAPINFOHEADER& info) {
  int64_t rows = info.biHeight < 0 ? -(int64_t)info.biHeight : info.biHeight;
  if (info.biWidth <= 0 || rows == 0) return 0;
  return PixelRowsSize(info.biWidth, info.biBitCount, rows);
}

// Builds the library's form of a converted body in a new block.
int Convert(const BYTE* body, DWORD size, const BodyLayout& layout, HGLOBAL* image) {
  BITMAPINFOHEADER info = layout.info;
  info.biSize = kInfoHeaderSize;
  int64_t pixels = IsUncompressed(info.biCompression) ? RowBytes(info) : size - layout.pixelOffset;
  if (layout.form == HeaderForm::Core) info.biSizeImage = DWORD(pixels);
  DWORD colourArea = layout.masks ? 12 : layout.entries * 4;
  int64_t total = kInfoHeaderSize + colourArea + pixels;
  if (total > kMaxBlockSize) return OutOfMemory;
  GlobalCompact(DWORD(total));
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(total));
  if (block == nullptr) return OutOfMemory;
  BYTE* out = static_cast<BYTE*>(GlobalLock(block));
  memcpy(out, &info, kInfoHeaderSize);
  BYTE* colours = out + kInfoHeaderSize;
  if (layout.masks) {
    memcpy(colours, body + kInfoHeaderSize, 12);
  } else {
    const BYTE* entry = body + layout.headerSize;
    for (DWORD i = 0; i < layout.entries; i++, entry += layout.entrySize) {
      memcpy(colours + 4 * i, entry, 3);  // blue, green, red; reserved stays 0
    }
  }
  memcpy(colours + colourArea, body + layout.pixelOffset, size_t(pixels));
  GlobalUnlock(block);
  *image = block;
  return Ok;
}

// A 40-byte body whose pixels lie after a gap (bfOffBits past the colour area, or a
// colour table longer than biClrUsed says): header and colour area as stored, the
// pixels moved up to follow them, in a new block.
int CloseGap(const BYTE* body, DWORD size, int64_t natural, int64_t pixelOffset, HGLOBAL* image) {
  const auto& info = *reinterpret_cast<const BITMAPINFOHEADER*>(body);
  int64_t pixels = IsUncompressed(info.biCompression) ? RowBytes(info) : size - pixelOffset;
  if (pixelOffset + pixels > size) return ReadError;
  int64_t total = natural + pixels;
  if (total > kMaxBlockSize) return OutOfMemory;
  GlobalCompact(DWORD(total));
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(total));
  if (block == nullptr) return OutOfMemory;
  {
    GlobalLockGuard lock(block);
    memcpy(lock.data(), body, size_t(natural));
    memcpy(lock.data() + natural, body + pixelOffset, size_t(pixels));
  }
  *image = block;
  return Ok;
}

// The 40-byte form: as stored when the pixels follow the colour area (or bfOffBits
// points inside it), else with the gap closed.
int InfoToImage(HGLOBAL body, const BYTE* bytes, DWORD size, DWORD offBits, HGLOBAL* image) {
  const auto& info = *reinterpret_cast<const BITMAPINFOHEADER*>(bytes);
  int64_t natural = kInfoHeaderSize + int64_t(ColourAreaSize(&info));
  int64_t declared = int64_t(offBits) - kBmpFileHeaderSize;
  if (declared > natural && natural <= size) return CloseGap(bytes, size, natural, declared, image);
  // As stored; but a body that ends before its rows would give an image whose
  // block is shorter than its header says.
  if (IsUncompressed(info.biCompression) && DeclaredDibSize(&info) > int64_t(size)) {
    return ReadError;
  }
  *image = body;
  return Ok;
}

int ToImage(HGLOBAL body, const BYTE* bytes, DWORD size, DWORD offBits, int* bitCount,
            HGLOBAL* image, DWORD* alphaMask) {
  BodyLayout layout = {};
  int status = ReadHeader(bytes, size, &layout);
  if (status != Ok) return status;
  StoreStatus(bitCount, layout.info.biBitCount);
  *alphaMask = layout.alphaMask;
  if (layout.form == HeaderForm::Unknown) return BmpBadFormat;
  if (!IsDibDepth(layout.info.biBitCount)) return BmpBadFormat;
  if (layout.form == HeaderForm::Os2v2 &&
      (layout.info.biCompression == kOs2Huffman1D || layout.info.biCompression == kOs2Rle24)) {
    return BmpBadFormat;
  }
  status = CheckPixelOffset(layout, size, offBits);
  if (status != Ok) return status;
  if (layout.form == HeaderForm::Info) return InfoToImage(body, bytes, size, offBits, image);
  LocateConvertedParts(size, offBits, &layout);
  if (layout.headerSize + layout.colourBytes > size) return ReadError;
  if (IsUncompressed(layout.info.biCompression) &&
      layout.pixelOffset + RowBytes(layout.info) > size) {
    return ReadError;
  }
  return Convert(bytes, size, layout, image);
}

// ---- Bit fields of other widths ------------------------------------------------

// One channel of a bit-field layout: where its mask starts and how many bits wide.
struct FieldChannel {
  DWORD mask;
  int shift, width;
};

// The channel of a mask that is one run of bits; false for a scattered mask.
bool ChannelOfMask(DWORD mask, FieldChannel* channel) {
  int shift = 0, width = 0;
  while (shift < 32 && !(mask >> shift & 1)) shift++;
  while (shift + width < 32 && (mask >> (shift + width) & 1)) width++;
  *channel = FieldChannel{mask, shift, width};
  return width == 0 || (uint64_t(mask) >> shift) == (uint64_t(1) << width) - 1;
}

// A channel's value as 8 bits, each width scaled by itself: wider channels keep
// their top 8 bits; narrower ones repeat their bits downwards (1 bit gives 0 or
// 255, 4 bits v x 17), as browsers and stb_image widen them. 5- and 6-bit
// channels keep the library's own reading of 16-bit images (the value in the top
// bits), so that a 5-6-5 pixel reads alike in every file that holds it.
unsigned ScaleChannel(const FieldChannel& c, DWORD pixel) {
  if (c.width == 0) return 0;
  DWORD v = (pixel & c.mask) >> c.shift;
  if (c.width >= 8) return unsigned(v >> (c.width - 8));
  if (c.width == 5 || c.width == 6) return unsigned(v << (8 - c.width));
  static const unsigned kRepeat[8] = {0, 0xFF, 0x55, 0x49, 0x11, 0x21, 0x41, 0x81};
  static const int kDrop[8] = {0, 0, 0, 1, 0, 2, 4, 6};
  return (v * kRepeat[c.width]) >> kDrop[c.width];
}

// Whether the library's operations read every channel of this layout as it is
// scaled above: 8-bit channels at any depth, and at 16 bits also 5, 6 and wider.
bool LibraryReadsLayout(int bitCount, const FieldChannel channels[3]) {
  for (int i = 0; i < 3; i++) {
    int width = channels[i].width;
    bool read =
        width == 0 || width == 8 || (bitCount == 16 && (width == 5 || width == 6 || width > 8));
    if (!read) return false;
  }
  return true;
}

// A 16- or 32-bit bit-field image whose channels the library would read wrongly
// (10-10-10-2, 11-11-10, a 1-bit or 4-bit channel) becomes a 32-bit image of the
// library's 8-8-8 layout, each channel scaled by its own width, the alpha channel
// of a V4/V5 header in the top byte; rows in the same order. Any other image is
// left as it is (*widened = image). -2 when the new image cannot be had.
int WidenNarrowFields(HGLOBAL image, DWORD alphaMask, HGLOBAL* widened) {
  *widened = image;
  GlobalLockGuard lock(image);
  if (!lock) return OutOfMemory;
  if (GlobalSize(image) < kInfoHeaderSize) return Ok;
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(lock.data());
  int bitCount = header->biBitCount;
  if (header->biCompression != BI_BITFIELDS || (bitCount != 16 && bitCount != 32)) return Ok;
  // Only an image whose block holds its masks and every row it declares.
  int width = header->biWidth;
  int64_t rows = header->biHeight < 0 ? -int64_t(header->biHeight) : header->biHeight;
  int64_t size = int64_t(GlobalSize(image));
  if (width <= 0 || rows == 0 || size < int64_t(kInfoHeaderSize) + 12 ||
      DeclaredDibSize(header) > size) {
    return Ok;
  }
  FieldChannel channels[4];
  for (int i = 0; i < 3; i++) {
    if (!ChannelOfMask(LoadLe32(lock.data() + kInfoHeaderSize + 4 * i), &channels[i])) return Ok;
  }
  if (LibraryReadsLayout(bitCount, channels)) return Ok;
  if (!ChannelOfMask(alphaMask, &channels[3])) channels[3] = FieldChannel{0, 0, 0};
  int64_t stride = RowStride(width, bitCount), outStride = int64_t(width) * 4;
  int64_t total = kInfoHeaderSize + 12 + outStride * rows;
  if (total > kMaxBlockSize) return OutOfMemory;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(total));
  if (block == nullptr) return OutOfMemory;
  {
    GlobalLockGuard out(block);
    BITMAPINFOHEADER info = *header;
    info.biBitCount = 32;
    info.biSizeImage = DWORD(outStride * rows);
    info.biClrUsed = info.biClrImportant = 0;
    memcpy(out.data(), &info, kInfoHeaderSize);
    BYTE* masks = out.data() + kInfoHeaderSize;
    StoreLe32(masks, 0x00FF0000);
    StoreLe32(masks + 4, 0x0000FF00);
    StoreLe32(masks + 8, 0x000000FF);
    const BYTE* from = lock.data() + kInfoHeaderSize + ColourAreaSize(header);
    BYTE* to = masks + 12;
    for (int64_t y = 0; y < rows; y++, from += stride, to += outStride) {
      for (int x = 0; x < width; x++) {
        DWORD pixel = bitCount == 16 ? LoadLe16(from + 2 * x) : LoadLe32(from + 4 * x);
        BYTE* p = to + 4 * x;
        p[0] = BYTE(ScaleChannel(channels[2], pixel));
        p[1] = BYTE(ScaleChannel(channels[1], pixel));
        p[2] = BYTE(ScaleChannel(channels[0], pixel));
        p[3] = BYTE(ScaleChannel(channels[3], pixel));
      }
    }
  }
  *widened = block;
  return Ok;
}

// Reads a whole BMP file: the file header checked, the rest in a new block.
int ReadBmpFile(LPCSTR name, HGLOBAL* body, DWORD* bodySize, DWORD* offBits) {
  ReadHandle file(name);
  if (!file.ok()) return FileOpenFailed;
  DWORD size = 0;
  bool sized = file.Size(&size);
  BYTE header[kBmpFileHeaderSize];
  if (!file.ReadExactly(header, sizeof header)) return ReadError;
  if (LoadLe16(header) != kBmpSignature) return BmpBadFormat;
  if (!sized || size - kBmpFileHeaderSize > kMaxBlockSize) return OutOfMemory;
  DWORD rest = size - kBmpFileHeaderSize;
  GlobalCompact(rest);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, rest);
  if (block == nullptr) return OutOfMemory;
  bool read;
  {
    GlobalLockGuard lock(block);
    read = file.ReadExactly(lock.data(), rest);
  }
  if (!read) {
    GlobalFree(block);
    return ReadError;
  }
  *body = block;
  *bodySize = rest;
  *offBits = LoadLe32(header + 10);
  return Ok;
}

// The bytes that hold `count` pixels, and the byte of pixel `x` (for 1 and 4 bits
// the first byte boundary at or after it).
int64_t PixelBytes(int64_t count, int bitCount) {
  switch (bitCount) {
    case 1:
      return (count + 7) / 8;
    case 4:
      return (count + 1) / 2;
    default:
      return count * (bitCount / 8);
  }
}

struct BmpWrite {
  const DibView& image;
  int x, y, w, h;
};

// The file header for a header, colour area and pixel data of the given sizes.
void FillFileHeader(BYTE* out, DWORD colourArea, DWORD pixelData) {
  memset(out, 0, kBmpFileHeaderSize);
  StoreLe16(out, kBmpSignature);
  StoreLe32(out + 2, kBmpFileHeaderSize + kInfoHeaderSize + colourArea + pixelData);
  StoreLe32(out + 10, kBmpFileHeaderSize + kInfoHeaderSize + colourArea);
}

// The whole image: the block as it is, after a file header.
int WriteWhole(LPCSTR name, const DibView& image) {
  DWORD colourArea = ColourAreaSize(image.header());
  int64_t pixelData = RowBytes(*image.header());
  BYTE fileHeader[kBmpFileHeaderSize];
  FillFileHeader(fileHeader, colourArea, DWORD(pixelData));
  OwnedFile file(_lcreat(name, 0));
  if (!file.ok()) return FileOpenFailed;
  if (!WriteExactly(file, fileHeader, sizeof fileHeader) ||
      !WriteExactly(file, image.header(), long(kInfoHeaderSize + colourArea + pixelData))) {
    return WriteError;
  }
  return Ok;
}

// A rectangle: a header of its own, the colour area, then its rows, bottom first.
int WriteRectangle(LPCSTR name, const BmpWrite& job) {
  const DibView& image = job.image;
  const BITMAPINFOHEADER& source = *image.header();
  int bitCount = source.biBitCount;
  DWORD colourArea = ColourAreaSize(&source);
  int64_t outStride = RowStride(job.w, bitCount);
  int64_t pixelData = outStride * job.h;
  BITMAPINFOHEADER info = source;
  info.biWidth = job.w;
  info.biHeight = job.h;
  info.biSizeImage = DWORD(pixelData);
  BYTE fileHeader[kBmpFileHeaderSize];
  FillFileHeader(fileHeader, colourArea, DWORD(pixelData));

  OwnedFile file(_lcreat(name, 0));
  if (!file.ok()) return FileOpenFailed;
  if (!WriteExactly(file, fileHeader, sizeof fileHeader) ||
      !WriteExactly(file, &info, kInfoHeaderSize) ||
      !WriteExactly(file, image.colours(), long(colourArea))) {
    return WriteError;
  }
  // The rectangle's pixel bytes, cut where the source row ends; zeros fill the rest.
  int64_t left = PixelBytes(job.x, bitCount);
  int64_t wanted = PixelBytes(job.w, bitCount);
  int64_t present = image.stride() - left;
  if (present > wanted) present = wanted;
  if (present < 0) present = 0;
  static const BYTE kZeros[16] = {};
  int64_t zeros = outStride - present;  // at most a byte past the row and the padding
  int height = image.height();
  for (int r = height - (job.y + job.h); r <= height - job.y - 1; r++) {
    const BYTE* row = image.memoryRow(r) + left;
    if (!WriteExactly(file, row, long(present))) return WriteError;
    for (int64_t done = 0; done < zeros; done += sizeof kZeros) {
      int64_t piece = zeros - done < int64_t(sizeof kZeros) ? zeros - done : sizeof kZeros;
      if (!WriteExactly(file, kZeros, long(piece))) return WriteError;
    }
  }
  return Ok;
}

}  // namespace

int BmpBodyToImage(HGLOBAL body, DWORD size, DWORD offBits, int* bitCount, HGLOBAL* image) {
  // Shorter than any header (an empty body's block cannot even be locked on Windows).
  if (size < sizeof(BITMAPCOREHEADER)) return ReadError;
  HGLOBAL converted = nullptr;
  DWORD alphaMask = 0;
  int status;
  {
    GlobalLockGuard lock(body);
    if (!lock) return OutOfMemory;
    status = ToImage(body, lock.data(), size, offBits, bitCount, &converted, &alphaMask);
  }
  if (status != Ok) return status;
  HGLOBAL widened = nullptr;
  status = WidenNarrowFields(converted, alphaMask, &widened);
  if (status != Ok) {
    if (converted != body) GlobalFree(converted);
    return status;
  }
  if (widened != converted && converted != body) GlobalFree(converted);
  if (widened != body) GlobalFree(body);
  StoreStatus(bitCount, DibQueryBitCount(widened));
  *image = widened;
  return Ok;
}

}  // namespace rastra

using namespace rastra;

HGLOBAL RASTRA_API DibReadEx(LPCSTR fileName, int* width, int* height, int* bitCount, int* status) {
  HGLOBAL body = nullptr;
  DWORD size = 0, offBits = 0;
  int result = ReadBmpFile(fileName, &body, &size, &offBits);
  HGLOBAL image = nullptr;
  if (result == Ok) {
    result = BmpBodyToImage(body, size, offBits, bitCount, &image);
    if (result != Ok) GlobalFree(body);
  }
  StoreStatus(status, result);
  if (result != Ok) return nullptr;
  GlobalLockGuard lock(image);
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(lock.data());
  StoreStatus(width, header->biWidth);
  StoreStatus(height, header->biHeight);
  return image;
}

HGLOBAL RASTRA_API Dib24Read(LPCSTR fileName, int* width, int* height, int* status) {
  int bitCount = 0;
  HGLOBAL image = DibReadEx(fileName, width, height, &bitCount, status);
  if (image == nullptr) return nullptr;
  if (bitCount != 24) {
    GlobalFree(image);
    StoreStatus(status, Need24Bit);
    return nullptr;
  }
  return image;
}

int RASTRA_API DibWriteEx(LPCSTR fileName, HGLOBAL dib, int x, int y, int w, int h) {
  if (dib == nullptr || x < 0 || y < 0) return InvalidParameter;
  DibView image(dib);
  if (!image.ok()) return NoImage;
  int width = image.width(), height = image.height();
  bool whole = w == -1 && h == -1;
  if (whole) {
    w = width;
    h = height;
  }
  if (!IsDibDepth(image.bitCount())) return BmpBadFormat;
  if (whole && x == 0 && y == 0) {
    return WriteWhole(fileName, image);  // the block as stored, top-down rows included
  }
  if (w < 1 || h < 1 || int64_t(x) + w > width || int64_t(y) + h > height) {
    return InvalidParameter;
  }
  if (x == 0 && y == 0 && w == width && h == height) return WriteWhole(fileName, image);
  return WriteRectangle(fileName, BmpWrite{image, x, y, w, h});
}

int RASTRA_API Dib24Write(LPCSTR fileName, HGLOBAL dib, int x, int y, int w, int h) {
  if (dib == nullptr) return NoImage;
  {
    DibView image(dib);
    if (!image.ok()) return NoImage;
    if (image.bitCount() != 24) return Need24Bit;
  }
  return DibWriteEx(fileName, dib, x, y, w, h);
}
