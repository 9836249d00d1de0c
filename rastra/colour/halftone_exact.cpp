// Decrease256Fast (ordered dither onto the halftone palette) and the exact-palette
// reductions Decrease256Palette(Ex) and Decrease16Palette(Ex).
#include "rastra/colour/halftone_exact.h"

#include <string.h>

#include "include/rastra.h"
#include "rastra/colour/colour_support.h"
#include "rastra/core/halftone.h"
#include "rastra/core/progress.h"

namespace rastra {
namespace colour {

uint32_t gExactPalette[256];

const std::array<uint8_t, 216>& CubeToHalftone() {
  static const std::array<uint8_t, 216> map = [] {
    std::array<uint8_t, 216> m{};
    std::array<bool, 216> found{};
    for (int i = 0; i < 256; i++) {
      const PALETTEENTRY& e = kHalftonePalette[i];
      if (e.peRed % 51 != 0 || e.peGreen % 51 != 0 || e.peBlue % 51 != 0) continue;
      int k = e.peRed / 51 + 6 * (e.peGreen / 51) + 36 * (e.peBlue / 51);
      if (!found[k]) m[k] = (uint8_t)i, found[k] = true;
    }
    m[1 + 6 * 5] = 250;   // (51, 255, 0)
    m[5 * 6 + 36] = 250;  // (0, 255, 51)
    m[1 + 36 * 5] = 252;  // (51, 0, 255)
    m[6 + 36 * 5] = 252;  // (0, 51, 255)
    return m;
  }();
  return map;
}

namespace {

// ---- Ordered dither --------------------------------------------------------

// For every threshold 0..50 and channel value, the channel's level already
// weighted by its place in the cube index (red 1, green 6, blue 36).
struct DitherTables {
  uint8_t red[51][256], green[51][256], blue[51][256];
};

constexpr DitherTables MakeDitherTables() {
  DitherTables t{};
  for (int threshold = 0; threshold <= 50; threshold++) {
    for (int v = 0; v < 256; v++) {
      int level = v / 51 + (v % 51 > threshold ? 1 : 0);
      t.red[threshold][v] = (uint8_t)level;
      t.green[threshold][v] = (uint8_t)(6 * level);
      t.blue[threshold][v] = (uint8_t)(36 * level);
    }
  }
  return t;
}
constexpr DitherTables kDitherTables = MakeDitherTables();

template <class Reader>
void DitherRows(const DibView& src, const DibView& out, const Reader read) {
  const std::array<uint8_t, 216>& cube = CubeToHalftone();
  const int width = src.width();
  EachRow(src, out, [&](int y, const BYTE* s, BYTE* d) {
    const uint8_t* red[8];
    const uint8_t* green[8];
    const uint8_t* blue[8];
    for (int xm = 0; xm < 8; xm++) {
      int t = kDitherThresholds[xm][y & 7];
      red[xm] = kDitherTables.red[t], green[xm] = kDitherTables.green[t];
      blue[xm] = kDitherTables.blue[t];
    }
    for (int x = 0; x < width; x++, s += Reader::kBytes) {
      unsigned r, g, b;
      read(s, r, g, b);
      int xm = x & 7;
      d[x] = cube[red[xm][r] + green[xm][g] + blue[xm][b]];
    }
  });
}

// The logical halftone palette, made on the first call that needs it and kept for
// the life of the process. A call that cannot make it (no memory) tries again next
// time and meanwhile takes the same colours from the built-in table.
HPALETTE gHalftone = nullptr;

void WriteHalftoneColours(const DibView& out) {
  PALETTEENTRY entries[256];
  if (gHalftone == nullptr || GetPaletteEntries(gHalftone, 0, 256, entries) != 256) {
    memcpy(entries, kHalftonePalette, sizeof entries);
  }
  RGBQUAD* table = out.colourTable();
  for (int i = 0; i < 256; i++) {
    table[i] = {entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
  }
}

// ---- Exact palette ---------------------------------------------------------

// A colour value: red + green x 256 + blue x 65536.
constexpr uint32_t ColourValue(unsigned r, unsigned g, unsigned b) { return r | g << 8 | b << 16; }

struct StandardEntry {
  uint8_t index;
  uint32_t colour;
};

constexpr StandardEntry kStandard256[17] = {
    {0, ColourValue(0, 0, 0)},         {1, ColourValue(128, 0, 0)},
    {2, ColourValue(0, 128, 0)},       {3, ColourValue(128, 128, 0)},
    {4, ColourValue(0, 0, 128)},       {5, ColourValue(128, 0, 128)},
    {6, ColourValue(0, 128, 128)},     {7, ColourValue(192, 192, 192)},
    {247, ColourValue(160, 160, 164)}, {248, ColourValue(128, 128, 128)},
    {249, ColourValue(255, 0, 0)},     {250, ColourValue(0, 255, 0)},
    {251, ColourValue(255, 255, 0)},   {252, ColourValue(0, 0, 255)},
    {253, ColourValue(255, 0, 255)},   {254, ColourValue(0, 255, 255)},
    {255, ColourValue(255, 255, 255)}};

// Grey before silver here: the reverse of the 16-colour error-diffusing palette.
constexpr StandardEntry kStandard16[16] = {
    {0, ColourValue(0, 0, 0)},       {1, ColourValue(128, 0, 0)},
    {2, ColourValue(0, 128, 0)},     {3, ColourValue(128, 128, 0)},
    {4, ColourValue(0, 0, 128)},     {5, ColourValue(128, 0, 128)},
    {6, ColourValue(0, 128, 128)},   {7, ColourValue(128, 128, 128)},
    {8, ColourValue(192, 192, 192)}, {9, ColourValue(255, 0, 0)},
    {10, ColourValue(0, 255, 0)},    {11, ColourValue(255, 255, 0)},
    {12, ColourValue(0, 0, 255)},    {13, ColourValue(255, 0, 255)},
    {14, ColourValue(0, 255, 255)},  {15, ColourValue(255, 255, 255)}};

// How the table starts for an export and mode: the standard entries filled before
// the image is read, the last used index and the highest index allowed.
struct ExactStart {
  const StandardEntry* standard;
  int standardCount;
  int lastUsed;
  int highest;
  int tooMany;  // the status when the colours do not fit
};

ExactStart ExactStartFor(int bitCount, int mode) {
  if (bitCount == 8) {
    return mode == 0 ? ExactStart{kStandard256, 17, 7, 246, TooManyColours256}
                     : ExactStart{nullptr, 0, -1, 255, TooManyColours256};
  }
  return mode == 0 ? ExactStart{kStandard16, 16, 15, 15, TooManyColours16}
                   : ExactStart{nullptr, 0, -1, 15, TooManyColours16};
}

// The entries of the table are distinct colours: an image colour is added only
// when no entry holds it, and the standard entries are distinct and searched
// first. So the first equal entry of the linear search is the only one, and a
// hash from colour to index finds the same index in constant time.
class ExactIndex {
 public:
  explicit ExactIndex(const ExactStart& start)
      : lastUsed_(start.lastUsed), highest_(start.highest) {
    memset(gExactPalette, 0, sizeof gExactPalette);
    for (int i = 0; i < start.standardCount; i++) {
      gExactPalette[start.standard[i].index] = start.standard[i].colour;
      Insert(start.standard[i].colour, start.standard[i].index);
    }
  }

  // The colour's index, adding it after the last used one when it is new; -1 when
  // there is no room.
  int Find(uint32_t colour) {
    unsigned slot = Hash(colour);
    while (slots_[slot].key != 0) {
      if (slots_[slot].key == (colour | kOccupied)) return slots_[slot].index;
      slot = (slot + 1) & (kSlots - 1);
    }
    if (lastUsed_ + 1 > highest_) return -1;
    int index = ++lastUsed_;
    gExactPalette[index] = colour;
    slots_[slot] = {colour | kOccupied, (uint8_t)index};
    return index;
  }

 private:
  static constexpr unsigned kSlots = 1024;           // at most 256 keys: a load of at most 1/4
  static constexpr uint32_t kOccupied = 0x01000000;  // colours have 24 bits
  struct Slot {
    uint32_t key;
    uint8_t index;
  };
  static unsigned Hash(uint32_t colour) { return (colour * 2654435761u) >> 22; }
  void Insert(uint32_t colour, int index) {
    unsigned slot = Hash(colour);
    while (slots_[slot].key != 0) slot = (slot + 1) & (kSlots - 1);
    slots_[slot] = {colour | kOccupied, (uint8_t)index};
  }
  Slot slots_[kSlots] = {};
  int lastUsed_, highest_;
};

// One byte per pixel, or a nibble: the left pixel of a pair in the high nibble,
// its byte cleared when the left pixel is stored.
template <int Bits>
inline void StoreIndex(BYTE* row, int x, int index) {
  if (Bits == 8) {
    row[x] = (BYTE)index;
  } else if ((x & 1) == 0) {
    row[x >> 1] = (BYTE)(index << 4);
  } else {
    row[x >> 1] |= (BYTE)index;
  }
}

// Storage order, bottom row first, each row from left to right. Ok, or the
// start's "too many colours" status.
template <int Bits, class Reader>
int MapExactRows(const DibView& src, const DibView& out, const Reader read,
                 const ExactStart& start) {
  ExactIndex index(start);
  const int width = src.width(), height = src.height();
  Progress progress;
  for (int y = 0; y < height; y++) {
    progress.StepRow(y, height);
    const BYTE* s = src.memoryRow(y);
    BYTE* d = out.memoryRow(y);
    for (int x = 0; x < width; x++, s += Reader::kBytes) {
      unsigned r, g, b;
      read(s, r, g, b);
      int i = index.Find(ColourValue(r, g, b));
      if (i < 0) return start.tooMany;  // progress stays armed
      StoreIndex<Bits>(d, x, i);
    }
  }
  RGBQUAD* table = out.colourTable();
  for (int i = 0; i < (1 << Bits); i++) {
    uint32_t c = gExactPalette[i];
    table[i] = {(BYTE)(c >> 16), (BYTE)(c >> 8), (BYTE)c, 0};
  }
  progress.End();
  return Ok;
}

template <int Bits>
int MapExact(const DibView& src, const DibView& out, const ExactStart& start) {
  if (src.bitCount() == 24) return MapExactRows<Bits>(src, out, Read24(), start);
  return MapExactRows<Bits>(src, out, Read32LowByte(src.header()), start);
}

HGLOBAL ReduceExact(HGLOBAL dib, int mode, int bitCount, int* status) {
  if (mode != 0 && mode != 1) return FailWith(status, InvalidParameter);
  DibView src(dib);
  int code = CheckReductionSource(dib, src);
  if (code != Ok) return FailWith(status, code);
  HGLOBAL result = AllocatePaletteImage(src.width(), src.height(), bitCount);
  if (result == nullptr) return FailWith(status, OutOfMemory);
  {
    DibView out(result);
    const ExactStart start = ExactStartFor(bitCount, mode);
    code = bitCount == 8 ? MapExact<8>(src, out, start) : MapExact<4>(src, out, start);
  }
  if (code != Ok) {
    GlobalFree(result);
    return FailWith(status, code);
  }
  StoreStatus(status, Ok);
  return result;
}

}  // namespace
}  // namespace colour
}  // namespace rastra

using namespace rastra;
using namespace rastra::colour;

HGLOBAL RASTRA_API Decrease256Fast(HGLOBAL dib, int* status) {
  DibView src(dib);
  int code = CheckReductionSource(dib, src);
  if (code != Ok) return FailWith(status, code);
  if (gHalftone == nullptr) gHalftone = RastraCreatePalette();
  HGLOBAL result = AllocatePaletteImage(src.width(), src.height(), 8);
  if (result == nullptr) return FailWith(status, OutOfMemory);
  {
    DibView out(result);
    WriteHalftoneColours(out);
    if (src.bitCount() == 24) {
      DitherRows(src, out, Read24());
    } else {
      DitherRows(src, out, Read32LowByte(src.header()));
    }
  }
  StoreStatus(status, Ok);
  return result;
}

HGLOBAL RASTRA_API Decrease256PaletteEx(HGLOBAL dib, int mode, int* status) {
  return ReduceExact(dib, mode, 8, status);
}

HGLOBAL RASTRA_API Decrease256Palette(HGLOBAL dib, int* status) {
  return ReduceExact(dib, 0, 8, status);
}

HGLOBAL RASTRA_API Decrease16PaletteEx(HGLOBAL dib, int mode, int* status) {
  return ReduceExact(dib, mode, 4, status);
}

HGLOBAL RASTRA_API Decrease16Palette(HGLOBAL dib, int* status) {
  return ReduceExact(dib, 0, 4, status);
}
