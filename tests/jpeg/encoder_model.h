// A plain model of the encoder's arithmetic, written from its definition for the
// tests: colour conversion, edge padding, downsampling, the forward DCT with the
// inverse DCT's constants, and quantisation by division. Slow and obvious on purpose.
#pragma once

#include <stdint.h>

#include <vector>

namespace encoder_model {

// One 8-point transform with the integer constants c1..c7 (cos(k pi / 16) x 2^15).
inline void Transform(const int64_t s[8], int64_t X[8]) {
  const int64_t c1 = 32137, c2 = 30272, c3 = 27244, c4 = 23169, c5 = 18204, c6 = 12539, c7 = 6392;
  int64_t a0 = s[0] + s[7], a7 = s[0] - s[7], a1 = s[1] + s[6], a6 = s[1] - s[6];
  int64_t a2 = s[2] + s[5], a5 = s[2] - s[5], a3 = s[3] + s[4], a4 = s[3] - s[4];
  const int64_t out[8] = {
      c4 * (a0 + a1 + a2 + a3),        c1 * a7 + c3 * a6 + c5 * a5 + c7 * a4,
      c2 * (a0 - a3) + c6 * (a1 - a2), c3 * a7 - c7 * a6 - c1 * a5 - c5 * a4,
      c4 * (a0 + a3 - a1 - a2),        c5 * a7 - c1 * a6 + c7 * a5 + c3 * a4,
      c6 * (a0 - a3) - c2 * (a1 - a2), c7 * a7 - c5 * a6 + c3 * a5 - c1 * a4,
  };
  for (int k = 0; k < 8; k++) X[k] = out[k];
}

// Floor division by a power of two, written without relying on shifts of negatives.
inline int32_t FloorShift(int64_t value, int bits) {
  int64_t d = (int64_t)1 << bits;
  return (int32_t)(value >= 0 ? value / d : -((-value + d - 1) / d));
}

// Rows by >> 13, then columns by (x + 2^18) >> 19; natural order in and out.
inline void Dct(const int16_t in[64], int16_t out[64]) {
  int64_t rows[64];
  for (int r = 0; r < 8; r++) {
    int64_t s[8], X[8];
    for (int i = 0; i < 8; i++) s[i] = in[r * 8 + i];
    Transform(s, X);
    for (int k = 0; k < 8; k++) rows[r * 8 + k] = FloorShift(X[k], 13);
  }
  for (int c = 0; c < 8; c++) {
    int64_t s[8], X[8];
    for (int i = 0; i < 8; i++) s[i] = rows[i * 8 + c];
    Transform(s, X);
    for (int k = 0; k < 8; k++) out[k * 8 + c] = (int16_t)FloorShift(X[k] + (1 << 18), 19);
  }
}

// Rounds half away from zero.
inline int Quantise(int z, int q) {
  if (z > 0) return (z + q / 2) / q;
  if (z < 0) return -((-z + q / 2) / q);
  return 0;
}

// The zig-zag order, spelled out (T.81 Figure A.6).
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Pixels of the encoded rectangle, top row first.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> r, g, b;  // colour
  std::vector<uint8_t> grey;     // grey encoder samples
};

// Quantised coefficients (natural order) of one component, its blocks in raster
// order over a grid `columns` blocks wide.
struct Component {
  int columns = 0, rows = 0;
  std::vector<std::vector<int>> blocks;
  std::vector<int>& at(int row, int column) { return blocks[row * columns + column]; }
};

inline std::vector<int> QuantiseBlock(const int16_t samples[64], const uint8_t* table, int limit) {
  int16_t coefficients[64];
  Dct(samples, coefficients);
  std::vector<int> q(64, 0);
  for (int k = 0; k < limit; k++) {
    int n = kZigzag[k];
    q[n] = Quantise(coefficients[n], table[n]);
  }
  return q;
}

// sampling 1, 2 or 4 for colour; 0 for the grey encoder. Tables in natural order.
inline std::vector<Component> Coefficients(const Picture& p, int sampling, const uint8_t* luma,
                                           const uint8_t* chroma, int limit) {
  const int mw = sampling == 2 || sampling == 4 ? 16 : 8;
  const int mh = sampling == 4 ? 16 : 8;
  const int mcuColumns = (p.w + mw - 1) / mw, mcuRows = (p.h + mh - 1) / mh;
  const int planes = sampling == 0 ? 1 : 3;
  std::vector<Component> result(planes);
  result[0].columns = mcuColumns * mw / 8;
  result[0].rows = mcuRows * mh / 8;
  for (int c = 1; c < planes; c++) {
    result[c].columns = mcuColumns;
    result[c].rows = mcuRows;
  }
  for (auto& c : result) c.blocks.assign(c.columns * c.rows, std::vector<int>());
  for (int mr = 0; mr < mcuRows; mr++) {
    for (int mc = 0; mc < mcuColumns; mc++) {
      int plane[3][16][16];
      for (int i = 0; i < mh; i++) {
        for (int j = 0; j < mw; j++) {
          // Outside the rectangle: the nearest pixel to the left, then above.
          int X = mc * mw + j, Y = mr * mh + i;
          if (X >= p.w) X = p.w - 1;
          if (Y >= p.h) Y = p.h - 1;
          int index = Y * p.w + X;
          if (sampling == 0) {
            plane[0][i][j] = p.grey[index] - 128;
            continue;
          }
          int R = p.r[index], G = p.g[index], B = p.b[index];
          plane[0][i][j] = ((77 * R + 150 * G + 29 * B + 128) >> 8) - 128;
          plane[1][i][j] = (128 * B - 85 * G - 43 * R + 127) >> 8;
          plane[2][i][j] = (128 * R - 107 * G - 21 * B + 127) >> 8;
        }
      }
      int16_t block[64];
      for (int bi = 0; bi < mh / 8; bi++) {
        for (int bj = 0; bj < mw / 8; bj++) {
          for (int i = 0; i < 64; i++) block[i] = (int16_t)plane[0][bi * 8 + i / 8][bj * 8 + i % 8];
          result[0].at(mr * mh / 8 + bi, mc * mw / 8 + bj) = QuantiseBlock(block, luma, limit);
        }
      }
      for (int c = 1; c < planes; c++) {
        for (int i = 0; i < 8; i++) {
          for (int j = 0; j < 8; j++) {
            int v;
            if (sampling == 1) {
              v = plane[c][i][j];
            } else if (sampling == 2) {
              v = (plane[c][i][2 * j] + plane[c][i][2 * j + 1] + 1) >> 1;
            } else {
              v = (plane[c][2 * i][2 * j] + plane[c][2 * i][2 * j + 1] +
                   plane[c][2 * i + 1][2 * j] + plane[c][2 * i + 1][2 * j + 1] + 2) >>
                  2;
            }
            block[i * 8 + j] = (int16_t)v;
          }
        }
        result[c].at(mr, mc) = QuantiseBlock(block, chroma, limit);
      }
    }
  }
  return result;
}

}  // namespace encoder_model
