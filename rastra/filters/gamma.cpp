// Gamma correction: a power-law tone curve over a rectangle, returned as a new
// image. The power function runs 256 times per exponent; pixels cost look-ups only.
#include <math.h>

#include "include/rastra.h"
#include "rastra/core/progress.h"
#include "rastra/core/rect_checks.h"
#include "rastra/core/status.h"
#include "rastra/filters/filter_support.h"
#include "rastra/filters/tone_tables.h"

namespace rastra {
namespace filters {
namespace {

// Below 0 or not a number (the comparison is false for NaN).
bool ExponentIsValid(double exponent) { return exponent >= 0.0; }

// Entry i = trunc(pow(i / 255, g) x 255). Exactly 1.0 takes the identity, since
// the power can land just below i and truncate to i - 1. Every value lies in
// 0..255 (i / 255 is in 0..1, and so is its power for g >= 0, infinity included).
ToneTable GammaTable(double exponent) {
  if (exponent == 1.0) return IdentityTable();
  ToneTable table;
  for (int i = 0; i < 256; i++) table.entry[i] = (BYTE)(int)(pow(i / 255.0, exponent) * 255.0);
  return table;
}

ToneTables GammaTables(const double exponents[3]) {
  return ToneTables{GammaTable(exponents[0]), GammaTable(exponents[1]), GammaTable(exponents[2])};
}

// The 8-bit path: a duplicate of the rectangle whose colour table is corrected;
// its pixel indices are not touched, so no per-row progress is offered.
HGLOBAL GammaColourTable(HGLOBAL dib, int x, int y, int w, int h, const double exponents[3],
                         int* status) {
  int ignored;
  HGLOBAL handle = Dib24DupEx(dib, x, y, w, h, &ignored);
  if (handle == nullptr) return FailWith(status, OutOfMemory);
  DibView result(handle);
  if (!result.ok()) {
    GlobalFree(handle);
    return FailWith(status, OutOfMemory);
  }
  const ToneTables tables = GammaTables(exponents);
  Progress progress;
  // Every entry the duplicate's header declares (256 for a new 8-bit image).
  DWORD entries = DibNumColors(result.header());
  if (entries > 256) entries = 256;
  RGBQUAD* table = result.colourTable();
  for (DWORD i = 0; i < entries; i++) {
    table[i].rgbRed = tables.red.entry[table[i].rgbRed];
    table[i].rgbGreen = tables.green.entry[table[i].rgbGreen];
    table[i].rgbBlue = tables.blue.entry[table[i].rgbBlue];
  }
  progress.End();
  StoreStatus(status, Ok);
  return handle;
}

}  // namespace
}  // namespace filters
}  // namespace rastra

using namespace rastra;
using namespace rastra::filters;

HGLOBAL RASTRA_API Dib24Gamma(HGLOBAL dib, int x, int y, int w, int h, double exponent,
                              int* status) {
  int check = CheckRect24(dib, x, y, w, h);
  if (check != Ok) return FailWith(status, check);
  if (!ExponentIsValid(exponent)) return FailWith(status, InvalidParameter);
  const double exponents[3] = {exponent, exponent, exponent};
  return MapToNewImage(dib, x, y, w, h, GammaTables(exponents), status);
}

HGLOBAL RASTRA_API DibGammaEx(HGLOBAL dib, int x, int y, int w, int h, double red, double green,
                              double blue, int* status) {
  int check = CheckRect8to32(dib, x, y, w, h);
  if (check != Ok) return FailWith(status, check);
  if (!ExponentIsValid(red) || !ExponentIsValid(green) || !ExponentIsValid(blue)) {
    return FailWith(status, InvalidParameter);
  }
  const double exponents[3] = {red, green, blue};
  if (DibQueryBitCount(dib) == 8) return GammaColourTable(dib, x, y, w, h, exponents, status);
  return MapToNewImage(dib, x, y, w, h, GammaTables(exponents), status);
}
