// DibHistgram: counts into a local histogram first, so the caller's arrays are
// written only once everything has been checked and counted.
#include "rastra/stats/histogram.h"

#include <string.h>

#include "include/rastra.h"
#include "rastra/core/channels.h"
#include "rastra/core/dib.h"
#include "rastra/core/progress.h"
#include "rastra/core/rect_checks.h"
#include "rastra/core/status.h"

namespace rastra {
namespace stats {
namespace {

// Counts how often each value from 0 to 255 occurs in the red, green and blue of a rectangle.
// DibHistgram checks the rectangle and the three arrays, then picks a counter by bit depth. The
// 8-bit counter tallies palette indices and translates them afterwards, while the deeper ones
// decode pixels straight into a SplitHistogram and add its halves. ForRows hands the counters
// their row pointers.
constexpr UINT_PTR kArrayBytes = 256 * sizeof(DWORD);

// Two interleaved histograms, so runs of equal pixels do not wait on one counter.
struct SplitHistogram {
  // Starts at zero because Add only increments.
  Histogram part[2] = {};
  // The values index 256-entry arrays unchecked, so callers must keep them below 256. Four pixels
  // of red 7 in columns 0 to 3 leave 2 in each half, and Sum gives 4.
  void Add(int half, unsigned r, unsigned g, unsigned b) {
    part[half].red[r]++, part[half].green[g]++, part[half].blue[b]++;
  }
  void Sum(Histogram& out) const {
    for (int v = 0; v < 256; v++) {
      out.red[v] = part[0].red[v] + part[1].red[v];
      out.green[v] = part[0].green[v] + part[1].green[v];
      out.blue[v] = part[0].blue[v] + part[1].blue[v];
    }
  }
};

// The colour-table entry of each index. Indices past the block read as black.
void ColourTable(const DibView& image, BYTE rgb[256][3]) {
  const BYTE* table = image.colours();
  // Tracks where entry i starts, counted from the block's start. With a 40-byte header and a
  // 104-byte block, entry 15 ends at 104 and is read; entry 16 would end at 108 and becomes black.
  SIZE_T offset = image.header()->biSize;
  for (int i = 0; i < 256; i++, offset += 4) {
    bool inside = offset + 4 <= image.size();
    const BYTE* q = table + 4 * i;
    // Entries are stored blue, green, red, hence the reversed order.
    rgb[i][0] = inside ? q[2] : 0, rgb[i][1] = inside ? q[1] : 0, rgb[i][2] = inside ? q[0] : 0;
  }
}

// Memory rows y .. y + h - 1 from column x: here y counts from the image's bottom row.
template <class Row>
void ForRows(const DibView& image, int x, int y, int h, Row row) {
  DibView::Rows rows = image.rowsFromBottom(x, y);
  WalkRows(h, [&](int k) { row(static_cast<const BYTE*>(rows[k])); });
}

void Count8(const DibView& image, int x, int y, int w, int h, Histogram& out) {
  // Counting indices first means the colour table is consulted 256 times, not once per pixel.
  uint32_t indices[2][256] = {};
  ForRows(image, x, y, h, [&](const BYTE* p) {
    for (int j = 0; j < w; j++) indices[j & 1][p[j]]++;
  });
  BYTE rgb[256][3];
  ColourTable(image, rgb);
  // The caller passes an uninitialised histogram, and the loop below only adds.
  memset(&out, 0, sizeof out);
  for (int i = 0; i < 256; i++) {
    uint32_t n = indices[0][i] + indices[1][i];
    // Adds because indices can share a channel value: if two entries with red 200 occur 5 and 2
    // times, red[200] ends at 7.
    out.red[rgb[i][0]] += n, out.green[rgb[i][1]] += n, out.blue[rgb[i][2]] += n;
  }
}

void Count16(const DibView& image, int x, int y, int w, int h, Histogram& out) {
  ChannelLayout16 l = GetChannelLayout16(image.header());
  SplitHistogram split;
  ForRows(image, x, y, h, [&](const BYTE* p) {
    for (int j = 0; j < w; j++, p += 2) {
      unsigned v = LoadLe16(p);
      // The masks keep the values inside the 256-entry arrays.
      split.Add(j & 1, DecodeChannel(l, kRed, v) & 0xFF, DecodeChannel(l, kGreen, v) & 0xFF,
                DecodeChannel(l, kBlue, v) & 0xFF);
    }
  });
  split.Sum(out);
}

void Count24(const DibView& image, int x, int y, int w, int h, Histogram& out) {
  SplitHistogram split;
  ForRows(image, x, y, h, [&](const BYTE* p) {
    for (int j = 0; j < w; j++, p += 3) split.Add(j & 1, p[2], p[1], p[0]);
  });
  split.Sum(out);
}

void Count32(const DibView& image, int x, int y, int w, int h, Histogram& out) {
  ChannelLayout32 l = GetChannelLayout32(image.header());
  SplitHistogram split;
  ForRows(image, x, y, h, [&](const BYTE* p) {
    for (int j = 0; j < w; j++, p += 4) {
      DWORD v = LoadLe32(p);
      split.Add(j & 1, DecodeChannel(l, kRed, v), DecodeChannel(l, kGreen, v),
                DecodeChannel(l, kBlue, v));
    }
  });
  split.Sum(out);
}

}  // namespace
}  // namespace stats
}  // namespace rastra

using namespace rastra;
using namespace rastra::stats;

int RASTRA_API DibHistgram(HGLOBAL dib, int x, int y, int w, int h, DWORD* red, DWORD* green,
                           DWORD* blue) {
  int code = CheckRect8to32(dib, x, y, w, h);
  if (code != Ok) return code;
  if (IsBadWritePtr(red, kArrayBytes) || IsBadWritePtr(green, kArrayBytes) ||
      IsBadWritePtr(blue, kArrayBytes)) {
    return InvalidParameter;
  }
  DibView image(dib);
  if (!image.ok()) return NoImage;
  Histogram counts;
  switch (image.bitCount()) {
    case 8:
      Count8(image, x, y, w, h, counts);
      break;
    case 16:
      Count16(image, x, y, w, h, counts);
      break;
    case 24:
      Count24(image, x, y, w, h, counts);
      break;
    default:
      Count32(image, x, y, w, h, counts);
      break;
  }
  // The counters and DWORD are both 32 bits wide, so each array copies as one 1024-byte block.
  memcpy(red, counts.red, kArrayBytes);
  memcpy(green, counts.green, kArrayBytes);
  memcpy(blue, counts.blue, kArrayBytes);
  return Ok;
}
