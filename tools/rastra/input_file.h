// An input file opened once for the whole of one command's work on it: the kind is
// recognised from its first bytes and its headers are read through the same handle,
// so that no other name lookup (a file swapped in between) and no second read of a
// large file happen.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace rastra_cli {

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens a regular file for reading: empty, or why it cannot be read as a file,
  // in the words of InputProblem ("cannot be opened: permission denied", "is a
  // folder, not an image file", "not a regular file"). A folder or a FIFO found
  // by its name is never opened; one put in the file's place meanwhile is opened
  // without waiting and refused without being read. The one open of the file.
  std::string Open(const char* path);
  // The file's size in bytes, as it was when opened.
  uint64_t size() const { return size_; }
  // Reads up to `count` bytes from `offset` into `buffer`: how many were read
  // (fewer at the end of the file, 0 past it or on a read error).
  size_t ReadAt(uint64_t offset, void* buffer, size_t count);
  // Appends up to `count` bytes from `offset` to `bytes`: how many.
  size_t AppendAt(uint64_t offset, size_t count, std::vector<uint8_t>* bytes);
  // Whether a read failed (rather than ended at the end of the file).
  bool readFailed() const { return file_ != nullptr && ferror(file_) != 0; }

 private:
  FILE* file_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace rastra_cli
