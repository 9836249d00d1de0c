// The fixed tables of the colour reductions, checked against their definitions.
#include <gtest/gtest.h>

#include <set>

#include "rastra/colour/fixed_palette.h"
#include "rastra/colour/halftone_exact.h"
#include "rastra/core/halftone.h"

using namespace rastra::colour;

// P moves cube colours only onto indices no other cube colour keeps, and leaves
// exactly 8, 9, 246 and 247 for the fixed colours.
TEST(CubeToPalette, IsOneToOneAroundTheFourFixedIndices) {
  std::set<int> taken(kCubeToPalette.begin(), kCubeToPalette.end());
  EXPECT_EQ(252u, taken.size());
  for (int free : {8, 9, 246, 247}) EXPECT_EQ(0u, taken.count(free)) << free;
}

// The moved cube colours are the sixteen basic colours and four more at 0-9 and
// 246-255, as the table gives their colours.
TEST(CubeToPalette, StaticColoursSitAtTheEnds) {
  std::array<Rgb, 256> palette = MakePalette256();
  const Rgb basics[16] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                          {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                          {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                          {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  const int at[16] = {0, 1, 2, 3, 4, 5, 6, 7, 248, 249, 250, 251, 252, 253, 254, 255};
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(basics[i].r, palette[at[i]].r) << at[i];
    EXPECT_EQ(basics[i].g, palette[at[i]].g) << at[i];
    EXPECT_EQ(basics[i].b, palette[at[i]].b) << at[i];
  }
  // The table's own examples of moved colours.
  EXPECT_EQ(64, palette[111].r);  // k = 1: red 64
  EXPECT_EQ(96, palette[129].r);  // k = 248: 96, 255, 255
  EXPECT_EQ(255, palette[129].g);
}

TEST(GreyPalette, RampBetweenTheStaticColours) {
  std::array<Rgb, 256> grey = MakeGreyPalette(), colour = MakePalette256();
  for (int i = 10; i <= 245; i++) EXPECT_EQ(i + 10, grey[i].g);
  for (int i : {0, 5, 9, 246, 250, 255}) EXPECT_EQ(colour[i].b, grey[i].b) << i;
}

TEST(Thresholds, LevelsRiseAtTheThresholds) {
  const int green[] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6};
  const int values[] = {0, 31, 32, 63, 64, 95, 96, 127, 128, 159, 160, 191, 192};
  for (int i = 0; i < 13; i++) EXPECT_EQ(green[i], GreenLevelIndex(values[i])) << values[i];
  EXPECT_EQ(4, RedBlueLevelIndex(128));
  EXPECT_EQ(4, RedBlueLevelIndex(191));
  EXPECT_EQ(5, RedBlueLevelIndex(192));
  EXPECT_EQ(0, RedBlueLevelIndex(-40));
}

TEST(CubeToHalftone, HoldsEachCubeColourButFour) {
  const std::array<uint8_t, 216>& map = CubeToHalftone();
  int missing = 0;
  for (int k = 0; k < 216; k++) {
    int r = 51 * (k % 6), g = 51 * (k / 6 % 6), b = 51 * (k / 36);
    const PALETTEENTRY& e = rastra::kHalftonePalette[map[k]];
    if (e.peRed == r && e.peGreen == g && e.peBlue == b) continue;
    missing++;
    EXPECT_TRUE((map[k] == 250 && g == 255) || (map[k] == 252 && b == 255)) << k;
  }
  EXPECT_EQ(4, missing);
  EXPECT_EQ(0, map[0]);
  EXPECT_EQ(255, map[215]);
}
