#include "rastra/jpeg/encoder_markers.h"

#include <string.h>

#include <algorithm>

#include "common/jpeg_markers.h"
#include "rastra/jpeg/encoder_state.h"
#include "rastra/jpeg/settings.h"
#include "rastra/jpeg/tables.h"

namespace rastra {
namespace jpeg {
namespace encoder {
namespace {

namespace marker = common::jpeg::marker;

// ---- Headers ---------------------------------------------------------------------------

class HeaderWriter {
 public:
  explicit HeaderWriter(BYTE* p) : p_(p) {}
  void Byte(unsigned b) { *p_++ = (BYTE)b; }
  void Word(unsigned w) {
    Byte(w >> 8);
    Byte(w & 0xFF);
  }
  void Bytes(const BYTE* bytes, size_t n) {
    memcpy(p_, bytes, n);
    p_ += n;
  }
  void Skip(size_t n) { p_ += n; }
  // A marker: its prefix and code.
  void Marker(uint8_t code) {
    Byte(marker::kPrefix);
    Byte(code);
  }
  BYTE* position() const { return p_; }

 private:
  BYTE* p_;
};

void WriteQuantTable(HeaderWriter& out, int id, const Quantiser& q) {
  out.Marker(marker::kDqt);
  out.Word(67);
  out.Byte(id);
  for (int k = 0; k < 64; k++) out.Byte(q.value[k]);
}

// The DHT segment's length field counts itself (2 bytes) and, for each of its four
// tables, the class-and-id byte, the 16 code counts and the symbols: with Annex K's
// 12 + 12 + 162 + 162 symbols, 2 + 4 x 17 + 348 = 418.
unsigned HuffmanSegmentLength() {
  unsigned length = 2;
  for (const HuffmanCodes* codes :
       {&kLumaDcCodes, &kChromaDcCodes, &kLumaAcCodes, &kChromaAcCodes}) {
    length += 1 + 16 + unsigned(codes->symbolCount);
  }
  return length;
}

void WriteHuffmanTable(HeaderWriter& out, int classAndId, const HuffmanCodes& description) {
  out.Byte(classAndId);
  out.Bytes(description.counts, 16);
  out.Bytes(description.symbols, (size_t)description.symbolCount);
}

}  // namespace

// Headers up to SOS; at most 1024 bytes after the comment segment.
size_t WriteHeaders(const EncodeState& state, BYTE* start, DWORD commentBytes) {
  // The JFIF 1.0 header (no units, aspect 1:1, no thumbnail) and the one scan of
  // a sequential image (every component, spectrum 0..63, no approximation), each
  // after its marker.
  static const BYTE kApp0[16] = {0x00, 0x10, 'J',  'F',  'I',  'F',  0x00, 0x01,
                                 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  static const BYTE kSosColour[12] = {0x00, 0x0C, 0x03, 0x01, 0x00, 0x02,
                                      0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
  static const BYTE kSosGrey[8] = {0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
  const bool colour = state.kind == EncodeKind::Colour;
  HeaderWriter out(start);
  out.Marker(marker::kSoi);
  out.Marker(marker::kApp0);
  out.Bytes(kApp0, sizeof kApp0);
  if (commentBytes != 0) {
    TakePendingComment(out.position());
    out.Skip(commentBytes);
  }
  WriteQuantTable(out, 0, state.luma);
  if (colour) WriteQuantTable(out, 1, state.chroma);

  out.Marker(marker::kSof0);
  out.Word(colour ? 17 : 11);
  out.Byte(8);
  out.Word((unsigned)state.rect.h);
  out.Word((unsigned)state.rect.w);
  if (colour) {
    static const BYTE kSamplingByte[5] = {0, 0x11, 0x21, 0, 0x22};
    const BYTE components[10] = {3, 1, kSamplingByte[state.sampling], 0, 2, 0x11, 1, 3, 0x11, 1};
    out.Bytes(components, sizeof components);
  } else {
    const BYTE component[4] = {1, 1, 0x11, 0};
    out.Bytes(component, sizeof component);
  }

  out.Marker(marker::kDht);
  out.Word(HuffmanSegmentLength());
  WriteHuffmanTable(out, 0x00, kLumaDcCodes);
  WriteHuffmanTable(out, 0x01, kChromaDcCodes);
  WriteHuffmanTable(out, 0x10, kLumaAcCodes);
  WriteHuffmanTable(out, 0x11, kChromaAcCodes);

  out.Marker(marker::kSos);
  if (colour) {
    out.Bytes(kSosColour, sizeof kSosColour);
  } else {
    out.Bytes(kSosGrey, sizeof kSosGrey);
  }
  return (size_t)(out.position() - start);
}

// The initial output block: the comment, 1024 bytes of headers and an estimate of
// the coded data by quality level, in unsigned 32-bit arithmetic as it always was.
// The block grows when a stream needs more.
uint64_t InitialOutputBytes(const EncodeState& state, int level, bool colour, DWORD commentBytes) {
  uint32_t samples = colour ? (uint32_t)state.rect.w * 3u * (uint32_t)state.rect.h
                            : (uint32_t)state.rect.w * (uint32_t)state.rect.h;
  static const uint32_t kDivisor[6] = {1, 1, 7, 15, 25, 40};
  uint32_t estimate = level <= 1 ? samples : samples * 4u / kDivisor[level];
  return (uint64_t)commentBytes + 1024 + std::max<uint32_t>(32768, estimate);
}

}  // namespace encoder
}  // namespace jpeg
}  // namespace rastra
