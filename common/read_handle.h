// A file opened for reading that closes itself on every path out of a reader.
#pragma once

#include "common/limits.h"
#include "platform/win32.h"

namespace common {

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
  // Up to `bytes` into `buffer`, *got of them (fewer only at the end of the file).
  bool ReadUpTo(void* buffer, DWORD bytes, DWORD* got) const {
    *got = 0;
    return ReadFile(handle_, buffer, bytes, got, nullptr) != 0;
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

}  // namespace common
