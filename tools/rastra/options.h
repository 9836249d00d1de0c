// Shared pieces of the commands' option parsing (getopt_long): whole-number values,
// the one-line usage error, and the exit statuses every command uses.
#pragma once

#include <getopt.h>

#include <string>

namespace rastra_cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a file failed
constexpr int kExitUsage = 2;   // the command line is wrong; nothing was read or written

// A whole int, nothing after it.
bool ParseInt(const char* text, int* value);
// A whole int within [low, high].
bool ParseIntIn(const char* text, int low, int high, int* value);

// "rastra: MESSAGE (see 'rastra COMMAND --help')" on stderr; returns kExitUsage.
int UsageError(const char* command, const std::string& message);

// Starts a fresh getopt_long pass over a command's arguments (argv[0] is the
// command's name) with getopt's own messages off: the commands word their own.
void BeginOptions();

// The message for getopt's '?' or ':' answer: which option and what is wrong.
std::string OptionProblem(int answer, char** argv);

}  // namespace rastra_cli
