// The image files the tool reads and writes, as two tables: readers by the kind of
// a file (found from its content, else from its extension), writers by the output
// file's extension. A new format is one more row in a table.
#pragma once

#include <string>
#include <vector>

#include "common/image_kinds.h"
#include "include/rastra.h"

namespace rastra_cli {

class InputFile;

// An image read from a file; the tool owns both handles.
struct LoadedImage {
  HGLOBAL dib = nullptr;
  HGLOBAL mask = nullptr;  // icons and cursors, when asked for
  int width = 0, height = 0, bitCount = 0;
  // JPEG files: what ended the reading of a damaged or cut-off stream (the rest of
  // the image is mid-grey), 0 when nothing did; the EXIF orientation; the EXIF,
  // XMP and ICC segments, for a copy that keeps them.
  int damage = 0;
  int orientation = 1;
  std::vector<unsigned char> metadata;
  // A refusal of the tool's own, in words, when the read failed for it.
  const char* problem = nullptr;

  LoadedImage() = default;
  LoadedImage(const LoadedImage&) = delete;
  LoadedImage& operator=(const LoadedImage&) = delete;
  ~LoadedImage() { Reset(); }
  void Reset();
  // Replaces the image by `other` (a conversion's result), freeing the old one.
  void ReplaceDib(HGLOBAL other);
};

struct ReadOptions {
  int index = 0;          // icons and cursors: the image to read
  bool wantMask = false;  // icons and cursors: read the mask too
};

struct Reader {
  common::Kind kind;
  bool hasImages;  // a directory of images (icons, cursors)
  // Reads the image of `file`, opened as `path`: a JPEG stream through the handle,
  // the other kinds by the name, as the libraries' readers take it. Returns a
  // status; on success `image` holds the image.
  int (*read)(InputFile& file, const char* path, const ReadOptions& options, LoadedImage* image);
  // For `info`: the description from the file's header alone, read through the
  // file opened once, or null to read the image and describe that. Returns a status.
  int (*describe)(InputFile& file, std::string* description);

  // The kind's name, as `info` prints it.
  const char* name() const { return common::KindInfo(kind).name; }
};

// The reader for a file, found through `file`, which it opens (the one open of the
// file: the caller goes on reading through it): by its content ("BM", "mhwanh", a
// JPEG SOI, an icon or cursor directory) or its extension (.tga, .q0, .pcd). Null,
// with the problem in words, for a missing file, a folder, a file that is not a
// regular one (its data is never read: a FIFO would be consumed) and a file of no
// kind this tool reads ("PNG image: not a kind this tool reads").
// `code` is the nearest library code (-4 a file that cannot be opened as one, -1
// a kind the tool does not take).
const Reader* ReaderForOpenedInput(const char* path, InputFile* file, std::string* problem,
                                   int* code);

struct Rectangle {
  int x = 0, y = 0, w = -1, h = -1;  // w = h = -1: the whole image
};

struct WriteOptions {
  Rectangle rect;
  // JPEG output: marker segments to carry after SOI and JFIF (EXIF, XMP, ICC).
  const std::vector<unsigned char>* segments = nullptr;
  // Quality level 0..5. The default, 3, is the level whose quality comes nearest
  // cjpeg's default (quality 75, 4:2:0) on a 12-megapixel photo: 38.4 dB against
  // 38.3 dB, in 1.14 MB against 1.19 MB (bench/jpeg_encode_bench).
  int jpegLevel = 3;
  int jpegSampling = 4;   // 1, 2 or 4
  bool jpegGrey = false;  // the grey encoder, over an 8-bit grey image
  const char* jpegComment = nullptr;
};

struct Writer {
  const char* extension;  // lower case, with the dot
  const char* kind;
  int depth;  // the depth the format takes (0: any the library has)
  int (*write)(const char* path, HGLOBAL dib, const WriteOptions& options);
};

// The writer for an output path's extension, or null.
const Writer* WriterFor(const char* path);
// The extensions that have writers, for messages ("bmp, tga, jpg").
std::string WriterExtensions();

// Brings an image to `depth` bits (1, 4, 8, 16, 24 or 32; 0 leaves it); a status,
// -1 when no export makes that depth from this one. 4 and 8 bits are reductions
// of a 24-bit image, by `reduction` ("256", "grey", "fast" or "exact" for 8 bits,
// "16" or "exact16" for 4; null: error diffusion, "256" or "16").
int ConvertDepth(LoadedImage* image, int depth, const char* reduction);
// Brings an image to 8-bit grey for the grey encoder: an 8-bit image whose colour
// table is grey stays; any other becomes 24-bit, then the grey reduction.
int MakeGrey(LoadedImage* image);
// Whether --reduce knows this name.
bool IsReduction(const char* name);
// Whether the reduction of that name gives `depth` bits.
bool IsReductionTo(const char* name, int depth);

// The failure line of a file the reader refused: StatusLine's, except that a PNG
// with damaged data says so and what is wrong ("PNG: damaged data: bad zlib
// header (-35)"), where the code's text would speak of icons, and that a refusal
// of the tool's own (`image`'s problem) is said in its words.
std::string ReadFailureLine(const Reader& reader, const std::string& file, int status,
                            const LoadedImage* image = nullptr);

// A stream that takes a quantisation table it never defines is refused: the
// decoder would use the previous file's, so its output would depend on what the
// process decoded before (jpeg_segments.h finds it).
constexpr char kUndefinedTableProblem[] = "uses a quantisation table it does not define";

// The warning of a picture shown in part: "rastra: FILE: warning: MEANING (CODE);
// the rest of the picture is grey".
std::string DamageWarningLine(const std::string& file, int damage);

// "KIND WxH N-bit" of a read image (", top-down" for a top-down one).
std::string Describe(const Reader& reader, const LoadedImage& image);

}  // namespace rastra_cli
