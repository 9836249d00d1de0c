/* Decodes a JPEG file and writes a thumbnail of it, at most SIZE pixels wide and
 * high (the aspect ratio kept, each pixel the mean of the block it stands for), as
 * a 24-bit BMP file.
 *   thumbnail PHOTO.JPG THUMB.BMP [SIZE]
 */
#include <stdio.h>
#include <stdlib.h>

#include "rastra.h"

int main(int argc, char** argv) {
  int width = 0, height = 0, status = 0, size = argc > 3 ? atoi(argv[3]) : 96;
  int newWidth, newHeight;
  HGLOBAL photo, thumb;

  if (argc < 3 || size < 1) {
    fprintf(stderr, "usage: thumbnail PHOTO.JPG THUMB.BMP [SIZE]\n");
    return 2;
  }
  photo = JpgDecMainEx(argv[1], &width, &height, &status);
  if (!photo) {
    fprintf(stderr, "%s: %s\n", argv[1], RastraStatusText(status));
    return 1;
  }
  /* Fit the longer side to size; never enlarge. */
  newWidth = width, newHeight = height;
  if (width > size || height > size) {
    newWidth = width >= height ? size : (int)((long)width * size / height);
    newHeight = height >= width ? size : (int)((long)height * size / width);
    if (newWidth < 1) newWidth = 1;
    if (newHeight < 1) newHeight = 1;
  }
  thumb = Dib24ZoomEx2(photo, 0, 0, width, height, newWidth, newHeight, &status, 1);
  GlobalFree(photo);
  if (!thumb) {
    fprintf(stderr, "zoom: %s\n", RastraStatusText(status));
    return 1;
  }
  status = DibWriteEx(argv[2], thumb, 0, 0, -1, -1);
  GlobalFree(thumb);
  if (status != RASTRA_OK) {
    fprintf(stderr, "%s: %s\n", argv[2], RastraStatusText(status));
    return 1;
  }
  printf("%s: %d x %d -> %s: %d x %d\n", argv[1], width, height, argv[2], newWidth, newHeight);
  return 0;
}
