/*
 * Turns a four-component frame's stored coefficients into 24-bit pixels, one MCU at a time.
 * ForEachStoredMcu hands over the transformed blocks, and PlaceFourComponentMcu picks one sample
 * per component for each pixel, forms three colour values and scales them by the fourth. The MCU's
 * number alone gives its place in the image.
 */
#include "rastra/jpeg/decoder_cmyk.h"

#include "rastra/jpeg/tables.h"

namespace rastra {
namespace jpeg {

namespace {

// Samples are centred on zero: -140 gives 0, 0 gives 128, 130 gives 255.
inline int Level(int sample) {
  sample += 128;
  return sample < 0 ? 0 : sample > 255 ? 255 : sample;
}

// The pixels of MCU m, its blocks transformed: each pixel takes the sample of each
// component that covers it.
void PlaceFourComponentMcu(const DecoderState& state, int16_t (*blocks)[64],
                           const OutputImage& image, int m, bool ycck) {
  const Layout& layout = *state.layout;
  int x0 = (m % state.mcuColumns) * layout.mcuWidth, y0 = (m / state.mcuColumns) * layout.mcuHeight;
  // Edge MCUs are cut to the image: at width 20 with 16-wide MCUs, the second column keeps 4
  // pixels.
  int columns = image.width - x0 < layout.mcuWidth ? image.width - x0 : layout.mcuWidth;
  int rows = image.height - y0 < layout.mcuHeight ? image.height - y0 : layout.mcuHeight;
  for (int i = 0; i < rows; i++) {
    // Rows lie bottom up: image row 0 is the last in memory.
    uint8_t* out = image.bits + (ptrdiff_t)(image.height - 1 - y0 - i) * image.stride + 3 * x0;
    for (int j = 0; j < columns; j++) {
      int16_t sample[kMaxComponents];
      for (int c = 0; c < kMaxComponents; c++) {
        // The component's sample that covers the pixel: factors are whole ratios.
        int si = i * layout.cv[c] / layout.v, sj = j * layout.ch[c] / layout.h;
        // With 2 by 2 blocks, si 9 and sj 3 pick the third block, its sample 11.
        int block = layout.first[c] + (si / 8) * layout.ch[c] + sj / 8;
        sample[c] = blocks[block][(si % 8) * 8 + sj % 8];
      }
      int ink[3];
      if (ycck) {
        uint8_t bgr[3];
        ConvertYccRowScalar(&sample[0], &sample[1], &sample[2], 1, bgr);
        ink[0] = 255 - bgr[2];
        ink[1] = 255 - bgr[1];
        ink[2] = 255 - bgr[0];
      } else {
        for (int c = 0; c < 3; c++) ink[c] = Level(sample[c]);
      }
      int k = Level(sample[3]);
      // Blue comes first; ink 200 with k 128 gives 25600 / 255, so 100.
      out[3 * j] = (uint8_t)(ink[2] * k / 255);
      out[3 * j + 1] = (uint8_t)(ink[1] * k / 255);
      out[3 * j + 2] = (uint8_t)(ink[0] * k / 255);
    }
  }
}

}  // namespace

void ReconstructFourComponents(const DecoderState& state, const int16_t* store,
                               const OutputImage& image) {
  const bool ycck = state.adobeTransform == 2;
  ForEachStoredMcu(state, store, [&](const McuReconstruction&, int16_t(*blocks)[64], int m) {
    PlaceFourComponentMcu(state, blocks, image, m, ycck);
  });
}

}  // namespace jpeg
}  // namespace rastra
