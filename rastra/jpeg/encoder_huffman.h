// Quantisation, Huffman coding and bit packing: a transformed block becomes its
// codes in the staging buffer, which is flushed into the output block.
#pragma once

#include <stdint.h>

#include "rastra/jpeg/encoder_state.h"

namespace rastra {
namespace jpeg {
namespace encoder {

// Code and length of every symbol of one table (length 0: the symbol has no code).
struct CodeTable {
  uint16_t code[256];
  uint8_t length[256];
};

struct CodeTables {
  CodeTable lumaDc, chromaDc, lumaAc, chromaAc;
};

// The four code tables of Annex K, built on first use.
const CodeTables& Codes();

// The working values of a table given in natural order.
Quantiser MakeQuantiser(const uint8_t* natural);

// Which coefficients quantise to something other than 0: bit n for natural index
// n. Eight at a time with SSE2; the scalar twin is the definition it keeps to.
uint64_t NonzeroMask(const int16_t* coefficients, const Quantiser& q);
uint64_t NonzeroMaskScalar(const int16_t* coefficients, const Quantiser& q);

// Quantises and codes one transformed block, updating its component's DC
// predictor. 0, -15 for a value the tables cannot code, -2 when the output
// block cannot grow.
int EncodeBlock(const int16_t* coefficients, const Quantiser& q, const CodeTable& dc,
                const CodeTable& ac, int16_t* predictor);
// Completes the last byte with 1-bits and stages what is pending.
void FlushBits();
// Appends the staged bytes to the output block: 0, or -2 when it cannot grow.
int FlushStaging();

}  // namespace encoder
}  // namespace jpeg
}  // namespace rastra
