/*
 * Decodes baseline MCUs on a private copy of the reader's position, bits and DC predictors, then
 * puts that copy back in the exact reader's form. DecodeMcu advances the copy only when the whole
 * MCU succeeds; the shared DecoderState sees the progress at Commit, which must therefore run
 * before the exact reader goes on. The block loop has no bounds checks on the data, so Usable must
 * hold before the first MCU and Room before each later one.
 */
#include "rastra/jpeg/decoder_fast.h"

#include <string.h>

#include "rastra/jpeg/decoder_fast_bits.h"
#include "rastra/jpeg/tables.h"

namespace rastra {
namespace jpeg {

using namespace fast;

template <typename Word>
int fast::LongSymbol(const HuffmanTable& table, Word buffer, int* length) {
  // Codes of one length are consecutive, so the distance from the first is the symbol's index:
  // with first[10] = 1016 and counts[10] = 3, code 1018 gives index 2, and 1019 goes on to length
  // 11.
  for (int l = kLookaheadBits + 1; l <= 16; l++) {
    int32_t code = (int32_t)(buffer >> (kWordBits<Word> - l));
    if (code == (1 << l) - 1 || table.counts[l] == 0) continue;
    int32_t index = code - table.first[l];
    if (index >= 0 && index < table.counts[l]) {
      *length = l;
      return table.symbols[l][index];
    }
  }
  return -1;
}

// Symbol in the header calls this from other translation units, which find the body only through
// these instantiations.
template int fast::LongSymbol<uint32_t>(const HuffmanTable&, uint32_t, int*);
template int fast::LongSymbol<uint64_t>(const HuffmanTable&, uint64_t, int*);

FastBaseline::FastBaseline(DecoderState& state, const uint8_t* data)
    : state_(state),
      data_(data),
      size_(state.size),
      margin_(kBlockWorstBytes * state.layout->blocks + kMinimumUnread + kLoadReach),
      layout_(*state.layout) {
  // Must come before the offset, bits and count are read below, since it changes them.
  HandBackAhead(state);
  entry_ = state.offset;
  bits_ = {FromReader(state.reader.bits), state.reader.count, state.offset};
  memcpy(predictor_, state.predictor, sizeof(predictor_));
}

bool FastBaseline::Usable(const DecoderState& state) {
  const ScanHeader& scan = state.scan;
  if (scan.ss != 0 || scan.se != 63 || scan.ah != 0 || scan.al != 0) return false;
  if (state.eobRun != 0 || state.stop || state.dataEnded) return false;
  // The same sum as margin_ in the constructor; the two must change together.
  size_t margin = kBlockWorstBytes * state.layout->blocks + kMinimumUnread + kLoadReach;
  // The exact reader may hold up to eight bytes ahead of its logical offset.
  return state.size >= state.offset + margin + 8;
}

inline bool FastBaseline::DecodeBlock(int16_t* block, const BlockTables& tables, int component,
                                      FastBits& bits) {
  // Local copies, written back only on success: a false return leaves `bits` untouched.
  BitWord buffer = bits.buffer;
  int count = bits.count;
  size_t pos = bits.pos;
  RefillBeforeCode(buffer, count, pos, data_, marker_);
  int s = Symbol(*tables.dc, buffer, count);
  if (s < 0 || s > 16) return false;
  if (s > 0) {
    RefillFor(s, buffer, count, pos, data_, marker_);
    predictor_[component] = (int16_t)(predictor_[component] + Extend(Take(buffer, count, s), s));
  }
  block[0] = Dequantised(tables.quant[0], predictor_[component]);
  const uint16_t* quant = tables.quant;
  const HuffmanTable& ac = *tables.ac;
  for (int k = 1; k <= 63; k++) {
    RefillBeforeCode(buffer, count, pos, data_, marker_);
    uint32_t entry = ac.combined[buffer >> (kWordBits<BitWord> - kCombinedBits)];
    // Low five bits zero mean the table has no combined entry, and the code and its value are read
    // separately below.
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
        // The loop's own increment makes it 16 coefficients.
        k += 15;
        continue;
      }
      if (r == 0) break;
      return false;  // an end-of-band run: the exact reader keeps its count
    }
    k += r;
    RefillFor(s, buffer, count, pos, data_, marker_);
    uint32_t value = Take(buffer, count, s);
    // A run can pass the block's end: k 62 with r 3 gives 65, which must not index the zig-zag
    // table.
    if (k > 63) return false;
    block[kZigzagToNatural[k]] = Dequantised(quant[k], Extend(value, s));
  }
  bits = {buffer, count, pos};
  return true;
}

bool FastBaseline::DecodeMcu(const BlockTables* tables, int16_t (*blocks)[64]) {
  memset(blocks, 0, sizeof(blocks[0]) * (size_t)layout_.blocks);
  FastBits bits = bits_;
  int16_t predictor[3];
  memcpy(predictor, predictor_, sizeof(predictor));
  marker_ = false;
  bool ok = true;
  for (int c = 0; c < layout_.components && ok; c++)
    for (int b = 0; b < layout_.count[c] && ok; b++)
      ok = DecodeBlock(blocks[layout_.first[c] + b], tables[c], c, bits);
  // A marker does not stop the blocks at once, so it is tested here even when all of them decoded.
  // The predictors need restoring because DecodeBlock changes them in place, while bits_ was never
  // touched.
  if (!ok || marker_) {
    memcpy(predictor_, predictor, sizeof(predictor));
    return false;
  }
  bits_ = bits;
  return true;
}

void FastBaseline::Commit() {
  StoreFastBits(state_, data_, entry_, bits_);
  memcpy(state_.predictor, predictor_, sizeof(predictor_));
}

void StoreFastBits(DecoderState& state, const uint8_t* data, size_t entry, FastBits bits) {
  // FF 00 is the only pair the fast reader moves in, so a 00 after an FF within
  // its bytes is always the second byte of one.
  auto pairEndsAt = [data, entry](size_t pos) {
    // The distance test comes first so that no byte before `entry` is looked at.
    return pos - entry >= 2 && data[pos - 1] == marker::kStuffed &&
           data[pos - 2] == marker::kPrefix;
  };
  // Whole bytes held are handed back, as far as the fast reader moved them in.
  while (bits.count >= 8 && bits.pos > entry) {
    // With 29 bits held, three bytes go back and 5 bits stay; a stuffed pair counts as one byte of
    // bits but two of position.
    bits.pos -= pairEndsAt(bits.pos) ? 2 : 1;
    bits.count -= 8;
  }
  BitReader& reader = state.reader;
  // The buffer still holds the bits of the bytes handed back; the mask clears them, so that 5 held
  // bits leave only the top five.
  reader.bits = bits.count == 0 ? 0 : ToReader(bits.buffer) & ~(~0ull >> bits.count);
  reader.count = bits.count;
  if (bits.pos > entry) {
    // The byte the held bits belong to is the latest fetched; nothing is ahead of it.
    uint8_t latest = pairEndsAt(bits.pos) ? marker::kPrefix : data[bits.pos - 1];
    reader.history = reader.history << 8 | latest;
    reader.ring[reader.appended & 7] = (uint32_t)bits.pos;
    reader.appended++;
  }
  state.offset = bits.pos;
}

}  // namespace jpeg
}  // namespace rastra
