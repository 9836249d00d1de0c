// DecreaseColor256, DecreaseColor16 and DecreaseColorMono256: 24- and 32-bit
// images reduced onto palettes that do not depend on the image. The first two
// diffuse each pixel's error onto its neighbours along a serpentine path.
#include "rastra/colour/fixed_palette.h"

#include <string.h>

#include "include/rastra.h"
#include "rastra/colour/colour_support.h"
#include "rastra/core/blocks.h"

namespace rastra {
namespace colour {

std::array<Rgb, 256> MakePalette256() {
  std::array<Rgb, 256> palette{};
  for (int g = 0; g < 7; g++) {
    for (int b = 0; b < 6; b++) {
      for (int r = 0; r < 6; r++) {
        palette[kCubeToPalette[36 * g + 6 * b + r]] = {kRedBlueLevels[r], kGreenLevels[g],
                                                       kRedBlueLevels[b]};
      }
    }
  }
  for (const FixedEntry& extra : kPalette256Extras) palette[extra.index] = extra.colour;
  return palette;
}

// The 20 static colours of a 256-colour display around a grey ramp: index i of
// 10..245 holds grey i + 10.
std::array<Rgb, 256> MakeGreyPalette() {
  std::array<Rgb, 256> palette = MakePalette256();  // 0-9 and 246-255 are the static colours
  for (int i = 10; i <= 245; i++)
    palette[i] = {(uint8_t)(i + 10), (uint8_t)(i + 10), (uint8_t)(i + 10)};
  return palette;
}

namespace {

void WritePalette(const DibView& out, const Rgb* palette, int entries) {
  RGBQUAD* table = out.colourTable();
  for (int i = 0; i < entries; i++) table[i] = {palette[i].b, palette[i].g, palette[i].r, 0};
}

// 32-bit sources for these reductions: (pixel AND mask) >> shift. A channel wider
// than 8 bits would carry values above 255 into errors and indices that wrap, so
// the value is limited to 255; for channels of up to 8 bits this changes nothing.
struct Read32Limited {
  static constexpr int kBytes = 4;
  explicit Read32Limited(const BITMAPINFOHEADER* header) {
    Channels32(GetChannelLayout32(header), channel);
  }
  static unsigned Limit(unsigned v) { return v > 255 ? 255 : v; }
  void operator()(const BYTE* p, unsigned& r, unsigned& g, unsigned& b) const {
    DWORD v = LoadLe32(p);
    r = Limit(channel[kRed](v)), g = Limit(channel[kGreen](v)), b = Limit(channel[kBlue](v));
  }
  Channel32 channel[3];
};

// Level tables of the 256-colour choice over diffused values from -128 to 383:
// each entry holds the level value in its low byte and the level index, already
// weighted by its place in the cube index (r, 6 b, 36 g), in its high byte, so a
// channel costs one load. A diffused value stays well inside that range (no error
// exceeds 64 in size, and the shares a pixel receives add up to about 15/16 of
// one), so the check for values outside it, which take the level of the range's
// end, is a branch never taken rather than a clamp on every pixel's critical path.
constexpr int kLevelLow = -128, kLevelCount = 512;

struct CubeTables {
  uint16_t red[kLevelCount], green[kLevelCount], blue[kLevelCount];
};

constexpr CubeTables MakeCubeTables() {
  CubeTables t{};
  for (int i = 0; i < kLevelCount; i++) {
    int v = i + kLevelLow;
    int g = GreenLevelIndex(v), rb = RedBlueLevelIndex(v);
    t.red[i] = (uint16_t)(kRedBlueLevels[rb] | rb << 8);
    t.green[i] = (uint16_t)(kGreenLevels[g] | (36 * g) << 8);
    t.blue[i] = (uint16_t)(kRedBlueLevels[rb] | (6 * rb) << 8);
  }
  return t;
}
constexpr CubeTables kCubeTables = MakeCubeTables();

inline unsigned LevelEntry(int v) {
  unsigned i = (unsigned)(v - kLevelLow);
  if (__builtin_expect(i >= (unsigned)kLevelCount, 0)) i = v < kLevelLow ? 0 : kLevelCount - 1;
  return i;
}

// Each choice turns the three diffused values into a palette index and leaves
// in them the errors (value - chosen level).
struct Choose256 {
  static constexpr int kBits = 8;
  int operator()(int& vr, int& vg, int& vb) const {
    const CubeTables& t = kCubeTables;
    const unsigned r = t.red[LevelEntry(vr)], g = t.green[LevelEntry(vg)],
                   b = t.blue[LevelEntry(vb)];
    vr -= r & 0xFF, vg -= g & 0xFF, vb -= b & 0xFF;
    return kCubeToPalette[(r >> 8) + (g >> 8) + (b >> 8)];
  }
  static void Store(BYTE* row, int x, int index) { row[x] = (BYTE)index; }
};

// Bright colours (a channel above 128) take 9-15 from the full-intensity
// channels; dark ones 0-6 from the channels above 64, or grey 8 when all three
// are. Silver (7) is never chosen.
struct Choose16 {
  static constexpr int kBits = 4;
  // The dark choice is made only when no channel is above 128; the comparisons
  // themselves become selects rather than branches.
  int operator()(int& vr, int& vg, int& vb) const {
    const int hr = vr > 128, hg = vg > 128, hb = vb > 128;
    if (hr | hg | hb) {
      vr -= 255 * hr, vg -= 255 * hg, vb -= 255 * hb;
      return 8 + hr + 2 * hg + 4 * hb;  // 9 for red, plus 2, plus 4
    }
    const int lr = vr > 64, lg = vg > 64, lb = vb > 64;
    vr -= 128 * lr, vg -= 128 * lg, vb -= 128 * lb;
    const int index = lr + 2 * lg + 4 * lb;
    return index == 7 ? 8 : index;
  }
  // Left pixel in the high nibble whatever the direction of travel; the row
  // starts zero-filled.
  static void Store(BYTE* row, int x, int index) {
    row[x >> 1] |= (BYTE)(index << ((x & 1) ? 0 : 4));
  }
};

// One channel's error buffer: two rows of width + 2 slots; column x owns slot x + 1
// and slots 0 and width + 1 catch the shares pushed past the row ends.
struct ErrorRows {
  int32_t* owed;  // row A: errors owed to the row being processed
  int32_t* next;  // row B: errors owed to the next row
};

// The diffusion of one channel along a row. The share pushed ahead (1/2) is
// carried to the next pixel, and each row-B slot is written once, when its last
// share (1/16, from the pixel after it) is known: the same sums as adding every
// share into its slot, with one store per slot in place of four additions.
struct ChannelDiffusion {
  int32_t ahead = 0;     // e >> 1 for the next pixel's row-A slot
  int32_t behind = 0;    // row-B slot of the column just left: e >> 2 + earlier e >> 3
  int32_t diagonal = 0;  // row-B slot of the current column so far: previous e >> 3

  // The value with this pixel's row-A slot added, its low 16 bits taken as signed.
  int Value(unsigned source, const int32_t* owed, int slot) const {
    return (int)source + (int16_t)(owed[slot] + ahead);
  }
  // Spreads the error of the pixel at `slot`; `Dir` is +1 or -1.
  template <int Dir>
  void Spread(int error, int32_t* next, int slot) {
    int e = (int16_t)error;
    next[slot - Dir] = behind + (e >> 4);
    behind = diagonal + (e >> 2);
    diagonal = e >> 3;
    ahead = e >> 1;
  }
  void Finish(int32_t* next, int lastSlot) const { next[lastSlot] = behind; }
};

// The reader and the choice come by value and the row pointers are copied into
// locals: the index stores go through a byte pointer, which could alias anything
// reached through a reference, and would force reloads on every pixel.
template <int Dir, class Reader, class Choice>
void DiffuseRow(const BYTE* s, BYTE* d, int width, const Reader read, const Choice choose,
                const ErrorRows rows[3]) {
  const int32_t* owedR = rows[kRed].owed;
  const int32_t* owedG = rows[kGreen].owed;
  const int32_t* owedB = rows[kBlue].owed;
  int32_t* nextR = rows[kRed].next;
  int32_t* nextG = rows[kGreen].next;
  int32_t* nextB = rows[kBlue].next;
  ChannelDiffusion red, green, blue;
  int x = Dir > 0 ? 0 : width - 1;
  for (int n = 0; n < width; n++, x += Dir) {
    unsigned r, g, b;
    read(s + (ptrdiff_t)x * Reader::kBytes, r, g, b);
    const int slot = x + 1;
    int vr = red.Value(r, owedR, slot);
    int vg = green.Value(g, owedG, slot);
    int vb = blue.Value(b, owedB, slot);
    int index = choose(vr, vg, vb);
    red.Spread<Dir>(vr, nextR, slot);
    green.Spread<Dir>(vg, nextG, slot);
    blue.Spread<Dir>(vb, nextB, slot);
    Choice::Store(d, x, index);
  }
  // The last pixel's column: nothing comes after it. Its diagonal share ahead
  // lands in an edge slot and is dropped.
  int last = x - Dir + 1;
  red.Finish(nextR, last);
  green.Finish(nextG, last);
  blue.Finish(nextB, last);
}

// Memory row 0 (the bottom of the picture) from right to left, row 1 from left to
// right, and so on. Every inner row-B slot is written during the row, so after the
// swap the new row B needs no clearing.
template <class Reader, class Choice>
void DiffuseRows(const DibView& src, const DibView& out, const Reader read, ErrorRows rows[3]) {
  const int width = src.width();
  EachRow(src, out, [&](int i, const BYTE* s, BYTE* d) {
    if (i % 2 == 0) {
      DiffuseRow<-1>(s, d, width, read, Choice(), rows);
    } else {
      DiffuseRow<+1>(s, d, width, read, Choice(), rows);
    }
    for (int c = 0; c < 3; c++) {
      int32_t* done = rows[c].owed;
      rows[c].owed = rows[c].next;
      rows[c].next = done;
    }
  });
}

// The three error buffers (red, green, blue), each two rows of width + 2 slots,
// zero-filled: 24 x (width + 2) bytes in all, whatever the height.
class ErrorBuffers {
 public:
  explicit ErrorBuffers(int width) {
    uint64_t bytes = 2 * ((uint64_t)width + 2) * sizeof(int32_t);
    if (bytes > (SIZE_T)-1) return;
    for (OwnedBlock& block : blocks_) {
      block.reset(GlobalAlloc(GPTR, (SIZE_T)bytes));
      if (!block) return;
    }
    ok_ = true;
  }

  bool ok() const { return ok_; }
  // GPTR blocks are fixed: the handle is the address.
  void Rows(int width, ErrorRows rows[3]) const {
    for (int c = 0; c < 3; c++) {
      auto* slots = static_cast<int32_t*>(static_cast<void*>(blocks_[c].get()));
      rows[c] = {slots, slots + width + 2};
    }
  }

 private:
  OwnedBlock blocks_[3];
  bool ok_ = false;
};

template <class Choice>
void Diffuse(const DibView& src, const DibView& out, ErrorRows rows[3]) {
  if (src.bitCount() == 24) {
    DiffuseRows<Read24, Choice>(src, out, Read24(), rows);
  } else {
    DiffuseRows<Read32Limited, Choice>(src, out, Read32Limited(src.header()), rows);
  }
}

// Index luminance - 10, at least 10 (grey 20).
template <class Reader>
void GreyRows(const DibView& src, const DibView& out, const Reader read) {
  const int width = src.width();
  EachRow(src, out, [&](int, const BYTE* s, BYTE* d) {
    for (int x = 0; x < width; x++, s += Reader::kBytes) {
      unsigned r, g, b;
      read(s, r, g, b);
      int y = (int)Luminance(r, g, b);
      d[x] = (BYTE)(y < 20 ? 10 : y - 10);
    }
  });
}

// The checks and allocations the three reductions share. On success `result` is
// the new zero-filled image of `bitCount` bits.
int StartReduction(HGLOBAL dib, const DibView& src, int bitCount, HGLOBAL* result) {
  int code = CheckReductionSource(dib, src);
  if (code != Ok) return code;
  *result = DibMemAllocEx(src.width(), src.height(), bitCount);
  return *result == nullptr ? OutOfMemory : Ok;
}

template <class Choice>
HGLOBAL ReduceWithDiffusion(HGLOBAL dib, int* status) {
  DibView src(dib);
  HGLOBAL result = nullptr;
  int code = StartReduction(dib, src, Choice::kBits, &result);
  if (code != Ok) return FailWith(status, code);
  ErrorBuffers buffers(src.width());
  if (!buffers.ok()) {
    GlobalFree(result);
    return FailWith(status, OutOfMemory);
  }
  {
    DibView out(result);
    if (Choice::kBits == 8) {
      WritePalette(out, MakePalette256().data(), 256);
    } else {
      WritePalette(out, kPalette16, 16);
    }
    ErrorRows rows[3];
    buffers.Rows(src.width(), rows);
    Diffuse<Choice>(src, out, rows);
  }
  StoreStatus(status, Ok);
  return result;
}

}  // namespace
}  // namespace colour
}  // namespace rastra

using namespace rastra;
using namespace rastra::colour;

HGLOBAL RASTRA_API DecreaseColor256(HGLOBAL dib, int* status) {
  return ReduceWithDiffusion<Choose256>(dib, status);
}

HGLOBAL RASTRA_API DecreaseColor16(HGLOBAL dib, int* status) {
  return ReduceWithDiffusion<Choose16>(dib, status);
}

HGLOBAL RASTRA_API DecreaseColorMono256(HGLOBAL dib, int* status) {
  DibView src(dib);
  HGLOBAL result = nullptr;
  int code = StartReduction(dib, src, 8, &result);
  if (code != Ok) return FailWith(status, code);
  {
    DibView out(result);
    WritePalette(out, MakeGreyPalette().data(), 256);
    if (src.bitCount() == 24) {
      GreyRows(src, out, Read24());
    } else {
      GreyRows(src, out, Read32Limited(src.header()));
    }
  }
  StoreStatus(status, Ok);
  return result;
}
