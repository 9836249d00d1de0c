// PNG pictures for the tool, through the libraries' PNG wrapper (stb_image).
#include "tools/rastra/png_image.h"

#include <stdio.h>

#include "common/png_decode.h"

namespace rastra_cli {
namespace {

// Reads up to `size` bytes from the start of a file: how many, or
// RASTRA_FILE_OPEN_FAILED.
long ReadStart(const char* path, BYTE* buffer, size_t size) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return RASTRA_FILE_OPEN_FAILED;
  size_t got = fread(buffer, 1, size, file);
  fclose(file);
  return long(got);
}

// The reason of the last refusal as damaged; the tool reads one file at a time.
std::string g_damage;

}  // namespace

bool IsPngFile(const char* path) {
  BYTE start[common::kPngSignatureSize];
  long got = ReadStart(path, start, sizeof start);
  return got > 0 && common::HasPngSignature(start, size_t(got));
}

int ReadPngImage(const char* path, HGLOBAL* dib, int* width, int* height) {
  int status = RASTRA_OK;
  const char* reason = nullptr;
  *dib = common::ReadPngPicture(path, width, height, &status, &reason);
  g_damage = reason != nullptr ? reason : "";
  return status;
}

std::string PngDamage() { return g_damage; }

int DescribePng(const char* path, std::string* description) {
  BYTE start[kPngHeaderBytes];
  long got = ReadStart(path, start, sizeof start);
  if (got < 0) return int(got);
  return DescribePngHeader(start, size_t(got), description);
}

int DescribePngHeader(const BYTE* start, size_t got, std::string* description) {
  if (!common::HasPngSignature(start, got)) return RASTRA_BMP_BAD_FORMAT;
  if (got < kPngHeaderBytes) return RASTRA_READ_ERROR;
  common::PngHeader header;
  if (!common::ReadPngHeader(start, got, &header)) {
    g_damage = "no valid IHDR chunk after the signature";
    return RASTRA_ICON_BAD_FILE;
  }
  *description = "PNG " + std::to_string(header.width) + "x" + std::to_string(header.height) + " " +
                 common::PngColourTypeName(header.colourType) + " " +
                 std::to_string(header.bitDepth) + "-bit" +
                 (header.interlaced ? ", interlaced" : "");
  return RASTRA_OK;
}

}  // namespace rastra_cli
