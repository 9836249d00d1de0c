// Entropy-coded data: the Huffman tables, the bit reader and the decoding of one
// block of coefficients.
//
// The reader gives exactly the results of a reader that fetches one byte at a time
// at the moment it needs its first bit, and whose fetch handles markers: FF 00 is a
// data byte FF; RST resets the DC predictors and the partly assembled code (and,
// in the first block of an MCU, starts that block again after the marker); EOI sets
// the stop flag and SOS stands for FF; any other marker fails with -11; and with no
// byte left the current byte is read again from its first bit. For speed it moves
// plain data bytes into a 64-bit buffer ahead of need and resolves short codes
// through a lookahead table; markers are left in the stream until the buffer runs
// dry, so they are met exactly where the byte-at-a-time reader meets them.
//
// The decoder works on a copy of the reader and the predictors and stores it back
// with Commit. A decode that runs out of data before the caller has said that no
// more will come (Outcome::Starved) is simply not committed: it is tried again from the
// same point once more data has arrived, so chunked decoding gives the bytes of a
// whole-stream decode.
#pragma once

#include <stdint.h>

#include "rastra/jpeg/decoder_state.h"

namespace rastra {
namespace jpeg {

// Fills in a table from its 16 code-length counts and its symbols (already checked:
// the counts sum to at most 256 and the symbols are there).
void BuildHuffmanTable(HuffmanTable* table, const uint8_t* counts, const uint8_t* symbols);

// Every decode starts from the example tables of T.81 Annex K.3 in Huffman tables
// 0 and 1 of both classes (luminance DC and AC in 0, chrominance in 1), counted as
// defined, as streams that omit DHT (motion-JPEG frames) expect; tables 2 and 3
// are undefined until the stream defines them. No table of an earlier stream is
// ever used.
void StartWithStandardTables(DecoderState& state);

// How a decode of entropy-coded data ended: Ok; Starved, the data ran out before
// the caller said that no more will come (nothing is committed, and the same work
// is done again once more data has arrived); or Failed, with the status code.
struct Outcome {
  enum Kind : uint8_t { Ok, Starved, Failed };
  Kind kind = Ok;
  int status = 0;  // the failure's status code
  static Outcome Fail(int code) { return {Failed, code}; }
  bool ok() const { return kind == Ok; }
};

// The value of the s bits (1 to 16) that follow a code (T.81 F.2.2.1): with the
// top bit clear, the bits minus 2^s - 1. Without a branch; every reader takes it.
inline int Extend(uint32_t bits, int s) {
  int32_t value = (int32_t)bits;
  return value + (((value - (1 << (s - 1))) >> 31) & (int32_t)(1u - (1u << s)));
}

// Records that the entropy-coded data end here (`why`: the data ran out, or the
// code of the fault that ended a tolerant decode's reading); the first reason
// stays.
inline void NoteDataEnded(DecoderState& state, int why) {
  state.dataEnded = true;
  if (state.damage == 0) state.damage = why;
}

struct BlockTables {
  const HuffmanTable* dc;
  const HuffmanTable* ac;
  const uint16_t* quant;  // working table, zig-zag order
};

class EntropyDecoder {
 public:
  EntropyDecoder(DecoderState& state, const uint8_t* data);
  // Stores the reader, the predictors, the end-of-band run and the stop flag back.
  void Commit();

  // The first fetch of a decode: a marker other than FF 00 here fails with -11.
  Outcome Start();
  // Decodes one block into `coefficients` (natural order) with the scan's Ss, Se,
  // Ah and Al; once the data have ended, leaves it as it is (both kinds of block).
  Outcome DecodeBlock(int16_t* coefficients, const BlockTables& tables, int component,
                      bool firstOfMcu);
  // A refinement scan's block (Ah > 0): quantised coefficients, natural order,
  // gain the bit of weight 2^Al (DC: one bit; AC: corrections of the nonzero ones
  // and new coefficients of +-2^Al, with end-of-band runs of their own).
  // `restartDue`: the block begins the scan MCU before which the restart interval
  // places a marker.
  Outcome RefineBlock(int16_t* coefficients, const BlockTables& tables, bool restartDue);
  // At the end of a scan: gives the bytes fetched ahead back to the stream and
  // empties the reader, whose next fetch starts a new byte.
  void EndScan();

  bool stop() const { return stop_; }
  // Where the next byte fetch reads.
  size_t offset() const { return offset_; }

 private:
  // Why the reading stopped. The reading functions return values of 0 or more, or
  // kStopped with the reason (and the failure's status) kept here: an RST in the
  // first block of an MCU stops it to start the block again after the marker.
  enum class Interrupt : uint8_t { None, Starved, Restart, Failed };
  static constexpr int kStopped = -1;
  int Stop(Interrupt why, int status = 0) {
    interrupt_ = why;
    failure_ = status;
    return kStopped;
  }
  Outcome Result(int value) const {
    if (value >= 0) return Outcome();
    return interrupt_ == Interrupt::Starved ? Outcome{Outcome::Starved, 0}
                                            : Outcome::Fail(failure_);
  }

  inline void Append(uint8_t byte, size_t next);
  inline void Fill();
  inline int DecodeSymbol(const HuffmanTable& table);
  inline int Receive(int n);
  int Fetch(bool atStart = false);
  int Exhausted();
  int SlowBit();
  int SlowSymbol(const HuffmanTable& table);
  int SlowReceive(int n);
  int DecodeBlockOnce(int16_t* coefficients, const BlockTables& tables, int component);
  int TakeRestart();
  int RefineAc(int16_t* coefficients, const HuffmanTable& table);
  int Correct(int16_t& coefficient);

  DecoderState& state_;
  const uint8_t* data_;
  size_t size_;
  size_t offset_;
  bool last_;
  BitReader reader_;
  int16_t predictor_[kMaxComponents];
  int eobRun_;
  bool stop_;
  int ss_, se_, ah_, al_;
  bool first_ = false;
  bool codeReset_ = false;
  Interrupt interrupt_ = Interrupt::None;
  int failure_ = 0;
};

// The read offset of the byte-at-a-time reader: the bytes fetched ahead still count
// as unread. The stream buffer may be rebuilt from here on.
size_t LogicalReadOffset(const DecoderState& state);
// Gives the whole bytes the reader fetched ahead back to the stream: the reader
// then holds at most the unread bits of the byte it fetched last (or the eagerly
// fetched first byte), exactly as a byte-at-a-time reader would.
void HandBackAhead(DecoderState& state);
// Moves the reader's offsets after the first `dropped` bytes of the stream buffer
// were dropped (dropped is at most LogicalReadOffset).
void RebaseReader(DecoderState& state, size_t dropped);

}  // namespace jpeg
}  // namespace rastra
