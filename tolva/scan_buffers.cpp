// Scan buffers: the catalog's own 24-bit pixel rows. Global buffers, the row
// transfers between scan buffers and images, and the operations that work on the
// rows directly (format conversion, rectangle copy, gamma, tone).
#include <math.h>
#include <string.h>

#include "include/rastra.h"
#include "include/tolva32.h"
#include "tolva/images.h"

namespace tolva {

namespace {

// rows x stride bytes, cut to what the image's pixel area holds.
size_t TransferBytes(const LockedImage& image, int rows, int stride) {
  int64_t wanted = int64_t(rows) * stride;
  return size_t(wanted < image.pixelBytes() ? wanted : image.pixelBytes());
}

}  // namespace

void CopyFromImage(HGLOBAL dib, int rows, BYTE* buffer, int stride) {
  if (dib == nullptr || buffer == nullptr || rows < 1 || stride < 1) return;
  LockedImage image(dib);
  if (image.ok()) memcpy(buffer, image.bits(), TransferBytes(image, rows, stride));
}

void CopyIntoImage(HGLOBAL dib, int rows, const BYTE* buffer, int stride) {
  if (dib == nullptr || buffer == nullptr || rows < 1 || stride < 1) return;
  LockedImage image(dib);
  if (image.ok()) memcpy(image.bits(), buffer, TransferBytes(image, rows, stride));
}

namespace {

// ---- Format conversion to 24 bits ----

// Blue, green, red of every index a palette type can hold; indices at or past
// the caller's count take entry 0.
struct PaletteBytes {
  BYTE bgr[256][3];
};

PaletteBytes MakePaletteBytes(const DWORD* colours, int count) {
  PaletteBytes palette;
  for (int i = 0; i < 256; i++) {
    DWORD entry = colours[i < count ? i : 0];
    palette.bgr[i][0] = BYTE(entry);
    palette.bgr[i][1] = BYTE(entry >> 8);
    palette.bgr[i][2] = BYTE(entry >> 16);
  }
  return palette;
}

// Index of pixel x in a row of `bits`-bit indices, leftmost pixel in the top bits.
template <int bits>
int IndexAt(const BYTE* row, int x) {
  if (bits == 8) return row[x];
  constexpr int perByte = 8 / bits;
  int shift = (perByte - 1 - x % perByte) * bits;
  return (row[x / perByte] >> shift) & ((1 << bits) - 1);
}

template <int bits>
void ConvertIndexRow(const BYTE* in, BYTE* out, int width, const PaletteBytes& palette) {
  for (int x = 0; x < width; x++, out += 3) {
    const BYTE* c = palette.bgr[IndexAt<bits>(in, x)];
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
  }
}

// A 5-bit field to 8 bits by repeating its top bits: 0 -> 0, 31 -> 255.
inline BYTE Widen5(unsigned v) { return BYTE(v << 3 | v >> 2); }
// A 6-bit field to 8 bits the same way: 63 -> 255.
inline BYTE Widen6(unsigned v) { return BYTE(v << 2 | v >> 4); }

// 16-bit words, little-endian: 5-5-5 (red at 10) or 5-6-5 (red at 11).
template <bool greenSixBits>
void ConvertWordRow(const BYTE* in, BYTE* out, int width) {
  for (int x = 0; x < width; x++, in += 2, out += 3) {
    unsigned word = unsigned(in[0]) | unsigned(in[1]) << 8;
    out[0] = Widen5(word & 31);
    if (greenSixBits) {
      out[1] = Widen6((word >> 5) & 63);
      out[2] = Widen5(word >> 11);
    } else {
      out[1] = Widen5((word >> 5) & 31);
      out[2] = Widen5((word >> 10) & 31);
    }
  }
}

// 32-bit words, little-endian: the low three bytes are blue, green, red.
void ConvertDwordRow(const BYTE* in, BYTE* out, int width) {
  for (int x = 0; x < width; x++, in += 4, out += 3) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
}

// Bytes of a source row of width pixels of a type; 0 for a type not converted.
int64_t SourceRowBytes(int type, int width) {
  switch (type) {
    case 1:
      return (int64_t(width) + 7) / 8;
    case 4:
      return (int64_t(width) + 1) / 2;
    case 8:
      return width;
    case 15:
    case 16:
      return int64_t(width) * 2;
    case 32:
      return int64_t(width) * 4;
    default:
      return 0;
  }
}

bool IsPaletteType(int type) { return type == 1 || type == 4 || type == 8; }

void ConvertRows(int type, int width, int height, const DWORD* colours, int count,
                 const BYTE* source, ptrdiff_t sourceStride, BYTE* destination,
                 ptrdiff_t destinationStride) {
  PaletteBytes palette;
  if (IsPaletteType(type)) palette = MakePaletteBytes(colours, count);
  for (int i = 0; i < height; i++) {
    const BYTE* in = source + i * sourceStride;
    BYTE* out = destination + i * destinationStride;
    switch (type) {
      case 1:
        ConvertIndexRow<1>(in, out, width, palette);
        break;
      case 4:
        ConvertIndexRow<4>(in, out, width, palette);
        break;
      case 8:
        ConvertIndexRow<8>(in, out, width, palette);
        break;
      case 15:
        ConvertWordRow<false>(in, out, width);
        break;
      case 16:
        ConvertWordRow<true>(in, out, width);
        break;
      default:
        ConvertDwordRow(in, out, width);
        break;
    }
  }
}

// ---- Byte tables of gamma and tone ----

// A value computed in double precision, truncated into 0..255 (NaN gives 0).
BYTE TruncateToByte(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return BYTE(v);
}

// Maps the first width x 3 bytes of each row through a table, from `source`
// rows into `destination` rows (the same rows for an in-place map).
void MapRows(const BYTE* source, BYTE* destination, ptrdiff_t stride, int width, int height,
             const BYTE table[256]) {
  if (width < 1) return;
  size_t bytes = size_t(width) * 3;
  for (int i = 0; i < height; i++) {
    const BYTE* in = source + i * stride;
    BYTE* out = destination + i * stride;
    for (size_t b = 0; b < bytes; b++) out[b] = table[in[b]];
  }
}

// Whether rows of width 24-bit pixels fit in `stride` bytes (nothing to fit for
// an empty width).
bool RowFits(int width, int64_t bytesPerPixelTimesWidth, int stride) {
  return width < 1 || bytesPerPixelTimesWidth <= stride;
}

}  // namespace
}  // namespace tolva

using namespace tolva;

HGLOBAL TOLVA_API Tolva_AllocHbuffer(DWORD size) {
  return GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
}

int TOLVA_API Tolva_FreeHbuffer(HGLOBAL buffer) {
  if (buffer == nullptr) return -1;
  GlobalFree(buffer);
  return 0;
}

void TOLVA_API Tolva_hDIB2Scan0(HGLOBAL dib, int rows, BYTE* buffer, int stride) {
  CopyFromImage(dib, rows, buffer, stride);
}

void TOLVA_API Tolva_Scan02hDIB(HGLOBAL dib, int rows, const BYTE* buffer, int stride) {
  CopyIntoImage(dib, rows, buffer, stride);
}

int TOLVA_API Tolva_ImageConv24(int type, int width, int height, const DWORD* colours, int count,
                                const BYTE* source, int sourceStride, BYTE* destination,
                                int destinationStride) {
  if (SourceRowBytes(type, 1) == 0) return -1;
  if (IsPaletteType(type) && (colours == nullptr || count < 1)) return -1;
  if (source == nullptr || destination == nullptr || sourceStride < 1 || destinationStride < 1) {
    return -1;
  }
  if (!RowFits(width, SourceRowBytes(type, width), sourceStride) ||
      !RowFits(width, int64_t(width) * 3, destinationStride)) {
    return -1;
  }
  ConvertRows(type, width, height, colours, count, source, sourceStride, destination,
              destinationStride);
  return 0;
}

int TOLVA_API Tolva_Copy(int bitCount, const BYTE* source, int sourceStride, BYTE* destination,
                         int destinationStride, int sourceWidth, int sourceHeight, int x, int y,
                         int w, int h) {
  if (source == nullptr || destination == nullptr) return -1;
  if (int64_t(x) + w > sourceWidth || int64_t(y) + h > sourceHeight || x < 0 || y < 0) return -1;
  int bytesPerPixel;
  switch (bitCount) {
    case 8:
      bytesPerPixel = 1;
      break;
    case 16:
      bytesPerPixel = 2;
      break;
    case 24:
      bytesPerPixel = 3;
      break;
    case 32:
      bytesPerPixel = 4;
      break;
    default:
      return -1;
  }
  // Each destination row is read from x on within its source row.
  if (sourceStride < 1 || destinationStride < 1 ||
      int64_t(x) * bytesPerPixel + destinationStride > sourceStride) {
    return -1;
  }
  for (int r = y; r < y + h; r++) {
    memcpy(destination + ptrdiff_t(r - y) * destinationStride,
           source + ptrdiff_t(r) * sourceStride + ptrdiff_t(x) * bytesPerPixel, destinationStride);
  }
  return 0;
}

int TOLVA_API Tolva_Gamma24(BYTE* rows, int stride, int width, int height, double gamma) {
  if (rows == nullptr || stride < 1 || !RowFits(width, int64_t(width) * 3, stride)) return -1;
  BYTE table[256];
  for (int i = 0; i < 256; i++) {
    table[i] = gamma == 1.0 ? BYTE(i) : TruncateToByte(pow(i / 255.0, gamma) * 255.0);
  }
  MapRows(rows, rows, stride, width, height, table);
  return 0;
}

int TOLVA_API Tolva_Tone24(const BYTE* source, BYTE* destination, int stride, int width, int height,
                           double factor) {
  if (source == nullptr || destination == nullptr || stride < 1 ||
      !(factor > 0.0 && factor < 1.0) || !RowFits(width, int64_t(width) * 3, stride)) {
    return -1;
  }
  BYTE table[256];
  for (int i = 0; i < 256; i++) table[i] = TruncateToByte(i * factor);
  MapRows(source, destination, stride, width, height, table);
  return 0;
}
