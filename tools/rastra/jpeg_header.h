// What `rastra info` says of a JPEG file, read from its markers up to the first
// scan without decoding: coding process, components and their sampling, restart
// interval, comments and the EXIF orientation.
#pragma once

#include <string>
#include <vector>

namespace rastra_cli {

struct JpegComponent {
  int id = 0, h = 1, v = 1;
};

struct JpegHeader {
  int process = -1;  // the SOFn number: 0 baseline, 1 extended sequential, 2 progressive
  int width = 0, height = 0;
  std::vector<JpegComponent> components;
  int restartInterval = 0;
  int comments = 0;
  bool adobe = false;
  int adobeTransform = -1;
};

// Reads the markers of a JPEG file up to the first SOS (or EOI); false when the
// file is not a JPEG stream or ends inside its headers.
bool ReadJpegHeader(const char* path, JpegHeader* header);

// "baseline", "progressive", "extended sequential", ...
std::string CodingProcessName(int process);
// The sampling as it is usually written: "4:2:0", "4:4:4", "4:1:1", ... or the
// factors ("2x2 1x2 1x2") where no such name fits.
std::string SamplingName(const std::vector<JpegComponent>& components);
// The component ids in frame order when they are not the usual 1, 2, 3 (or 1).
bool HasUsualIds(const std::vector<JpegComponent>& components);
// "upright", or what the EXIF orientation 2..8 asks ("rotate 90 clockwise", ...).
const char* OrientationName(int orientation);

}  // namespace rastra_cli
