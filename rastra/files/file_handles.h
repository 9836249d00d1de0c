// Open files that close themselves on every path out of a reader or writer, and the
// small pieces the file formats share.
#pragma once

#include "platform/win32.h"
#include "rastra/core/blocks.h"
#include "rastra/core/status.h"

namespace rastra {

// A file opened with CreateFileA for reading with read sharing.
class ReadHandle {
 public:
  explicit ReadHandle(LPCSTR name)
      : handle_(name == nullptr ? INVALID_HANDLE_VALUE
                                : CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~ReadHandle() { Close(); }
  ReadHandle(const ReadHandle&) = delete;
  ReadHandle& operator=(const ReadHandle&) = delete;

  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  // The file's size; false for one of 4 GiB or more, which no block could hold.
  bool Size(DWORD* size) const {
    DWORD high = 0;
    *size = GetFileSize(handle_, &high);
    return *size != INVALID_FILE_SIZE && high == 0;
  }
  // True only when all `bytes` were read.
  bool ReadExactly(void* buffer, DWORD bytes) const {
    DWORD got = 0;
    return ReadFile(handle_, buffer, bytes, &got, nullptr) && got == bytes;
  }
  // Moves to `offset` from the start of the file.
  bool Seek(DWORD offset) const {
    return offset <= kMaxBlockSize &&
           SetFilePointer(handle_, LONG(offset), nullptr, FILE_BEGIN) == offset;
  }
  void Close() {
    if (ok()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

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
