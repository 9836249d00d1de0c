#include "rastra/jpeg/encoder_huffman.h"

#include <string.h>

#include <algorithm>

#if !defined(__SSE2__)
#error "the encoder's kernels are written for SSE2, which every target has"
#endif
#include <emmintrin.h>

#include "rastra/core/status.h"
#include "rastra/jpeg/tables.h"

namespace rastra {
namespace jpeg {
namespace encoder {

// ---- Huffman code tables -----------------------------------------------------

namespace {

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

}  // namespace

// Built on first use, after the specs (in another file) are surely initialised.
const CodeTables& Codes() {
  static const CodeTables codes = {BuildCodeTable(kLumaDcSpec), BuildCodeTable(kChromaDcSpec),
                                   BuildCodeTable(kLumaAcSpec), BuildCodeTable(kChromaAcSpec)};
  return codes;
}

// ---- Quantisation --------------------------------------------------------------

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

namespace {

// Rounds half away from zero: (z + h) / q for positive z, (z - h) / q for negative.
inline int Quantise(int z, const Quantiser& q, int k) {
  if (z == 0) return 0;
  uint32_t magnitude = (uint32_t)(z < 0 ? -z : z) + q.half[k];
  int quotient = (int)((magnitude * q.reciprocal[k]) >> 20);
  return z < 0 ? -quotient : quotient;
}

}  // namespace

uint64_t NonzeroMask(const int16_t* coefficients, const Quantiser& q) {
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
}

uint64_t NonzeroMaskScalar(const int16_t* coefficients, const Quantiser& q) {
  uint64_t mask = 0;
  for (int n = 0; n < 64; n++) {
    int z = coefficients[n];
    if ((z < 0 ? -z : z) > q.zeroBound[n]) mask |= (uint64_t)1 << n;
  }
  return mask;
}

namespace {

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

}  // namespace

int FlushStaging() {
  int result = AppendOutput(state.staging, (size_t)state.staged);
  state.staged = 0;
  return result;
}

namespace {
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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace encoder
}  // namespace jpeg
}  // namespace rastra
