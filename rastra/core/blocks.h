// The limits that block sizes from outside are checked against, and the scratch
// block a call holds for itself (freed on every path out). The owners of a global
// block and an open HFILE are platform/owners.h's, shared with Tolva32.
#pragma once

#include <stdint.h>

#include "common/limits.h"
#include "platform/owners.h"
#include "platform/win32.h"

namespace rastra {

using win32::OwnedBlock;
using win32::OwnedFile;

// The limits of block sizes from outside (kMaxDwordSize 4 GiB - 1, kMaxBlockSize
// 2 GiB - 1) are common to every reader of the tree.
using common::kMaxBlockSize;
using common::kMaxDwordSize;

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

}  // namespace rastra
