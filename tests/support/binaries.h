// Facts about the built binaries that tests look at: where the test program lives
// (stand-in libraries are built beside it) and, on Windows, a DLL's version resource.
#pragma once

#include <string>

#include "include/rastra.h"

namespace rastra_test {

// The folder of the running test program, with a trailing separator.
std::string ProgramDirectory();

#ifdef _WIN32
// Checks that the loaded DLL `module` carries file and product version
// major.minor.build.revision, given as the two version words (0x00010000 and
// 0x00040002 for 1.0.4.2).
void ExpectVersionResource(const char* module, DWORD mostSignificant, DWORD leastSignificant);
#endif

}  // namespace rastra_test
