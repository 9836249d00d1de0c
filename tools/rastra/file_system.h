// What the tool needs of the file system beyond the library's own file calls:
// telling whether two names are one file, writing outputs under a temporary name
// that is renamed into place only when complete, and walking folders.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rastra_cli {

// Paths are UTF-8 everywhere in the tool. On Windows the tool's own file calls
// are the wide ones (any name opens); the libraries' exports take ANSI names.
#ifdef _WIN32
std::wstring Wide(const std::string& utf8);
std::string Utf8(const wchar_t* wide);
#endif
FILE* OpenFile(const std::string& path, const char* mode);
// The name to hand the libraries for an existing file: the path itself where it
// is ASCII (and natively), else on Windows its 8.3 short form, which is ASCII;
// the path itself when the volume keeps no short names (the library then fails
// to open it, and says so).
std::string LibraryPath(const std::string& path);

enum class PathKind { Missing, Regular, Folder, Other };

PathKind KindOf(const std::string& path);

// The identity of an existing file: the same for every name that reaches it
// (`./a.bmp` and `a.bmp`, a symbolic or hard link). `valid` is false when the file
// does not exist.
struct FileIdentity {
  bool valid = false;
  uint64_t device = 0, file = 0;
  bool operator==(const FileIdentity& other) const {
    return valid && other.valid && device == other.device && file == other.file;
  }
};
FileIdentity IdentityOf(const std::string& path);

// Input files, for telling whether an output name would reach one of them: by
// file identity (links and other spellings of one file) and by resolved path.
class InputFiles {
 public:
  explicit InputFiles(const std::vector<std::string>& inputs);
  void Add(const std::string& input);
  bool Contains(const std::string& path) const { return Find(path) != nullptr; }
  // The input, as it was named when added, that `path` reaches; null for none.
  const std::string* Find(const std::string& path) const;

 private:
  std::map<std::pair<uint64_t, uint64_t>, std::string> ids_;
  std::map<std::string, std::string> keys_;
};

// Creates a folder and the folders above it that are missing; the system's reason
// when that fails, else empty.
std::string MakeFolders(const std::string& path);

// The folder for scratch files (TMPDIR, TEMP, else /tmp or the current folder).
std::string TemporaryFolder();

// A canonical spelling of a path whose file may not exist yet: its folder resolved
// (links, `.` and `..`), then its name; on Windows in lower case. Two outputs with
// the same key would be the same file.
std::string PathKey(const std::string& path);

// Modification time in seconds, or -1 when the file does not exist.
int64_t ModifiedTime(const std::string& path);

// The folder part of a path ("." for a bare name) and the name part.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
// The name without its last extension ("photo" of "dir/photo.jpg").
std::string StemOf(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);

// The system's own reason for the last failed call (errno, or GetLastError on
// Windows), in the tool's words: "permission denied", "no such file or folder",
// "read-only file system", "no space left", ...
std::string SystemReason();
std::string ReasonOfError(int error);

// Why an input cannot be read as a file, in words ("cannot be opened: permission
// denied", "is a folder, not an image file", "not a regular file"), or empty for
// a regular file this process can open for reading. A FIFO or device is never
// opened: opening a FIFO waits for a writer, reading it consumes its data.
std::string InputProblem(const std::string& path);
// The same for a file about to be changed in place: also open for writing.
std::string ChangeableProblem(const std::string& path);

// An output being written: a file created exclusively under a temporary name beside
// the final one (same folder, so the rename is atomic), written only through the
// descriptor that created it (never opened again by name: anyone who can write
// the folder could have put a link there meanwhile), renamed into place when
// complete and removed unless committed. An interruption (SIGINT, SIGTERM)
// removes the temporary files still open.
class PendingOutput {
 public:
  explicit PendingOutput(std::string finalPath);
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // False when the temporary file could not be made (missing or read-only folder).
  bool reserved() const { return !temporary_.empty(); }
  // The name reserved in the output's folder.
  const std::string& reservedPath() const { return temporary_; }
  // Appends bytes through the exclusive descriptor; false (and the reason kept)
  // on any failure.
  bool Write(const void* bytes, size_t length);
  // For the library's exports, which write by name: a scratch name inside a
  // folder this process made for itself alone (mode 0700), where no one else can
  // put a link. Commit copies what was written there through the descriptor.
  const std::string& temporaryPath();
  // Renames the complete file into place, replacing an existing one; false (and
  // the temporary file removed) when that fails, or when the reserved name no
  // longer reaches the file written (someone replaced it meanwhile).
  bool Commit();
  // The failure line for the last failure: "rastra: FINAL: file cannot be opened
  // or created: permission denied (-4)", "...: write error: no space left (-6)".
  std::string FailureLine() const;

 private:
  bool Fail(int code);
  bool CopyScratch();
  void RemoveScratch();

  std::string final_;
  std::string temporary_;
  std::string scratchFolder_, scratch_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  int failure_ = 0;     // the status code of the last failure
  std::string reason_;  // and the system's reason, when it gave one
};

// What a process stopped without a chance to clean up (killed) left: its
// temporary file for `output` in the output's folder, and its scratch folders.
void RemoveTemporariesOf(const std::string& output, long process);
void RemoveScratchFoldersOf(long process);

// Writes bytes to a file, checking every call; false on any failure. For scratch
// files only: an output goes through PendingOutput.
bool WriteWholeFile(const std::string& path, const void* bytes, size_t length);
// Copies a stream on into another, or into a scratch file, a piece at a time, so
// that a stream of any length takes no more memory than a piece; false on any
// failure.
bool CopyStream(FILE* from, FILE* to);
bool CopyStreamToFile(FILE* from, const std::string& path);
// The names in a folder, dot names too (but not . and ..), unsorted.
std::vector<std::string> NamesIn(const std::string& folder);
// The regular files inside a folder, recursively, in name order.
std::vector<std::string> FilesUnder(const std::string& folder);

}  // namespace rastra_cli
