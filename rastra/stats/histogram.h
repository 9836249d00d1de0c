// The channel histogram of a rectangle (DibHistgram).
#pragma once

#include <stdint.h>

namespace rastra {
namespace stats {

// Counts of the values 0..255 of red, green and blue.
struct Histogram {
  uint32_t red[256], green[256], blue[256];
};

}  // namespace stats
}  // namespace rastra
