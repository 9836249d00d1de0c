/*
 * Maps a rectangle of a DIB through three 256-entry lookup tables, one per channel. MapToNewImage
 * passes NewImageInOnePass a callback that runs ApplyToneTables, which picks a row loop by bit
 * depth and feeds it one source row and one result row at a time. The source's channel layout both
 * decodes and encodes, so the result must share its depth and masks.
 */
#include "rastra/filters/tone_tables.h"

#include "rastra/core/channels.h"
#include "rastra/core/status.h"
#include "rastra/filters/filter_support.h"

namespace rastra {
namespace filters {
namespace {

constexpr ToneTable MakeIdentity() {
  ToneTable table{};
  // The counter is an int because a BYTE would wrap from 255 to 0 and never end the loop.
  for (int i = 0; i < 256; i++) table.entry[i] = (BYTE)i;
  return table;
}

constexpr ToneTable kIdentity = MakeIdentity();

void ApplyRow24(const BYTE* in, BYTE* out, int w, const ToneTables& t) {
  for (int i = 0; i < w; i++, in += 3, out += 3) {
    // Pixel bytes lie in memory as blue, green, red.
    out[0] = t.blue.entry[in[0]];
    out[1] = t.green.entry[in[1]];
    out[2] = t.red.entry[in[2]];
  }
}

void ApplyRow16(const BYTE* in, BYTE* out, int w, const ChannelLayout16& layout,
                const ToneTables& t) {
  for (int i = 0; i < w; i++, in += 2, out += 2) {
    unsigned pixel = LoadLe16(in);
    unsigned r = t.red.entry[DecodeChannel(layout, kRed, pixel)];
    unsigned g = t.green.entry[DecodeChannel(layout, kGreen, pixel)];
    unsigned b = t.blue.entry[DecodeChannel(layout, kBlue, pixel)];
    StoreLe16(out, EncodePixel16(layout, r, g, b));
  }
}

void ApplyRow32(const BYTE* in, BYTE* out, int w, const ChannelLayout32& layout,
                const ToneTables& t) {
  for (int i = 0; i < w; i++, in += 4, out += 4) {
    DWORD pixel = LoadLe32(in);
    unsigned r = t.red.entry[DecodeChannel(layout, kRed, pixel)];
    unsigned g = t.green.entry[DecodeChannel(layout, kGreen, pixel)];
    unsigned b = t.blue.entry[DecodeChannel(layout, kBlue, pixel)];
    StoreLe32(out, EncodePixel32(layout, r, g, b));
  }
}

}  // namespace

const ToneTable& IdentityTable() { return kIdentity; }

void ApplyToneTables(const DibView& source, int x, int y, int w, int h, const DibView& result,
                     const ToneTables& tables, Progress& progress) {
  // Both row sets count from the rectangle's own first row, so one k serves both.
  DibView::Rows in = source.rows(x, y, h);
  DibView::Rows out = result.rows();
  // The layout is read only at the depth that has one: a 24-bit header's masks
  // area is not part of its block.
  switch (source.bitCount()) {
    case 16: {
      const ChannelLayout16 layout = GetChannelLayout16(source.header());
      for (int k = 0; k < h; k++) {
        // With h = 4 the rows offer 0, 25, 50 and 75; 100 is not reached here.
        progress.StepRow(k, h);
        ApplyRow16(in[k], out[k], w, layout, tables);
      }
      break;
    }
    case 24:
      for (int k = 0; k < h; k++) {
        progress.StepRow(k, h);
        ApplyRow24(in[k], out[k], w, tables);
      }
      break;
    // Any other depth is walked as 4-byte pixels, so callers must rule out the rest beforehand.
    default: {
      const ChannelLayout32 layout = GetChannelLayout32(source.header());
      for (int k = 0; k < h; k++) {
        progress.StepRow(k, h);
        ApplyRow32(in[k], out[k], w, layout, tables);
      }
      break;
    }
  }
}

HGLOBAL MapToNewImage(HGLOBAL dib, int x, int y, int w, int h, const ToneTables& tables,
                      int* status) {
  // The same w and h size the result and bound the walk, so the rows written match the rows
  // allocated.
  return NewImageInOnePass(dib, w, h, 0, status,
                           [&](const DibView& source, const DibView& result, Progress& progress) {
                             ApplyToneTables(source, x, y, w, h, result, tables, progress);
                           });
}

}  // namespace filters
}  // namespace rastra
