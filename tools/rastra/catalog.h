// Which files a `thumb` batch takes. The tool's own outputs are never inputs, so
// that running a batch again over the same files writes the same files and no
// more: a name ending in .thumb.jpg or .thumb.bmp (what the tool writes beside an
// input), and everything inside the -o folder. Inside folders walked with -r,
// files are taken by their content (the kinds that have catalog thumbnails);
// everything else is passed over and counted, not failed.
#pragma once

#include <string>
#include <vector>

namespace rastra_cli {

struct PassedOver {
  std::string path;
  std::string reason;   // for -v: "not a picture", "a dangling link", ...
  bool counted = true;  // a file; the output folder is passed over uncounted
};

struct BatchInputs {
  std::vector<std::string> files;  // in the order given, folders in name order
  std::vector<PassedOver> passedOver;
};

// Whether a name is one the tool gives a thumbnail beside its input.
bool IsOwnThumbnailName(const std::string& path);

class InputSelection {
 public:
  // `outputFolder`: the -o folder, or empty.
  InputSelection(bool recursive, const std::string& outputFolder);
  // Every given path, a folder's files under -r; the files named are kept as they
  // are (a named file that is no picture fails on its own line), but own outputs.
  BatchInputs Select(const std::vector<std::string>& given) const;

 private:
  bool IsOwnOutput(const std::string& path) const;
  bool IsOutputFolder(const std::string& folder) const;
  void Walk(const std::string& folder, BatchInputs* into) const;
  void TakeEntry(const std::string& path, BatchInputs* into) const;

  bool recursive_;
  std::string outputFolder_;  // resolved, or empty
};

}  // namespace rastra_cli
