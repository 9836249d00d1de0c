// rastra thumb: the catalog's thumbnail of image files, made by Tolva32 exactly as
// the catalog application makes it (read, bring to 24 bits, shrink to fit 96 x 96,
// sharpen, screen bitmap, JPEG stream of at most 7168 bytes).
//
// Every bare argument is an input, and no output is ever one of them. The batch is
// planned whole before anything is read: each input's output names are chosen
// (distinct within the batch), then the thumbnails are made, on worker processes
// with -j, and each is written under a temporary name and renamed into place.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "common/dib_view.h"
#include "common/exif_orientation.h"
#include "common/orient_dib.h"
#include "include/tolva32.h"
#include "platform/owners.h"
#include "tools/rastra/catalog.h"
#include "tools/rastra/contact_sheet.h"
#include "tools/rastra/commands.h"
#include "tools/rastra/file_system.h"
#include "tools/rastra/image_files.h"
#include "tools/rastra/input_file.h"
#include "tools/rastra/jpeg_header.h"
#include "tools/rastra/jpeg_segments.h"
#include "tools/rastra/options.h"
#include "tools/rastra/progress_bar.h"
#include "tools/rastra/report.h"
#include "tools/rastra/workers.h"

namespace rastra_cli {
namespace {

const char kThumbSuffix[] = ".thumb";  // beside the input: STEM.thumb.jpg

struct ThumbSettings {
  std::string directory;  // -o DIR
  std::string output;     // --output OUT.jpg (one input)
  bool bmp = false;       // --bmp: the screen bitmap too, as a BMP
  bool recursive = false;
  bool skipExisting = false;
  bool makeDirectory = false;  // --mkdir: create -o DIR when missing
  bool quiet = false;
  bool verbose = false;  // -v: also list the files passed over
  bool strict = false;   // refuse damaged and cut-off JPEGs
  bool html = false;     // --html: DIR/index.html, the contact sheet
  int workers = 0;       // -j; 0: one per processor
  std::vector<std::string> inputs;
};

// One input's work, planned before anything is read. `refusal`, when set, is the
// line that fails this input without reading it.
struct ThumbJob {
  std::string input;
  std::string jpeg, bmp;  // outputs (bmp empty without --bmp)
  std::string refusal;
  bool skip = false;   // --skip-existing found an up-to-date thumbnail
  std::string sameAs;  // an earlier input that is this very file: no thumbnail of its own
  bool strict = false;
};

// ---- Planning ---------------------------------------------------------------------

// The input files of the batch: arguments, the folders' files with -r, or the
// lines of stdin for a single "-". Each file once, in the order given.
std::vector<std::string> ReadPathList(FILE* from) {
  std::vector<std::string> paths;
  char line[8192];
  while (fgets(line, sizeof line, from) != nullptr) {
    size_t length = strcspn(line, "\r\n");
    line[length] = '\0';
    if (length > 0) paths.push_back(line);
  }
  return paths;
}

BatchInputs ExpandInputs(const ThumbSettings& settings) {
  std::vector<std::string> given = settings.inputs;
  if (given.size() == 1 && given[0] == "-") given = ReadPathList(stdin);
  return InputSelection(settings.recursive, settings.directory).Select(given);
}

// The thumbnail names an input may take, in order: STEM.jpg, then (for a second
// input of the same stem, such as X.bmp after X.jpg) NAME.EXT.jpg, then STEM-2.jpg,
// STEM-3.jpg, ... Beside the input, each name has .thumb before .jpg.
std::string Candidate(const std::string& folder, const std::string& input, const char* suffix,
                      int attempt) {
  std::string base = attempt == 0   ? StemOf(input)
                     : attempt == 1 ? NameOf(input)
                                    : StemOf(input) + "-" + std::to_string(attempt);
  return JoinPath(folder, base + suffix);
}

std::string ReplaceExtension(const std::string& path, const char* extension) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return path + extension;
  return path.substr(0, dot) + extension;
}

class Planner {
 public:
  Planner(const ThumbSettings& settings, const std::vector<std::string>& inputs)
      : settings_(settings), inputs_(inputs) {}

  ThumbJob Plan(const std::string& input) {
    ThumbJob job;
    job.input = input;
    job.strict = settings_.strict;
    ChooseNames(&job);
    if (!job.refusal.empty()) return job;
    for (const std::string* output : {&job.jpeg, &job.bmp}) {
      if (!output->empty() && inputs_.Contains(*output)) {
        job.refusal = ProblemLine(*output, "is one of the inputs; it is not written over",
                                  RASTRA_INVALID_PARAMETER);
        return job;
      }
    }
    job.skip = settings_.skipExisting && IsUpToDate(job);
    return job;
  }

 private:
  void ChooseNames(ThumbJob* job) {
    if (!settings_.output.empty()) {
      job->jpeg = settings_.output;
      if (settings_.bmp) job->bmp = ReplaceExtension(job->jpeg, ".bmp");
      return;
    }
    bool beside = settings_.directory.empty();
    std::string folder = beside ? FolderOf(job->input) : settings_.directory;
    std::string suffix = beside ? std::string(kThumbSuffix) + ".jpg" : ".jpg";
    for (int attempt = 0; attempt < 10000; attempt++) {
      std::string jpeg = Candidate(folder, job->input, suffix.c_str(), attempt);
      std::string bmp = settings_.bmp ? ReplaceExtension(jpeg, ".bmp") : std::string();
      if (taken_.count(PathKey(jpeg)) || (!bmp.empty() && taken_.count(PathKey(bmp)))) continue;
      // Beside the inputs, a name that is an input's own is passed over (the inputs
      // stay); in -o DIR it is refused, as the user asked for that very name.
      if (beside && (inputs_.Contains(jpeg) || (!bmp.empty() && inputs_.Contains(bmp)))) continue;
      taken_.insert(PathKey(jpeg));
      if (!bmp.empty()) taken_.insert(PathKey(bmp));
      job->jpeg = jpeg;
      job->bmp = bmp;
      return;
    }
    job->refusal =
        ProblemLine(job->input, "no free name for its thumbnail", RASTRA_FILE_OPEN_FAILED);
  }

  // An output is up to date unless its input is newer by more than the coarsest
  // time resolution of the file systems a catalog lives on (FAT's 2 seconds), so
  // that a thumbnail made in the same tick as its input is never made again.
  static constexpr int64_t kTimeResolution = 2;
  bool IsUpToDate(const ThumbJob& job) const {
    int64_t input = ModifiedTime(job.input);
    for (const std::string* output : {&job.jpeg, &job.bmp}) {
      if (output->empty()) continue;
      int64_t made = ModifiedTime(*output);
      if (made < 0 || made + kTimeResolution < input) return false;
    }
    return input >= 0;
  }

  const ThumbSettings& settings_;
  InputFiles inputs_;
  std::set<std::string> taken_;
};

// Names are chosen in the order of the inputs' resolved paths, not the order they
// were given in, so that the same inputs always get the same outputs however they
// are listed: of X.bmp and X.jpg, X.bmp takes X.jpg and X.jpg takes X.jpg.jpg.
std::vector<ThumbJob> PlanBatch(const ThumbSettings& settings,
                                const std::vector<std::string>& inputs) {
  InputFiles seen({});
  std::vector<ThumbJob> jobs;
  std::vector<std::pair<std::string, size_t>> byName;
  for (size_t i = 0; i < inputs.size(); i++) {
    // The same file named twice (a second hard link, the same name again): one
    // thumbnail, and a line that says so.
    ThumbJob job;
    job.input = inputs[i];
    if (const std::string* first = seen.Find(inputs[i])) {
      job.sameAs = *first;
    } else {
      seen.Add(inputs[i]);
      byName.push_back({PathKey(inputs[i]), i});
    }
    jobs.push_back(job);
  }
  std::sort(byName.begin(), byName.end());
  Planner planner(settings, inputs);
  for (const auto& entry : byName) jobs[entry.second] = planner.Plan(inputs[entry.second]);
  return jobs;
}

// ---- Making one thumbnail -----------------------------------------------------------

// The thumbnail kind of a file, from the kind `info` finds; 0 when the catalog
// makes no thumbnails of it (icons and cursors).
int ThumbKind(const Reader& reader) { return common::KindInfo(reader.kind).number; }

// The bitmap's pixels as a 24-bit BMP file; a status.
int WriteBitmap(const char* path, HBITMAP bitmap) {
  BITMAP info;
  if (GetObjectA(bitmap, sizeof info, &info) == 0) return RASTRA_NO_IMAGE;
  win32::OwnedBlock dib(DibMemAllocEx(info.bmWidth, info.bmHeight, 24));
  if (!dib) return RASTRA_OUT_OF_MEMORY;
  int lines = 0;
  {
    common::DibView image(dib.get());
    if (!image.ok()) return RASTRA_NO_IMAGE;
    BITMAPINFOHEADER query = *image.header();
    HDC screen = GetDC(nullptr);
    lines = GetDIBits(screen, bitmap, 0, (UINT)info.bmHeight, image.bits(),
                      reinterpret_cast<BITMAPINFO*>(&query), DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
  }
  return lines == info.bmHeight ? DibWriteEx(path, dib.get(), 0, 0, info.bmWidth, info.bmHeight)
                                : RASTRA_NO_IMAGE;
}

// The thumbnail of an image the tool has read itself, as 24-bit rows: for the BMP
// files Tolva32 refuses as stored (run-length encoded, top-down), which the
// tool's reader turns into plain images. Null, with a status, when it fails.
HBITMAP ThumbnailOfImage(LoadedImage* image, HGLOBAL buffer, int* length, int* status) {
  *status = ConvertDepth(image, 24, nullptr);
  if (*status != RASTRA_OK) return nullptr;
  common::DibView view(image->dib);
  if (!view.ok()) {
    *status = RASTRA_NO_IMAGE;
    return nullptr;
  }
  HBITMAP bitmap = Tolva_CreateThumb2(view.bits(), int(view.stride()), image->width, image->height,
                                      buffer, length);
  *status = bitmap != nullptr ? RASTRA_OK : RASTRA_NO_IMAGE;
  return bitmap;
}

// Tolva32 reports no reason for a thumbnail it cannot make: the tool reads the
// file itself, to name the problem or, for a BMP it reads as a plain image, to
// make the thumbnail of that. A damaged or cut-off JPEG gives the thumbnail of
// what could be decoded (turned upright first, as Tolva32 turns its thumbnails),
// with a warning, unless --strict.
HBITMAP RetryWithOwnReader(const ThumbJob& job, InputFile& file, const std::string& path,
                           const Reader& reader, HGLOBAL buffer, int* size, int* length,
                           JobResult* result) {
  LoadedImage image;
  int status = reader.read(file, path.c_str(), ReadOptions(), &image);
  bool partial = reader.kind == common::Kind::Jpeg && image.damage != 0;
  if (status == RASTRA_OK && partial && job.strict) status = image.damage;
  if (status == RASTRA_OK && partial) status = common::OrientDib(&image.dib, image.orientation);
  HBITMAP bitmap = nullptr;
  if (status == RASTRA_OK && (reader.kind == common::Kind::Bmp || partial)) {
    BITMAPINFOHEADER header;
    if (common::ReadDibHeader(image.dib, &header)) {
      size[0] = header.biWidth;
      size[1] = header.biHeight;
    }
    bitmap = ThumbnailOfImage(&image, buffer, length, &status);
  }
  if (bitmap == nullptr) {
    result->err =
        ReadFailureLine(reader, job.input, status != RASTRA_OK ? status : RASTRA_NO_IMAGE, &image);
  } else if (partial) {
    result->err = DamageWarningLine(job.input, image.damage);
  }
  return bitmap;
}

// A JPEG input as Tolva32 reads it for its thumbnail: through the tool's one
// handle, from where the library asks, and every byte handed out is shown, in
// order, to the check for a quantisation table the stream never defines.
class JpegThroughInput {
 public:
  explicit JpegThroughInput(InputFile& file) : file_(file) {}

  static int TOLVA_API ReadAt(void* context, DWORD offset, void* buffer, DWORD bytes) {
    return static_cast<JpegThroughInput*>(context)->Read(offset, buffer, bytes);
  }
  bool usesUndefinedTable() const { return check_.undefined(); }

 private:
  int Read(DWORD offset, void* buffer, DWORD bytes) {
    constexpr DWORD kLargest = 0x7FFFFFFF;  // the count goes back as an int
    if (bytes > kLargest) bytes = kLargest;
    if (offset > checked_ && !CheckUpTo(offset)) return -1;
    size_t got = file_.ReadAt(offset, buffer, bytes);
    if (file_.readFailed()) return -1;
    uint64_t end = uint64_t(offset) + got;
    if (end > checked_) {
      const uint8_t* bytesRead = static_cast<const uint8_t*>(buffer);
      check_.Feed(bytesRead + (checked_ - offset), size_t(end - checked_));
      checked_ = end;
    }
    return int(got);
  }

  // A read that starts past the bytes checked so far: the check takes the bytes
  // between first, so that it still sees the stream whole and in order.
  bool CheckUpTo(uint64_t offset) {
    uint8_t piece[1 << 16];
    while (checked_ < offset) {
      size_t want = size_t(std::min<uint64_t>(sizeof piece, offset - checked_));
      size_t got = file_.ReadAt(checked_, piece, want);
      if (file_.readFailed()) return false;
      if (got == 0) return true;  // past the end: the read itself finds nothing
      check_.Feed(piece, got);
      checked_ += got;
    }
    return true;
  }

  InputFile& file_;
  QuantTableCheck check_;
  uint64_t checked_ = 0;
};

// Tolva32's thumbnail of an input: a JPEG stream read through the tool's handle
// (`stream`), any other kind by its name, as Tolva32's readers take it.
HBITMAP TolvaThumbnail(JpegThroughInput* stream, const std::string& path, int kind, int* size,
                       int* bitCount, HGLOBAL buffer, int* length) {
  if (stream != nullptr) {
    return Tolva_CreateJpegThumbRead(JpegThroughInput::ReadAt, stream, &size[0], &size[1], bitCount,
                                     buffer, length);
  }
  return Tolva_CreateThumb(path.c_str(), kind, &size[0], &size[1], bitCount, buffer, length);
}

// After Tolva32 made the thumbnail of a JPEG: whether the stream ended early (the
// decode succeeds, as libjpeg's does, the rest mid-grey). A warning, or with
// --strict the failure; empty for a whole stream.
std::string CheckDecodedWhole(const ThumbJob& job, const Reader& reader, bool* refuse) {
  *refuse = false;
  if (reader.kind != common::Kind::Jpeg) return "";
  int damage = JpgDecGetDamage();
  if (damage == RASTRA_OK) return "";
  *refuse = job.strict;
  return job.strict ? StatusLine(job.input, damage) : DamageWarningLine(job.input, damage);
}

// Writes the stream and (with --bmp) the bitmap, each complete or not at all.
std::string WriteOutputs(const ThumbJob& job, HBITMAP bitmap, HGLOBAL buffer, int length) {
  PendingOutput jpeg(job.jpeg);
  if (!jpeg.reserved()) return jpeg.FailureLine();
  bool written;
  {
    win32::GlobalLockGuard stream(buffer);
    written = jpeg.Write(stream.data(), size_t(length));
  }
  if (!written) return jpeg.FailureLine();
  if (!job.bmp.empty()) {
    PendingOutput bmp(job.bmp);
    if (!bmp.reserved()) return bmp.FailureLine();
    int status = WriteBitmap(bmp.temporaryPath().c_str(), bitmap);
    if (status != RASTRA_OK) return StatusLine(job.bmp, status);
    if (!bmp.Commit()) return bmp.FailureLine();
  }
  return jpeg.Commit() ? std::string() : jpeg.FailureLine();
}

JobResult MakeThumbnail(const ThumbJob& job, HGLOBAL buffer) {
  JobResult result;
  if (!job.refusal.empty()) {
    result.err = job.refusal;
    return result;
  }
  if (!job.sameAs.empty()) {
    result.ok = true;
    result.err = "rastra: " + job.input + ": same file as " + job.sameAs + ": one thumbnail\n";
    return result;
  }
  if (job.skip) {
    result.ok = true;
    result.out = job.input + ": up to date, " + job.jpeg + "\n";
    return result;
  }
  std::string problem;
  int code = 0;
  std::string path = LibraryPath(job.input);  // on Windows an ASCII spelling of it
  InputFile file;                             // the one open of the input
  const Reader* reader = ReaderForOpenedInput(path.c_str(), &file, &problem, &code);
  if (reader == nullptr) {
    result.err = ProblemLine(job.input, problem, code);
    return result;
  }
  int kind = ThumbKind(*reader);
  if (kind == 0) {
    result.err =
        ProblemLine(job.input, std::string("no thumbnails of ") + reader->name() + " files",
                    RASTRA_INVALID_PARAMETER);
    return result;
  }
  bool jpeg = reader->kind == common::Kind::Jpeg;
  JpegThroughInput stream(file);
  int size[2] = {0, 0}, bitCount = 0, length = 0;
  HBITMAP bitmap =
      TolvaThumbnail(jpeg ? &stream : nullptr, path, kind, size, &bitCount, buffer, &length);
  if (jpeg && stream.usesUndefinedTable()) {
    if (bitmap != nullptr) Tolva_FreeHbitmap(bitmap);
    result.err = ProblemLine(job.input, kUndefinedTableProblem, RASTRA_JPEG_UNSUPPORTED);
    return result;
  }
  if (bitmap != nullptr) {
    bool refuse = false;
    result.err = CheckDecodedWhole(job, *reader, &refuse);
    if (refuse) {
      Tolva_FreeHbitmap(bitmap);
      return result;
    }
  } else {
    bitmap = RetryWithOwnReader(job, file, path, *reader, buffer, size, &length, &result);
  }
  if (bitmap == nullptr) return result;
  int width = size[0], height = size[1];
  BITMAP info = {};
  GetObjectA(bitmap, sizeof info, &info);
  std::string failure = WriteOutputs(job, bitmap, buffer, length);
  Tolva_FreeHbitmap(bitmap);
  result.ok = failure.empty();
  result.err += failure;
  if (result.ok) {
    result.out = job.input + ": " + std::to_string(width) + "x" + std::to_string(height) + " -> " +
                 std::to_string(info.bmWidth) + "x" + std::to_string(info.bmHeight) + ", " +
                 std::to_string(length) + " bytes\n";
  }
  return result;
}

// ---- The contact sheet ----------------------------------------------------------

// The size of a picture as its thumbnail shows it (turned upright): a JPEG's from
// its headers, any other by reading it, through one open of the file. False when
// it cannot be read.
bool PictureSize(const std::string& input, int* width, int* height) {
  std::string problem;
  int code = 0;
  InputFile file;
  const Reader* reader = ReaderForOpenedInput(input.c_str(), &file, &problem, &code);
  if (reader == nullptr) return false;
  if (reader->kind == common::Kind::Jpeg) {
    JpegHeader header;
    std::vector<uint8_t> headers;
    if (ReadJpegHeader(file, &header, &headers) != JpegHeaderEnd::Scan) return false;
    bool swap =
        common::OrientationSwapsSides(common::ExifOrientation(headers.data(), headers.size()));
    *width = swap ? header.height : header.width;
    *height = swap ? header.width : header.height;
    return true;
  }
  LoadedImage image;
  if (reader->read(file, input.c_str(), ReadOptions(), &image) != RASTRA_OK) return false;
  *width = image.width;
  *height = image.height < 0 ? -image.height : image.height;
  return true;
}

// Writes DIR/index.html for the thumbnails made or up to date, in input order;
// the failure line, or empty.
std::string WriteContactSheet(const std::string& folder, const std::vector<ThumbJob>& jobs,
                              const std::vector<bool>& made) {
  std::vector<SheetEntry> entries;
  for (size_t i = 0; i < jobs.size(); i++) {
    SheetEntry entry;
    entry.input = jobs[i].input;
    entry.thumbnail = jobs[i].jpeg;
    if (!made[i] || !jobs[i].sameAs.empty()) continue;  // a second name: shown once
    if (PictureSize(LibraryPath(entry.input), &entry.width, &entry.height))
      entries.push_back(entry);
  }
  std::string page = ContactSheetHtml(folder, entries);
  std::string path = JoinPath(folder, "index.html");
  PendingOutput sheet(path);
  if (!sheet.reserved() || !sheet.Write(page.data(), page.size()) || !sheet.Commit())
    return sheet.FailureLine();
  return "";
}

// ---- Reporting ---------------------------------------------------------------------

// On a terminal, one line that counts the files done and names the last; errors
// interrupt it on lines of their own. Elsewhere one line per file (none with -q).
class BatchReport {
 public:
  BatchReport(size_t total, bool quiet)
      : total_(total), quiet_(quiet), live_(!quiet && StderrIsTerminal() && StdoutIsTerminal()) {}

  void Add(const ThumbJob& job, const JobResult& result) {
    done_++;
    if (!result.ok) failed_++;
    line_.Clear();
    fputs(result.err.c_str(), stderr);
    if (live_) {
      line_.Show("[" + std::to_string(done_) + "/" + std::to_string(total_) + "] ", job.input, "");
    } else if (!quiet_) {
      fputs(result.out.c_str(), stdout);
      fflush(stdout);
    }
  }

  // With -v, one line for each file passed over; the count goes on the closing line.
  void PassedOver(const std::vector<struct PassedOver>& entries, bool list) {
    for (const struct PassedOver& entry : entries) {
      if (entry.counted) skipped_++;
      if (list && !quiet_) printf("%s: skipped, %s\n", entry.path.c_str(), entry.reason.c_str());
    }
  }

  void Finish() {
    line_.Clear();
    std::string skipped =
        std::to_string(skipped_) + (skipped_ == 1 ? " other file skipped" : " other files skipped");
    if (live_) {
      printf("%zu thumbnails made, %zu failed%s\n", done_ - failed_, failed_,
             skipped_ > 0 ? (", " + skipped).c_str() : "");
    } else if (!quiet_ && skipped_ > 0) {
      printf("%s\n", skipped.c_str());
    }
  }

  bool allOk() const { return failed_ == 0; }

 private:
  size_t total_, done_ = 0, failed_ = 0, skipped_ = 0;
  bool quiet_, live_;
  LiveLine line_;  // the count and the last file, redrawn in place
};

// ---- Options -------------------------------------------------------------------------

const char kThumbHelp[] =
    "usage: rastra thumb [OPTIONS] IN...\n"
    "\n"
    "The catalog's thumbnail of each image: at most 96 x 96, a JPEG stream of at most\n"
    "7168 bytes, made exactly as Tolva32 makes it. Every IN is an input (but the\n"
    "tool's own outputs, below); no output is ever written over an input. An output\n"
    "is written under a temporary name in its folder and renamed into place when\n"
    "complete. A JPEG stream that uses a quantisation table it does not define is\n"
    "refused (-13): its picture would depend on the file decoded before it.\n"
    "\n"
    "Where thumbnails go:\n"
    "  (default)             beside each input, as STEM.thumb.jpg\n"
    "  -o, --output-dir=DIR  as DIR/STEM.jpg (DIR must exist, unless --mkdir)\n"
    "  -p, --mkdir           create DIR, and the folders above it, when missing\n"
    "  --output=OUT.jpg      for a single input: this file\n"
    "  When inputs share a stem (X.jpg, X.bmp), the first of them by path takes\n"
    "  STEM (X.bmp: X.jpg), the next its whole name (X.jpg: X.jpg.jpg), then\n"
    "  STEM-2.jpg, STEM-3.jpg, ... Only the inputs of the batch decide: an existing\n"
    "  file at an output name is replaced, or left with --skip-existing.\n"
    "\n"
    "The tool's own outputs are never inputs, whether named (by a glob), listed on\n"
    "stdin or found by -r: files named *.thumb.jpg or *.thumb.bmp, and everything\n"
    "inside the -o folder. So a batch run again over the same inputs writes the\n"
    "same files, byte for byte, and no others.\n"
    "\n"
    "Options:\n"
    "  --bmp                 also write the screen bitmap, as STEM.bmp beside the JPEG\n"
    "  --html                with -o DIR: also DIR/index.html, a contact sheet of the\n"
    "                        thumbnails in input order, each with its file's name,\n"
    "                        size and a link to it (a page that needs no network)\n"
    "  -r, --recursive       a folder among the inputs: the pictures inside it, by\n"
    "                        their content; other files, FIFOs, devices, dangling\n"
    "                        links and links to folders are passed over and counted\n"
    "                        (\"12 other files skipped\"); a file named on the command\n"
    "                        line that is no picture still fails\n"
    "  -                     the only input: read the paths from stdin, one per line\n"
    "  --skip-existing       leave an existing thumbnail unless its input is newer\n"
    "                        by more than 2 seconds (FAT's time resolution)\n"
    "  -j, --jobs=N          N worker processes (default: one per processor)\n"
    "  --strict              refuse a damaged or cut-off JPEG (by default its\n"
    "                        thumbnail shows what can be decoded, the rest grey, with\n"
    "                        \"rastra: FILE: warning: MEANING (CODE); the rest of the\n"
    "                        picture is grey\")\n"
    "  -q, --quiet           print errors and warnings only\n"
    "  -v, --verbose         also list each file passed over, with the reason\n"
    "  -h, --help            this help\n"
    "\n"
    "A failed file does not stop the batch; the exit status is 1 if any failed, 2 for\n"
    "a usage error. A catalog too large for one machine spreads over hosts with GNU\n"
    "parallel, for example:\n"
    "  find /photos -name '*.jpg' | parallel --sshlogin host1,host2,: "
    "rastra thumb -q -o /thumbs {}\n";

enum ThumbOption { kOptBmp = 1000, kOptOutput, kOptSkipExisting, kOptStrict, kOptHtml };

const option kThumbOptions[] = {{"output-dir", required_argument, nullptr, 'o'},
                                {"output", required_argument, nullptr, kOptOutput},
                                {"bmp", no_argument, nullptr, kOptBmp},
                                {"recursive", no_argument, nullptr, 'r'},
                                {"skip-existing", no_argument, nullptr, kOptSkipExisting},
                                {"mkdir", no_argument, nullptr, 'p'},
                                {"strict", no_argument, nullptr, kOptStrict},
                                {"html", no_argument, nullptr, kOptHtml},
                                {"jobs", required_argument, nullptr, 'j'},
                                {"quiet", no_argument, nullptr, 'q'},
                                {"verbose", no_argument, nullptr, 'v'},
                                {"help", no_argument, nullptr, 'h'},
                                {nullptr, 0, nullptr, 0}};

// Parses the options; returns -1 to go on, else the exit status.
int ParseThumb(int argc, char** argv, ThumbSettings* settings) {
  BeginOptions();
  int answer;
  while ((answer = getopt_long(argc, argv, ":o:prj:qvh", kThumbOptions, nullptr)) != -1) {
    switch (answer) {
      case 'o':
        settings->directory = optarg;
        break;
      case kOptOutput:
        settings->output = optarg;
        break;
      case kOptBmp:
        settings->bmp = true;
        break;
      case 'r':
        settings->recursive = true;
        break;
      case 'p':
        settings->makeDirectory = true;
        break;
      case kOptSkipExisting:
        settings->skipExisting = true;
        break;
      case kOptStrict:
        settings->strict = true;
        break;
      case kOptHtml:
        settings->html = true;
        break;
      case 'q':
        settings->quiet = true;
        break;
      case 'v':
        settings->verbose = true;
        break;
      case 'h':
        fputs(kThumbHelp, stdout);
        return kExitOk;
      case 'j':
        if (!ParseIntIn(optarg, 1, 1024, &settings->workers))
          return UsageError("thumb", "-j takes 1 to 1024");
        break;
      default:
        return UsageError("thumb", OptionProblem(answer, argv));
    }
  }
  for (int i = optind; i < argc; i++) settings->inputs.push_back(argv[i]);
  if (settings->inputs.empty()) return UsageError("thumb", "no input files");
  if (!settings->output.empty() && !settings->directory.empty()) {
    return UsageError("thumb", "--output and -o exclude each other");
  }
  if (!settings->output.empty() &&
      (settings->inputs.size() != 1 || settings->recursive || settings->inputs[0] == "-")) {
    return UsageError("thumb", "--output takes exactly one input file (use -o DIR for several)");
  }
  if (settings->html && settings->directory.empty())
    return UsageError("thumb", "--html writes DIR/index.html: it needs -o DIR");
  if (!settings->directory.empty()) {
    PathKind kind = KindOf(settings->directory);
    if (kind == PathKind::Missing && settings->makeDirectory) {
      std::string problem = MakeFolders(settings->directory);
      if (!problem.empty()) {
        ReportProblem(settings->directory, "cannot be created: " + problem,
                      RASTRA_FILE_OPEN_FAILED);
        return kExitFailed;
      }
    } else if (kind == PathKind::Missing) {
      return UsageError("thumb", "-o " + settings->directory + ": does not exist (use --mkdir?)");
    } else if (kind != PathKind::Folder) {
      return UsageError("thumb", "-o " + settings->directory + ": not a folder");
    }
  }
  return -1;
}

}  // namespace

int RunThumb(int argc, char** argv) {
  ThumbSettings settings;
  int exit = ParseThumb(argc, argv, &settings);
  if (exit >= 0) return exit;
  // A worker started by a batch on Windows gets the batch's inputs on stdin and
  // plans the same jobs as its parent.
  WorkerRole role = CurrentWorkerRole();
  BatchInputs selected;
  if (role.count > 0) {
    selected.files = ReadPathList(stdin);
  } else {
    selected = ExpandInputs(settings);
  }
  const std::vector<std::string>& inputs = selected.files;
  std::vector<ThumbJob> jobs = PlanBatch(settings, inputs);
  HGLOBAL buffer = nullptr;
  auto run = [&](size_t i) {
    // Each process makes its own buffer, on its first job.
    if (buffer == nullptr) buffer = Tolva_AllocHbuffer(TOLVA_THUMB_BYTES);
    if (buffer == nullptr) {
      JobResult failed;
      failed.err = StatusLine(jobs[i].input, RASTRA_OUT_OF_MEMORY);
      return failed;
    }
    return MakeThumbnail(jobs[i], buffer);
  };
  if (role.count > 0) {
    ServeJobs(role, jobs.size(), run);
  } else {
    std::string list;
    for (const std::string& input : inputs) list += input + "\n";
    BatchReport report(jobs.size(), settings.quiet);
    report.PassedOver(selected.passedOver, settings.verbose);
    int workers = settings.workers > 0 ? settings.workers : ProcessorCount();
    std::vector<bool> made(jobs.size(), false);
    RunJobs(
        jobs.size(), workers, list, run,
        [&](size_t i, const JobResult& result) {
          made[i] = result.ok;
          report.Add(jobs[i], result);
        },
        [&](size_t i) { return jobs[i].input; },
        [&](size_t i, long process) {
          for (const std::string* output : {&jobs[i].jpeg, &jobs[i].bmp})
            if (!output->empty()) RemoveTemporariesOf(*output, process);
        });
    std::string sheetFailure;
    if (settings.html) sheetFailure = WriteContactSheet(settings.directory, jobs, made);
    fputs(sheetFailure.c_str(), stderr);
    report.Finish();
    exit = report.allOk() && sheetFailure.empty() ? kExitOk : kExitFailed;
  }
  if (buffer != nullptr) Tolva_FreeHbuffer(buffer);
  return role.count > 0 ? kExitOk : exit;
}

}  // namespace rastra_cli
