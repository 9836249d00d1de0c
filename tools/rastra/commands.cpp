/*
 * Runs the info and convert commands and returns their exit status. Info prints one line per file,
 * taken from a listing, a reader's own description or a full load. Convert parses its arguments
 * into one struct, then picks a writer by the output name and a reader by the input name, loads,
 * changes the depth, writes the picture and last the mask. Each step runs only if the one before
 * it succeeded, and the first failure is reported and ends the conversion.
 */
#include "tools/rastra/commands.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "tools/rastra/image_files.h"
#include "tools/rastra/progress_bar.h"
#include "tools/rastra/report.h"

namespace rastra_cli {
namespace {

// Exit statuses: 2 is for mistakes found while reading the arguments, 1 for anything that fails
// later. Option conflicts that depend on the file types, such as --index with an input that has no
// images to choose from, are found in Convert and so give 1.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

int UsageError(const char* message) {
  fprintf(stderr, "rastra: %s (see rastra --help)\n", message);
  return kUsage;
}

// Reads a file with the reader of its kind, showing progress on a terminal.
int Load(const char* path, const Reader& reader, const ReadOptions& options, LoadedImage* image) {
  // Lives only until the return, so the bar is gone before the caller reports a status.
  ProgressBar progress(path);
  return reader.read(path, options, image);
}

// The height's sign is the row order, so it is dropped from the size and told in words: 640 by
// -480 at 24 bits reads "640x480 24-bit, top-down" after the kind.
std::string Describe(const Reader& reader, const LoadedImage& image) {
  int height = image.height < 0 ? -image.height : image.height;
  std::string text = std::string(reader.kind) + " " + std::to_string(image.width) + "x" +
                     std::to_string(height) + " " + std::to_string(image.bitCount) + "-bit";
  if (image.height < 0) text += ", top-down";
  return text;
}

// Tries the sources in order: the image listing for kinds that hold several images, then the
// reader's describe function if it has one, and a full load only when neither applies.
bool InfoOne(const char* path) {
  const Reader& reader = ReaderFor(path);
  if (reader.hasImages) {
    int status = 0;
    std::string listing = DescribeImages(path, &status);
    if (status != 0) {
      ReportStatus(path, status);
      return false;
    }
    printf("%s: %s %s\n", path, reader.kind, listing.c_str());
    return true;
  }
  if (reader.describe != nullptr) {
    std::string description;
    int status = reader.describe(path, &description);
    if (status != 0) {
      ReportStatus(path, status);
      return false;
    }
    printf("%s: %s\n", path, description.c_str());
    return true;
  }
  LoadedImage image;
  int status = Load(path, reader, ReadOptions(), &image);
  if (status != 0) {
    ReportStatus(path, status);
    return false;
  }
  printf("%s: %s\n", path, Describe(reader, image).c_str());
  return true;
}

// A whole non-negative int, nothing after it.
bool ParseInt(const char* text, int* value) {
  char* end = nullptr;
  long parsed = strtol(text, &end, 10);
  // An empty string leaves end at text, and "12x" leaves it at the x; both are refused. A minus
  // sign passes, so a caller that needs a lower bound tests it itself, as --level does.
  if (end == text || *end != '\0' || parsed < -2147483647L - 1 || parsed > 2147483647L) return false;
  *value = int(parsed);
  return true;
}

// Needs exactly four numbers: "1,2,3" fails on its third piece for want of a comma, "1,2,3,4,5" on
// its fourth for having one more. The rectangle is assigned only after all four parse, so a
// failure leaves it as it was.
bool ParseRect(const char* text, Rectangle* rect) {
  int values[4];
  const char* at = text;
  for (int i = 0; i < 4; i++) {
    const char* comma = strchr(at, ',');
    std::string piece = comma && i < 3 ? std::string(at, size_t(comma - at)) : std::string(at);
    if ((i < 3 && comma == nullptr) || (i == 3 && strchr(at, ',') != nullptr) ||
        !ParseInt(piece.c_str(), &values[i])) {
      return false;
    }
    at = comma ? comma + 1 : at;
  }
  *rect = Rectangle{values[0], values[1], values[2], values[3]};
  return true;
}

struct ConvertArguments {
  const char* input = nullptr;
  const char* output = nullptr;
  const char* maskOutput = nullptr;
  int depth = 0;                  // --depth: 0 keeps the image's own
  const char* reduction = nullptr;  // --reduce
  bool indexGiven = false;
  bool verbose = false;
  ReadOptions read;
  WriteOptions write;
};

// Parses the options; a usage message and false on a mistake.
bool ParseConvert(int argc, char** argv, ConvertArguments* args, int* exitStatus) {
  // Options and file names may come in any order, and a repeated option overrides its earlier
  // value. In the tests below hasValue comes first, so argv is never read past its end.
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (strcmp(arg, "-v") == 0 || strcmp(arg, "--verbose") == 0) {
      args->verbose = true;
    } else if (strcmp(arg, "--rect") == 0) {
      if (!hasValue || !ParseRect(argv[++i], &args->write.rect)) {
        *exitStatus = UsageError("--rect takes X,Y,W,H");
        return false;
      }
    } else if (strcmp(arg, "--index") == 0) {
      if (!hasValue || !ParseInt(argv[++i], &args->read.index)) {
        *exitStatus = UsageError("--index takes an image number");
        return false;
      }
      // Kept apart from the number itself, so Convert can refuse the option even when the number
      // equals the default.
      args->indexGiven = true;
    } else if (strcmp(arg, "--mask") == 0) {
      if (!hasValue) {
        *exitStatus = UsageError("--mask takes an output file");
        return false;
      }
      args->maskOutput = argv[++i];
      // The mask has to be asked for at load time, because Convert later writes it from the loaded
      // image.
      args->read.wantMask = true;
    } else if (strcmp(arg, "--depth") == 0) {
      // Parsed straight into the arguments. An explicit 0 is refused, which keeps 0 free to mean
      // that no depth was given.
      int& depth = args->depth;
      if (!hasValue || !ParseInt(argv[++i], &depth) ||
          (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)) {
        *exitStatus = UsageError("--depth takes 1, 4, 8, 16, 24 or 32");
        return false;
      }
    } else if (strcmp(arg, "--reduce") == 0) {
      // Looks at the value without stepping onto it; the index moves on only once the name is
      // accepted.
      if (!hasValue || !IsReduction(argv[i + 1])) {
        *exitStatus = UsageError("--reduce takes 256, 16, grey, fast, exact or exact16");
        return false;
      }
      args->reduction = argv[++i];
    } else if (strcmp(arg, "--level") == 0) {
      int& level = args->write.jpegLevel;
      if (!hasValue || !ParseInt(argv[++i], &level) || level < 0 || level > 5) {
        *exitStatus = UsageError("--level takes 0 to 5");
        return false;
      }
    } else if (strcmp(arg, "--sampling") == 0) {
      int& sampling = args->write.jpegSampling;
      if (!hasValue || !ParseInt(argv[++i], &sampling) ||
          (sampling != 1 && sampling != 2 && sampling != 4)) {
        *exitStatus = UsageError("--sampling takes 1, 2 or 4");
        return false;
      }
    } else if (arg[0] == '-' && arg[1] != '\0') {
      *exitStatus = UsageError((std::string("unknown option ") + arg).c_str());
      return false;
    } else if (args->input == nullptr) {
      // A lone "-" also lands here as a file name, since an option needs a second character.
      args->input = arg;
    } else if (args->output == nullptr) {
      args->output = arg;
    } else {
      *exitStatus = UsageError("convert takes one input and one output file");
      return false;
    }
  }
  // The input is always filled first, so a missing output covers a missing input too.
  if (args->output == nullptr) {
    *exitStatus = UsageError("convert needs an input and an output file");
    return false;
  }
  return true;
}

int Convert(const ConvertArguments& args) {
  // Looked up before the input is loaded, so an unknown output type costs no reading and creates
  // no file.
  const Writer* writer = WriterFor(args.output);
  if (writer == nullptr) {
    std::string problem = "unknown output type (known: " + WriterExtensions() + ")";
    ReportProblem(args.output, problem.c_str());
    return kFailed;
  }
  const Reader& reader = ReaderFor(args.input);
  if ((args.indexGiven || args.maskOutput != nullptr) && !reader.hasImages) {
    ReportProblem(args.input, "--index and --mask apply to icon and cursor files only");
    return kFailed;
  }
  LoadedImage image;
  int status = Load(args.input, reader, args.read, &image);
  if (status != 0) {
    ReportStatus(args.input, status);
    return kFailed;
  }
  // Taken before ConvertDepth changes the image, so the verbose line tells the size and depth of
  // the input.
  std::string source = Describe(reader, image);
  // A writer depth of 0 sets no demand. Otherwise --depth may only repeat it: --depth 8 for a
  // 24-bit writer is refused.
  if (args.depth != 0 && writer->depth != 0 && args.depth != writer->depth) {
    std::string problem = std::string(writer->kind) + " files are " +
                          std::to_string(writer->depth) + "-bit; --depth " +
                          std::to_string(args.depth) + " does not apply";
    ReportProblem(args.output, problem.c_str());
    return kFailed;
  }
  // With no --depth and a 24-bit writer this gives 24; when both are 0 it stays 0. The --reduce
  // test below uses this result, so a writer fixed at 8 bits allows --reduce without --depth.
  int depth = args.depth != 0 ? args.depth : writer->depth;
  if (args.reduction != nullptr && depth != 4 && depth != 8) {
    ReportProblem(args.input, "--reduce applies to --depth 8 and 4 only");
    return kFailed;
  }
  status = ConvertDepth(&image, depth, args.reduction);
  if (status == -1 && depth <= 8) {
    std::string problem = depth == 1 ? "no reduction to 1 bit (try --depth 4 or 8)"
                                     : "--reduce " + std::string(args.reduction) +
                                           " does not give " + std::to_string(depth) + " bits";
    ReportProblem(args.input, problem.c_str());
    return kFailed;
  }
  if (status != 0) {
    ReportStatus(args.input, status);
    return kFailed;
  }
  {
    // The braces end the bar before a status or the verbose line is printed.
    ProgressBar progress(args.output);
    status = writer->write(args.output, image.dib, args.write);
  }
  if (status != 0) {
    ReportStatus(args.output, status);
    return kFailed;
  }
  if (args.maskOutput != nullptr) {
    // The mask is written whole: a 1-bit rectangle would start at a byte boundary
    // and so no longer line up with the image's.
    status = DibWriteEx(args.maskOutput, image.mask, 0, 0, -1, -1);
    // The picture is already on disk by now and stays there when the mask fails, though the
    // command still returns 1.
    if (status != 0) {
      ReportStatus(args.maskOutput, status);
      return kFailed;
    }
  }
  if (args.verbose) {
    printf("%s: %s -> %s: %s%s%s\n", args.input, source.c_str(), args.output, writer->kind,
           args.maskOutput ? ", mask -> " : "", args.maskOutput ? args.maskOutput : "");
  }
  return 0;
}

}  // namespace

int RunInfo(int argc, char** argv) {
  if (argc == 0) return UsageError("info needs at least one file");
  int exitStatus = 0;
  for (int i = 0; i < argc; i++) {
    // A file that fails doesn't stop the rest; it only turns the final status to 1.
    if (!InfoOne(argv[i])) exitStatus = kFailed;
  }
  return exitStatus;
}

int RunConvert(int argc, char** argv) {
  ConvertArguments args;
  int exitStatus = 0;
  if (!ParseConvert(argc, argv, &args, &exitStatus)) return exitStatus;
  return Convert(args);
}

}  // namespace rastra_cli
