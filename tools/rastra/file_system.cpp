/*
 * Answers path questions and makes sure that an output appears under its final name only when
 * complete. PendingOutput reserves a hidden temporary file beside the target and enters it in a
 * fixed table; Commit renames it into place, while the destructor or the signal handler deletes
 * it. InputFiles tells whether two names reach one file by combining IdentityOf, which needs an
 * existing file, with PathKey, which does not. The table and the name counter are shared by the
 * whole process and have no lock.
 */
#include "tools/rastra/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

namespace rastra_cli {
namespace {

#ifdef _WIN32
int CurrentProcessId() { return _getpid(); }
int RemoveFile(const char* path) { return _unlink(path); }
#else
int CurrentProcessId() { return getpid(); }
int RemoveFile(const char* path) { return unlink(path); }
#endif

// The temporary files of this process that are not yet committed, in fixed storage
// so that a signal handler can remove them without allocating.
constexpr int kMaxPending = 8;
constexpr size_t kMaxPendingPath = 4096;
char pendingPaths[kMaxPending][kMaxPendingPath];
// A slot's path counts only while its flag is set. The type is the one a signal handler may share
// with the code it interrupts.
volatile sig_atomic_t pendingUsed[kMaxPending];

// Keeps to calls that POSIX allows inside a signal handler: no allocation, no stdio, no
// std::string.
void RemovePendingAndExit(int signal) {
  for (int i = 0; i < kMaxPending; i++) {
    if (pendingUsed[i]) RemoveFile(pendingPaths[i]);
  }
  ::signal(signal, SIG_DFL);
  // With the default action restored, raising the signal again ends the process by that signal, so
  // a parent such as a shell sees an interruption and not a normal exit.
  raise(signal);
}

void InstallInterruptHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  signal(SIGINT, RemovePendingAndExit);
  signal(SIGTERM, RemovePendingAndExit);
}

int RememberPending(const std::string& path) {
  // The closing NUL needs a byte too, so the longest path that fits has 4095 characters.
  if (path.size() >= kMaxPendingPath) return -1;
  InstallInterruptHandlers();
  for (int i = 0; i < kMaxPending; i++) {
    if (pendingUsed[i]) continue;
    // The path is copied before the flag is set. In the other order, a signal between the two
    // lines would make the handler delete whatever the slot held before.
    memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
    pendingUsed[i] = 1;
    return i;
  }
  return -1;
}

// Does nothing for a path that was never entered, such as one RememberPending had no slot for.
void ForgetPending(const std::string& path) {
  for (int i = 0; i < kMaxPending; i++) {
    if (pendingUsed[i] && path == pendingPaths[i]) pendingUsed[i] = 0;
  }
}

// Creates `path` only if it does not exist yet, so that no two writers share it.
bool CreateExclusively(const std::string& path) {
#ifdef _WIN32
  int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  return fd >= 0 && _close(fd) == 0;
#else
  // The descriptor is closed at once. The empty file left behind holds the name, and the writer
  // opens it again by path.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd >= 0 && close(fd) == 0;
#endif
}

bool RenameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // Without this flag the move would fail when the target exists.
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return rename(from.c_str(), to.c_str()) == 0;
#endif
}

std::string ResolvedFolder(const std::string& folder) {
#ifdef _WIN32
  char full[MAX_PATH * 4];
  DWORD length = GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
  // When the buffer is too small the call returns the size it needs, so a length beyond the buffer
  // means failure. The folder is then used as given.
  std::string resolved = length > 0 && length < sizeof full ? std::string(full, length) : folder;
  std::transform(resolved.begin(), resolved.end(), resolved.begin(),
                 [](unsigned char c) { return c == '/' ? '\\' : (char)tolower(c); });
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
  // Runs from size() down to 1 and looks at i - 1, because an unsigned index could never drop
  // below 0 to end the loop.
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
  // lstat looks at the link itself, where stat in KindOf reports what the link points to.
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
#endif
}

}  // namespace

// Links are followed, so a link to a folder is a Folder and a dangling link is Missing. So is a
// path that stat fails on for another reason, such as a folder without access.
PathKind KindOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return PathKind::Missing;
  if (S_ISREG(info.st_mode)) return PathKind::Regular;
  if (S_ISDIR(info.st_mode)) return PathKind::Folder;
  return PathKind::Other;
}

FileIdentity IdentityOf(const std::string& path) {
  FileIdentity identity;
#ifdef _WIN32
  // The C runtime's stat gives no file number on Windows; the handle's does.
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return identity;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info)) {
    identity.valid = true;
    identity.device = info.dwVolumeSerialNumber;
    // Joins the two 32-bit halves into one number: high 1 and low 2 give 4294967298. The cast must
    // come before the shift, or the high half would be lost.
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
  if (id.valid) ids_.insert({id.device, id.file});
  // The key is stored even when the file has no identity, so an input that does not exist yet is
  // still recognised by path.
  keys_.insert(PathKey(input));
}

bool InputFiles::Contains(const std::string& path) const {
  FileIdentity id = IdentityOf(path);
  return (id.valid && ids_.count({id.device, id.file}) != 0) || keys_.count(PathKey(path)) != 0;
}

std::string TemporaryFolder() {
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
    const char* value = getenv(name);
    // A variable that is unset, empty or not naming an existing folder is passed over for the next
    // one.
    if (value != nullptr && *value != '\0' && KindOf(value) == PathKind::Folder) return value;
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
  // Only the folder is resolved. From /w with a folder x in it, "x/../a.bmp" and "a.bmp" both give
  // "/w/a.bmp". A link in the last part is not followed, which is why InputFiles checks the
  // identity as well.
  return JoinPath(ResolvedFolder(FolderOf(path)), name);
}

int64_t ModifiedTime(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (int64_t)info.st_mtime : -1;
}

std::string FolderOf(const std::string& path) {
  size_t slash = LastSeparator(path);
  if (slash == std::string::npos) return ".";
  // The root keeps its slash: "/a" gives "/", not an empty string, and "dir/a" gives "dir".
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = LastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StemOf(const std::string& path) {
  std::string name = NameOf(path);
  size_t dot = name.find_last_of('.');
  // A dot in first place does not start an extension: ".profile" stays whole, while "a.tar.gz"
  // gives "a.tar".
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return IsSeparator(folder.back()) ? folder + name : folder + "/" + name;
}

PendingOutput::PendingOutput(std::string finalPath) : final_(std::move(finalPath)) {
  // A dot name, so that folder listings and catalog scans pass over it.
  static int counter = 0;
  std::string stem = JoinPath(FolderOf(final_), "." + NameOf(final_) + ".rastra-" +
                                                    std::to_string(CurrentProcessId()) + "-");
  // A taken name, perhaps left by an earlier process with the same number, only moves on to the
  // next count. For out/a.bmp in process 12 the first try is out/.a.bmp.rastra-12-0.tmp.
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string candidate = stem + std::to_string(counter++) + ".tmp";
    if (CreateExclusively(candidate)) {
      temporary_ = candidate;
      RememberPending(temporary_);
      return;
    }
    if (KindOf(candidate) == PathKind::Missing) return;  // the folder refuses new files
  }
}

PendingOutput::~PendingOutput() {
  // An empty name means that nothing was reserved or that Commit has already dealt with the file.
  if (temporary_.empty()) return;
  RemoveFile(temporary_.c_str());
  ForgetPending(temporary_);
}

bool PendingOutput::Commit() {
  if (temporary_.empty()) return false;
  bool renamed = RenameOver(temporary_, final_);
  if (!renamed) RemoveFile(temporary_.c_str());
  ForgetPending(temporary_);
  // Clearing the name tells the destructor that there is nothing left to remove, and makes a
  // second Commit return false.
  temporary_.clear();
  return renamed;
}

bool WriteWholeFile(const std::string& path, const void* bytes, size_t length) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = fwrite(bytes, 1, length, file) == length;
  written = fflush(file) == 0 && written;
  // fclose stands first so that the file is closed even after a failed write, and its own result
  // counts as well.
  return fclose(file) == 0 && written;
}

bool ReadWholeStream(FILE* stream, std::vector<unsigned char>* bytes) {
  unsigned char chunk[65536];
  size_t got;
  // Appends to whatever *bytes already holds. A short read ends nothing; only a count of 0 does,
  // and ferror then tells an error from the end of the data.
  while ((got = fread(chunk, 1, sizeof chunk, stream)) > 0)
    bytes->insert(bytes->end(), chunk, chunk + got);
  return ferror(stream) == 0;
}

std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> names, files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);  // also skips . and ..
    }
    // The names are gathered and the folder closed before any recursion, so only one folder is
    // open at a time however deep the tree. A folder that cannot be opened gives an empty list,
    // not an error.
    closedir(dir);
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
