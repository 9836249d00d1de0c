// Open files that close themselves on every path out of a reader or writer, and the
// small pieces the file formats share.
#pragma once

#include "common/read_handle.h"
#include "platform/win32.h"
#include "rastra/core/blocks.h"
#include "rastra/core/status.h"

namespace rastra {

// The reader's file handle is common to every reader of the tree.
using common::ReadHandle;

// Whole-or-nothing reads, seeks and writes on a file opened with the HFILE calls
// (owned by a rastra/core/blocks.h OwnedFile).
// True only when all `bytes` were read.
inline bool ReadExactly(const OwnedFile& file, void* buffer, long bytes) {
  return _hread(file.get(), buffer, bytes) == bytes;
}
// Moves to `offset` from the start; false for one the HFILE calls cannot reach.
inline bool Seek(const OwnedFile& file, DWORD offset) {
  return offset <= kMaxBlockSize && _llseek(file.get(), LONG(offset), FILE_BEGIN) == LONG(offset);
}
// True only when all `bytes` were stored (a write of 0 bytes would truncate: skipped).
inline bool WriteExactly(const OwnedFile& file, const void* buffer, long bytes) {
  return bytes == 0 || _hwrite(file.get(), static_cast<LPCCH>(buffer), bytes) == bytes;
}

}  // namespace rastra
