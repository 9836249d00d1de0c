// How the tool reports: one line per failure on stderr, in the form
// "rastra: FILE: MEANING (CODE)" with the library-wide meaning of the status code.
#pragma once

#include <stdio.h>

#include "rastra/core/status.h"

namespace rastra_cli {

inline void ReportStatus(const char* file, int status) {
  const char* meaning = rastra::StatusMeaning(status);
  fprintf(stderr, "rastra: %s: %s (%d)\n", file, meaning ? meaning : "unknown status", status);
}

// A failure that is not a library status (a usage error, an unknown output type).
inline void ReportProblem(const char* file, const char* problem) {
  fprintf(stderr, "rastra: %s: %s\n", file, problem);
}

}  // namespace rastra_cli
