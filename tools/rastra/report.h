// How the tool reports: one line per failure on stderr, in the form
// "rastra: FILE: MEANING (CODE)" with the library-wide meaning of the status code.
// The *Line forms return the text, for workers that hand their lines to the parent.
#pragma once

#include <stdio.h>

#include <string>

#include "include/rastra_status.h"

namespace rastra_cli {

inline std::string StatusLine(const std::string& file, int status) {
  return "rastra: " + file + ": " + RastraStatusText(status) + " (" + std::to_string(status) +
         ")\n";
}

// A failure the tool finds itself, in words, with the library's code nearest to
// it (-1 an argument it refuses, -4 a file it cannot open as an image file), so
// that every failure line ends with a code.
inline std::string ProblemLine(const std::string& file, const std::string& problem, int code) {
  return "rastra: " + file + ": " + problem + " (" + std::to_string(code) + ")\n";
}

inline void ReportStatus(const std::string& file, int status) {
  fputs(StatusLine(file, status).c_str(), stderr);
}

inline void ReportProblem(const std::string& file, const std::string& problem, int code) {
  fputs(ProblemLine(file, problem, code).c_str(), stderr);
}

}  // namespace rastra_cli
