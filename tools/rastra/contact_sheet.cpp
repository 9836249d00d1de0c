/*
 * Builds the text of a thumbnail page and the addresses in it; nothing here opens or writes a
 * file. ContactSheetHtml goes through the entries in order, gets each original's address from
 * LinkFrom and escapes it for HTML last. LinkFrom turns the folder and the target into lists of
 * parts, drops the parts they share and climbs out of the rest with "../". This is text work apart
 * from the working directory, which is asked for when a path is not absolute.
 */
#include "tools/rastra/contact_sheet.h"

#include <ctype.h>
#include <stdio.h>
#ifdef _WIN32
#include <direct.h>
#else
#include <unistd.h>
#endif

#include <algorithm>

#include "tools/rastra/file_system.h"

namespace rastra_cli {
namespace {

// Both kinds of quote are replaced too, so the result fits inside a quoted attribute as well as
// between tags. Bytes of UTF-8 names pass through unchanged.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Bytes outside the unreserved set and '/' as %XX: spaces, '#', '?', '%', and
// every byte of a UTF-8 name beyond ASCII.
std::string PercentEncode(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += char(c);
    } else {
      char hex[4];
      // The four bytes hold '%', two digits and the terminator. The loop variable is unsigned so
      // that byte 0xE9 gives %E9; a signed char would be widened to FFFFFFE9 and cut off.
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Empty parts are dropped, so leading, doubled and trailing slashes leave no trace: "/a//b/" gives
// a and b.
std::vector<std::string> Parts(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

}  // namespace

namespace {

bool IsAbsolute(const std::string& path) {
#ifdef _WIN32
  return (path.size() >= 2 && path[1] == ':') ||
         (!path.empty() && (path[0] == '/' || path[0] == '\\'));
#else
  return !path.empty() && path[0] == '/';
#endif
}

// The parts of a path made absolute by the text alone, '.' and '..' taken out, as
// a browser resolves a relative address: a folder reached through a link keeps
// the link's name.
std::vector<std::string> AbsoluteParts(const std::string& path) {
  std::string full = path;
  if (!IsAbsolute(path)) {
    char here[4096];
    if (getcwd(here, sizeof here) != nullptr) full = JoinPath(here, path);
  }
  std::vector<std::string> parts;
  for (const std::string& part : Parts(full)) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." at the root has nothing to take out and is ignored: "/../a" gives just a.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return parts;
}

bool SamePart(const std::string& a, const std::string& b) {
#ifdef _WIN32
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return tolower((unsigned char)x) == tolower((unsigned char)y);
         });
#else
  return a == b;
#endif
}

}  // namespace

std::string LinkFrom(const std::string& folder, const std::string& path) {
  std::vector<std::string> a = AbsoluteParts(folder), b = AbsoluteParts(path);
#ifdef _WIN32
  bool sameRoot = !a.empty() && !b.empty() && SamePart(a[0], b[0]);  // the same drive
#else
  bool sameRoot = true;
#endif
  // No row of "../" leads from one drive to another, so the whole path is written as a file
  // address.
  if (!sameRoot) {
    std::string absolute;
    for (const std::string& part : b) absolute += "/" + part;
    return "file://" + PercentEncode(absolute);
  }
  // The last part of the target is never counted as shared, so the link always ends in a name.
  // From /p/sheet to /p/in/a.jpg one part is shared, one "../" leaves sheet, and the link is
  // "../in/a.jpg".
  size_t common = 0;
  while (common < a.size() && common + 1 < b.size() && SamePart(a[common], b[common])) common++;
  std::string link;
  for (size_t i = common; i < a.size(); i++) link += "../";
  for (size_t i = common; i < b.size(); i++) link += b[i] + (i + 1 < b.size() ? "/" : "");
  return PercentEncode(link);
}

std::string ContactSheetHtml(const std::string& folder, const std::vector<SheetEntry>& entries) {
  std::string page =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<title>Thumbnails</title>\n"
      "<style>\n"
      "body { font-family: sans-serif; margin: 1em; }\n"
      "main { display: flex; flex-wrap: wrap; gap: 12px; }\n"
      "figure { margin: 0; width: 120px; text-align: center; font-size: 12px; }\n"
      "figure div { height: 96px; display: flex; align-items: center; justify-content: center; }\n"
      "figcaption { overflow-wrap: anywhere; }\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<h1>Thumbnails</h1>\n"
      "<main>\n";
  for (const SheetEntry& e : entries) {
    std::string name = EscapeHtml(NameOf(e.input));
    std::string link = EscapeHtml(LinkFrom(folder, e.input));
    std::string size = std::to_string(e.width) + " &times; " + std::to_string(e.height);
    // The picture is addressed by its bare name, so the thumbnail has to lie in the same folder as
    // the page.
    page += "<figure><div><a href=\"" + link + "\"><img src=\"" +
            EscapeHtml(PercentEncode(NameOf(e.thumbnail))) + "\" alt=\"" + name +
            "\"></a></div><figcaption><a href=\"" + link + "\">" + name + "</a><br>" + size +
            "</figcaption></figure>\n";
  }
  page +=
      "</main>\n"
      "</body>\n"
      "</html>\n";
  return page;
}

}  // namespace rastra_cli
