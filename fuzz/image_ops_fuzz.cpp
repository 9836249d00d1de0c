// Image operations: a few images of the input's depths, sizes, pixels, colour
// tables and masks, then a program of calls drawn from about eighty exports with
// rectangles and arguments from the input (often the extreme ones), on live, null
// and freed handles, with progress armed at times to a window procedure that calls
// back in on the same images. Every result is read to its last byte and freed;
// nothing may be left allocated.
#include <string.h>

#include <vector>

#include "fuzz/fuzz_support.h"

using namespace rastra_fuzz;

namespace {

constexpr int kMaxSide = 48;
constexpr int kImages = 3;

struct Context {
  ByteReader* in;
  HGLOBAL images[kImages];
  HGLOBAL freed;  // a handle that was freed before the program ran
  int depth = 0;  // calls back in from progress messages
};
Context* context = nullptr;

// The image an operation works on: mostly a live one, at times none or a freed one.
HGLOBAL Pick(Context& c) {
  uint8_t kind = c.in->Byte();
  if (kind < 232) return c.images[kind % kImages];
  return kind < 244 ? nullptr : c.freed;
}

struct Size {
  int w, h;
};

Size SizeOf(HGLOBAL dib) {
  const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
  if (header == nullptr) return {kMaxSide, kMaxSide};
  Size size = {header->biWidth, header->biHeight};
  GlobalUnlock(dib);
  return size;
}

struct Rect {
  int x, y, w, h;
};

// Mostly inside the image, at times with edges past it or extreme values.
Rect RectIn(Context& c, HGLOBAL dib) {
  ByteReader& in = *c.in;
  Size s = SizeOf(dib);
  if (s.w < 1 || s.h < 1 || in.Chance(1))
    return {in.Int(s.w), in.Int(s.h), in.Int(s.w), in.Int(s.h)};
  if (in.Chance(2)) return {0, 0, s.w, s.h};
  int x = (int)in.Below(s.w), y = (int)in.Below(s.h);
  return {x, y, 1 + (int)in.Below(s.w - x + (in.Chance(1) ? 2 : 0)),
          1 + (int)in.Below(s.h - y + (in.Chance(1) ? 2 : 0))};
}

// Sizes of new images: extreme ones only when they are certainly refused, so that
// the fuzzer does not spend its memory on a huge but valid image.
int NewSide(Context& c) {
  int v = c.in->Int(2 * kMaxSide);
  return v > 4 * kMaxSide ? (c.in->Chance(4) ? 1 << 20 : 4 * kMaxSide) : v;
}

COLORREF Colour(Context& c) { return c.in->Word(); }
double Real(Context& c) {
  static const double kValues[] = {0.0, -1.0, 1e-300, 1e300, 0.5, 2.2, 1.0, 7.5, -0.0, 255.0};
  return c.in->Chance(6) ? kValues[c.in->Below(10)] : (double)(int)c.in->Word() / 65536.0;
}

void Take(HGLOBAL result) {
  if (result == nullptr) return;
  TouchBlock(result);
  GlobalFree(result);
}

using Op = void (*)(Context&);

// An operation on a picked image and a rectangle in it: the statements given, or a
// call that makes a new image (with `status`), which is then read and freed.
#define RECT_OP(...)         \
  [](Context& c) {           \
    HGLOBAL dib = Pick(c);   \
    Rect r = RectIn(c, dib); \
    (void)r;                 \
    __VA_ARGS__;             \
  }
#define NEW_OP(...) RECT_OP(int status = 0; Take(__VA_ARGS__))

const Op kOps[] = {
    // Image core and pixel access.
    [](Context& c) { DibQueryBitCount(Pick(c)); },
    [](Context& c) { XPaletteQuad(Pick(c), c.in->Int(300), Colour(c)); },
    [](Context& c) {
      HGLOBAL dib = Pick(c);
      const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
      if (header != nullptr) g_touchSink = DibNumColors(header) + PaletteSize(header);
      GlobalUnlock(dib);
    },
    [](Context& c) {
      HPALETTE palette = RastraCreatePalette();
      if (palette != nullptr) DeleteObject(palette);
    },
    [](Context& c) {
      static const int kDepths[] = {1, 4, 8, 16, 24, 32, 0, 2, -1, 7};
      Take(DibMemAllocEx(NewSide(c), NewSide(c), kDepths[c.in->Below(10)]));
    },
    [](Context& c) {
      COLORREF colour = 0;
      HGLOBAL dib = Pick(c);
      // Always with somewhere to put it: a null pointer is written through, a known
      // fault kept out of this target's way.
      DibGetPixelColor(dib, c.in->Int(kMaxSide), c.in->Int(kMaxSide), &colour);
    },
    [](Context& c) {
      DibSetPixelColor(Pick(c), c.in->Int(kMaxSide), c.in->Int(kMaxSide), Colour(c));
    },
    [](Context& c) {
      DibSetLineColor(Pick(c), c.in->Int(kMaxSide), c.in->Int(kMaxSide), c.in->Int(kMaxSide),
                      Colour(c));
    },
    [](Context& c) {
      static HWND window =
          PlatformTestCreateWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
      FitWindowToImageEx(window, Pick(c), c.in->Int(4));
    },
    // Writers (into a scratch file) and depth conversion.
    RECT_OP({
      static const std::string path = ScratchPath(".bmp");
      DibWriteEx(path.c_str(), dib, r.x, r.y, r.w, r.h);
      remove(path.c_str());
    }),
    RECT_OP({
      static const std::string path = ScratchPath(".bmp");
      Dib24Write(path.c_str(), dib, r.x, r.y, r.w, r.h);
      remove(path.c_str());
    }),
    RECT_OP({
      static const std::string path = ScratchPath(".tga");
      Targa24Write(path.c_str(), dib, r.x, r.y, r.w, r.h);
      remove(path.c_str());
    }),
    NEW_OP(IncreaseColor16M(dib, &status)),
    NEW_OP(DibConvert24bit(dib, &status)),
    NEW_OP(DibConvert16bit(dib, &status)),
    NEW_OP(DibConvert32bit(dib, &status)),
    NEW_OP(DecreaseColor256(dib, &status)),
    NEW_OP(DecreaseColor16(dib, &status)),
    NEW_OP(DecreaseColorMono256(dib, &status)),
    NEW_OP(Decrease256Fast(dib, &status)),
    NEW_OP(Decrease256PaletteEx(dib, c.in->Int(3), &status)),
    NEW_OP(Decrease256Palette(dib, &status)),
    NEW_OP(Decrease16PaletteEx(dib, c.in->Int(3), &status)),
    NEW_OP(Decrease16Palette(dib, &status)),
    // Geometry and composition.
    NEW_OP(Dib24DupEx(dib, r.x, r.y, r.w, r.h, &status)),
    RECT_OP(Dib24Copy(Pick(c), dib, r.x, r.y, r.w, r.h)),
    RECT_OP(
        Dib24CopyEx(Pick(c), c.in->Int(kMaxSide), c.in->Int(kMaxSide), dib, r.x, r.y, r.w, r.h)),
    RECT_OP(Dib24Add(Pick(c), c.in->Int(kMaxSide), c.in->Int(kMaxSide), dib, r.x, r.y, r.w, r.h,
                     c.in->Int(6))),
    [](Context& c) { SetKeyColorDib24Add(Colour(c)); },
    RECT_OP(Dib24Flip(dib, r.x, r.y, r.w, r.h)),
    RECT_OP(Dib24Mirror(dib, r.x, r.y, r.w, r.h)),
    RECT_OP(Dib24FlipMirror(dib, r.x, r.y, r.w, r.h)),
    NEW_OP(Dib24Rotate(dib, r.x, r.y, r.w, r.h, c.in->Int(4), &status)),
    NEW_OP(Dib24ZoomEx(dib, r.x, r.y, r.w, r.h, NewSide(c), NewSide(c), &status)),
    NEW_OP(Dib24ZoomEx2(dib, r.x, r.y, r.w, r.h, NewSide(c), NewSide(c), &status, c.in->Int(3))),
    NEW_OP(Dib24Mosaic(dib, r.x, r.y, r.w, r.h, c.in->Int(20), &status)),
    NEW_OP(DibMosaicEx(dib, r.x, r.y, r.w, r.h, c.in->Int(20), &status)),
    NEW_OP(DibMosaicEx2(dib, r.x, r.y, r.w, r.h, c.in->Int(20), &status)),
    NEW_OP(DibBlockMxM(dib, r.x, r.y, r.w, r.h, c.in->Int(8), c.in->Int(2), c.in->Int(3), &status)),
    NEW_OP(Dib24InterLeave(dib, r.x, r.y, Pick(c), c.in->Int(kMaxSide), c.in->Int(kMaxSide), r.w,
                           r.h, &status)),
    RECT_OP({
      HGLOBAL planes[3] = {};
      bool keep[3] = {c.in->Chance(6), c.in->Chance(6), c.in->Chance(6)};
      Dib24Separate(dib, r.x, r.y, r.w, r.h, keep[0] ? &planes[0] : nullptr,
                    keep[1] ? &planes[1] : nullptr, keep[2] ? &planes[2] : nullptr);
      for (HGLOBAL plane : planes) Take(plane);
    }),
    NEW_OP(DibCutDepth(dib, c.in->Int(9), c.in->Int(9), c.in->Int(9), &status)),
    [](Context& c) {
      static const int kDepths[] = {16, 24, 32, 8, 1, 0};
      int status;
      int w = NewSide(c), h = NewSide(c), bits = kDepths[c.in->Below(6)];
      switch (c.in->Below(4)) {
        case 0:
          Take(Dib24Solid(w, h, bits, Colour(c), &status));
          break;
        case 1:
          Take(Dib24Gradation1(w, h, bits, Colour(c), Colour(c), &status));
          break;
        case 2:
          Take(Dib24Gradation2(w, h, bits, Colour(c), Colour(c), &status));
          break;
        default:
          Take(Dib24Gradation3(w, h, bits, Colour(c), Colour(c), Colour(c), Colour(c), &status));
      }
    },
    // Statistics and mapping.
    [](Context& c) {
      int count = 0;
      DibCountColors(Pick(c), c.in->Chance(7) ? &count : nullptr);
    },
    RECT_OP({
      static DWORD counts[3][256];
      DibHistgram(dib, r.x, r.y, r.w, r.h, c.in->Chance(7) ? counts[0] : nullptr, counts[1],
                  counts[2]);
    }),
    RECT_OP({
      BYTE map[256];
      for (int i = 0; i < 256; i++) map[i] = (BYTE)(255 - i + c.in->Byte());
      int status;
      Take(DibColorMapEx(dib, r.x, r.y, r.w, r.h, c.in->Chance(7) ? map : nullptr, &status));
    }),
    // Filters and tone.
    NEW_OP(Dib24Gamma(dib, r.x, r.y, r.w, r.h, Real(c), &status)),
    NEW_OP(DibGammaEx(dib, r.x, r.y, r.w, r.h, Real(c), Real(c), Real(c), &status)),
    NEW_OP(Dib24Gausian(dib, r.x, r.y, r.w, r.h, &status)),
    NEW_OP(Dib24Sharpen(dib, r.x, r.y, r.w, r.h, c.in->Int(4), &status)),
    NEW_OP(Dib24SharpenEx(dib, r.x, r.y, r.w, r.h, c.in->Int(4), &status)),
    NEW_OP(Dib24ColorEdge(dib, r.x, r.y, r.w, r.h, c.in->Int(300), c.in->Int(4), &status)),
    RECT_OP(Dib24Negative(dib, r.x, r.y, r.w, r.h)),
    RECT_OP(Dib24XOR(dib, r.x, r.y, r.w, r.h, Colour(c))),
    RECT_OP(Dib24RGBChange(dib, c.in->Int(6), r.x, r.y, r.w, r.h)),
    NEW_OP(Dib24Brightness(dib, r.x, r.y, r.w, r.h, c.in->Int(300), &status)),
    NEW_OP(Dib24Contrast(dib, r.x, r.y, r.w, r.h, c.in->Int(300), &status)),
    NEW_OP(Dib24ToneCtrl(dib, r.x, r.y, r.w, r.h, c.in->Int(10), c.in->Int(10), &status)),
    NEW_OP(Dib24ToneCtrlEx(dib, r.x, r.y, r.w, r.h, Real(c), Real(c), Real(c), &status)),
    NEW_OP(Dib24HalfTone(dib, r.x, r.y, r.w, r.h, &status)),
    NEW_OP(Dib24Monochrome(dib, r.x, r.y, r.w, r.h, &status)),
    [](Context& c) {
      // Channels a little outside 0..255 only: extreme ints overflow the direct
      // conversions' arithmetic, a known fault kept out of this target's way.
      auto channel = [&c] { return (int)c.in->Below(1024) - 384; };
      int h = 0, s = 0, v = 0, red = 0, green = 0, blue = 0;
      RGB2HSV(channel(), channel(), channel(), &h, &s, &v);
      RGB2SV(channel(), channel(), channel(), &s, &v);
      g_touchSink = RGB2V(channel(), channel(), channel()) + h + s + v;
      HSV2RGB(c.in->Int(400), channel(), channel(), &red, &green, &blue);
      g_touchSink = red + green + blue;
    },
    [](Context& c) { DibModifyHue(Pick(c), c.in->Int(3), c.in->Int(400)); },
    NEW_OP(DibModifyHueEx(dib, r.x, r.y, r.w, r.h, c.in->Int(3), c.in->Int(400), &status)),
    RECT_OP({
      Dib24FilterParam p;
      BYTE* bytes = reinterpret_cast<BYTE*>(&p);
      for (size_t i = 0; i < sizeof p; i++) bytes[i] = c.in->Byte();
      int status;
      Take(Dib24Filter(dib, r.x, r.y, r.w, r.h, p, &status));
    }),
    RECT_OP({
      static const SHORT kKinds[] = {257, 258, 514, 0, -1, 513};
      Dib24FilterExParam p;
      p.kind = kKinds[c.in->Below(6)];
      SHORT* fields = &p.low1;
      for (int i = 0; i < 9; i++) fields[i] = (SHORT)c.in->Int(400);
      int status;
      Take(Dib24FilterEx(dib, r.x, r.y, r.w, r.h, p, &status));
    }),
    [](Context& c) {
      int k[10];
      for (int& v : k) v = c.in->Chance(6) ? (int)c.in->Below(9) - 4 : c.in->Int(1000);
      SetFilter3x3(k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9]);
    },
    NEW_OP(DibFilter3x3(dib, r.x, r.y, r.w, r.h, &status)),
    [](Context& c) {
      int mask[25];
      for (int& v : mask) v = c.in->Chance(6) ? (int)c.in->Below(11) : c.in->Int(100);
      if (c.in->Chance(4))
        Dib24Mix3X3SetMask(mask);
      else
        Dib24Mix5X5SetMask(mask);
    },
    [](Context& c) { Dib24Mix3X3(Pick(c), c.in->Int(kMaxSide), c.in->Int(kMaxSide)); },
    [](Context& c) { Dib24Mix5X5(Pick(c), c.in->Int(kMaxSide), c.in->Int(kMaxSide)); },
};

#undef RECT_OP
#undef NEW_OP

constexpr size_t kOpCount = sizeof kOps / sizeof kOps[0];

void RunOne(Context& c) { kOps[c.in->Below(kOpCount)](c); }

LRESULT CALLBACK Procedure(HWND, UINT message, WPARAM, LPARAM) {
  if (message != WM_COMMAND || context == nullptr || context->depth >= 2) return 0;
  if (!context->in->Chance(3)) return 0;
  context->depth++;
  RunOne(*context);
  context->depth--;
  return 0;
}

HWND ProgressWindow() {
  static HWND window = PlatformTestCreateWindow(Procedure);
  return window;
}

HGLOBAL MakeImage(ByteReader& in) {
  static const int kDepths[] = {1, 4, 8, 16, 24, 32, 24, 8};
  const int width = 1 + (int)in.Below(kMaxSide), height = 1 + (int)in.Below(kMaxSide);
  const int bitCount = kDepths[in.Below(8)];
  HGLOBAL dib = DibMemAllocEx(width, height, bitCount);
  if (dib == nullptr) return nullptr;
  BYTE* bytes = static_cast<BYTE*>(GlobalLock(dib));
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(bytes);
  const SIZE_T size = GlobalSize(dib);
  if (bitCount == 16 || bitCount == 32) {
    // Masks: the usual ones, runs of 1 to 8 bits anywhere (overlapping at times),
    // any word at 32 bits, or none (biCompression 0). A 16-bit mask that is no run
    // makes channel values above 255, a known fault kept out of this target's way.
    static const DWORD k565[3] = {0xF800, 0x07E0, 0x001F}, k888[3] = {0xFF0000, 0xFF00, 0xFF};
    DWORD* masks = reinterpret_cast<DWORD*>(bytes + 40);
    uint8_t kind = in.Byte() % 4;
    for (int i = 0; i < 3; i++) {
      DWORD run = ((1u << (1 + in.Below(8))) - 1) << in.Below(bitCount);
      if (bitCount == 16) run &= 0xFFFF;
      DWORD any = bitCount == 32 && in.Chance(2) ? in.Word() : run;
      masks[i] = kind == 0 ? (bitCount == 16 ? k565[i] : k888[i]) : kind == 1 ? any : 0;
    }
    if (kind == 3) header->biCompression = BI_RGB;
  }
  if (in.Chance(1)) header->biClrUsed = in.Int(300);  // colour counts that do not fit
  const SIZE_T pixels = 40 + PaletteSize(header) > size ? size : 40 + PaletteSize(header);
  for (SIZE_T i = pixels; i < size; i++) bytes[i] = (uint8_t)(in.Byte() + i * 13);
  if (bitCount <= 8) {
    for (SIZE_T i = 40; i < pixels; i++) bytes[i] = in.Byte();
  }
  GlobalUnlock(dib);
  return dib;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  ByteReader in(data, size);
  LeakCheck leaks;
  // The process-wide weights and key colour back at their load values.
  SetFilter3x3(0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  const int mix3[9] = {9, 8, 9, 8, 10, 8, 9, 8, 9};
  const int mix5[25] = {5, 6, 7, 6, 5, 6, 8, 9, 8, 6, 7, 9, 10, 9, 7, 6, 8, 9, 8, 6, 5, 6, 7, 6, 5};
  Dib24Mix3X3SetMask(mix3);
  Dib24Mix5X5SetMask(mix5);
  SetKeyColorDib24Add(0);
  Context c{&in, {}, nullptr};
  for (HGLOBAL& image : c.images) image = MakeImage(in);
  c.freed = DibMemAllocEx(4, 4, 24);
  GlobalFree(c.freed);
  const int calls = 1 + (int)in.Below(12);
  for (int i = 0; i < calls && in.Left() > 0; i++) {
    if (in.Chance(2)) RastraSetProcess(ProgressWindow(), 3, 1);
    context = &c;
    RunOne(c);
    context = nullptr;
    RastraSetProcess(nullptr, 0, 0);
  }
  for (HGLOBAL image : c.images) {
    if (image == nullptr) continue;
    if ((GlobalFlags(image) & GMEM_LOCKCOUNT) != 0) abort();  // every lock was released
    TouchBlock(image);
    GlobalFree(image);
  }
  return 0;
}
