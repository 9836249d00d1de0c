/*
 * Turns command-line text into checked numbers and one-line error messages; BeginOptions must
 * precede a getopt_long loop, and OptionProblem reads the state that loop leaves behind.
 */
#include "tools/rastra/options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace rastra_cli {

bool ParseInt(const char* text, int* value) {
  char* end = nullptr;
  long long parsed = strtoll(text, &end, 10);
  // Empty text leaves end at text. strtoll clamps overflow to the long long limits, which the int
  // range then rejects.
  if (end == text || *end != '\0' || parsed < -2147483647LL - 1 || parsed > 2147483647LL)
    return false;
  *value = int(parsed);
  return true;
}

bool ParseIntIn(const char* text, int low, int high, int* value) {
  int parsed = 0;
  if (!ParseInt(text, &parsed) || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

int UsageError(const char* command, const std::string& message) {
  fprintf(stderr, "rastra: %s (see 'rastra %s%s--help')\n", message.c_str(), command,
          *command ? " " : "");
  return kExitUsage;
}

void BeginOptions() {
  opterr = 0;
  optind = 1;
}

std::string OptionProblem(int answer, char** argv) {
  const char* given = argv[optind - 1];
  if (answer == ':') return std::string(given) + " needs a value";
  // An unwanted value, as in --bmp=x, leaves the option's code (1000) in optopt, which is no
  // character to print.
  if (optopt != 0 && strncmp(given, "--", 2) != 0)
    return std::string("unknown option -") + char(optopt);
  return std::string("unknown option ") + given;
}

}  // namespace rastra_cli
