#include "rastra/jpeg/encoder_huffman.h"

#include <string.h>

#include <algorithm>

#if !defined(__SSE2__)
#error "the encoder's kernels are written for SSE2, which every target has"
#endif
#include <emmintrin.h>

#include "rastra/core/simd_level.h"
#include "rastra/core/status.h"
#include "rastra/jpeg/encoder_avx2.h"
#include "rastra/jpeg/tables.h"

namespace rastra {
namespace jpeg {
namespace encoder {

// ---- Huffman code tables -----------------------------------------------------

namespace {

// Canonical codes from the code-length counts (T.81 Annex C): codes of one length
// are consecutive, and each longer length continues from the shorter one doubled.
CodeTable BuildCodeTable(const HuffmanCodes& description) {
  CodeTable table = {};
  unsigned code = 0;
  int symbol = 0;
  for (int length = 1; length <= 16; length++) {
    for (int i = 0; i < description.counts[length - 1]; i++) {
      uint8_t value = description.symbols[symbol++];
      table.codeAndLength[value] = code++ << 8 | (uint32_t)length;
    }
    code <<= 1;
  }
  return table;
}

}  // namespace

// Built on first use, after the code tables (in another file) are surely initialised.
const CodeTables& Codes() {
  static const CodeTables codes = {BuildCodeTable(kLumaDcCodes), BuildCodeTable(kChromaDcCodes),
                                   BuildCodeTable(kLumaAcCodes), BuildCodeTable(kChromaAcCodes)};
  return codes;
}

// ---- Quantisation --------------------------------------------------------------

Quantiser MakeQuantiser(const uint8_t* natural) {
  Quantiser q;
  for (int k = 0; k < 64; k++) q.value[k] = natural[kZigzagToNatural[k]];
  for (int n = 0; n < 64; n++) {
    const uint32_t reciprocal = (1u << 20) / natural[n] + 1;
    q.half[n] = (uint16_t)(natural[n] / 2);
    q.reciprocalHigh[n] = (uint16_t)(reciprocal >> 16);
    q.reciprocalLow[n] = (uint16_t)(reciprocal & 0xFFFF);
  }
  return q;
}

namespace {

inline __m128i Load8(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }
inline void Store8(void* at, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(at), v); }

// Eight quotients of |z| + q/2 by q (see Quantiser), and their value bits.
inline void Quantise8(__m128i z, const Quantiser& q, int n, __m128i* magnitude, __m128i* bits) {
  const __m128i sign = _mm_srai_epi16(z, 15);
  const __m128i m =
      _mm_add_epi16(_mm_max_epi16(z, _mm_sub_epi16(_mm_setzero_si128(), z)), Load8(q.half + n));
  const __m128i quotient =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(m, Load8(q.reciprocalHigh + n)),
                                   _mm_mulhi_epu16(m, Load8(q.reciprocalLow + n))),
                     4);
  *magnitude = quotient;
  *bits = _mm_xor_si128(quotient, sign);
}

}  // namespace

void QuantiseBlock(const int16_t* coefficients, const Quantiser& q, QuantisedBlock* out) {
  uint64_t zero = 0;
  for (int n = 0; n < 64; n += 16) {
    __m128i m0, m1, b0, b1;
    Quantise8(Load8(coefficients + n), q, n, &m0, &b0);
    Quantise8(Load8(coefficients + n + 8), q, n + 8, &m1, &b1);
    Store8(out->magnitude + n, m0);
    Store8(out->magnitude + n + 8, m1);
    Store8(out->bits + n, b0);
    Store8(out->bits + n + 8, b1);
    const __m128i none = _mm_setzero_si128();
    __m128i isZero = _mm_packs_epi16(_mm_cmpeq_epi16(m0, none), _mm_cmpeq_epi16(m1, none));
    zero |= (uint64_t)(uint32_t)_mm_movemask_epi8(isZero) << n;
  }
  out->nonzero = ~zero;
}

// Rounds half away from zero: (|z| + q/2) / q with the sign of z.
void QuantiseBlockScalar(const int16_t* coefficients, const Quantiser& q, QuantisedBlock* out) {
  out->nonzero = 0;
  for (int n = 0; n < 64; n++) {
    const int z = coefficients[n];
    const uint32_t reciprocal = (uint32_t)q.reciprocalHigh[n] << 16 | q.reciprocalLow[n];
    const uint32_t quotient = ((uint32_t)(z < 0 ? -z : z) + q.half[n]) * reciprocal >> 20;
    out->magnitude[n] = (uint16_t)quotient;
    // Negative values are coded as value - 1, the complement of the magnitude.
    out->bits[n] = (uint16_t)(z < 0 ? ~quotient : quotient);
    if (quotient != 0) out->nonzero |= (uint64_t)1 << n;
  }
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
int AppendOutput(EncodeState& state, const BYTE* bytes, size_t count) {
  uint64_t needed = state.written + count;
  if (needed > state.outSize) {
    uint64_t size =
        std::max<uint64_t>(needed, std::min<uint64_t>(state.outSize * 2, kMaxBlockSize));
    if (size > (uint64_t)kMaxBlockSize) return OutOfMemory;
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

int FlushStaging(EncodeState& state) {
  int result = AppendOutput(state, state.staging, (size_t)state.staged);
  state.staged = 0;
  return result;
}

namespace {
// ---- Bit packing -------------------------------------------------------------------

// The accumulator and the staging position of the running encode, in locals
// while a block is coded (the staging buffer's bytes may alias any state). The
// pending bits sit in the low `count` bits of the accumulator; what lies above
// them is ignored.
struct WriterPosition {
  EncodeState& state;
  int count;
  BYTE* out;

  explicit WriterPosition(EncodeState& s)
      : state(s), count(s.bitCount), out(s.staging + s.staged) {}
  void Commit(uint64_t bits) const {
    state.bitBuffer = bits;
    state.bitCount = count;
    state.staged = (int)(out - state.staging);
  }
  // Stages the `bytes` low bytes of `word`, most significant first, stuffing a 0
  // after every FF (not a marker).
  inline void StageBytes(uint32_t word, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
      const BYTE byte = (BYTE)(word >> shift);
      *out++ = byte;
      if (byte == 0xFF) *out++ = 0;
    }
  }
};

// 64-bit registers: a 64-bit accumulator, staged 32 bits at a time, so that a
// code and its value bits go in with one shift.
struct BitWriter64 : WriterPosition {
  uint64_t bits = state.bitBuffer;

  explicit BitWriter64(EncodeState& s) : WriterPosition(s) {}

  void Commit() const { WriterPosition::Commit(bits); }

  // The code `code` (`length` bits) followed by the low `size` bits of `value`.
  inline void PutCode(uint32_t code, int length, uint32_t value, int size) {
    bits = (bits << (length + size)) | (code << size) | (value & ((1u << size) - 1));
    count += length + size;
    if (count >= 32) StageWord();
  }

  // Most words have no FF byte and go out in one store.
  inline void StageWord() {
    count -= 32;
    const uint32_t word = (uint32_t)(bits >> count);
    const uint32_t inverted = ~word;
    if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
      const uint32_t big = __builtin_bswap32(word);
      memcpy(out, &big, 4);
      out += 4;
      return;
    }
    StageBytes(word, 4);
  }
};

// 32-bit registers: 64-bit shifts would take register pairs, so a 32-bit
// accumulator holding fewer than 16 pending bits between puts of at most 16,
// staged 16 bits at a time; a code and its value bits go in together when they
// fit 16 bits, which most do.
struct BitWriter32 : WriterPosition {
  uint32_t bits = (uint32_t)state.bitBuffer;

  explicit BitWriter32(EncodeState& s) : WriterPosition(s) {}

  void Commit() const { WriterPosition::Commit(bits); }

  inline void PutCode(uint32_t code, int length, uint32_t value, int size) {
    value &= (1u << size) - 1;
    if (length + size <= 16) {
      Put((code << size) | value, length + size);
    } else {
      Put(code, length);
      Put(value, size);
    }
  }

  inline void Put(uint32_t value, int length) {
    bits = (bits << length) | value;
    count += length;
    if (count >= 16) {
      count -= 16;
      const uint32_t half = (bits >> count) & 0xFFFF;
      if ((half & 0xFF) != 0xFF && (half >> 8) != 0xFF) {
        out[0] = (BYTE)(half >> 8);
        out[1] = (BYTE)half;
        out += 2;
      } else {
        StageBytes(half, 2);
      }
    }
  }
};

#if UINTPTR_MAX > 0xFFFFFFFFu
using BitWriter = BitWriter64;
#else
using BitWriter = BitWriter32;
#endif

inline void StageByte(EncodeState& state, unsigned byte) {
  state.staging[state.staged++] = (BYTE)byte;
  if (byte == 0xFF) state.staging[state.staged++] = 0;  // not a marker
}

}  // namespace

void FlushBits(EncodeState& state) {
  while (state.bitCount >= 8) {
    state.bitCount -= 8;
    StageByte(state, (unsigned)(state.bitBuffer >> state.bitCount) & 0xFF);
  }
  if (state.bitCount > 0) {
    int padding = 8 - state.bitCount;
    unsigned byte = (unsigned)(state.bitBuffer << padding) | ((1u << padding) - 1);
    StageByte(state, byte & 0xFF);
  }
  state.bitCount = 0;
}

namespace {

// ---- Huffman coding ------------------------------------------------------------------

// Number of significant bits of a magnitude (0 for 0).
inline int SizeOf(unsigned magnitude) { return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude); }

// Position of the lowest set bit of a non-zero mask: by halves where registers
// are 32 bits wide, since a 64-bit count there is a library call.
inline int LowestBit(uint64_t mask) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  return __builtin_ctzll(mask);
#else
  const uint32_t low = (uint32_t)mask;
  return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz((uint32_t)(mask >> 32));
#endif
}

// The code of `symbol` followed by the low `size` bits of `value`.
inline void PutSymbol(BitWriter& writer, const CodeTable& table, int symbol, unsigned value,
                      int size) {
  const uint32_t entry = table.codeAndLength[symbol];
  writer.PutCode(entry >> 8, (int)(entry & 0xFF), value, size);
}

// The quantised AC values in zig-zag order; positions at or beyond the
// coefficient limit count as zero.
int CodeAc(BitWriter& writer, const QuantisedBlock& block, const CodeTable& ac) {
  uint64_t pending = ToZigzagOrder(block.nonzero) & writer.state.acMask;
  int last = 0;
  while (pending != 0) {
    const int k = LowestBit(pending);
    pending &= pending - 1;
    int run = k - last - 1;
    last = k;
    for (; run > 15; run -= 16) PutSymbol(writer, ac, 0xF0, 0, 0);  // ZRL: sixteen zeros
    const int n = kZigzagToNatural[k];
    const int size = SizeOf(block.magnitude[n]);
    if (size > 10) return JpegCoefficientTooLarge;
    PutSymbol(writer, ac, run * 16 + size, block.bits[n], size);
  }
  if (last != 63) PutSymbol(writer, ac, 0x00, 0, 0);  // EOB
  return Ok;
}

}  // namespace

// The quantisation kernel, one per level (rastra/core/simd_level.h).
using Quantise = void (*)(const int16_t* coefficients, const Quantiser& q, QuantisedBlock* out);
constexpr Quantise kQuantiseScalar = QuantiseBlockScalar, kQuantiseSse2 = QuantiseBlock,
                   kQuantiseAvx2 = QuantiseBlockAvx2;
const KernelTables<Quantise> kQuantise(kQuantiseScalar, kQuantiseSse2, kQuantiseAvx2);

// Codes one transformed block. DC differences may need 11 bits; the AC tables
// have codes for sizes 1..10 only.
int EncodeBlock(EncodeState& state, const int16_t* coefficients, const Quantiser& q,
                const CodeTable& dc, const CodeTable& ac, int16_t* predictor) {
  QuantisedBlock block;
  kQuantise()(coefficients, q, &block);
  const int value = coefficients[0] < 0 ? -(int)block.magnitude[0] : block.magnitude[0];
  const int diff = value - *predictor;
  *predictor = (int16_t)value;
  const int size = SizeOf((unsigned)(diff < 0 ? -diff : diff));
  if (size > 11) return JpegCoefficientTooLarge;
  BitWriter writer(state);
  // Negative differences are coded as diff - 1.
  PutSymbol(writer, dc, size, (unsigned)(diff < 0 ? diff - 1 : diff), size);
  const int result = CodeAc(writer, block, ac);
  writer.Commit();
  if (result != Ok) return result;
  if (state.staged >= kStagingFlush) return FlushStaging(state);
  return Ok;
}

}  // namespace encoder
}  // namespace jpeg
}  // namespace rastra
