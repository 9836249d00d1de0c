// Dib24ZoomEx and Dib24ZoomEx2: a rectangle resampled into a new image, by nearest
// neighbour or by block averaging. The exports are declared in include/rastra.h;
// this header names the mapping from result to source that both use.
#pragma once

namespace rastra {
namespace geometry {

// Result position to source position, in double precision as the catalog's images
// were made: the scale factors are newW / w and newH / h, and x is added before
// the truncation while y is added after it. These differ from j x w / newW in a few
// places (14 columns to 18 map column 9 to 6, not 7), and the output must not.
inline int SourceColumn(int j, double rx, int x) { return (int)(j / rx + x); }
inline int SourceRowOffset(int i, double ry) { return (int)(i / ry); }

}  // namespace geometry
}  // namespace rastra
