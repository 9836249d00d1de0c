// The Q0 reader's pieces: the companion ".IPR" file that gives a Q0 image's size.
#pragma once

#include "platform/win32.h"
#include "rastra/files/file_handles.h"

namespace rastra {

// The companion file name of a Q0 image path: the path with the extension of its
// file name (from the last '.' after the last '\' or '/') replaced by ".IPR", or
// ".IPR" appended when the file name has no '.'. False when the result and its
// null would not fit in `capacity` bytes.
bool Q0CompanionName(LPCSTR path, char* companion, int capacity);

// Reads the two integers the companion file begins with, as "%d %d" reads them:
// white space skipped before each, an optional sign, at least one digit. Values
// beyond an int saturate. False when the text does not begin with two integers.
bool ReadQ0Size(const ReadHandle& file, int* width, int* height);

}  // namespace rastra
