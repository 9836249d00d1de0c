#include "tools/rastra/bmp_header.h"

#include <string.h>

#include "include/rastra.h"
#include "tools/rastra/bmp_rle.h"
#include "tools/rastra/input_file.h"

namespace rastra_cli {
namespace {

constexpr int64_t kFileHeader = 14, kInfoHeader = 40, kCoreHeader = 12;
constexpr int64_t kMaxBlock = 0x7FFFFFFF;
constexpr int kNoMemory = -2, kReadError = -5, kBadFormat = -20;
// OS/2 2.x gives 3 and 4 meanings of its own (Huffman 1D, 24-bit run lengths).
constexpr DWORD kOs2Huffman1D = 3, kOs2Rle24 = 4;

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

enum class Form { Info, Core, Extended, Os2v2, Unknown };

Form FormOf(DWORD size) {
  switch (size) {
    case 40:
      return Form::Info;
    case 12:
      return Form::Core;
    case 52:
    case 56:
    case 108:
    case 124:
      return Form::Extended;
    case 16:
    case 64:
      return Form::Os2v2;
    default:
      return Form::Unknown;
  }
}

bool IsDepth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool IsUncompressed(DWORD compression) {
  return compression == BI_RGB || compression == BI_BITFIELDS;
}

int64_t RowBytes(const BITMAPINFOHEADER& info) {
  int64_t rows = info.biHeight < 0 ? -int64_t(info.biHeight) : info.biHeight;
  if (info.biWidth <= 0 || rows == 0) return 0;
  return (int64_t(info.biWidth) * info.biBitCount + 31) / 32 * 4 * rows;
}

// The library's reading of a header as a 40-byte one.
struct Header {
  Form form;
  DWORD size;  // the file's header size
  BITMAPINFOHEADER info;
};

int ReadHeader(const uint8_t* body, int64_t got, int64_t bodySize, Header* header) {
  memset(header, 0, sizeof *header);
  if (got >= 4 && Le32(body) == kCoreHeader) {
    if (bodySize < kCoreHeader) return kReadError;
    header->form = Form::Core;
    header->size = kCoreHeader;
    header->info.biSize = kInfoHeader;
    header->info.biWidth = LONG(Le16(body + 4));
    header->info.biHeight = LONG(Le16(body + 6));
    header->info.biPlanes = WORD(Le16(body + 8));
    header->info.biBitCount = WORD(Le16(body + 10));
    return 0;
  }
  int64_t present = got >= 4 && Le32(body) == 16 ? 16 : kInfoHeader;
  if (bodySize < present) return kReadError;
  memcpy(&header->info, body, size_t(present));
  header->size = header->info.biSize;
  header->form = FormOf(header->size);
  return 0;
}

// The pixels' place and extent, as the library's reader checks them; `loaded`
// receives the header of the image it would load and `loadedSize` its block's size.
int CheckData(const Header& header, int64_t size, int64_t offBits, BITMAPINFOHEADER* loaded,
              int64_t* loadedSize) {
  const BITMAPINFOHEADER& info = header.info;
  *loaded = info;
  *loadedSize = size;
  if (header.form == Form::Unknown) return 0;  // loaded as stored
  if (int64_t(header.size) > size) return kReadError;
  if (offBits < kFileHeader + header.size) return kBadFormat;
  if (offBits - kFileHeader > size) return kReadError;
  bool paletted = info.biBitCount <= 8;
  int64_t declared = offBits - kFileHeader;
  if (header.form == Form::Info) {
    int64_t colours = PaletteSize(&info);
    int64_t natural = kInfoHeader + colours;
    if (declared > natural && natural <= size) {
      int64_t pixels = IsUncompressed(info.biCompression) ? RowBytes(info) : size - declared;
      if (declared + pixels > size) return kReadError;
      *loadedSize = natural + pixels;
      return *loadedSize > kMaxBlock ? kNoMemory : 0;
    }
    int64_t whole = kInfoHeader + colours + RowBytes(info);
    if (IsUncompressed(info.biCompression) && whole > size) return kReadError;
    return 0;
  }
  int64_t entries =
      paletted ? (header.form == Form::Core ? 1 << info.biBitCount : DibNumColors(&info)) : 0;
  int64_t colourBytes =
      header.form == Form::Core ? entries * 3 : (paletted ? entries : info.biClrUsed) * 4;
  int64_t natural = header.size + colourBytes;
  int64_t pixelOffset = declared >= natural && declared <= size ? declared : natural;
  if (natural > size) return kReadError;
  bool uncompressed = header.form == Form::Core || IsUncompressed(info.biCompression);
  if (uncompressed && pixelOffset + RowBytes(info) > size) return kReadError;
  bool masks = !paletted && info.biCompression == BI_BITFIELDS &&
               (info.biBitCount == 16 || info.biBitCount == 32);
  int64_t pixels = uncompressed ? RowBytes(info) : size - pixelOffset;
  *loadedSize = kInfoHeader + (masks ? 12 : entries * 4) + pixels;
  loaded->biSize = kInfoHeader;
  if (!paletted) loaded->biClrUsed = 0;
  if (header.form == Form::Core) loaded->biSizeImage = DWORD(pixels);
  return *loadedSize > kMaxBlock ? kNoMemory : 0;
}

}  // namespace

int DescribeBmpFile(InputFile& file, std::string* description) {
  uint8_t start[kFileHeader + 64] = {};
  int64_t got = int64_t(file.ReadAt(0, start, sizeof start));
  if (got < kFileHeader) return kReadError;
  int64_t bodySize = int64_t(file.size()) - kFileHeader;
  if (bodySize > kMaxBlock) return kNoMemory;
  if (bodySize < kCoreHeader) return kReadError;  // shorter than any header
  Header header;
  int status = ReadHeader(start + kFileHeader, got - kFileHeader, bodySize, &header);
  if (status != 0) return status;
  const BITMAPINFOHEADER& info = header.info;
  if (!IsDepth(info.biBitCount)) return kBadFormat;
  if (header.form == Form::Os2v2 &&
      (info.biCompression == kOs2Huffman1D || info.biCompression == kOs2Rle24)) {
    return kBadFormat;
  }
  BITMAPINFOHEADER loaded;
  int64_t loadedSize = 0;
  status = CheckData(header, bodySize, int64_t(Le32(start + 10)), &loaded, &loadedSize);
  if (status != 0) return status;
  // The tool makes run-length-encoded and top-down images plain bottom-up ones.
  bool plain = loaded.biHeight > 0 && IsUncompressed(loaded.biCompression);
  if (!plain) status = CheckPlainSource(loaded, loadedSize);
  if (status != 0) return status;
  int64_t height = info.biHeight < 0 ? -int64_t(info.biHeight) : info.biHeight;
  *description = "BMP " + std::to_string(info.biWidth) + "x" + std::to_string(height) + " " +
                 std::to_string(info.biBitCount) + "-bit";
  return 0;
}

}  // namespace rastra_cli
