/* Prints the version resource of each Windows binary named: the fixed file and
 * product versions, then the FileVersion, ProductVersion and LegalCopyright texts.
 *   version_resources BINARY...     (link with -lversion)
 */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

/* Looks only in the string table keyed 040904B0, so a text stored under another language or code
   page comes back as "(none)". The pointer returned lies inside the info block and is valid only
   until that block is freed. */
static const char* text(void* info, const char* name) {
  char path[128];
  void* value = NULL;
  UINT length = 0;
  sprintf(path, "\\StringFileInfo\\040904B0\\%s", name);
  return VerQueryValueA(info, path, &value, &length) && length ? (const char*)value : "(none)";
}

int main(int argc, char** argv) {
  int i, status = 0;
  for (i = 1; i < argc; i++) {
    DWORD ignored = 0, size = GetFileVersionInfoSizeA(argv[i], &ignored);
    /* A size of 0 means no version data could be found; info then stays NULL and the test below
       stops before using it. */
    void* info = size ? malloc(size) : NULL;
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    if (!info || !GetFileVersionInfoA(argv[i], 0, size, info) ||
        !VerQueryValueA(info, "\\", (void**)&fixed, &length)) {
      printf("%s: no version resource\n", argv[i]);
      status = 1;
      continue;
    }
    /* Each DWORD packs two 16-bit parts, high one first: 0x00010002 prints as 1.2. */
    printf("%lu.%lu.%lu.%lu %lu.%lu.%lu.%lu|%s|%s|%s\n", fixed->dwFileVersionMS >> 16,
           fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
           fixed->dwFileVersionLS & 0xFFFF, fixed->dwProductVersionMS >> 16,
           fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16,
           fixed->dwProductVersionLS & 0xFFFF, text(info, "FileVersion"),
           text(info, "ProductVersion"), text(info, "LegalCopyright"));
    /* Freed only after printing, since fixed and the three texts point into this block. */
    free(info);
  }
  return status;
}
