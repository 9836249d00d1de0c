// How the tool reports: one line per failure on stderr, in the form
// "rastra: FILE: MEANING (CODE)" with the library-wide meaning of the status code.
// The *Line forms return the text, for workers that hand their lines to the parent.
#pragma once

#include <stdio.h>

#include <string>

#include "include/rastra_status.h"

namespace rastra_cli {

inline std::string StatusLine(const std::string& file, int status) {
  return "rastra: " + file + ": " + RastraStatusText(status) + " (" + std::to_string(status) + ")\n";
}

// A failure that is not a library status (a usage error, an unknown output type).
inline std::string ProblemLine(const std::string& file, const std::string& problem) {
  return "rastra: " + file + ": " + problem + "\n";
}

inline void ReportStatus(const std::string& file, int status) {
  fputs(StatusLine(file, status).c_str(), stderr);
}

inline void ReportProblem(const std::string& file, const std::string& problem) {
  fputs(ProblemLine(file, problem).c_str(), stderr);
}

}  // namespace rastra_cli
