// rastra: the command-line face of the Rastra library.
#include <stdio.h>
#include <string.h>

#include "include/rastra.h"
#include "tools/rastra/commands.h"
#include "tools/rastra/options.h"

#ifdef _WIN32
// The Windows shell hands wildcards over unexpanded: mingw's start-up code expands
// them when this is set, as a Unix shell would have.
int _dowildcard = -1;
#endif

namespace {

// Each part of the version is one byte of the DWORD, highest byte first, so 0x01020304 prints as
// 1.2.3.4.
int PrintVersion() {
  DWORD version = GetVerRastraDll();
  printf("rastra %u.%u.%u.%u\n", (unsigned)(version >> 24), (unsigned)(version >> 16 & 0xFF),
         (unsigned)(version >> 8 & 0xFF), (unsigned)(version & 0xFF));
  return 0;
}

const char kUsage[] =
    "usage: rastra COMMAND [OPTIONS] [ARGS]\n"
    "\n"
    "commands:\n"
    "  info FILE...          one line per file: kind, size and depth\n"
    "  convert IN OUT        read any supported kind, write .bmp, .tga or .jpg\n"
    "  thumb IN...           the catalog's thumbnail of each image (STEM.thumb.jpg\n"
    "                        beside it, or -o DIR)\n"
    "  id3 FILE              print or write the ID3 version 1 tag of an MP3 file\n"
    "\n"
    "  -V, --version         print the library version\n"
    "  -h, --help            print this help; 'rastra COMMAND --help' for a command's\n"
    "\n"
    "Failures print \"rastra: FILE: MEANING (CODE)\" and exit with status 1; usage\n"
    "errors exit with status 2.\n";

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
};
// Names are matched whole and case-sensitively. A new command needs its entry here and its own
// line in kUsage, since the help text is not built from this table.
const Command kCommands[] = {{"info", rastra_cli::RunInfo},
                             {"convert", rastra_cli::RunConvert},
                             {"thumb", rastra_cli::RunThumb},
                             {"id3", rastra_cli::RunId3}};

}  // namespace

int main(int argc, char** argv) {
  // The empty command name makes UsageError point to plain 'rastra --help'.
  if (argc < 2) return rastra_cli::UsageError("", "no command given");
  const char* first = argv[1];
  // These options count only as the first argument; after a command name they are left to that
  // command's own parser.
  if (strcmp(first, "--version") == 0 || strcmp(first, "-V") == 0) return PrintVersion();
  if (strcmp(first, "--help") == 0 || strcmp(first, "-h") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  for (const Command& command : kCommands) {
    // Dropping the program name leaves the command's name as argv[0], which BeginOptions relies on
    // when it starts at index 1: 'rastra thumb -q a.jpg' arrives here with argc 4 and reaches
    // RunThumb with 3.
    if (strcmp(first, command.name) == 0) return command.run(argc - 1, argv + 1);
  }
  return rastra_cli::UsageError("", std::string("unknown command '") + first + "'");
}
