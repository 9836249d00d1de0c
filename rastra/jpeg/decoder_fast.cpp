#include "rastra/jpeg/decoder_fast.h"

#include <string.h>

#include "rastra/jpeg/tables.h"

namespace rastra {
namespace jpeg {

namespace {

// Stream bytes one block may take at most: 64 codes of up to 16 bits with up to 16
// bits of value each, every byte of it an FF 00 pair.
constexpr size_t kBlockWorstBytes = 2 * 64 * 32 / 8;
// Bytes read past the last one moved in (the eight-byte load).
constexpr size_t kLoadReach = 16;

inline bool HasFF(uint64_t word) {
  uint64_t inverted = ~word;
  return ((inverted - 0x0101010101010101ull) & word & 0x8080808080808080ull) != 0;
}

inline uint64_t LoadBigEndian(const uint8_t* p) {
  uint64_t word;
  memcpy(&word, p, 8);
  return __builtin_bswap64(word);
}

// T.81 F.2.2.1 without a branch: with the top of the s bits clear, the value is the
// bits minus 2^s - 1.
inline int Extend(uint32_t bits, int s) {
  int32_t value = (int32_t)bits;
  return value + (((value - (1 << (s - 1))) >> 31) & (int32_t)(1u - (1u << s)));
}

// A value kept to 16 bits: products modulo 2^16, as the exact decoder keeps them.
inline int16_t Dequantised(uint16_t quant, int value) {
  return (int16_t)(uint16_t)((uint32_t)quant * (uint32_t)value);
}

}  // namespace

FastBaseline::FastBaseline(DecoderState& state, const uint8_t* data)
    : state_(state),
      data_(data),
      size_(state.size),
      margin_(kBlockWorstBytes * state.layout->blocks + kMinimumUnread + kLoadReach),
      layout_(*state.layout) {
  HandBackAhead(state);
  entry_ = state.offset;
  bits_ = {state.reader.bits, state.reader.count, state.offset};
  memcpy(predictor_, state.predictor, sizeof(predictor_));
}

bool FastBaseline::Usable(const DecoderState& state) {
  const ScanHeader& scan = state.scan;
  if (scan.ss != 0 || scan.se != 63 || scan.ah != 0 || scan.al != 0) return false;
  if (state.eobRun != 0 || state.stop) return false;
  size_t margin = kBlockWorstBytes * state.layout->blocks + kMinimumUnread + kLoadReach;
  // The exact reader may hold up to eight bytes ahead of its logical offset.
  return state.size >= state.offset + margin + 8;
}

namespace {

// Moves bytes in until at least 56 bits are held: eight at a time when the next
// eight bytes hold no FF, else one at a time, taking FF 00 as FF and stopping at
// any other FF (a marker or fill) with zero bits in the buffer's place.
inline void Refill(uint64_t& buffer, int& count, size_t& pos, const uint8_t* data, bool& marker) {
  uint64_t word = LoadBigEndian(data + pos);
  if (!HasFF(word)) {
    int n = (63 - count) >> 3;
    buffer |= (word >> (64 - 8 * n)) << (64 - 8 * n - count);
    pos += (size_t)n;
    count += 8 * n;
    return;
  }
  while (count <= 55) {
    uint8_t byte = data[pos];
    if (byte == marker::kPrefix) {
      if (data[pos + 1] != marker::kStuffed) {
        marker = true;
        count = 64;
        return;
      }
      pos += 2;
    } else {
      pos++;
    }
    buffer |= (uint64_t)byte << (56 - count);
    count += 8;
  }
}

// A code longer than the lookahead: the first length from 10 on whose leading bits
// are a code of the table, lengths of leading ones only skipped (no code is all
// ones); -1 when there is none up to 16 bits.
int LongSymbol(const HuffmanTable& table, uint64_t buffer, int* length) {
  for (int l = kLookaheadBits + 1; l <= 16; l++) {
    int32_t code = (int32_t)(buffer >> (64 - l));
    if (code == (1 << l) - 1 || table.counts[l] == 0) continue;
    int32_t index = code - table.first[l];
    if (index >= 0 && index < table.counts[l]) {
      *length = l;
      return table.symbols[l][index];
    }
  }
  return -1;
}

inline int Symbol(const HuffmanTable& table, uint64_t& buffer, int& count) {
  unsigned entry = table.lookahead[buffer >> (64 - kLookaheadBits)];
  int length = (int)(entry >> 8), symbol = (int)(entry & 0xFF);
  if (length == 0) {
    symbol = LongSymbol(table, buffer, &length);
    if (symbol < 0) return -1;
  }
  buffer <<= length;
  count -= length;
  return symbol;
}

inline uint32_t Take(uint64_t& buffer, int& count, int n) {
  uint32_t value = (uint32_t)(buffer >> (64 - n));
  buffer <<= n;
  count -= n;
  return value;
}

}  // namespace

inline bool FastBaseline::DecodeBlock(int16_t* block, const BlockTables& tables, int component,
                                      Bits& bits) {
  uint64_t buffer = bits.buffer;
  int count = bits.count;
  size_t pos = bits.pos;
  if (count < 32) Refill(buffer, count, pos, data_, marker_);
  int s = Symbol(*tables.dc, buffer, count);
  if (s < 0 || s > 16) return false;
  if (s > 0)
    predictor_[component] = (int16_t)(predictor_[component] + Extend(Take(buffer, count, s), s));
  block[0] = Dequantised(tables.quant[0], predictor_[component]);
  const uint16_t* quant = tables.quant;
  const HuffmanTable& ac = *tables.ac;
  for (int k = 1; k <= 63; k++) {
    if (count < 32) Refill(buffer, count, pos, data_, marker_);
    uint32_t entry = ac.combined[buffer >> (64 - kCombinedBits)];
    if (entry & 31) {
      int length = (int)(entry & 31);
      buffer <<= length;
      count -= length;
      if (entry & kCombinedEob) break;
      k += (int)(entry >> 5) & 31;
      if (k > 63) return false;
      // A ZRL stores its value 0 where the block is zero already.
      block[kZigzagToNatural[k]] = Dequantised(quant[k], (int16_t)(entry >> 16));
      continue;
    }
    int rs = Symbol(ac, buffer, count);
    if (rs < 0) return false;
    int r = rs >> 4;
    s = rs & 15;
    if (s == 0) {
      if (r == 15) {
        k += 15;
        continue;
      }
      if (r == 0) break;
      return false;  // an end-of-band run: the exact reader keeps its count
    }
    k += r;
    uint32_t value = Take(buffer, count, s);
    if (k > 63) return false;
    block[kZigzagToNatural[k]] = Dequantised(quant[k], Extend(value, s));
  }
  bits = {buffer, count, pos};
  return true;
}

bool FastBaseline::DecodeMcu(const BlockTables* tables, int16_t (*blocks)[64]) {
  memset(blocks, 0, sizeof(blocks[0]) * (size_t)layout_.blocks);
  Bits bits = bits_;
  int16_t predictor[3];
  memcpy(predictor, predictor_, sizeof(predictor));
  marker_ = false;
  bool ok = true;
  for (int c = 0; c < layout_.components && ok; c++)
    for (int b = 0; b < layout_.count[c] && ok; b++)
      ok = DecodeBlock(blocks[layout_.first[c] + b], tables[c], c, bits);
  if (!ok || marker_) {
    memcpy(predictor_, predictor, sizeof(predictor));
    return false;
  }
  bits_ = bits;
  return true;
}

void FastBaseline::Commit() {
  Bits bits = bits_;
  // FF 00 is the only pair the fast reader moves in, so a 00 after an FF within
  // its bytes is always the second byte of one.
  auto pairEndsAt = [this](size_t pos) {
    return pos - entry_ >= 2 && data_[pos - 1] == marker::kStuffed &&
           data_[pos - 2] == marker::kPrefix;
  };
  // Whole bytes held are handed back, as far as the fast reader moved them in.
  while (bits.count >= 8 && bits.pos > entry_) {
    bits.pos -= pairEndsAt(bits.pos) ? 2 : 1;
    bits.count -= 8;
  }
  BitReader& reader = state_.reader;
  reader.bits = bits.count == 0 ? 0 : bits.buffer & ~(~0ull >> bits.count);
  reader.count = bits.count;
  if (bits.pos > entry_) {
    // The byte the held bits belong to is the latest fetched; nothing is ahead of it.
    uint8_t latest = pairEndsAt(bits.pos) ? marker::kPrefix : data_[bits.pos - 1];
    reader.history = reader.history << 8 | latest;
    reader.ring[reader.appended & 7] = (uint32_t)bits.pos;
    reader.appended++;
  }
  state_.offset = bits.pos;
  memcpy(state_.predictor, predictor_, sizeof(predictor_));
}

}  // namespace jpeg
}  // namespace rastra
