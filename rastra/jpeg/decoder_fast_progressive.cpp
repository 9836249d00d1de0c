#include "rastra/jpeg/decoder_fast_progressive.h"

#include <string.h>

#include <array>

#include <emmintrin.h>

#include "rastra/core/simd_level.h"
#include "rastra/jpeg/decoder_fast_bits.h"
#include "rastra/jpeg/tables.h"

namespace rastra {
namespace jpeg {

using namespace fast;

namespace {

// How many MCUs ahead the store is fetched (as the exact decoder does).
constexpr int kPrefetchMcus = 4;

// A value shifted left by Al, kept to 16 bits as the exact decoder keeps it.
inline int16_t Shifted(int value, int al) {
  return (int16_t)(uint16_t)((uint32_t)(uint16_t)value << al);
}

// For each byte of a natural-order mask (one bit per coefficient), the same bits
// at their zig-zag positions.
struct ZigzagMasks {
  uint64_t bits[8][256];
};

constexpr ZigzagMasks MakeZigzagMasks() {
  ZigzagMasks masks{};
  for (int byte = 0; byte < 8; byte++)
    for (int value = 0; value < 256; value++)
      for (int bit = 0; bit < 8; bit++)
        if (value >> bit & 1) masks.bits[byte][value] |= 1ull << kNaturalToZigzag[8 * byte + bit];
  return masks;
}

constexpr ZigzagMasks kZigzagMasks = MakeZigzagMasks();

using NonzeroNatural = FastProgressive::NonzeroNatural;

// Which coefficients of a block are nonzero, one bit per natural index.
uint64_t NonzeroNaturalScalar(const int16_t* block) {
  uint64_t natural = 0;
  for (int n = 0; n < 64; n++) natural |= (uint64_t)(block[n] != 0) << n;
  return natural;
}

// NonzeroNaturalScalar becomes: sixteen comparisons at a time, their bytes' top bits
// gathered by pmovmskb.
uint64_t NonzeroNaturalSse2(const int16_t* block) {
  uint64_t natural = 0;
  const __m128i zero = _mm_setzero_si128();
  for (int n = 0; n < 64; n += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + n));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + n + 8));
    __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    natural |= (uint64_t)(uint16_t)~_mm_movemask_epi8(zeros) << n;
  }
  return natural;
}

// The fast progressive reader's one kernel, per level (rastra/core/simd_level.h).
struct FastProgressiveKernels {
  NonzeroNatural nonzeroNatural;
};
constexpr FastProgressiveKernels kScalarKernels = {NonzeroNaturalScalar};
constexpr FastProgressiveKernels kSse2Kernels = {NonzeroNaturalSse2};
const KernelTables<FastProgressiveKernels> kKernels(kScalarKernels, kSse2Kernels, kSse2Kernels);

// Which coefficients of a block (natural order) are nonzero, one bit per zig-zag
// position, by `kernel`, the one in force, which the reader takes when it starts.
// The SSE2 kernel (both targets' baseline) is called inline: a call for each block
// of an end-of-band run measured 5 % of a progressive decode.
inline uint64_t NonzeroZigzag(NonzeroNatural kernel, const int16_t* block) {
  uint64_t natural = kernel == NonzeroNaturalSse2 ? NonzeroNaturalSse2(block) : kernel(block);
  uint64_t zigzag = 0;
  for (int byte = 0; byte < 8; byte++)
    zigzag |= kZigzagMasks.bits[byte][(natural >> 8 * byte) & 0xFF];
  return zigzag;
}

bool NamesComponentTwice(const ScanHeader& scan) {
  for (int i = 0; i < scan.count; i++)
    for (int j = 0; j < i; j++)
      if (scan.component[i] == scan.component[j]) return true;
  return false;
}

bool InRaster(const DecoderState& state) {
  return state.layout->kind != LayoutKind::Grey && state.scan.count == 1 &&
         state.layout->count[state.scan.component[0]] > 1;
}

size_t Margin(const DecoderState& state) {
  return kBlockWorstBytes * (size_t)ScanBlocksPerMcu(state) + kMinimumUnread + kLoadReach;
}

// Whether the scan's parameters are those of a scan the fast path decodes, with
// the tables it names defined.
bool Decodable(const DecoderState& state) {
  const ScanHeader& scan = state.scan;
  if (scan.count < 1 || scan.count > 4 || scan.al > 13 || NamesComponentTwice(scan)) return false;
  if (scan.ss == 0) {
    if (scan.se != 0) return false;
    if (scan.ah != 0) return true;
    for (int i = 0; i < scan.count; i++)
      if (!(state.dcMask >> scan.dcTable[i] & 1)) return false;
    return true;
  }
  return scan.count == 1 && scan.ss <= scan.se && scan.se <= 63 &&
         (state.acMask >> scan.acTable[0] & 1);
}

}  // namespace

bool FastProgressive::Usable(const DecoderState& state) {
  // Four-component frames take the exact reader alone.
  if (state.stop || state.dataEnded || state.components == 4 || !Decodable(state)) return false;
  // The exact reader may hold up to eight bytes ahead of its logical offset.
  return state.size >= state.offset + Margin(state) + 8;
}

FastProgressive::FastProgressive(DecoderState& state, const uint8_t* data, int16_t* store)
    : state_(state),
      data_(data),
      store_(store),
      size_(state.size),
      margin_(Margin(state)),
      layout_(*state.layout),
      ss_(state.scan.ss),
      se_(state.scan.se),
      al_(state.scan.al),
      ac_(&state.ac[state.scan.acTable[0] & 3]),
      eobRun_(state.eobRun),
      nonzeroNatural_(kKernels().nonzeroNatural) {
  const ScanHeader& scan = state.scan;
  if (scan.ah == 0)
    kind_ = scan.ss == 0 ? Kind::DcFirst : Kind::AcFirst;
  else
    kind_ = scan.ss == 0 ? Kind::DcRefine : Kind::AcRefine;
  for (int i = 0; i < 4; i++) dc_[i] = &state.dc[scan.dcTable[i] & 3];
  raster_ = InRaster(state);
  int c = scan.component[0];
  int width = (state.width * layout_.ch[c] + layout_.h - 1) / layout_.h;
  int height = (state.height * layout_.cv[c] + layout_.v - 1) / layout_.v;
  rasterColumns_ = (width + 7) / 8;
  rasterTotal_ = rasterColumns_ * ((height + 7) / 8);
  rasterH_ = layout_.ch[c];
  rasterV_ = layout_.cv[c];
  rasterFirst_ = layout_.first[c];
  rasterComponent_ = c;
  cursor_ = Cursor{};
  cursor_.index = state.raster;
  if (raster_) {
    int index = state.raster;
    cursor_.row = index / rasterColumns_;
    cursor_.column = index % rasterColumns_;
    cursor_.mcuRow = cursor_.row / rasterV_;
    cursor_.blockRow = cursor_.row % rasterV_;
    cursor_.mcuColumn = cursor_.column / rasterH_;
    cursor_.blockColumn = cursor_.column % rasterH_;
  }
  HandBackAhead(state);
  entry_ = state.offset;
  bits_ = {FromReader(state.reader.bits), state.reader.count, state.offset};
  memcpy(predictor_, state.predictor, sizeof(predictor_));
}

inline void FastProgressive::Step(Cursor& cursor) const {
  cursor.index++;
  if (++cursor.column == rasterColumns_) {
    cursor.column = cursor.mcuColumn = cursor.blockColumn = 0;
    cursor.row++;
    if (++cursor.blockRow == rasterV_) {
      cursor.blockRow = 0;
      cursor.mcuRow++;
    }
    return;
  }
  if (++cursor.blockColumn == rasterH_) {
    cursor.blockColumn = 0;
    cursor.mcuColumn++;
  }
}

// The raster blocks of one scan MCU: up to an MCU's worth of the component's
// blocks; none once the grid is done.
inline int FastProgressive::RasterBlocks(Unit* units) {
  int n = 0;
  for (; n < rasterH_ * rasterV_ && cursor_.index < rasterTotal_; n++) {
    int mcu = cursor_.mcuRow * state_.mcuColumns + cursor_.mcuColumn;
    int block = rasterFirst_ + cursor_.blockRow * rasterH_ + cursor_.blockColumn;
    units[n] = {store_ + ((ptrdiff_t)mcu * layout_.blocks + block) * 64, rasterComponent_, dc_[0]};
    Step(cursor_);
  }
  return n;
}

// The blocks scan MCU m decodes, in the exact decoder's order.
inline int FastProgressive::UnitBlocks(int m, Unit* units) {
  int16_t* mcu = store_ + (ptrdiff_t)m * layout_.blocks * 64;
  if (layout_.kind == LayoutKind::Grey) {
    units[0] = {mcu, 0, dc_[0]};
    return 1;
  }
  if (raster_) return RasterBlocks(units);
  int n = 0;
  for (int i = 0; i < state_.scan.count; i++) {
    int c = state_.scan.component[i];
    for (int b = 0; b < layout_.count[c]; b++)
      units[n++] = {mcu + (layout_.first[c] + b) * 64, c, dc_[i]};
  }
  return n;
}

// Refinement scans take the restart marker before the block that begins the scan
// MCU it precedes; the exact reader does that.
bool FastProgressive::RestartDue(int scanMcu) const {
  int interval = state_.restartInterval;
  return interval > 0 && scanMcu > 0 && scanMcu % interval == 0;
}

inline bool FastProgressive::DcFirst(int16_t* block, const Unit& unit, FastBits& bits) {
  RefillBeforeCode(bits.buffer, bits.count, bits.pos, data_, marker_);
  int s = Symbol(*unit.dc, bits.buffer, bits.count);
  if (s < 0 || s > 16) return false;
  int16_t& predictor = predictor_[unit.component];
  if (s > 0) {
    RefillFor(s, bits.buffer, bits.count, bits.pos, data_, marker_);
    predictor = (int16_t)(predictor + Extend(Take(bits.buffer, bits.count, s), s));
  }
  block[0] = Shifted(predictor, al_);
  return true;
}

// Values of a first scan are written where they fall, also past Se while below 64;
// a ZRL writes nothing.
inline bool FastProgressive::AcFirst(int16_t* block, FastBits& bits) {
  BitWord buffer = bits.buffer;
  int count = bits.count;
  size_t pos = bits.pos;
  const HuffmanTable& ac = *ac_;
  for (int k = ss_; k <= se_; k++) {
    RefillBeforeCode(buffer, count, pos, data_, marker_);
    uint32_t entry = ac.combined[buffer >> (kWordBits<BitWord> - kCombinedBits)];
    if (entry & 31) {
      int length = (int)(entry & 31);
      buffer <<= length;
      count -= length;
      if (entry & kCombinedEob) break;
      k += (int)(entry >> 5) & 31;
      int value = (int16_t)(entry >> 16);
      if (value != 0 && k < 64) block[kZigzagToNatural[k]] = Shifted(value, al_);
      continue;
    }
    int rs = Symbol(ac, buffer, count);
    if (rs < 0) return false;
    int r = rs >> 4, s = rs & 15;
    if (s == 0) {
      if (r == 15) {
        k += 15;
        continue;
      }
      // An end-of-band run of 2^r + r bits blocks, this one the first.
      RefillFor(r, buffer, count, pos, data_, marker_);
      eobRun_ = (1 << r) - 1 + (r > 0 ? (int)Take(buffer, count, r) : 0);
      break;
    }
    k += r;
    RefillFor(s, buffer, count, pos, data_, marker_);
    uint32_t value = Take(buffer, count, s);
    if (k < 64) block[kZigzagToNatural[k]] = Shifted(Extend(value, s), al_);
  }
  bits = {buffer, count, pos};
  return true;
}

namespace {

// A nonzero coefficient's correction bit: when set, the coefficient grows in
// magnitude by 2^Al unless it has that bit already.
inline void Correct(int16_t& coefficient, BitWord& buffer, int& count, size_t& pos,
                    const uint8_t* data, bool& marker, int p1) {
  if (count == 0) Refill(buffer, count, pos, data, marker);
  if (Take(buffer, count, 1) && (coefficient & p1) == 0)
    coefficient = (int16_t)(coefficient + (coefficient >= 0 ? p1 : -p1));
}

}  // namespace

inline bool FastProgressive::AcRefine(int16_t* block, FastBits& bits) {
  BitWord buffer = bits.buffer;
  int count = bits.count;
  size_t pos = bits.pos;
  const HuffmanTable& ac = *ac_;
  const int p1 = 1 << al_;
  int k = ss_;
  if (eobRun_ == 0) {
    for (; k <= se_; k++) {
      RefillBeforeCode(buffer, count, pos, data_, marker_);
      int rs = Symbol(ac, buffer, count);
      if (rs < 0) return false;
      int r = rs >> 4, s = rs & 15, value = 0;
      if (s != 0) {
        // A new coefficient is always of size 1; its one bit is the sign, taken
        // without a branch (a random bit: compilers may otherwise branch on it).
        RefillFor(1, buffer, count, pos, data_, marker_);
        value = (int)Take(buffer, count, 1) * 2 * p1 - p1;
      } else if (r != 15) {
        RefillFor(r, buffer, count, pos, data_, marker_);
        eobRun_ = (1 << r) + (r > 0 ? (int)Take(buffer, count, r) : 0);
        break;
      }
      // Past r zero coefficients (ZRL: 16), correcting the nonzero ones on the way;
      // the new coefficient takes the zero position after them (a ZRL's value 0
      // leaves that one zero).
      for (; k <= se_; k++) {
        int16_t& coefficient = block[kZigzagToNatural[k]];
        if (coefficient != 0) {
          Correct(coefficient, buffer, count, pos, data_, marker_, p1);
        } else if (--r < 0) {
          coefficient = (int16_t)value;
          break;
        }
      }
    }
  }
  if (eobRun_ > 0) {
    // Inside an end-of-band run: only the corrections of the rest of the band, its
    // nonzero coefficients found by their mask.
    if (k <= se_) {
      uint64_t band = (se_ == 63 ? ~0ull : (2ull << se_) - 1) & (~0ull << k);
      for (uint64_t nonzero = NonzeroZigzag(nonzeroNatural_, block) & band; nonzero != 0;
           nonzero &= nonzero - 1)
        Correct(block[kZigzagToNatural[__builtin_ctzll(nonzero)]], buffer, count, pos, data_,
                marker_, p1);
    }
    eobRun_--;
  }
  bits = {buffer, count, pos};
  return true;
}

// One block, in place, what it held kept in `saved` first; false when the exact
// reader must take the scan MCU. *kept tells whether `saved` holds the block (an AC
// first scan's block inside an end-of-band run is left as it is; DC scans keep
// only the DC coefficient).
inline bool FastProgressive::DecodeUnit(const Unit& unit, int16_t* saved, FastBits& bits,
                                        bool* kept) {
  *kept = true;
  int16_t* block = unit.block;
  switch (kind_) {
    case Kind::DcFirst:
      saved[0] = block[0];
      return DcFirst(block, unit, bits);
    case Kind::DcRefine:
      saved[0] = block[0];
      if (bits.count == 0) Refill(bits.buffer, bits.count, bits.pos, data_, marker_);
      if (Take(bits.buffer, bits.count, 1)) block[0] = (int16_t)(block[0] | (1 << al_));
      return true;
    case Kind::AcFirst:
      if (eobRun_ > 0) {
        eobRun_--;
        *kept = false;
        return true;
      }
      memcpy(saved, block, 64 * sizeof(int16_t));
      return AcFirst(block, bits);
    case Kind::AcRefine:
      memcpy(saved, block, 64 * sizeof(int16_t));
      return AcRefine(block, bits);
  }
  return false;
}

bool FastProgressive::DecodeScanMcu(int m) {
  if (m == 0) cursor_ = Cursor{};
  Cursor cursor = cursor_;
  Unit units[kMaxBlocksPerMcu];
  int n = UnitBlocks(m, units);
  if ((kind_ == Kind::DcRefine || kind_ == Kind::AcRefine) && state_.restartInterval > 0) {
    bool due = raster_ ? false : RestartDue(m);
    for (int i = cursor.index; raster_ && i < cursor_.index && !due; i++) due = RestartDue(i);
    if (due) {
      cursor_ = cursor;
      return false;
    }
  }
  FastBits bits = bits_;
  int16_t predictor[3];
  memcpy(predictor, predictor_, sizeof(predictor));
  int eobRun = eobRun_;
  marker_ = false;
  alignas(32) int16_t saved[kMaxBlocksPerMcu][64];
  bool kept[kMaxBlocksPerMcu];
  int done = 0;
  bool ok = true;
  for (; done < n && ok; done++) {
    // The store is far larger than the caches: the same block kPrefetchMcus MCUs
    // on is asked for ahead of need.
    const int16_t* ahead = units[done].block + (ptrdiff_t)layout_.blocks * 64 * kPrefetchMcus;
    __builtin_prefetch(ahead);
    __builtin_prefetch(ahead + 32);
    ok = DecodeUnit(units[done], saved[done], bits, &kept[done]);
  }
  if (ok && !marker_) {
    bits_ = bits;
    return true;
  }
  // The scan MCU is given back as it was: no block is decoded twice within one.
  bool dcOnly = kind_ == Kind::DcFirst || kind_ == Kind::DcRefine;
  for (int j = 0; j < done; j++) {
    if (dcOnly)
      units[j].block[0] = saved[j][0];
    else if (kept[j])
      memcpy(units[j].block, saved[j], sizeof(saved[j]));
  }
  cursor_ = cursor;
  memcpy(predictor_, predictor, sizeof(predictor));
  eobRun_ = eobRun;
  return false;
}

int FastProgressive::SkipEndOfBandRun(int limit) {
  if (kind_ != Kind::AcFirst || raster_ || eobRun_ <= 0) return 0;
  int skip = eobRun_ < limit ? eobRun_ : limit;
  eobRun_ -= skip;
  return skip;
}

void FastProgressive::Commit() {
  StoreFastBits(state_, data_, entry_, bits_);
  memcpy(state_.predictor, predictor_, sizeof(predictor_));
  state_.eobRun = eobRun_;
  state_.raster = cursor_.index;
}

}  // namespace jpeg
}  // namespace rastra
