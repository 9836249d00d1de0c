// What `rastra info` says of a JPEG file, read from its markers up to the first
// scan without decoding: coding process, components and their sampling, restart
// interval, comments and the EXIF orientation.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace rastra_cli {

struct JpegComponent {
  int id = 0, h = 1, v = 1;
};

struct JpegHeader {
  int process =
      -1;  // the SOFn number of the first frame: 0 baseline, 1 extended sequential, 2 progressive
  int width = 0, height = 0;  // of the last frame before the scan, the one a decode takes
  std::vector<JpegComponent> components;
  int restartInterval = 0;
  int comments = 0;
  bool adobe = false;
  int adobeTransform = -1;
  int precision = 8;  // bits per sample of the first frame
};

class InputFile;

// How a walk over a stream's headers ended.
enum class JpegHeaderEnd {
  Scan,        // the first SOS segment was read whole
  EndOfImage,  // EOI came first
  RanOut,      // the bytes ended first (a segment cut included)
  Malformed,   // no SOI at the start, or a frame header too short for its components
};

// Walks the markers of data[0, size) as the decoder does, from SOI to the first
// SOS or EOI, and fills `header`. `end` receives the offset just past the segment
// or marker that ended the walk (the bytes the headers take).
JpegHeaderEnd ParseJpegHeader(const uint8_t* data, size_t size, JpegHeader* header, size_t* end);

// Reads a JPEG file's headers, and no more of it: from the start through the
// first SOS segment (or EOI, or the end of the file). `headers` receives those
// bytes. Headers longer than kMaxJpegHeaderBytes end the walk as RanOut.
constexpr size_t kMaxJpegHeaderBytes = size_t(64) << 20;
JpegHeaderEnd ReadJpegHeader(InputFile& file, JpegHeader* header, std::vector<uint8_t>* headers);

// "baseline", "progressive", "extended sequential", ...
std::string CodingProcessName(int process);
// What the library refuses of a stream with these headers, named: its coding
// process ("arithmetic-coded JPEG is not supported"), its precision ("12-bit
// ..."), chroma sampled finer than luma; null for a frame of none of these.
const char* RefusedFrameProblem(const JpegHeader& header);
// The sampling as it is usually written: "4:2:0", "4:4:4", "4:1:1", ... or the
// factors ("2x2 1x2 1x2") where no such name fits.
std::string SamplingName(const std::vector<JpegComponent>& components);
// The component ids in frame order when they are not the usual 1, 2, 3 (or 1).
bool HasUsualIds(const std::vector<JpegComponent>& components);
// "upright", or what the EXIF orientation 2..8 asks ("rotate 90 clockwise", ...).
const char* OrientationName(int orientation);

}  // namespace rastra_cli
