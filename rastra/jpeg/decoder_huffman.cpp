#include "rastra/jpeg/decoder_huffman.h"

#include <string.h>

#include "rastra/core/status.h"
#include "rastra/jpeg/tables.h"

namespace rastra {
namespace jpeg {

namespace {

// The walk that resolves a code: count the leading ones (a code is those ones and
// the 0 that ends them), then try the code at each length from there on, one more
// bit at a time. Returns the symbol, or -1 when the walk needs more than `available`
// bits or fails.
int WalkPrefix(const HuffmanTable& table, uint32_t prefix, int available, int* length) {
  int ones = 0;
  while (ones < available && ((prefix >> (available - 1 - ones)) & 1)) ones++;
  if (ones >= available) return -1;
  int32_t code = ((1 << ones) - 1) << 1;
  int l = ones + 1;
  for (;;) {
    if (table.counts[l] != 0 && code >= table.first[l] && code - table.first[l] < table.counts[l]) {
      *length = l;
      return table.symbols[l][code - table.first[l]];
    }
    if (l == available) return -1;
    code = code << 1 | (int32_t)((prefix >> (available - 1 - l)) & 1);
    l++;
  }
}

// The combined entry of a prefix of kCombinedBits bits, read as an AC code.
uint32_t CombinedEntry(const HuffmanTable& table, uint32_t prefix) {
  int length = 0;
  int rs = WalkPrefix(table, prefix, kCombinedBits, &length);
  if (rs < 0) return 0;
  int r = rs >> 4, s = rs & 15;
  if (rs == 0) return (uint32_t)length | kCombinedEob;
  if (s == 0) return r == 15 ? (uint32_t)length | 15u << 5 : 0;  // end-of-band runs: alone
  if (length + s > kCombinedBits) return 0;
  int bits = (int)(prefix >> (kCombinedBits - length - s)) & ((1 << s) - 1);
  int value = bits < (1 << (s - 1)) ? bits - ((1 << s) - 1) : bits;
  return (uint32_t)(length + s) | (uint32_t)r << 5 | (uint32_t)(uint16_t)value << 16;
}

}  // namespace

void BuildHuffmanTable(HuffmanTable* table, const uint8_t* counts, const uint8_t* symbols) {
  memset(table, 0, sizeof(*table));
  int32_t code = 0;
  const uint8_t* symbol = symbols;
  for (int length = 1; length <= 16; length++) {
    int count = counts[length - 1];
    table->counts[length] = (uint8_t)count;
    memcpy(table->symbols[length], symbol, (size_t)count);
    symbol += count;
    // The canonical assignment of T.81 Annex C.
    if (count != 0) {
      table->first[length] = code;
      code += count;
    }
    code <<= 1;
  }
  for (uint32_t prefix = 0; prefix < (1u << kLookaheadBits); prefix++) {
    int length = 0;
    int value = WalkPrefix(*table, prefix, kLookaheadBits, &length);
    table->lookahead[prefix] = value < 0 ? 0 : (uint16_t)(length << 8 | value);
  }
  for (uint32_t prefix = 0; prefix < (1u << kCombinedBits); prefix++)
    table->combined[prefix] = CombinedEntry(*table, prefix);
}

namespace {

HuffmanTable BuildFromCodes(const HuffmanCodes& description) {
  HuffmanTable table;
  BuildHuffmanTable(&table, description.counts, description.symbols);
  return table;
}

}  // namespace

void StartWithStandardTables(DecoderState& state) {
  static const HuffmanTable kStandard[4] = {
      BuildFromCodes(kLumaDcCodes), BuildFromCodes(kChromaDcCodes), BuildFromCodes(kLumaAcCodes),
      BuildFromCodes(kChromaAcCodes)};
  state.dc[0] = kStandard[0];
  state.dc[1] = kStandard[1];
  state.ac[0] = kStandard[2];
  state.ac[1] = kStandard[3];
  state.dcMask = state.acMask = 0x3;
  state.dcOwn = state.acOwn = 0;
}

namespace {

// Whole bytes in the buffer that the byte-at-a-time reader has not fetched yet. The
// eagerly fetched first byte, while none of its bits is used, counts as fetched.
uint32_t BytesAhead(const BitReader& reader) {
  uint32_t ahead = (uint32_t)reader.count / 8;
  if (reader.primed && ahead > 0 &&
      8 * (reader.appended - reader.appendedAtPrime) == (uint32_t)reader.count)
    ahead--;
  return ahead;
}

size_t OffsetBefore(const BitReader& reader, uint32_t ahead, size_t offset) {
  if (ahead == 0) return offset;
  uint32_t fetched = reader.appended - ahead;
  return fetched > 0 ? reader.ring[(fetched - 1) & 7] : reader.startOffset;
}

}  // namespace

size_t LogicalReadOffset(const DecoderState& state) {
  return OffsetBefore(state.reader, BytesAhead(state.reader), state.offset);
}

void HandBackAhead(DecoderState& state) {
  BitReader& reader = state.reader;
  uint32_t ahead = BytesAhead(reader);
  if (ahead == 0) return;
  state.offset = OffsetBefore(reader, ahead, state.offset);
  reader.appended -= ahead;
  reader.history >>= 8 * ahead;
  reader.count -= (int)(8 * ahead);
  reader.bits = reader.count == 0 ? 0 : reader.bits & ~(~0ull >> reader.count);
}

void RebaseReader(DecoderState& state, size_t dropped) {
  BitReader& reader = state.reader;
  state.offset -= dropped;
  // Entries of bytes before the new start are never read again; they may wrap.
  for (uint32_t& entry : reader.ring) entry -= (uint32_t)dropped;
  reader.startOffset = reader.startOffset >= dropped ? reader.startOffset - (uint32_t)dropped : 0;
}

EntropyDecoder::EntropyDecoder(DecoderState& state, const uint8_t* data)
    : state_(state),
      data_(data),
      size_(state.size),
      offset_(state.offset),
      last_(state.lastData),
      reader_(state.reader),
      eobRun_(state.eobRun),
      stop_(state.stop),
      ss_(state.scan.ss),
      se_(state.scan.se),
      ah_(state.scan.ah),
      al_(state.scan.al) {
  memcpy(predictor_, state.predictor, sizeof(predictor_));
}

void EntropyDecoder::Commit() {
  state_.offset = offset_;
  state_.reader = reader_;
  memcpy(state_.predictor, predictor_, sizeof(predictor_));
  state_.eobRun = eobRun_;
  state_.stop = stop_;
}

inline void EntropyDecoder::Append(uint8_t byte, size_t next) {
  reader_.bits |= (uint64_t)byte << (56 - reader_.count);
  reader_.count += 8;
  reader_.history = reader_.history << 8 | byte;
  reader_.ring[reader_.appended & 7] = (uint32_t)next;
  reader_.appended++;
  offset_ = next;
}

// Moves plain data bytes in while there is room; stops before a marker, before an
// FF run that the data ends in, and at the end of the data. Kept to at most 56
// bits so that the last eight bytes moved in are enough to hand the rest back.
inline void EntropyDecoder::Fill() {
  while (reader_.count <= 48 && offset_ < size_) {
    uint8_t byte = data_[offset_];
    size_t next = offset_ + 1;
    if (byte == marker::kPrefix) {
      while (next < size_ && data_[next] == marker::kPrefix) next++;
      if (next >= size_ || data_[next] != marker::kStuffed) return;
      next++;
    }
    Append(byte, next);
  }
}

int EntropyDecoder::Exhausted() {
  if (!last_) return Stop(Interrupt::Starved);
  // No byte left: the current byte is read again from its first bit, for the rest
  // of this block; the blocks after it are not read at all.
  NoteDataEnded(state_, JpegDataEnded);
  Append((uint8_t)reader_.history, offset_);
  return 0;
}

// The byte fetch, with the buffer empty. At the start of the data (`atStart`) only
// FF 00 may follow an FF.
int EntropyDecoder::Fetch(bool atStart) {
  for (;;) {
    if (offset_ >= size_) return Exhausted();
    uint8_t byte = data_[offset_];
    if (byte != marker::kPrefix) {
      Append(byte, offset_ + 1);
      return 0;
    }
    size_t next = offset_ + 1;
    while (next < size_ && data_[next] == marker::kPrefix) next++;  // fill bytes
    if (next >= size_) {
      // The FF run ends the data; once no more data can come, it resolves to nothing
      // and the current byte is read again.
      if (!last_) return Stop(Interrupt::Starved);
      offset_ = next;
      return Exhausted();
    }
    int code = data_[next];
    offset_ = next + 1;
    if (atStart && code != marker::kStuffed) break;
    if (code == marker::kStuffed || code == marker::kEoi || code == marker::kSos) {
      if (code == marker::kEoi) stop_ = true;
      Append(marker::kPrefix, offset_);
      return 0;
    }
    if (marker::IsRestart(code)) {
      predictor_[0] = predictor_[1] = predictor_[2] = predictor_[3] = 0;
      codeReset_ = true;
      if (first_) return Stop(Interrupt::Restart);
      continue;
    }
    break;
  }
  state_.lastMarker = data_[offset_ - 1];
  state_.lastMarkerOffset = (uint32_t)offset_;
  return Stop(Interrupt::Failed, JpegUnexpectedMarker);
}

Outcome EntropyDecoder::Start() {
  reader_ = BitReader();
  reader_.history = state_.reader.history;
  reader_.startOffset = (uint32_t)offset_;
  reader_.primed = true;
  return Result(Fetch(true));
}

void EntropyDecoder::EndScan() {
  uint32_t ahead = BytesAhead(reader_);
  uint8_t current = (uint8_t)(reader_.history >> (8 * ahead));
  offset_ = OffsetBefore(reader_, ahead, offset_);
  reader_ = BitReader();
  reader_.history = current;
  reader_.startOffset = (uint32_t)offset_;
}

int EntropyDecoder::SlowBit() {
  if (reader_.count == 0) {
    int status = Fetch();
    if (status != 0) return status;
  }
  int bit = (int)(reader_.bits >> 63);
  reader_.bits <<= 1;
  reader_.count--;
  return bit;
}

int EntropyDecoder::SlowReceive(int n) {
  int value = 0;
  for (int i = 0; i < n; i++) {
    int bit = SlowBit();
    if (bit < 0) return bit;
    value = value << 1 | bit;
  }
  return value;
}

// The code walk bit by bit, for long codes and wherever the buffer runs dry. An
// RST met while a code is being assembled (outside the first block of an MCU)
// starts the code again with the bits after the marker.
int EntropyDecoder::SlowSymbol(const HuffmanTable& table) {
  codeReset_ = false;
  int ones = 0, length = 0;
  int32_t code = 0;
  for (;;) {
    int bit = SlowBit();
    if (bit < 0) return bit;
    if (codeReset_) {
      codeReset_ = false;
      ones = length = 0;
      code = 0;
    }
    if (length == 0) {
      if (bit) {
        if (++ones > 15) return Stop(Interrupt::Failed, JpegBadHuffman);
        continue;
      }
      code = ((1 << ones) - 1) << 1;
      length = ones + 1;
    } else {
      code = code << 1 | bit;
      if (++length > 16) return Stop(Interrupt::Failed, JpegBadHuffman);
    }
    if (table.counts[length] != 0 && code >= table.first[length] &&
        code - table.first[length] < table.counts[length])
      return table.symbols[length][code - table.first[length]];
  }
}

inline int EntropyDecoder::DecodeSymbol(const HuffmanTable& table) {
  if (reader_.count < 16) Fill();
  unsigned entry = table.lookahead[reader_.bits >> (64 - kLookaheadBits)];
  int length = (int)(entry >> 8);
  if (length != 0 && length <= reader_.count) {
    reader_.bits <<= length;
    reader_.count -= length;
    return (int)(entry & 0xFF);
  }
  return SlowSymbol(table);
}

// n bits (1 to 16), most significant first.
inline int EntropyDecoder::Receive(int n) {
  if (reader_.count < n) Fill();
  if (reader_.count >= n) {
    int value = (int)(reader_.bits >> (64 - n));
    reader_.bits <<= n;
    reader_.count -= n;
    return value;
  }
  return SlowReceive(n);
}

namespace {

// A dequantised value kept to 16 bits and shifted left by Al, kept to 16 bits.
// Modulo 2^16 throughout: 16-bit tables times 16-bit values would overflow an int.
inline int16_t Scaled(int quant, int value, int al) {
  int16_t product = (int16_t)(uint16_t)((uint32_t)quant * (uint32_t)value);
  return (int16_t)(uint16_t)((uint32_t)(uint16_t)product << al);
}

}  // namespace

int EntropyDecoder::DecodeBlockOnce(int16_t* coefficients, const BlockTables& tables,
                                    int component) {
  int k = ss_;
  if (ss_ == 0) {
    int s = DecodeSymbol(*tables.dc);
    if (s < 0) return s;
    if (s > 16) return Stop(Interrupt::Failed, JpegBadHuffman);
    if (s > 0) {
      int bits = Receive(s);
      if (bits < 0) return bits;
      predictor_[component] = (int16_t)(predictor_[component] + Extend((uint32_t)bits, s));
    }
    int16_t value = Scaled(tables.quant[0], predictor_[component], al_);
    coefficients[0] = ah_ == 0 ? value : (int16_t)(coefficients[0] + value);
    if (se_ < 1) return 0;
    k = 1;
  }
  if (eobRun_ > 0) {
    eobRun_--;
    return 0;
  }
  // The AC table is there whenever Se > 0, the only case the loop runs.
  while (k <= se_) {
    int rs = DecodeSymbol(*tables.ac);
    if (rs < 0) return rs;
    int r = rs >> 4, s = rs & 15;
    if (rs == 0) {
      eobRun_ = 0;
      return 0;
    }
    if (s == 0 && r < 15) {
      int bits = Receive(r);
      if (bits < 0) return bits;
      eobRun_ = (1 << r) + bits - 1;
      return 0;
    }
    k += r;
    if (s != 0) {
      int bits = Receive(s);
      if (bits < 0) return bits;
      if (k < 64) {
        int16_t value = Scaled(tables.quant[k], Extend((uint32_t)bits, s), al_);
        int16_t& target = coefficients[kZigzagToNatural[k]];
        target = ah_ == 0 ? value : (int16_t)(target + value);
      }
    }
    k++;
  }
  return 0;
}

// Refinement scans read raw bits, so the 1 bits that pad the data before a restart
// marker cannot be told from data the way Huffman codes tell them (no code is all
// ones): the restart interval says where a marker is due. There, with only the
// padding of the last byte held and a restart marker next, the padding is dropped,
// the marker consumed, and the predictors and the end-of-band run start again.
int EntropyDecoder::TakeRestart() {
  if (reader_.count >= 8) return 0;
  if (offset_ >= size_) return last_ ? 0 : Stop(Interrupt::Starved);
  if (data_[offset_] != marker::kPrefix) return 0;
  size_t next = offset_ + 1;
  while (next < size_ && data_[next] == marker::kPrefix) next++;
  if (next >= size_) return last_ ? 0 : Stop(Interrupt::Starved);
  if (!marker::IsRestart(data_[next])) return 0;
  reader_.bits = 0;
  reader_.count = 0;
  offset_ = next + 1;
  predictor_[0] = predictor_[1] = predictor_[2] = predictor_[3] = 0;
  eobRun_ = 0;
  return 0;
}

// A nonzero coefficient's correction bit: when set, the coefficient grows in
// magnitude by 2^Al unless it has that bit already.
int EntropyDecoder::Correct(int16_t& coefficient) {
  int bit = Receive(1);
  if (bit <= 0) return bit;
  int p1 = 1 << al_;
  if ((coefficient & p1) == 0) coefficient = (int16_t)(coefficient + (coefficient >= 0 ? p1 : -p1));
  return 0;
}

int EntropyDecoder::RefineAc(int16_t* coefficients, const HuffmanTable& table) {
  int k = ss_;
  if (eobRun_ == 0) {
    for (; k <= se_; k++) {
      int rs = DecodeSymbol(table);
      if (rs < 0) return rs;
      int r = rs >> 4, s = rs & 15, value = 0;
      if (s != 0) {
        // A new coefficient is always of size 1; its one bit is the sign.
        int bit = Receive(1);
        if (bit < 0) return bit;
        value = bit ? 1 << al_ : -(1 << al_);
      } else if (r != 15) {
        eobRun_ = 1 << r;
        if (r > 0) {
          int bits = Receive(r);
          if (bits < 0) return bits;
          eobRun_ += bits;
        }
        break;
      }
      // Past r zero coefficients (ZRL: 16), correcting the nonzero ones on the way;
      // the new coefficient takes the zero position after them.
      for (; k <= se_; k++) {
        int16_t& coefficient = coefficients[kZigzagToNatural[k]];
        if (coefficient != 0) {
          int status = Correct(coefficient);
          if (status < 0) return status;
        } else if (--r < 0) {
          break;
        }
      }
      if (value != 0 && k <= se_) coefficients[kZigzagToNatural[k]] = (int16_t)value;
    }
  }
  if (eobRun_ > 0) {
    // Inside an end-of-band run: only the corrections of the rest of the band.
    for (; k <= se_; k++) {
      int16_t& coefficient = coefficients[kZigzagToNatural[k]];
      if (coefficient == 0) continue;
      int status = Correct(coefficient);
      if (status < 0) return status;
    }
    eobRun_--;
  }
  return 0;
}

Outcome EntropyDecoder::RefineBlock(int16_t* coefficients, const BlockTables& tables,
                                    bool restartDue) {
  if (state_.dataEnded) return Outcome();
  first_ = false;  // restarts are taken before the block, not by starting it again
  if (restartDue && TakeRestart() < 0) return Result(kStopped);
  if (ss_ != 0) return Result(RefineAc(coefficients, *tables.ac));
  int bit = Receive(1);
  if (bit < 0) return Result(bit);
  if (bit) coefficients[0] = (int16_t)(coefficients[0] | (1 << al_));
  return Outcome();
}

Outcome EntropyDecoder::DecodeBlock(int16_t* coefficients, const BlockTables& tables, int component,
                                    bool firstOfMcu) {
  if (state_.dataEnded) return Outcome();
  first_ = firstOfMcu;
  for (;;) {
    int value = DecodeBlockOnce(coefficients, tables, component);
    if (value >= 0 || interrupt_ != Interrupt::Restart) return Result(value);
  }
}

}  // namespace jpeg
}  // namespace rastra
