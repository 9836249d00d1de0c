/*
 * Walks the marker segments at the start of a JPEG file and puts the values found into words.
 * ReadJpegHeader alternates NextMarker and ReadBody until the first scan or the end marker,
 * filling a JpegHeader as it goes; the naming functions work on those values and open no file. The
 * header passed in should be a fresh one, because a process of -1 stands for "no frame yet" and
 * components and comments are added to what is there.
 */
#include "tools/rastra/jpeg_header.h"

#include <stdio.h>

namespace rastra_cli {
namespace {

constexpr int kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDri = 0xDD, kCom = 0xFE, kApp14 = 0xEE;

bool IsFrameMarker(int marker) {
  // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The next marker code, past any fill bytes; -1 at the end of the file.
int NextMarker(FILE* file) {
  // The file must stand exactly at a marker's 0xFF. Any other byte ends the walk, so ReadBody has
  // to consume each segment to its last byte.
  int c = fgetc(file);
  if (c != 0xFF) return -1;
  while (c == 0xFF) c = fgetc(file);
  return c == EOF ? -1 : c;
}

bool ReadBody(FILE* file, std::vector<unsigned char>* body) {
  // The length is big-endian and counts its own two bytes: 00 10 is 16 and leaves a body of 14. A
  // length below 2 is refused, as the subtraction would wrap to a huge size.
  int high = fgetc(file), low = fgetc(file);
  if (high == EOF || low == EOF || (high << 8 | low) < 2) return false;
  body->resize(size_t((high << 8 | low) - 2));
  return fread(body->data(), 1, body->size(), file) == body->size();
}

bool ReadFrame(const std::vector<unsigned char>& body, int marker, JpegHeader* header) {
  // Six fixed bytes come first, with the component count in the last, then three per component:
  // three components need 15.
  if (body.size() < 6) return false;
  header->process = marker - 0xC0;
  header->height = body[1] << 8 | body[2];
  header->width = body[3] << 8 | body[4];
  size_t count = body[5];
  if (body.size() < 6 + 3 * count) return false;
  for (size_t i = 0; i < count; i++) {
    const unsigned char* c = &body[6 + 3 * i];
    // One byte holds both factors, horizontal in the high half: 0x21 gives h 2 and v 1.
    header->components.push_back({c[0], c[1] >> 4, c[1] & 15});
  }
  return true;
}

}  // namespace

bool ReadJpegHeader(const char* path, JpegHeader* header) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  bool ok = fgetc(file) == 0xFF && fgetc(file) == kSoi;
  std::vector<unsigned char> body;
  while (ok) {
    int marker = NextMarker(file);
    if (marker < 0) ok = false;
    if (!ok || marker == kSos || marker == kEoi) break;
    // Reading a length after one of these would swallow the marker that follows.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no body
    ok = ReadBody(file, &body);
    if (!ok) break;
    // The first frame is the one kept; later frame markers are passed over.
    if (IsFrameMarker(marker) && header->process < 0) ok = ReadFrame(body, marker, header);
    if (marker == kDri && body.size() >= 2) header->restartInterval = body[0] << 8 | body[1];
    if (marker == kCom) header->comments++;
    // The transform is the byte at index 11, hence the minimum of 12.
    if (marker == kApp14 && body.size() >= 12 &&
        std::string(body.begin(), body.begin() + 5) == "Adobe") {
      header->adobe = true;
      header->adobeTransform = body[11];
    }
  }
  fclose(file);
  // A file that reaches its end marker without a frame has ok set but no process, and is refused.
  return ok && header->process >= 0;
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
      // Of the frame markers accepted, 5 to 7 arrive here as hierarchical and 9 upwards as
      // arithmetic-coded.
      return process >= 9 ? "arithmetic-coded" : "hierarchical";
  }
}

std::string SamplingName(const std::vector<JpegComponent>& components) {
  if (components.size() == 1) return "grey";
  bool plainChroma = true;
  for (size_t i = 1; i < components.size(); i++) {
    // The short names assume every component after the first is 1x1. Factors 2x2 1x1 1x1 give
    // "4:2:0", while 2x2 1x2 1x2 are written out.
    plainChroma = plainChroma && components[i].h == 1 && components[i].v == 1;
  }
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

// True when the ids count up from 1, so 1, 2, 3 passes and 0, 1, 2 does not; an empty list passes
// too.
bool HasUsualIds(const std::vector<JpegComponent>& components) {
  for (size_t i = 0; i < components.size(); i++) {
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
  // Values outside 1 to 8 read as "upright", which keeps the index within the table; 6 takes entry
  // 5, "rotate 90 clockwise".
  return orientation >= 1 && orientation <= 8 ? names[orientation - 1] : names[0];
}

}  // namespace rastra_cli
