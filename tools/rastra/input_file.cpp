/*
 * Opens one regular file and serves positioned reads from it for the life of the object. Open
 * checks the path's kind by name, then on non-Windows builds the opened descriptor's own kind, and
 * records the size that bounds where later reads may start. ReadAt seeks before each read, so
 * callers may ask for offsets in any order, and AppendAt builds on it.
 */
#include "tools/rastra/input_file.h"

#include <errno.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "tools/rastra/file_system.h"

namespace rastra_cli {
namespace {

// Offsets beyond 2 GiB on both targets.
bool SeekTo(FILE* file, uint64_t offset, int whence) {
#ifdef _WIN32
  return _fseeki64(file, int64_t(offset), whence) == 0;
#else
  return fseeko(file, off_t(offset), whence) == 0;
#endif
}

int64_t Position(FILE* file) {
#ifdef _WIN32
  return _ftelli64(file);
#else
  return int64_t(ftello(file));
#endif
}

}  // namespace

InputFile::~InputFile() {
  if (file_ != nullptr) fclose(file_);
}

namespace {

const char kFolder[] = "is a folder, not an image file";
const char kNotRegular[] = "not a regular file";

std::string CannotOpen(int error) { return "cannot be opened: " + ReasonOfError(error); }

#ifdef _WIN32
FILE* OpenRegular(const char* path, std::string* problem) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) *problem = CannotOpen(errno);
  return file;
}
#else
// Without blocking, so that a FIFO put in the file's place is not waited on; the
// descriptor's own kind decides.
FILE* OpenRegular(const char* path, std::string* problem) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *problem = CannotOpen(errno);
    return nullptr;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *problem = S_ISDIR(info.st_mode) ? kFolder : kNotRegular;
    close(fd);
    return nullptr;
  }
  // The flag matters for the open alone; it is cleared so that the stream reads in the ordinary
  // blocking way.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    *problem = CannotOpen(errno);
    // A successful fdopen hands the descriptor to the stream, for fclose to close; after a failure
    // it must be closed here.
    close(fd);
  }
  return file;
}
#endif

}  // namespace

std::string InputFile::Open(const char* path) {
  switch (KindOf(path)) {
    case PathKind::Missing:
      return InputProblem(path);  // its reason, found without opening anything
    case PathKind::Folder:
      return kFolder;
    case PathKind::Other:
      return kNotRegular;
    case PathKind::Regular:
      break;
  }
  std::string problem;
  file_ = OpenRegular(path, &problem);
  if (file_ == nullptr) return problem;
  int64_t end = SeekTo(file_, 0, SEEK_END) ? Position(file_) : -1;
  // A failed seek or tell is stored as size 0, so ReadAt then returns 0 at any offset, as for an
  // empty file.
  size_ = end > 0 ? uint64_t(end) : 0;
  SeekTo(file_, 0, SEEK_SET);
  return problem;
}

size_t InputFile::ReadAt(uint64_t offset, void* buffer, size_t count) {
  if (file_ == nullptr || offset >= size_ || !SeekTo(file_, offset, SEEK_SET)) return 0;
  return fread(buffer, 1, count, file_);
}

size_t InputFile::AppendAt(uint64_t offset, size_t count, std::vector<uint8_t>* bytes) {
  size_t had = bytes->size();
  bytes->resize(had + count);
  size_t got = ReadAt(offset, bytes->data() + had, count);
  // Drops the part the read did not fill: asking for 100 bytes where 40 remain grows the vector by
  // 40.
  bytes->resize(had + got);
  return got;
}

}  // namespace rastra_cli
