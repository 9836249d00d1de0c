// rastra id3: reads and writes the ID3 version 1 tag of an MP3 file through Tolva32.
// Tolva32 stores the bytes it is given; ID3v1 text is Latin-1, so the tool turns
// the command line's text (UTF-8, on Windows made from the wide command line) into
// Latin-1 on the way in and back into UTF-8 for display.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "include/tolva32.h"
#include "tools/rastra/commands.h"
#include "tools/rastra/file_system.h"
#include "tools/rastra/options.h"
#include "tools/rastra/report.h"

namespace rastra_cli {
namespace {

// ---- Text and genres -----------------------------------------------------------

// The characters of UTF-8 text; a byte that starts no valid sequence becomes
// U+FFFD (and so '?' in Latin-1).
std::u32string DecodeUtf8(const std::string& text) {
  std::u32string out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = (unsigned char)text[i];
    int extra = lead < 0x80                   ? 0
                : lead >= 0xC2 && lead < 0xE0 ? 1
                : lead >= 0xE0 && lead < 0xF0 ? 2
                : lead >= 0xF0 && lead < 0xF5 ? 3
                                              : -1;
    char32_t c = extra == 0   ? lead
                 : extra == 1 ? lead & 0x1F
                 : extra == 2 ? lead & 0x0F
                              : lead & 0x07;
    bool valid = extra >= 0 && i + size_t(extra) < text.size();
    for (int k = 1; valid && k <= extra; k++) {
      unsigned char next = (unsigned char)text[i + size_t(k)];
      if ((next & 0xC0) != 0x80) valid = false;
      c = c << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no characters.
    if (valid && ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
                  (c >= 0xD800 && c < 0xE000)))
      valid = false;
    if (valid) {
      out.push_back(c);
      i += size_t(extra) + 1;
    } else {
      out.push_back(0xFFFD);
      i++;
    }
  }
  return out;
}

struct Latin1Text {
  std::string bytes;
  int unmappable = 0;  // characters written as '?'
  bool cut = false;    // more characters than the field holds
};

// At most `limit` characters, one byte each; a character beyond U+00FF is '?'.
Latin1Text ToLatin1(const std::u32string& text, size_t limit) {
  Latin1Text out;
  for (char32_t c : text) {
    if (out.bytes.size() == limit) {
      out.cut = true;
      break;
    }
    if (c > 0xFF || c == 0) {
      out.bytes.push_back('?');
      out.unmappable++;
    } else {
      out.bytes.push_back(char(c));
    }
  }
  return out;
}

std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out.push_back(char(c));
    } else {
      out.push_back(char(0xC0 | c >> 6));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The ID3v1 genre list: 0 to 79 of the format, 80 to 147 as Winamp extended it
// (133 under its later name). 255 is "none"; the other numbers have no name.
// clang-format off
const char* const kGenres[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul",
    "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer",
    "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll",
    "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin",
    "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock",
    "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening",
    "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony",
    "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "A capella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House",
    "Hardcore", "Terror", "Indie", "BritPop", "Afro-Punk", "Polsk Punk", "Beat",
    "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian",
    "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "Synthpop"
};
// clang-format on
constexpr int kGenreCount = int(sizeof kGenres / sizeof kGenres[0]);

const char* GenreName(int number) {
  return number >= 0 && number < kGenreCount ? kGenres[number] : nullptr;
}

bool SameNameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; a++, b++) {
    if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return false;
  }
  return *a == *b;
}

// A genre given as a number from 0 to 255 or as a name of the list; -1 for neither.
int GenreNumber(const char* text) {
  int number = 0;
  if (ParseIntIn(text, 0, 255, &number)) return number;
  for (int i = 0; i < kGenreCount; i++) {
    if (SameNameIgnoringCase(text, kGenres[i])) return i;
  }
  return -1;
}

// ---- The tag ---------------------------------------------------------------------

struct Tag {
  char title[TOLVA_ID3_TEXT_BYTES] = "";
  char artist[TOLVA_ID3_TEXT_BYTES] = "";
  char album[TOLVA_ID3_TEXT_BYTES] = "";
  char comment[TOLVA_ID3_TEXT_BYTES] = "";
  char year[TOLVA_ID3_YEAR_BYTES] = "";
  int genre = 255;  // "none" in the ID3 genre list
};

// A field as stored is padded with spaces (or zeros): show it without them.
std::string Shown(const char* field) {
  std::string text = field;
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : Latin1ToUtf8(text.substr(0, end + 1));
}

void Print(const char* file, const Tag& tag) {
  std::string genre = std::to_string(tag.genre);
  if (const char* name = GenreName(tag.genre)) genre += std::string(" (") + name + ")";
  printf(
      "%s:\n  title:   %s\n  artist:  %s\n  album:   %s\n  year:    %s\n  comment: %s\n"
      "  genre:   %s\n",
      file, Shown(tag.title).c_str(), Shown(tag.artist).c_str(), Shown(tag.album).c_str(),
      Shown(tag.year).c_str(), Shown(tag.comment).c_str(), genre.c_str());
}

// Copies a new value into a field, in Latin-1 and cut to what the field holds;
// a warning for each change to the text (the tag is still written).
void Set(char* field, size_t size, const char* value, const char* what) {
  Latin1Text text = ToLatin1(DecodeUtf8(value), size - 1);
  if (text.unmappable > 0) {
    fprintf(stderr, "rastra: warning: %s: %d character%s not in Latin-1, written as '?'\n", what,
            text.unmappable, text.unmappable == 1 ? "" : "s");
  }
  if (text.cut) {
    fprintf(stderr, "rastra: warning: %s cut to %d characters\n", what, int(size - 1));
  }
  snprintf(field, size, "%s", text.bytes.c_str());
}

// The length is tested first, which keeps the loop inside the string. "1999" passes; "199" and
// "19x9" do not.
bool IsFourDigits(const char* text) {
  if (strlen(text) != 4) return false;
  for (int i = 0; i < 4; i++) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

const char kId3Help[] =
    "usage: rastra id3 FILE [--title=T] [--artist=A] [--album=L] [--year=Y] [--comment=C]\n"
    "                       [--genre=G]\n"
    "       rastra id3 --list-genres\n"
    "\n"
    "Prints the ID3 version 1 tag of an MP3 file, or writes the fields given (the\n"
    "others keep their values). ID3v1 text is Latin-1: the text given is converted,\n"
    "and a character Latin-1 lacks is written as '?', with a warning. Texts hold 30\n"
    "characters and the year 4: a longer value is cut, with a warning, and still\n"
    "written. The genre is a number from 0 to 255 or a name of the genre list\n"
    "(--genre=Jazz or --genre=8; case does not matter); --list-genres prints it.\n";

enum Id3Option { kTitle = 1000, kArtist, kAlbum, kComment, kYear, kGenre, kListGenres };

const option kId3Options[] = {{"title", required_argument, nullptr, kTitle},
                              {"artist", required_argument, nullptr, kArtist},
                              {"album", required_argument, nullptr, kAlbum},
                              {"comment", required_argument, nullptr, kComment},
                              {"year", required_argument, nullptr, kYear},
                              {"genre", required_argument, nullptr, kGenre},
                              {"list-genres", no_argument, nullptr, kListGenres},
                              {"help", no_argument, nullptr, 'h'},
                              {nullptr, 0, nullptr, 0}};

// The value points into argv, as optarg does, and is not owned here.
struct Change {
  int option;
  const char* value;
};

void Apply(const Change& change, Tag* tag) {
  switch (change.option) {
    case kTitle:
      Set(tag->title, sizeof tag->title, change.value, "the title");
      break;
    case kArtist:
      Set(tag->artist, sizeof tag->artist, change.value, "the artist");
      break;
    case kAlbum:
      Set(tag->album, sizeof tag->album, change.value, "the album");
      break;
    case kComment:
      Set(tag->comment, sizeof tag->comment, change.value, "the comment");
      break;
    case kYear:
      if (!IsFourDigits(change.value)) {
        fprintf(stderr, "rastra: warning: the year '%s' is not four digits\n", change.value);
      }
      Set(tag->year, sizeof tag->year, change.value, "the year");
      break;
    default:
      tag->genre = GenreNumber(change.value);
      break;  // checked when parsed
  }
}

}  // namespace

int RunId3(int argc, char** argv) {
  BeginOptions();
  std::vector<Change> changes;
  bool listGenres = false;
  int answer;
  while ((answer = getopt_long(argc, argv, ":h", kId3Options, nullptr)) != -1) {
    if (answer == 'h') {
      fputs(kId3Help, stdout);
      return kExitOk;
    }
    if (answer == kListGenres) {
      listGenres = true;
      continue;
    }
    if (answer < kTitle) return UsageError("id3", OptionProblem(answer, argv));
    if (answer == kGenre && GenreNumber(optarg) < 0) {
      return UsageError("id3", std::string("--genre=") + optarg +
                                   ": not a genre (a number from 0 to 255 or a name of "
                                   "'rastra id3 --list-genres')");
    }
    changes.push_back({answer, optarg});
  }
  if (listGenres) {
    if (argc != optind || !changes.empty())
      return UsageError("id3", "--list-genres takes nothing else");
    for (int i = 0; i < 256; i++) {
      if (const char* name = GenreName(i)) printf("%3d %s\n", i, name);
    }
    return kExitOk;
  }
  if (argc - optind != 1) return UsageError("id3", "id3 takes one file");
  const char* file = argv[optind];
  // Checked first: Tolva32 would wait for ever on a FIFO, and says no reason.
  std::string problem = changes.empty() ? InputProblem(file) : ChangeableProblem(file);
  if (!problem.empty()) {
    if (problem == "is a folder, not an image file") problem = "is a folder, not an MP3 file";
    ReportProblem(file, problem, RASTRA_FILE_OPEN_FAILED);
    return kExitFailed;
  }
  std::string opened = LibraryPath(file);  // on Windows an ASCII spelling of it
  Tag tag;
  int found = Tolva_GetID3Tag(opened.c_str(), tag.title, tag.artist, tag.album, tag.comment,
                              tag.year, &tag.genre);
  if (found < 0) {
    ReportStatus(file, -4);
    return kExitFailed;
  }
  if (changes.empty()) {
    if (found == 0) {
      printf("%s: no ID3 tag\n", file);
    } else {
      Print(file, tag);
    }
    return kExitOk;
  }
  // Fields not given keep what the tag already holds.
  for (const Change& change : changes) Apply(change, &tag);
  if (Tolva_SetID3Tag(opened.c_str(), tag.title, tag.artist, tag.album, tag.comment, tag.year,
                      tag.genre) != 1) {
    ReportStatus(file, -6);
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace rastra_cli
