// DibColorMapEx: 8-bit images keep their indices and get a mapped colour table;
// 16-, 24- and 32-bit images have every channel of every pixel mapped.
#include "rastra/stats/colour_map.h"

#include <stdint.h>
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

// The entries the duplicate took over from the source, as CopyColorTable counts them.
void MapColourTable(const BITMAPINFOHEADER* source, const DibView& result, const BYTE* map) {
  DWORD entries = source->biClrUsed == 0 ? 256 : source->biClrUsed;
  DWORD declared = DibNumColors(source);
  if (entries > declared) entries = declared;
  if (entries > 256) entries = 256;
  BYTE* table = result.colours();
  for (DWORD i = 0; i < entries; i++) {
    BYTE* q = table + 4 * i;
    q[0] = map[q[0]], q[1] = map[q[1]], q[2] = map[q[2]];  // byte 3 stays
  }
}

// Source rows from the rectangle's bottom row up into result rows from the bottom.
template <class MapRow>
void ForRows(const DibView& src, int x, int y, int h, const DibView& out, MapRow mapRow) {
  DibView::Rows source = src.rows(x, y, h);
  WalkRows(h, [&](int k) { mapRow(static_cast<const BYTE*>(source[k]), out.memoryRow(k)); });
}

void Map16(const DibView& src, int x, int y, int w, int h, const BYTE* map, const DibView& out) {
  ChannelLayout16 l = GetChannelLayout16(src.header());
  ForRows(src, x, y, h, out, [&](const BYTE* s, BYTE* d) {
    for (int j = 0; j < w; j++, s += 2, d += 2) {
      unsigned v = LoadLe16(s);
      unsigned r = map[DecodeChannel(l, kRed, v) & 0xFF];
      unsigned g = map[DecodeChannel(l, kGreen, v) & 0xFF];
      unsigned b = map[DecodeChannel(l, kBlue, v) & 0xFF];
      unsigned q = EncodePixel16(l, r, g, b);
      StoreLe16(d, q);
    }
  });
}

void Map24(const DibView& src, int x, int y, int w, int h, const BYTE* map, const DibView& out) {
  // A local copy of the map: the compiler then knows the stores cannot change it.
  BYTE table[kMapEntries];
  memcpy(table, map, sizeof table);
  ForRows(src, x, y, h, out, [&](const BYTE* s, BYTE* d) {
    int n = 3 * w, j = 0;
    for (; j + 8 <= n; j += 8) {  // eight lookups, one store
      uint64_t v = 0;
      for (int b = 0; b < 8; b++) v |= (uint64_t)table[s[j + b]] << (8 * b);
      memcpy(d + j, &v, 8);
    }
    for (; j < n; j++) d[j] = table[s[j]];
  });
}

// A mapped value goes back inside its channel's mask: a channel narrower than
// 8 bits must not spill into its neighbour.
void Map32(const DibView& src, int x, int y, int w, int h, const BYTE* map, const DibView& out) {
  ChannelLayout32 l = GetChannelLayout32(src.header());
  ForRows(src, x, y, h, out, [&](const BYTE* s, BYTE* d) {
    for (int j = 0; j < w; j++, s += 4, d += 4) {
      DWORD v = LoadLe32(s);
      DWORD q = EncodePixel32(l, map[DecodeChannel(l, kRed, v)], map[DecodeChannel(l, kGreen, v)],
                              map[DecodeChannel(l, kBlue, v)]);
      StoreLe32(d, q);
    }
  });
}

HGLOBAL MapIndexed(HGLOBAL dib, int x, int y, int w, int h, const BYTE* map, int* status) {
  int code = Ok;
  HGLOBAL result = Dib24DupEx(dib, x, y, w, h, &code);
  if (result == nullptr) return FailWith(status, OutOfMemory);
  {
    DibView src(dib), out(result);
    Progress progress;
    MapColourTable(src.header(), out, map);
    progress.End();
  }
  StoreStatus(status, Ok);
  return result;
}

}  // namespace
}  // namespace stats
}  // namespace rastra

using namespace rastra;
using namespace rastra::stats;

HGLOBAL RASTRA_API DibColorMapEx(HGLOBAL dib, int x, int y, int w, int h, const BYTE* map,
                                 int* status) {
  int code = CheckRect8to32(dib, x, y, w, h);
  if (code != Ok) return FailWith(status, code);
  if (map == nullptr) return FailWith(status, InvalidParameter);
  DibView src(dib);
  if (!src.ok()) return FailWith(status, NoImage);
  if (src.bitCount() == 8) return MapIndexed(dib, x, y, w, h, map, status);
  HGLOBAL result = DibMemAllocEx(w, h, src.bitCount());
  if (result == nullptr) return FailWith(status, OutOfMemory);
  {
    DibView out(result);
    CopyBitFields(out.header(), src.header());
    switch (src.bitCount()) {
      case 16:
        Map16(src, x, y, w, h, map, out);
        break;
      case 24:
        Map24(src, x, y, w, h, map, out);
        break;
      default:
        Map32(src, x, y, w, h, map, out);
        break;
    }
  }
  StoreStatus(status, Ok);
  return result;
}
