/*
 * Turns Windows library names into shared-object names and loads them with dlopen. LoadLibraryA
 * tries a list of directories and then the system's own search, while LoadLibraryExA with the
 * system-directory flag tries one directory and never falls back. The module handle is the dlopen
 * handle itself, so GetProcAddress and FreeLibrary pass it straight on. The only state kept here
 * is the test override of the system directory, which has no lock.
 */
#include "platform/win32_standin/loader.h"

#include "platform/win32_testing.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "C:\dir\PCDLIB32.DLL" -> "libpcdlib32.so"
std::string MappedFileName(const std::string& name) {
  // Both separators count, so a Windows and a POSIX path give the same base name.
  size_t start = name.size();
  while (start > 0 && !IsSeparator(name[start - 1])) start--;
  std::string base = name.substr(start);
  // Only the last extension goes: "a.b.dll" gives "liba.b.so". A dot in first place is kept, so
  // the base name never becomes empty through this cut.
  size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  for (char& c : base) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return "lib" + base + ".so";
}

// The directory part of `name` in POSIX form ("" when there is none).
std::string DirectoryOf(const std::string& name) {
  // The trailing separator stays in the result, so callers can append a file name directly.
  size_t end = name.size();
  while (end > 0 && !IsSeparator(name[end - 1])) end--;
  std::string directory = name.substr(0, end);
  for (char& c : directory) {
    if (c == '\\') c = '/';
  }
  return directory;
}

std::string ProgramDirectory() {
  char path[PATH_MAX];
  // readlink writes no terminator; the byte held back here leaves room for the one added below.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  path[length] = '\0';
  return DirectoryOf(path);
}

std::vector<std::string> SearchDirectories(const std::string& name) {
  std::vector<std::string> directories;
  std::string given = DirectoryOf(name);
  if (!given.empty()) directories.push_back(given);
  if (const char* list = getenv("RASTRA_DLL_PATH")) {
    // Empty entries are skipped. With "/x::/y" the entries start at 0, 3 and 4; the one at 3 has
    // no length, so "/x/" and "/y/" are added, and from = 7 ends the loop.
    std::string entries(list);
    size_t from = 0;
    while (from <= entries.size()) {
      size_t to = entries.find(':', from);
      if (to == std::string::npos) to = entries.size();
      if (to > from) directories.push_back(entries.substr(from, to - from) + "/");
      from = to + 1;
    }
  }
  std::string program = ProgramDirectory();
  if (!program.empty()) directories.push_back(program);
  return directories;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  std::string file = MappedFileName(name);
  for (const std::string& directory : SearchDirectories(name)) {
    std::string path = directory + file;
    // A missing file is passed over, and so is one that exists but fails to load: the search goes
    // on with the next directory.
    if (access(path.c_str(), F_OK) != 0) continue;
    if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      return static_cast<HMODULE>(module);
    }
  }
  // The mapped name holds no slash, which is what makes dlopen use the system's search path.
  return static_cast<HMODULE>(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (module == nullptr || name == nullptr) return nullptr;
  // A value below 0x10000 is an ordinal carried in the pointer, so it must be tested before
  // anything reads it as a string.
  uintptr_t ordinal = reinterpret_cast<uintptr_t>(name);
  if (ordinal < 0x10000) {
    // A lookup by ordinal (MAKEINTRESOURCEA) finds the symbol "ordinal_<n>".
    std::string symbol = "ordinal_" + std::to_string(ordinal);
    return reinterpret_cast<FARPROC>(dlsym(module, symbol.c_str()));
  }
  return reinterpret_cast<FARPROC>(dlsym(module, name));
}

BOOL FreeLibrary(HMODULE module) { return module != nullptr && dlclose(module) == 0; }

// ---- Loading from the system directory ----

namespace {

std::string& SystemDirectoryOverride() {
  static std::string directory;
  return directory;
}

// The system directory with a trailing '/'.
std::string SystemDirectory() {
  if (!SystemDirectoryOverride().empty()) return SystemDirectoryOverride();
  Dl_info info;
  // Looking up the address of a function defined here yields the path of the object that contains
  // it.
  if (dladdr(reinterpret_cast<void*>(&GetSystemDirectoryA), &info) == 0 ||
      info.dli_fname == nullptr) {
    return "";
  }
  return DirectoryOf(info.dli_fname);
}

}  // namespace

HMODULE LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
  if (file != nullptr) return nullptr;
  if (flags == 0) return LoadLibraryA(name);
  if (flags != LOAD_LIBRARY_SEARCH_SYSTEM32 || name == nullptr || name[0] == '\0') {
    return nullptr;
  }
  std::string directory = SystemDirectory();
  if (directory.empty()) return nullptr;
  std::string path = directory + MappedFileName(name);
  if (access(path.c_str(), F_OK) != 0) return nullptr;
  return static_cast<HMODULE>(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
  std::string directory = SystemDirectory();
  // A lone "/" is kept, since removing it would leave an empty path.
  if (directory.size() > 1) directory.pop_back();  // no trailing separator
  UINT length = static_cast<UINT>(directory.size());
  // For "/usr/lib" (8 characters) a size of 8 writes nothing and returns 9; a size of 9 copies the
  // text with its zero and returns 8.
  if (buffer == nullptr || size <= length) return length + 1;
  memcpy(buffer, directory.c_str(), length + 1);
  return length;
}

void PlatformTestSetSystemDirectory(LPCSTR directory) {
  // The added "/" makes DirectoryOf keep the last component. Null or "" clears the override, and
  // SystemDirectory goes back to asking dladdr.
  SystemDirectoryOverride() = directory != nullptr && directory[0] != '\0'
                                  ? DirectoryOf(std::string(directory) + "/")
                                  : std::string();
}
