// The limits that block sizes from outside are checked against, and the owners
// of the resources a call holds for itself: a global block, a scratch block and
// an open HFILE. Each owner gives its resource back on every path out of the call,
// so that no failure leaks a block or a file.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

namespace rastra {

// Two limits with two meanings, both checked before anything is allocated:
// - kMaxDwordSize (4 GiB - 1) is what a 32-bit size can say: a DIB header's
//   biSizeImage, or a SIZE_T on Win32. A larger size would wrap when handed on
//   and under-allocate, so it is refused however much memory there is.
// - kMaxBlockSize (2 GiB - 1) is the largest block there can be: a 32-bit
//   process has 2 GiB of address space, and the file calls count in a LONG.
//   Sizes read from files and streams are held to it.
constexpr int64_t kMaxDwordSize = 0xFFFFFFFF;
constexpr int64_t kMaxBlockSize = 0x7FFFFFFF;

// A global block the call owns: freed when the owner goes, unless handed on with
// release().
class OwnedBlock {
 public:
  explicit OwnedBlock(HGLOBAL handle = nullptr) : handle_(handle) {}
  ~OwnedBlock() { reset(); }
  OwnedBlock(OwnedBlock&& other) noexcept : handle_(other.release()) {}
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;

  HGLOBAL get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset(HGLOBAL handle = nullptr) {
    if (handle_ != nullptr) GlobalFree(handle_);
    handle_ = handle;
  }
  HGLOBAL release() {
    HGLOBAL handle = handle_;
    handle_ = nullptr;
    return handle;
  }

 private:
  HGLOBAL handle_;
};

// Scratch memory private to one call, locked for its lifetime and freed with it.
// It comes from the global heap like every other block of the library, so a
// failing allocation is seen (and tested) the same way. data() is null when the
// block could not be had; a size below 1 or beyond what a 32-bit size can say is
// refused without asking. It is zero-filled unless the caller writes every byte it
// reads and asks for kUncleared: the filters' planes of a whole image are, and
// clearing them would cost as much as a pass over the image.
class ScratchBlock {
 public:
  enum Contents { kZeroed, kUncleared };
  explicit ScratchBlock(uint64_t bytes, Contents contents = kZeroed)
      : handle_(
            bytes >= 1 && bytes <= (uint64_t)kMaxDwordSize && bytes <= (SIZE_T)-1
                ? GlobalAlloc(contents == kZeroed ? GMEM_MOVEABLE | GMEM_ZEROINIT : GMEM_MOVEABLE,
                              (SIZE_T)bytes)
                : nullptr),
        data_(handle_ != nullptr ? static_cast<BYTE*>(GlobalLock(handle_)) : nullptr) {}
  ~ScratchBlock() {
    if (data_ != nullptr) GlobalUnlock(handle_);
    if (handle_ != nullptr) GlobalFree(handle_);
  }
  ScratchBlock(const ScratchBlock&) = delete;
  ScratchBlock& operator=(const ScratchBlock&) = delete;
  BYTE* data() const { return data_; }

 private:
  HGLOBAL handle_;
  BYTE* data_;
};

// A file opened or created with the HFILE calls, closed when the owner goes.
class OwnedFile {
 public:
  explicit OwnedFile(HFILE file = HFILE_ERROR) : file_(file) {}
  ~OwnedFile() { Close(); }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;

  bool ok() const { return file_ != HFILE_ERROR; }
  HFILE get() const { return file_; }
  void Close() { Reset(HFILE_ERROR); }
  // Closes the file held, if any, and holds `file` instead.
  void Reset(HFILE file) {
    if (ok()) _lclose(file_);
    file_ = file;
  }

 private:
  HFILE file_;
};

}  // namespace rastra
