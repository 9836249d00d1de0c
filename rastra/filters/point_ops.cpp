// Point operations: every pixel of a rectangle changed by a rule on that pixel
// alone. The per-channel rules that return a new image are tone tables (built
// here, applied by the one table walk); grey conversion returns a 24-bit image;
// negative, exclusive-or and channel permutation work in place.
#include <math.h>

#include "include/rastra.h"
#include "rastra/core/channels.h"
#include "rastra/core/progress.h"
#include "rastra/core/rect_checks.h"
#include "rastra/core/status.h"
#include "rastra/filters/filter_support.h"
#include "rastra/filters/tone_tables.h"

namespace rastra {
namespace filters {
namespace {

bool LevelIsValid(int level) { return level >= -100 && level <= 100; }

ToneTables SameForAllChannels(const ToneTable& table) { return ToneTables{table, table, table}; }

// clamp(trunc(c x gain / 100) + offset), pivot 128; offset = -128 level / 100
// truncated toward zero.
ToneTable ContrastTable(int level) {
  if (level == 0) return IdentityTable();
  const int gain = 100 + level;
  const int offset = -128 * level / 100;
  ToneTable table;
  for (int c = 0; c < 256; c++) table.entry[c] = (BYTE)Clamp255(c * gain / 100 + offset);
  return table;
}

// clamp(c + level x 255 / 100), the delta truncated toward zero.
ToneTable BrightnessTable(int level) {
  const int delta = level * 255 / 100;
  ToneTable table;
  for (int c = 0; c < 256; c++) table.entry[c] = (BYTE)Clamp255(c + delta);
  return table;
}

// min(255, c x numerator / denominator); numerator 1..255, denominator >= 1.
ToneTable RatioTable(int numerator, int denominator) {
  ToneTable table;
  for (int c = 0; c < 256; c++) {
    int v = c * numerator / denominator;
    table.entry[c] = (BYTE)(v > 255 ? 255 : v);
  }
  return table;
}

// min(255, trunc(c x factor)) in double precision; factor >= 0, infinity
// included. 0 x infinity is not a number: a channel of 0 stays 0.
ToneTable FactorTable(double factor) {
  ToneTable table;
  for (int c = 0; c < 256; c++) {
    double v = c * factor;
    table.entry[c] = v >= 255.0 ? 255 : (v > 0.0 ? (BYTE)(int)v : 0);
  }
  return table;
}

ToneTable HalfTable() {
  ToneTable table;
  for (int c = 0; c < 256; c++) table.entry[c] = (BYTE)(c >> 1);
  return table;
}

// Below 0 or not a number.
bool FactorIsValid(double factor) { return factor >= 0.0; }

// ---- Grey -----------------------------------------------------------------------

void MonochromeRows(const DibView& source, int x, int y, int w, int h, const DibView& result,
                    Progress& progress) {
  DibView::Rows in = source.rows(x, y, h);
  DibView::Rows out = result.rows();
  const bool wide = source.bitCount() == 32;
  const ChannelLayout32 layout = wide ? GetChannelLayout32(source.header()) : ChannelLayout32{};
  for (int k = 0; k < h; k++) {
    progress.StepRow(k, h);
    const BYTE* p = in[k];
    BYTE* o = out[k];
    if (wide) {
      for (int i = 0; i < w; i++, p += 4, o += 3) {
        DWORD pixel = LoadLe32(p);
        o[0] = o[1] = o[2] = (BYTE)Luminance(DecodeChannel(layout, kRed, pixel),
                                             DecodeChannel(layout, kGreen, pixel),
                                             DecodeChannel(layout, kBlue, pixel));
      }
    } else {
      for (int i = 0; i < w; i++, p += 3, o += 3) {
        o[0] = o[1] = o[2] = (BYTE)Luminance(p[2], p[1], p[0]);
      }
    }
  }
}

// ---- In place -------------------------------------------------------------------

// Exclusive-or of every pixel of the rectangle: 24 bits with the three bytes
// blue, green, red; 16 and 32 bits with one precomputed word.
struct XorValue {
  BYTE bytes[3];  // blue, green, red
  DWORD word;
};

void XorRect(const DibView& image, int x, int y, int w, int h, const XorValue& value) {
  DibView::Rows rows = image.rows(x, y, h);
  const int bitCount = image.bitCount();
  Progress progress;
  for (int k = 0; k < h; k++) {
    progress.StepRow(k, h);
    BYTE* p = rows[k];
    if (bitCount == 24) {
      for (int i = 0; i < w; i++, p += 3) {
        p[0] ^= value.bytes[0];
        p[1] ^= value.bytes[1];
        p[2] ^= value.bytes[2];
      }
    } else if (bitCount == 16) {
      for (int i = 0; i < w; i++, p += 2) StoreLe16(p, LoadLe16(p) ^ value.word);
    } else {
      for (int i = 0; i < w; i++, p += 4) StoreLe32(p, LoadLe32(p) ^ value.word);
    }
  }
  progress.End();
}

XorValue NegativeValue(const DibView& image) {
  XorValue value{{0xFF, 0xFF, 0xFF}, 0};
  if (image.bitCount() == 16) value.word = GetChannelLayout16(image.header()).all;
  if (image.bitCount() == 32) value.word = GetChannelLayout32(image.header()).all;
  return value;
}

// 16 bits: each component reduced to its channel's width and placed in its mask;
// 32 bits: each 8-bit component at its channel's position.
XorValue ColourXorValue(const DibView& image, COLORREF colour) {
  const unsigned r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
  XorValue value{{(BYTE)b, (BYTE)g, (BYTE)r}, 0};
  if (image.bitCount() == 16) {
    value.word = EncodePixel16(GetChannelLayout16(image.header()), r, g, b);
  } else if (image.bitCount() == 32) {
    const ChannelLayout32 layout = GetChannelLayout32(image.header());
    // The shift can be 32 for an empty mask: in 64 bits, where it is defined.
    value.word =
        (DWORD)(((uint64_t)r << layout.shift[kRed]) | ((uint64_t)g << layout.shift[kGreen]) |
                ((uint64_t)b << layout.shift[kBlue]));
  }
  return value;
}

// Which old channel (kRed, kGreen, kBlue) becomes the new red, green and blue.
constexpr int kPermutations[6][3] = {
    {kRed, kGreen, kBlue}, {kRed, kBlue, kGreen}, {kGreen, kBlue, kRed},
    {kGreen, kRed, kBlue}, {kBlue, kRed, kGreen}, {kBlue, kGreen, kRed},
};

void PermuteRect(const DibView& image, int x, int y, int w, int h, const int (&from)[3]) {
  DibView::Rows rows = image.rows(x, y, h);
  const bool wide = image.bitCount() == 32;
  const ChannelLayout32 layout = wide ? GetChannelLayout32(image.header()) : ChannelLayout32{};
  // Byte offsets of red, green, blue in a 24-bit pixel.
  constexpr int kOffset[3] = {2, 1, 0};
  Progress progress;
  for (int k = 0; k < h; k++) {
    progress.StepRow(k, h);
    BYTE* p = rows[k];
    if (wide) {
      for (int i = 0; i < w; i++, p += 4) {
        DWORD pixel = LoadLe32(p);
        unsigned old[3] = {DecodeChannel(layout, kRed, pixel), DecodeChannel(layout, kGreen, pixel),
                           DecodeChannel(layout, kBlue, pixel)};
        StoreLe32(p, EncodePixel32(layout, old[from[0]], old[from[1]], old[from[2]]));
      }
    } else {
      for (int i = 0; i < w; i++, p += 3) {
        BYTE old[3] = {p[2], p[1], p[0]};
        p[kOffset[kRed]] = old[from[0]];
        p[kOffset[kGreen]] = old[from[1]];
        p[kOffset[kBlue]] = old[from[2]];
      }
    }
  }
  progress.End();
}

}  // namespace
}  // namespace filters
}  // namespace rastra

using namespace rastra;
using namespace rastra::filters;

int RASTRA_API Dib24Negative(HGLOBAL dib, int x, int y, int w, int h) {
  int check = CheckRect16to32(dib, x, y, w, h);
  if (check != Ok) return check;
  DibView image(dib);
  if (!image.ok()) return NoImage;
  XorRect(image, x, y, w, h, NegativeValue(image));
  return Ok;
}

int RASTRA_API Dib24XOR(HGLOBAL dib, int x, int y, int w, int h, COLORREF colour) {
  int check = CheckRect16to32(dib, x, y, w, h);
  if (check != Ok) return check;
  DibView image(dib);
  if (!image.ok()) return NoImage;
  XorRect(image, x, y, w, h, ColourXorValue(image, colour));
  return Ok;
}

int RASTRA_API Dib24RGBChange(HGLOBAL dib, int mode, int x, int y, int w, int h) {
  // Both mode checks come before the image is looked at.
  if (mode == 0) return Ok;
  if (mode < 0 || mode > 5) return InvalidParameter;
  int check = CheckRect24or32(dib, x, y, w, h);
  if (check != Ok) return check;
  DibView image(dib);
  if (!image.ok()) return NoImage;
  PermuteRect(image, x, y, w, h, kPermutations[mode]);
  return Ok;
}

HGLOBAL RASTRA_API Dib24Brightness(HGLOBAL dib, int x, int y, int w, int h, int level,
                                   int* status) {
  if (!LevelIsValid(level)) return FailWith(status, InvalidParameter);
  int check = CheckRect24or32(dib, x, y, w, h);
  if (check != Ok) return FailWith(status, check);
  return MapToNewImage(dib, x, y, w, h, SameForAllChannels(BrightnessTable(level)), status);
}

HGLOBAL RASTRA_API Dib24Contrast(HGLOBAL dib, int x, int y, int w, int h, int level, int* status) {
  if (!LevelIsValid(level)) return FailWith(status, InvalidParameter);
  int check = CheckRect24or32(dib, x, y, w, h);
  if (check != Ok) return FailWith(status, check);
  return MapToNewImage(dib, x, y, w, h, SameForAllChannels(ContrastTable(level)), status);
}

HGLOBAL RASTRA_API Dib24ToneCtrl(HGLOBAL dib, int x, int y, int w, int h, int numerator,
                                 int denominator, int* status) {
  int check = CheckRect24or32(dib, x, y, w, h);
  if (check != Ok) return FailWith(status, check);
  if (numerator < 1 || numerator > 255 || denominator < 1)
    return FailWith(status, InvalidParameter);
  return MapToNewImage(dib, x, y, w, h, SameForAllChannels(RatioTable(numerator, denominator)),
                       status);
}

HGLOBAL RASTRA_API Dib24ToneCtrlEx(HGLOBAL dib, int x, int y, int w, int h, double red,
                                   double green, double blue, int* status) {
  int check = CheckRect24or32(dib, x, y, w, h);
  if (check != Ok) return FailWith(status, check);
  if (!FactorIsValid(red) || !FactorIsValid(green) || !FactorIsValid(blue)) {
    return FailWith(status, InvalidParameter);
  }
  return MapToNewImage(dib, x, y, w, h,
                       ToneTables{FactorTable(red), FactorTable(green), FactorTable(blue)}, status);
}

HGLOBAL RASTRA_API Dib24HalfTone(HGLOBAL dib, int x, int y, int w, int h, int* status) {
  int check = CheckRect24or32(dib, x, y, w, h);
  if (check != Ok) return FailWith(status, check);
  return MapToNewImage(dib, x, y, w, h, SameForAllChannels(HalfTable()), status);
}

HGLOBAL RASTRA_API Dib24Monochrome(HGLOBAL dib, int x, int y, int w, int h, int* status) {
  int check = CheckRect24or32(dib, x, y, w, h);
  if (check != Ok) return FailWith(status, check);
  return NewImageInOnePass(dib, w, h, 24, status,
                           [&](const DibView& source, const DibView& result, Progress& progress) {
                             MonochromeRows(source, x, y, w, h, result, progress);
                           });
}
