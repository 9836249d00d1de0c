// rastra thumb: the catalog's thumbnail of image files, made by Tolva32 exactly as
// the catalog application makes it (read, bring to 24 bits, shrink to fit 96 x 96,
// sharpen, screen bitmap, JPEG stream of at most 7168 bytes).
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "include/tolva32.h"
#include "tools/rastra/commands.h"
#include "tools/rastra/image_files.h"
#include "tools/rastra/progress_bar.h"
#include "tools/rastra/report.h"

namespace rastra_cli {
namespace {

constexpr int kThumbBytes = 7168;

// The thumbnail kind of a file, from the kind `info` finds; 0 when the catalog
// makes no thumbnails of it (icons and cursors).
int ThumbKind(const Reader& reader) {
  const struct {
    const char* kind;
    int thumbKind;
  } kinds[] = {{"JPEG", 1}, {"BMP", 2}, {"Targa", 3}, {"Photo CD", 4}, {"Q0", 6}, {"HSI raw", 7}};
  for (const auto& k : kinds) {
    if (strcmp(reader.kind, k.kind) == 0) return k.thumbKind;
  }
  return 0;
}

bool WriteFile(const std::string& path, const BYTE* bytes, int length) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = fwrite(bytes, 1, (size_t)length, file) == (size_t)length;
  return fclose(file) == 0 && written;
}

// The bitmap's pixels as a 24-bit BMP file; a status.
int WriteBitmap(const char* path, HBITMAP bitmap) {
  BITMAP info;
  if (GetObjectA(bitmap, sizeof info, &info) == 0) return -3;
  HGLOBAL dib = DibMemAllocEx(info.bmWidth, info.bmHeight, 24);
  if (dib == nullptr) return -2;
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  BITMAPINFOHEADER query = *header;
  HDC screen = GetDC(nullptr);
  int lines = GetDIBits(screen, bitmap, 0, (UINT)info.bmHeight, reinterpret_cast<BYTE*>(header) + 40,
                        reinterpret_cast<BITMAPINFO*>(&query), DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  GlobalUnlock(dib);
  int status = lines == info.bmHeight ? DibWriteEx(path, dib, 0, 0, info.bmWidth, info.bmHeight) : -3;
  GlobalFree(dib);
  return status;
}

struct ThumbOptions {
  std::vector<const char*> inputs;
  const char* output = nullptr;     // one input: the stream's file
  const char* directory = nullptr;  // several inputs: -o DIR
  const char* bmp = nullptr;        // --bmp OUT.bmp
};

// DIR/NAME.jpg for an input path.
std::string OutputIn(const char* directory, const char* input) {
  std::string name = input;
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return std::string(directory) + "/" + name + ".jpg";
}

bool ThumbOne(const char* input, const std::string& output, const char* bmp, HGLOBAL buffer) {
  const Reader& reader = ReaderFor(input);
  int kind = ThumbKind(reader);
  if (kind == 0) {
    ReportProblem(input, (std::string("no thumbnails of ") + reader.kind + " files").c_str());
    return false;
  }
  int width = 0, height = 0, bitCount = 0, length = 0;
  HBITMAP bitmap = Tolva_CreateThumb(input, kind, &width, &height, &bitCount, buffer, &length);
  if (bitmap == nullptr) {
    // Tolva32 reports no reason: read the file once more to name the problem.
    LoadedImage image;
    int status = reader.read(input, ReadOptions(), &image);
    if (status != 0) {
      ReportStatus(input, status);
    } else {
      ReportProblem(input, "no thumbnail could be made of this image");
    }
    return false;
  }
  BITMAP info = {};
  GetObjectA(bitmap, sizeof info, &info);
  auto* stream = static_cast<BYTE*>(GlobalLock(buffer));
  bool written = WriteFile(output, stream, length);
  GlobalUnlock(buffer);
  int bmpStatus = (written && bmp != nullptr) ? WriteBitmap(bmp, bitmap) : 0;
  Tolva_FreeHbitmap(bitmap);
  if (!written) {
    ReportProblem(output.c_str(), "cannot write the thumbnail");
    return false;
  }
  if (bmpStatus != 0) {
    ReportStatus(bmp, bmpStatus);
    return false;
  }
  printf("%s: %dx%d -> %dx%d, %d bytes\n", input, width, height, (int)info.bmWidth,
         (int)info.bmHeight, length);
  return true;
}

int Usage(const char* message) {
  fprintf(stderr,
          "rastra: %s\nusage: rastra thumb IN OUT.jpg [--bmp OUT.bmp]\n"
          "       rastra thumb IN... -o DIR\n",
          message);
  return 2;
}

// A line of progress over several files, on a terminal only.
void ShowCount(size_t done, size_t total) {
  if (total > 1 && StderrIsTerminal()) {
    fprintf(stderr, "\r[%zu/%zu]%s", done, total, done == total ? "\n" : "");
  }
}

}  // namespace

int RunThumb(int argc, char** argv) {
  ThumbOptions options;
  for (int i = 0; i < argc; i++) {
    if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      options.directory = argv[++i];
    } else if (strcmp(argv[i], "--bmp") == 0 && i + 1 < argc) {
      options.bmp = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return Usage((std::string("unknown option ") + argv[i]).c_str());
    } else {
      options.inputs.push_back(argv[i]);
    }
  }
  if (options.directory == nullptr) {
    if (options.inputs.size() != 2) return Usage("thumb takes IN and OUT.jpg, or -o DIR");
    options.output = options.inputs.back();
    options.inputs.pop_back();
  } else if (options.inputs.empty() || options.bmp != nullptr) {
    return Usage(options.bmp ? "--bmp takes a single input" : "no input files");
  }
  HGLOBAL buffer = Tolva_AllocHbuffer(kThumbBytes);
  if (buffer == nullptr) {
    ReportStatus("thumb", -2);
    return 1;
  }
  bool allWritten = true;
  for (size_t i = 0; i < options.inputs.size(); i++) {
    std::string output = options.directory ? OutputIn(options.directory, options.inputs[i])
                                           : std::string(options.output);
    allWritten = ThumbOne(options.inputs[i], output, options.bmp, buffer) && allWritten;
    ShowCount(i + 1, options.inputs.size());
  }
  Tolva_FreeHbuffer(buffer);
  return allWritten ? 0 : 1;
}

}  // namespace rastra_cli
