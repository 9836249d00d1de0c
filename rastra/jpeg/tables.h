// Tables both directions of the JPEG codec share: the zig-zag order and the
// example Huffman tables of T.81 Annex K.3, which the encoder always writes.
#pragma once

#include <stdint.h>

#include <array>

namespace rastra {
namespace jpeg {

namespace detail {
// Walks the anti-diagonals of the 8x8 block, alternating direction, as Figure A.6 draws.
constexpr std::array<uint8_t, 80> MakeZigzag() {
  std::array<uint8_t, 80> order{};
  int position = 0;
  for (int diagonal = 0; diagonal < 15; diagonal++) {
    int first = diagonal < 8 ? 0 : diagonal - 7;
    int last = diagonal < 8 ? diagonal : 7;
    for (int i = first; i <= last; i++) {
      // Even diagonals run up and to the right (row falls), odd ones down and to the left.
      int row = diagonal % 2 == 0 ? diagonal - i : i;
      int column = diagonal - row;
      order[position++] = (uint8_t)(row * 8 + column);
    }
  }
  for (int i = 64; i < 80; i++) order[i] = 63;
  return order;
}

constexpr std::array<uint8_t, 64> Invert(const std::array<uint8_t, 80>& zigzag) {
  std::array<uint8_t, 64> inverse{};
  for (int i = 0; i < 64; i++) inverse[zigzag[i]] = (uint8_t)i;
  return inverse;
}

}  // namespace detail

// Zig-zag position -> natural (row-major) index, as in T.81 Figure A.6. Padded with
// 16 entries of 63 so that a corrupt run that steps past position 63 still indexes
// inside the table (the decoder refuses such runs, but need not test first).
// The cosines of both DCTs, cos(k pi / 16) for k = 1..7 as 16-bit fractions:
// floor(32767 cos(k pi / 16)), truncated, not rounded, and scaled by 32767 rather
// than 2^15 (so cos(pi / 16) is 32137, where rounding 2^15 cos would give 32138).
// The encoder's forward and the decoder's inverse transform both use these exact
// values; the internal tests derive them again from their definition.
inline constexpr int32_t kDctC1 = 32137, kDctC2 = 30272, kDctC3 = 27244, kDctC4 = 23169,
                         kDctC5 = 18204, kDctC6 = 12539, kDctC7 = 6392;

inline constexpr std::array<uint8_t, 80> kZigzagToNatural = detail::MakeZigzag();
// Natural index -> zig-zag position.
inline constexpr std::array<uint8_t, 64> kNaturalToZigzag = detail::Invert(kZigzagToNatural);

static_assert(kZigzagToNatural[1] == 1 && kZigzagToNatural[2] == 8 && kZigzagToNatural[3] == 16 &&
                  kZigzagToNatural[5] == 2 && kZigzagToNatural[61] == 55 &&
                  kZigzagToNatural[63] == 63,
              "zig-zag order of T.81 Figure A.6");

// A Huffman table as a DHT segment carries it: how many codes there are of each
// length 1..16, then the symbols in order of increasing code length.
struct HuffmanCodes {
  uint8_t counts[16];
  const uint8_t* symbols;
  int symbolCount;
};

extern const HuffmanCodes kLumaDcCodes;    // Table K.3
extern const HuffmanCodes kChromaDcCodes;  // Table K.4
extern const HuffmanCodes kLumaAcCodes;    // Table K.5
extern const HuffmanCodes kChromaAcCodes;  // Table K.6

// The example quantisation tables of T.81 Annex K.1 (luminance) and K.2
// (chrominance), natural order.
inline constexpr std::array<uint8_t, 64> kAnnexKLumaQuant = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
inline constexpr std::array<uint8_t, 64> kAnnexKChromaQuant = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

namespace detail {
// An Annex K table halved, (q + 1) / 2, and put in the zig-zag order DQT carries.
constexpr std::array<uint8_t, 64> HalvedInZigzag(const std::array<uint8_t, 64>& natural) {
  std::array<uint8_t, 64> table{};
  for (int k = 0; k < 64; k++) table[k] = (uint8_t)((natural[kZigzagToNatural[k]] + 1) / 2);
  return table;
}
}  // namespace detail

// What the decoder's quantisation tables 0 and 1 hold before the process has read
// any DQT (tables 2 and 3 start as all ones), zig-zag order.
inline constexpr std::array<uint8_t, 64> kDecoderDefaultLumaQuant =
    detail::HalvedInZigzag(kAnnexKLumaQuant);
inline constexpr std::array<uint8_t, 64> kDecoderDefaultChromaQuant =
    detail::HalvedInZigzag(kAnnexKChromaQuant);

}  // namespace jpeg
}  // namespace rastra
