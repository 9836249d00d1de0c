// rastra: the command-line face of the Rastra library.
#include <stdio.h>
#include <string.h>

#include "include/rastra.h"
#include "tools/rastra/commands.h"
#include "tools/rastra/file_system.h"
#include "tools/rastra/options.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <string>
#include <vector>

// The Windows shell hands wildcards over unexpanded: the C runtime's start-up code
// expands them when this is set, as a Unix shell would have.
int _dowildcard = -1;

// The C runtime's wide command line, wildcards expanded like the ANSI one.
struct WideStartup {
  int newMode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int expand,
                              WideStartup* startup);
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

#ifdef _WIN32
// The arguments as the system has them, in UTF-16, turned into the UTF-8 every
// part of the tool takes: the ANSI arguments would have lost every character
// outside the code page ("café 日本.jpg" arrives as "caf? ??.jpg").
char** Utf8Arguments(int* argc, char** ansi) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  WideStartup startup = {0};
  if (__wgetmainargs(&count, &wide, &environment, _dowildcard, &startup) != 0 || wide == nullptr)
    return ansi;
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  for (int i = 0; i < count; i++) texts.push_back(rastra_cli::Utf8(wide[i]));
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  *argc = count;
  // Names go to the console as they are, in UTF-8.
  if (_isatty(_fileno(stdout)) || _isatty(_fileno(stderr))) SetConsoleOutputCP(CP_UTF8);
  return pointers.data();
}
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  argv = Utf8Arguments(&argc, argv);
#endif
  if (argc < 2) return rastra_cli::UsageError("", "no command given");
  const char* first = argv[1];
  if (strcmp(first, "--version") == 0 || strcmp(first, "-V") == 0) return PrintVersion();
  if (strcmp(first, "--help") == 0 || strcmp(first, "-h") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  for (const Command& command : kCommands) {
    if (strcmp(first, command.name) == 0) return command.run(argc - 1, argv + 1);
  }
  return rastra_cli::UsageError("", std::string("unknown command '") + first + "'");
}
