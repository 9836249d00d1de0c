// The limits that block sizes from outside are checked against, by Rastra's
// readers and operations and by every other reader of this tree.
#pragma once

#include <stdint.h>

namespace common {

// Two limits with two meanings, both checked before anything is allocated:
// - kMaxDwordSize (4 GiB - 1) is what a 32-bit size can say: a DIB header's
//   biSizeImage, or a SIZE_T on Win32. A larger size would wrap when handed on
//   and under-allocate, so it is refused however much memory there is.
// - kMaxBlockSize (2 GiB - 1) is the largest block there can be: a 32-bit
//   process has 2 GiB of address space, and the file calls count in a LONG.
//   Sizes read from files and streams are held to it.
constexpr int64_t kMaxDwordSize = 0xFFFFFFFF;
constexpr int64_t kMaxBlockSize = 0x7FFFFFFF;

}  // namespace common
