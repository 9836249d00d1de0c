// What every fuzz target shares: the input as a file (the readers take file names),
// a checksum that touches every byte of an output block, and the check that a call
// left no block or file behind.
#pragma once

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "include/rastra.h"
#include "platform/win32_testing.h"

namespace rastra_fuzz {

// Inputs above this size add nothing the format's structure does not already cover.
constexpr size_t kMaxInput = 1 << 20;

// A scratch file of this process, in memory-backed storage when there is some.
inline std::string ScratchPath(const char* suffix) {
  static const std::string directory = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return directory + "/rastra-fuzz-" + std::to_string(getpid()) + suffix;
}

inline bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = fwrite(data, 1, size, file) == size;
  return fclose(file) == 0 && ok;
}

// Where checksums go, so the optimiser cannot drop the reads that made them.
inline volatile uint32_t g_touchSink = 0;

// Reads every byte of a block, so an uninitialised or out-of-block byte would be
// seen by the sanitizers.
inline void TouchBlock(HGLOBAL block) {
  if (block == nullptr) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  SIZE_T size = GlobalSize(block);
  uint32_t sum = 0;
  for (SIZE_T i = 0; i < size; i++) sum = sum * 31 + bytes[i];
  GlobalUnlock(block);
  g_touchSink = sum;
}

// Aborts when blocks or files outlive the call that made them.
class LeakCheck {
 public:
  LeakCheck() : blocks_(PlatformTestLiveBlocks()), files_(PlatformTestOpenFiles()) {}
  ~LeakCheck() {
    if (PlatformTestLiveBlocks() != blocks_ || PlatformTestOpenFiles() != files_) {
      fprintf(stderr, "leak: %ld block(s), %ld file(s) left open\n",
              PlatformTestLiveBlocks() - blocks_, PlatformTestOpenFiles() - files_);
      abort();
    }
  }

 private:
  long blocks_;
  long files_;
};

// Reads the fuzzer's input as a stream of choices; past its end every choice is 0,
// so every input is a complete program.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t Word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) value = value << 8 | Byte();
    return value;
  }
  // 0 .. count - 1.
  uint32_t Below(uint32_t count) { return count <= 256 ? Byte() % count : Word() % count; }
  bool Chance(int inEight) { return (Byte() & 7) < inEight; }
  // An int argument: mostly small, at times one of the values at the edges.
  int Int(int small) {
    static const int kEdges[] = {
        INT32_MIN, INT32_MIN + 1, -65536, -257,          -2,       -1, 0, 1, 2, 255,
        256,       65535,         65536,  INT32_MAX - 1, INT32_MAX};
    uint8_t kind = Byte();
    if (kind < 200) return (int)Below((uint32_t)small + 1) - (kind & 1 ? 0 : small / 8);
    if (kind < 240) return kEdges[kind % (sizeof kEdges / sizeof kEdges[0])];
    return (int)Word();
  }
  size_t Left() const { return size_ - at_; }
  const uint8_t* Rest() const { return data_ + at_; }
  void Skip(size_t count) { at_ += count < Left() ? count : Left(); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// ---- JPEG decoder targets ----

// Frames larger than this decode slowly and add nothing new.
inline constexpr long kMaxPixels = 1 << 22;

inline bool HasHugeFrame(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 8 < size; i++) {
    if (data[i] != 0xFF || data[i + 1] < 0xC0 || data[i + 1] > 0xC2) continue;
    long height = data[i + 5] << 8 | data[i + 6], width = data[i + 7] << 8 | data[i + 8];
    if (width * height > kMaxPixels) return true;
  }
  return false;
}

inline HGLOBAL BlockOf(const uint8_t* data, size_t size) {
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
inline void Prime() {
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

}  // namespace rastra_fuzz
