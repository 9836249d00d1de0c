// The tool's commands: each takes its own argument vector (argv[0] is the command's
// name, as getopt_long expects) and returns the process's exit status (0 success,
// 1 a file failed, 2 a usage error).
#pragma once

namespace rastra_cli {

int RunInfo(int argc, char** argv);
int RunConvert(int argc, char** argv);
int RunThumb(int argc, char** argv);
int RunId3(int argc, char** argv);

}  // namespace rastra_cli
