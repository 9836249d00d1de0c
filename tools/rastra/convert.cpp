// rastra convert: reads an image of any kind the library reads and writes it as
// BMP, Targa or JPEG. Options are checked before anything is read; the output is
// written under a temporary name beside it and renamed into place when complete,
// and it is never one of the inputs.
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "common/orient_dib.h"
#include "tools/rastra/jpeg_segments.h"
#include "tools/rastra/commands.h"
#include "tools/rastra/file_system.h"
#include "tools/rastra/image_files.h"
#include "tools/rastra/input_file.h"
#include "tools/rastra/options.h"
#include "tools/rastra/progress_bar.h"
#include "tools/rastra/report.h"

namespace rastra_cli {
namespace {

// The values named here are checked separately in TakeOption and CheckCombination, so a change to
// a range or a default has to be made in both places.
const char kConvertHelp[] =
    "usage: rastra convert [OPTIONS] IN OUT\n"
    "\n"
    "Reads IN (BMP, Targa, icon, cursor, Q0, HSI raw, Photo CD, JPEG, PNG) and writes\n"
    "OUT by its extension: .bmp, .tga or .jpg (Targa and JPEG output is brought to 24\n"
    "bits first). IN may be - for standard input; OUT may be KIND:- (bmp:-, tga:-,\n"
    "jpg:-) for standard output. OUT is never written over IN.\n"
    "\n"
    "Options:\n"
    "  --rect=X,Y,W,H        write only this rectangle (top-down coordinates, of the\n"
    "                        picture as it is written: turned upright for BMP and\n"
    "                        Targa, and with --auto-orient)\n"
    "  --index=N             the image of an icon or cursor file (default 0)\n"
    "  --mask=MASK.bmp       also write that image's mask, whole, as a 1-bit BMP\n"
    "  --depth=4|8|16|24|32  the depth of a BMP output (default: the image's own);\n"
    "                        4 and 8 bits are reductions of the 24-bit image\n"
    "                        (a 32-bit icon or cursor image brought to a depth\n"
    "                        without alpha, Targa or JPEG is shown on white;\n"
    "                        --depth=32 keeps its alpha)\n"
    "  --reduce=KIND         for --depth 8: 256 (error diffusion, default), grey, fast\n"
    "                        (ordered dither to the halftone palette) or exact; for\n"
    "                        --depth 4: 16 (default) or exact16\n"
    "  --level=0..5          JPEG quality level, 0 the best quality and 5 the smallest\n"
    "                        file (default 3: the level nearest cjpeg's default,\n"
    "                        quality 75). On a 12-megapixel photo at sampling 4\n"
    "                        (size, PSNR):\n"
    "                          level 0  8.2 MB  46.6 dB     level 3  1.14 MB 38.4 dB\n"
    "                          level 1  6.4 MB  44.4 dB     level 4  0.85 MB 37.5 dB\n"
    "                          level 2  3.9 MB  40.9 dB     level 5  0.58 MB 35.1 dB\n"
    "                          cjpeg -quality 75 (4:2:0)   1.19 MB 38.3 dB\n"
    "  --sampling=1|2|4      JPEG chroma sampling: 1 full, 2 halved across, 4 halved\n"
    "                        both ways (default)\n"
    "  --grey                a one-component (grey) JPEG; a colour image is reduced to\n"
    "                        grey first\n"
    "  --comment=TEXT        a comment segment in the JPEG stream\n"
    "  --auto-orient         JPEG output: turn a JPEG photo's pixels upright, as its\n"
    "                        EXIF orientation says, and set the orientation in the\n"
    "                        copied EXIF to 1 (without it the pixels stay as stored\n"
    "                        and the copied orientation turns them where shown)\n"
    "  --no-auto-orient      BMP and Targa output, which carry no orientation: keep a\n"
    "                        JPEG photo's pixels as stored (by default they are\n"
    "                        turned upright)\n"
    "  --strip               JPEG output: leave out the EXIF, XMP and ICC profile\n"
    "                        segments of a JPEG input (by default they are copied)\n"
    "  --strict              refuse a damaged or cut-off JPEG (by default what can be\n"
    "                        decoded is written, the rest grey, with a warning)\n"
    "  -v, --verbose         say what was converted\n"
    "  -h, --help            this help\n"
    "\n"
    "Failures print \"rastra: FILE: MEANING (CODE)\" and exit with status 1; usage\n"
    "errors exit with status 2 before anything is read. A damaged or cut-off JPEG\n"
    "prints \"rastra: FILE: warning: MEANING (CODE); the rest of the picture is grey\"\n"
    "and exits with status 0. A stream that uses a quantisation table it does not\n"
    "define is refused (-13).\n";

// Filled by ParseConvert and only read afterwards. reduction keeps the pointer getopt_long hands
// out, so the argument vector must outlive this structure.
struct ConvertArguments {
  std::string input, output, maskOutput;
  int depth = 0;                    // --depth: 0 keeps the image's own
  const char* reduction = nullptr;  // --reduce
  bool indexGiven = false;
  bool verbose = false;
  bool autoOrient = false;
  bool noAutoOrient = false;
  bool strip = false;
  bool strict = false;
  ReadOptions read;
  WriteOptions write;
};

bool ParseRect(const char* text, Rectangle* rect) {
  int values[4];
  std::string rest = text;
  for (int i = 0; i < 4; i++) {
    size_t comma = rest.find(',');
    // The first three numbers must be followed by a comma and the fourth must not: "1,2,3" fails
    // at the third piece and "1,2,3,4,5" at the fourth. Whether the rectangle fits the picture is
    // left to RectangleProblem, as the size is not known yet.
    if ((i < 3) != (comma != std::string::npos)) return false;
    std::string piece = rest.substr(0, comma);
    if (!ParseInt(piece.c_str(), &values[i])) return false;
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
  }
  *rect = Rectangle{values[0], values[1], values[2], values[3]};
  return true;
}

// Standard output is named by its kind: "jpg:-". The kind's extension, or empty.
std::string StdoutKind(const std::string& output) {
  // "jpg:-" gives ".jpg", which WriterFor takes like a file name. Exactly ":-" must follow the
  // first colon, so "C:\\x.bmp" and "a:b:-" remain names of files.
  size_t colon = output.find(':');
  if (colon == std::string::npos || output.substr(colon) != ":-") return "";
  return "." + output.substr(0, colon);
}

// The values start above the range of a character, so none can be taken for 'v', 'h' or the '?'
// and ':' that getopt_long returns for errors.
enum ConvertOption {
  kOptRect = 1000,
  kOptIndex,
  kOptMask,
  kOptDepth,
  kOptReduce,
  kOptLevel,
  kOptSampling,
  kOptGrey,
  kOptComment,
  kOptAutoOrient,
  kOptNoAutoOrient,
  kOptStrip,
  kOptStrict,
};

// A null third field makes getopt_long return the fourth. Both spellings of grey share one value,
// and the entry of zeros ends the table.
const option kConvertOptions[] = {{"rect", required_argument, nullptr, kOptRect},
                                  {"index", required_argument, nullptr, kOptIndex},
                                  {"mask", required_argument, nullptr, kOptMask},
                                  {"depth", required_argument, nullptr, kOptDepth},
                                  {"reduce", required_argument, nullptr, kOptReduce},
                                  {"level", required_argument, nullptr, kOptLevel},
                                  {"sampling", required_argument, nullptr, kOptSampling},
                                  {"grey", no_argument, nullptr, kOptGrey},
                                  {"gray", no_argument, nullptr, kOptGrey},
                                  {"comment", required_argument, nullptr, kOptComment},
                                  {"auto-orient", no_argument, nullptr, kOptAutoOrient},
                                  {"no-auto-orient", no_argument, nullptr, kOptNoAutoOrient},
                                  {"strip", no_argument, nullptr, kOptStrip},
                                  {"strict", no_argument, nullptr, kOptStrict},
                                  {"verbose", no_argument, nullptr, 'v'},
                                  {"help", no_argument, nullptr, 'h'},
                                  {nullptr, 0, nullptr, 0}};

// One option's value; an empty string when it is fine, else the usage problem.
std::string TakeOption(int answer, ConvertArguments* args) {
  switch (answer) {
    case 'v':
      args->verbose = true;
      return "";
    case kOptRect:
      return ParseRect(optarg, &args->write.rect) ? "" : "--rect takes X,Y,W,H";
    case kOptIndex:
      // Kept apart from the number because --index=0 looks the same as the default; Run needs to
      // know that the option was given at all.
      args->indexGiven = true;
      return ParseIntIn(optarg, 0, 65535, &args->read.index) ? "" : "--index takes an image number";
    case kOptMask:
      args->maskOutput = optarg;
      // The reader is told at this point to load the mask, since WriteMask later takes it from the
      // loaded image.
      args->read.wantMask = true;
      return "";
    case kOptDepth: {
      // The number is parsed straight into the arguments, so a refused one may stay there;
      // ParseConvert returns on the problem before it is used.
      int& d = args->depth;
      bool known = ParseInt(optarg, &d) && (d == 4 || d == 8 || d == 16 || d == 24 || d == 32);
      return known ? "" : "--depth takes 4, 8, 16, 24 or 32";
    }
    case kOptReduce:
      args->reduction = optarg;
      return IsReduction(optarg) ? "" : "--reduce takes 256, grey, fast, exact, 16 or exact16";
    case kOptLevel:
      return ParseIntIn(optarg, 0, 5, &args->write.jpegLevel) ? "" : "--level takes 0 to 5";
    case kOptSampling: {
      int& s = args->write.jpegSampling;
      return ParseInt(optarg, &s) && (s == 1 || s == 2 || s == 4) ? ""
                                                                  : "--sampling takes 1, 2 or 4";
    }
    case kOptGrey:
      args->write.jpegGrey = true;
      return "";
    case kOptAutoOrient:
      args->autoOrient = true;
      return "";
    case kOptNoAutoOrient:
      args->noAutoOrient = true;
      return "";
    case kOptStrip:
      args->strip = true;
      return "";
    case kOptStrict:
      args->strict = true;
      return "";
    case kOptComment:
      args->write.jpegComment = optarg;
      // A JPEG segment's 16-bit length counts its own two bytes, which leaves 65535 - 2 = 65533
      // for the text.
      return strlen(optarg) <= 65533 ? "" : "--comment takes at most 65533 bytes";
    default:
      // Not a message but a mark for ParseConvert, which puts the text of OptionProblem in its
      // place. It stands for unknown options and missing values.
      return "?";
  }
}

// What the options ask of the output, checked before anything is read.
std::string CheckCombination(const ConvertArguments& args, const Writer& writer) {
  bool jpeg = strcmp(writer.kind, "JPEG") == 0;
  // A writer depth of 0 leaves the choice open; any other is the only depth the format takes. With
  // a 24-bit writer --depth 24 passes and --depth 8 is refused.
  if (args.depth != 0 && writer.depth != 0 && args.depth != writer.depth) {
    return std::string(writer.kind) + " files are " + std::to_string(writer.depth) +
           "-bit; --depth " + std::to_string(args.depth) + " does not apply";
  }
  // The depth stays 0 when neither the option nor the writer fixes one. A --reduce without --depth
  // is then refused, as the image's own depth is unknown before reading.
  int depth = args.depth != 0 ? args.depth : writer.depth;
  if (args.reduction != nullptr && depth != 4 && depth != 8)
    return "--reduce applies to --depth 8 and 4 only";
  if (args.reduction != nullptr && !IsReductionTo(args.reduction, depth)) {
    return "--reduce " + std::string(args.reduction) + " does not give " + std::to_string(depth) +
           " bits";
  }
  if (!jpeg && (args.write.jpegGrey || args.write.jpegComment != nullptr)) {
    return "--grey and --comment apply to JPEG output only";
  }
  if (args.autoOrient && args.noAutoOrient)
    return "--auto-orient and --no-auto-orient exclude each other";
  if (!jpeg && args.strip) return "--strip applies to JPEG output only";
  // Since 4 is the default sampling, only a 1 or 2 can be noticed here; --grey with --sampling=4
  // passes.
  if (args.write.jpegGrey && args.write.jpegSampling != 4)
    return "--sampling does not apply to --grey";
  return "";
}

// Parses the command line; returns -1 to go on, else the exit status.
int ParseConvert(int argc, char** argv, ConvertArguments* args) {
  BeginOptions();
  int answer;
  // The leading ':' keeps getopt_long from printing its own messages and makes it return ':' for a
  // missing value, so each problem is reported once, through UsageError.
  while ((answer = getopt_long(argc, argv, ":vh", kConvertOptions, nullptr)) != -1) {
    // Help ends the parsing at once. Options before it have already been checked: "--level=9 -h"
    // is a usage error, while "-h --level=9" prints the help.
    if (answer == 'h') {
      fputs(kConvertHelp, stdout);
      return kExitOk;
    }
    std::string problem = TakeOption(answer, args);
    if (problem == "?") problem = OptionProblem(answer, argv);
    if (!problem.empty()) return UsageError("convert", problem);
  }
  if (argc - optind != 2)
    return UsageError("convert", "convert takes one input and one output file");
  args->input = argv[optind];
  args->output = argv[optind + 1];
  std::string kind = StdoutKind(args->output);
  // A bare "-" has no extension to choose a writer by, so it gets its own message ahead of the one
  // for unknown types.
  if (args->output == "-")
    return UsageError("convert", "name the kind of standard output: bmp:-, tga:- or jpg:-");
  const Writer* writer = WriterFor(kind.empty() ? args->output.c_str() : kind.c_str());
  if (writer == nullptr)
    return UsageError("convert",
                      args->output + ": unknown output type (known: " + WriterExtensions() + ")");
  std::string problem = CheckCombination(*args, *writer);
  if (!problem.empty()) return UsageError("convert", problem);
  // The writers are compared by address, which relies on WriterFor returning the same object for
  // every name of one kind.
  if (!args->maskOutput.empty() && WriterFor(args->maskOutput.c_str()) != WriterFor(".bmp")) {
    return UsageError("convert", "--mask writes a .bmp file");
  }
  // Exit statuses are 0 or more, so RunConvert can tell them from this value by sign.
  return -1;
}

// Standard input copied to a scratch file, since the library reads files by name.
class StdinFile {
 public:
  // False when standard input could not be read or the copy not written.
  bool Fill() {
#ifdef _WIN32
    // In text mode Windows would turn CR LF into LF and take byte 0x1A for the end of the input,
    // which ruins image data.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    scratch_.reset(new PendingOutput(JoinPath(TemporaryFolder(), "rastra-stdin")));
    // The name has to be reserved before the copy starts. On failure Run gives up with a read
    // error, and the scratch file goes with this object.
    return scratch_->reserved() && CopyStreamToFile(stdin, scratch_->temporaryPath());
  }
  // To be called only after Fill, as scratch_ is null until then.
  const std::string& path() const { return scratch_->temporaryPath(); }

 private:
  std::unique_ptr<PendingOutput> scratch_;  // never committed: removed when done
};

// Copies a finished file to standard output, checking every write.
bool CopyToStdout(const std::string& path) {
#ifdef _WIN32
  // Without binary mode every byte 0x0A of the image would go out as CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bool copied = CopyStream(file, stdout);
  fclose(file);
  return copied;
}

// A 32-bit icon or cursor image (blue, green, red, alpha) as a 24-bit image on
// white: each channel (c a + 255 (255 - a) + 127) / 255, the rule of PNG pictures.
// An image whose alpha is 0 throughout is an old one that leaves transparency to
// its mask: it is taken as opaque. Images of other layouts are left; a status.
int CompositeOnWhite(LoadedImage* image) {
  // Expects 32 bits a pixel, which Prepare checks before calling; the depth is not tested again
  // here.
  const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(image->dib));
  if (header == nullptr) return -3;
  const BYTE* colours = reinterpret_cast<const BYTE*>(header) + 40;
  // Puts a colour mask together from its bytes, lowest first. The area after the header holds
  // masks only under BI_BITFIELDS, so the condition below tests the compression before it calls
  // this.
  auto mask = [&](int i) {
    return DWORD(colours[4 * i]) | DWORD(colours[4 * i + 1]) << 8 |
           DWORD(colours[4 * i + 2]) << 16 | DWORD(colours[4 * i + 3]) << 24;
  };
  bool plain = header->biCompression == BI_RGB ||
               (header->biCompression == BI_BITFIELDS && mask(0) == 0xFF0000 && mask(1) == 0xFF00 &&
                mask(2) == 0xFF);
  int width = header->biWidth, height = header->biHeight;
  // A null result has two meanings: the layout is one to leave alone, such as a top-down image, or
  // the allocation failed. The next test tells them apart, so that only the second is an error.
  HGLOBAL result = plain && height > 0 ? DibMemAllocEx(width, height, 24) : nullptr;
  if (plain && height > 0 && result == nullptr) {
    GlobalUnlock(image->dib);
    return -2;
  }
  if (result != nullptr) {
    // Under BI_BITFIELDS three masks of four bytes stand between the header and the pixels.
    const BYTE* from = colours + (header->biCompression == BI_BITFIELDS ? 12 : 0);
    size_t pixels = size_t(width) * size_t(height);
    bool anyAlpha = false;
    // Stops at the first alpha that is not 0. The whole image has to be looked at before any pixel
    // is mixed, or an old icon would come out entirely white.
    for (size_t i = 0; i < pixels && !anyAlpha; i++) anyAlpha = from[4 * i + 3] != 0;
    BYTE* to = static_cast<BYTE*>(GlobalLock(result)) + 40;
    // Rows of 24-bit pixels are padded to four bytes: 5 pixels take 15 bytes and are stored in 16.
    // The 32-bit source rows need no padding.
    size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    for (int y = 0; y < height; y++) {
      const BYTE* in = from + size_t(y) * width * 4;
      BYTE* out = to + size_t(y) * stride;
      for (int x = 0; x < width; x++, in += 4, out += 3) {
        unsigned a = anyAlpha ? in[3] : 255;
        // Adding 127 rounds to the nearest value. A channel of 100 at alpha 128 gives (12800 +
        // 32385 + 127) / 255 = 177; alpha 0 gives 255 and alpha 255 the channel itself.
        for (int c = 0; c < 3; c++) out[c] = BYTE((in[c] * a + 255 * (255 - a) + 127) / 255);
      }
    }
    GlobalUnlock(result);
  }
  // The source stays locked until here because header and from point into it; it must be released
  // before ReplaceDib puts the new image in its place.
  GlobalUnlock(image->dib);
  if (result != nullptr) image->ReplaceDib(result);
  return 0;
}

// Carries one conversion through: read, turn upright, bring to the output's depth, check the
// rectangle, write. The arguments are held by reference and must outlive the object. The write
// options are copied, because KeepMetadata adds the segments to them.
class Converter {
 public:
  explicit Converter(const ConvertArguments& args) : args_(args), write_(args.write) {}

  int Run() {
    // The name the libraries open (on Windows an ASCII spelling of it).
    std::string input = LibraryPath(args_.input);
    if (input == "-") {
      // Standard input has no name an output could clash with, so the check against overwriting is
      // made for named inputs only. From here on input is the scratch file, while messages go on
      // using args_.input.
      if (!stdin_.Fill()) return Fail(StatusLine("standard input", RASTRA_READ_ERROR));
      input = stdin_.path();
    } else if (!RefuseOutputOverInput()) {
      return kExitFailed;
    }
    std::string problem;
    int code = 0;
    const Reader* reader = ReaderForOpenedInput(input.c_str(), &file_, &problem, &code);
    if (reader == nullptr) return Fail(ProblemLine(args_.input, problem, code));
    // Whether the input holds several images is known only once its kind is, so this is a failure
    // of the file with status 1 and not a usage error.
    if ((args_.indexGiven || !args_.maskOutput.empty()) && !reader->hasImages) {
      return Fail(ProblemLine(args_.input, "--index and --mask apply to icon and cursor files only",
                              RASTRA_INVALID_PARAMETER));
    }
    LoadedImage image;
    int status = 0;
    {
      // The inner block ends the progress bar's life before any message about the result is
      // printed.
      ProgressBar progress(args_.input.c_str());
      status = reader->read(file_, input.c_str(), args_.read, &image);
    }
    if (status != 0) return Fail(ReadFailureLine(*reader, args_.input, status, &image));
    // Damage comes with status 0: part of the picture was decoded. With --strict that counts as a
    // failure, otherwise it is a warning and the conversion goes on.
    if (image.damage != 0) {
      if (args_.strict) return Fail(StatusLine(args_.input, image.damage));
      fputs(DamageWarningLine(args_.input, image.damage).c_str(), stderr);
    }
    // Taken before the image is turned or reduced, so that the verbose line describes the input as
    // it was read.
    std::string source = Describe(*reader, image);
    if (TurnsUpright() && reader->kind == common::Kind::Jpeg)
      status = common::OrientDib(&image.dib, image.orientation);
    // Each step runs only if the one before succeeded, and the turn comes first. After a failed
    // turn no metadata may be marked upright.
    if (status == 0) KeepMetadata(&image);
    if (status == 0) status = Prepare(*reader, &image);
    if (status != 0) return Fail(StatusLine(args_.input, status));
    // Checked on the turned image, so that the rectangle means the picture as written: a 400x300
    // photo turned by a quarter is 300x400, and only then does --rect=0,0,300,400 fit.
    std::string outside = RectangleProblem(image);
    if (!outside.empty()) return Fail(ProblemLine(args_.input, outside, RASTRA_INVALID_PARAMETER));
    if (!WriteImage(image)) return kExitFailed;
    if (args_.verbose) {
      // When the image itself goes to standard output, this line must go to standard error or it
      // would end up in the image data.
      fprintf(ToStdout() ? stderr : stdout, "%s: %s -> %s: %s%s%s\n", args_.input.c_str(),
              source.c_str(), args_.output.c_str(), Output().kind,
              args_.maskOutput.empty() ? "" : ", mask -> ", args_.maskOutput.c_str());
    }
    return kExitOk;
  }

 private:
  // The status is for Run to return. Functions that return bool write "Fail(...), false", since
  // the nonzero status would convert to true and read as success.
  int Fail(const std::string& line) {
    fputs(line.c_str(), stderr);
    return kExitFailed;
  }

  bool ToStdout() const { return !StdoutKind(args_.output).empty(); }
  const Writer& Output() const {
    std::string kind = StdoutKind(args_.output);
    // The pointer is not tested because ParseConvert has already refused every output name without
    // a writer.
    return *WriterFor(kind.empty() ? args_.output.c_str() : kind.c_str());
  }

  // A --rect that does not lie inside the image is the input's problem, found
  // before anything is written.
  std::string RectangleProblem(const LoadedImage& image) const {
    const Rectangle& r = args_.write.rect;
    // A width and height of -1 ask for the whole image, as in the call in WriteMask, so there is
    // nothing to check.
    if (r.w == -1 && r.h == -1) return std::string();
    // If the image cannot be locked the size stays 0 by 0 and every rectangle is refused.
    int width = 0, height = 0;
    if (const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(image.dib))) {
      width = header->biWidth;
      height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
      GlobalUnlock(image.dib);
    }
    // The width is subtracted from the image's instead of added to x, because x + w could overflow
    // for an x near the largest int. The tests for positive sizes come first, so the subtraction
    // cannot.
    if (r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x <= width - r.w && r.y <= height - r.h)
      return std::string();
    return "--rect=" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) +
           "," + std::to_string(r.h) + " does not lie inside the image (" + std::to_string(width) +
           "x" + std::to_string(height) + ")";
  }

  bool RefuseOutputOverInput() {
    InputFiles input({args_.input});
    for (const std::string* output : {&args_.output, &args_.maskOutput}) {
      // The addresses tell which of the two names is being looked at: only the main output can be
      // standard output, and an empty mask name means that none was asked for.
      if (output->empty() || (output == &args_.output && ToStdout())) continue;
      if (input.Contains(*output)) {
        Fail(
            ProblemLine(*output, "is the input; it is not written over", RASTRA_INVALID_PARAMETER));
        return false;
      }
    }
    return true;
  }

  // JPEG output carries the photo's orientation in its EXIF copy and is turned
  // only with --auto-orient; BMP and Targa carry none, so they are turned unless
  // --no-auto-orient.
  bool TurnsUpright() const {
    bool jpeg = strcmp(Output().kind, "JPEG") == 0;
    // The option meant for the other kind of output changes nothing: --no-auto-orient with JPEG
    // and --auto-orient with BMP merely state the default.
    return jpeg ? args_.autoOrient : !args_.noAutoOrient;
  }

  // The EXIF, XMP and ICC segments of a JPEG input go into a JPEG output unless
  // --strip; once the pixels are turned, the copy says they are upright.
  void KeepMetadata(LoadedImage* image) {
    if (args_.strip || strcmp(Output().kind, "JPEG") != 0 || image->metadata.empty()) return;
    // A copy is edited, so image->metadata keeps the original orientation. write_ then points at
    // segments_, which must not be changed or moved until the image is written.
    segments_ = image->metadata;
    // Without this a viewer would turn pixels that are already upright a second time.
    if (TurnsUpright()) MakeExifUpright(&segments_);
    write_.segments = &segments_;
  }

  int Prepare(const Reader& reader, LoadedImage* image) {
    int depth = args_.depth != 0 ? args_.depth : Output().depth;
    // Transparency where the output has none is shown on white, as PNG pictures are.
    bool dropsAlpha = args_.write.jpegGrey || (depth != 0 && depth != 32);
    // Only icon and cursor images are mixed with white here. It has to happen before the
    // reduction, which leaves no alpha to mix by. A depth of 0 or 32 keeps the image's alpha.
    if (reader.hasImages && image->bitCount == 32 && dropsAlpha) {
      int status = CompositeOnWhite(image);
      if (status != 0) return status;
    }
    // Grey output goes its own way and does not pass through ConvertDepth.
    if (args_.write.jpegGrey) return MakeGrey(image);
    return ConvertDepth(image, depth, args_.reduction);
  }

  bool WriteImage(const LoadedImage& image) {
    // The writer takes a file name, not a stream, so output for standard output is first completed
    // in a temporary file. That one is copied out and never committed.
    std::string target = ToStdout() ? JoinPath(TemporaryFolder(), "rastra-stdout") : args_.output;
    PendingOutput output(target);
    if (!output.reserved()) return Fail(output.FailureLine()), false;
    int status = 0;
    {
      ProgressBar progress(args_.output.c_str());
      status = Output().write(output.temporaryPath().c_str(), image.dib, write_);
    }
    if (status != 0) return Fail(StatusLine(args_.output, status)), false;
    // The mask comes before the commit, so if it fails the output has not been renamed into place
    // and a file already there under that name is kept.
    if (!args_.maskOutput.empty() && !WriteMask(image)) return false;
    bool done = ToStdout() ? CopyToStdout(output.temporaryPath()) : output.Commit();
    if (!done)
      return Fail(ToStdout() ? StatusLine(args_.output, RASTRA_WRITE_ERROR) : output.FailureLine()),
             false;
    return true;
  }

  // The mask is written whole: a 1-bit rectangle would start at a byte boundary and
  // so no longer line up with the image's.
  bool WriteMask(const LoadedImage& image) {
    PendingOutput mask(args_.maskOutput);
    if (!mask.reserved()) return Fail(mask.FailureLine()), false;
    // The size of -1 by -1 from the corner 0,0 writes the whole mask, whatever --rect says.
    int status = DibWriteEx(mask.temporaryPath().c_str(), image.mask, 0, 0, -1, -1);
    if (status != 0) return Fail(StatusLine(args_.maskOutput, status)), false;
    if (!mask.Commit()) return Fail(mask.FailureLine()), false;
    return true;
  }

  const ConvertArguments& args_;
  WriteOptions write_;
  std::vector<unsigned char> segments_;
  // Members are destroyed in reverse order, so file_ goes before stdin_ removes the scratch file
  // it may have been opened from. Keep them in this order.
  StdinFile stdin_;
  InputFile file_;  // the input, opened once for its kind
};

}  // namespace

int RunConvert(int argc, char** argv) {
  ConvertArguments args;
  int exit = ParseConvert(argc, argv, &args);
  if (exit >= 0) return exit;
  // The converter is a temporary that refers to args; both last until Run has returned, and
  // pending files are cleaned up with it.
  return Converter(args).Run();
}

}  // namespace rastra_cli
