// The fast path of progressive entropy decoding: DC and AC first scans (with their
// end-of-band runs) and DC and AC refinement scans, a scan MCU at a time with the
// bit buffer in registers. It runs only where the scan MCU's worst case of data
// lies ahead, decodes the MCU's blocks in place after keeping what they held, and
// at a marker or fill bytes, a code no table knows, a block that comes after a
// restart marker in a refinement scan, it puts them back and gives the MCU to the
// exact reader, which decodes it from its start.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rastra/jpeg/decoder_fast.h"
#include "rastra/jpeg/decoder_huffman.h"
#include "rastra/jpeg/decoder_state.h"

namespace rastra {
namespace jpeg {

class FastProgressive {
 public:
  // From the committed state, the exact reader's bytes fetched ahead handed back.
  FastProgressive(DecoderState& state, const uint8_t* data, int16_t* store);
  // Whether the current scan is one the fast path decodes (the caller has passed
  // over skipped scans) and enough data lies ahead for its next MCU.
  static bool Usable(const DecoderState& state);
  bool Room() const { return size_ - bits_.pos >= margin_; }
  // Scan MCU m, as the exact decoder would decode it; false when the exact reader
  // must take it, nothing then changed.
  bool DecodeScanMcu(int m);
  // After a scan MCU: how many of the next ones (at most `limit`) the pending
  // end-of-band run of an AC first scan covers, where a scan MCU is one block. They
  // change nothing and are passed over at once, the run shortened by as many.
  int SkipEndOfBandRun(int limit);
  // Stores the reader, the predictors, the end-of-band run and the raster place.
  void Commit();

  // The kernel that finds a block's nonzero coefficients (one bit per natural
  // index), of the level in force when the reader starts.
  using NonzeroNatural = uint64_t (*)(const int16_t* block);

 private:
  enum class Kind : uint8_t { DcFirst, AcFirst, DcRefine, AcRefine };
  // A non-interleaved scan's place in its component's block grid, raster order,
  // kept without divisions.
  struct Cursor {
    int index;                                     // blocks of the grid done
    int row, column;                               // the next block's place in the grid
    int mcuRow, mcuColumn, blockRow, blockColumn;  // its MCU and place within it
  };
  struct Unit {
    int16_t* block;
    int component;  // its DC predictor
    const HuffmanTable* dc;
  };

  int UnitBlocks(int m, Unit* units);
  int RasterBlocks(Unit* units);
  void Step(Cursor& cursor) const;
  bool DecodeUnit(const Unit& unit, int16_t* saved, FastBits& bits, bool* kept);
  bool DcFirst(int16_t* block, const Unit& unit, FastBits& bits);
  bool AcFirst(int16_t* block, FastBits& bits);
  bool AcRefine(int16_t* block, FastBits& bits);
  bool RestartDue(int scanMcu) const;

  DecoderState& state_;
  const uint8_t* data_;
  int16_t* store_;
  size_t size_;
  size_t entry_;
  size_t margin_;
  const Layout& layout_;
  Kind kind_;
  int ss_, se_, al_;
  const HuffmanTable* dc_[4];
  const HuffmanTable* ac_;
  // The one component of a non-interleaved scan that goes in raster order.
  bool raster_;
  int rasterColumns_, rasterTotal_, rasterH_, rasterV_, rasterFirst_, rasterComponent_;
  Cursor cursor_;
  FastBits bits_;
  int16_t predictor_[3];
  int eobRun_;
  NonzeroNatural nonzeroNatural_;
  bool marker_ = false;
};

}  // namespace jpeg
}  // namespace rastra
