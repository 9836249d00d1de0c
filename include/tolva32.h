/* Tolva32: the catalog application's support library.
 *
 * Every export is a plain C function with the __stdcall convention on Win32, bound
 * by the ordinal given in its comment (tolva/tolva32.def is the export table). All
 * decoding, encoding and resampling is done by Rastra, which Tolva32 binds by
 * ordinal. Images cross as unlocked global memory handles (hDIB); bitmaps are
 * screen-compatible HBITMAPs the caller deletes with Tolva_FreeHbitmap.
 *
 * Threads: as Rastra (see rastra.h). Thumbnails and JPEG reads run Rastra's JPEG
 * codec and set its encoder settings, which are per process, so while one runs no
 * other JPEG call of the process may (Rastra refuses it with RASTRA_JPEG_BUSY from
 * rastra_status.h); call both libraries from one thread at a time, and use
 * separate processes for thumbnails made in parallel.
 */
#ifndef TOLVA32_H
#define TOLVA32_H

#include "rastra/win32.h"

/* The library's version: 1.0.0.1. These lines are its one source; the build
 * reads them for the shared library's file names, the pkg-config file, the DLL's
 * version resource and Tolva_GetVersion. */
#define TOLVA32_VERSION_MAJOR 1
#define TOLVA32_VERSION_MINOR 0
#define TOLVA32_VERSION_PATCH 0
#define TOLVA32_VERSION_BUILD 1
/* One byte per component, as Tolva_GetVersion gives it: 0x01000001. */
#define TOLVA32_VERSION                                                                          \
  (((unsigned long)TOLVA32_VERSION_MAJOR << 24) | ((unsigned long)TOLVA32_VERSION_MINOR << 16) | \
   ((unsigned long)TOLVA32_VERSION_PATCH << 8) | (unsigned long)TOLVA32_VERSION_BUILD)

#define TOLVA_API RASTRA_WINAPI

#include "rastra/names_begin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Thumbnails --------------------------------------------------------------
 * A thumbnail is a baseline JPEG stream (sampling 4, quality level 3) of at most
 * 7168 bytes of an image reduced to fit 96 x 96. Images larger than that are
 * shrunk by block averaging and sharpened; smaller ones are kept as they are.
 * The encoder settings stay at sampling 4 and level 3 in Rastra afterwards.
 * Image kinds: 1 JPEG, 2 BMP (uncompressed or bit fields only), 3 Targa,
 * 4 Photo CD (resolution 3), 6 Q0, 7 HSI raw, 8 PNG; any other kind makes no
 * thumbnail. PNG pictures of every colour type, depth and interlacing are read
 * as 24-bit images (16-bit samples by their high byte), alpha composited on
 * white; *bitCount receives 24. */
#define TOLVA_KIND_JPEG 1
#define TOLVA_KIND_BMP 2
#define TOLVA_KIND_TARGA 3
#define TOLVA_KIND_PHOTO_CD 4
#define TOLVA_KIND_Q0 6
#define TOLVA_KIND_HSI_RAW 7
#define TOLVA_KIND_PNG 8
/* The Photo CD resolution code thumbnails are read at: 768 x 512, the base image. */
#define TOLVA_PHOTO_CD_RESOLUTION 3

/* Size of the caller's thumbnail buffer, and the longest stream that is a thumbnail. */
#define TOLVA_THUMB_BYTES 7168
/* The largest width and height of a thumbnail. */
#define TOLVA_THUMB_SIZE 96

/* @4  A bitmap of a stored thumbnail stream (`length` bytes at the start of the
 *     block), or null when it does not decode or is wider or taller than 96. The
 *     caller keeps the block. */
HBITMAP TOLVA_API Tolva_ThumbDatToHbm(HGLOBAL stream, int length);
/* @5  Deletes a bitmap made by the thumbnail exports: 0, -1 for a null bitmap, -2
 *     when the deletion failed. */
int TOLVA_API Tolva_FreeHbitmap(HBITMAP bitmap);
/* @6  Reads `fileName` as an image of `kind`, makes its thumbnail and returns its
 *     bitmap; the stream goes to the start of `buffer` and its length to *length.
 *     *width, *height and *bitCount get the image as read, once it has been read;
 *     a JPEG file is stood upright by its EXIF orientation (the thumbnail too), so
 *     a portrait stored sideways reports its width and height exchanged.
 *     *length is 0 on entry and stays 0 on every failure, which returns null with
 *     nothing left allocated: a kind without a reader, a failed read, a BMP with
 *     run-length compression, a failed conversion, resampling, sharpening, turn,
 *     bitmap or encode, a stream longer than 7168 bytes, or a buffer that cannot be
 *     locked or is smaller than the stream. A failure to make the bitmap fails the call as a
 *     whole: the stream is not made or copied. *width, *height and *bitCount may
 *     be null pointers; a null `length` makes no thumbnail. */
HBITMAP TOLVA_API Tolva_CreateThumb(LPCSTR fileName, int kind, int* width, int* height,
                                    int* bitCount, HGLOBAL buffer, int* length);
/* @7  As Tolva_CreateThumb for an image held as 24-bit rows in DIB order (bottom row
 *     first), `bytesPerRow` apart: the padded stride of the width. Null rows or a
 *     bytesPerRow below 1 make no thumbnail; no more rows are copied than the image
 *     of width x height holds. */
HBITMAP TOLVA_API Tolva_CreateThumb2(const BYTE* rows, int bytesPerRow, int width, int height,
                                     HGLOBAL buffer, int* length);

/* ---- Scan buffers --------------------------------------------------------------
 * A scan buffer is rows of pixels laid out as a DIB's pixel area (memory row 0
 * first), each `stride` bytes; for 24-bit data turned into or filled from a DIB the
 * stride must be the DIB stride of the width. Operations return 0, or -1 for an
 * argument they refuse before touching anything; a failed allocation or Rastra call
 * inside the wrapping operations (Zoom24, Mosaic24, Add24) leaves the destination
 * unchanged and still returns 0. Those that work on the rows directly
 * (ImageConv24, Copy, Gamma24, Tone24) refuse with -1 a row of `width` pixels that
 * does not fit in its stride, rather than read or write past the row. */

/* @2  A fixed, zero-filled global block of `size` bytes (its handle is its address),
 *     or null. */
HGLOBAL TOLVA_API Tolva_AllocHbuffer(DWORD size);
/* @3  Frees a block: 0, or -1 for a null handle. */
int TOLVA_API Tolva_FreeHbuffer(HGLOBAL buffer);
/* @10 Reads a JPEG file into a new 24-bit image (bit count 24), or null. */
HGLOBAL TOLVA_API Tolva_vxJpgRead(LPCSTR fileName, int* width, int* height, int* bitCount);
/* @11 Reads a BMP file into a new image, or null (also for run-length compression). */
HGLOBAL TOLVA_API Tolva_vxDibRead(LPCSTR fileName, int* width, int* height, int* bitCount);
/* @12 Reads a file of kind 3 (Targa), 4 (Photo CD), 6 (Q0) or 7 (HSI raw) into a new
 *     image, or null for any other kind or a failed read. */
HGLOBAL TOLVA_API Tolva_vxRgbRead(LPCSTR fileName, int kind, int* width, int* height,
                                  int* bitCount);
/* @20 Copies rows x stride bytes of the image's pixel area into `buffer`, but never
 *     more than the pixel area holds; nothing for a null image or buffer or a rows or
 *     stride below 1. */
void TOLVA_API Tolva_hDIB2Scan0(HGLOBAL dib, int rows, BYTE* buffer, int stride);
/* @21 The same copy from `buffer` into the image's pixel area. */
void TOLVA_API Tolva_Scan02hDIB(HGLOBAL dib, int rows, const BYTE* buffer, int stride);
/* @22 Converts height rows of width pixels of `type` (1, 4, 8 with a colour table of
 *     `count` 0x00RRGGBB entries, an index at or past the count taking entry 0; 15
 *     (5-5-5) and 16 (5-6-5) words, a field widened by repeating its top bits so
 *     that 31 and 63 give 255; 32-bit words) into blue, green, red bytes. -1 for
 *     another type, a missing table or a count below 1, null rows, a stride below 1,
 *     or width pixels that do not fit in a source or destination stride. */
int TOLVA_API Tolva_ImageConv24(int type, int width, int height, const DWORD* colours, int count,
                                const BYTE* source, int sourceStride, BYTE* destination,
                                int destinationStride);
/* @30 Copies rectangle (x, y, w, h) of an 8-, 16-, 24- or 32-bit buffer of
 *     sourceWidth x sourceHeight: destinationStride bytes of each source row from x
 *     on, one destination row each. -1 for null rows, a stride below 1, a rectangle
 *     past the source or with a negative x or y, another bit count, or a
 *     destination stride that reaches past the source row. */
int TOLVA_API Tolva_Copy(int bitCount, const BYTE* source, int sourceStride, BYTE* destination,
                         int destinationStride, int sourceWidth, int sourceHeight, int x, int y,
                         int w, int h);
/* @31 The averaging mosaic of `cellSize` cells of a 24-bit buffer into `destination`
 *     (same size and stride); -1 for null rows, a stride or cell size below 1. */
int TOLVA_API Tolva_Mosaic24(const BYTE* source, BYTE* destination, int stride, int width,
                             int height, int cellSize);
/* @32 Maps the first width x 3 bytes of each row through trunc(255 (i / 255)^gamma)
 *     in place (gamma 1.0: unchanged); results outside 0..255 are clamped (NaN: 0).
 *     -1 for null rows, a stride below 1 or width x 3 bytes past the stride. */
int TOLVA_API Tolva_Gamma24(BYTE* rows, int stride, int width, int height, double gamma);
/* @33 Resamples a 24-bit buffer to destinationWidth x destinationHeight (block
 *     averaging when shrinking); -1 for null rows or a stride below 1. */
int TOLVA_API Tolva_Zoom24(const BYTE* source, int sourceStride, int sourceWidth, int sourceHeight,
                           BYTE* destination, int destinationStride, int destinationWidth,
                           int destinationHeight);
/* @34 Each of the first width x 3 bytes of a row becomes trunc(b x factor) in the
 *     destination; -1 for null rows, a stride below 1, a factor not strictly
 *     between 0 and 1 (NaN included) or width x 3 bytes past the stride. */
int TOLVA_API Tolva_Tone24(const BYTE* source, BYTE* destination, int stride, int width, int height,
                           double factor);
/* @35 Averages rectangle (sx, sy, w, h) of the source buffer into the destination
 *     buffer at (dx, dy) (Dib24Add rule 1); -1 for null rows or a stride below 1. */
int TOLVA_API Tolva_Add24(BYTE* destination, int destinationStride, int destinationWidth,
                          int destinationHeight, int dx, int dy, const BYTE* source,
                          int sourceStride, int sourceWidth, int sourceHeight, int sx, int sy,
                          int w, int h);

/* ---- Desktop chores -------------------------------------------------------------
 * The library's four cursors, the display mode, a file type's registration under
 * HKEY_CLASSES_ROOT and HTML Help. None of them touches images. */

/* Resource identifiers: cursors (32 x 32, 16 colours, hot spot 11, 9) and icon
 * groups (32 x 32 16 colours, 48 x 48 256 colours, 16 x 16 16 colours each). */
#define TOLVA_CURSOR_FIRST 101
#define TOLVA_CURSOR_COUNT 4
#define TOLVA_ICON_FIRST 105
#define TOLVA_ICON_COUNT 5

/* @1  The cursor of resource 101 + index for index 0 to 3, loaded when the library
 *     was attached; null for any other index. The library keeps the handles. */
HCURSOR TOLVA_API Tolva_GetHCursor(int index);
/* @8  The screen's width and height (size[0], size[1]), bits per pixel and, on
 *     systems of the NT family, its refresh rate (0 on other systems). */
void TOLVA_API Tolva_GetDisplaySet(int* size, int* bitsPerPixel, int* refresh);
/* @9  Changes the display mode, and stores it as the lasting setting; a refresh of
 *     0 or less keeps the current rate. 1 if the mode was changed, else 0 (the
 *     display stays as it was). */
int TOLVA_API Tolva_ChangeDisplaySet(int width, int height, int bitsPerPixel, int refresh);
/* @40 Registers a file type: the extension's default value becomes the program
 *     identifier, "<identifier>\shell\open\command" gets the command line and,
 *     when given (not null or empty), the identifier's key the description and
 *     "<identifier>\DefaultIcon" the icon location; all REG_SZ default values.
 *     1 on success; 0 for a null or empty extension, identifier or command, or an
 *     identifier too long for its key paths to fit in 260 characters (both refused
 *     before the registry is touched), or for the first registry call that fails
 *     (values written before it stay written). */
int TOLVA_API Tolva_SetShellOpen(LPCSTR extension, LPCSTR identifier, LPCSTR description,
                                 LPCSTR command, LPCSTR icon);
/* @41 Opens an HTML Help file (HH_DISPLAY_TOPIC, no owner): 1 if a help window was
 *     opened, else 0. The HTML Help control is loaded on first use from the module
 *     its COM registration names, or else "hhctrl.ocx" from the system directory
 *     only; once found it stays loaded, and once not found every later call returns
 *     0 at once. */
int TOLVA_API Tolva_HtmlHelp(LPCSTR path);

/* ---- ID3 tags ------------------------------------------------------------------
 * The 128-byte ID3 version 1 tag at the end of an MP3 file: "TAG", title, artist,
 * album (30 bytes each), year (4), comment (30), genre number (1). Text fields
 * are padded with spaces and carry no terminating zero in the file. */

/* Buffer sizes of Tolva_GetID3Tag: a field and its terminating zero. */
#define TOLVA_ID3_TEXT_BYTES 31
#define TOLVA_ID3_YEAR_BYTES 5

/* @50 Reads the tag of `fileName`: 1 and the fields (each 30 bytes, the year 4,
 *     unchanged with their padding, then a zero) and the genre 0 to 255; 0 when the
 *     file has no tag (its last 128 bytes do not begin with "TAG"; buffers left
 *     as they were); -1 when it cannot be opened. */
int TOLVA_API Tolva_GetID3Tag(LPCSTR fileName, LPSTR title, LPSTR artist, LPSTR album,
                              LPSTR comment, LPSTR year, int* genre);
/* @51 Writes a tag over the file's tag, or appends one when it has none: each text
 *     cut to its field's width and padded with spaces (a null text counts as
 *     empty), the genre's low 8 bits. 1 when written; 0 when the file cannot be
 *     opened for reading and writing, or when the tag could not be written whole
 *     (a full disk, for instance): no success is reported for a failed write. */
int TOLVA_API Tolva_SetID3Tag(LPCSTR fileName, LPCSTR title, LPCSTR artist, LPCSTR album,
                              LPCSTR comment, LPCSTR year, int genre);

/* ---- Extensions ------------------------------------------------------------
 * Exports the catalog application's table does not have, at ordinals from 1000
 * up, which no export of that table uses. */

/* @1010 The library version, one byte per component: 0x01000001 is 1.0.0.1
 *       (TOLVA32_VERSION). */
DWORD TOLVA_API Tolva_GetVersion(void);
/* A caller's source of a stream: copies up to `bytes` bytes from `offset` into
 * `buffer` and returns how many (fewer only at the end of the stream, 0 past it),
 * or -1 when they cannot be read. The same type as Rastra's RASTRA_READ_AT. */
typedef int(TOLVA_API* TOLVA_READ_AT)(void* context, DWORD offset, void* buffer, DWORD bytes);
/* @1011 Tolva_CreateThumb of kind 1 (JPEG) for a stream the caller reads, for a
 *       caller that has the file open already: the same thumbnail, bitmap, out
 *       values and failures, with the stream read through `read` (its EXIF block
 *       from offset 0, then the stream from offset 0 on, in order) instead of a
 *       file opened by name. A null `read` makes no thumbnail. */
HBITMAP TOLVA_API Tolva_CreateJpegThumbRead(TOLVA_READ_AT read, void* context, int* width,
                                            int* height, int* bitCount, HGLOBAL buffer,
                                            int* length);

#include "rastra/names_end.h"

#ifdef __cplusplus
}
#endif

#endif /* TOLVA32_H */
