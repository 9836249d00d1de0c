/*
 * Walks the marker segments of a JPEG stream up to its first scan and gathers the frame, restart
 * interval, comment count and Adobe transform into a JpegHeader. ReadJpegHeader gives
 * ParseJpegHeader ever longer prefixes of a file until the walk ends or no more can be read; the
 * parser hands each segment to Take, which fills the header. The remaining functions work on the
 * finished values, putting them into words or testing them.
 */
#include "tools/rastra/jpeg_header.h"

#include "common/jpeg_markers.h"
#include "tools/rastra/input_file.h"

namespace rastra_cli {
namespace {

namespace marker = common::jpeg::marker;

bool ReadFrame(const common::jpeg::Segment& frame, JpegHeader* header) {
  const uint8_t* body = frame.body;
  // The six fixed bytes are the precision, a two-byte height, a two-byte width and the component
  // count; each component adds three, so a three-component frame needs at least 15.
  if (frame.length < 6) return false;
  size_t count = body[5];
  if (frame.length < 6 + 3 * count) return false;
  header->height = body[1] << 8 | body[2];
  header->width = body[3] << 8 | body[4];
  if (header->process >= 0) return true;  // the first frame says how the image is coded
  header->process = frame.code - marker::kSof0;
  header->precision = body[0];
  for (size_t i = 0; i < count; i++) {
    const uint8_t* c = body + 6 + 3 * i;
    // One byte holds both sampling factors, horizontal in the high half and vertical in the low:
    // 0x21 gives h 2 and v 1.
    header->components.push_back({c[0], c[1] >> 4, c[1] & 15});
  }
  return true;
}

bool IsAdobe(const common::jpeg::Segment& segment) {
  return segment.length >= 12 && std::string(segment.body, segment.body + 5) == "Adobe";
}

// Takes what `info` says from one segment; false for a frame too short.
bool Take(const common::jpeg::Segment& segment, JpegHeader* header) {
  int code = segment.code;
  if (marker::IsFrame(code)) return ReadFrame(segment, header);
  if (code == marker::kDri && segment.length >= 2)
    header->restartInterval = segment.body[0] << 8 | segment.body[1];
  if (code == marker::kCom) header->comments++;
  if (code == marker::kApp14 && IsAdobe(segment)) {
    header->adobe = true;
    header->adobeTransform = segment.body[11];
  }
  return true;
}

}  // namespace

JpegHeaderEnd ParseJpegHeader(const uint8_t* data, size_t size, JpegHeader* header, size_t* end) {
  *header = JpegHeader();
  *end = 0;
  if (size < 2 || data[0] != marker::kPrefix || data[1] != marker::kSoi)
    return JpegHeaderEnd::Malformed;
  common::jpeg::MarkerCursor cursor;
  cursor.data = data;
  cursor.size = size;
  cursor.offset = 2;
  for (;;) {
    int code = common::jpeg::NextMarker(&cursor);
    if (code == common::jpeg::kNoMarker) break;
    *end = cursor.offset;
    if (code == marker::kEoi) return JpegHeaderEnd::EndOfImage;
    if (!marker::HasSegment(code)) continue;
    common::jpeg::Segment segment;
    if (!common::jpeg::PassSegment(&cursor, code, &segment)) break;
    *end = cursor.offset;
    if (!Take(segment, header)) return JpegHeaderEnd::Malformed;
    if (code == marker::kSos) return JpegHeaderEnd::Scan;
  }
  *end = size;
  // The data stopped before a scan or end marker, so the whole buffer counts as header;
  // ReadJpegHeader takes this result as the call for a longer prefix.
  return JpegHeaderEnd::RanOut;
}

JpegHeaderEnd ReadJpegHeader(InputFile& file, JpegHeader* header, std::vector<uint8_t>* headers) {
  // Most headers fit the first piece; a longer one is read in doubling pieces and
  // walked again from the start, which costs less than the reads.
  size_t want = size_t(64) << 10;
  headers->clear();
  for (;;) {
    size_t had = headers->size();
    size_t got = file.AppendAt(had, want - had, headers);
    size_t end = 0;
    JpegHeaderEnd ended = ParseJpegHeader(headers->data(), headers->size(), header, &end);
    // A short read means the file has no more to give, and at the cap the prefix can no longer
    // grow; either one ends the loop even when the walk ran out.
    bool more = got == want - had && want < kMaxJpegHeaderBytes;
    if (ended != JpegHeaderEnd::RanOut || !more) {
      // Cuts off what was read beyond the headers; a stream that does not open with SOI leaves end
      // at 0 and the vector empty.
      headers->resize(end);
      return ended;
    }
    want = want * 2 < kMaxJpegHeaderBytes ? want * 2 : kMaxJpegHeaderBytes;
  }
}

std::string CodingProcessName(int process) {
  switch (process) {
    case 0:
      return "baseline";
    case 1:
      return "extended sequential";
    case 2:
      return "progressive";
    case 3:
      return "lossless";
    default:
      return process >= 9 ? "arithmetic-coded" : "hierarchical";
  }
}

bool ChromaFinerThanLuma(const std::vector<JpegComponent>& components) {
  if (components.size() != 3) return false;
  // Either direction is enough: luma 2x1 with chroma 1x2 gives true by the vertical factor alone,
  // though its chroma is coarser across.
  for (size_t c = 1; c < 3; c++)
    if (components[c].h > components[0].h || components[c].v > components[0].v) return true;
  return false;
}

const char* RefusedFrameProblem(const JpegHeader& header) {
  switch (header.process) {
    case -1:
      return nullptr;  // no frame: nothing to name
    case 0:
    case 1:
    case 2:
      if (header.precision != 8)
        return header.precision == 12 ? "12-bit JPEG is not supported"
                                      : "JPEG samples other than 8-bit are not supported";
      return ChromaFinerThanLuma(header.components)
                 ? "JPEG with chroma sampled finer than luma is not supported"
                 : nullptr;
    case 3:
      return "lossless JPEG is not supported";
    case 9:
    case 10:
    case 11:
      return "arithmetic-coded JPEG is not supported";
    default:
      // Processes 5 to 7 and 13 to 15 end here; the last three are arithmetic-coded as well, and
      // CodingProcessName calls them that.
      return "hierarchical JPEG is not supported";
  }
}

std::string SamplingName(const std::vector<JpegComponent>& components) {
  if (components.size() == 1) return "grey";
  bool plainChroma = true;
  for (size_t i = 1; i < components.size(); i++) {
    plainChroma = plainChroma && components[i].h == 1 && components[i].v == 1;
  }
  // The ratio names hold only when both chroma components are 1x1: 2x2 1x1 1x1 is 4:2:0, while 2x2
  // 2x1 2x1 falls through and is spelled out as factors.
  if (components.size() == 3 && plainChroma) {
    const struct {
      int h, v;
      const char* name;
    } names[] = {{1, 1, "4:4:4"}, {2, 1, "4:2:2"}, {2, 2, "4:2:0"},
                 {1, 2, "4:4:0"}, {4, 1, "4:1:1"}, {4, 2, "4:1:0"}};
    for (const auto& n : names) {
      if (components[0].h == n.h && components[0].v == n.v) return n.name;
    }
  }
  std::string factors;
  for (const JpegComponent& c : components) {
    factors += (factors.empty() ? "" : " ") + std::to_string(c.h) + "x" + std::to_string(c.v);
  }
  return factors;
}

bool HasUsualIds(const std::vector<JpegComponent>& components) {
  for (size_t i = 0; i < components.size(); i++) {
    // Ids must run 1, 2, 3 in component order; an empty list passes.
    if (components[i].id != int(i + 1)) return false;
  }
  return true;
}

const char* OrientationName(int orientation) {
  static const char* const names[] = {"upright",
                                      "mirrored",
                                      "upside down",
                                      "upside down, mirrored",
                                      "turned and mirrored (transpose)",
                                      "rotate 90 clockwise",
                                      "turned and mirrored (transverse)",
                                      "rotate 90 anticlockwise"};
  // Orientations count from 1, so 6 picks names[5], "rotate 90 clockwise"; a value outside 1 to 8
  // reads as upright.
  return orientation >= 1 && orientation <= 8 ? names[orientation - 1] : names[0];
}

}  // namespace rastra_cli
