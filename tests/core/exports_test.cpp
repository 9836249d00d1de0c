// The export table as a caller sees it: every row of rastra.def resolves by name
// and, on Windows, by its ordinal to the same function.
#include <gtest/gtest.h>

#include <vector>

#include "include/rastra.h"
#include "tests/support/binaries.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace {

struct ExportRow {
  const char* name;
  int ordinal;
};

const ExportRow kExports[] = {
#include "rastra_exports.inc"
};

TEST(ExportTable, EveryRowResolves) {
#ifdef _WIN32
  HMODULE library = GetModuleHandleA("Rastra.dll");
  ASSERT_NE(nullptr, library);
  for (const ExportRow& row : kExports) {
    FARPROC byName = GetProcAddress(library, row.name);
    FARPROC byOrdinal = GetProcAddress(library, MAKEINTRESOURCEA(row.ordinal));
    EXPECT_NE(nullptr, byName) << row.name;
    EXPECT_EQ(byName, byOrdinal) << row.name << " @" << row.ordinal;
  }
#else
  void* library = dlopen("librastra.so.1", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, library);
  for (const ExportRow& row : kExports) EXPECT_NE(nullptr, dlsym(library, row.name)) << row.name;
  dlclose(library);
#endif
}

#ifdef _WIN32
TEST(VersionResource, IsOnePointZeroPointFourPointTwo) {
  rastra_test::ExpectVersionResource("Rastra.dll", 0x00010000, 0x00040002);
}
#endif

TEST(ExportTable, OrdinalsAreUniqueAndNamed) {
  for (size_t i = 0; i < sizeof kExports / sizeof *kExports; i++) {
    for (size_t j = i + 1; j < sizeof kExports / sizeof *kExports; j++) {
      EXPECT_NE(kExports[i].ordinal, kExports[j].ordinal)
          << kExports[i].name << " " << kExports[j].name;
    }
  }
  // Make sure the test binary really links the library: one call through it.
  EXPECT_EQ(0x01000402u, GetVerRastraDll());
}

}  // namespace
