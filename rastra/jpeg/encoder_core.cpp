// The JPEG encoder's core: working tables, headers, colour conversion and
// downsampling, the forward DCT, quantisation, Huffman coding and bit packing.
#include "rastra/jpeg/encoder_core.h"

#include <string.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rastra/core/status.h"
#include "rastra/jpeg/encoder_fdct.h"
#include "rastra/jpeg/settings.h"
#include "rastra/jpeg/tables.h"

namespace rastra {
namespace jpeg {
namespace {

// ---- Huffman code tables -----------------------------------------------------

// Code and length of every symbol of one table (length 0: the symbol has no code).
struct CodeTable {
  uint16_t code[256];
  uint8_t length[256];
};

// Canonical codes from the code-length counts (T.81 Annex C): codes of one length
// are consecutive, and each longer length continues from the shorter one doubled.
CodeTable BuildCodeTable(const HuffmanSpec& description) {
  CodeTable table = {};
  unsigned code = 0;
  int symbol = 0;
  for (int length = 1; length <= 16; length++) {
    for (int i = 0; i < description.counts[length - 1]; i++) {
      uint8_t value = description.symbols[symbol++];
      table.code[value] = (uint16_t)code++;
      table.length[value] = (uint8_t)length;
    }
    code <<= 1;
  }
  return table;
}

struct CodeTables {
  CodeTable lumaDc, chromaDc, lumaAc, chromaAc;
};

// Built on first use, after the specs (in another file) are surely initialised.
const CodeTables& Codes() {
  static const CodeTables codes = {BuildCodeTable(kLumaDcSpec), BuildCodeTable(kChromaDcSpec),
                                   BuildCodeTable(kLumaAcSpec), BuildCodeTable(kChromaAcSpec)};
  return codes;
}

// ---- Quantisation --------------------------------------------------------------

// Working values of one table, by zig-zag position. Division by q is done as a
// multiplication by a reciprocal: floor(n / q) == (n * (2^20 / q + 1)) >> 20
// exactly for every n below 4096 and q of 1..255 (the error n * q / 2^20 stays
// below 1 / q). n = |coefficient| + q / 2 stays far below that bound, since the
// transform is orthonormal: no coefficient of 8-bit samples exceeds 1024 by more
// than its rounding.
struct Quantiser {
  uint16_t value[64];
  uint16_t half[64];
  uint32_t reciprocal[64];
  // By natural index: the largest |coefficient| that quantises to 0, q - q/2 - 1.
  int16_t zeroBound[64];
};

Quantiser MakeQuantiser(const uint8_t* natural) {
  Quantiser q;
  for (int k = 0; k < 64; k++) {
    q.value[k] = natural[kZigzagToNatural[k]];
    q.half[k] = q.value[k] / 2;
    q.reciprocal[k] = (1u << 20) / q.value[k] + 1;
  }
  for (int n = 0; n < 64; n++) q.zeroBound[n] = (int16_t)(natural[n] - natural[n] / 2 - 1);
  return q;
}

// Rounds half away from zero: (z + h) / q for positive z, (z - h) / q for negative.
inline int Quantise(int z, const Quantiser& q, int k) {
  if (z == 0) return 0;
  uint32_t magnitude = (uint32_t)(z < 0 ? -z : z) + q.half[k];
  int quotient = (int)((magnitude * q.reciprocal[k]) >> 20);
  return z < 0 ? -quotient : quotient;
}

// Which coefficients quantise to something other than 0: bit n for natural index n.
uint64_t NonzeroMask(const int16_t* coefficients, const Quantiser& q) {
#if defined(__SSE2__)
  uint64_t mask = 0;
  for (int i = 0; i < 64; i += 16) {
    __m128i z0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + i));
    __m128i z1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + i + 8));
    __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q.zeroBound + i));
    __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q.zeroBound + i + 8));
    __m128i zero = _mm_setzero_si128();
    __m128i a0 = _mm_max_epi16(z0, _mm_sub_epi16(zero, z0));
    __m128i a1 = _mm_max_epi16(z1, _mm_sub_epi16(zero, z1));
    __m128i over = _mm_packs_epi16(_mm_cmpgt_epi16(a0, b0), _mm_cmpgt_epi16(a1, b1));
    mask |= (uint64_t)(uint32_t)_mm_movemask_epi8(over) << i;
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int n = 0; n < 64; n++) {
    int z = coefficients[n];
    if ((z < 0 ? -z : z) > q.zeroBound[n]) mask |= (uint64_t)1 << n;
  }
  return mask;
#endif
}

// Natural-order bits to zig-zag-order bits, one table per block row (byte).
struct ZigzagMasks {
  uint64_t byRow[8][256];
};

constexpr ZigzagMasks MakeZigzagMasks() {
  ZigzagMasks masks{};
  for (int row = 0; row < 8; row++) {
    for (int bits = 0; bits < 256; bits++) {
      uint64_t m = 0;
      for (int column = 0; column < 8; column++) {
        if (bits & (1 << column)) m |= (uint64_t)1 << kNaturalToZigzag[row * 8 + column];
      }
      masks.byRow[row][bits] = m;
    }
  }
  return masks;
}

constexpr ZigzagMasks kZigzagMasks = MakeZigzagMasks();

inline uint64_t ToZigzagOrder(uint64_t natural) {
  uint64_t m = 0;
  for (int row = 0; row < 8; row++) m |= kZigzagMasks.byRow[row][(natural >> (8 * row)) & 0xFF];
  return m;
}

// ---- Encode state ----------------------------------------------------------------

// Flushes into the output block once this much is staged; the slack after it
// holds the largest block the coder can emit (64 codes of 26 bits, every byte
// stuffed) and the 4 bytes of one accumulator flush.
constexpr int kStagingFlush = 4000;
constexpr int kStagingBytes = kStagingFlush + 1024;
// The largest block the platform allocates (as in a 32-bit process).
constexpr uint64_t kMaxOutputBytes = 0x7FFFFFFF;

struct EncodeState {
  EncodeSource source;
  RGBQUAD colours[256];
  EncodeRect rect;
  EncodeKind kind;
  int sampling;

  HGLOBAL output;
  BYTE* out;
  uint64_t outSize;
  uint64_t written;

  Quantiser luma, chroma;
  uint64_t acMask;  // zig-zag positions 1 .. coefficient limit - 1

  int mcuWidth, mcuHeight;
  int mcuColumns, mcuRows;
  int64_t mcuCount, mcusDone;
  int mcuX, mcuY;

  int16_t predictor[3];  // Y, Cb, Cr
  uint64_t bitBuffer;    // pending bits in its low bitCount bits
  int bitCount;
  int staged;
  BYTE staging[kStagingBytes];

  int16_t planes[3][16 * 16];  // Y, Cb, Cr samples of one MCU, 16 per row
  int16_t blocks[6][64];
};

EncodeState state;

// ---- Output ------------------------------------------------------------------------

// Appends bytes at the write offset, growing the block (doubling, so a large
// stream grows a few times only) when they do not fit.
int AppendOutput(const BYTE* bytes, size_t count) {
  uint64_t needed = state.written + count;
  if (needed > state.outSize) {
    uint64_t size = std::max<uint64_t>(needed, std::min(state.outSize * 2, kMaxOutputBytes));
    if (size > kMaxOutputBytes) return OutOfMemory;
    GlobalUnlock(state.output);
    HGLOBAL grown = GlobalReAlloc(state.output, (SIZE_T)size, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (grown != nullptr) {
      state.output = grown;
      state.outSize = size;
    }
    state.out = static_cast<BYTE*>(GlobalLock(state.output));
    if (grown == nullptr || state.out == nullptr) return OutOfMemory;
  }
  memcpy(state.out + state.written, bytes, count);
  state.written = needed;
  return Ok;
}

int FlushStaging() {
  int result = AppendOutput(state.staging, (size_t)state.staged);
  state.staged = 0;
  return result;
}

// ---- Bit packing -------------------------------------------------------------------

inline void StageByte(unsigned byte) {
  state.staging[state.staged++] = (BYTE)byte;
  if (byte == 0xFF) state.staging[state.staged++] = 0;  // not a marker
}

// Moves the oldest 32 pending bits into the staging buffer as 4 bytes.
inline void StageWord() {
  state.bitCount -= 32;
  uint32_t word = (uint32_t)(state.bitBuffer >> state.bitCount);
  uint32_t inverted = ~word;
  bool hasFF = ((inverted - 0x01010101u) & ~inverted & 0x80808080u) != 0;
  if (!hasFF) {
    BYTE* p = state.staging + state.staged;
    p[0] = (BYTE)(word >> 24);
    p[1] = (BYTE)(word >> 16);
    p[2] = (BYTE)(word >> 8);
    p[3] = (BYTE)word;
    state.staged += 4;
    return;
  }
  for (int shift = 24; shift >= 0; shift -= 8) StageByte((word >> shift) & 0xFF);
}

// Emits the low `length` bits of `bits`, most significant first (length <= 27).
inline void PutBits(uint32_t bits, int length) {
  state.bitBuffer = (state.bitBuffer << length) | bits;
  state.bitCount += length;
  if (state.bitCount >= 32) StageWord();
}

// Completes the last byte with 1-bits and stages what is pending.
void FlushBits() {
  while (state.bitCount >= 8) {
    state.bitCount -= 8;
    StageByte((unsigned)(state.bitBuffer >> state.bitCount) & 0xFF);
  }
  if (state.bitCount > 0) {
    int padding = 8 - state.bitCount;
    unsigned byte = (unsigned)(state.bitBuffer << padding) | ((1u << padding) - 1);
    StageByte(byte & 0xFF);
  }
  state.bitCount = 0;
}

// ---- Huffman coding ------------------------------------------------------------------

// Number of significant bits of |value| (0 for 0).
inline int SizeCategory(int value) {
  unsigned magnitude = (unsigned)(value < 0 ? -value : value);
  return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

// The value's bits as T.81 F.1.2.1 codes them: negative values as value - 1.
inline uint32_t ValueBits(int value, int size) {
  return (uint32_t)(value < 0 ? value - 1 : value) & ((1u << size) - 1);
}

// Codes one transformed block. DC differences may need 11 bits; the AC tables
// have codes for sizes 1..10 only.
int EncodeBlock(const int16_t* coefficients, const Quantiser& q, const CodeTable& dc,
                const CodeTable& ac, int16_t* predictor) {
  int value = Quantise(coefficients[0], q, 0);
  int diff = value - *predictor;
  *predictor = (int16_t)value;
  int size = SizeCategory(diff);
  if (size > 11) return JpegCoefficientTooLarge;
  PutBits(((uint32_t)dc.code[size] << size) | ValueBits(diff, size), dc.length[size] + size);

  // Walk the non-zero AC values in zig-zag order; positions at or beyond the
  // coefficient limit count as zero.
  uint64_t pending = ToZigzagOrder(NonzeroMask(coefficients, q)) & state.acMask;
  int last = 0;
  while (pending != 0) {
    int k = __builtin_ctzll(pending);
    pending &= pending - 1;
    int run = k - last - 1;
    last = k;
    while (run > 15) {
      PutBits(ac.code[0xF0], ac.length[0xF0]);  // ZRL: sixteen zeros
      run -= 16;
    }
    int v = Quantise(coefficients[kZigzagToNatural[k]], q, k);
    size = SizeCategory(v);
    if (size > 10) return JpegCoefficientTooLarge;
    int symbol = run * 16 + size;
    PutBits(((uint32_t)ac.code[symbol] << size) | ValueBits(v, size), ac.length[symbol] + size);
  }
  if (last != 63) PutBits(ac.code[0x00], ac.length[0x00]);  // EOB
  if (state.staged >= kStagingFlush) return FlushStaging();
  return Ok;
}

// ---- Headers ---------------------------------------------------------------------------

class HeaderWriter {
 public:
  explicit HeaderWriter(BYTE* p) : p_(p) {}
  void Byte(unsigned b) { *p_++ = (BYTE)b; }
  void Word(unsigned w) {
    Byte(w >> 8);
    Byte(w & 0xFF);
  }
  void Bytes(const BYTE* bytes, size_t n) {
    memcpy(p_, bytes, n);
    p_ += n;
  }
  void Skip(size_t n) { p_ += n; }
  BYTE* position() const { return p_; }

 private:
  BYTE* p_;
};

void WriteQuantTable(HeaderWriter& out, int id, const Quantiser& q) {
  out.Word(0xFFDB);
  out.Word(67);
  out.Byte(id);
  for (int k = 0; k < 64; k++) out.Byte(q.value[k]);
}

void WriteHuffmanTable(HeaderWriter& out, int classAndId, const HuffmanSpec& description) {
  out.Byte(classAndId);
  out.Bytes(description.counts, 16);
  out.Bytes(description.symbols, (size_t)description.symbolCount);
}

// Headers up to SOS; at most 1024 bytes after the comment segment.
size_t WriteHeaders(BYTE* start, DWORD commentBytes) {
  static const BYTE kApp0[18] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00,
                                 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  static const BYTE kSosColour[14] = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00,
                                      0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
  static const BYTE kSosGrey[10] = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
  const bool colour = state.kind == EncodeKind::Colour;
  HeaderWriter out(start);
  out.Word(0xFFD8);
  out.Bytes(kApp0, sizeof kApp0);
  if (commentBytes != 0) {
    TakePendingComment(out.position());
    out.Skip(commentBytes);
  }
  WriteQuantTable(out, 0, state.luma);
  if (colour) WriteQuantTable(out, 1, state.chroma);

  out.Word(0xFFC0);
  out.Word(colour ? 17 : 11);
  out.Byte(8);
  out.Word((unsigned)state.rect.h);
  out.Word((unsigned)state.rect.w);
  if (colour) {
    static const BYTE kSamplingByte[5] = {0, 0x11, 0x21, 0, 0x22};
    const BYTE components[10] = {3, 1, kSamplingByte[state.sampling], 0, 2, 0x11, 1, 3, 0x11, 1};
    out.Bytes(components, sizeof components);
  } else {
    const BYTE component[4] = {1, 1, 0x11, 0};
    out.Bytes(component, sizeof component);
  }

  out.Word(0xFFC4);
  out.Word(0x01A2);
  WriteHuffmanTable(out, 0x00, kLumaDcSpec);
  WriteHuffmanTable(out, 0x01, kChromaDcSpec);
  WriteHuffmanTable(out, 0x10, kLumaAcSpec);
  WriteHuffmanTable(out, 0x11, kChromaAcSpec);

  if (colour) {
    out.Bytes(kSosColour, sizeof kSosColour);
  } else {
    out.Bytes(kSosGrey, sizeof kSosGrey);
  }
  return (size_t)(out.position() - start);
}

// The initial output block: the comment, 1024 bytes of headers and an estimate of
// the coded data by quality level, in unsigned 32-bit arithmetic as it always was.
// The block grows when a stream needs more.
uint64_t InitialOutputBytes(int level, bool colour, DWORD commentBytes) {
  uint32_t samples = colour ? (uint32_t)state.rect.w * 3u * (uint32_t)state.rect.h
                            : (uint32_t)state.rect.w * (uint32_t)state.rect.h;
  static const uint32_t kDivisor[6] = {1, 1, 7, 15, 25, 40};
  uint32_t estimate = level <= 1 ? samples : samples * 4u / kDivisor[level];
  return (uint64_t)commentBytes + 1024 + std::max<uint32_t>(32768, estimate);
}

// ---- Samples -------------------------------------------------------------------------

// Level-shifted YCbCr (JFIF weights scaled by 256) of `count` pixels (8 or 16);
// each result is in -128..127. Every intermediate fits 16 bits: the luma sum is
// at most 65408 unsigned, and each chroma sum lies in -32640..32767 whatever
// order its terms are added in, so 16-bit lanes compute them exactly.
void ConvertRow(const int16_t* b, const int16_t* g, const int16_t* r, int16_t* y, int16_t* cb,
                int16_t* cr, int count) {
#if defined(__SSE2__)
  const __m128i k77 = _mm_set1_epi16(77), k150 = _mm_set1_epi16(150), k29 = _mm_set1_epi16(29);
  const __m128i k128 = _mm_set1_epi16(128), k127 = _mm_set1_epi16(127);
  const __m128i k85 = _mm_set1_epi16(85), k43 = _mm_set1_epi16(43);
  const __m128i k107 = _mm_set1_epi16(107), k21 = _mm_set1_epi16(21);
  for (int j = 0; j < count; j += 8) {
    __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
    __m128i G = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + j));
    __m128i R = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + j));
    __m128i luma = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(R, k77), _mm_mullo_epi16(G, k150)),
                                 _mm_add_epi16(_mm_mullo_epi16(B, k29), k128));
    luma = _mm_sub_epi16(_mm_srli_epi16(luma, 8), k128);
    __m128i blue = _mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(B, 7), k127),
                                 _mm_add_epi16(_mm_mullo_epi16(G, k85), _mm_mullo_epi16(R, k43)));
    __m128i red = _mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(R, 7), k127),
                                _mm_add_epi16(_mm_mullo_epi16(G, k107), _mm_mullo_epi16(B, k21)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + j), luma);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + j), _mm_srai_epi16(blue, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + j), _mm_srai_epi16(red, 8));
  }
#else
  for (int j = 0; j < count; j++) {
    y[j] = (int16_t)(((77 * r[j] + 150 * g[j] + 29 * b[j] + 128) >> 8) - 128);
    cb[j] = (int16_t)((128 * b[j] - 85 * g[j] - 43 * r[j] + 127) >> 8);
    cr[j] = (int16_t)((128 * r[j] - 107 * g[j] - 21 * b[j] + 127) >> 8);
  }
#endif
}

const BYTE* SourceRow(int rectRow) {
  const EncodeSource& s = state.source;
  return s.bits + (ptrdiff_t)(s.height - 1 - (state.rect.y + rectRow)) * s.stride;
}

// Rows below the rectangle repeat the last row filled.
void PadRows(int16_t* plane, int rows) {
  for (int i = rows; i < state.mcuHeight; i++) memcpy(plane + i * 16, plane + (i - 1) * 16, 32);
}

// Blue, green and red of one MCU row; columns right of the rectangle repeat the
// last pixel inside it.
void ReadColourRow(const BYTE* row, int columns, int16_t* b, int16_t* g, int16_t* r) {
  if (state.source.bitCount == 24) {
    const BYTE* p = row + (ptrdiff_t)(state.rect.x + state.mcuX) * 3;
    for (int j = 0; j < columns; j++, p += 3) {
      b[j] = p[0];
      g[j] = p[1];
      r[j] = p[2];
    }
  } else {
    const BYTE* p = row + state.rect.x + state.mcuX;
    for (int j = 0; j < columns; j++) {
      const RGBQUAD& c = state.colours[p[j]];
      b[j] = c.rgbBlue;
      g[j] = c.rgbGreen;
      r[j] = c.rgbRed;
    }
  }
  for (int j = columns; j < state.mcuWidth; j++) {
    b[j] = b[columns - 1];
    g[j] = g[columns - 1];
    r[j] = r[columns - 1];
  }
}

void FillColourPlanes() {
  const int columns = std::min(state.mcuWidth, state.rect.w - state.mcuX);
  const int rows = std::min(state.mcuHeight, state.rect.h - state.mcuY);
  // All rows are read before any is converted, so that the vector loads of the
  // conversion do not wait on the byte-by-byte stores just made.
  int16_t b[16 * 16], g[16 * 16], r[16 * 16];
  for (int i = 0; i < rows; i++) {
    ReadColourRow(SourceRow(state.mcuY + i), columns, b + i * 16, g + i * 16, r + i * 16);
  }
  for (int i = 0; i < rows; i++) {
    ConvertRow(b + i * 16, g + i * 16, r + i * 16, state.planes[0] + i * 16,
               state.planes[1] + i * 16, state.planes[2] + i * 16, state.mcuWidth);
  }
  for (int16_t* plane : state.planes) PadRows(plane, rows);
}

void FillGreyPlane() {
  const int columns = std::min(8, state.rect.w - state.mcuX);
  const int rows = std::min(8, state.rect.h - state.mcuY);
  const bool fromTable = state.source.colours != nullptr;
  for (int i = 0; i < rows; i++) {
    const BYTE* p = SourceRow(state.mcuY + i) + state.rect.x + state.mcuX;
    int16_t* samples = state.planes[0] + i * 16;
    for (int j = 0; j < columns; j++) {
      int value = fromTable ? state.colours[p[j]].rgbBlue : p[j];
      samples[j] = (int16_t)(value - 128);
    }
    for (int j = columns; j < 8; j++) samples[j] = samples[columns - 1];
  }
  PadRows(state.planes[0], rows);
}

// Copies the 8x8 area at (row, column) of a plane into a block.
void CutBlock(const int16_t* plane, int row, int column, int16_t* block) {
  for (int i = 0; i < 8; i++) memcpy(block + i * 8, plane + (row + i) * 16 + column, 16);
}

// Chroma averaged over horizontal pairs (sampling 2) on the signed samples.
void DownsamplePairs(const int16_t* plane, int16_t* block) {
  for (int i = 0; i < 8; i++) {
    const int16_t* s = plane + i * 16;
    for (int j = 0; j < 8; j++) block[i * 8 + j] = (int16_t)((s[2 * j] + s[2 * j + 1] + 1) >> 1);
  }
}

// Chroma averaged over 2x2 squares (sampling 4) on the signed samples.
void DownsampleSquares(const int16_t* plane, int16_t* block) {
  for (int i = 0; i < 8; i++) {
    const int16_t* s0 = plane + 2 * i * 16;
    const int16_t* s1 = s0 + 16;
    for (int j = 0; j < 8; j++) {
      block[i * 8 + j] =
          (int16_t)((s0[2 * j] + s0[2 * j + 1] + s1[2 * j] + s1[2 * j + 1] + 2) >> 2);
    }
  }
}

// Cuts the MCU's planes into its blocks in coding order; returns the luma count.
int CutColourBlocks() {
  const int16_t* yPlane = state.planes[0];
  switch (state.sampling) {
    case 1:
      CutBlock(yPlane, 0, 0, state.blocks[0]);
      CutBlock(state.planes[1], 0, 0, state.blocks[1]);
      CutBlock(state.planes[2], 0, 0, state.blocks[2]);
      return 1;
    case 2:
      CutBlock(yPlane, 0, 0, state.blocks[0]);
      CutBlock(yPlane, 0, 8, state.blocks[1]);
      DownsamplePairs(state.planes[1], state.blocks[2]);
      DownsamplePairs(state.planes[2], state.blocks[3]);
      return 2;
    default:
      CutBlock(yPlane, 0, 0, state.blocks[0]);
      CutBlock(yPlane, 0, 8, state.blocks[1]);
      CutBlock(yPlane, 8, 0, state.blocks[2]);
      CutBlock(yPlane, 8, 8, state.blocks[3]);
      DownsampleSquares(state.planes[1], state.blocks[4]);
      DownsampleSquares(state.planes[2], state.blocks[5]);
      return 4;
  }
}

int EncodeColourMcu() {
  FillColourPlanes();
  const int lumaBlocks = CutColourBlocks();
  const CodeTables& codes = Codes();
  for (int b = 0; b < lumaBlocks + 2; b++) ForwardDct(state.blocks[b]);
  for (int b = 0; b < lumaBlocks; b++) {
    int result = EncodeBlock(state.blocks[b], state.luma, codes.lumaDc, codes.lumaAc,
                             &state.predictor[0]);
    if (result != Ok) return result;
  }
  for (int c = 1; c <= 2; c++) {
    int result = EncodeBlock(state.blocks[lumaBlocks + c - 1], state.chroma, codes.chromaDc,
                             codes.chromaAc, &state.predictor[c]);
    if (result != Ok) return result;
  }
  return Ok;
}

int EncodeGreyMcu() {
  FillGreyPlane();
  CutBlock(state.planes[0], 0, 0, state.blocks[0]);
  ForwardDct(state.blocks[0]);
  const CodeTables& codes = Codes();
  return EncodeBlock(state.blocks[0], state.luma, codes.lumaDc, codes.lumaAc, &state.predictor[0]);
}

}  // namespace

// ---- The encode ---------------------------------------------------------------------------

int StartEncode(const EncodeSource& source, const EncodeRect& rect, EncodeKind kind) {
  state.source = source;
  if (source.colours != nullptr) {
    memcpy(state.colours, source.colours, sizeof state.colours);
    state.source.colours = state.colours;
  }
  state.rect = rect;
  state.kind = kind;
  state.sampling = SamplingSetting();

  const int level = QualityLevel();
  const QualityTables tables = TablesOfLevel(level);
  state.luma = MakeQuantiser(tables.luma);
  state.chroma = MakeQuantiser(tables.chroma);
  const int limit = tables.coefficientLimit;
  state.acMask = (limit >= 64 ? ~(uint64_t)0 : ((uint64_t)1 << limit) - 1) & ~(uint64_t)1;

  const bool colour = kind == EncodeKind::Colour;
  state.mcuWidth = colour && state.sampling != 1 ? 16 : 8;
  state.mcuHeight = colour && state.sampling == 4 ? 16 : 8;
  state.mcuColumns = (rect.w + state.mcuWidth - 1) / state.mcuWidth;
  state.mcuRows = (rect.h + state.mcuHeight - 1) / state.mcuHeight;
  state.mcuCount = (int64_t)state.mcuColumns * state.mcuRows;
  state.mcusDone = 0;
  state.mcuX = state.mcuY = 0;
  state.predictor[0] = state.predictor[1] = state.predictor[2] = 0;
  state.bitBuffer = 0;
  state.bitCount = 0;
  state.staged = 0;

  const DWORD commentBytes = PendingCommentBytes();
  const uint64_t size = InitialOutputBytes(level, colour, commentBytes);
  state.output = size <= kMaxOutputBytes ? GlobalAlloc(GHND, (SIZE_T)size) : nullptr;
  if (state.output == nullptr) return OutOfMemory;
  state.out = static_cast<BYTE*>(GlobalLock(state.output));
  if (state.out == nullptr) {
    GlobalFree(state.output);
    state.output = nullptr;
    return OutOfMemory;
  }
  state.outSize = size;
  state.written = WriteHeaders(state.out, commentBytes);
  return Ok;
}

int EncodeNextMcu() {
  int result = state.kind == EncodeKind::Colour ? EncodeColourMcu() : EncodeGreyMcu();
  if (result != Ok) return result;
  state.mcusDone++;
  state.mcuX += state.mcuWidth;
  if (state.mcuX >= state.mcuColumns * state.mcuWidth) {
    state.mcuX = 0;
    state.mcuY += state.mcuHeight;
  }
  return Ok;
}

HGLOBAL OutputBlock() { return state.output; }

bool AllMcusDone() { return state.mcusDone >= state.mcuCount; }
int64_t McusDone() { return state.mcusDone; }
int64_t McuCount() { return state.mcuCount; }

int FinishEncode(HGLOBAL* block, DWORD* length) {
  FlushBits();
  state.staging[state.staged++] = 0xFF;  // EOI, a marker: not stuffed
  state.staging[state.staged++] = 0xD9;
  int result = FlushStaging();
  if (result != Ok) return result;
  GlobalUnlock(state.output);
  *block = state.output;
  *length = (DWORD)state.written;
  state.output = nullptr;
  state.out = nullptr;
  return Ok;
}

void AbandonEncode() {
  if (state.output == nullptr) return;
  GlobalUnlock(state.output);
  GlobalFree(state.output);
  state.output = nullptr;
  state.out = nullptr;
}

}  // namespace jpeg
}  // namespace rastra
