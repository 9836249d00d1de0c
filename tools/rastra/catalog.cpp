#include "tools/rastra/catalog.h"

#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/image_kinds.h"
#include "tools/rastra/file_system.h"

namespace rastra_cli {
namespace {

// The own thumbnail names, lower case; matched in any case (Windows names are).
const char* const kOwnSuffixes[] = {".thumb.jpg", ".thumb.bmp"};

bool EndsWithInAnyCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); i++) {
    char c = text[text.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

bool IsSeparatorChar(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// The resolved spelling of a folder, as PathKey spells the folder of a name in it.
std::string ResolvedFolderOf(const std::string& folder) {
  return FolderOf(PathKey(JoinPath(folder, "x")));
}

bool IsWithin(const std::string& folder, const std::string& outer) {
  if (folder.compare(0, outer.size(), outer) != 0) return false;
  return folder.size() == outer.size() || IsSeparatorChar(folder[outer.size()]) ||
         (!outer.empty() && IsSeparatorChar(outer.back()));
}

// Whether a regular file holds a kind that has catalog thumbnails, by its first
// bytes (or, for the kinds without a signature, its extension). The name of the
// kind it is otherwise, or empty for none.
bool HasThumbnailKind(const std::string& path, std::string* otherKind) {
  unsigned char head[common::kLongestSignature] = {};
  size_t got = 0;
  if (FILE* file = OpenFile(path, "rb")) {
    got = fread(head, 1, sizeof head, file);
    fclose(file);
  }
  const common::ImageKind* kind = common::RecogniseKind(path.c_str(), head, got);
  if (kind != nullptr && kind->number != 0) return true;
  if (kind != nullptr) *otherKind = kind->name;
  return false;
}

// What a name in a folder is, without following it when it is a link: the
// reason to pass it over, or empty for a regular file or a folder to walk.
enum class Entry { File, Folder, Skip };
#ifndef _WIN32
Entry ClassifyEntry(const std::string& path, std::string* reason) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    *reason = "cannot be read";
    return Entry::Skip;
  }
  if (S_ISLNK(info.st_mode)) {
    if (stat(path.c_str(), &info) != 0) {
      *reason = "a dangling link";
      return Entry::Skip;
    }
    if (S_ISDIR(info.st_mode)) {
      *reason = "a link to a folder (not followed)";
      return Entry::Skip;
    }
  }
  if (S_ISREG(info.st_mode)) return Entry::File;
  if (S_ISDIR(info.st_mode)) return Entry::Folder;
  if (S_ISFIFO(info.st_mode)) {
    *reason = "a FIFO";
  } else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
    *reason = "a device";
  } else if (S_ISSOCK(info.st_mode)) {
    *reason = "a socket";
  } else {
    *reason = "not a regular file";
  }
  return Entry::Skip;
}
#else
// Windows: through the wide-name calls behind KindOf.
Entry ClassifyEntry(const std::string& path, std::string* reason) {
  switch (KindOf(path)) {
    case PathKind::Regular:
      return Entry::File;
    case PathKind::Folder:
      return Entry::Folder;
    case PathKind::Missing:
      *reason = "cannot be read";
      return Entry::Skip;
    case PathKind::Other:
      break;
  }
  *reason = "not a regular file";
  return Entry::Skip;
}
#endif

}  // namespace

bool IsOwnThumbnailName(const std::string& path) {
  for (const char* suffix : kOwnSuffixes) {
    if (EndsWithInAnyCase(NameOf(path), suffix)) return true;
  }
  return false;
}

InputSelection::InputSelection(bool recursive, const std::string& outputFolder)
    : recursive_(recursive),
      outputFolder_(outputFolder.empty() ? std::string() : ResolvedFolderOf(outputFolder)) {}

bool InputSelection::IsOutputFolder(const std::string& folder) const {
  return !outputFolder_.empty() && IsWithin(ResolvedFolderOf(folder), outputFolder_);
}

bool InputSelection::IsOwnOutput(const std::string& path) const {
  if (IsOwnThumbnailName(path)) return true;
  return !outputFolder_.empty() && IsWithin(FolderOf(PathKey(path)), outputFolder_);
}

BatchInputs InputSelection::Select(const std::vector<std::string>& given) const {
  BatchInputs inputs;
  for (const std::string& path : given) {
    bool folder = KindOf(path) == PathKind::Folder;
    if (folder && IsOutputFolder(path)) {
      inputs.passedOver.push_back({path, "the output folder", false});
    } else if (folder && recursive_) {
      Walk(path, &inputs);
    } else if (!folder && IsOwnOutput(path)) {
      inputs.passedOver.push_back({path, "an output of this tool"});
    } else {
      inputs.files.push_back(path);
    }
  }
  return inputs;
}

void InputSelection::Walk(const std::string& folder, BatchInputs* into) const {
  // Dot names are passed over unlisted: hidden files, and the temporary files of
  // outputs being written.
  std::vector<std::string> names;
  for (const std::string& name : NamesIn(folder)) {
    if (name[0] != '.') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) TakeEntry(JoinPath(folder, name), into);
}

void InputSelection::TakeEntry(const std::string& path, BatchInputs* into) const {
  std::string reason;
  switch (ClassifyEntry(path, &reason)) {
    case Entry::Folder:
      if (IsOutputFolder(path)) {
        into->passedOver.push_back({path, "the output folder", false});
      } else {
        Walk(path, into);
      }
      return;
    case Entry::Skip:
      into->passedOver.push_back({path, reason});
      return;
    case Entry::File:
      break;
  }
  std::string otherKind;
  if (IsOwnOutput(path)) {
    into->passedOver.push_back({path, "an output of this tool"});
  } else if (HasThumbnailKind(path, &otherKind)) {
    into->files.push_back(path);
  } else {
    into->passedOver.push_back(
        {path, otherKind.empty() ? "not a picture" : otherKind + ": no catalog thumbnails"});
  }
}

}  // namespace rastra_cli
