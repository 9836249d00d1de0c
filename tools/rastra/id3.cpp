// rastra id3: reads and writes the ID3 version 1 tag of an MP3 file through Tolva32.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "include/tolva32.h"
#include "tools/rastra/commands.h"
#include "tools/rastra/options.h"
#include "tools/rastra/report.h"

namespace rastra_cli {
namespace {

// One tag in memory, shared by reading, changing and writing. The initialisers make each text a
// valid empty string before the library is called.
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
  // Construction stops at the first zero byte, which drops zero padding, so just trailing spaces
  // are left to remove. "Blues   " has its last other character at 4 and keeps 5; a field of
  // spaces alone gives npos and becomes empty.
  std::string text = field;
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

void Print(const char* file, const Tag& tag) {
  printf(
      "%s:\n  title:   %s\n  artist:  %s\n  album:   %s\n  year:    %s\n  comment: %s\n"
      "  genre:   %d\n",
      file, Shown(tag.title).c_str(), Shown(tag.artist).c_str(), Shown(tag.album).c_str(),
      Shown(tag.year).c_str(), Shown(tag.comment).c_str(), tag.genre);
}

// Copies a new value into a field, cut to what the field holds; a warning when it
// is cut (the tag is still written).
void Set(char* field, size_t size, const char* value, const char* what) {
  // The size includes the terminating zero, so a value as long as the size is already one byte too
  // long.
  if (strlen(value) >= size) {
    fprintf(stderr, "rastra: warning: %s cut to %d characters\n", what, int(size - 1));
  }
  snprintf(field, size, "%s", value);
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
    "                       [--genre=N]\n"
    "\n"
    "Prints the ID3 version 1 tag of an MP3 file, or writes the fields given (the\n"
    "others keep their values). Texts hold 30 characters and the year 4: a longer\n"
    "value is cut, with a warning, and still written. The genre is 0 to 255.\n";

// The codes start at 1000, above every character code, so RunId3 can tell them from the ':' , '?'
// and 'h' that getopt_long returns. kTitle must stay the lowest.
enum Id3Option { kTitle = 1000, kArtist, kAlbum, kComment, kYear, kGenre };

const option kId3Options[] = {{"title", required_argument, nullptr, kTitle},
                              {"artist", required_argument, nullptr, kArtist},
                              {"album", required_argument, nullptr, kAlbum},
                              {"comment", required_argument, nullptr, kComment},
                              {"year", required_argument, nullptr, kYear},
                              {"genre", required_argument, nullptr, kGenre},
                              {"help", no_argument, nullptr, 'h'},
                              {nullptr, 0, nullptr, 0}};

// The value points into argv, as optarg does, and is not owned here.
struct Change {
  int option;
  const char* value;
};

// Changes are applied in command-line order, so when an option is repeated the last value wins.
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
      // A malformed year draws a warning and is stored all the same. One that is also too long
      // gets a second warning from Set.
      if (!IsFourDigits(change.value)) {
        fprintf(stderr, "rastra: warning: the year '%s' is not four digits\n", change.value);
      }
      Set(tag->year, sizeof tag->year, change.value, "the year");
      break;
    default:
      ParseIntIn(change.value, 0, 255, &tag->genre);
      break;  // checked when parsed
  }
}

}  // namespace

int RunId3(int argc, char** argv) {
  BeginOptions();
  // Changes are queued because the file name, and with it the tag to change, is known only after
  // the options have been parsed.
  std::vector<Change> changes;
  int answer;
  // The leading colon makes getopt_long return ':' for a missing argument and print no message of
  // its own.
  while ((answer = getopt_long(argc, argv, ":h", kId3Options, nullptr)) != -1) {
    if (answer == 'h') {
      fputs(kId3Help, stdout);
      return kExitOk;
    }
    if (answer < kTitle) return UsageError("id3", OptionProblem(answer, argv));
    // This parse is a check and its number is dropped; Apply parses the text again. A bad genre
    // thus ends the command before the file is touched.
    int genre = 0;
    if (answer == kGenre && !ParseIntIn(optarg, 0, 255, &genre)) {
      return UsageError("id3", "--genre takes a number from 0 to 255");
    }
    changes.push_back({answer, optarg});
  }
  if (argc - optind != 1) return UsageError("id3", "id3 takes one file");
  const char* file = argv[optind];
  Tag tag;
  int found =
      Tolva_GetID3Tag(file, tag.title, tag.artist, tag.album, tag.comment, tag.year, &tag.genre);
  // Negative is a failure, 0 means no tag, and other values mean a tag was read.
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
  // The call takes every field at once, so the tag read earlier supplies those not being changed.
  // Any result but 1 counts as failure.
  if (Tolva_SetID3Tag(file, tag.title, tag.artist, tag.album, tag.comment, tag.year, tag.genre) !=
      1) {
    ReportStatus(file, -6);
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace rastra_cli
