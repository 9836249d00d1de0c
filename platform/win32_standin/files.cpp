/*
 * Carries out the Win32 handle calls and the older HFILE calls on POSIX descriptors. An opening
 * call turns its mode or disposition into open flags, and OpenToken enters the descriptor in one
 * table under a new token; later calls turn the handle back into that token and look the
 * descriptor up. The shared mutex guards the table alone, so opening, reading, writing and closing
 * run outside it. Transfers go through two loops that carry on after short reads and writes.
 * Failures are reported by return value, and OpenFile also translates errno into its structure.
 */
#include "platform/win32_standin/files.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <unordered_map>

#include "platform/win32_standin/internal.h"

namespace win32 {
namespace {

// File handles are tokens from here in steps of 4: above the memory (0x10000),
// window (0x20000) and GDI (0x30000) tokens, and small enough for an HFILE.
constexpr uintptr_t kFirstFileToken = 0x40000;
constexpr uintptr_t kFileTokenStep = 4;

// Tokens are not given out again after a close: the first file gets 0x40000, the next 0x40004, and
// so on. A stale handle therefore finds no entry instead of somebody else's file.
struct FileTable {
  std::unordered_map<uintptr_t, int> descriptors;  // token -> POSIX descriptor
  uintptr_t nextToken = kFirstFileToken;
};

FileTable& Files() {
  static FileTable table;
  return table;
}

// Windows paths use '\'; here both separators name directories.
std::string NativePath(LPCSTR name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// Opens `name` and enters it in the table; 0 when it cannot be opened.
uintptr_t OpenToken(LPCSTR name, int flags, mode_t mode) {
  if (name == nullptr || name[0] == '\0') return 0;
  int fd;
  // A signal can interrupt open before it finishes, so EINTR means try again. O_CLOEXEC keeps the
  // descriptor from leaking into programs started with exec.
  do {
    fd = open(NativePath(name).c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  struct stat info;
  // As on Windows, a directory is not a file that can be opened for data.
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    // Set after close, which may change errno itself; ErrorCode turns this value into access
    // denied for OpenFile.
    errno = EISDIR;
    return 0;
  }
  std::lock_guard<std::mutex> lock(TableMutex());
  uintptr_t token = Files().nextToken;
  Files().nextToken += kFileTokenStep;
  Files().descriptors[token] = fd;
  return token;
}

// Gives -1 for an unknown token, which callers treat as a bad handle. The lock ends with the
// return, so a handle must stay open until the call using its descriptor is done.
int Descriptor(uintptr_t token) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = Files().descriptors.find(token);
  return it == Files().descriptors.end() ? -1 : it->second;
}

bool CloseToken(uintptr_t token) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(TableMutex());
    auto it = Files().descriptors.find(token);
    if (it == Files().descriptors.end()) return false;
    fd = it->second;
    // The entry goes while the lock is held and before the descriptor is closed, so of two closes
    // of one handle the second finds nothing and the descriptor is closed once.
    Files().descriptors.erase(it);
  }
  return close(fd) == 0;
}

uintptr_t TokenOf(HANDLE file) { return reinterpret_cast<uintptr_t>(file); }
// Going through unsigned stops sign extension: HFILE_ERROR becomes 0xFFFFFFFF, which is no
// multiple of 4 and so matches no token.
uintptr_t TokenOf(HFILE file) { return static_cast<uintptr_t>(static_cast<unsigned>(file)); }

// Reads until `bytes` are in or the file ends; -1 on an error before any byte.
long long ReadFully(int fd, void* buffer, size_t bytes) {
  size_t done = 0;
  while (done < bytes) {
    ssize_t got = read(fd, static_cast<char*>(buffer) + done, bytes - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return done == 0 ? -1 : static_cast<long long>(done);
    // Zero bytes means the end of the file. With 10 bytes left and 16 asked for, the first read
    // brings 10, the second 0, and the result is 10.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long long>(done);
}

// Writes until `bytes` are out; fewer when the device refuses more, -1 when none went.
long long WriteFully(int fd, const void* buffer, size_t bytes) {
  size_t done = 0;
  while (done < bytes) {
    ssize_t put = write(fd, static_cast<const char*>(buffer) + done, bytes - done);
    if (put < 0 && errno == EINTR) continue;
    // A write of 0 bytes is treated like an error, since retrying it could loop for ever.
    if (put <= 0) return done == 0 ? -1 : static_cast<long long>(done);
    done += static_cast<size_t>(put);
  }
  return static_cast<long long>(done);
}

int SeekOrigin(DWORD method) {
  switch (method) {
    case FILE_BEGIN:
      return SEEK_SET;
    case FILE_CURRENT:
      return SEEK_CUR;
    case FILE_END:
      return SEEK_END;
    default:
      return -1;
  }
}

int AccessFlags(int ofMode) {
  // Masks off the sharing and action bits: 0x0042 (OF_READWRITE with OF_SHARE_DENY_NONE) leaves 2
  // and opens for both. A value of 3 falls to read-only.
  switch (ofMode & 3) {
    case OF_WRITE:
      return O_WRONLY;
    case OF_READWRITE:
      return O_RDWR;
    default:
      return O_RDONLY;
  }
}

// The Win32 error codes OpenFile reports in nErrCode.
WORD ErrorCode(int error) {
  switch (error) {
    case ENOENT:
      return 2;  // ERROR_FILE_NOT_FOUND
    case ENOTDIR:
      return 3;  // ERROR_PATH_NOT_FOUND
    case EACCES:
    case EISDIR:
    case EPERM:
      return 5;  // ERROR_ACCESS_DENIED
    default:
      return 31;  // ERROR_GEN_FAILURE
  }
}

HFILE AsHfile(uintptr_t token) { return token == 0 ? HFILE_ERROR : static_cast<HFILE>(token); }

}  // namespace
}  // namespace win32

using namespace win32;

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flags, HANDLE) {
  int mode;
  bool reads = (access & GENERIC_READ) != 0, writes = (access & GENERIC_WRITE) != 0;
  // POSIX has no open without access, so a caller that asks for neither reading nor writing gets a
  // read-only descriptor.
  mode = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW:
      // O_EXCL makes the open fail when the name already exists, which is what sets CREATE_NEW
      // apart from OPEN_ALWAYS.
      mode |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      mode |= O_CREAT | O_TRUNC;
      break;
    case OPEN_EXISTING:
      break;
    case OPEN_ALWAYS:
      mode |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      if (!writes) return INVALID_HANDLE_VALUE;
      mode |= O_TRUNC;
      break;
    default:
      return INVALID_HANDLE_VALUE;
  }
  // Applies to a file this call creates, less the process umask. The new handle can still write to
  // a 0444 file, because the mode governs later opens.
  mode_t permissions = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  uintptr_t token = OpenToken(name, mode, permissions);
  return token == 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(token);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD bytesRead, LPOVERLAPPED) {
  // Cleared before any check, so a failed call leaves a count of 0 and not an old value.
  if (bytesRead != nullptr) *bytesRead = 0;
  int fd = Descriptor(TokenOf(file));
  if (fd < 0 || (buffer == nullptr && bytes > 0)) return FALSE;
  long long got = ReadFully(fd, buffer, bytes);
  if (got < 0) return FALSE;
  if (bytesRead != nullptr) *bytesRead = static_cast<DWORD>(got);
  return TRUE;  // the end of the file is a successful read of fewer bytes
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD bytesWritten, LPOVERLAPPED) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  int fd = Descriptor(TokenOf(file));
  if (fd < 0 || (buffer == nullptr && bytes > 0)) return FALSE;
  long long put = WriteFully(fd, buffer, bytes);
  if (put < 0) return FALSE;
  if (bytesWritten != nullptr) *bytesWritten = static_cast<DWORD>(put);
  // The count is stored even when the call fails: if 1000 of 4096 bytes fit, bytesWritten is 1000
  // and the result FALSE.
  return put == static_cast<long long>(bytes);  // a full disk fails the call
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  int fd = Descriptor(TokenOf(file));
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return INVALID_FILE_SIZE;
  uint64_t size = static_cast<uint64_t>(info.st_size);
  // The size is split in two halves: 5 GiB is 0x140000000, so sizeHigh gets 1 and the result is
  // 0x40000000.
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
  return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  int fd = Descriptor(TokenOf(file));
  int origin = SeekOrigin(method);
  if (fd < 0 || origin < 0) return INVALID_SET_FILE_POINTER;
  int64_t offset = distance;
  if (distanceHigh != nullptr) {
    // The low half goes through uint32_t so that its sign does not spill into the high half. A
    // high part of -1 with a distance of -10 joins to 0xFFFFFFFFFFFFFFF6, which is -10 again.
    // Without distanceHigh the distance is simply sign-extended.
    offset =
        static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                             static_cast<uint32_t>(distance));
  }
  off_t position = lseek(fd, static_cast<off_t>(offset), origin);
  if (position < 0) return INVALID_SET_FILE_POINTER;
  if (distanceHigh != nullptr)
    *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
  return static_cast<DWORD>(position);
}

BOOL CloseHandle(HANDLE object) { return CloseToken(TokenOf(object)); }

BOOL DeleteFileA(LPCSTR name) {
  if (name == nullptr) return FALSE;
  return unlink(NativePath(name).c_str()) == 0;
}

// The style bits are tried in a fixed order: parse, delete, then open or create, with the
// existence test last. The structure is filled in first, so it is valid on each of these paths,
// and nErrCode stays 0 unless a step fails.
HFILE OpenFile(LPCSTR name, LPOFSTRUCT info, UINT style) {
  if (name == nullptr || info == nullptr) return HFILE_ERROR;
  memset(info, 0, sizeof *info);
  info->cBytes = sizeof *info;
  info->fFixedDisk = 1;
  // The structure was zeroed, so copying at most 127 characters leaves the name terminated. A
  // longer name is cut here, while the file itself is opened by the full one.
  strncpy(info->szPathName, name, OFS_MAXPATHNAME - 1);
  if (style & OF_PARSE) return 0;
  if (style & OF_DELETE) {
    if (DeleteFileA(name)) return 1;
    info->nErrCode = ErrorCode(errno);
    return HFILE_ERROR;
  }
  // OF_CREATE overrides the access bits: the new file is opened for reading and writing whatever
  // they say.
  int flags = (style & OF_CREATE) ? O_RDWR | O_CREAT | O_TRUNC : AccessFlags(style);
  uintptr_t token = OpenToken(name, flags, 0666);
  if (token == 0) {
    info->nErrCode = ErrorCode(errno);
    return HFILE_ERROR;
  }
  if (style & OF_EXIST) {  // a test for existence leaves the file closed
    CloseToken(token);
    return 1;
  }
  return AsHfile(token);
}

// The permissions are 0 because AccessFlags never adds O_CREAT, so no file is created here.
HFILE _lopen(LPCSTR name, int mode) { return AsHfile(OpenToken(name, AccessFlags(mode), 0)); }

HFILE _lcreat(LPCSTR name, int attributes) {
  mode_t permissions = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  return AsHfile(OpenToken(name, O_RDWR | O_CREAT | O_TRUNC, permissions));
}

long _hread(HFILE file, LPVOID buffer, long bytes) {
  int fd = Descriptor(TokenOf(file));
  if (fd < 0 || bytes < 0 || (buffer == nullptr && bytes > 0)) return HFILE_ERROR;
  long long got = ReadFully(fd, buffer, static_cast<size_t>(bytes));
  return got < 0 ? HFILE_ERROR : static_cast<long>(got);
}

UINT _lread(HFILE file, LPVOID buffer, UINT bytes) {
  // Such a count would be negative in a 32-bit LONG, and the refusal also keeps byte counts apart
  // from the error value 0xFFFFFFFF.
  if (bytes > 0x7FFFFFFFu) return static_cast<UINT>(HFILE_ERROR);
  return static_cast<UINT>(_hread(file, buffer, static_cast<long>(bytes)));
}

long _hwrite(HFILE file, LPCCH buffer, long bytes) {
  int fd = Descriptor(TokenOf(file));
  if (fd < 0 || bytes < 0 || (buffer == nullptr && bytes > 0)) return HFILE_ERROR;
  if (bytes == 0) {
    // The file is made to end at the current position: at offset 100 of a 500-byte file, 100 bytes
    // remain. Past the end, ftruncate extends the file with zeros.
    off_t here = lseek(fd, 0, SEEK_CUR);
    return here >= 0 && ftruncate(fd, here) == 0 ? 0 : HFILE_ERROR;
  }
  long long put = WriteFully(fd, buffer, static_cast<size_t>(bytes));
  return put < 0 ? HFILE_ERROR : static_cast<long>(put);
}

UINT _lwrite(HFILE file, LPCCH buffer, UINT bytes) {
  if (bytes > 0x7FFFFFFFu) return static_cast<UINT>(HFILE_ERROR);
  return static_cast<UINT>(_hwrite(file, buffer, static_cast<long>(bytes)));
}

LONG _llseek(HFILE file, LONG offset, int origin) {
  int fd = Descriptor(TokenOf(file));
  int whence = SeekOrigin(static_cast<DWORD>(origin));
  if (fd < 0 || whence < 0) return HFILE_ERROR;
  off_t position = lseek(fd, offset, whence);
  // A position past 0x7FFFFFFF does not fit the LONG result and is reported as HFILE_ERROR.
  if (position < 0 || position > 0x7FFFFFFF) return HFILE_ERROR;
  return static_cast<LONG>(position);
}

HFILE _lclose(HFILE file) { return CloseToken(TokenOf(file)) ? 0 : HFILE_ERROR; }

// Counts both kinds of handle, so a test can compare the number before and after a call to find a
// file left open.
long PlatformTestOpenFiles() {
  std::lock_guard<std::mutex> lock(TableMutex());
  return static_cast<long>(Files().descriptors.size());
}
