// Quantisation, Huffman coding and bit packing: a transformed block becomes its
// codes in the staging buffer, which is flushed into the output block.
#pragma once

#include <stdint.h>

#include "rastra/jpeg/encoder_state.h"

namespace rastra {
namespace jpeg {
namespace encoder {

// Code << 8 | length of every symbol of one table (length 0: the symbol has no
// code).
struct CodeTable {
  uint32_t codeAndLength[256];
};

struct CodeTables {
  CodeTable lumaDc, chromaDc, lumaAc, chromaAc;
};

// The four code tables of Annex K, built on first use.
const CodeTables& Codes();

// The working values of a table given in natural order.
Quantiser MakeQuantiser(const uint8_t* natural);

// A quantised block by natural index: each value's magnitude, the bits it is
// coded with (the value, or value - 1 when negative, before masking to its
// size) and which values are not 0.
struct QuantisedBlock {
  uint16_t magnitude[64];
  uint16_t bits[64];
  uint64_t nonzero;  // bit n for natural index n
};

// Quantises a transformed block, rounding half away from zero. Eight values at a
// time with SSE2; the scalar twin is the definition it keeps to.
void QuantiseBlock(const int16_t* coefficients, const Quantiser& q, QuantisedBlock* out);
void QuantiseBlockScalar(const int16_t* coefficients, const Quantiser& q, QuantisedBlock* out);

// Quantises and codes one transformed block, updating its component's DC
// predictor. 0, -15 for a value the tables cannot code, -2 when the output
// block cannot grow.
int EncodeBlock(EncodeState& state, const int16_t* coefficients, const Quantiser& q,
                const CodeTable& dc, const CodeTable& ac, int16_t* predictor);
// Completes the last byte with 1-bits and stages what is pending.
void FlushBits(EncodeState& state);
// Appends the staged bytes to the output block: 0, or -2 when it cannot grow.
int FlushStaging(EncodeState& state);

}  // namespace encoder
}  // namespace jpeg
}  // namespace rastra
