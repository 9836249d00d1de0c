// PNG pictures row by row (see png_rows.h): the chunks checked as the whole-image
// decoder checks them, the IDAT data inflated through a window, each row unfiltered
// and turned into RGBA as that decoder turns it.
#include "common/png_rows.h"

#include <stdlib.h>
#include <string.h>

#include "include/rastra.h"

namespace common {
namespace {

// The casts come before the shifts, because a first byte of 0x80 or more shifted by 24 as an int
// would reach the sign bit. Bytes 00 00 01 2C give 300.
uint32_t Be32(const BYTE* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// `chunk` points at the four length bytes that precede the type, so eight bytes must be readable.
bool IsType(const BYTE* chunk, const char* type) { return memcmp(chunk + 4, type, 4) == 0; }

// A block from the global heap, freed with its holder.
class Block {
 public:
  // GMEM_FIXED makes the handle the address itself, so no lock is needed. A failed allocation
  // shows as a null data().
  explicit Block(size_t bytes) {
    handle_ = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes);
    data_ = static_cast<BYTE*>(handle_);
  }
  ~Block() {
    if (handle_ != nullptr) GlobalFree(handle_);
  }
  // A copy would free the same handle a second time.
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  BYTE* data() const { return data_; }

 private:
  HGLOBAL handle_;
  BYTE* data_;
};

// ---- The chunks ---------------------------------------------------------------------

// What the chunks give the rows: the palette with its alpha, the transparent colour.
struct Chunks {
  // RGBA entries, the full 256 whatever PLTE holds, so that an 8-bit index stays inside the table.
  BYTE palette[256 * 4];
  uint32_t paletteEntries = 0;
  bool transparent = false;  // a tRNS colour for grey or RGB pictures
  uint16_t key16[3] = {};    // that colour as 16-bit samples
  BYTE key8[3] = {};         // as the 8-bit (or scaled) samples are compared with it
};

// Indexed by bit depth: the factor 255 / (2^depth - 1) that spreads a sample over 0..255. A 4-bit
// sample of 10 becomes 10 * 0x11 = 170.
constexpr BYTE kDepthScale[9] = {0, 0xFF, 0x55, 0, 0x11, 0, 0, 0, 0x01};

// Walks the chunks (known whole, ending with IEND) with the rules of the
// whole-image decoder, so that both refuse the same files; null, or the reason.
const char* ReadChunks(const BYTE* data, size_t size, const PngHeader& header, Chunks* chunks) {
  // Opaque black to begin with, for pixels whose index lies past the entries that PLTE gives.
  for (int i = 0; i < 256; i++) {
    BYTE* entry = chunks->palette + 4 * i;
    entry[0] = entry[1] = entry[2] = 0;
    entry[3] = 255;
  }
  bool paletted = header.colourType == 3, first = true, sawData = false;
  int samples = PngSamplesPerPixel(header.colourType);
  // `at` advances only after the length is checked against what remains, so it cannot pass `size`
  // and the unsigned difference cannot wrap.
  for (size_t at = kPngSignatureSize; size - at >= 12;) {
    const BYTE* chunk = data + at;
    uint32_t length = Be32(chunk);
    if (length > size - at - 12) return "a chunk runs past the end of the file";
    const BYTE* body = chunk + 8;
    at += 12 + size_t(length);
    if (IsType(chunk, "IHDR")) {
      if (!first) return "multiple IHDR";
      first = false;
    } else if (first) {
      return "first not IHDR";
    } else if (IsType(chunk, "PLTE")) {
      if (length > 256 * 3 || length % 3 != 0) return "invalid PLTE";
      chunks->paletteEntries = length / 3;
      for (uint32_t i = 0; i < chunks->paletteEntries; i++) {
        memcpy(chunks->palette + 4 * i, body + 3 * i, 3);
        chunks->palette[4 * i + 3] = 255;
      }
    } else if (IsType(chunk, "tRNS")) {
      if (sawData) return "tRNS after IDAT";
      if (paletted) {
        if (chunks->paletteEntries == 0) return "tRNS before PLTE";
        if (length > chunks->paletteEntries) return "bad tRNS len";
        // tRNS may be shorter than the palette: the entries it leaves out keep the alpha of 255
        // set with PLTE.
        for (uint32_t i = 0; i < length; i++) chunks->palette[4 * i + 3] = body[i];
      } else {
        // Two or four samples mean that the colour type already carries an alpha channel.
        if (samples % 2 == 0) return "tRNS with alpha";
        if (length != uint32_t(samples) * 2) return "bad tRNS len";
        chunks->transparent = true;
        for (int k = 0; k < samples; k++) {
          chunks->key16[k] = uint16_t(body[2 * k] << 8 | body[2 * k + 1]);
          // Scaled as ToRgba scales the samples, so that equal values compare equal: at depth 4
          // the key 0x000A becomes 170. At depth 16 the masked index is 0 and key8 stays zero;
          // key16 is compared there instead.
          chunks->key8[k] = BYTE((chunks->key16[k] & 255) * kDepthScale[header.bitDepth & 15]);
        }
      }
    } else if (IsType(chunk, "IDAT")) {
      if (paletted && chunks->paletteEntries == 0) return "no PLTE";
      sawData = true;
    } else if (IsType(chunk, "IEND")) {
      return sawData ? nullptr : "no IDAT";
    } else if ((chunk[4] & 0x20) == 0) {
      // Bit 0x20 clear means an upper-case first letter, PNG's mark of a critical chunk; tEXt,
      // which has it set, is passed over.
      return "unknown PNG chunk type";  // a critical chunk no decoder here knows
    }
  }
  return "no IEND";
}

// ---- The compressed data -------------------------------------------------------------

// The data of the IDAT chunks as one stream of bytes.
class IdatStream {
 public:
  IdatStream(const BYTE* data, size_t size) : data_(data), size_(size), at_(kPngSignatureSize) {}

  // The next byte, or -1 after the last.
  int Next() {
    // A loop, since an IDAT of zero length leaves left_ at 0 and the next chunk must be tried.
    while (left_ == 0) {
      if (!NextChunk()) return -1;
    }
    left_--;
    return *from_++;
  }

 private:
  bool NextChunk() {
    while (size_ - at_ >= 12) {
      const BYTE* chunk = data_ + at_;
      uint32_t length = Be32(chunk);
      if (length > size_ - at_ - 12) break;
      at_ += 12 + size_t(length);
      if (IsType(chunk, "IEND")) break;
      if (IsType(chunk, "IDAT")) {
        from_ = chunk + 8;
        left_ = length;
        return true;
      }
    }
    // Makes the end final: after IEND, at_ already points beyond it, and a later call would
    // otherwise search the bytes that follow.
    at_ = size_;
    return false;
  }

  const BYTE* data_;
  size_t size_, at_;
  const BYTE* from_ = nullptr;
  size_t left_ = 0;
};

// A canonical Huffman code: lengths of up to 9 bits looked up at once, longer ones
// found length by length.
struct Huffman {
  static constexpr int kFastBits = 9;
  // Nine bits are enough for the symbols, which stay below 288. A filled entry has a length of at
  // least 1, so it cannot be mistaken for the 0 of a longer code.
  uint16_t fast[1 << kFastBits];  // length << 9 | symbol; 0 for a longer code
  uint16_t count[16];
  // Ordered by code length, then by symbol value; the slow path of Decode depends on this order.
  uint16_t symbols[320];

  // False for lengths that claim more codes than exist (as the other decoder
  // refuses them); codes left unused are allowed, and fail only when read.
  bool Build(const BYTE* lengths, int n) {
    // The literal and distance tables are rebuilt for each compressed block, and entries left from
    // the last one would decode codes that the new one lacks.
    memset(fast, 0, sizeof fast);
    memset(count, 0, sizeof count);
    for (int i = 0; i < n; i++) count[lengths[i]]++;
    // Length 0 marks an unused symbol, which must take no code in the sums below.
    count[0] = 0;
    // The codes still free at each length: doubled by the extra bit, less those used. Lengths 1,
    // 2, 2 leave 1, then 0; three codes of length 1 give 2 - 3 = -1 and are refused.
    int left = 1;
    for (int len = 1; len < 16; len++) {
      left = (left << 1) - count[len];
      if (left < 0) return false;
    }
    uint16_t offset[16] = {}, next[16] = {};
    for (int len = 1; len < 15; len++) offset[len + 1] = uint16_t(offset[len] + count[len]);
    int code = 0;
    // The first code of each length. For counts 1, 1, 2 at lengths 1, 2, 3 this gives 0, (0 + 1)
    // << 1 = 2 and (2 + 1) << 1 = 6, in binary 0, 10 and 110.
    for (int len = 1; len < 16; len++) {
      code = (code + count[len - 1]) << 1;
      next[len] = uint16_t(code);
    }
    for (int i = 0; i < n; i++) {
      int len = lengths[i];
      if (len == 0) continue;
      symbols[offset[len]++] = uint16_t(i);
      if (len <= kFastBits) {
        // A code arrives with its top bit first, while bits_ holds the next bit lowest, so the
        // code is reversed. 110 becomes 011 = 3 and fills entries 3, 11, 19 and so on, whatever
        // bits follow it.
        int c = next[len], reversed = 0;
        for (int b = 0; b < len; b++) reversed |= (c >> b & 1) << (len - 1 - b);
        for (int j = reversed; j < (1 << kFastBits); j += 1 << len)
          fast[j] = uint16_t(len << kFastBits | i);
      }
      next[len]++;
    }
    return true;
  }
};

// Indexed by symbol - 257; the extra bits read are added to the base. Symbol 265 is index 8, base
// 11 with one extra bit, so length 11 or 12.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr BYTE kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Index 4 is base 5 with one extra bit, so distance 5 or 6. The last index reaches 24577 + 8191 =
// 32768, exactly the window.
constexpr uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr BYTE kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the lengths of its code-length code; those left off the
// end stay 0.
constexpr BYTE kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};

// Where inflated bytes go; false to stop (the picture is complete, or wrong).
class ByteSink {
 public:
  // The bytes must be used during the call, because the inflater reuses its buffer afterwards.
  virtual bool Take(const BYTE* bytes, size_t count) = 0;

 protected:
  ~ByteSink() = default;
};

// Inflates a zlib stream through a window of the last 32 KiB, handing the bytes
// on in pieces. Past the end of the data it reads zero bits, as the whole-image
// decoder does, but only a few bytes of them: a stream that needs more is cut.
class Inflater {
 public:
  // The 258 spare bytes hold the longest match: MakeRoom runs before each symbol and may leave
  // pos_ as high as kWindow + kPiece - 1.
  static constexpr size_t kWindow = 32768, kPiece = 65536, kSize = kWindow + kPiece + 258;

  Inflater(IdatStream* in, BYTE* buffer) : in_(in), out_(buffer) {}

  // Null when the sink stopped it or the stream ended; else the reason it is wrong.
  const char* Run(ByteSink* sink) {
    sink_ = sink;
    // The two header bytes, taken as one big-endian number, must be divisible by 31: 78 9C is
    // 30876 = 31 * 996.
    int cmf = int(Bits(8)), flg = int(Bits(8));
    if ((cmf * 256 + flg) % 31 != 0) return "bad zlib header";
    if (flg & 32) return "no preset dict";
    if ((cmf & 15) != 8) return "bad compression";
    bool final = false;
    while (!final && !stopped_) {
      if (padding_ > kMaxPadding) return "the compressed data ends early";
      final = Bits(1) != 0;
      int type = int(Bits(2));
      const char* problem = nullptr;
      if (type == 0) {
        problem = Stored();
      } else if (type == 1) {
        problem = Fixed();
      } else if (type == 2) {
        problem = Dynamic();
      } else {
        problem = "bad block type";
      }
      if (problem != nullptr) return problem;
    }
    // Hands on what came since the last flush. A picture too small to fill window and piece
    // reaches the sink only here.
    if (!stopped_) Flush();
    // Once the sink has stopped, it needs no more bytes, so padding read beyond the end no longer
    // counts.
    return padding_ > kMaxPadding && !stopped_ ? "the compressed data ends early" : nullptr;
  }

 private:
  // Decode asks for 16 bits even when the code is shorter, so the last code of a whole stream can
  // draw bytes from past its end.
  static constexpr int kMaxPadding = 8;

  void Need(int n) {
    while (count_ < n) {
      int byte = in_->Next();
      if (byte < 0) {
        byte = 0;
        padding_++;
      }
      bits_ |= uint64_t(byte) << count_;
      count_ += 8;
    }
  }
  uint32_t Bits(int n) {
    if (n == 0) return 0;
    Need(n);
    uint32_t v = uint32_t(bits_ & ((uint64_t(1) << n) - 1));
    bits_ >>= n;
    count_ -= n;
    return v;
  }
  // A symbol, or -1 for a code the table does not have.
  int Decode(const Huffman& h) {
    // Codes have at most 15 bits, so one refill serves both the table and the search below.
    Need(16);
    uint16_t e = h.fast[bits_ & ((1 << Huffman::kFastBits) - 1)];
    if (e != 0) {
      int len = e >> Huffman::kFastBits;
      bits_ >>= len;
      count_ -= len;
      return e & ((1 << Huffman::kFastBits) - 1);
    }
    // `first` is the first code of the current length and `index` the place of its symbols. With
    // counts 1, 1, 2, the bits 1, 1, 1 fail at length 1 (1 - 0) and length 2 (3 - 2), then give 7
    // - 6 = 1 at length 3: symbols[2 + 1].
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; len++) {
      code |= int(bits_ >> (len - 1) & 1);
      int n = h.count[len];
      if (code - first < n) {
        bits_ >>= len;
        count_ -= len;
        return h.symbols[index + code - first];
      }
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }

  void Put(BYTE byte) {
    out_[pos_++] = byte;
    total_++;
  }
  // Hands the new bytes on when the piece is full, keeping the window.
  void MakeRoom() {
    // The last 32 KiB move to the front because later matches may reach back that far. They were
    // already handed on, so handed_ starts after them.
    if (pos_ < kWindow + kPiece) return;
    Flush();
    memmove(out_, out_ + pos_ - kWindow, kWindow);
    pos_ = kWindow;
    handed_ = kWindow;
  }
  void Flush() {
    if (pos_ > handed_ && !stopped_) stopped_ = !sink_->Take(out_ + handed_, pos_ - handed_);
    handed_ = pos_;
  }

  const char* Stored() {
    // A stored block starts on a byte boundary. Whole bytes are loaded, so with 13 bits in hand 5
    // are dropped and the remaining byte is read next.
    Bits(count_ % 8);
    uint32_t length = Bits(16), complement = Bits(16);
    // The length is followed by its one's complement: 0x0005 needs 0xFFFA.
    if ((length ^ 0xFFFF) != complement) return "zlib corrupt";
    for (uint32_t i = 0; i < length && !stopped_; i++) {
      MakeRoom();
      Put(BYTE(Bits(8)));
      // Tested for each byte, or a cut file would yield up to 65535 bytes of padding as picture
      // data.
      if (padding_ > kMaxPadding) return "the compressed data ends early";
    }
    return nullptr;
  }

  const char* Fixed() {
    BYTE lengths[288 + 32];
    // Symbols 286 and 287 and distances 30 and 31 have codes here but no meaning; Codes refuses
    // them when they are read.
    for (int i = 0; i < 288; i++) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    for (int i = 0; i < 32; i++) lengths[288 + i] = 5;
    if (!literals_.Build(lengths, 288) || !distances_.Build(lengths + 288, 32)) return "bad sizes";
    return Codes();
  }

  const char* Dynamic() {
    // At most 288 literal and 32 distance lengths, which is the size of `lengths`. The three reads
    // happen in the order written.
    int literals = int(Bits(5)) + 257, distances = int(Bits(5)) + 1, lengthCodes = int(Bits(4)) + 4;
    BYTE codeLengths[19] = {};
    for (int i = 0; i < lengthCodes; i++) codeLengths[kCodeLengthOrder[i]] = BYTE(Bits(3));
    Huffman lengthCode;
    if (!lengthCode.Build(codeLengths, 19)) return "bad codelengths";
    BYTE lengths[288 + 32] = {};
    int total = literals + distances, n = 0;
    while (n < total) {
      int c = Decode(lengthCode);
      if (c < 0 || c >= 19) return "bad codelengths";
      if (padding_ > kMaxPadding) return "the compressed data ends early";
      if (c < 16) {
        lengths[n++] = BYTE(c);
        continue;
      }
      int repeat;
      BYTE value = 0;
      // 16 repeats the previous length 3 to 6 times; 17 and 18 write 3 to 10 and 11 to 138 zeros.
      // A repeat may cross from the literal lengths into the distance lengths, as both form one
      // sequence.
      if (c == 16) {
        if (n == 0) return "bad codelengths";
        repeat = 3 + int(Bits(2));
        value = lengths[n - 1];
      } else if (c == 17) {
        repeat = 3 + int(Bits(3));
      } else {
        repeat = 11 + int(Bits(7));
      }
      // Keeps the memset inside the lengths announced, and so inside the array.
      if (total - n < repeat) return "bad codelengths";
      memset(lengths + n, value, size_t(repeat));
      n += repeat;
    }
    BYTE distanceLengths[32] = {};
    memcpy(distanceLengths, lengths + literals, size_t(distances));
    if (!literals_.Build(lengths, literals) || !distances_.Build(distanceLengths, distances)) {
      return "bad codelengths";
    }
    return Codes();
  }

  const char* Codes() {
    for (;;) {
      if (stopped_) return nullptr;
      if (padding_ > kMaxPadding) return "the compressed data ends early";
      MakeRoom();
      int symbol = Decode(literals_);
      if (symbol < 0) return "bad huffman code";
      if (symbol < 256) {
        Put(BYTE(symbol));
        continue;
      }
      if (symbol == 256) return nullptr;
      symbol -= 257;
      if (symbol >= 29) return "bad huffman code";
      uint32_t length = kLengthBase[symbol] + Bits(kLengthExtra[symbol]);
      int d = Decode(distances_);
      if (d < 0 || d >= 30) return "bad huffman code";
      uint32_t distance = kDistanceBase[d] + Bits(kDistanceExtra[d]);
      // total_ counts the whole output, unlike pos_, which MakeRoom sets back. A match may not
      // reach before the first byte.
      if (distance > total_) return "bad dist";
      // Byte by byte, because source and destination may overlap: distance 1 with length 5 repeats
      // the last byte five times, which a block copy would not do.
      for (uint32_t i = 0; i < length; i++) Put(out_[pos_ - distance]);
    }
  }

  IdatStream* in_;
  BYTE* out_;
  ByteSink* sink_ = nullptr;
  uint64_t bits_ = 0;
  int count_ = 0;
  int padding_ = 0;
  size_t pos_ = 0, handed_ = 0;
  uint64_t total_ = 0;
  bool stopped_ = false;
  Huffman literals_, distances_;
};

// ---- The rows --------------------------------------------------------------------

struct Pass {
  uint32_t x0, y0, xStep, yStep;
};
// The second pass, for example, takes columns 4, 12, 20 of rows 0, 8, 16.
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass kWhole = {0, 0, 1, 1};

int Paeth(int a, int b, int c) {
  // The neighbour nearest to a + b - c wins, ties going to a, then b. For 10, 20, 15 the estimate
  // is 15 and c is chosen. Ints are needed, as the estimate runs from -255 to 510.
  int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Gathers the inflated bytes into rows, pass by pass, unfilters them and hands
// each row's pixels on as RGBA.
class Rows : public ByteSink {
 public:
  Rows(const PngHeader& header, const Chunks& chunks, PngRowSink* sink, BYTE* rowBuffers)
      : h_(header), chunks_(chunks), sink_(sink) {
    samples_ = PngSamplesPerPixel(header.colourType);
    // How far back the filters find the left neighbour: one whole pixel, or one byte when several
    // samples share a byte.
    pixelBytes_ = samples_ * (header.bitDepth == 16 ? 2 : 1);
    // The buffers are laid out for the full width, which no interlace pass exceeds.
    size_t stride = RowBytes(header.width);
    current_ = rowBuffers;
    prior_ = rowBuffers + stride + 1;
    rgba_ = prior_ + stride + 1;
    passes_ = header.interlaced ? 7 : 1;
    // NextPass increments before it looks, so this makes it begin with pass 0.
    pass_ = -1;
    NextPass();
  }

  static size_t RowBytes(uint32_t width, const PngHeader& h) {
    // Computed in 64 bits, since a wide picture's bit count can pass 32. Five 4-bit samples are 20
    // bits, rounded up to 3 bytes.
    return size_t((uint64_t(width) * PngSamplesPerPixel(h.colourType) * h.bitDepth + 7) / 8);
  }
  // The three buffers: two filtered rows, one RGBA row.
  static size_t BufferBytes(const PngHeader& h) {
    return 2 * (RowBytes(h.width, h) + 1) + size_t(h.width) * 4;
  }

  bool done() const { return pass_ >= passes_; }
  const char* problem() const { return problem_; }

  bool Take(const BYTE* bytes, size_t count) override {
    while (count > 0) {
      if (done() || problem_ != nullptr) return false;
      // The pieces do not line up with rows, so a row, filter byte included, may be filled over
      // several calls.
      size_t wanted = 1 + rowBytes_ - filled_;
      size_t n = count < wanted ? count : wanted;
      memcpy(current_ + filled_, bytes, n);
      filled_ += n;
      bytes += n;
      count -= n;
      if (filled_ == 1 + rowBytes_) FinishRow();
    }
    // False as soon as the last row is finished, which stops the inflater; data beyond the picture
    // is not used.
    return !done() && problem_ == nullptr;
  }

 private:
  size_t RowBytes(uint32_t width) const { return RowBytes(width, h_); }

  const Pass& CurrentPass() const { return h_.interlaced ? kAdam7[pass_] : kWhole; }

  // The next pass that has pixels; past the last, done.
  void NextPass() {
    for (pass_++; pass_ < passes_; pass_++) {
      const Pass& p = CurrentPass();
      // Rounded up: at width 10 the first pass has (10 + 7) / 8 = 2 columns, 0 and 8. The
      // comparison keeps the unsigned subtraction from wrapping when the pass starts beyond the
      // edge. Empty passes have no bytes in the stream, not even filter bytes, so they must be
      // skipped.
      width_ = h_.width > p.x0 ? (h_.width - p.x0 + p.xStep - 1) / p.xStep : 0;
      height_ = h_.height > p.y0 ? (h_.height - p.y0 + p.yStep - 1) / p.yStep : 0;
      if (width_ > 0 && height_ > 0) break;
    }
    row_ = 0;
    filled_ = 0;
    if (done()) return;
    rowBytes_ = RowBytes(width_);
    // The first row of a pass is filtered against zeros, not against the last row of the pass
    // before.
    memset(prior_, 0, rowBytes_ + 1);
  }

  void FinishRow() {
    BYTE filter = current_[0];
    if (filter > 4) {
      problem_ = "invalid filter";
      return;
    }
    BYTE* cur = current_ + 1;
    const BYTE* up = prior_ + 1;
    size_t n = rowBytes_, bpp = size_t(pixelBytes_);
    switch (filter) {
      case 1:
        // In place and left to right, so cur[k - bpp] is already restored. The first pixel has no
        // left neighbour and stays as it is.
        for (size_t k = bpp; k < n; k++) cur[k] = BYTE(cur[k] + cur[k - bpp]);
        break;
      case 2:
        for (size_t k = 0; k < n; k++) cur[k] = BYTE(cur[k] + up[k]);
        break;
      case 3:
        for (size_t k = 0; k < n; k++) {
          int left = k >= bpp ? cur[k - bpp] : 0;
          // The sum is taken as an int before halving: 200 and 101 give 150, where a byte sum
          // would have wrapped.
          cur[k] = BYTE(cur[k] + ((left + up[k]) >> 1));
        }
        break;
      case 4:
        for (size_t k = 0; k < n; k++) {
          int left = k >= bpp ? cur[k - bpp] : 0, upLeft = k >= bpp ? up[k - bpp] : 0;
          cur[k] = BYTE(cur[k] + Paeth(left, up[k], upLeft));
        }
        break;
      default:
        break;
    }
    ToRgba(cur);
    const Pass& p = CurrentPass();
    sink_->Pixels(p.y0 + row_ * p.yStep, p.x0, p.xStep, rgba_, width_);
    // The restored row becomes the one above the next. This must precede NextPass, which clears
    // prior_.
    BYTE* swap = prior_;
    prior_ = current_;
    current_ = swap;
    filled_ = 0;
    if (++row_ == height_) NextPass();
  }

  // A sample of fewer than 8 bits, by its place in the row.
  unsigned Packed(const BYTE* row, uint32_t i) const {
    int depth = h_.bitDepth;
    size_t bit = size_t(i) * size_t(depth);
    // The leftmost sample lies in the highest bits. At depth 2, sample 5 starts at bit 10: byte 1,
    // shifted right by 8 - 2 - 2 = 4.
    return unsigned(row[bit / 8] >> (8 - depth - int(bit % 8))) & ((1u << depth) - 1);
  }

  void ToRgba(const BYTE* row) {
    int depth = h_.bitDepth;
    for (uint32_t i = 0; i < width_; i++) {
      BYTE* out = rgba_ + 4 * size_t(i);
      if (h_.colourType == 3) {
        unsigned index = depth == 8 ? row[i] : Packed(row, i);
        memcpy(out, chunks_.palette + 4 * index, 4);
        continue;
      }
      uint16_t s[4];
      BYTE v[4];
      if (depth == 16) {
        for (int k = 0; k < samples_; k++) {
          const BYTE* p = row + (size_t(i) * samples_ + k) * 2;
          s[k] = uint16_t(p[0] << 8 | p[1]);
          // The picture keeps the high byte, but s keeps both for the key, so a colour differing
          // only in its low byte stays opaque.
          v[k] = p[0];
        }
      } else if (depth == 8) {
        for (int k = 0; k < samples_; k++) v[k] = row[size_t(i) * samples_ + k];
      } else {
        v[0] = BYTE(Packed(row, i) * kDepthScale[depth]);
      }
      // A pixel is transparent only if all its samples match the key.
      bool key = chunks_.transparent;
      for (int k = 0; key && k < samples_; k++) {
        key = depth == 16 ? s[k] == chunks_.key16[k] : v[k] == chunks_.key8[k];
      }
      switch (h_.colourType) {
        case 0:
          out[0] = out[1] = out[2] = v[0];
          out[3] = key ? 0 : 255;
          break;
        case 2:
          out[0] = v[0], out[1] = v[1], out[2] = v[2];
          out[3] = key ? 0 : 255;
          break;
        case 4:
          out[0] = out[1] = out[2] = v[0];
          out[3] = v[1];
          break;
        default:
          memcpy(out, v, 4);
          break;
      }
    }
  }

  const PngHeader& h_;
  const Chunks& chunks_;
  PngRowSink* sink_;
  int samples_, pixelBytes_;
  BYTE *current_, *prior_, *rgba_;
  int passes_, pass_;
  uint32_t width_ = 0, height_ = 0, row_ = 0;
  size_t rowBytes_ = 0, filled_ = 0;
  const char* problem_ = nullptr;
};

}  // namespace

bool NeedsWholeImageDecoder(const BYTE* data, size_t size) {
  for (size_t at = kPngSignatureSize; size - at >= 12;) {
    const BYTE* chunk = data + at;
    if (IsType(chunk, "CgBI")) return true;
    if (IsType(chunk, "IEND")) return false;
    // Added in 64 bits, so that a huge length cannot wrap a 32-bit size_t. A chunk past the end
    // gives false, leaving the refusal to the later checks.
    uint64_t next = uint64_t(at) + 12 + Be32(chunk);
    if (next > size) return false;
    at = size_t(next);
  }
  return false;
}

PngStatus DecodePngRows(const BYTE* data, size_t size, const PngHeader& header, PngRowSink* sink,
                        const char** reason) {
  // Expects a valid header and whole chunks. Rows reach the sink as they are finished, so a
  // failure can follow pixels already written; DecodeRowByRow then frees its image.
  Chunks chunks;
  *reason = ReadChunks(data, size, header, &chunks);
  if (*reason != nullptr) return PngStatus::Corrupt;
  Block window(Inflater::kSize);
  Block rows(Rows::BufferBytes(header));
  if (window.data() == nullptr || rows.data() == nullptr) return PngStatus::OutOfMemory;
  IdatStream stream(data, size);
  Inflater inflater(&stream, window.data());
  Rows assembler(header, chunks, sink, rows.data());
  const char* problem = inflater.Run(&assembler);
  // A bad filter byte stops the inflater through the sink, and Run then returns null, so the
  // reason has to come from the assembler.
  if (assembler.problem() != nullptr) problem = assembler.problem();
  // The stream ended properly but held fewer rows than the header promises.
  if (problem == nullptr && !assembler.done()) problem = "not enough pixels";
  *reason = problem;
  return problem == nullptr ? PngStatus::Ok : PngStatus::Corrupt;
}

}  // namespace common
