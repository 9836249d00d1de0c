// The pieces the fast entropy paths share: the register-held bit buffer's refill,
// code lookup and bit taking (the sign extension is decoder_huffman.h's Extend).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "rastra/jpeg/decoder_huffman.h"
#include "rastra/jpeg/decoder_state.h"
#include "rastra/jpeg/tables.h"

namespace rastra {
namespace jpeg {
namespace fast {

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

// A value kept to 16 bits: products modulo 2^16, as the exact decoder keeps them.
inline int16_t Dequantised(uint16_t quant, int value) {
  return (int16_t)(uint16_t)((uint32_t)quant * (uint32_t)value);
}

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
int LongSymbol(const HuffmanTable& table, uint64_t buffer, int* length);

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

}  // namespace fast
}  // namespace jpeg
}  // namespace rastra
