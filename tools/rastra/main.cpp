// rastra: the command-line face of the Rastra library.
#include <stdio.h>
#include <string.h>

#include "include/rastra.h"
#include "tools/rastra/commands.h"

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
      "  info FILE...          one line per file: FILE: KIND WxH N-bit (for an icon or\n"
      "                        cursor file, the count and size of each image)\n"
      "  convert IN OUT [OPTIONS]\n"
      "                        read IN (BMP, Targa, icon, cursor, Q0, HSI raw, Photo CD,\n"
      "                        JPEG) and write OUT by its extension: .bmp, .tga or .jpg\n"
      "                        (Targa and JPEG output is brought to 24 bits first)\n"
      "  thumb IN OUT.jpg [--bmp OUT.bmp]\n"
      "  thumb IN... -o DIR    the catalog's thumbnail of each image (at most 96 x 96,\n"
      "                        a JPEG stream of at most 7168 bytes); --bmp also writes\n"
      "                        the thumbnail's screen bitmap as a BMP\n"
      "  id3 FILE [--title T] [--artist A] [--album L] [--year Y] [--comment C] [--genre N]\n"
      "                        print the ID3 version 1 tag of an MP3 file, or write the\n"
      "                        fields given (the others keep their values)\n"
      "  --version             print the library version\n"
      "  --help                print this help\n"
      "\n"
      "convert options:\n"
      "  --rect X,Y,W,H        write only this rectangle (top-down coordinates)\n"
      "  --index N             the image of an icon or cursor file (default 0)\n"
      "  --mask MASK.bmp       also write that image's mask, whole, as a 1-bit BMP\n"
      "  --depth 1|4|8|16|24|32  the depth of a BMP output (default: the image's own);\n"
      "                        4 and 8 bits are reductions of the 24-bit image\n"
      "  --reduce KIND         for --depth 8: 256 (error diffusion, default), grey, fast\n"
      "                        (ordered dither to the halftone palette) or exact; for\n"
      "                        --depth 4: 16 (default) or exact16\n"
      "  --level 0..5          JPEG quality level (default 4)\n"
      "  --sampling 1|2|4      JPEG chroma sampling (default 4: 2x2)\n"
      "  -v                    say what was converted\n"
      "\n"
      "Failures print \"rastra: FILE: MEANING (CODE)\" and exit with status 1.\n",
      out);
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return PrintUsage(stderr);
  if (strcmp(argv[1], "--version") == 0) return PrintVersion();
  if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) return PrintUsage(stdout);
  if (strcmp(argv[1], "info") == 0) return rastra_cli::RunInfo(argc - 2, argv + 2);
  if (strcmp(argv[1], "convert") == 0) return rastra_cli::RunConvert(argc - 2, argv + 2);
  if (strcmp(argv[1], "thumb") == 0) return rastra_cli::RunThumb(argc - 2, argv + 2);
  if (strcmp(argv[1], "id3") == 0) return rastra_cli::RunId3(argc - 2, argv + 2);
  fprintf(stderr, "rastra: unknown command '%s'\n", argv[1]);
  return PrintUsage(stderr);
}
