/* Rastra status codes and their meanings, for callers of Rastra and Tolva32.
 *
 * Generated from the library's list of codes (rastra/core/status.h) by
 * cmake/StatusHeader.cmake; a test fails when the two differ. Edit the list,
 * then run: cmake -DLIST=rastra/core/status.h -DOUTPUT=include/rastra_status.h
 *           -P cmake/StatusHeader.cmake
 *
 * Every export that reports a status gives 0 for success or one of the negative
 * codes below; the comment of each export in rastra.h says which it can give.
 * The header stands alone (C99, C11, C++) and needs no library.
 */
#ifndef RASTRA_STATUS_H
#define RASTRA_STATUS_H

#define RASTRA_OK 0
#define RASTRA_INVALID_PARAMETER (-1)
#define RASTRA_OUT_OF_MEMORY (-2)
#define RASTRA_NO_IMAGE (-3)
#define RASTRA_FILE_OPEN_FAILED (-4)
#define RASTRA_READ_ERROR (-5)
#define RASTRA_WRITE_ERROR (-6)
#define RASTRA_JPEG_NO_SOI (-10)
#define RASTRA_JPEG_UNEXPECTED_MARKER (-11)
#define RASTRA_JPEG_EARLY_EOI (-12)
#define RASTRA_JPEG_UNSUPPORTED (-13)
#define RASTRA_JPEG_BAD_HUFFMAN (-14)
#define RASTRA_JPEG_COEFFICIENT_TOO_LARGE (-15)
#define RASTRA_JPEG_CANCELLED (-16)
#define RASTRA_JPEG_BUSY (-17)
#define RASTRA_JPEG_DATA_ENDED (-18)
#define RASTRA_JPEG_UNSUPPORTED_PROCESS (-19)
#define RASTRA_BMP_BAD_FORMAT (-20)
#define RASTRA_JPEG_GREY_NEEDS_8_BIT (-21)
#define RASTRA_NEED_24_BIT (-22)
#define RASTRA_TARGA_BAD_FORMAT (-25)
#define RASTRA_Q0_BAD_FILE (-26)
#define RASTRA_HSI_BAD_FILE (-27)
#define RASTRA_HSI_PALETTE (-28)
#define RASTRA_TOO_MANY_COLOURS_256 (-30)
#define RASTRA_TOO_MANY_COLOURS_16 (-31)
#define RASTRA_ICON_BAD_FILE (-35)
#define RASTRA_NEED_8_TO_32_BIT (-40)
#define RASTRA_NEED_16_TO_32_BIT (-41)
#define RASTRA_NEED_24_OR_32_BIT (-42)
#define RASTRA_NEED_16_OR_32_BIT (-44)
#define RASTRA_NEED_1_TO_8_BIT (-45)
#define RASTRA_NEED_8_OR_24_BIT (-46)
#define RASTRA_NEED_16_OR_24_BIT (-47)

/* The meaning of a status code, in English lower case without a full stop, as the
 * rastra program prints it: never null; a value that is not a code gives
 * "unknown status". Rastra exports the same function by name (@1010) for
 * callers that bind it at run time; a C or C++ caller that wants the export in
 * place of this inline form defines RASTRA_STATUS_TEXT_IMPORT, and rastra.h
 * declares it. */
#ifndef RASTRA_STATUS_TEXT_IMPORT
static inline const char *RastraStatusText(int status) {
  switch (status) {
  case RASTRA_OK: return "success";
  case RASTRA_INVALID_PARAMETER: return "invalid parameter";
  case RASTRA_OUT_OF_MEMORY: return "out of memory";
  case RASTRA_NO_IMAGE: return "no image";
  case RASTRA_FILE_OPEN_FAILED: return "file cannot be opened or created";
  case RASTRA_READ_ERROR: return "read error: the file ends before its data";
  case RASTRA_WRITE_ERROR: return "write error";
  case RASTRA_JPEG_NO_SOI: return "not a JPEG stream (no start-of-image marker)";
  case RASTRA_JPEG_UNEXPECTED_MARKER: return "unexpected marker in JPEG data";
  case RASTRA_JPEG_EARLY_EOI: return "JPEG end-of-image before the image data";
  case RASTRA_JPEG_UNSUPPORTED: return "unsupported or incomplete JPEG stream";
  case RASTRA_JPEG_BAD_HUFFMAN: return "invalid Huffman code or run in JPEG data";
  case RASTRA_JPEG_COEFFICIENT_TOO_LARGE: return "JPEG coefficient too large for the Huffman tables";
  case RASTRA_JPEG_CANCELLED: return "JPEG operation cancelled";
  case RASTRA_JPEG_BUSY: return "another JPEG operation is in progress";
  case RASTRA_JPEG_DATA_ENDED: return "the JPEG data end before the image is complete";
  case RASTRA_JPEG_UNSUPPORTED_PROCESS: return "unsupported JPEG coding process";
  case RASTRA_BMP_BAD_FORMAT: return "not a BMP file or unsupported bit count";
  case RASTRA_JPEG_GREY_NEEDS_8_BIT: return "grey JPEG encoding needs an 8-bit image";
  case RASTRA_NEED_24_BIT: return "the image must be 24-bit";
  case RASTRA_TARGA_BAD_FORMAT: return "not an uncompressed 24-bit Targa file";
  case RASTRA_Q0_BAD_FILE: return "Q0 description file missing or image file too short";
  case RASTRA_HSI_BAD_FILE: return "not an HSI raw file or file too short";
  case RASTRA_HSI_PALETTE: return "HSI palette images are not supported";
  case RASTRA_TOO_MANY_COLOURS_256: return "more distinct colours than a 256-colour palette holds";
  case RASTRA_TOO_MANY_COLOURS_16: return "more distinct colours than a 16-colour palette holds";
  case RASTRA_ICON_BAD_FILE: return "not an icon or cursor file";
  case RASTRA_NEED_8_TO_32_BIT: return "the depth must be 8, 16, 24 or 32";
  case RASTRA_NEED_16_TO_32_BIT: return "the depth must be 16, 24 or 32";
  case RASTRA_NEED_24_OR_32_BIT: return "the depth must be 24 or 32";
  case RASTRA_NEED_16_OR_32_BIT: return "the depth must be 16 or 32";
  case RASTRA_NEED_1_TO_8_BIT: return "the depth must be 1, 4 or 8";
  case RASTRA_NEED_8_OR_24_BIT: return "the depth must be 8 or 24";
  case RASTRA_NEED_16_OR_24_BIT: return "the depth must be 16 or 24";
  default: return "unknown status";
  }
}
#endif

#endif /* RASTRA_STATUS_H */
