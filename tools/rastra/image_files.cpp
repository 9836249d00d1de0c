#include "tools/rastra/image_files.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "common/dib_view.h"
#include "common/exif_orientation.h"
#include "common/orient_dib.h"
#include "tools/rastra/bmp_header.h"
#include "tools/rastra/bmp_rle.h"
#include "tools/rastra/file_system.h"
#include "platform/owners.h"
#include "tools/rastra/input_file.h"
#include "tools/rastra/jpeg_header.h"
#include "tools/rastra/jpeg_segments.h"
#include "tools/rastra/png_image.h"
#include "tools/rastra/report.h"

namespace rastra_cli {

// Clearing the handles lets the destructor run after an explicit Reset without freeing anything
// twice.
void LoadedImage::Reset() {
  if (dib != nullptr) GlobalFree(dib);
  if (mask != nullptr) GlobalFree(mask);
  dib = mask = nullptr;
}

// Takes ownership of the new handle, which must differ from the one held, since that is freed
// first. The depth is read again from the new bitmap; width, height and mask stay as they were, so
// a change of size is the caller's to record.
void LoadedImage::ReplaceDib(HGLOBAL other) {
  if (dib != nullptr) GlobalFree(dib);
  dib = other;
  bitCount = DibQueryBitCount(other);
}

namespace {

// ---- Readers, one per kind ---------------------------------------------------

// Whether the library's operations take the image as it was loaded: DibReadEx
// keeps run-length-encoded and top-down files as stored, and they refuse those.
bool IsPlainBottomUp(HGLOBAL dib) {
  BITMAPINFOHEADER header;
  return common::ReadDibHeader(dib, &header) && header.biHeight > 0 &&
         (header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS);
}

int ReadBmp(InputFile&, const char* path, const ReadOptions&, LoadedImage* image) {
  int status = RASTRA_OK;
  image->dib = DibReadEx(path, &image->width, &image->height, &image->bitCount, &status);
  if (status != RASTRA_OK || IsPlainBottomUp(image->dib)) return status;
  HGLOBAL plain = nullptr;
  status = ToPlainBottomUp(image->dib, &plain);
  if (status != RASTRA_OK) return status;
  image->ReplaceDib(plain);
  if (image->height < 0) image->height = -image->height;
  return RASTRA_OK;
}

int ReadPng(InputFile&, const char* path, const ReadOptions&, LoadedImage* image) {
  image->bitCount = 24;
  return ReadPngImage(path, &image->dib, &image->width, &image->height);
}

int ReadTarga(InputFile&, const char* path, const ReadOptions&, LoadedImage* image) {
  int status = 0;
  image->dib = Targa24Read(path, &image->width, &image->height, &status);
  image->bitCount = 24;
  return status;
}

int ReadIcon(InputFile&, const char* path, const ReadOptions& options, LoadedImage* image) {
  int status = 0;
  image->dib = IcoGetData(path, options.index, &image->width, &image->height, &image->bitCount,
                          &status, options.wantMask ? &image->mask : nullptr);
  return status;
}

int ReadQ0(InputFile&, const char* path, const ReadOptions&, LoadedImage* image) {
  int status = 0;
  image->dib = Q0Read(path, &image->width, &image->height, &image->bitCount, &status);
  return status;
}

int ReadHsi(InputFile&, const char* path, const ReadOptions&, LoadedImage* image) {
  int status = 0;
  image->dib = RawRead(path, &image->width, &image->height, &image->bitCount, &status);
  return status;
}

int ReadPhotoCd(InputFile&, const char* path, const ReadOptions&, LoadedImage* image) {
  int status = 0;
  image->dib =
      PcdRead(path, TOLVA_PHOTO_CD_RESOLUTION, nullptr, &image->width, &image->height, &status);
  if (image->dib != nullptr) image->bitCount = DibQueryBitCount(image->dib);
  return status;
}

// A JPEG file in a movable block, as the memory-block decoder takes it, read
// through the handle a piece at a time up to the end of its stream (its EOI,
// else the end of the file): data after the stream are never read, however
// long. A status.
int ReadJpegIntoBlock(InputFile& file, HGLOBAL* block, int* size) {
  std::vector<uint8_t> bytes;
  StreamEndFinder stream;
  constexpr size_t kPiece = 1 << 20;
  constexpr size_t kLargest = 0x7FFFFFFE;  // the decoder takes an int size
  bool ended = false;
  while (!ended && bytes.size() < kLargest) {
    if (file.AppendAt(bytes.size(), kPiece, &bytes) == 0) break;
    ended = stream.Advance(bytes.data(), bytes.size());
  }
  if (file.readFailed()) return RASTRA_READ_ERROR;
  if (ended) bytes.resize(stream.end());
  if (bytes.size() > kLargest) return RASTRA_OUT_OF_MEMORY;
  *block = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
  if (*block == nullptr) return RASTRA_OUT_OF_MEMORY;
  {
    win32::GlobalLockGuard into(*block);
    if (!into) return RASTRA_OUT_OF_MEMORY;
    if (!bytes.empty()) memcpy(into.data(), bytes.data(), bytes.size());
  }
  *size = int(bytes.size());
  return RASTRA_OK;
}

// The stream is read once, into memory: the table check, the orientation and
// the metadata come from the same bytes the decoder takes. The decode shows what
// it can of a damaged or cut-off stream, the rest mid-grey, and records why.
int ReadJpeg(InputFile& file, const char*, const ReadOptions&, LoadedImage* image) {
  HGLOBAL block = nullptr;
  int size = 0;
  int status = ReadJpegIntoBlock(file, &block, &size);
  win32::OwnedBlock stream(block);
  if (status != RASTRA_OK) return status;
  {
    win32::GlobalLockGuard bytes(stream.get());
    if (!bytes) return RASTRA_OUT_OF_MEMORY;
    const uint8_t* data = static_cast<const uint8_t*>(bytes.data());
    if (UsesUndefinedQuantTable(data, size_t(size))) {
      image->problem = kUndefinedTableProblem;
      return RASTRA_JPEG_UNSUPPORTED;
    }
    image->orientation = common::ExifOrientation(data, size_t(size));
    image->metadata = MetadataSegments(data, size_t(size));
  }
  image->dib = JpgDecMainHGLOBALTolerant(stream.get(), size, &image->width, &image->height, &status,
                                         &image->damage);
  image->bitCount = 24;  // every decode yields a 24-bit image
  if (status == RASTRA_JPEG_UNSUPPORTED || status == RASTRA_JPEG_UNSUPPORTED_PROCESS) {
    win32::GlobalLockGuard bytes(stream.get());
    JpegHeader header;
    size_t end = 0;
    if (bytes)
      ParseJpegHeader(static_cast<const uint8_t*>(bytes.data()), size_t(size), &header, &end);
    image->problem = RefusedFrameProblem(header);
  }
  return status;
}

// Whether the decoder takes a stream that begins with these headers, which end
// with the first scan's header: they are handed to the incremental decode alone,
// which reads them through the same header pass as a whole decode and stops
// before it sets up an image, and the decode is then abandoned. The status is
// the library's reading of a header: 0, -13 for any header it refuses, -2 when
// the copy of the headers cannot be made.
int DecoderTakesHeaders(const std::vector<uint8_t>& headers) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, headers.size());
  if (block == nullptr) return RASTRA_OUT_OF_MEMORY;
  memcpy(GlobalLock(block), headers.data(), headers.size());
  GlobalUnlock(block);
  HGLOBAL image = nullptr;
  int result = JpgDecFirst(block, int(headers.size()), &image);
  GlobalFree(block);
  constexpr int kAbandon = -1;
  if (result == 0) JpgDecNext(nullptr, 0, kAbandon, &image);
  if (image != nullptr) GlobalFree(image);
  if (result >= 0) return RASTRA_OK;
  return result == RASTRA_OUT_OF_MEMORY ? result : RASTRA_JPEG_UNSUPPORTED;
}

// A JPEG file's frame and markers, read without decoding the image and without
// reading past the first scan's header: whatever follows (the coded data,
// trailing bytes) is never read. The library decides whether the headers are a
// stream it decodes; the markers themselves say how it was coded.
int DescribeJpeg(InputFile& file, std::string* description) {
  JpegHeader header;
  std::vector<uint8_t> headers;
  if (ReadJpegHeader(file, &header, &headers) != JpegHeaderEnd::Scan)
    return RASTRA_JPEG_UNSUPPORTED;
  int status = DecoderTakesHeaders(headers);
  if (status == RASTRA_JPEG_UNSUPPORTED && RefusedFrameProblem(header) != nullptr) {
    *description = RefusedFrameProblem(header);  // said in the failure line
    return header.process > 2 ? RASTRA_JPEG_UNSUPPORTED_PROCESS : RASTRA_JPEG_UNSUPPORTED;
  }
  if (status != RASTRA_OK) return status;
  size_t count = header.components.size();
  std::string text = "JPEG " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                     " 24-bit, " + CodingProcessName(header.process) + ", " +
                     std::to_string(count) + (count == 1 ? " component" : " components") + ", " +
                     SamplingName(header.components) +
                     (count == 4 ? (header.adobeTransform == 2 ? ", YCCK" : ", CMYK") : "");
  if (!HasUsualIds(header.components)) {
    text += ", ids";
    for (const JpegComponent& c : header.components) text += " " + std::to_string(c.id);
  }
  text += ", restart interval " + std::to_string(header.restartInterval) + ", " +
          std::to_string(header.comments) + (header.comments == 1 ? " comment" : " comments");
  // Where a file's orientation is looked for, as everywhere else it is read.
  size_t searched = std::min<size_t>(headers.size(), common::kJpegOrientationBytes);
  int orientation = common::ExifOrientation(headers.data(), searched);
  if (orientation > 1)
    text +=
        ", orientation " + std::to_string(orientation) + " (" + OrientationName(orientation) + ")";
  *description = text;
  return RASTRA_OK;
}

// A PNG picture's header, through the file opened once.
int DescribePngFile(InputFile& file, std::string* description) {
  BYTE start[kPngHeaderBytes];
  size_t got = file.ReadAt(0, start, sizeof start);
  return DescribePngHeader(start, got, description);
}

// The tool's reader of each kind, in the registry's order (common/image_kinds.h).
using common::Kind;
constexpr Reader kReaders[] = {
    {Kind::Q0, false, ReadQ0, nullptr},           {Kind::PhotoCd, false, ReadPhotoCd, nullptr},
    {Kind::Bmp, false, ReadBmp, DescribeBmpFile}, {Kind::HsiRaw, false, ReadHsi, nullptr},
    {Kind::Jpeg, false, ReadJpeg, DescribeJpeg},  {Kind::Png, false, ReadPng, DescribePngFile},
    {Kind::Targa, false, ReadTarga, nullptr},     {Kind::Icon, true, ReadIcon, nullptr},
    {Kind::Cursor, true, ReadIcon, nullptr},
};
static_assert(common::FollowsRegistry(kReaders, &common::ImageKind::toolReads),
              "one reader per kind the registry gives the tool, in its order");

const Reader* ReaderOfKind(const common::ImageKind& kind) {
  const Reader& reader = kReaders[size_t(kind.kind)];
  return reader.read != nullptr ? &reader : nullptr;
}

// ---- Writers, one per extension ------------------------------------------------

int WriteBmp(const char* path, HGLOBAL dib, const WriteOptions& options) {
  // The rectangle goes on as given, including w = h = -1 for the whole image; WriteJpeg is the
  // writer that has to resolve it.
  const Rectangle& r = options.rect;
  return DibWriteEx(path, dib, r.x, r.y, r.w, r.h);
}

int WriteTarga(const char* path, HGLOBAL dib, const WriteOptions& options) {
  const Rectangle& r = options.rect;
  return Targa24Write(path, dib, r.x, r.y, r.w, r.h);
}

// The encoder has no "whole image" request: w = h = -1 becomes the image's size.
Rectangle Resolved(HGLOBAL dib, const Rectangle& rect) {
  if (rect.w != -1 || rect.h != -1) return rect;
  Rectangle whole = rect;
  BITMAPINFOHEADER header;
  if (common::ReadDibHeader(dib, &header)) {
    whole.w = header.biWidth;
    whole.h = header.biHeight;
  }
  return whole;
}

// A stream encoded in memory, the segments put in, then written whole.
int WriteJpegWithSegments(const char* path, HGLOBAL dib, const Rectangle& r, bool grey,
                          const std::vector<unsigned char>& segments) {
  DWORD size = 0;
  int status = 0;
  constexpr int kGreyFromColourTable = 1;
  win32::OwnedBlock encoded(
      grey ? JpgCodMainHGLOBAL_M(dib, r.x, r.y, r.w, r.h, kGreyFromColourTable, &size, &status)
           : JpgCodMainHGLOBAL(dib, r.x, r.y, r.w, r.h, &size, &status));
  if (!encoded) return status != RASTRA_OK ? status : RASTRA_OUT_OF_MEMORY;
  ByteVector stream;
  {
    win32::GlobalLockGuard bytes(encoded.get());
    if (!bytes) return RASTRA_OUT_OF_MEMORY;
    const uint8_t* data = static_cast<const uint8_t*>(bytes.data());
    stream.assign(data, data + size);
  }
  if (!InsertSegments(&stream, segments)) return RASTRA_WRITE_ERROR;
  return WriteWholeFile(path, stream.data(), stream.size()) ? RASTRA_OK : RASTRA_WRITE_ERROR;
}

int WriteJpeg(const char* path, HGLOBAL dib, const WriteOptions& options) {
  int status = JpgCodSetQEx(options.jpegLevel);
  if (status == RASTRA_OK) status = JpgCodSetSubsample(options.jpegSampling);
  if (status != RASTRA_OK) return status;
  const char* comment = options.jpegComment;
  if (comment != nullptr) JpgCodSetComment(comment, int(strlen(comment)));
  Rectangle r = Resolved(dib, options.rect);
  constexpr int kGreyFromColourTable = 1;
  bool segments = options.segments != nullptr && !options.segments->empty();
  if (segments) {
    status = WriteJpegWithSegments(path, dib, r, options.jpegGrey, *options.segments);
  } else if (options.jpegGrey) {
    status = JpgCodMainEx_M(path, dib, r.x, r.y, r.w, r.h, kGreyFromColourTable);
  } else {
    status = JpgCodMainEx(path, dib, r.x, r.y, r.w, r.h, 0, 0);
  }
  if (comment != nullptr) JpgCodSetComment("", 0);
  return status;
}

// Each extension must begin with its dot, because WriterExtensions skips the first character.
const Writer kWriters[] = {
    {".bmp", "BMP", 0, WriteBmp},
    {".tga", "Targa", 24, WriteTarga},
    {".jpg", "JPEG", 24, WriteJpeg},
    {".jpeg", "JPEG", 24, WriteJpeg},
};

// ---- Depth steps -------------------------------------------------------------------

struct DepthStep {
  int from[3];  // the depths this step takes (0 ends the list)
  int to;
  HGLOBAL(RASTRA_API* convert)(HGLOBAL dib, int* status);
};
// Two rows lead to 24 bits, so a row with the right target may still lack the source: from 32 to
// 24, FindStep passes the first row and takes the second.
const DepthStep kDepthSteps[] = {
    {{1, 4, 8}, 24, IncreaseColor16M},
    {{16, 32, 0}, 24, DibConvert24bit},
    {{24, 32, 0}, 16, DibConvert16bit},
    {{16, 24, 0}, 32, DibConvert32bit},
};

// Reductions of 24- and 32-bit images to palettes, by the name --reduce gives.
struct Reduction {
  const char* name;
  int depth;
  bool isDefault;  // the one taken for its depth when --reduce is not given
  HGLOBAL(RASTRA_API* reduce)(HGLOBAL dib, int* status);
};
// Each depth here has exactly one default, "256" for 8 bits and "16" for 4. No row gives 1 bit, so
// ConvertDepth answers -1 for that depth unless the image already has it.
const Reduction kReductions[] = {
    {"256", 8, true, DecreaseColor256},  {"grey", 8, false, DecreaseColorMono256},
    {"fast", 8, false, Decrease256Fast}, {"exact", 8, false, Decrease256Palette},
    {"16", 4, true, DecreaseColor16},    {"exact16", 4, false, Decrease16Palette},
};

int Apply(LoadedImage* image, HGLOBAL(RASTRA_API* convert)(HGLOBAL, int*)) {
  int status = RASTRA_OK;
  HGLOBAL converted = convert(image->dib, &status);
  if (converted == nullptr) return status != RASTRA_OK ? status : RASTRA_OUT_OF_MEMORY;
  image->ReplaceDib(converted);
  return RASTRA_OK;
}

// The step from one depth straight to another, or null.
const DepthStep* FindStep(int from, int to) {
  for (const DepthStep& step : kDepthSteps) {
    if (step.to != to) continue;
    for (int f : step.from) {
      // Without the test for 0, an image whose depth is still 0 would match the filler at the end
      // of a list.
      if (f != 0 && f == from) return &step;
    }
  }
  return nullptr;
}

// The reduction --reduce names (or the default of `depth`), if it gives that depth.
const Reduction* FindReduction(const char* name, int depth) {
  for (const Reduction& r : kReductions) {
    // A given name is matched first and its depth checked afterwards, so "grey" asked for 4 bits
    // yields null and does not fall back to the default.
    bool chosen = name == nullptr ? (r.isDefault && r.depth == depth) : strcmp(r.name, name) == 0;
    if (chosen) return r.depth == depth ? &r : nullptr;
  }
  return nullptr;
}

// Kinds this tool does not read, known by their signature, so that the message
// names what the file is rather than blaming another reader.
struct ForeignKind {
  common::Signature signature;
  const char* name;
};
constexpr ForeignKind kForeignKinds[] = {
    {{0, "GIF87a", 6}, "GIF image"},       {{0, "GIF89a", 6}, "GIF image"},
    {{0, "II*\0", 4}, "TIFF image"},       {{0, "MM\0*", 4}, "TIFF image"},
    {{8, "WEBP", 4}, "WebP image"},        {{0, "RIFF", 4}, "RIFF file"},
    {{0, "%PDF", 4}, "PDF document"},      {{0, "8BPS", 4}, "Photoshop image"},
    {{4, "ftyp", 4}, "HEIF or MP4 file"},  {{0, "\0\0\0\x0CjP  ", 8}, "JPEG 2000 image"},
    {{0, "PK\x03\x04", 4}, "zip archive"}, {{0, "qoif", 4}, "QOI image"},
    {{0, "P6\n", 3}, "netpbm image"},
};

const char* ForeignKindOf(const unsigned char* head, size_t got) {
  for (const ForeignKind& k : kForeignKinds) {
    if (common::HasSignature(k.signature, head, got)) return k.name;
  }
  return nullptr;
}

// Enough of a file's start for every signature, ours and the foreign ones.
constexpr size_t HeadBytes() {
  size_t longest = common::kLongestSignature;
  for (const ForeignKind& k : kForeignKinds) {
    size_t end = k.signature.offset + k.signature.length;
    if (end > longest) longest = end;
  }
  return longest;
}

const Reader* ReaderOfHead(const char* path, const unsigned char* head, size_t got,
                           std::string* problem, int* code) {
  if (const common::ImageKind* kind = common::RecogniseKind(path, head, got)) {
    if (const Reader* reader = ReaderOfKind(*kind)) return reader;
  }
  const char* foreign = ForeignKindOf(head, got);
  *problem = std::string(foreign ? foreign : "not an image") + ": not a kind this tool reads";
  *code = RASTRA_INVALID_PARAMETER;
  return nullptr;
}

}  // namespace

const Reader* ReaderForOpenedInput(const char* path, InputFile* file, std::string* problem,
                                   int* code) {
  *code = RASTRA_FILE_OPEN_FAILED;
  *problem = file->Open(path);
  if (!problem->empty()) return nullptr;
  unsigned char head[HeadBytes()] = {};
  size_t got = file->ReadAt(0, head, sizeof head);
  return ReaderOfHead(path, head, got, problem, code);
}

const Writer* WriterFor(const char* path) {
  for (const Writer& w : kWriters) {
    if (common::HasExtension(path, w.extension)) return &w;
  }
  return nullptr;
}

// With the present table this gives "bmp, tga, jpg, jpeg".
std::string WriterExtensions() {
  std::string list;
  for (const Writer& w : kWriters)
    list += (list.empty() ? "" : ", ") + std::string(w.extension + 1);
  return list;
}

int ConvertDepth(LoadedImage* image, int depth, const char* reduction) {
  if (depth == 0 || image->bitCount == depth) return RASTRA_OK;
  if (depth <= 8) {
    // Palettes come from 24- and 32-bit images only.
    const Reduction* r = FindReduction(reduction, depth);
    if (r == nullptr) return RASTRA_INVALID_PARAMETER;
    if (image->bitCount != 24 && image->bitCount != 32) {
      int status = ConvertDepth(image, 24, nullptr);
      if (status != RASTRA_OK) return status;
    }
    return Apply(image, r->reduce);
  }
  if (const DepthStep* step = FindStep(image->bitCount, depth)) return Apply(image, step->convert);
  // 1-, 4- and 8-bit images reach 16 and 32 bits through 24.
  int status = ConvertDepth(image, 24, nullptr);
  return status != RASTRA_OK ? status : ConvertDepth(image, depth, nullptr);
}

namespace {

bool HasGreyColourTable(HGLOBAL dib) {
  common::DibView image(dib);
  if (!image.ok()) return false;
  const RGBQUAD* table = image.colourTable();
  DWORD used = image.header()->biClrUsed;
  DWORD entries = used != 0 && used < 256 ? used : 256;
  bool grey = image.bitCount() == 8 && image.header()->biSize == 40;
  for (DWORD i = 0; grey && i < entries; i++) {
    grey = table[i].rgbRed == table[i].rgbGreen && table[i].rgbGreen == table[i].rgbBlue;
  }
  return grey;
}

}  // namespace

int MakeGrey(LoadedImage* image) {
  if (image->bitCount == 8 && HasGreyColourTable(image->dib)) return RASTRA_OK;
  if (image->bitCount != 24 && image->bitCount != 32) {
    int status = ConvertDepth(image, 24, nullptr);
    if (status != RASTRA_OK) return status;
  }
  return Apply(image, DecreaseColorMono256);
}

std::string DamageWarningLine(const std::string& file, int damage) {
  return "rastra: " + file + ": warning: " + RastraStatusText(damage) + " (" +
         std::to_string(damage) + "); the rest of the picture is grey\n";
}

// False both for an unknown name and for a known one of another depth. IsReduction separates the
// two: "grey" with 4 is false here and true there.
bool IsReductionTo(const char* name, int depth) { return FindReduction(name, depth) != nullptr; }

std::string ReadFailureLine(const Reader& reader, const std::string& file, int status,
                            const LoadedImage* image) {
  if (image != nullptr && image->problem != nullptr)
    return ProblemLine(file, image->problem, status);
  if (reader.kind == common::Kind::Png && status == RASTRA_ICON_BAD_FILE) {
    std::string reason = PngDamage();
    return ProblemLine(file, "PNG: damaged data" + (reason.empty() ? "" : ": " + reason), status);
  }
  return StatusLine(file, status);
}

std::string Describe(const Reader& reader, const LoadedImage& image) {
  int height = image.height < 0 ? -image.height : image.height;
  std::string text = std::string(reader.name()) + " " + std::to_string(image.width) + "x" +
                     std::to_string(height) + " " + std::to_string(image.bitCount) + "-bit";
  if (image.height < 0) text += ", top-down";
  return text;
}

bool IsReduction(const char* name) {
  for (const Reduction& r : kReductions) {
    if (strcmp(r.name, name) == 0) return true;
  }
  return false;
}

}  // namespace rastra_cli
