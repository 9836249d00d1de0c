/*
 * Simulates palettes, bitmaps and screen device contexts as entries in one table keyed by invented
 * handles. Creating calls insert an entry, later calls find it by handle and type, and deleting or
 * releasing erases it with its data. Pixels travel between DIB rows in the caller's memory and a
 * 32-bit, top-down copy in the table, with ShapeOf and BitmapRow settling the stride and the row
 * order in both directions. The public calls take the shared mutex and the table helpers expect it
 * held, so a public call must not be made from inside another.
 */
#include "platform/win32_standin/gdi.h"

#include <stdint.h>
#include <string.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/win32_standin/internal.h"
#include "platform/win32_testing.h"

namespace win32 {
namespace {

// The type decides which fields mean anything; a device context uses none of the others. For a
// bitmap, pixels holds exactly width * height values, which the row arithmetic below relies on.
struct GdiObject {
  DWORD type;
  std::vector<PALETTEENTRY> entries;  // OBJ_PAL
  // OBJ_BITMAP: width x height screen pixels, top row first, each 0x00RRGGBB as a
  // 32-bit screen holds them.
  int width = 0;
  int height = 0;
  std::vector<DWORD> pixels;
};

struct ObjectTable {
  std::unordered_map<HGDIOBJ, GdiObject> objects;
  uintptr_t nextToken = 0x30000;  // object handles are tokens, never addresses
};

ObjectTable& Objects() {
  static ObjectTable table;
  return table;
}

// A live handle of another type counts as not found, so a palette passed as a bitmap is refused.
// The pointer holds while the mutex is held and the object is not erased; inserting other objects
// does not move it.
GdiObject* Find(HGDIOBJ object, DWORD type) {
  auto it = Objects().objects.find(object);
  if (it == Objects().objects.end() || it->second.type != type) return nullptr;
  return &it->second;
}

HGDIOBJ Insert(GdiObject object) {
  HGDIOBJ handle = reinterpret_cast<HGDIOBJ>(Objects().nextToken);
  // Handles are not reused: 0x30000 is followed by 0x30010, and a deleted handle stays unknown.
  Objects().nextToken += 16;
  Objects().objects.emplace(handle, std::move(object));
  return handle;
}

}  // namespace
}  // namespace win32

using namespace win32;

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  std::lock_guard<std::mutex> lock(TableMutex());
  if (palette == nullptr || palette->palVersion != 0x300 || palette->palNumEntries == 0) {
    return nullptr;
  }
  if (AllocationShouldFail()) return nullptr;
  GdiObject object{OBJ_PAL, {}};
  // Copies palNumEntries entries from the array that follows the header, so the caller must supply
  // that many and may free the LOGPALETTE afterwards.
  object.entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return static_cast<HPALETTE>(Insert(std::move(object)));
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries) {
  std::lock_guard<std::mutex> lock(TableMutex());
  GdiObject* object = Find(palette, OBJ_PAL);
  if (object == nullptr) return 0;
  UINT size = static_cast<UINT>(object->entries.size());
  if (entries == nullptr) return size;  // as in Win32: the number of entries
  if (start >= size) return 0;
  // Comparing with size - start avoids the sum start + count, which could wrap. With 256 entries,
  // start 250 and count 10, 6 are copied.
  UINT n = count < size - start ? count : size - start;
  for (UINT i = 0; i < n; i++) entries[i] = object->entries[start + i];
  return n;
}

// Gives 0 for an unknown or deleted handle. GetDeviceCaps relies on this to recognise a live
// device context.
DWORD GetObjectType(HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = Objects().objects.find(object);
  return it == Objects().objects.end() ? 0 : it->second.type;
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(TableMutex());
  // A device context goes with ReleaseDC, as in Win32.
  if (Find(object, OBJ_DC) != nullptr) return FALSE;
  // erase reports how many entries it removed, so a second delete of the same handle gives FALSE.
  return Objects().objects.erase(object) == 1;
}

namespace win32 {
namespace {

// The largest bitmap a 32-bit process could hold (bytes of its pixels).
constexpr int64_t kMaxBitmapBytes = 0x7FFFFFFF;

// One DIB's geometry as SetDIBits and GetDIBits read it.
struct DibShape {
  int width;
  int rows;  // |biHeight|
  bool bottomUp;
  int64_t stride;  // bytes per row, padded to 4
};

// Refuses INT32_MIN as a height because its negation does not fit an int. The bit count is not
// judged here: each caller checks it against the depths it can convert.
bool ShapeOf(const BITMAPINFOHEADER& header, DibShape* shape) {
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biWidth < 1 || header.biHeight == 0 ||
      header.biHeight == INT32_MIN || header.biCompression != BI_RGB) {
    return false;
  }
  shape->width = header.biWidth;
  shape->rows = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  shape->bottomUp = header.biHeight > 0;
  // Rounds the row up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 is
  // 4, so the stride is 16 bytes for 15 bytes of pixels.
  shape->stride = (int64_t(header.biWidth) * header.biBitCount + 31) / 32 * 4;
  return true;
}

// The bitmap row (from the top) that DIB scan line `line` lands on.
int BitmapRow(const DibShape& shape, int line) {
  return shape.bottomUp ? shape.rows - 1 - line : line;
}

// Reads pixel x of one DIB row as 0x00RRGGBB.
DWORD DibPixel(const BYTE* row, int x, int bitCount, const RGBQUAD* colours) {
  int index;
  switch (bitCount) {
    case 1:
      // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1 and shifts by 5.
      index = (row[x >> 3] >> (7 - (x & 7))) & 1;
      break;
    case 4:
      // Two pixels share a byte, the even one in the high half: x = 4 and x = 5 both read byte 2,
      // shifted by 4 and by 0.
      index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
      break;
    case 8:
      index = row[x];
      break;
    case 24:
      // DIB bytes run blue, green, red, so the third byte becomes the high part of the colour.
      return DWORD(row[3 * x + 2]) << 16 | DWORD(row[3 * x + 1]) << 8 | row[3 * x];
    // Stands for 32 bits, as SetDIBits has turned away other depths; the fourth byte is ignored.
    default:
      return DWORD(row[4 * x + 2]) << 16 | DWORD(row[4 * x + 1]) << 8 | row[4 * x];
  }
  const RGBQUAD& c = colours[index];
  return DWORD(c.rgbRed) << 16 | DWORD(c.rgbGreen) << 8 | c.rgbBlue;
}

}  // namespace
}  // namespace win32

// Each call makes a new device context whatever the window, and it stays in the table until
// ReleaseDC.
HDC GetDC(HWND) {
  std::lock_guard<std::mutex> lock(TableMutex());
  return static_cast<HDC>(Insert(GdiObject{OBJ_DC, {}}));
}

int ReleaseDC(HWND, HDC dc) {
  std::lock_guard<std::mutex> lock(TableMutex());
  // Looking it up by type first keeps a bitmap or palette handle from being erased here.
  if (Find(dc, OBJ_DC) == nullptr) return 0;
  Objects().objects.erase(dc);
  return 1;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  std::lock_guard<std::mutex> lock(TableMutex());
  // The limit is on pixel bytes: 23170 x 23170 needs 2147395600 and passes, 23171 x 23171 needs
  // 2147580964 and is refused.
  if (Find(dc, OBJ_DC) == nullptr || width < 1 || height < 1 ||
      int64_t(width) * height * 4 > kMaxBitmapBytes) {
    return nullptr;
  }
  if (AllocationShouldFail()) return nullptr;
  GdiObject object{OBJ_BITMAP, {}};
  object.width = width;
  object.height = height;
  object.pixels.assign(size_t(width) * height, 0);
  return static_cast<HBITMAP>(Insert(std::move(object)));
}

int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPCVOID bits, const BITMAPINFO* info,
              UINT usage) {
  std::lock_guard<std::mutex> lock(TableMutex());
  GdiObject* target = Find(bitmap, OBJ_BITMAP);
  DibShape shape;
  if (Find(dc, OBJ_DC) == nullptr || target == nullptr || bits == nullptr || info == nullptr ||
      usage != DIB_RGB_COLORS || !ShapeOf(info->bmiHeader, &shape)) {
    return 0;
  }
  int bitCount = info->bmiHeader.biBitCount;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) return 0;
  // The device converts through a buffer of its own on Windows; that is the
  // allocation a test may make fail.
  if (AllocationShouldFail()) return 0;
  // The colour table is found from biSize, not from the size of the structure, so longer headers
  // work too. It is not read for 24 and 32 bits.
  const RGBQUAD* colours = reinterpret_cast<const RGBQUAD*>(
      reinterpret_cast<const BYTE*>(&info->bmiHeader) + info->bmiHeader.biSize);
  // Widened to 64 bits so that start + lines cannot wrap. For 10 rows, start 8 and 5 lines, the
  // end is cut to 10 and two lines are set.
  int64_t end = int64_t(start) + lines;
  if (end > shape.rows) end = shape.rows;
  // A wider DIB is cut at the right edge; a narrower one leaves the bitmap's remaining columns as
  // they were.
  int width = shape.width < target->width ? shape.width : target->width;
  int set = 0;
  for (int64_t line = start; line < end; line++) {
    // `bits` holds the scan lines from `start` on, in storage order.
    const BYTE* row = static_cast<const BYTE*>(bits) + (line - start) * shape.stride;
    int y = BitmapRow(shape, int(line));
    if (y < target->height) {
      DWORD* out = &target->pixels[size_t(y) * target->width];
      for (int x = 0; x < width; x++) out[x] = DibPixel(row, x, bitCount, colours);
    }
    // Counts scan lines taken from the DIB, including those that fall below the bitmap and change
    // nothing.
    set++;
  }
  return set;
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info,
              UINT usage) {
  std::lock_guard<std::mutex> lock(TableMutex());
  GdiObject* source = Find(bitmap, OBJ_BITMAP);
  if (Find(dc, OBJ_DC) == nullptr || source == nullptr || info == nullptr ||
      usage != DIB_RGB_COLORS) {
    return 0;
  }
  BITMAPINFOHEADER& header = info->bmiHeader;
  if (bits == nullptr) {
    if (header.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    // A bit count of 0 asks for the bitmap's own format. The positive height describes a bottom-up
    // DIB, and rows of 4-byte pixels need no padding. With any other count the header is left
    // alone and just the height is returned.
    if (header.biBitCount == 0) {
      header.biWidth = source->width;
      header.biHeight = source->height;
      header.biPlanes = 1;
      header.biBitCount = 32;
      header.biCompression = BI_RGB;
      header.biSizeImage = DWORD(source->width) * 4 * DWORD(source->height);
    }
    return source->height;
  }
  DibShape shape;
  if (!ShapeOf(header, &shape) || (header.biBitCount != 24 && header.biBitCount != 32)) return 0;
  int bytesPerPixel = header.biBitCount / 8;
  int width = shape.width < source->width ? shape.width : source->width;
  int64_t end = int64_t(start) + lines;
  if (end > shape.rows) end = shape.rows;
  int copied = 0;
  for (int64_t line = start; line < end; line++) {
    BYTE* row = static_cast<BYTE*>(bits) + (line - start) * shape.stride;
    int y = BitmapRow(shape, int(line));
    if (y >= source->height) continue;
    const DWORD* in = &source->pixels[size_t(y) * source->width];
    for (int x = 0; x < width; x++) {
      BYTE* out = row + x * bytesPerPixel;
      out[0] = BYTE(in[x]);
      out[1] = BYTE(in[x] >> 8);
      out[2] = BYTE(in[x] >> 16);
      if (bytesPerPixel == 4) out[3] = 0;
    }
    copied++;
  }
  return copied;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
  std::lock_guard<std::mutex> lock(TableMutex());
  GdiObject* found = Find(object, OBJ_BITMAP);
  if (found == nullptr || buffer == nullptr || size < int(sizeof(BITMAP))) return 0;
  // Value initialisation leaves bmBits null, so callers get the dimensions but no pointer to the
  // pixels.
  BITMAP description{};
  description.bmWidth = found->width;
  description.bmHeight = found->height;
  description.bmWidthBytes = found->width * 4;
  description.bmPlanes = 1;
  description.bmBitsPixel = 32;
  memcpy(buffer, &description, sizeof description);
  return int(sizeof description);
}

BOOL PlatformTestBitmapPixels(HBITMAP bitmap, int* width, int* height, COLORREF* pixels,
                              size_t count) {
  std::lock_guard<std::mutex> lock(TableMutex());
  GdiObject* found = Find(bitmap, OBJ_BITMAP);
  if (found == nullptr) return FALSE;
  if (width != nullptr) *width = found->width;
  if (height != nullptr) *height = found->height;
  // The size is already stored by now, so a test can call once with null pixels, allocate width *
  // height values and call again.
  if (pixels == nullptr) return TRUE;
  if (count < found->pixels.size()) return FALSE;
  for (size_t i = 0; i < found->pixels.size(); i++) {
    DWORD p = found->pixels[i];
    // COLORREF keeps red in the low byte, the reverse of the stored order: 0x00112233 comes out as
    // 0x00332211.
    pixels[i] = RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p));
  }
  return TRUE;
}

// Unreleased device contexts count along with palettes and bitmaps.
long PlatformTestLiveObjects() {
  std::lock_guard<std::mutex> lock(TableMutex());
  return static_cast<long>(Objects().objects.size());
}
