// The streamed decode-and-zoom: JpgDecZoomMainEx against JpgDecMainEx followed by
// Dib24ZoomEx2 (smoothing 1) on the same file, from the same decoder state, and
// JpgDecZoomMainRead over the same bytes through a caller's reader. The
// first input byte chooses the box (mostly the thumbnail's 96) and whether comments
// are kept; the rest is the file. The images, statuses, sizes and comment counts
// must be the same, and nothing may be left allocated.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

using namespace rastra_fuzz;

namespace {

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

// The input's bytes as a caller's reader hands them out.
struct Bytes {
  const uint8_t* data;
  size_t size;
  static int RASTRA_API ReadAt(void* context, DWORD offset, void* buffer, DWORD count) {
    const Bytes& bytes = *static_cast<const Bytes*>(context);
    size_t got = offset < bytes.size ? std::min<size_t>(count, bytes.size - offset) : 0;
    if (got > 0) memcpy(buffer, bytes.data + offset, got);
    return int(got);
  }
};

Result ThroughReader(const uint8_t* data, size_t size, int box) {
  Result r;
  Bytes bytes = {data, size};
  Take(JpgDecZoomMainRead(Bytes::ReadAt, &bytes, box, &r.width, &r.height, &r.status), &r);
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
    Prime();
    if (!(ThroughReader(data + 1, size - 1, box) == streamed)) {
      fprintf(stderr, "box %d: the reader's decode differs from the file's\n", box);
      abort();
    }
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
