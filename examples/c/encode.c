/* Encodes a 24-bit BMP file as a JPEG file with chosen settings: the sampling of
 * the colour components (1: none, 2: 2x1, 4: 2x2), a quality level (1 lowest
 * to 5 highest) and a comment. The settings are the process's own and stay made
 * for later encodes.
 *   encode IMAGE.BMP OUT.JPG [SAMPLING [LEVEL [COMMENT]]]
 */
#define RASTRA_WIN32_NAMES 1 /* HGLOBAL, GlobalFree ... on every system */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rastra.h"

int main(int argc, char** argv) {
  int width = 0, height = 0, bitCount = 0, status = 0;
  int sampling = argc > 3 ? atoi(argv[3]) : 4, level = argc > 4 ? atoi(argv[4]) : 4;
  const char* comment = argc > 5 ? argv[5] : "made by the Rastra encode example";
  DWORD inputSize = 0, streamSize = 0;
  HGLOBAL image;

  if (argc < 3) {
    fprintf(stderr, "usage: encode IMAGE.BMP OUT.JPG [SAMPLING [LEVEL [COMMENT]]]\n");
    return 2;
  }
  if (JpgCodSetSubsample(sampling) != 0 || level < 1 || JpgCodSetQEx(level) != 0) {
    fprintf(stderr, "sampling 1, 2 or 4 and level 1 to 5, please\n");
    return 2;
  }
  JpgCodSetComment(comment, (int)strlen(comment));

  image = DibReadEx(argv[1], &width, &height, &bitCount, &status);
  if (!image) {
    fprintf(stderr, "%s: %s\n", argv[1], RastraStatusText(status));
    return 1;
  }
  status = JpgCodMainEx(argv[2], image, 0, 0, width, height < 0 ? -height : height, 0, 0);
  GlobalFree(image);
  if (status != RASTRA_OK) {
    fprintf(stderr, "%s: %s\n", argv[2], RastraStatusText(status));
    return 1;
  }
  JpgCodGetStatus(&inputSize, &streamSize);
  printf("%s: %d x %d, %lu bytes of pixels -> %s (sampling %d, level %d)\n", argv[1], width, height,
         (unsigned long)inputSize, argv[2], sampling, level);
  return 0;
}
