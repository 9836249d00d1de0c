// The pieces the fast entropy paths share: the register-held bit buffer's refill,
// code lookup and bit taking (the sign extension is decoder_huffman.h's Extend).
//
// The buffer is as wide as a register (BitWord): on a 32-bit target a 64-bit buffer
// costs two instructions, or a shld/shrd pair, for every shift, test and OR of it.
// The helpers are written once over the word, so both widths can be tried on either
// target.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "rastra/jpeg/decoder_huffman.h"
#include "rastra/jpeg/decoder_state.h"
#include "rastra/jpeg/tables.h"

namespace rastra {
namespace jpeg {

using BitWord = uintptr_t;

namespace fast {

template <typename Word>
constexpr int kWordBits = 8 * (int)sizeof(Word);

// Below this many bits a refill comes before a code is looked up. A 64-bit buffer
// then holds a code of up to 16 bits and its up to 16 value bits; a 32-bit one
// holds the code, and its value bits take a refill of their own (RefillFor).
//
// The bits past `count` are zero, or stream bits moved in ahead of need by a
// 32-bit buffer (RefillBeforeCode): the very bits a later refill puts there.
template <typename Word>
constexpr int kRefillBelow = kWordBits<Word> == 64 ? 32 : 16;

// Stream bytes one block may take at most: 64 codes of up to 16 bits with up to 16
// bits of value each, every byte of it an FF 00 pair.
constexpr size_t kBlockWorstBytes = 2 * 64 * 32 / 8;
// Bytes read past the last one moved in (the word-wide load).
constexpr size_t kLoadReach = 16;

template <typename Word>
inline bool HasFF(Word word) {
  const Word ones = (Word)0x0101010101010101ull, tops = (Word)0x8080808080808080ull;
  Word inverted = ~word;
  return ((inverted - ones) & word & tops) != 0;
}

template <typename Word>
inline Word LoadBigEndian(const uint8_t* p);

template <>
inline uint64_t LoadBigEndian<uint64_t>(const uint8_t* p) {
  uint64_t word;
  memcpy(&word, p, 8);
  return __builtin_bswap64(word);
}

template <>
inline uint32_t LoadBigEndian<uint32_t>(const uint8_t* p) {
  uint32_t word;
  memcpy(&word, p, 4);
  return __builtin_bswap32(word);
}

// The exact reader's bits (left-aligned in 64; at most 15 of them once the bytes it
// fetched ahead are handed back) in the fast reader's word, and back.
inline BitWord FromReader(uint64_t bits) { return (BitWord)(bits >> (64 - kWordBits<BitWord>)); }
inline uint64_t ToReader(BitWord bits) { return (uint64_t)bits << (64 - kWordBits<BitWord>); }

// A value kept to 16 bits: products modulo 2^16, as the exact decoder keeps them.
inline int16_t Dequantised(uint16_t quant, int value) {
  return (int16_t)(uint16_t)((uint32_t)quant * (uint32_t)value);
}

// Moves bytes in until the buffer holds all but at most seven of its bits (56 of
// 64, 24 of 32): a word's bytes at a time when the next word holds no FF, else one
// at a time, taking FF 00 as FF and stopping at any other FF (a marker or fill),
// where the buffer is counted full and the MCU is the exact reader's. Called with
// fewer than kRefillBelow bits.
template <typename Word>
inline void Refill(Word& buffer, int& count, size_t& pos, const uint8_t* data, bool& marker) {
  constexpr int kBits = kWordBits<Word>;
  Word word = LoadBigEndian<Word>(data + pos);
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

// Before n value bits that follow a code: a 32-bit buffer may hold fewer by then; a
// 64-bit one always holds them (kRefillBelow).
template <typename Word>
inline void RefillFor(int n, Word& buffer, int& count, size_t& pos, const uint8_t* data,
                      bool& marker) {
  if constexpr (kWordBits<Word> < 64) {
    if (count < n) Refill(buffer, count, pos, data, marker);
  }
}

// Before a code (looked up alone or with its value bits). A 64-bit buffer refills
// below kRefillBelow. A 32-bit one moves the next word's whole bytes in every time,
// without a branch to mispredict: the bits past `count` may then hold stream bits
// ahead of need, which are the very bits a later refill moves in there, so OR-ing
// them in again changes nothing. A word with an FF in it goes the byte-at-a-time
// way when bits are short; after a marker (the buffer counted full) the reader
// stays on its FF, so the shift by `count` never takes a whole word. Either way at
// least 16 bits are held after.
template <typename Word>
inline void RefillBeforeCode(Word& buffer, int& count, size_t& pos, const uint8_t* data,
                             bool& marker) {
  constexpr int kBits = kWordBits<Word>;
  if constexpr (kBits == 64) {
    if (count < kRefillBelow<Word>) Refill(buffer, count, pos, data, marker);
  } else {
    Word word = LoadBigEndian<Word>(data + pos);
    if (__builtin_expect(!HasFF(word), 1)) {
      buffer |= word >> count;
      pos += (size_t)((kBits - 1 - count) >> 3);
      count |= kBits - 8;
    } else if (count < kRefillBelow<Word>) {
      Refill(buffer, count, pos, data, marker);
    }
  }
}

// A code longer than the lookahead: the first length from 10 on whose leading bits
// are a code of the table, lengths of leading ones only skipped (no code is all
// ones); -1 when there is none up to 16 bits. Made for uint32_t and uint64_t.
template <typename Word>
int LongSymbol(const HuffmanTable& table, Word buffer, int* length);

template <typename Word>
inline int Symbol(const HuffmanTable& table, Word& buffer, int& count) {
  unsigned entry = table.lookahead[buffer >> (kWordBits<Word> - kLookaheadBits)];
  int length = (int)(entry >> 8), symbol = (int)(entry & 0xFF);
  if (length == 0) {
    symbol = LongSymbol(table, buffer, &length);
    if (symbol < 0) return -1;
  }
  buffer <<= length;
  count -= length;
  return symbol;
}

template <typename Word>
inline uint32_t Take(Word& buffer, int& count, int n) {
  uint32_t value = (uint32_t)(buffer >> (kWordBits<Word> - n));
  buffer <<= n;
  count -= n;
  return value;
}

}  // namespace fast
}  // namespace jpeg
}  // namespace rastra
