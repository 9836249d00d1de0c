// The fast path of sequential (baseline) entropy decoding: whole MCUs with the bit
// buffer in registers, eight bytes moved in at a time after one test for FF, and
// branchless sign extension. It runs only far from the end of the data and gives
// up, before the MCU in hand counts, wherever the exact reader would have to act:
// at a marker or fill bytes, an end-of-band run, a code no table knows, a size the
// block cannot take. The exact reader then decodes that MCU again from its start,
// so every status and every byte is what the exact reader alone gives.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rastra/jpeg/decoder_fast_bits.h"
#include "rastra/jpeg/decoder_huffman.h"
#include "rastra/jpeg/decoder_state.h"

namespace rastra {
namespace jpeg {

// The fast reader's bits: held in registers while a unit is decoded.
struct FastBits {
  BitWord buffer;  // left-aligned; past `count` as decoder_fast_bits.h says
  int count;
  size_t pos;  // the next byte to move in
};

// Stores the fast reader's bits as the exact reader would hold them, whole bytes
// handed back; `entry` is where the fast reader started moving bytes in.
void StoreFastBits(DecoderState& state, const uint8_t* data, size_t entry, FastBits bits);

class FastBaseline {
 public:
  // From the committed state: the exact reader's bytes fetched ahead are handed
  // back first, so every byte the fast reader holds is one it fetched itself.
  FastBaseline(DecoderState& state, const uint8_t* data);
  // Whether the next MCU may be decoded here: plain sequential parameters, no
  // end-of-band run and enough data ahead for the worst case of an MCU.
  static bool Usable(const DecoderState& state);
  bool Room() const { return size_ - bits_.pos >= margin_; }
  // One MCU into `blocks` (zeroed here); false when the exact reader must take it,
  // the reader then standing where it stood before.
  bool DecodeMcu(const BlockTables* tables, int16_t (*blocks)[64]);
  // Stores the reader (as the exact reader would hold it) and the predictors.
  void Commit();

 private:
  bool DecodeBlock(int16_t* block, const BlockTables& tables, int component, FastBits& bits);

  DecoderState& state_;
  const uint8_t* data_;
  size_t size_;
  size_t entry_;   // where the fast reader started moving bytes in
  size_t margin_;  // data an MCU may need at most, with the exact reader's reserve
  const Layout& layout_;
  FastBits bits_;
  int16_t predictor_[3];
  bool marker_ = false;  // a marker or fill byte was met: the MCU is the exact reader's
};

}  // namespace jpeg
}  // namespace rastra
