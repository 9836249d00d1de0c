// The streamed decode-and-zoom: JpgDecZoomMainEx against JpgDecMainEx followed by
// Dib24ZoomEx2 (smoothing 1) on the same file, from the same decoder state. The
// first input byte chooses the box (mostly the thumbnail's 96) and whether comments
// are kept; the rest is the file. The images, statuses, sizes and comment counts
// must be the same, and nothing may be left allocated.
#include <string.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

using namespace rastra_fuzz;

namespace {

// Frames larger than this decode slowly and add nothing new.
constexpr long kMaxPixels = 1 << 22;

bool HasHugeFrame(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 8 < size; i++) {
    if (data[i] != 0xFF || data[i + 1] < 0xC0 || data[i + 1] > 0xC2) continue;
    long height = data[i + 5] << 8 | data[i + 6], width = data[i + 7] << 8 | data[i + 8];
    if (width * height > kMaxPixels) return true;
  }
  return false;
}

HGLOBAL BlockOf(const uint8_t* data, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size > 0 ? size : 1);
  if (block != nullptr && size > 0) {
    memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
  }
  return block;
}

// The decoder keeps its quantisation tables, table selectors and marker flag from
// one decode to the next, as the format lets a stream rely on earlier ones (its
// Huffman tables start from the standard ones in every decode). A small stream that
// sets all of them is decoded before each decode that is compared, so both start
// from the same state.
void Prime() {
  std::vector<uint8_t> s = {0xFF, 0xD8};
  for (int t = 0; t < 4; t++) {
    uint8_t segment[] = {0xFF, 0xDB, 0x00, 0x43, (uint8_t)t};
    s.insert(s.end(), segment, segment + 5);
    s.insert(s.end(), 64, (uint8_t)(t + 1));
  }
  // Every Huffman table: one code of length 1, symbol 0.
  for (int table = 0; table < 8; table++) {
    uint8_t segment[] = {0xFF, 0xC4, 0x00, 0x14, (uint8_t)((table / 4) << 4 | (table % 4)), 1};
    s.insert(s.end(), segment, segment + 6);
    s.insert(s.end(), 15, 0);
    s.push_back(0);
  }
  const uint8_t frame[] = {0xFF, 0xC0, 0x00, 0x11, 8,    0, 8, 0,    8, 3,
                           1,    0x11, 0,    2,    0x11, 1, 3, 0x11, 2};
  const uint8_t scan[] = {0xFF, 0xDA, 0x00, 0x0C, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  s.insert(s.end(), frame, frame + sizeof(frame));
  s.insert(s.end(), scan, scan + sizeof(scan));
  // Three blocks of DC difference 0 and end of block: six 0 bits, padded with ones.
  const uint8_t tail[] = {0x03, 0xFF, 0xD9};
  s.insert(s.end(), tail, tail + sizeof(tail));
  HGLOBAL block = BlockOf(s.data(), s.size());
  int width = 0, height = 0, status = 0;
  HGLOBAL image = JpgDecMainHGLOBAL(block, (int)s.size(), &width, &height, &status);
  GlobalFree(block);
  if (image == nullptr) abort();
  GlobalFree(image);
}

struct Result {
  int status = 0, width = -1, height = -1, comments = -1;
  std::vector<uint8_t> image;
  bool operator==(const Result& o) const {
    return status == o.status && width == o.width && height == o.height && comments == o.comments &&
           image == o.image;
  }
};

void Take(HGLOBAL image, Result* result) {
  if (image != nullptr) {
    TouchBlock(image);
    const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(image));
    result->image.assign(bytes, bytes + GlobalSize(image));
    GlobalUnlock(image);
    GlobalFree(image);
  }
  result->comments = JpgDecCommentCounts();
  JpgDecCommentFree();
}

Result Today(const std::string& path, int box) {
  Result r;
  HGLOBAL image = JpgDecMainEx(path.c_str(), &r.width, &r.height, &r.status);
  if (image != nullptr) {
    unsigned w = (unsigned)r.width, h = (unsigned)r.height, b = (unsigned)box;
    int tw = r.width, th = r.height;
    if (w > b || h > b) {
      tw = w >= h ? box : (int)(w * b / h);
      th = w >= h ? (int)(h * b / w) : box;
      if (tw < 1) tw = 1;
      if (th < 1) th = 1;
    }
    if (tw != r.width || th != r.height) {
      int status = -99;
      HGLOBAL zoomed = Dib24ZoomEx2(image, 0, 0, r.width, r.height, tw, th, &status, 1);
      GlobalFree(image);
      image = zoomed;
      if (status != 0) r.status = status;
    }
  }
  Take(image, &r);
  return r;
}

Result Streamed(const std::string& path, int box) {
  Result r;
  Take(JpgDecZoomMainEx(path.c_str(), box, &r.width, &r.height, &r.status), &r);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20) || HasHugeFrame(data + 1, size - 1)) return 0;
  uint8_t choice = data[0];
  int box = choice % 4 == 0 ? 1 + (choice >> 2) * 3 : 96;
  JpgDecGetCommentEnable(choice & 0x80 ? 1 : 0);
  static const std::string path = ScratchPath(".jpg");
  if (!WriteInput(path, data + 1, size - 1)) return 0;
  {
    LeakCheck leaks;
    Prime();
    Result today = Today(path, box);
    Prime();
    Result streamed = Streamed(path, box);
    if (!(today == streamed)) {
      fprintf(stderr,
              "box %d: decode and zoom %d (%dx%d, %zu bytes), streamed %d (%dx%d, %zu bytes), "
              "images %s\n",
              box, today.status, today.width, today.height, today.image.size(), streamed.status,
              streamed.width, streamed.height, streamed.image.size(),
              today.image == streamed.image ? "equal" : "differ");
      abort();
    }
  }
  JpgDecGetCommentEnable(0);
  remove(path.c_str());
  return 0;
}
