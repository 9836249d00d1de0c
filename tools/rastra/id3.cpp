// rastra id3: reads and writes the ID3 version 1 tag of an MP3 file through Tolva32.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "include/tolva32.h"
#include "tools/rastra/commands.h"
#include "tools/rastra/report.h"

namespace rastra_cli {
namespace {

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
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

void Print(const char* file, const Tag& tag) {
  printf("%s:\n  title:   %s\n  artist:  %s\n  album:   %s\n  year:    %s\n  comment: %s\n"
         "  genre:   %d\n",
         file, Shown(tag.title).c_str(), Shown(tag.artist).c_str(), Shown(tag.album).c_str(),
         Shown(tag.year).c_str(), Shown(tag.comment).c_str(), tag.genre);
}

// Copies a new value into a field, cut to what the field holds.
void Set(char* field, size_t size, const char* value) {
  snprintf(field, size, "%s", value);
}

int Usage(const char* message) {
  fprintf(stderr,
          "rastra: %s\nusage: rastra id3 FILE [--title T] [--artist A] [--album L] [--year Y]"
          " [--comment C] [--genre N]\n",
          message);
  return 2;
}

}  // namespace

int RunId3(int argc, char** argv) {
  if (argc < 1) return Usage("id3 needs a file");
  const char* file = argv[0];
  Tag tag;
  int found = Tolva_GetID3Tag(file, tag.title, tag.artist, tag.album, tag.comment, tag.year,
                              &tag.genre);
  if (found < 0) {
    ReportProblem(file, "cannot be opened");
    return 1;
  }
  if (argc == 1) {
    if (found == 0) {
      printf("%s: no ID3 tag\n", file);
    } else {
      Print(file, tag);
    }
    return 0;
  }
  // Fields not given keep what the tag already holds.
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage((std::string(argv[i]) + " takes a value").c_str());
    const char* option = argv[i];
    const char* value = argv[i + 1];
    if (strcmp(option, "--title") == 0) {
      Set(tag.title, sizeof tag.title, value);
    } else if (strcmp(option, "--artist") == 0) {
      Set(tag.artist, sizeof tag.artist, value);
    } else if (strcmp(option, "--album") == 0) {
      Set(tag.album, sizeof tag.album, value);
    } else if (strcmp(option, "--comment") == 0) {
      Set(tag.comment, sizeof tag.comment, value);
    } else if (strcmp(option, "--year") == 0) {
      Set(tag.year, sizeof tag.year, value);
    } else if (strcmp(option, "--genre") == 0) {
      char* end = nullptr;
      long genre = strtol(value, &end, 10);
      if (end == value || *end != '\0' || genre < 0 || genre > 255) {
        return Usage("--genre takes a number from 0 to 255");
      }
      tag.genre = (int)genre;
    } else {
      return Usage((std::string("unknown option ") + option).c_str());
    }
  }
  if (Tolva_SetID3Tag(file, tag.title, tag.artist, tag.album, tag.comment, tag.year, tag.genre) != 1) {
    ReportProblem(file, "the tag could not be written");
    return 1;
  }
  return 0;
}

}  // namespace rastra_cli
