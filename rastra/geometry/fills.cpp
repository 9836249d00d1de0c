// Dib24Solid and the gradients Dib24Gradation1, 2 and 3: new 16-, 24- or 32-bit
// images made from colours alone, with the default masks of their depth.
#include "rastra/geometry/fills.h"

#include <string.h>

#include "include/rastra.h"
#include "rastra/core/blocks.h"
#include "rastra/core/channels.h"
#include "rastra/core/dib.h"
#include "rastra/core/status.h"

namespace rastra {
namespace geometry {
namespace {

struct Rgb {
  int r, g, b;
};

Rgb Channels(COLORREF colour) { return {GetRValue(colour), GetGValue(colour), GetBValue(colour)}; }

// Pixels of the default layouts: 5-5-5 and 8-8-8.
struct Pack24 {
  static constexpr int kBytes = 3;
  static void Put(BYTE* p, int r, int g, int b) { p[0] = (BYTE)b, p[1] = (BYTE)g, p[2] = (BYTE)r; }
};
struct Pack16 {
  static constexpr int kBytes = 2;
  static void Put(BYTE* p, int r, int g, int b) {
    unsigned v = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    StoreLe16(p, v);
  }
};
struct Pack32 {
  static constexpr int kBytes = 4;
  static void Put(BYTE* p, int r, int g, int b) {
    p[0] = (BYTE)b, p[1] = (BYTE)g, p[2] = (BYTE)r, p[3] = 0;
  }
};

// The common checks and the allocation, with the depth's default masks written.
HGLOBAL NewImage(int width, int height, int bitCount, int* status) {
  if (width < 1 || height < 1 || (bitCount != 16 && bitCount != 24 && bitCount != 32)) {
    StoreStatus(status, InvalidParameter);
    return nullptr;
  }
  HGLOBAL image = DibMemAllocEx(width, height, bitCount);
  if (image == nullptr) {
    StoreStatus(status, OutOfMemory);
    return nullptr;
  }
  DibView view(image);
  BITMAPINFOHEADER plain = {};  // no masks of its own: CopyBitFields writes the defaults
  plain.biBitCount = (WORD)bitCount;
  CopyBitFields(view.header(), &plain);
  return image;
}

// Dispatches once per image to the pixel packer of its depth.
template <class Work>
void ByDepth(int bitCount, Work work) {
  switch (bitCount) {
    case 16:
      work(Pack16());
      break;
    case 24:
      work(Pack24());
      break;
    default:
      work(Pack32());
      break;
  }
}

// Every memory row after the first becomes a copy of it, padding included.
void RepeatFirstRow(const DibView& image) {
  for (int row = 1; row < image.height(); row++) {
    memcpy(image.memoryRow(row), image.bits(), image.stride());
  }
}

void Solid(const DibView& image, Rgb c) {
  ByDepth(image.bitCount(), [&](auto pack) {
    using Pack = decltype(pack);
    for (int i = 0; i < image.width(); i++)
      Pack::Put(image.bits() + Pack::kBytes * i, c.r, c.g, c.b);
  });
  RepeatFirstRow(image);
}

void Horizontal(const DibView& image, Rgb left, Rgb right) {
  int n = image.width();
  ByDepth(image.bitCount(), [&](auto pack) {
    using Pack = decltype(pack);
    for (int i = 0; i < n; i++) {
      Pack::Put(image.bits() + Pack::kBytes * i, Interpolate(left.r, right.r, i, n),
                Interpolate(left.g, right.g, i, n), Interpolate(left.b, right.b, i, n));
    }
  });
  RepeatFirstRow(image);
}

// The left and right ends of a row.
struct Ends {
  Rgb left, right;
};

bool SameEnds(Rgb l, Rgb r, const Ends& e) {
  return l.r == e.left.r && l.g == e.left.g && l.b == e.left.b && r.r == e.right.r &&
         r.g == e.right.g && r.b == e.right.b;
}

// Memory row 0 is the bottom row: the edges run from the bottom colours there to the
// top colours in the last row; each row runs from its left edge to its right edge.
void FourCorners(const DibView& image, const uint64_t* steps, Rgb topLeft, Rgb topRight,
                 Rgb bottomLeft, Rgb bottomRight) {
  int width = image.width(), height = image.height();
  ByDepth(image.bitCount(), [&](auto pack) {
    using Pack = decltype(pack);
    Ends below = {};
    for (int row = 0; row < height; row++) {
      Rgb l = {Interpolate(bottomLeft.r, topLeft.r, row, height),
               Interpolate(bottomLeft.g, topLeft.g, row, height),
               Interpolate(bottomLeft.b, topLeft.b, row, height)};
      Rgb r = {Interpolate(bottomRight.r, topRight.r, row, height),
               Interpolate(bottomRight.g, topRight.g, row, height),
               Interpolate(bottomRight.b, topRight.b, row, height)};
      BYTE* p = image.memoryRow(row);
      // Tall gradients repeat rows: ends equal to the row below give the same row.
      if (row > 0 && SameEnds(l, r, below)) {
        memcpy(p, p - image.stride(), (size_t)image.stride());
        continue;
      }
      below = {l, r};
      for (int i = 0; i < width; i++, p += Pack::kBytes) {
        uint64_t s = steps[i];
        Pack::Put(p, InterpolateByStep(l.r, r.r, s), InterpolateByStep(l.g, r.g, s),
                  InterpolateByStep(l.b, r.b, s));
      }
    }
  });
}

}  // namespace
}  // namespace geometry
}  // namespace rastra

using namespace rastra;
using namespace rastra::geometry;

HGLOBAL RASTRA_API Dib24Solid(int width, int height, int bitCount, COLORREF colour, int* status) {
  HGLOBAL image = NewImage(width, height, bitCount, status);
  if (image == nullptr) return nullptr;
  Solid(DibView(image), Channels(colour));
  StoreStatus(status, Ok);
  return image;
}

HGLOBAL RASTRA_API Dib24Gradation1(int width, int height, int bitCount, COLORREF left,
                                   COLORREF right, int* status) {
  HGLOBAL image = NewImage(width, height, bitCount, status);
  if (image == nullptr) return nullptr;
  Horizontal(DibView(image), Channels(left), Channels(right));
  StoreStatus(status, Ok);
  return image;
}

HGLOBAL RASTRA_API Dib24Gradation2(int width, int height, int bitCount, COLORREF top,
                                   COLORREF bottom, int* status) {
  // A horizontal gradient on its side, turned a quarter clockwise: its left column
  // (the top colour) becomes the top row.
  int code = Ok;
  HGLOBAL lying = Dib24Gradation1(height, width, bitCount, top, bottom, &code);
  if (lying == nullptr) {
    StoreStatus(status, code);
    return nullptr;
  }
  HGLOBAL image = Dib24Rotate(lying, 0, 0, height, width, 0, &code);
  GlobalFree(lying);
  if (image == nullptr) {
    StoreStatus(status, code);
    return nullptr;
  }
  StoreStatus(status, Ok);
  return image;
}

HGLOBAL RASTRA_API Dib24Gradation3(int width, int height, int bitCount, COLORREF topLeft,
                                   COLORREF topRight, COLORREF bottomLeft, COLORREF bottomRight,
                                   int* status) {
  HGLOBAL image = NewImage(width, height, bitCount, status);
  if (image == nullptr) return nullptr;
  // One step per column, shared by every row: the rows differ only in their ends.
  ScratchBlock steps((uint64_t)width * sizeof(uint64_t));
  if (steps.data() == nullptr) {
    GlobalFree(image);
    return FailWith(status, OutOfMemory);
  }
  auto* step = reinterpret_cast<uint64_t*>(steps.data());
  for (int i = 0; i < width; i++) step[i] = ColumnStep((uint32_t)i, (uint32_t)width);
  FourCorners(DibView(image), step, Channels(topLeft), Channels(topRight), Channels(bottomLeft),
              Channels(bottomRight));
  StoreStatus(status, Ok);
  return image;
}
