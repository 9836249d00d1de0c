#include "tools/rastra/file_system.h"

#include "include/rastra_status.h"

#include <ctype.h>
#include <wctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

namespace rastra_cli {

#ifdef _WIN32
std::wstring Wide(const std::string& utf8) {
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(size_t(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &wide[0], length);
  return wide;
}

std::string Utf8(const wchar_t* wide) {
  int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string text(size_t(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], length, nullptr, nullptr);
  text.resize(size_t(length - 1));
  return text;
}
#endif

FILE* OpenFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
#else
  return fopen(path.c_str(), mode);
#endif
}

std::string LibraryPath(const std::string& path) {
#ifdef _WIN32
  bool ascii = true;
  for (unsigned char c : path) ascii = ascii && c < 0x80;
  if (ascii) return path;
  // The short form of every part of the path is ASCII where the volume keeps
  // short names; the libraries' ANSI calls open it.
  std::wstring wide = Wide(path);
  DWORD length = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (length == 0) return path;
  std::wstring shortName(length, L'\0');
  length = GetShortPathNameW(wide.c_str(), &shortName[0], length);
  shortName.resize(length);
  std::string narrow = Utf8(shortName.c_str());
  for (unsigned char c : narrow) {
    if (c >= 0x80) return path;
  }
  return narrow;
#else
  return path;
#endif
}

namespace {

#ifdef _WIN32
typedef struct _stat64 StatInfo;
int StatPath(const std::string& path, StatInfo* info) { return _wstat64(Wide(path).c_str(), info); }
int CurrentProcessId() { return _getpid(); }
// Without allocating: the interrupt handler calls it.
int RemoveFile(const char* path) {
  wchar_t wide[4096];
  if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 4096) == 0) return -1;
  return _wunlink(wide);
}
#else
typedef struct stat StatInfo;
int StatPath(const std::string& path, StatInfo* info) { return stat(path.c_str(), info); }
int CurrentProcessId() { return getpid(); }
int RemoveFile(const char* path) { return unlink(path); }
#endif

// The temporary files and scratch folders of this process that are not yet done
// with, in fixed storage so that a signal handler can remove them without
// allocating. Files come before folders: a folder is removed once empty.
constexpr int kMaxPending = 24;
constexpr size_t kMaxPendingPath = 4096;
char pendingPaths[kMaxPending][kMaxPendingPath];
volatile sig_atomic_t pendingUsed[kMaxPending];  // 1 a file, 2 a folder

int RemoveFolder(const char* path) {
#ifdef _WIN32
  wchar_t wide[4096];
  if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 4096) == 0) return -1;
  return _wrmdir(wide);
#else
  return rmdir(path);
#endif
}

void RemovePendingAndExit(int signal) {
  for (int pass = 1; pass <= 2; pass++) {
    for (int i = 0; i < kMaxPending; i++) {
      if (pendingUsed[i] != pass) continue;
      if (pass == 1)
        RemoveFile(pendingPaths[i]);
      else
        RemoveFolder(pendingPaths[i]);
    }
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void InstallInterruptHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  signal(SIGINT, RemovePendingAndExit);
  signal(SIGTERM, RemovePendingAndExit);
}

int RememberPending(const std::string& path, int kind = 1) {
  if (path.size() >= kMaxPendingPath) return -1;
  InstallInterruptHandlers();
  for (int i = 0; i < kMaxPending; i++) {
    if (pendingUsed[i]) continue;
    memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
    pendingUsed[i] = kind;
    return i;
  }
  return -1;
}

void ForgetPending(const std::string& path) {
  for (int i = 0; i < kMaxPending; i++) {
    if (pendingUsed[i] && path == pendingPaths[i]) pendingUsed[i] = 0;
  }
}

#ifdef _WIN32
std::string ReasonOfWindowsError(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return "permission denied";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return "no such file or folder";
    case ERROR_WRITE_PROTECT:
      return "read-only file system";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "no space left";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "in use by another program";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return "already exists";
    case ERROR_FILENAME_EXCED_RANGE:
      return "name too long";
    case ERROR_INVALID_NAME:
      return "not a valid name";
    default:
      return "system error " + std::to_string(error);
  }
}
#endif

// Creates `path` only if it does not exist yet (a link there counts as existing),
// so that no two writers share it, and keeps it open for writing.
#ifdef _WIN32
HANDLE CreateExclusively(const std::string& path) {
  return CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}
#else
int CreateExclusively(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}
#endif

// A folder of this process's own, for scratch files: created fresh (never an
// existing one) and, natively, open to this user alone.
std::string MakePrivateFolder() {
  std::string stem = JoinPath(TemporaryFolder(), "rastra-" + std::to_string(CurrentProcessId()));
#ifdef _WIN32
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string candidate = stem + "-" + std::to_string(counter++);
    if (CreateDirectoryW(Wide(candidate).c_str(), nullptr)) return candidate;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return std::string();
#else
  std::string pattern = stem + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  return mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
#endif
}

bool RenameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return rename(from.c_str(), to.c_str()) == 0;
#endif
}

std::string ResolvedFolder(const std::string& folder) {
#ifdef _WIN32
  wchar_t full[MAX_PATH * 4];
  DWORD length = GetFullPathNameW(Wide(folder).c_str(), MAX_PATH * 4, full, nullptr);
  if (length == 0 || length >= MAX_PATH * 4) return folder;
  for (DWORD k = 0; k < length; k++) full[k] = full[k] == L'/' ? L'\\' : wchar_t(towlower(full[k]));
  full[length] = L'\0';
  std::string resolved = Utf8(full);
  return resolved;
#else
  char full[PATH_MAX];
  return realpath(folder.c_str(), full) != nullptr ? std::string(full) : folder;
#endif
}

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

size_t LastSeparator(const std::string& path) {
  for (size_t i = path.size(); i > 0; i--) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return std::string::npos;
}

bool IsLinkToFolder(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
#endif
}

}  // namespace

PathKind KindOf(const std::string& path) {
  StatInfo info;
  if (StatPath(path, &info) != 0) return PathKind::Missing;
  if (S_ISREG(info.st_mode)) return PathKind::Regular;
  if (S_ISDIR(info.st_mode)) return PathKind::Folder;
  return PathKind::Other;
}

FileIdentity IdentityOf(const std::string& path) {
  FileIdentity identity;
#ifdef _WIN32
  // The C runtime's stat gives no file number on Windows; the handle's does.
  HANDLE file =
      CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return identity;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info)) {
    identity.valid = true;
    identity.device = info.dwVolumeSerialNumber;
    identity.file = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
  }
  CloseHandle(file);
#else
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return identity;
  identity.valid = true;
  identity.device = (uint64_t)info.st_dev;
  identity.file = (uint64_t)info.st_ino;
#endif
  return identity;
}

InputFiles::InputFiles(const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) Add(input);
}

void InputFiles::Add(const std::string& input) {
  FileIdentity id = IdentityOf(input);
  if (id.valid) ids_.insert({{id.device, id.file}, input});
  keys_.insert({PathKey(input), input});
}

const std::string* InputFiles::Find(const std::string& path) const {
  FileIdentity id = IdentityOf(path);
  if (id.valid) {
    auto found = ids_.find({id.device, id.file});
    if (found != ids_.end()) return &found->second;
  }
  auto found = keys_.find(PathKey(path));
  return found != keys_.end() ? &found->second : nullptr;
}

std::string MakeFolders(const std::string& path) {
  if (KindOf(path) == PathKind::Folder) return std::string();
  std::string parent = FolderOf(path);
  if (parent != path && KindOf(parent) == PathKind::Missing) {
    std::string problem = MakeFolders(parent);
    if (!problem.empty()) return problem;
  }
#ifdef _WIN32
  bool made = _wmkdir(Wide(path).c_str()) == 0;
#else
  bool made = mkdir(path.c_str(), 0777) == 0;
#endif
  return made || errno == EEXIST ? std::string() : ReasonOfError(errno);
}

std::string TemporaryFolder() {
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
#ifdef _WIN32
    const wchar_t* wide = _wgetenv(Wide(name).c_str());
    std::string value = wide != nullptr ? Utf8(wide) : std::string();
#else
    const char* found = getenv(name);
    std::string value = found != nullptr ? found : "";
#endif
    if (!value.empty() && KindOf(value) == PathKind::Folder) return value;
  }
#ifdef _WIN32
  return ".";
#else
  return "/tmp";
#endif
}

std::string PathKey(const std::string& path) {
  std::string name = NameOf(path);
#ifdef _WIN32
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return (char)tolower(c); });
#endif
  return JoinPath(ResolvedFolder(FolderOf(path)), name);
}

int64_t ModifiedTime(const std::string& path) {
  StatInfo info;
  return StatPath(path, &info) == 0 ? (int64_t)info.st_mtime : -1;
}

std::string FolderOf(const std::string& path) {
  size_t slash = LastSeparator(path);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = LastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StemOf(const std::string& path) {
  std::string name = NameOf(path);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return IsSeparator(folder.back()) ? folder + name : folder + "/" + name;
}

std::string ReasonOfError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "permission denied";
    case ENOENT:
      return "no such file or folder";
    case ENOTDIR:
      return "a part of the path is not a folder";
    case EROFS:
      return "read-only file system";
    case ENOSPC:
      return "no space left";
#ifdef EDQUOT
    case EDQUOT:
      return "disk quota exceeded";
#endif
    case EFBIG:
      return "file too large";
    case EISDIR:
      return "is a folder";
    case ENAMETOOLONG:
      return "name too long";
#ifdef ELOOP
    case ELOOP:
      return "too many levels of symbolic links";
#endif
    case EMFILE:
    case ENFILE:
      return "too many open files";
    case EIO:
      return "input/output error";
    case EEXIST:
      return "already exists";
    default: {
      std::string text = strerror(error);
      if (!text.empty()) text[0] = char(tolower((unsigned char)text[0]));
      return text;
    }
  }
}

std::string SystemReason() {
#ifdef _WIN32
  DWORD error = GetLastError();
  if (error != 0) return ReasonOfWindowsError(error);
#endif
  return ReasonOfError(errno);
}

namespace {

std::string OpenProblem(const std::string& path, bool forWriting) {
  StatInfo info;
  if (StatPath(path, &info) != 0) return "cannot be opened: " + ReasonOfError(errno);
  if (S_ISDIR(info.st_mode)) return "is a folder, not an image file";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
#ifdef _WIN32
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | (forWriting ? GENERIC_WRITE : 0),
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return "cannot be opened: " + ReasonOfWindowsError(GetLastError());
  CloseHandle(file);
#else
  // Without blocking: a FIFO put in its place since would not hold this open.
  int fd = open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "cannot be opened: " + ReasonOfError(errno);
  close(fd);
#endif
  return std::string();
}

}  // namespace

std::string InputProblem(const std::string& path) { return OpenProblem(path, false); }
std::string ChangeableProblem(const std::string& path) { return OpenProblem(path, true); }

PendingOutput::PendingOutput(std::string finalPath) : final_(std::move(finalPath)) {
  // A dot name, so that folder listings and catalog scans pass over it.
  static int counter = 0;
  std::string stem = JoinPath(FolderOf(final_), "." + NameOf(final_) + ".rastra-" +
                                                    std::to_string(CurrentProcessId()) + "-");
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string candidate = stem + std::to_string(counter++) + ".tmp";
#ifdef _WIN32
    HANDLE handle = CreateExclusively(candidate);
    if (handle != INVALID_HANDLE_VALUE) {
      handle_ = handle;
#else
    int fd = CreateExclusively(candidate);
    if (fd >= 0) {
      fd_ = fd;
#endif
      temporary_ = candidate;
      RememberPending(temporary_);
      return;
    }
#ifdef _WIN32
    bool taken = GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS;
#else
    bool taken = errno == EEXIST;
#endif
    if (!taken) {  // the folder refuses new files: say why
      Fail(RASTRA_FILE_OPEN_FAILED);
      return;
    }
  }
  failure_ = RASTRA_FILE_OPEN_FAILED;
  reason_ = "no free temporary name";
}

PendingOutput::~PendingOutput() {
#ifdef _WIN32
  if (handle_ != nullptr) CloseHandle(handle_);
#else
  if (fd_ >= 0) close(fd_);
#endif
  RemoveScratch();
  if (temporary_.empty()) return;
  RemoveFile(temporary_.c_str());
  ForgetPending(temporary_);
}

bool PendingOutput::Fail(int code) {
  failure_ = code;
  reason_ = SystemReason();
  return false;
}

bool PendingOutput::Write(const void* bytes, size_t length) {
  if (temporary_.empty()) return false;
  const char* at = static_cast<const char*>(bytes);
  while (length > 0) {
#ifdef _WIN32
    DWORD part = length > (1u << 30) ? (1u << 30) : DWORD(length), wrote = 0;
    if (!WriteFile(handle_, at, part, &wrote, nullptr) || wrote == 0)
      return Fail(RASTRA_WRITE_ERROR);
#else
    ssize_t wrote = write(fd_, at, length);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return Fail(RASTRA_WRITE_ERROR);
#endif
    at += wrote;
    length -= size_t(wrote);
  }
  return true;
}

const std::string& PendingOutput::temporaryPath() {
  if (scratch_.empty()) {
    scratchFolder_ = MakePrivateFolder();
    if (scratchFolder_.empty()) {
      // Named all the same, so that the library's write fails and says so.
      scratch_ = JoinPath(TemporaryFolder(), "rastra-no-scratch-folder/" + NameOf(final_));
      return scratch_;
    }
    RememberPending(scratchFolder_, 2);
    // An ASCII name the libraries' ANSI calls can open, in a folder named so too.
    std::string name = NameOf(final_), extension;
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) extension = name.substr(dot);
    for (unsigned char c : extension) {
      if (c >= 0x80) extension.clear();
    }
    scratch_ = JoinPath(LibraryPath(scratchFolder_), "output" + extension);
    RememberPending(scratch_);
  }
  return scratch_;
}

void PendingOutput::RemoveScratch() {
  if (scratchFolder_.empty()) return;
  RemoveFile(scratch_.c_str());
  ForgetPending(scratch_);
  RemoveFolder(scratchFolder_.c_str());
  ForgetPending(scratchFolder_);
  scratchFolder_.clear();
}

// What the library wrote in the scratch folder, through the descriptor.
bool PendingOutput::CopyScratch() {
  if (scratchFolder_.empty()) return true;
  FILE* from = OpenFile(scratch_, "rb");
  if (from == nullptr) return true;  // the library wrote nothing there
  char chunk[65536];
  size_t got;
  bool ok = true;
  while (ok && (got = fread(chunk, 1, sizeof chunk, from)) > 0) ok = Write(chunk, got);
  if (ok && ferror(from)) ok = Fail(RASTRA_READ_ERROR);
  fclose(from);
  RemoveScratch();
  return ok;
}

bool PendingOutput::Commit() {
  if (temporary_.empty()) return false;
  bool done = CopyScratch();
#ifdef _WIN32
  if (!CloseHandle(handle_) && done) done = Fail(RASTRA_WRITE_ERROR);
  handle_ = nullptr;
  if (done && !RenameOver(temporary_, final_)) done = Fail(RASTRA_WRITE_ERROR);
#else
  // The name must still reach the file written: rename moves whatever stands
  // there now (it never follows a link), and what someone else put there is not
  // the output.
  struct stat written, named;
  bool replaced = done && (fstat(fd_, &written) != 0 || lstat(temporary_.c_str(), &named) != 0 ||
                           written.st_dev != named.st_dev || written.st_ino != named.st_ino);
  if (replaced) {
    failure_ = RASTRA_WRITE_ERROR;
    reason_ = "its temporary file " + temporary_ + " was replaced while being written";
    done = false;
  }
  if (close(fd_) != 0 && done) done = Fail(RASTRA_WRITE_ERROR);
  fd_ = -1;
  if (done && !RenameOver(temporary_, final_)) done = Fail(RASTRA_WRITE_ERROR);
  // What now stands under the temporary name is someone else's: left alone.
  if (replaced) {
    ForgetPending(temporary_);
    temporary_.clear();
  }
#endif
  if (!done && !temporary_.empty()) RemoveFile(temporary_.c_str());
  if (!temporary_.empty()) ForgetPending(temporary_);
  temporary_.clear();
  return done;
}

std::string PendingOutput::FailureLine() const {
  int code = failure_ != 0 ? failure_ : RASTRA_WRITE_ERROR;
  std::string meaning = code == RASTRA_FILE_OPEN_FAILED ? "cannot be created"
                        : code == RASTRA_READ_ERROR     ? "scratch copy cannot be read"
                                                        : "write error";
  if (!reason_.empty()) meaning += ": " + reason_;
  return "rastra: " + final_ + ": " + meaning + " (" + std::to_string(code) + ")\n";
}

bool WriteWholeFile(const std::string& path, const void* bytes, size_t length) {
  FILE* file = OpenFile(path, "wb");
  if (file == nullptr) return false;
  bool written = fwrite(bytes, 1, length, file) == length;
  written = fflush(file) == 0 && written;
  return fclose(file) == 0 && written;
}

bool CopyStream(FILE* from, FILE* to) {
  std::vector<unsigned char> piece(65536);
  size_t got;
  while ((got = fread(piece.data(), 1, piece.size(), from)) > 0)
    if (fwrite(piece.data(), 1, got, to) != got) return false;
  return ferror(from) == 0 && fflush(to) == 0;
}

bool CopyStreamToFile(FILE* from, const std::string& path) {
  FILE* file = OpenFile(path, "wb");
  if (file == nullptr) return false;
  bool copied = CopyStream(from, file);
  return fclose(file) == 0 && copied;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
#ifdef _WIN32
  if (_WDIR* dir = _wopendir(Wide(folder).c_str())) {
    while (const _wdirent* entry = _wreaddir(dir)) {
      std::string name = Utf8(entry->d_name);
      if (name != "." && name != "..") names.push_back(name);
    }
    _wclosedir(dir);
  }
#else
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
#endif
  return names;
}

namespace {

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// Whether this user owns the file (natively; on Windows the folder's ACL decides).
bool IsOwnFolder(const std::string& path) {
#ifdef _WIN32
  return KindOf(path) == PathKind::Folder;
#else
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid();
#endif
}

}  // namespace

void RemoveTemporariesOf(const std::string& output, long process) {
  std::string start = "." + NameOf(output) + ".rastra-" + std::to_string(process) + "-";
  std::string folder = FolderOf(output);
  for (const std::string& name : NamesIn(folder)) {
    if (StartsWith(name, start) && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
      RemoveFile(JoinPath(folder, name).c_str());
  }
}

void RemoveScratchFoldersOf(long process) {
  std::string start = "rastra-" + std::to_string(process) + "-";
  std::string temporary = TemporaryFolder();
  for (const std::string& name : NamesIn(temporary)) {
    std::string folder = JoinPath(temporary, name);
    if (!StartsWith(name, start) || !IsOwnFolder(folder)) continue;
    for (const std::string& inner : NamesIn(folder)) RemoveFile(JoinPath(folder, inner).c_str());
    RemoveFolder(folder.c_str());
  }
}

std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> names, files;
  for (const std::string& name : NamesIn(folder)) {
    if (name[0] != '.') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = JoinPath(folder, name);
    PathKind kind = KindOf(path);
    if (kind == PathKind::Folder && IsLinkToFolder(path)) continue;  // no loops through links
    if (kind == PathKind::Regular) {
      files.push_back(path);
    } else if (kind == PathKind::Folder) {
      std::vector<std::string> inner = FilesUnder(path);
      files.insert(files.end(), inner.begin(), inner.end());
    }
  }
  return files;
}

}  // namespace rastra_cli
