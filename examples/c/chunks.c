/* Decodes a JPEG file as it would arrive over a slow connection: in chunks of
 * CHUNK bytes, each handed over as soon as it is there (JpgDecFirst, then
 * JpgDecNext), then writes the picture as a BMP file. The decoder keeps what it
 * has not used yet and asks for more by returning 0.
 *   chunks PHOTO.JPG OUT.BMP [CHUNK]
 */
#define RASTRA_WIN32_NAMES 1 /* HGLOBAL, GlobalFree ... on every system */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rastra.h"

/* The next chunk of the file in a new global block (the decoder copies it). */
static HGLOBAL read_chunk(FILE* file, int capacity, int* size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)capacity);
  char* bytes = block ? (char*)GlobalLock(block) : NULL;
  *size = bytes ? (int)fread(bytes, 1, (size_t)capacity, file) : 0;
  if (bytes) GlobalUnlock(block);
  return block;
}

int main(int argc, char** argv) {
  int chunk = argc > 3 ? atoi(argv[3]) : 1024, size = 0, result, chunks = 1;
  HGLOBAL block, image = NULL;
  FILE* file;

  if (argc < 3 || chunk < 1) {
    fprintf(stderr, "usage: chunks PHOTO.JPG OUT.BMP [CHUNK]\n");
    return 2;
  }
  file = fopen(argv[1], "rb");
  if (!file) {
    fprintf(stderr, "%s: %s\n", argv[1], RastraStatusText(RASTRA_FILE_OPEN_FAILED));
    return 1;
  }
  block = read_chunk(file, chunk, &size);
  result = JpgDecFirst(block, size, &image);
  GlobalFree(block);
  while (result == 0) {
    block = read_chunk(file, chunk, &size);
    chunks++;
    /* At the end of the file: no more data will come, so the decoder finishes or
     * reports what is missing. */
    result = JpgDecNext(block, size, size == 0 ? 1 : 0, &image);
    GlobalFree(block);
  }
  fclose(file);
  if (result != 1) {
    fprintf(stderr, "%s: %d %s\n", argv[1], result, RastraStatusText(result));
    return 1;
  }
  result = DibWriteEx(argv[2], image, 0, 0, -1, -1);
  GlobalFree(image);
  if (result != RASTRA_OK) {
    fprintf(stderr, "%s: %s\n", argv[2], RastraStatusText(result));
    return 1;
  }
  printf("%s: decoded from %d chunks of up to %d bytes -> %s\n", argv[1], chunks, chunk, argv[2]);
  return 0;
}
