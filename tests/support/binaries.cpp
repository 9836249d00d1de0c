/*
 * Works out the test program's folder from its own path and, under Windows, compares a DLL's file
 * and product versions with expected values.
 */
#include "tests/support/binaries.h"

#include <gtest/gtest.h>

#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace rastra_test {

std::string ProgramDirectory() {
  char path[4096] = {};
#ifdef _WIN32
  GetModuleFileNameA(nullptr, path, sizeof path - 1);
  std::string s(path);
  // Without a separator, npos + 1 wraps to 0 and the result is empty.
  return s.substr(0, s.find_last_of("\\/") + 1);
#else
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink adds no terminator and returns -1 on failure, so the length decides; failure gives an
  // empty string.
  std::string s(path, length > 0 ? size_t(length) : 0);
  return s.substr(0, s.find_last_of('/') + 1);
#endif
}

#ifdef _WIN32
void ExpectVersionResource(const char* module, DWORD mostSignificant, DWORD leastSignificant) {
  char path[MAX_PATH];
  // The DLL must already be loaded, because GetModuleHandleA does not load it.
  ASSERT_NE(0u, GetModuleFileNameA(GetModuleHandleA(module), path, sizeof path)) << module;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  ASSERT_NE(0u, size) << module << " has no version resource";
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(mostSignificant, fixed->dwFileVersionMS);
  EXPECT_EQ(leastSignificant, fixed->dwFileVersionLS);
  EXPECT_EQ(mostSignificant, fixed->dwProductVersionMS);
  EXPECT_EQ(leastSignificant, fixed->dwProductVersionLS);
}
#endif

}  // namespace rastra_test
