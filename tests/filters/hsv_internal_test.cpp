// The fast hue of the HSV model against its double-precision definition, for
// every numerator, chroma and sector a pixel can produce.
#include <gtest/gtest.h>

#include "rastra/filters/hsv.h"

namespace {

TEST(HsvModel, HueMatchesTheDoubleFormulaEverywhere) {
  const int channels[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};  // r, g, b roles per sector
  for (int sector = 0; sector < 3; sector++) {
    for (int c = 1; c < 256; c++) {
      for (int n = -c; n <= c; n++) {
        // Build a pixel with maximum 255 in the sector's channel and chroma c
        // whose other two channels differ by n.
        int mx = 255, mn = 255 - c;
        int a = n >= 0 ? mn + n : mn, b = n >= 0 ? mn : mn - n;
        int rgb[3];
        rgb[channels[sector][0]] = mx;
        rgb[channels[sector][1]] = a;
        rgb[channels[sector][2]] = b;
        // Ties go to the earlier sector: skip pixels the earlier formula owns.
        if (sector >= 1 && rgb[0] == mx) continue;
        if (sector == 2 && rgb[1] == mx) continue;
        int expected = (int)rastra::filters::SectorHue(a - b, c, 2 * sector);
        while (expected < 0) expected += 360;
        while (expected >= 360) expected -= 360;
        ASSERT_EQ(expected, rastra::filters::RgbToHsv(rgb[0], rgb[1], rgb[2]).h)
            << rgb[0] << "," << rgb[1] << "," << rgb[2];
      }
    }
  }
}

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
