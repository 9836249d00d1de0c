// The library-wide status codes: 0 for success, negative ints for failures.
// One list yields both the enum the code uses and the meanings the CLI prints.
#pragma once

#include <stddef.h>

namespace rastra {

// X(name, code, meaning)
#define RASTRA_STATUS_LIST(X)                                                          \
  X(Ok, 0, "success")                                                                  \
  X(InvalidParameter, -1, "invalid parameter")                                         \
  X(OutOfMemory, -2, "out of memory")                                                  \
  X(NoImage, -3, "no image")                                                           \
  X(FileOpenFailed, -4, "file cannot be opened or created")                            \
  X(ReadError, -5, "read error: the file ends before its data")                        \
  X(WriteError, -6, "write error")                                                     \
  X(JpegNoSoi, -10, "not a JPEG stream (no start-of-image marker)")                    \
  X(JpegUnexpectedMarker, -11, "unexpected marker in JPEG data")                       \
  X(JpegEarlyEoi, -12, "JPEG end-of-image before the image data")                      \
  X(JpegUnsupported, -13, "unsupported or incomplete JPEG stream")                     \
  X(JpegBadHuffman, -14, "invalid Huffman code or run in JPEG data")                   \
  X(JpegCoefficientTooLarge, -15, "JPEG coefficient too large for the Huffman tables") \
  X(JpegCancelled, -16, "JPEG operation cancelled")                                    \
  X(JpegBusy, -17, "another JPEG operation is in progress")                            \
  X(JpegDataEnded, -18, "the JPEG data end before the image is complete")              \
  X(JpegUnsupportedProcess, -19, "unsupported JPEG coding process")                    \
  X(BmpBadFormat, -20, "not a BMP file or unsupported bit count")                      \
  X(JpegGreyNeeds8Bit, -21, "grey JPEG encoding needs an 8-bit image")                 \
  X(Need24Bit, -22, "the image must be 24-bit")                                        \
  X(TargaBadFormat, -25, "not an uncompressed 24-bit Targa file")                      \
  X(Q0BadFile, -26, "Q0 description file missing or image file too short")             \
  X(HsiBadFile, -27, "not an HSI raw file or file too short")                          \
  X(HsiPalette, -28, "HSI palette images are not supported")                           \
  X(TooManyColours256, -30, "more distinct colours than a 256-colour palette holds")   \
  X(TooManyColours16, -31, "more distinct colours than a 16-colour palette holds")     \
  X(IconBadFile, -35, "not an icon or cursor file")                                    \
  X(Need8to32Bit, -40, "the depth must be 8, 16, 24 or 32")                            \
  X(Need16to32Bit, -41, "the depth must be 16, 24 or 32")                              \
  X(Need24or32Bit, -42, "the depth must be 24 or 32")                                  \
  X(Need16or32Bit, -44, "the depth must be 16 or 32")                                  \
  X(Need1to8Bit, -45, "the depth must be 1, 4 or 8")                                   \
  X(Need8or24Bit, -46, "the depth must be 8 or 24")                                    \
  X(Need16or24Bit, -47, "the depth must be 16 or 24")

enum Status : int {
#define RASTRA_STATUS_ENUM(name, code, meaning) name = code,
  RASTRA_STATUS_LIST(RASTRA_STATUS_ENUM)
#undef RASTRA_STATUS_ENUM
};

// The meaning of a status code, or null for a value that is not one.
constexpr const char* StatusMeaning(int code) {
#define RASTRA_STATUS_CASE(name, value, meaning) \
  if (code == (value)) return meaning;
  RASTRA_STATUS_LIST(RASTRA_STATUS_CASE)
#undef RASTRA_STATUS_CASE
  return nullptr;
}

// Every export that reports through an `int* status` goes through these two: the
// pointer is the caller's and may be null, and a null one is simply not written
// (the caller asked not to be told), rather than crashing the caller's process.
// The readers' other out-ints (width, height, bit count) follow the same rule and
// are stored through StoreStatus too.
inline void StoreStatus(int* status, int code) {
  if (status != nullptr) *status = code;
}

// The failure path of an export that returns a new image: the code stored, no image.
// Returns nullptr_t so that it converts to whatever handle type the export returns.
inline decltype(nullptr) FailWith(int* status, int code) {
  StoreStatus(status, code);
  return nullptr;
}

}  // namespace rastra
