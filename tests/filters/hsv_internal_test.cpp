// The table-driven back conversion of the HSV model against its double-precision
// definition.
#include <gtest/gtest.h>

#include "rastra/filters/hsv.h"

namespace {

// At v = 255 the largest channel is 255 and s is the plain difference between largest and
// smallest, not a percentage. For h = 90, s = 70 the sector is 1 and f is 30 / 60 x 70 = 35, so
// the row gives 220, 255, 185.
TEST(HsvModel, BackConversionMatchesTheDoubleFormula) {
  for (int h = 0; h < 360; h++) {
    for (int s = 0; s < 256; s += 7) {
      int rgb[3];
      rastra::filters::HsvToRgb(h, s, 255, rgb);
      int f = (int)((h % 60) / 60.0 * s);
      int sector = h / 60;
      int expect[6][3] = {{255, 255 - s + f, 255 - s}, {255 - f, 255, 255 - s},
                          {255 - s, 255, 255 - s + f}, {255 - s, 255 - f, 255},
                          {255 - s + f, 255 - s, 255}, {255, 255 - s, 255 - f}};
      ASSERT_EQ(expect[sector][0], rgb[0]) << h << "," << s;
      ASSERT_EQ(expect[sector][1], rgb[1]);
      ASSERT_EQ(expect[sector][2], rgb[2]);
    }
  }
}

}  // namespace

namespace {

TEST(HsvModel, InRangeBackConversionEqualsTheGeneralOne) {
  for (int h = 0; h < 360; h++) {
    for (int v = 0; v < 256; v += 5) {
      // Saturation stops at v, so the smallest channel, v - s, cannot fall below 0 and needs no
      // clamp for either function.
      for (int s = 0; s <= v; s += 3) {
        int general[3], inRange[3];
        rastra::filters::HsvToRgb(h, s, v, general);
        rastra::filters::HsvToRgbInRange(h, s, v, inRange);
        ASSERT_EQ(general[0], inRange[0]) << h << "," << s << "," << v;
        ASSERT_EQ(general[1], inRange[1]);
        ASSERT_EQ(general[2], inRange[2]);
      }
    }
  }
}

}  // namespace
