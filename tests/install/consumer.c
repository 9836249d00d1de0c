/* A caller of the installed libraries: only the installed headers, valid C99, C11
 * and C++. It makes a gradient, encodes it to JPEG, decodes it again, halves it,
 * writes the result as a BMP file, makes the catalog thumbnail of that file, and
 * prints the meaning of the status of a file that does not exist.
 *   consumer OUTPUT_FOLDER     (exit status 0 when every step gave what it should)
 */
#include <stdio.h>
#include <string.h>

#include "rastra.h"
#include "rastra_status.h"
#include "tolva32.h"

static int fail(const char* step, int status) {
  printf("%s failed: %d %s\n", step, status, RastraStatusText(status));
  return 1;
}

int main(int argc, char** argv) {
  char bmp[1024];
  int status = 0, width = 0, height = 0, bitCount = 0, length = 0;
  DWORD size = 0;
  HGLOBAL gradient, stream, decoded, half, buffer;
  HBITMAP thumb;

  if (argc < 2 || strlen(argv[1]) > sizeof bmp - 16) return 2;
  sprintf(bmp, "%s/consumer.bmp", argv[1]);
  printf("Rastra %08lx\n", (unsigned long)GetVerRastraDll());

  gradient = Dib24Gradation3(160, 120, 24, RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255),
                             RGB(255, 255, 255), &status);
  if (!gradient) return fail("Dib24Gradation3", status);
  stream = JpgCodMainHGLOBAL(gradient, 0, 0, 160, 120, &size, &status);
  GlobalFree(gradient);
  if (!stream) return fail("JpgCodMainHGLOBAL", status);
  decoded = JpgDecMainHGLOBAL(stream, (int)size, &width, &height, &status);
  GlobalFree(stream);
  if (!decoded) return fail("JpgDecMainHGLOBAL", status);
  printf("decoded %d x %d from %lu bytes\n", width, height, (unsigned long)size);

  half = Dib24ZoomEx(decoded, 0, 0, width, height, width / 2, height / 2, &status);
  GlobalFree(decoded);
  if (!half) return fail("Dib24ZoomEx", status);
  status = DibWriteEx(bmp, half, 0, 0, -1, -1);
  GlobalFree(half);
  if (status != RASTRA_OK) return fail("DibWriteEx", status);

  buffer = Tolva_AllocHbuffer(TOLVA_THUMB_BYTES);
  thumb = Tolva_CreateThumb(bmp, 2, &width, &height, &bitCount, buffer, &length);
  Tolva_FreeHbuffer(buffer);
  if (!thumb) return fail("Tolva_CreateThumb", RASTRA_INVALID_PARAMETER);
  Tolva_FreeHbitmap(thumb);
  printf("thumbnail of %d x %d, %d bits: %d bytes\n", width, height, bitCount, length);

  if (DibReadEx("no such file.bmp", NULL, NULL, NULL, &status) ||
      status != RASTRA_FILE_OPEN_FAILED) {
    return fail("DibReadEx of a missing file", status);
  }
  printf("missing file: %d %s\n", status, RastraStatusText(status));
  return 0;
}
