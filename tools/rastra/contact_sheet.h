// The contact sheet of a thumbnail batch: DIR/index.html, one figure per
// thumbnail in input order, each with the file's name, its size in pixels and a
// link to the original. A page that stands alone: no script, no network, every
// address relative to the sheet's folder.
#pragma once

#include <string>
#include <vector>

namespace rastra_cli {

struct SheetEntry {
  std::string input;          // as named in the batch
  std::string thumbnail;      // the JPEG written for it
  int width = 0, height = 0;  // the original, as shown (turned upright)
};

// The page's text for the sheet in `folder`.
std::string ContactSheetHtml(const std::string& folder, const std::vector<SheetEntry>& entries);

// The address of `path` from a page in `folder`, relative where the two share a
// root (as the names spell them, not through resolved links), percent-encoded.
std::string LinkFrom(const std::string& folder, const std::string& path);

}  // namespace rastra_cli
