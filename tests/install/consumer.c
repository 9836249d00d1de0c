/* A caller of the installed libraries: only the installed headers, valid C99, C11
 * and C++. It makes a gradient, encodes it to JPEG, decodes it again, halves it,
 * writes the result as a BMP file, makes the catalog thumbnail of that file, reads
 * the EXIF orientation of a stream and a file that carry one, and prints the
 * meaning of the status of a file that does not exist. Everything it prints is
 * the same on every system (consumer.expected): sizes, versions and hashes of the
 * bytes made, never a path.
 *   consumer OUTPUT_FOLDER     (exit status 0 when every step gave what it should)
 */
#define RASTRA_WIN32_NAMES 1 /* the Win32 names on every system: DWORD, HGLOBAL, RGB ... */
#include <stdio.h>
#include <string.h>

#include "rastra.h"
#include "rastra_status.h"
#include "tolva32.h"

static int fail(const char* step, int status) {
  printf("%s failed: %d %s\n", step, status, RastraStatusText(status));
  return 1;
}

/* FNV-1a over the bytes of a block. */
static unsigned long hash(HGLOBAL block, size_t size) {
  const unsigned char* bytes = (const unsigned char*)GlobalLock(block);
  unsigned long h = 2166136261UL;
  size_t i;
  if (!bytes) return 0;
  for (i = 0; i < size; i++) h = ((h ^ bytes[i]) * 16777619UL) & 0xFFFFFFFFUL;
  GlobalUnlock(block);
  return h;
}

static void print_version(const char* name, unsigned long version) {
  printf("%s %lu.%lu.%lu.%lu", name, version >> 24, version >> 16 & 0xFF, version >> 8 & 0xFF,
         version & 0xFF);
}

/* The stream with an APP1 EXIF block (orientation 6) after its SOI, as a new block. */
static HGLOBAL with_exif(HGLOBAL stream, DWORD size, DWORD* newSize) {
  static const unsigned char app1[] = {
      0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,             /* segment of 34 bytes */
      'I',  'I',  42,   0,    8,   0,   0,   0,                     /* TIFF header, IFD0 at 8 */
      1,    0,    0x12, 0x01, 3,   0,   1,   0,   0, 0, 6, 0, 0, 0, /* one entry: orientation 6 */
      0,    0,    0,    0};                                         /* no next IFD */
  HGLOBAL turned = GlobalAlloc(GMEM_MOVEABLE, size + sizeof app1);
  unsigned char* to = turned ? (unsigned char*)GlobalLock(turned) : NULL;
  const unsigned char* from = (const unsigned char*)GlobalLock(stream);
  if (!to || !from) return NULL;
  memcpy(to, from, 2);
  memcpy(to + 2, app1, sizeof app1);
  memcpy(to + 2 + sizeof app1, from + 2, size - 2);
  GlobalUnlock(stream);
  GlobalUnlock(turned);
  *newSize = size + (DWORD)sizeof app1;
  return turned;
}

int main(int argc, char** argv) {
  char bmp[1024], jpg[1024];
  int status = 0, width = 0, height = 0, bitCount = 0, length = 0;
  DWORD size = 0, turnedSize = 0;
  HGLOBAL gradient, stream, turned, decoded, half, buffer;
  HBITMAP thumb;

  if (argc < 2 || strlen(argv[1]) > sizeof bmp - 16) return 2;
  sprintf(bmp, "%s/consumer.bmp", argv[1]);
  sprintf(jpg, "%s/consumer.jpg", argv[1]);
  print_version("Rastra", (unsigned long)GetVerRastraDll());
  print_version(", Tolva32", (unsigned long)Tolva_GetVersion());
  print_version(" (headers: Rastra", RASTRA_VERSION);
  print_version(", Tolva32", TOLVA32_VERSION);
  printf(")\n");

  gradient = Dib24Gradation3(160, 120, 24, RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255),
                             RGB(255, 255, 255), &status);
  if (!gradient) return fail("Dib24Gradation3", status);
  stream = JpgCodMainHGLOBAL(gradient, 0, 0, 160, 120, &size, &status);
  GlobalFree(gradient);
  if (!stream) return fail("JpgCodMainHGLOBAL", status);
  printf("stream of %lu bytes, hash %08lx\n", (unsigned long)size, hash(stream, size));

  turned = with_exif(stream, size, &turnedSize);
  if (!turned) return fail("the EXIF block", RASTRA_OUT_OF_MEMORY);
  printf("orientation: %d without EXIF, %d with it", JpgGetOrientationHGLOBAL(stream, (int)size),
         JpgGetOrientationHGLOBAL(turned, (int)turnedSize));
  {
    FILE* file = fopen(jpg, "wb");
    unsigned char* bytes = (unsigned char*)GlobalLock(turned);
    if (!file || !bytes || fwrite(bytes, 1, turnedSize, file) != turnedSize || fclose(file) != 0) {
      return fail("writing consumer.jpg", RASTRA_WRITE_ERROR);
    }
    GlobalUnlock(turned);
  }
  GlobalFree(turned);
  printf(", %d in its file\n", JpgGetOrientationEx(jpg));

  decoded = JpgDecMainHGLOBAL(stream, (int)size, &width, &height, &status);
  GlobalFree(stream);
  if (!decoded) return fail("JpgDecMainHGLOBAL", status);
  printf("decoded %d x %d, hash %08lx\n", width, height, hash(decoded, GlobalSize(decoded)));

  half = Dib24ZoomEx(decoded, 0, 0, width, height, width / 2, height / 2, &status);
  GlobalFree(decoded);
  if (!half) return fail("Dib24ZoomEx", status);
  printf("halved, hash %08lx\n", hash(half, GlobalSize(half)));
  status = DibWriteEx(bmp, half, 0, 0, -1, -1);
  GlobalFree(half);
  if (status != RASTRA_OK) return fail("DibWriteEx", status);

  buffer = Tolva_AllocHbuffer(TOLVA_THUMB_BYTES);
  thumb = Tolva_CreateThumb(bmp, TOLVA_KIND_BMP, &width, &height, &bitCount, buffer, &length);
  if (!thumb) return fail("Tolva_CreateThumb", RASTRA_INVALID_PARAMETER);
  Tolva_FreeHbitmap(thumb);
  printf("thumbnail of %d x %d, %d bits: %d bytes, hash %08lx\n", width, height, bitCount, length,
         hash(buffer, (size_t)length));
  Tolva_FreeHbuffer(buffer);

  if (DibReadEx("no such file.bmp", NULL, NULL, NULL, &status) ||
      status != RASTRA_FILE_OPEN_FAILED) {
    return fail("DibReadEx of a missing file", status);
  }
  printf("missing file: %d %s\n", status, RastraStatusText(status));
  return 0;
}
