// The pieces the fast entropy paths share: the register-held bit buffer's refill,
// code lookup, bit taking and sign extension, for a buffer word of 64 or 32 bits.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "rastra/jpeg/decoder_state.h"
#include "rastra/jpeg/tables.h"

namespace rastra {
namespace jpeg {
namespace fast {

// Stream bytes one block may take at most: 64 codes of up to 16 bits with up to 16
// bits of value each, every byte of it an FF 00 pair.
constexpr size_t kBlockWorstBytes = 2 * 64 * 32 / 8;
// Bytes read past the last one moved in (the word-wide load).
constexpr size_t kLoadReach = 16;

template <class Word>
constexpr int kWordBits = 8 * (int)sizeof(Word);

// Bits held before a code is looked up. A 64-bit word holds a code of up to 16 bits
// and its up to 16 value bits after one refill; a 32-bit word holds the code alone,
// and the value bits get a refill of their own where too few are left.
template <class Word>
constexpr int kCodeRefill = sizeof(Word) == 8 ? 32 : 16;
template <class Word>
constexpr bool kValueRefill = sizeof(Word) < 8;

inline bool HasFF(uint64_t word) {
  uint64_t inverted = ~word;
  return ((inverted - 0x0101010101010101ull) & word & 0x8080808080808080ull) != 0;
}

inline bool HasFF(uint32_t word) {
  uint32_t inverted = ~word;
  return ((inverted - 0x01010101u) & word & 0x80808080u) != 0;
}

inline void LoadBigEndian(const uint8_t* p, uint64_t* word) {
  memcpy(word, p, 8);
  *word = __builtin_bswap64(*word);
}

inline void LoadBigEndian(const uint8_t* p, uint32_t* word) {
  memcpy(word, p, 4);
  *word = __builtin_bswap32(*word);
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

// Moves bytes in until at least all but eight of the word's bits are held: a
// word's worth at a time when the next word of bytes holds no FF, else one at a
// time, taking FF 00 as FF and stopping at any other FF (a marker or fill) with
// zero bits in the buffer's place.
template <class Word>
inline void Refill(Word& buffer, int& count, size_t& pos, const uint8_t* data, bool& marker) {
  constexpr int kBits = kWordBits<Word>;
  Word word;
  LoadBigEndian(data + pos, &word);
  if (!HasFF(word)) {
    int n = (kBits - 1 - count) >> 3;
    buffer |= (word >> (kBits - 8 * n)) << (kBits - 8 * n - count);
    pos += (size_t)n;
    count += 8 * n;
    return;
  }
  while (count <= kBits - 9) {
    uint8_t byte = data[pos];
    if (byte == marker::kPrefix) {
      if (data[pos + 1] != marker::kStuffed) {
        marker = true;
        count = kBits;
        return;
      }
      pos += 2;
    } else {
      pos++;
    }
    buffer |= (Word)byte << (kBits - 8 - count);
    count += 8;
  }
}

// Before n value bits are taken: a refill where the word may hold fewer (never on
// the 64-bit word, which holds them from the refill before the code).
template <class Word>
inline void RefillForValue(Word& buffer, int& count, size_t& pos, const uint8_t* data,
                           bool& marker, int n) {
  if (kValueRefill<Word> && count < n) Refill(buffer, count, pos, data, marker);
}

// A code longer than the lookahead, from the next 16 bits: the first length from 10
// on whose leading bits are a code of the table, lengths of leading ones only skipped
// (no code is all ones); -1 when there is none up to 16 bits.
int LongSymbol(const HuffmanTable& table, uint32_t next16, int* length);

// The next code's symbol, at least 16 bits held; -1 for a code the table lacks.
template <class Word>
inline int Symbol(const HuffmanTable& table, Word& buffer, int& count) {
  unsigned entry = table.lookahead[buffer >> (kWordBits<Word> - kLookaheadBits)];
  int length = (int)(entry >> 8), symbol = (int)(entry & 0xFF);
  if (length == 0) {
    symbol = LongSymbol(table, (uint32_t)(buffer >> (kWordBits<Word> - 16)), &length);
    if (symbol < 0) return -1;
  }
  buffer <<= length;
  count -= length;
  return symbol;
}

// The combined code-and-value entry of the next kCombinedBits bits.
template <class Word>
inline uint32_t Combined(const HuffmanTable& table, Word buffer) {
  return table.combined[buffer >> (kWordBits<Word> - kCombinedBits)];
}

template <class Word>
inline uint32_t Take(Word& buffer, int& count, int n) {
  uint32_t value = (uint32_t)(buffer >> (kWordBits<Word> - n));
  buffer <<= n;
  count -= n;
  return value;
}

}  // namespace fast
}  // namespace jpeg
}  // namespace rastra
