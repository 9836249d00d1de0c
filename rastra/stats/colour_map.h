// The colour map (DibColorMapEx): one 256-byte table applied to every channel.
#pragma once

namespace rastra {
namespace stats {

// A map has an entry for every 8-bit channel value.
constexpr int kMapEntries = 256;

}  // namespace stats
}  // namespace rastra
