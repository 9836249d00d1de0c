// The row-fed block-average zoom against the band kernel, result row by result
// row: images fed a few rows at a time, in strips of any height, give what the
// kernel gives on the whole image, at every width's padding and every block height
// around the 16-bit limit of the column sums.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "rastra/geometry/average_block.h"
#include "rastra/geometry/zoom.h"

using namespace rastra;
using namespace rastra::geometry;

namespace {

struct Case {
  int width, height, x, y, w, h, newW, newH;
};

// Result rows top first, newW x 3 bytes each, by the band kernel.
std::vector<BYTE> ByBands(const std::vector<BYTE>& bits, size_t stride, const Case& c) {
  ZoomGeometry z = MakeZoomGeometry(c.x, c.y, c.w, c.h, c.newW, c.newH);
  std::vector<uint32_t> columns(c.newW), pixels(c.newW);
  MapColumns(z, 3, columns.data());
  Band band{0, stride, (c.w + c.newW - 1) / c.newW, (c.h + c.newH - 1) / c.newH};
  std::vector<BYTE> out;
  for (int i = 0; i < c.newH; i++) {
    band.rowOffset = (size_t)(c.height - 1 - SourceRow(z, i)) * stride;
    AverageBlocks24(bits.data(), band, columns.data(), columns.size(), pixels.data());
    for (uint32_t p : pixels) out.insert(out.end(), {(BYTE)p, (BYTE)(p >> 8), (BYTE)(p >> 16)});
  }
  return out;
}

// The same by BlockZoom24, given every picture row in strips of random heights.
std::vector<BYTE> ByStrips(const std::vector<BYTE>& bits, size_t stride, const Case& c,
                           uint32_t& seed) {
  size_t outStride = ((size_t)c.newW * 3 + 3) / 4 * 4;
  std::vector<BYTE> image(outStride * c.newH, 0xCD);
  ZoomGeometry z = MakeZoomGeometry(c.x, c.y, c.w, c.h, c.newW, c.newH);
  BlockZoom24 zoom(z, c.height, stride);
  EXPECT_TRUE(zoom.ok());
  int tallest = 1 + (int)(seed % 40);
  for (int row = 0; row < c.height;) {
    seed = seed * 1664525u + 1013904223u;
    int count = 1 + (int)(seed >> 16) % tallest;
    if (count > c.height - row) count = c.height - row;
    zoom.Take(row, count, bits.data() + (size_t)(c.height - 1 - row) * stride,
              RowsOut{image.data(), outStride, c.newH});
    row += count;
  }
  EXPECT_EQ(c.newH, zoom.rowsDone());
  std::vector<BYTE> out;
  for (int i = 0; i < c.newH; i++) {
    const BYTE* r = image.data() + (size_t)(c.newH - 1 - i) * outStride;
    out.insert(out.end(), r, r + (size_t)c.newW * 3);
  }
  return out;
}

TEST(BlockZoom24, StripsOfAnyHeightGiveTheBandKernelsRows) {
  uint32_t seed = 77;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  std::vector<Case> cases = {
      {3, 5, 0, 0, 3, 5, 1, 1},  // a whole padding pixel in each row
      {4000, 3000, 0, 0, 4000, 3000, 96, 72},
      {1003, 757, 0, 0, 1003, 757, 96, 72},
      {2999, 3998, 0, 0, 2999, 3998, 72, 96},
      {97, 2, 0, 0, 97, 2, 96, 1},        // blocks of 2 x 2 that overlap
      {100, 260, 0, 0, 100, 260, 96, 1},  // 260 rows: 32-bit column sums
      {5, 257, 0, 0, 5, 257, 2, 1},       // 257 rows of 255 fill 16 bits exactly
      {150, 150, 7, 9, 120, 131, 96, 50},
      {640, 480, 0, 0, 640, 480, 640, 100},  // rows only
      {1, 9000, 0, 0, 1, 9000, 1, 96},
  };
  for (int k = 0; k < 20; k++) {
    int width = 1 + (int)(next() >> 8) % 1500, height = 1 + (int)(next() >> 8) % 900;
    int newW = 1 + (int)(next() >> 8) % width, newH = 1 + (int)(next() >> 8) % height;
    cases.push_back({width, height, 0, 0, width, height, newW, newH});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << "x" << c.height << " to " << c.newW << "x" << c.newH);
    size_t stride = ((size_t)c.width * 3 + 3) / 4 * 4;
    std::vector<BYTE> bits(stride * c.height);
    bool bright = c.height == 257 || c.height == 260;
    for (BYTE& b : bits) b = bright ? 255 : (BYTE)(next() >> 24);
    EXPECT_EQ(ByBands(bits, stride, c), ByStrips(bits, stride, c, seed));
  }
}

}  // namespace
