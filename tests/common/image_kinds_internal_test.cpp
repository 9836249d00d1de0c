// The registry of image kinds: how a file is recognised, and every other list of
// kinds in the tree held to it, so that a kind added in one place only fails here
// (the header's TOLVA_KIND_* constants and the kinds its comment lists, the API
// reference's list, Tolva32's imports of the exports its readers call, and the
// thumbnail fuzz target's kinds). The reader tables of Tolva32 and the tool are
// held to it at compile time (common::FollowsRegistry).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "common/image_kinds.h"

namespace {

using common::Kind;

std::string SourceFile(const char* relative) {
#ifdef _WIN32
  std::string path = std::string("Z:") + RASTRA_SOURCE_DIR + "/" + relative;
#else
  std::string path = std::string(RASTRA_SOURCE_DIR) + "/" + relative;
#endif
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

// The thumbnail kinds of the registry, number to name.
std::map<int, std::string> ThumbnailKinds() {
  std::map<int, std::string> kinds;
  for (const common::ImageKind& k : common::kImageKinds) {
    if (k.number != 0) kinds[k.number] = k.name;
  }
  return kinds;
}

// "Image kinds: 1 JPEG, 2 BMP (...), ...; any other kind" as number to name.
std::map<int, std::string> ListedKinds(std::string text) {
  text = std::regex_replace(text, std::regex("\n \\* "), " ");
  size_t start = text.find("Image kinds: ");
  size_t end = text.find("; any other kind", start);
  EXPECT_NE(std::string::npos, start);
  EXPECT_NE(std::string::npos, end);
  std::map<int, std::string> kinds;
  if (start == std::string::npos || end == std::string::npos) return kinds;
  std::string list = text.substr(start + 13, end - start - 13);
  std::regex item("(\\d+) ([^,(]*[^,( ])( \\([^)]*\\))?(, |$)");
  for (std::sregex_iterator i(list.begin(), list.end(), item), last; i != last; ++i) {
    kinds[std::stoi((*i)[1])] = (*i)[2];
  }
  return kinds;
}

TEST(ImageKinds, HeaderConstantsAreTheRegistrysNumbers) {
  std::string header = SourceFile("include/tolva32.h");
  std::set<int> defined;
  std::regex constant("#define TOLVA_KIND_[A-Z0-9_]+ (\\d+)");
  for (std::sregex_iterator i(header.begin(), header.end(), constant), last; i != last; ++i) {
    defined.insert(std::stoi((*i)[1]));
  }
  std::set<int> registered;
  for (const auto& kind : ThumbnailKinds()) registered.insert(kind.first);
  EXPECT_EQ(registered, defined);
}

TEST(ImageKinds, HeaderAndReferenceListTheRegistrysKinds) {
  EXPECT_EQ(ThumbnailKinds(), ListedKinds(SourceFile("include/tolva32.h")));
  EXPECT_EQ(ThumbnailKinds(), ListedKinds(SourceFile("docs/api.md")));
}

// The ordinal of a row "    Name @n" of a .def file, or -1.
int OrdinalIn(const std::string& def, const std::string& name) {
  std::smatch row;
  if (!std::regex_search(def, row, std::regex("\n    " + name + " @(\\d+)"))) return -1;
  return std::stoi(row[1]);
}

// Tolva32 binds Rastra by ordinal: an export its reader calls that is not in the
// import list (at the ordinal Rastra exports it by: not the @n of a decorated
// name, which counts argument bytes) links natively and fails the win32 link.
TEST(ImageKinds, Tolva32ImportsWhatItsReadersCall) {
  std::string imports = SourceFile("tolva/rastra_imports.def");
  std::string exports = SourceFile("rastra/rastra.def");
  for (const common::ImageKind& k : common::kImageKinds) {
    if (k.tolvaReads == nullptr) continue;
    std::istringstream names(k.tolvaReads);
    for (std::string name; names >> name;) {
      int ordinal = OrdinalIn(exports, name);
      EXPECT_NE(-1, ordinal) << k.name << ": " << name << " is not a Rastra export";
      EXPECT_EQ(ordinal, OrdinalIn(imports, name))
          << k.name << ": " << name << " is not in tolva/rastra_imports.def at @" << ordinal;
    }
  }
}

// Photo CD files are read by the Photo CD library Rastra loads for each call,
// which the fuzz run does not have: the one kind the target leaves out.
TEST(ImageKinds, ThumbnailFuzzTargetTriesEveryKind) {
  std::string target = SourceFile("fuzz/thumbnail_fuzz.cpp");
  std::smatch list;
  ASSERT_TRUE(std::regex_search(target, list, std::regex("kKinds\\[\\] = \\{([^}]*)\\}")));
  std::set<int> tried;
  std::string numbers = list[1];
  std::regex number("\\d+");
  for (std::sregex_iterator i(numbers.begin(), numbers.end(), number), last; i != last; ++i) {
    tried.insert(std::stoi(i->str()));
  }
  for (const auto& kind : ThumbnailKinds()) {
    if (kind.first == TOLVA_KIND_PHOTO_CD) continue;
    EXPECT_TRUE(tried.count(kind.first)) << kind.second << " (" << kind.first << ")";
  }
}

TEST(ImageKinds, TheCallerReadsEnoughForEverySignature) {
  for (const common::ImageKind& k : common::kImageKinds) {
    EXPECT_LE(k.signature.offset + k.signature.length, common::kLongestSignature) << k.name;
  }
  EXPECT_EQ(8u, common::kLongestSignature);  // the PNG signature
}

struct RecogniseCase {
  const char* label;
  const char* path;
  std::string head;
  const char* kind;  // the name found, or null
};

class Recognise : public ::testing::TestWithParam<RecogniseCase> {};

TEST_P(Recognise, FindsTheKindByExtensionFirstThenSignatureThenContent) {
  const RecogniseCase& c = GetParam();
  const auto* head = reinterpret_cast<const unsigned char*>(c.head.data());
  const common::ImageKind* kind = common::RecogniseKind(c.path, head, c.head.size());
  if (c.kind == nullptr) {
    EXPECT_EQ(nullptr, kind) << kind->name;
  } else {
    ASSERT_NE(nullptr, kind);
    EXPECT_STREQ(c.kind, kind->name);
  }
}

const RecogniseCase kRecogniseCases[] = {
    {"bmp_signature", "a.dat", "BM\x36\0", "BMP"},
    {"jpeg_signature_wins_over_extension", "a.tga", "\xFF\xD8\xFF\xE0", "JPEG"},
    {"png_signature", "a", std::string("\x89PNG\r\n\x1a\n", 8), "PNG"},
    {"png_cut_short", "a", "\x89PNG\r\n", nullptr},
    {"hsi_signature", "x", "mhwanh\0\x04", "HSI raw"},
    {"q0_extension_before_signature", "a.Q0", "BM", "Q0"},
    {"photo_cd_extension", "A.PCD", "\xFF\xD8", "Photo CD"},
    {"targa_by_extension", "a.TGA", std::string(18, '\0'), "Targa"},
    {"icon_directory", "a", std::string("\0\0\1\0\1\0", 6), "icon"},
    {"cursor_directory", "a", std::string("\0\0\2\0\2\0", 6), "cursor"},
    {"empty_directory", "a.ico", std::string("\0\0\1\0\0\0", 6), nullptr},
    {"nothing_known", "a.gif", "GIF89a", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Files, Recognise, ::testing::ValuesIn(kRecogniseCases),
                         [](const ::testing::TestParamInfo<RecogniseCase>& info) {
                           return std::string(info.param.label);
                         });

TEST(ImageKinds, NumbersNameTheirKinds) {
  ASSERT_NE(nullptr, common::KindOfNumber(TOLVA_KIND_PNG));
  EXPECT_EQ(Kind::Png, common::KindOfNumber(TOLVA_KIND_PNG)->kind);
  EXPECT_EQ(nullptr, common::KindOfNumber(0));
  EXPECT_EQ(nullptr, common::KindOfNumber(5));
}

}  // namespace
