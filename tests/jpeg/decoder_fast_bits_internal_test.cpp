// The fast entropy paths' register bit buffer, 64 and 32 bits wide: codes of the
// Annex K AC tables (long codes among them) with their value bits, byte-stuffed,
// read back with the fast paths' cadence of refills, up to the marker that ends
// the data.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "rastra/jpeg/decoder_fast_bits.h"
#include "rastra/jpeg/decoder_huffman.h"
#include "rastra/jpeg/tables.h"

namespace {

using namespace rastra::jpeg;

struct Coded {
  int symbol;
  uint32_t value;  // its (symbol & 15) value bits
};

class BitWriter {
 public:
  void Put(uint32_t bits, int n) {
    for (int i = n - 1; i >= 0; i--) {
      byte_ = (uint8_t)(byte_ << 1 | (bits >> i & 1));
      if (++filled_ < 8) continue;
      bytes_.push_back(byte_);
      if (byte_ == 0xFF) bytes_.push_back(0x00);
      filled_ = 0;
    }
  }
  // Pads with ones, then the marker and the bytes the word-wide loads may read.
  std::vector<uint8_t> Finish(size_t* markerAt) {
    if (filled_ > 0) Put((1u << (8 - filled_)) - 1, 8 - filled_);
    *markerAt = bytes_.size();
    bytes_.insert(bytes_.end(), {0xFF, 0xD9});
    bytes_.resize(bytes_.size() + fast::kLoadReach, 0);
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t byte_ = 0;
  int filled_ = 0;
};

// Canonical codes (T.81 C.2) of a table: code and length per symbol.
void AssignCodes(const HuffmanCodes& codes, uint32_t* code, int* length) {
  uint32_t next = 0;
  int k = 0;
  for (int l = 1; l <= 16; l++, next <<= 1)
    for (int i = 0; i < codes.counts[l - 1]; i++, k++) {
      code[codes.symbols[k]] = next++;
      length[codes.symbols[k]] = l;
    }
}

// Random symbols of the table, their value bits often all ones so that FF bytes
// (and their stuffing) are common.
std::vector<Coded> RandomCodes(const HuffmanCodes& codes, int n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Coded> out;
  for (int i = 0; i < n; i++) {
    int symbol = codes.symbols[random() % (unsigned)codes.symbolCount];
    int s = symbol & 15;
    uint32_t value = random() % 3 == 0 ? (1u << s) - 1 : (uint32_t)random() & ((1u << s) - 1);
    out.push_back({symbol, value});
  }
  return out;
}

template <typename Word>
void ExpectReadBack(const HuffmanCodes& codes, const std::vector<Coded>& coded) {
  uint32_t code[256] = {};
  int length[256] = {};
  AssignCodes(codes, code, length);
  BitWriter writer;
  for (const Coded& c : coded) {
    writer.Put(code[c.symbol], length[c.symbol]);
    writer.Put(c.value, c.symbol & 15);
  }
  size_t markerAt;
  std::vector<uint8_t> data = writer.Finish(&markerAt);
  HuffmanTable table;
  BuildHuffmanTable(&table, codes.counts, codes.symbols);

  Word buffer = 0;
  int count = 0;
  size_t pos = 0;
  bool marker = false;
  for (size_t i = 0; i < coded.size(); i++) {
    // A code and its value bits, refilled as the fast paths refill.
    fast::RefillBeforeCode(buffer, count, pos, data.data(), marker);
    ASSERT_EQ(coded[i].symbol, fast::Symbol(table, buffer, count)) << "code " << i;
    int s = coded[i].symbol & 15;
    if (s == 0) continue;
    fast::RefillFor(s, buffer, count, pos, data.data(), marker);
    ASSERT_EQ(coded[i].value, fast::Take(buffer, count, s)) << "value " << i;
  }
  // Past the padding: the marker stops the reader at its FF.
  for (int i = 0; i < 16 && !marker; i++) {
    if (count < fast::kRefillBelow<Word>) fast::Refill(buffer, count, pos, data.data(), marker);
    fast::Take(buffer, count, 8);
  }
  EXPECT_TRUE(marker);
  EXPECT_EQ(markerAt, pos);
}

TEST(DecoderFastBits, StuffedCodesAndValuesReadBack) {
  const HuffmanCodes* tables[] = {&kLumaAcCodes, &kChromaAcCodes};
  for (const HuffmanCodes* codes : tables) {
    ExpectReadBack<uint64_t>(*codes, RandomCodes(*codes, 20000, 7));
    ExpectReadBack<uint32_t>(*codes, RandomCodes(*codes, 20000, 7));
  }
}

}  // namespace
