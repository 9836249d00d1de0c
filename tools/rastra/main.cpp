// rastra: the command-line face of the Rastra library.
#include <stdio.h>
#include <string.h>

#include "include/rastra.h"

namespace {

int PrintVersion() {
  DWORD version = GetVerRastraDll();
  printf("rastra %u.%u.%u.%u\n", (unsigned)(version >> 24), (unsigned)(version >> 16 & 0xFF),
         (unsigned)(version >> 8 & 0xFF), (unsigned)(version & 0xFF));
  return 0;
}

int PrintUsage(FILE* out) {
  fputs(
      "usage: rastra COMMAND [ARGS]\n"
      "\n"
      "commands:\n"
      "  --version    print the library version\n"
      "  --help       print this help\n",
      out);
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return PrintUsage(stderr);
  if (strcmp(argv[1], "--version") == 0) return PrintVersion();
  if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) return PrintUsage(stdout);
  fprintf(stderr, "rastra: unknown command '%s'\n", argv[1]);
  return PrintUsage(stderr);
}
