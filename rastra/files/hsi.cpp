// HSI raw files: a 32-byte big-endian header, then raw RGB rows.
#include "rastra/files/hsi.h"

#include <string.h>

#include "include/rastra.h"
#include "rastra/core/status.h"
#include "rastra/files/file_handles.h"
#include "rastra/files/rgb_rows.h"

namespace rastra {
namespace {

// The bytes promote to int before the shift, so the result is 0 to 65535 and never negative: 0x01,
// 0x40 gives 320.
int ReadBe16(const BYTE* p) { return p[0] << 8 | p[1]; }

HGLOBAL ReadHsi(LPCSTR fileName, HsiHeader* header, int* status) {
  ReadHandle file(fileName);
  if (!file.ok()) {
    *status = FileOpenFailed;
    return nullptr;
  }
  BYTE bytes[kHsiHeaderSize];
  if (!file.ReadExactly(bytes, sizeof bytes)) {
    *status = ReadError;
    return nullptr;
  }
  *status = ParseHsiHeader(bytes, header);
  if (*status != Ok) return nullptr;
  // Refused before the size check below, which counts the pixels as RGB.
  if (header->colourCount != 0) {
    *status = HsiPalette;
    return nullptr;
  }
  // Width and height come straight from the file, up to 65535 each, so they are checked against
  // its size before any row is read.
  if (FileShorterThanRgb(FileSizeForCheck(file), kHsiHeaderSize, header->width, header->height)) {
    *status = HsiBadFile;
    return nullptr;
  }
  // The handle now stands just past the 32-byte header, where the rows start.
  return ReadRgbRows(file, header->width, header->height, status);
}

}  // namespace

int ParseHsiHeader(const BYTE (&bytes)[kHsiHeaderSize], HsiHeader* header) {
  // Bytes 6 and 7 are not checked; on a mismatch *header keeps its old values.
  if (memcmp(bytes, "mhwanh", 6) != 0) return HsiBadFile;
  header->width = ReadBe16(bytes + 8);
  header->height = ReadBe16(bytes + 10);
  header->colourCount = ReadBe16(bytes + 12);
  return Ok;
}

}  // namespace rastra

using namespace rastra;

HGLOBAL RASTRA_API RawRead(LPCSTR fileName, int* width, int* height, int* bitCount, int* status) {
  HsiHeader header = {};
  int result = Ok;
  HGLOBAL dib = ReadHsi(fileName, &header, &result);
  StoreStatus(status, result);
  // On failure only the status is stored.
  if (dib != nullptr) {
    StoreStatus(width, header.width);
    StoreStatus(height, header.height);
    StoreStatus(bitCount, 24);
  }
  return dib;
}
