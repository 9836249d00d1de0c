#include "tools/rastra/contact_sheet.h"

#include <stdio.h>

#include "tools/rastra/file_system.h"

namespace rastra_cli {
namespace {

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
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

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

std::string LinkFrom(const std::string& folder, const std::string& path) {
  std::string from = FolderOf(PathKey(JoinPath(folder, "x")));
  std::string to = PathKey(path);
  std::vector<std::string> a = Parts(from), b = Parts(to);
  bool sameRoot = !a.empty() && !b.empty() && (from[0] == '/') == (to[0] == '/') &&
                  (from[0] == '/' || a[0] == b[0]);  // Windows: the same drive
  if (!sameRoot) {
    std::string absolute;
    for (const std::string& part : b) absolute += "/" + part;
    return "file://" + PercentEncode(absolute);
  }
  size_t common = 0;
  while (common < a.size() && common + 1 < b.size() && a[common] == b[common]) common++;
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
