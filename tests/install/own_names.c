/* A program with types of its own named as Win32's: the libraries' headers, as
 * installed, leave POINT, RECT, BOOL, DWORD and HGLOBAL to it (and keep its own
 * macro of such a name), and it calls the libraries through their RASTRA_ names.
 * Compiled as C99 and as C++ with every warning an error, then run.
 *   own_names       (prints one line; exit status 0)
 */
#define HWND "the program's own macro"
#include "rastra.h"
#include "tolva32.h"

#include <stdio.h>
#include <string.h>

typedef struct POINT {
  double x, y;
} POINT;
typedef struct RECT {
  POINT corner[2];
} RECT;
typedef enum BOOL { NO, YES } BOOL;
typedef float DWORD;
typedef const char* HGLOBAL;

int main(void) {
  RECT area = {{{0.5, 1.5}, {2.5, 3.5}}};
  BOOL seen = YES;
  DWORD own = 1.5f;
  HGLOBAL name = "own";
  int status = 0;
  RASTRA_DWORD version = GetVerRastraDll();
  RASTRA_HGLOBAL image = DibMemAllocEx(8, 4, 24);
  const RASTRA_BITMAPINFOHEADER* header;
  if (!image) return 1;
  header = (const RASTRA_BITMAPINFOHEADER*)GlobalLock(image);
  if (!header) return 1;
  status = header->biWidth == 8 && header->biHeight == 4 ? 0 : 1;
  GlobalUnlock(image);
  GlobalFree(image);
  printf("%s %s %d %.1f %s %.1f %08lx %lu %s\n", HWND, name, (int)seen, (double)own,
         RastraStatusText(RASTRA_NO_IMAGE), area.corner[1].y, (unsigned long)version,
         (unsigned long)RASTRA_RGB(1, 2, 3), strlen(name) == 3 ? "ok" : "?");
  return status;
}
