// rastra info: one line per file describing its kind, size and depth, from the
// headers where the kind allows (JPEG, PNG, BMP, icons), else from the image read.
// Each file is opened once; the kinds described from their headers are read
// through that handle.
#include <stdio.h>

#include <string>

#include "tools/rastra/commands.h"
#include "tools/rastra/file_system.h"
#include "tools/rastra/icon_listing.h"
#include "tools/rastra/image_files.h"
#include "tools/rastra/input_file.h"
#include "tools/rastra/options.h"
#include "tools/rastra/progress_bar.h"
#include "tools/rastra/report.h"

namespace rastra_cli {
namespace {

const char kInfoHelp[] =
    "usage: rastra info FILE...\n"
    "\n"
    "One line per file: FILE: KIND WxH N-bit. An icon or cursor file lists each of its\n"
    "images; a JPEG file is described from its header (components, sampling, restart\n"
    "interval, comments). JPEG, PNG, BMP, icon and cursor files are described from\n"
    "their headers, without reading their pixels. A file that cannot be read gets a\n"
    "failure line and the exit status 1; the other files are still described.\n";

bool InfoOne(const char* name) {
  std::string opened = LibraryPath(name);  // on Windows an ASCII spelling of it
  const char* path = opened.c_str();
  std::string problem;
  int code = 0;
  InputFile file;
  const Reader* reader = ReaderForOpenedInput(path, &file, &problem, &code);
  if (reader == nullptr) {
    ReportProblem(name, problem, code);
    return false;
  }
  int status = 0;
  std::string description;
  if (reader->hasImages) {
    description = std::string(reader->name()) + " " + ListIconImages(file, &status);
  } else if (reader->describe != nullptr) {
    status = reader->describe(file, &description);
  } else {
    LoadedImage image;
    ProgressBar progress(name);
    status = reader->read(file, path, ReadOptions(), &image);
    if (status == 0) description = Describe(*reader, image);
  }
  if (status != 0) {
    // A description given with a failure says what is not supported.
    fputs((description.empty() ? ReadFailureLine(*reader, name, status)
                               : ProblemLine(name, description, status))
              .c_str(),
          stderr);
    return false;
  }
  printf("%s: %s\n", name, description.c_str());
  return true;
}

const option kInfoOptions[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};

}  // namespace

int RunInfo(int argc, char** argv) {
  BeginOptions();
  int answer;
  while ((answer = getopt_long(argc, argv, ":h", kInfoOptions, nullptr)) != -1) {
    // Everything but 'h' is an error here, including the ':' and '?' of getopt_long.
    if (answer != 'h') return UsageError("info", OptionProblem(answer, argv));
    fputs(kInfoHelp, stdout);
    return kExitOk;
  }
  if (optind == argc) return UsageError("info", "info needs at least one file");
  int exit = kExitOk;
  for (int i = optind; i < argc; i++) {
    // A failure is remembered and the loop continues, so a later success does not reset the exit
    // status.
    if (!InfoOne(argv[i])) exit = kExitFailed;
  }
  return exit;
}

}  // namespace rastra_cli
