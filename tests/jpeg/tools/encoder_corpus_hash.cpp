// The encoder's output over a fixed set of cases, for checking that a change keeps
// every stream's bytes: deterministic pictures (noise, smooth, photo-like) of many
// sizes up to 12 megapixels, 24- and 8-bit, every sampling and the grey encoder in
// both modes, levels 0-5 (level 0 with two table sets and coefficient limits),
// rectangles, comments and incremental encodes. Prints one line per case: status,
// stream length and FNV-1a hash. Built and run by encoder_corpus_hash.sh.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "include/rastra.h"

// 32-bit FNV-1a: xor first, then multiply, wrapping modulo 2^32. An empty input returns the
// starting value.
static uint32_t Fnv(const uint8_t* p, size_t n, uint32_t h = 2166136261u) {
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}

// One sequence runs through all the pictures, so an added, dropped or reordered draw changes every
// later picture that uses it.
static uint32_t seed = 1;
static uint32_t Next() {
  seed = seed * 1664525u + 1013904223u;
  // The low bits of a generator modulo 2^32 repeat after short periods, so they are dropped.
  return seed >> 8;
}

// kind 0: noise, 1: smooth gradients, 2: photo-like (gradients, edges, mild noise).
static HGLOBAL MakeImage(int w, int h, int bits, int kind) {
  HGLOBAL dib = DibMemAllocEx(w, h, bits);
  // The pixels or the palette start after the 40-byte BITMAPINFOHEADER.
  BYTE* p = static_cast<BYTE*>(GlobalLock(dib)) + 40;
  if (bits == 8) {
    // 256 palette entries of four bytes; the fourth, reserved one stays 0 and draws no number.
    for (int i = 0; i < 1024; i++) p[i] = (i & 3) == 3 ? 0 : (BYTE)Next();
    p += 1024;
  }
  const int bpp = bits / 8;
  // DIB rows are padded to a multiple of 4 bytes: 17 pixels at 24 bits take 51 bytes, so the
  // stride is 52.
  const int stride = (w * bpp + 3) & ~3;
  for (int y = 0; y < h; y++) {
    // x counts bytes, not pixels, so at 24 bits the patterns below differ between the channels of
    // one pixel.
    for (int x = 0; x < w * bpp; x++) {
      int v;
      if (kind == 0) {
        v = Next() & 255;
      } else if (kind == 1) {
        v = (x * 7 + y * 3 + (x % 3) * 40) & 255;
      } else {
        // The sum can reach 199 + 50 + 8 = 257, which the mask below wraps to 1.
        v = (x + 2 * y) / 3 % 200 + ((x / 37 + y / 23) % 2) * 50 + (int)(Next() % 9);
        v &= 255;
      }
      p[(size_t)y * stride + x] = (BYTE)v;
    }
  }
  GlobalUnlock(dib);
  return dib;
}

// Takes ownership of the stream and frees it. The hash covers the size the encoder reported, not
// the size of the memory block.
static void Report(const char* name, HGLOBAL stream, DWORD size, int status) {
  if (stream == nullptr) {
    printf("%s | status %d\n", name, status);
    return;
  }
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(stream));
  printf("%s | ok %lu %08x\n", name, (unsigned long)size, Fnv(p, size));
  GlobalUnlock(stream);
  GlobalFree(stream);
}

// A negative grey selects the colour encoder; 0 and 1 are passed on as the grey encoder's mode.
static void Encode(const std::string& tag, HGLOBAL dib, int x, int y, int w, int h, int grey) {
  DWORD size = 0;
  int status = 0;
  HGLOBAL s = grey < 0 ? JpgCodMainHGLOBAL(dib, x, y, w, h, &size, &status)
                       : JpgCodMainHGLOBAL_M(dib, x, y, w, h, grey, &size, &status);
  Report(tag.c_str(), s, size, status);
}

// The same encode in steps of `per` MCUs.
static void EncodeSteps(const std::string& tag, HGLOBAL dib, int w, int h, int grey, int per) {
  int status = 0;
  HGLOBAL s = grey < 0 ? JpgCodFirst(dib, 0, 0, w, h, per, &status)
                       : JpgCodFirst_M(dib, 0, 0, w, h, grey, per, &status);
  DWORD size = 0;
  // A failed start skips the loop and reports its status. Otherwise 0 means more steps remain, 1
  // means the stream is complete, and any other value ends the loop as an error.
  int r = s == nullptr ? status : 0;
  while (r == 0) r = grey < 0 ? JpgCodNext(0, &size) : JpgCodNext_M(0, &size);
  Report((tag + " steps").c_str(), r == 1 ? s : nullptr, size, r);
}

// Set 0 also lifts the coefficient limit that set 1 left behind, since JpgCodSetQtable goes back
// to 64. Set 1 codes zig-zag positions 0 to 19 only.
static void SetTables(int set) {
  short luma[64], chroma[64];
  for (int i = 0; i < 64; i++) {
    // Entries must lie in 1 to 255 or the codec refuses both tables. The remainder is at most 254,
    // reached at i = 62 (2294 % 255), which gives 255.
    luma[i] = set == 0 ? 1 : (short)(1 + (i * 37) % 255);
    chroma[i] = set == 0 ? 1 : (short)(2 + (i * 11) % 120);
  }
  if (set == 0) {
    JpgCodSetQtable(luma, chroma);
  } else {
    JpgCodSetQtableEx(luma, chroma, 20);
  }
}

int main(int argc, char** argv) {
  const bool big = argc < 2 || strcmp(argv[1], "small") != 0;
  struct Size {
    int w, h;
  };
  std::vector<Size> sizes = {{1, 1},   {17, 9}, {8, 8},    {16, 16},
                             {31, 33}, {7, 40}, {100, 75}, {257, 129}};
  // The large size comes last, so the smaller pictures draw the same random numbers with or
  // without it.
  if (big) sizes.push_back({4000, 3000});
  for (Size sz : sizes) {
    for (int bits : {24, 8}) {
      for (int kind = 0; kind < 3; kind++) {
        // Leaves out the smooth picture at 12 megapixels, before anything is allocated or drawn
        // for it.
        if (sz.w * sz.h > 1000000 && kind == 1) continue;
        HGLOBAL dib = MakeImage(sz.w, sz.h, bits, kind);
        char base[64];
        snprintf(base, sizeof base, "%dx%d b%d k%d", sz.w, sz.h, bits, kind);
        for (int level = 0; level <= 5; level++) {
          for (int tables = 0; tables < (level == 0 ? 2 : 1); tables++) {
            JpgCodSetQEx(level);
            // The custom tables serve level 0 only, so the other levels need a single pass.
            if (level == 0) SetTables(tables);
            std::vector<int> modes = {1, 2, 4};
            // -1 stands for the grey encoder, which is run on 8-bit pictures only and ignores the
            // sampling.
            if (bits == 8) modes.push_back(-1);
            for (int mode : modes) {
              std::string tag =
                  std::string(base) + " L" + std::to_string(level) + "t" + std::to_string(tables);
              if (mode > 0) {
                JpgCodSetSubsample(mode);
                tag += " s" + std::to_string(mode);
                Encode(tag, dib, 0, 0, sz.w, sz.h, -1);
              } else {
                for (int g = 0; g < 2; g++)
                  Encode(tag + " grey" + std::to_string(g), dib, 0, 0, sz.w, sz.h, g);
              }
            }
          }
        }
        // The loop above ends at level 5; the remaining cases all run at level 4.
        JpgCodSetQEx(4);
        // Keeps the rectangles below from being empty: 8x8 still gives 5x4 at (1, 2), while 1x1
        // would go negative.
        if (sz.w > 4 && sz.h > 4) {
          for (int mode : {1, 2, 4}) {
            JpgCodSetSubsample(mode);
            std::string tag = std::string(base) + " s" + std::to_string(mode);
            Encode(tag + " rect", dib, 1, 2, sz.w - 3, sz.h - 4, -1);
            // Ends exactly at the picture's far edges: for 17x9 it starts at (8, 3) and measures
            // 9x6.
            Encode(tag + " rect-right", dib, sz.w / 2, sz.h / 3, sz.w - sz.w / 2, sz.h - sz.h / 3,
                   -1);
            // Seven MCUs seldom fill whole rows: 100x75 at sampling 1 has 13 per row and 130 in
            // all, so steps stop in mid-row and the last one has 4.
            if (sz.w * sz.h < 1000000) EncodeSteps(tag, dib, sz.w, sz.h, -1, 7);
          }
          if (bits == 8) {
            Encode(std::string(base) + " grey rect", dib, 2, 1, sz.w - 3, sz.h - 2, 1);
            if (sz.w * sz.h < 1000000)
              EncodeSteps(std::string(base) + " grey", dib, sz.w, sz.h, 0, 5);
          }
          const char text[] = "a comment\xff with a marker byte";
          // The length leaves out the terminating zero. A comment goes into one stream only, so it
          // is set again before the grey encode.
          JpgCodSetComment(text, (int)sizeof text - 1);
          Encode(std::string(base) + " comment", dib, 0, 0, sz.w, sz.h, -1);
          JpgCodSetComment(text, (int)sizeof text - 1);
          if (bits == 8) Encode(std::string(base) + " grey comment", dib, 0, 0, sz.w, sz.h, 0);
        }
        GlobalFree(dib);
      }
    }
  }
  return 0;
}
