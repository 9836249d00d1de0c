/* Calls Rastra's RastraStatusText as a foreign-function interface does (Python's
 * ctypes, .NET's P/Invoke): no header of the library, the library loaded by path
 * at run time and the function found by its name, __stdcall on Windows.
 *   status_by_name LIBRARY     (prints the text of a few codes)
 */
#include <stdio.h>

#ifdef _WIN32
#include <windows.h>
typedef const char*(__stdcall* StatusText)(int status);
#else
#include <dlfcn.h>
typedef const char* (*StatusText)(int status);
#endif

int main(int argc, char** argv) {
  static const int codes[] = {0, -4, -17, -47, 1, -1000};
  StatusText text;
  size_t i;
  if (argc < 2) return 2;
#ifdef _WIN32
  {
    HMODULE library = LoadLibraryA(argv[1]);
    if (!library) {
      printf("cannot load %s\n", argv[1]);
      return 1;
    }
    text = (StatusText)(void (*)(void))GetProcAddress(library, "RastraStatusText");
  }
#else
  {
    void* library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
      printf("cannot load %s: %s\n", argv[1], dlerror());
      return 1;
    }
    *(void**)&text = dlsym(library, "RastraStatusText");
  }
#endif
  if (!text) {
    printf("no RastraStatusText\n");
    return 1;
  }
  for (i = 0; i < sizeof codes / sizeof *codes; i++) printf("%d: %s\n", codes[i], text(codes[i]));
  return 0;
}
