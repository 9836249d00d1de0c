// Hand-made JPEG streams for the decoder tests, on both targets: segments byte by
// byte, and entropy-coded blocks with small Huffman tables of the tests' own, so a
// test can place a marker, a restart or a cut exactly where it wants.
//
// The tables: DC table 0 codes size category s (0..11) as the 4-bit number s; DC
// table 1 as 11 - s. The AC tables (0 and 1 alike) code the symbols of kAcSymbols
// as the 4-bit number of their index.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace decoder_test {

using Bytes = std::vector<uint8_t>;

inline const std::vector<uint8_t>& AcSymbols() {
  static const std::vector<uint8_t> symbols = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                               0x11, 0x21, 0x31, 0x41, 0xF0, 0x10, 0x20};
  return symbols;
}

// One block: the DC difference and (run, value) pairs for the AC positions, ended
// by an end of block unless position 63 is reached.
struct BlockCode {
  int dc = 0;
  std::vector<std::pair<int, int>> ac;
};

class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; i--) {
      byte_ = (uint8_t)(byte_ << 1 | ((value >> i) & 1));
      if (++count_ == 8) Flush();
    }
  }
  // Pads the partial byte with 1 bits.
  void Align() {
    while (count_ != 0) Put(1, 1);
  }
  // A marker after the bytes completed so far; a partial byte goes on after it.
  void Marker(uint8_t code) {
    out_.push_back(0xFF);
    out_.push_back(code);
  }
  Bytes& bytes() { return out_; }
  int pending() const { return count_; }

 private:
  void Flush() {
    out_.push_back(byte_);
    if (byte_ == 0xFF) out_.push_back(0x00);
    byte_ = 0;
    count_ = 0;
  }
  Bytes out_;
  uint8_t byte_ = 0;
  int count_ = 0;
};

inline int SizeOf(int value) {
  int magnitude = value < 0 ? -value : value, size = 0;
  while (magnitude != 0) {
    size++;
    magnitude >>= 1;
  }
  return size;
}

inline void PutValue(BitWriter& w, int value, int size) {
  if (size == 0) return;
  w.Put((uint32_t)(value < 0 ? value + (1 << size) - 1 : value), size);
}

// Codes a block with DC table `dcTable` (0 or 1) and the AC table.
inline void PutBlock(BitWriter& w, const BlockCode& block, int dcTable) {
  int s = SizeOf(block.dc);
  w.Put((uint32_t)(dcTable == 0 ? s : 11 - s), 4);
  PutValue(w, block.dc, s);
  int k = 1;
  for (auto [run, value] : block.ac) {
    while (run >= 16) {
      w.Put(12, 4);  // ZRL, 0xF0
      run -= 16;
      k += 16;
    }
    int size = SizeOf(value);
    uint8_t symbol = (uint8_t)(run << 4 | size);
    int index = -1;
    for (size_t i = 0; i < AcSymbols().size(); i++)
      if (AcSymbols()[i] == symbol) index = (int)i;
    if (index < 0) abort();  // the tests' table has no such symbol
    w.Put((uint32_t)index, 4);
    PutValue(w, value, size);
    k += run + 1;
  }
  if (k <= 63) w.Put(0, 4);  // end of block
}

class StreamBuilder {
 public:
  StreamBuilder& Raw(std::initializer_list<uint8_t> bytes) {
    out_.insert(out_.end(), bytes);
    return *this;
  }
  StreamBuilder& Raw(const Bytes& bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  StreamBuilder& Soi() { return Raw({0xFF, 0xD8}); }
  StreamBuilder& Eoi() { return Raw({0xFF, 0xD9}); }
  StreamBuilder& Segment(uint8_t marker, const Bytes& body) {
    size_t length = body.size() + 2;
    Raw({0xFF, marker, (uint8_t)(length >> 8), (uint8_t)length});
    return Raw(body);
  }
  // A table of one value throughout (precision 0).
  StreamBuilder& Dqt(int table, uint8_t value) {
    Bytes body = {(uint8_t)table};
    body.insert(body.end(), 64, value);
    return Segment(0xDB, body);
  }
  StreamBuilder& Dqt(int table, const Bytes& values) {
    Bytes body = {(uint8_t)table};
    body.insert(body.end(), values.begin(), values.end());
    return Segment(0xDB, body);
  }
  // The tests' DC tables 0 and 1 and AC tables 0 and 1.
  StreamBuilder& TestTables() {
    Bytes body;
    for (int dc = 0; dc < 2; dc++) {
      body.push_back((uint8_t)dc);
      for (int length = 1; length <= 16; length++) body.push_back(length == 4 ? 12 : 0);
      for (int s = 0; s < 12; s++) body.push_back((uint8_t)(dc == 0 ? s : 11 - s));
    }
    for (int ac = 0; ac < 2; ac++) {
      body.push_back((uint8_t)(0x10 | ac));
      for (int length = 1; length <= 16; length++)
        body.push_back(length == 4 ? (uint8_t)AcSymbols().size() : 0);
      body.insert(body.end(), AcSymbols().begin(), AcSymbols().end());
    }
    return Segment(0xC4, body);
  }
  struct Component {
    uint8_t id, sampling, table;
  };
  StreamBuilder& Frame(uint8_t marker, int width, int height, std::vector<Component> components) {
    Bytes body = {8,
                  (uint8_t)(height >> 8),
                  (uint8_t)height,
                  (uint8_t)(width >> 8),
                  (uint8_t)width,
                  (uint8_t)components.size()};
    for (const Component& c : components) body.insert(body.end(), {c.id, c.sampling, c.table});
    return Segment(marker, body);
  }
  StreamBuilder& Scan(std::vector<std::pair<uint8_t, uint8_t>> components, int ss = 0, int se = 63,
                      int ahal = 0) {
    Bytes body = {(uint8_t)components.size()};
    for (auto [id, tables] : components) body.insert(body.end(), {id, tables});
    body.insert(body.end(), {(uint8_t)ss, (uint8_t)se, (uint8_t)ahal});
    return Segment(0xDA, body);
  }
  StreamBuilder& Data(BitWriter& w) {
    w.Align();
    return Raw(w.bytes());
  }
  const Bytes& bytes() const { return out_; }

 private:
  Bytes out_;
};

// A colour baseline stream header: tables, the frame (ids 1, 2, 3 with quantisation
// tables 0, 1, 1 and luma sampling `luma`), and a scan of all three components.
inline StreamBuilder ColourHeader(int width, int height, uint8_t luma = 0x22, uint8_t chroma = 0x11,
                                  uint8_t marker = 0xC0) {
  StreamBuilder b;
  b.Soi().Dqt(0, 2).Dqt(1, 3).TestTables();
  b.Frame(marker, width, height, {{1, luma, 0}, {2, chroma, 1}, {3, chroma, 1}});
  return b;
}

// A picture's worth of blocks: a smooth DC ramp and a few AC terms that vary with
// the block number, so that misplaced or misdecoded blocks show.
inline BlockCode TestBlock(int n) {
  BlockCode b;
  b.dc = (n % 7) - 3;
  b.ac = {{0, (n % 5) - 2 == 0 ? 5 : (n % 5) - 2}, {1, n % 2 ? 1 : -1}, {3, -1}};
  return b;
}

}  // namespace decoder_test
