// The owners of the Win32 resources a call holds for itself: the lock on a global
// block, a global block, and a file opened with the HFILE calls. Each gives its
// resource back on every path out of the call, so that no failure leaks a block or
// a file or leaves a block locked. Rastra and Tolva32 hold the same handle types;
// Tolva32 reaches Rastra only through the public headers, so the owners live here,
// beside the platform layer both libraries are built on, and not inside Rastra.
#pragma once

#include "platform/win32.h"

namespace win32 {

// Locks a global block for the guard's lifetime; unlocks on every path out.
class GlobalLockGuard {
 public:
  explicit GlobalLockGuard(HGLOBAL handle)
      : handle_(handle), data_(handle ? static_cast<BYTE*>(GlobalLock(handle)) : nullptr) {}
  ~GlobalLockGuard() {
    if (data_ != nullptr) GlobalUnlock(handle_);
  }
  GlobalLockGuard(const GlobalLockGuard&) = delete;
  GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;

  BYTE* data() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  HGLOBAL handle_;
  BYTE* data_;
};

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

}  // namespace win32
