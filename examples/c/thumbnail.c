/* Decodes a JPEG file and writes a thumbnail of it, at most SIZE pixels wide and
 * high (the aspect ratio kept, each pixel the mean of the block it stands for), as
 * a 24-bit BMP file. A photo the camera stored sideways (an EXIF orientation other
 * than 1) is stood upright first, so a portrait gives a portrait thumbnail.
 *   thumbnail PHOTO.JPG THUMB.BMP [SIZE]
 */
#define RASTRA_WIN32_NAMES 1 /* HGLOBAL, GlobalFree ... on every system */
#include <stdio.h>
#include <stdlib.h>

#include "rastra.h"

/* Turns *image, stored with EXIF orientation `orientation`, upright with the four
 * turning exports: at most one quarter turn (a new image) and one flip or mirror
 * (in place). Gives 0 or the failing call's status; *image stays valid either way. */
static int Upright(HGLOBAL* image, int width, int height, int orientation) {
  int status = 0;
  int turn = -1, mirror = 0; /* turn: 0 clockwise, 1 anticlockwise */
  HGLOBAL turned;
  switch (orientation) {
    case 2:
      return Dib24Mirror(*image, 0, 0, width, height);
    case 3:
      return Dib24FlipMirror(*image, 0, 0, width, height);
    case 4:
      return Dib24Flip(*image, 0, 0, width, height);
    case 5:
      turn = 0, mirror = 1;
      break;
    case 6:
      turn = 0;
      break;
    case 7:
      turn = 1, mirror = 1;
      break;
    case 8:
      turn = 1;
      break;
    default:
      return 0; /* 1: stored upright */
  }
  turned = Dib24Rotate(*image, 0, 0, width, height, turn, &status);
  if (!turned) return status;
  if (mirror && (status = Dib24Mirror(turned, 0, 0, height, width)) != RASTRA_OK) {
    GlobalFree(turned);
    return status;
  }
  GlobalFree(*image);
  *image = turned;
  return 0;
}

int main(int argc, char** argv) {
  int width = 0, height = 0, status = 0, size = argc > 3 ? atoi(argv[3]) : 96;
  int orientation, newWidth, newHeight;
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
  orientation = JpgGetOrientationEx(argv[1]);
  status = orientation < 1 ? orientation : Upright(&photo, width, height, orientation);
  if (status != RASTRA_OK) {
    GlobalFree(photo);
    fprintf(stderr, "%s: orientation %d: %s\n", argv[1], orientation, RastraStatusText(status));
    return 1;
  }
  if (orientation >= 5) { /* a quarter turn exchanges the sides */
    int stored = width;
    width = height, height = stored;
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
  printf("%s: %d x %d, orientation %d -> %s: %d x %d\n", argv[1], width, height, orientation,
         argv[2], newWidth, newHeight);
  return 0;
}
