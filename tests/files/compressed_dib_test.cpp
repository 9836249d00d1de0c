// Images whose bodies are compressed (run-length, JPEG, PNG in a BMP) load as
// stored, and no operation takes their bytes for pixels: everything that reads or
// writes pixels through the library's view refuses them as images it cannot lock
// (-3; -1 for the pixel access, whose every refusal is -1), even when the block is
// as large as plain rows would be.
#include <gtest/gtest.h>
#include <string.h>

#include "tests/support/dib_builder.h"
#include "tests/support/files.h"

using namespace rastra_test;

namespace {

using Bytes = std::vector<uint8_t>;

// A 4 x 4 8-bit image as plain rows, then the same block marked compressed.
HGLOBAL Marked(uint32_t compression) {
  DibDescription description;
  description.width = 4;
  description.height = 4;
  description.bitCount = 8;
  description.colours = {RGB(0, 0, 0), RGB(255, 255, 255)};
  description.pixels.assign(16, 1);
  DibHolder plain(MakeDib(description));
  Bytes block = BlockBytes(plain);
  memcpy(&block[16], &compression, 4);
  return BlockFrom(block);
}

TEST(CompressedDib, OperationsThroughTheViewRefuseIt) {
  TempDir dir;
  for (uint32_t compression : {1u, 2u, 4u, 5u}) {
    SCOPED_TRACE(compression);
    DibHolder image(Marked(compression));
    Bytes before = BlockBytes(image);
    COLORREF colour = 0;
    int status = 0;
    EXPECT_EQ(-1, DibGetPixelColor(image, 0, 0, &colour));
    EXPECT_EQ(nullptr, IncreaseColor16M(image, &status));
    EXPECT_EQ(-3, status);
    EXPECT_EQ(nullptr, Dib24ZoomEx2(image, 0, 0, 4, 4, 2, 2, &status, 1));
    EXPECT_EQ(-3, status);
    EXPECT_EQ(-3, Dib24Flip(image, 0, 0, 4, 4));
    std::string path = dir.Path("out.bmp");
    EXPECT_EQ(-3, DibWriteEx(path.c_str(), image, 0, 0, -1, -1));
    EXPECT_EQ(before, BlockBytes(image));
    // The header is still there to ask about.
    EXPECT_EQ(8, DibQueryBitCount(image));
  }
}

}  // namespace
