/* Rastra: an image-processing library over packed DIBs in global memory blocks.
 *
 * Every export is a plain C function with the __stdcall convention on Win32, bound
 * by the ordinal given in its comment (rastra/rastra.def is the export table).
 * Images cross the interface as unlocked movable global memory handles (HGLOBAL);
 * whoever receives a new handle owns it and frees it with GlobalFree.
 * Status codes: 0 for success, negative values for failures (one table for the
 * whole library, named in rastra_status.h, which also gives RastraStatusText for
 * a message). The comments below give the codes as numbers; the names are:
 *   0 RASTRA_OK                   -1 RASTRA_INVALID_PARAMETER    -2 RASTRA_OUT_OF_MEMORY
 *  -3 RASTRA_NO_IMAGE             -4 RASTRA_FILE_OPEN_FAILED     -5 RASTRA_READ_ERROR
 *  -6 RASTRA_WRITE_ERROR         -10 RASTRA_JPEG_NO_SOI         -11 RASTRA_JPEG_UNEXPECTED_MARKER
 * -12 RASTRA_JPEG_EARLY_EOI      -13 RASTRA_JPEG_UNSUPPORTED    -14 RASTRA_JPEG_BAD_HUFFMAN
 * -15 RASTRA_JPEG_COEFFICIENT_TOO_LARGE                         -16 RASTRA_JPEG_CANCELLED
 * -17 RASTRA_JPEG_BUSY           -18 RASTRA_JPEG_DATA_ENDED     -19 RASTRA_JPEG_UNSUPPORTED_PROCESS
 * -20 RASTRA_BMP_BAD_FORMAT      -21 RASTRA_JPEG_GREY_NEEDS_8_BIT
 * -22 RASTRA_NEED_24_BIT         -25 RASTRA_TARGA_BAD_FORMAT    -26 RASTRA_Q0_BAD_FILE
 * -27 RASTRA_HSI_BAD_FILE        -28 RASTRA_HSI_PALETTE         -30 RASTRA_TOO_MANY_COLOURS_256
 * -31 RASTRA_TOO_MANY_COLOURS_16 -35 RASTRA_ICON_BAD_FILE       -40 RASTRA_NEED_8_TO_32_BIT
 * -41 RASTRA_NEED_16_TO_32_BIT   -42 RASTRA_NEED_24_OR_32_BIT   -44 RASTRA_NEED_16_OR_32_BIT
 * -45 RASTRA_NEED_1_TO_8_BIT     -46 RASTRA_NEED_8_OR_24_BIT    -47 RASTRA_NEED_16_OR_24_BIT
 * Colours are COLORREF values, 0x00BBGGRR.
 *
 * Threads. The library takes no locks and owns no threads; its state is per
 * process, shared by every thread: the progress target (RastraSetProcess), the
 * JPEG encoder's sampling, quality, tables and pending comment, the decoder's
 * comment switch, the key colour of Dib24Add, the 3x3 kernel, the mixing masks,
 * the channel layout a call works with, and the JPEG codec itself, whose encoder
 * and decoder share one state and one busy flag: a JPEG call made while an
 * incremental JPEG operation runs is refused with RASTRA_JPEG_BUSY (-17). The
 * flag is a refusal, not a lock. So a multi-threaded caller calls the library from
 * one thread at a time (one thread owns it, or one lock of the caller's is held
 * around every call), runs one JPEG operation at a time per process (an
 * incremental one from JpgCodFirst or JpgDecFirst to its last JpgCodNext or
 * JpgDecNext), and puts work that must run in parallel into separate processes.
 * Progress messages are sent with SendMessageA, on the calling thread.
 */
#ifndef RASTRA_H
#define RASTRA_H

#include <stddef.h>

#include "rastra/win32.h"
#include "rastra_status.h"

/* The library's version: 1.0.4.2. These lines are its one source; the build
 * reads them for the shared library's file names, the pkg-config file, the CMake
 * package, the DLL's version resource and the tool's --version. */
#define RASTRA_VERSION_MAJOR 1
#define RASTRA_VERSION_MINOR 0
#define RASTRA_VERSION_PATCH 4
#define RASTRA_VERSION_BUILD 2
/* One byte per component, as GetVerRastraDll gives it: 0x01000402. */
#define RASTRA_VERSION                                                                         \
  (((unsigned long)RASTRA_VERSION_MAJOR << 24) | ((unsigned long)RASTRA_VERSION_MINOR << 16) | \
   ((unsigned long)RASTRA_VERSION_PATCH << 8) | (unsigned long)RASTRA_VERSION_BUILD)

#define RASTRA_API RASTRA_WINAPI

#include "rastra/names_begin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Image core ------------------------------------------------------------ */

/* @2  The library version, one byte per component: 0x01000402 is 1.0.4.2. */
DWORD RASTRA_API GetVerRastraDll(void);
/* @3  Arms (flag 1: window and identifier stored) or disarms (any other flag)
 *     progress reporting for the next operation that reports progress. Progress is
 *     sent as WM_COMMAND with wParam = identifier and lParam = percent 0..100.
 *     Returns flag. */
int RASTRA_API RastraSetProcess(HWND window, DWORD identifier, int flag);
/* @4  Colour-table entries of a locked header (biClrUsed's low 16 bits, else 2, 16
 *     or 256 by depth; 3 for 16/32-bit images with bit-field masks; 0 otherwise). */
WORD RASTRA_API DibNumColors(const BITMAPINFOHEADER* header);
/* @5  Bytes of the colour area that follows a locked header. */
DWORD RASTRA_API PaletteSize(const BITMAPINFOHEADER* header);
/* @6  The image's biBitCount, or -3 for a null handle or one that cannot be locked. */
int RASTRA_API DibQueryBitCount(HGLOBAL dib);
/* @7  Writes colour-table entry `index` (0..255, below the image's entry count);
 *     1 if written, else 0. The reserved byte is kept. */
int RASTRA_API XPaletteQuad(HGLOBAL dib, int index, COLORREF colour);
/* @190 A new logical palette of the built-in 256-entry halftone palette, or null.
 *      The caller deletes it with DeleteObject. */
HPALETTE RASTRA_API RastraCreatePalette(void);
/* @191 A new zero-filled image of width x height at 1, 4, 8, 16, 24 or 32 bits, or
 *      null. 16- and 32-bit images get biCompression 3 and masks still zero, which
 *      the creator must fill in. Sizes whose block would not fit in 32 bits are
 *      refused. */
HGLOBAL RASTRA_API DibMemAllocEx(int width, int height, int bitCount);

/* ---- Pixel access (top-down coordinates) ----------------------------------- */

/* @201 Reads pixel (x, y) of a 1- to 32-bit image into *colour; 0 or -1. A block
 *      smaller than its header declares counts as an image that cannot be locked. */
int RASTRA_API DibGetPixelColor(HGLOBAL dib, int x, int y, COLORREF* colour);
/* @202 Writes pixel (x, y) of a 16-, 24- or 32-bit image; 0, -1 or -41. */
int RASTRA_API DibSetPixelColor(HGLOBAL dib, int x, int y, COLORREF colour);
/* @211 Fills columns x1..x2 of row y of a 16-, 24- or 32-bit image; 0, -1 or -41.
 *      Nothing is stored when x1 > x2. */
int RASTRA_API DibSetLineColor(HGLOBAL dib, int x1, int x2, int y, COLORREF colour);

/* ---- Window fitting -------------------------------------------------------- */

/* @120 FitWindowToImageEx (window, dib, 1). */
void RASTRA_API FitWindowToImage(HWND window, HGLOBAL dib);
/* @121 Sizes `window` (position and Z order kept) so that its client area is the
 *      image's width x height times `scale`, setting the size up to three times and
 *      measuring the window before each. A null image, one that cannot be locked, or
 *      a scaled size that does not fit in an int leaves the window untouched. */
void RASTRA_API FitWindowToImageEx(HWND window, HGLOBAL dib, int scale);

/* ---- Image files ----------------------------------------------------------- */

/* BMP, Targa and icon files. Readers return a new image or null and store the status
 * through their last pointer; any out pointer may be null (then nothing is stored).
 * The file codes: -4 RASTRA_FILE_OPEN_FAILED, -5 RASTRA_READ_ERROR, -6
 * RASTRA_WRITE_ERROR, -20 RASTRA_BMP_BAD_FORMAT, -25 RASTRA_TARGA_BAD_FORMAT, -35
 * RASTRA_ICON_BAD_FILE; -2 RASTRA_OUT_OF_MEMORY, -22 RASTRA_NEED_24_BIT. */
/* @103 Reads a BMP file of 1, 4, 8, 16, 24 or 32 bits: the file's bytes after
 *      the 14-byte file header, as stored, except that the 12-byte OS/2 header,
 *      the 16- and 64-byte OS/2 2.x headers and the 52- to 124-byte headers
 *      become a 40-byte header (masks moved after it, OS/2 colour triples
 *      widened to RGBQUADs; a colour table that ends where bfOffBits puts the
 *      pixels, shorter than the depth's, is cut there and counted in
 *      biClrUsed). A 16- or 32-bit bit-field image with a channel the library's
 *      operations would misread (widths other than 8, or at 16 bits other than
 *      5, 6 and 8 or more: 10-10-10-2, 11-11-10, 4-4-4-4, a 1-bit channel)
 *      becomes a 32-bit image of masks 0xFF0000, 0xFF00, 0xFF, each channel
 *      scaled by its own width (wider ones keep their top 8 bits, narrower ones
 *      repeat their bits: 1 bit gives 0 or 255, 4 bits 17 v; 5 and 6 bits keep
 *      the value in the top bits), the alpha of a V4/V5 header in the top byte;
 *      *bitCount is then 32. -4 cannot be opened; -5 file header or rest short,
 *      a rest shorter than its header, or an uncompressed file that ends before
 *      the rows it declares; -20 no "BM", another bit count (*bitCount is
 *      stored already) or a header size that is none of 12, 16, 40, 52, 56, 64,
 *      108 and 124; -2 no memory. *width and *height: biWidth and biHeight. */
HGLOBAL RASTRA_API DibReadEx(LPCSTR fileName, int* width, int* height, int* bitCount, int* status);
/* @100 DibReadEx for 24-bit files only: another depth frees the image and gives -22
 *      (*width and *height have been stored by then). */
HGLOBAL RASTRA_API Dib24Read(LPCSTR fileName, int* width, int* height, int* status);
/* @102 Writes the image (w = h = -1, or the whole rectangle: the block as stored after
 *      a file header) or the rectangle x, y, w, h (top-down; for 1 and 4 bits it starts
 *      at the first byte boundary at or after x) as a BMP file. -1 null handle or bad
 *      rectangle; -3 cannot be locked; -20 bit count; -4 cannot create; -6 short write
 *      (the file is left as written). */
int RASTRA_API DibWriteEx(LPCSTR fileName, HGLOBAL dib, int x, int y, int w, int h);
/* @101 DibWriteEx for 24-bit images: -3 null handle or cannot be locked, -22 depth. */
int RASTRA_API Dib24Write(LPCSTR fileName, HGLOBAL dib, int x, int y, int w, int h);
/* @105 Reads an uncompressed 24-bit Targa file (type 2; rows bottom-up, or top-down
 *      with descriptor bit 0x20) into a new 24-bit image. -4 cannot be opened; -5 header
 *      or rows short; -25 another type or depth; -2 no memory or a zero size. */
HGLOBAL RASTRA_API Targa24Read(LPCSTR fileName, int* width, int* height, int* status);
/* @104 Writes a 24-bit image or its rectangle as an uncompressed Targa file, bottom row
 *      first. -1 null handle or bad rectangle, also one wider or taller than 65535
 *      (the header's 16-bit fields); -3 cannot be locked; -22 depth; -4; -6. */
int RASTRA_API Targa24Write(LPCSTR fileName, HGLOBAL dib, int x, int y, int w, int h);
/* @108 Lists an icon or cursor file in 6-byte records (colour count, width, height;
 *      16-bit each) filling at most bufferSize / 6 of them after zeroing the buffer.
 *      Returns the image count (also with a null buffer or size 0), or -4, -5, -35,
 *      or -1 for a negative size. */
int RASTRA_API IcoGetInfo(LPCSTR fileName, void* records, int bufferSize);
/* @111 As IcoGetInfo with 12-byte records: data offset (32-bit), colour count from the
 *      image's own header (2, 16, 256, or 0 for other depths or an unreadable header),
 *      width, height, 0. */
int RASTRA_API IcoGetInfoEx(LPCSTR fileName, void* records, int bufferSize);
/* @109 Reads image `index` of an icon or cursor file as a new image (the icon's
 *      own header as a 40-byte one and its colour table, biHeight halved), and
 *      with a non-null `mask` its transparency mask as a new 1-bit image (black
 *      0, white 1). A bitmap image's own header (40, 52, 56, 108 or 124 bytes)
 *      decides its size and where its colours, rows and mask lie, whatever the
 *      directory's size bytes and byte count say; its data may be of any size a
 *      block holds. PNG images become 32-bit images (blue, green, red, alpha)
 *      of the directory's byte count. -4; -5 a file that ends before the
 *      image's data (the mask's only when it is asked for; a PNG's byte count);
 *      -35 a header of another size, depth or compression, or no width or
 *      height; -1 index; -2 no memory, or an image beyond the 2 GiB - 1 block
 *      limit. */
HGLOBAL RASTRA_API IcoGetData(LPCSTR fileName, int index, int* width, int* height, int* bitCount,
                              int* status, HGLOBAL* mask);

/* Q0, HSI raw and Photo CD readers. Each returns a new 24-bit image (Photo CD: the
 * image the Photo CD library delivers) or null; the out pointers may be null. On
 * failure only *status is written. */
/* @106 Reads a Q0 image: raw RGB rows, top row first, whose "%d %d" width and height
 *      stand in the companion file of the same path with the extension ".IPR" (the
 *      directory ends at the last '\' or '/'). -26 companion missing or unreadable,
 *      or image file shorter than width x height x 3; -4 image file cannot be
 *      opened; -2 no memory, or a size outside 1..32767; -5 a row cannot be read. */
HGLOBAL RASTRA_API Q0Read(LPCSTR fileName, int* width, int* height, int* bitCount, int* status);
/* @107 Reads an HSI raw true-colour file ("mhwanh", big-endian width, height and
 *      colour count 0 in a 32-byte header, then RGB rows, top row first). -4 cannot
 *      be opened; -5 header or row short; -27 no signature or file shorter than the
 *      image; -28 palette file; -2 no memory, or a size outside 1..32767. */
HGLOBAL RASTRA_API RawRead(LPCSTR fileName, int* width, int* height, int* bitCount, int* status);
/* @110 Reads one image of a Photo CD file through PCDLIB32.DLL, loaded for the call
 *      and released before it returns. `resolution` 0..5 is passed on (any other
 *      value as 3); `progress`, when not null, is handed unchanged to PCDsetProgress.
 *      -1 library missing or lacking a function, or a setting or PCDclose failed;
 *      -2 PCDopen failed; -4 PCDreadImageInfo failed; -3 PCDloadImage failed, or
 *      delivered a block that is not a whole DIB. */
HGLOBAL RASTRA_API PcdRead(LPCSTR fileName, int resolution, FARPROC progress, int* width,
                           int* height, int* status);

/* ---- JPEG codec ------------------------------------------------------------ */
/* Encoder settings, read when an encode starts and kept until changed. */
/* @30 Sampling of the colour encoder: 1 (luma 1x1), 2 (2x1) or 4 (2x2); 0 or -1. */
int RASTRA_API JpgCodSetSubsample(int mode);
/* @31 Quality level q + 2 for q of 0..3 (levels 2..5); 0 or -1. */
int RASTRA_API JpgCodSetQ(int q);
/* @32 Quality level 0..5 (0: the tables of JpgCodSetQtable); 0 or -1. */
int RASTRA_API JpgCodSetQEx(int level);
/* @33 Replaces the level-0 luma and chroma tables (64 values 1..255 each, natural
 *     order) and codes all 64 coefficients; 0, or -1 with nothing changed (also for a
 *     null table). */
int RASTRA_API JpgCodSetQtable(const short* luma, const short* chroma);
/* @36 As JpgCodSetQtable; level 0 then codes the first `count` zig-zag positions
 *     (1..64; any other count gives 64). */
int RASTRA_API JpgCodSetQtableEx(const short* luma, const short* chroma, int count);
/* @40 Makes `text` (length bytes, copied) the comment of the next encode, replacing
 *     any pending one; length 0 clears it. A null text, a negative length or one
 *     above 65533 (the segment's 16-bit length would not hold it) leaves no comment. */
void RASTRA_API JpgCodSetComment(const char* text, int length);

/* Encoder. Rectangles are top-down; the colour encoder takes 8- and 24-bit images,
 * the grey (_M) encoder 8-bit images, whose sample is the index itself or, with grey
 * mode 1, the blue byte of its colour-table entry. A rectangle wider or taller than
 * 65535 (the frame header's 16-bit fields) is refused with -1. Out pointers may be
 * null. Status codes: -17 busy (RASTRA_JPEG_BUSY), -3 no image (RASTRA_NO_IMAGE), -1
 * rectangle (RASTRA_INVALID_PARAMETER), -46 / -21 depth (RASTRA_NEED_8_OR_24_BIT,
 * RASTRA_JPEG_GREY_NEEDS_8_BIT), -2 out of memory (RASTRA_OUT_OF_MEMORY; also when the
 * stream outgrows what can be allocated), -15 value too large
 * (RASTRA_JPEG_COEFFICIENT_TOO_LARGE), -16 aborted (RASTRA_JPEG_CANCELLED).
 * The stream block grows as needed and is the caller's on success.
 * From inside a progress message of an encode (the window procedure runs within
 * it), every encoder call is refused with -17 and changes nothing, except
 * JpgCodNext(-1) (JpgCodNext_M(-1) for a grey encode), which returns -16 at once
 * and makes the running encode stop at its next MCU: that encode then frees its
 * block and returns -16 to its own caller. In the last message (100) there is
 * nothing left to abort: -17. */
/* @12 Starts an incremental encode of `mcusPerCall` MCUs per JpgCodNext (-1: all).
 *     Returns the stream block (locked inside the encoder until the encode ends),
 *     or null with *status set. The image stays locked until the encode ends. */
HGLOBAL RASTRA_API JpgCodFirst(HGLOBAL dib, int x, int y, int w, int h, int mcusPerCall,
                               int* status);
/* @13 Continues (flag != -1) or aborts (-1: block freed, -16) the encode started by
 *     JpgCodFirst. 1 when done (*size: stream length), 0 for more, or a code. -1 when
 *     no colour encode is running (a grey one continues with JpgCodNext_M only). */
int RASTRA_API JpgCodNext(int flag, DWORD* size);
/* @14 The input size (w x h x 3 for 24 bits, w x h for 8) of the last encode that
 *     passed its checks and the stream length of the last one-call encode; returns
 *     the stream length. */
DWORD RASTRA_API JpgCodGetStatus(DWORD* inputSize, DWORD* streamSize);
/* @15 The grey twin of JpgCodFirst. */
HGLOBAL RASTRA_API JpgCodFirst_M(HGLOBAL dib, int x, int y, int w, int h, int greyMode,
                                 int mcusPerCall, int* status);
/* @16 The grey twin of JpgCodNext (-1 when no grey encode is running). */
int RASTRA_API JpgCodNext_M(int flag, DWORD* size);
/* @11 Encodes a rectangle into a new block: the block (stream in its first *size
 *     bytes) or null with *status set. */
HGLOBAL RASTRA_API JpgCodMainHGLOBAL(HGLOBAL dib, int x, int y, int w, int h, DWORD* size,
                                     int* status);
/* @18 The grey twin of JpgCodMainHGLOBAL. */
HGLOBAL RASTRA_API JpgCodMainHGLOBAL_M(HGLOBAL dib, int x, int y, int w, int h, int greyMode,
                                       DWORD* size, int* status);
/* @10 Encodes a rectangle into a file (created or truncated once the encode has
 *     succeeded). The last two arguments are ignored. 0, -1 for an empty (or null)
 *     path, an encode's code, -4 when the file cannot be created, -6 when it is not
 *     written in full. */
int RASTRA_API JpgCodMainEx(const char* path, HGLOBAL dib, int x, int y, int w, int h,
                            int reserved1, int reserved2);
/* @17 The grey twin of JpgCodMainEx. */
int RASTRA_API JpgCodMainEx_M(const char* path, HGLOBAL dib, int x, int y, int w, int h,
                              int greyMode);

/* Decoder. Every decode yields a new 24-bit image (grey streams too), which the
 * caller frees with GlobalFree. Status codes: -10 no SOI (RASTRA_JPEG_NO_SOI), -11
 * unexpected marker in the data (RASTRA_JPEG_UNEXPECTED_MARKER; see
 * JpgDecGetLastUexMarker), -12 EOI before the first scan (RASTRA_JPEG_EARLY_EOI), -13
 * invalid or incomplete header (RASTRA_JPEG_UNSUPPORTED; any header failure once the
 * last data has been given), -14 bad Huffman code (RASTRA_JPEG_BAD_HUFFMAN), -19
 * unsupported frame type (RASTRA_JPEG_UNSUPPORTED_PROCESS), -2 out of memory
 * (RASTRA_OUT_OF_MEMORY), -16 aborted (RASTRA_JPEG_CANCELLED), -17 busy
 * (RASTRA_JPEG_BUSY). Out pointers of the whole decodes may be null. Called from inside
 * a progress message of a running decode, every decoder export is refused (-17, or
 * null, 0 or nothing) and changes nothing, except JpgDecNext with -1, which returns
 * -16 and makes the running decode end with -16 once the message returns. */
/* @20 Decodes a whole file; the image, or null with *status set (-4 cannot open,
 *     -5 not read in full). */
HGLOBAL RASTRA_API JpgDecMainEx(LPCSTR path, int* width, int* height, int* status);
/* @21 Decodes the first `size` bytes of a block (copied; the caller keeps it). */
HGLOBAL RASTRA_API JpgDecMainHGLOBAL(HGLOBAL stream, int size, int* width, int* height,
                                     int* status);
/* @22 Takes three values and does nothing. */
void RASTRA_API JpgDecSetNoblock(DWORD a, DWORD b, DWORD c);
/* @23 Starts an incremental decode with a first chunk (copied): 1 done (*image set),
 *     0 more data needed (continue with JpgDecNext), or a code: -17 busy, -3 no
 *     block, -1 negative size, a null out pointer, or a size beyond the block. */
int RASTRA_API JpgDecFirst(HGLOBAL chunk, int size, HGLOBAL* image);
/* @24 Continues with the next chunk (or none); last: 1 no more data will come, 0
 *     more will, -1 abort (-16). 1, 0 or a code as JpgDecFirst; every failure ends the
 *     decode. Without a decode in progress: -3 (-16 for an abort), the busy flag left
 *     alone. A size beyond the block gives -1. */
int RASTRA_API JpgDecNext(HGLOBAL chunk, int size, int last, HGLOBAL* image);
/* @25 The code of the last marker that failed a decode with -11 (0 if none), and the
 *     read offset just after it in *offset when offset is not null. */
WORD RASTRA_API JpgDecGetLastUexMarker(DWORD* offset);
/* Extensions (ordinals above 1000, not among the original exports). */
/* @1020 What ended the reading of the entropy-coded data of the calling thread's last
 *      decode early: 0 when every block was read, -18 (RASTRA_JPEG_DATA_ENDED) when
 *      the data end before the image is complete (the decode still succeeds, every
 *      block after the end mid-grey; a progressive stream that ends between or
 *      inside scans fails with -13 as before), or, after JpgDecMainHGLOBALTolerant,
 *      the code of the fault that ended its reading. */
int RASTRA_API JpgDecGetDamage(void);
/* @1021 JpgDecMainHGLOBAL for pictures as viewers show them: a fault in the
 *      entropy-coded data (-11, -14, -15) or data that end early, between or inside
 *      scans, end the reading instead of the decode; the image holds what was read,
 *      the rest mid-grey (progressive: as the scans so far make it), with status 0,
 *      and *damage (may be null) gets the code of what ended the reading, 0 when
 *      nothing did. Header faults, -2 and -16 fail as in JpgDecMainHGLOBAL. */
HGLOBAL RASTRA_API JpgDecMainHGLOBALTolerant(HGLOBAL stream, int size, int* width, int* height,
                                             int* status, int* damage);
/* @26 Width, height, component count and sampling value of a file; as JpgDecGetSpecEx. */
int RASTRA_API JpgDecGetSpec(LPCSTR path, int* width, int* height, int* components, int* sampling);
/* @27 Reads a file's header: values[0..6] = width, height, components (1, 3 or 4),
 *     sampling value (luma blocks per MCU: 1, 2 or 4; up to 8 for other samplings;
 *     1 for every grey frame; a four-component frame: its first component's
 *     blocks), restart interval, comment count,
 *     file size. 0, -4, -2, -5, -10 or -13; -1 for null values; -17 while an
 *     incremental decode is in progress (it shares the decoder's state). */
int RASTRA_API JpgDecGetSpecEx(LPCSTR path, DWORD* values);
/* @34 Working tables 0 and 1 of the last decode that reached image set-up, natural
 *     order; 1, or 0 (none yet, or a null pointer). */
int RASTRA_API JpgDecGetQtable(WORD* luma, WORD* chroma);
/* @35 Working table 0..3 of the last set-up, natural order: 0; -2 none yet; -1 table
 *     number outside 0..3 or null values; -3 the last stream defined no such table. */
int RASTRA_API JpgDecGetQtableEx(int table, WORD* values);
/* @41 Comments counted by the last decode or JpgDecGetSpecEx, 0 to 5. */
int RASTRA_API JpgDecCommentCounts(void);
/* @42 Frees the stored comments; the count becomes 0. */
void RASTRA_API JpgDecCommentFree(void);
/* @43 Stored comment `index` (a block with the text and a zero byte, owned by the
 *     library), or null (none stored, switch off, index out of range). */
HGLOBAL RASTRA_API JpgDecGetComment(int index);
/* @44 Comment storage on (1) or off (anything else) for the next decodes. */
void RASTRA_API JpgDecGetCommentEnable(int enable);

/* ---- Colour depth and palettes --------------------------------------------- */
/* Every export here returns a new image (or null) and stores the status through its
 * last argument, which may be null. The source is never changed. A block smaller
 * than its header declares counts as an image that cannot be locked (-3). Images of
 * a width or height below 1 cannot be given a result (-2). */
/* @130 A 1-, 4- or 8-bit image expanded to 24 bits through its colour table. -3, -45
 *      another depth, -2. Indices at or beyond the entries the header declares give
 *      black. */
HGLOBAL RASTRA_API IncreaseColor16M(HGLOBAL dib, int* status);
/* @139 A 16- or 32-bit image (read through its channel layout) to 24 bits, bits
 *      truncated or zero-filled. -3, -44 another depth, -2. */
HGLOBAL RASTRA_API DibConvert24bit(HGLOBAL dib, int* status);
/* @140 A 24- or 32-bit image to 16 bits, 5-6-5 with its masks stored. -3, -42, -2. */
HGLOBAL RASTRA_API DibConvert16bit(HGLOBAL dib, int* status);
/* @141 A 16- or 24-bit image to 32 bits, 8-8-8 with its masks stored. -3, -47, -2. */
HGLOBAL RASTRA_API DibConvert32bit(HGLOBAL dib, int* status);
/* @131 A 24- or 32-bit image to 8 bits over a 7 x 6 x 6 cube and four static colours,
 *      with serpentine error diffusion. -3, -42 (any depth other than 24 or 32), -2.
 *      32-bit channels wider than 8 bits are limited to 255 (also @132, @133). */
HGLOBAL RASTRA_API DecreaseColor256(HGLOBAL dib, int* status);
/* @132 As @131 onto the 16 standard colours, a 4-bit image. */
HGLOBAL RASTRA_API DecreaseColor16(HGLOBAL dib, int* status);
/* @133 A 24- or 32-bit image to 8-bit grey (index luminance - 10, at least 10) over
 *      the 20 static colours and a grey ramp of 20..255. -3, -42, -2. */
HGLOBAL RASTRA_API DecreaseColorMono256(HGLOBAL dib, int* status);
/* @134 A 24- or 32-bit image to 8 bits over the halftone palette (the logical palette
 *      of RastraCreatePalette, made once and kept), with an 8 x 8 ordered dither onto
 *      a 6 x 6 x 6 cube. -3, -42, -2. */
HGLOBAL RASTRA_API Decrease256Fast(HGLOBAL dib, int* status);
/* @136 A 24- or 32-bit image to 8 bits over a palette of exactly its colours, in order
 *      of first appearance (bottom row first, left to right). Mode 0 keeps 17 standard
 *      colours at 0-7 and 247-255 and has room for 239 more; mode 1 gives all 256 to
 *      the image. -1 mode (checked first), -3, -42, -2, -30 too many colours. */
HGLOBAL RASTRA_API Decrease256PaletteEx(HGLOBAL dib, int mode, int* status);
/* @135 Decrease256PaletteEx with mode 0. */
HGLOBAL RASTRA_API Decrease256Palette(HGLOBAL dib, int* status);
/* @138 As @136 to 4 bits: mode 0 accepts only the 16 standard colours, mode 1 any 16.
 *      -1, -3, -42, -2, -31 too many colours. */
HGLOBAL RASTRA_API Decrease16PaletteEx(HGLOBAL dib, int mode, int* status);
/* @137 Decrease16PaletteEx with mode 0. */
HGLOBAL RASTRA_API Decrease16Palette(HGLOBAL dib, int* status);

/* ---- Geometry and composition ---------------------------------------------- */
/* @142 A new w x h image of the same depth (8, 16, 24 or 32) from a rectangle, with the
 *      colour table or masks. *status: 0, -3, -1 (coordinates, then the rectangle),
 *      -40 (depth below 8) or -2 (no memory, or a depth the allocator does not make). */
HGLOBAL RASTRA_API Dib24DupEx(HGLOBAL src, int x, int y, int w, int h, int* status);
/* @150 Copies rectangle (x, y, w, h) of an 8-, 16-, 24- or 32-bit image into a w x h
 *      image of the same depth, colour table or masks included; when w x h is the whole
 *      source, x and y play no part. Returns 0, -3, -1 or -40. A destination that is
 *      not w x h pixels is refused with -1 (after the depth check). */
int RASTRA_API Dib24Copy(HGLOBAL dst, HGLOBAL src, int x, int y, int w, int h);
/* @152 Copies rectangle (sx, sy, w, h) to (dx, dy) of an image of the same depth (8,
 *      16, 24 or 32), which may be the source itself; the colour table or masks are
 *      carried too, as far as the destination's colour area holds them.
 *      Returns 0, -3, -1 or -40. */
int RASTRA_API Dib24CopyEx(HGLOBAL dst, int dx, int dy, HGLOBAL src, int sx, int sy, int w, int h);
/* @167 Combines rectangle (sx, sy, w, h) of a 24- or 32-bit image into (dx, dy) of one
 *      of the same depth: rule 0 saturating add, 1 average, 2 overlay of non-black
 *      pixels, 3 saturating subtract (d - s), 4 overlay with the key colour
 *      transparent. 32-bit pixels written get 0 outside their three channels.
 *      Returns 0, -3, -1 or -42. Reports progress. */
int RASTRA_API Dib24Add(HGLOBAL dst, int dx, int dy, HGLOBAL src, int sx, int sy, int w, int h,
                        int rule);
/* @212 Sets the key colour of Dib24Add rule 4 (0x00BBGGRR; the top byte is ignored).
 *      It starts black and lasts for the process. */
void RASTRA_API SetKeyColorDib24Add(COLORREF colour);
/* @154 Turns rectangle (x, y, w, h) of an 8-, 16-, 24- or 32-bit image upside down in
 *      place. Returns 0, -3, -1, -40 or -2 (no row buffer; image unchanged).
 *      Reports progress. */
int RASTRA_API Dib24Flip(HGLOBAL dib, int x, int y, int w, int h);
/* @155 Reverses the rectangle left to right in place. Returns 0, -3, -1 or -40.
 *      Reports progress. */
int RASTRA_API Dib24Mirror(HGLOBAL dib, int x, int y, int w, int h);
/* @164 Turns the rectangle a half turn in place. As Dib24Flip. */
int RASTRA_API Dib24FlipMirror(HGLOBAL dib, int x, int y, int w, int h);
/* @156 A new h x w image of the rectangle turned a quarter turn: direction 0 clockwise,
 *      1 anticlockwise, with the colour table or masks. *status: 0, -1 (a direction
 *      other than 0 or 1, tested before the handle), -3, -1, -40 or -2.
 *      Reports progress. */
HGLOBAL RASTRA_API Dib24Rotate(HGLOBAL dib, int x, int y, int w, int h, int direction, int* status);
/* @151 A new newW x newH image of rectangle (x, y, w, h) of an 8-, 16-, 24- or 32-bit
 *      image by nearest neighbour, with the colour table or masks; newW = w and
 *      newH = h give an exact copy without progress. *status: 0, -1 (newW or newH
 *      below 1, tested before the handle), -3, -1, -40 or -2. Source rows and columns
 *      are held in 16 signed bits: a rectangle taller than 32768 rows, or one reaching
 *      past column 32767 (x + w > 32768), is refused with -1 unless it is copied at
 *      its own size. Reports progress. */
HGLOBAL RASTRA_API Dib24ZoomEx(HGLOBAL dib, int x, int y, int w, int h, int newW, int newH,
                               int* status);
/* @183 As Dib24ZoomEx over the full 32-bit range; with smoothing 1, a 16-, 24- or
 *      32-bit image that does not grow in either direction gets each result pixel
 *      the per-channel mean of the block of ceil(w / newW) x ceil(h / newH) source
 *      pixels at its source position. */
HGLOBAL RASTRA_API Dib24ZoomEx2(HGLOBAL dib, int x, int y, int w, int h, int newW, int newH,
                                int* status, int smoothing);
/* @169 DibMosaicEx for 24-bit images only: *status -22 for any other depth. */
HGLOBAL RASTRA_API Dib24Mosaic(HGLOBAL dib, int x, int y, int w, int h, int s, int* status);
/* @178 A new w x h image of the rectangle of an 8-, 16-, 24- or 32-bit image in square
 *      cells of s pixels from its top-left corner, each the colour of its top-left
 *      pixel; s = 1 is Dib24DupEx. *status: 0, -3, -1, -40, -1 (s < 1) or -2.
 *      Reports progress. */
HGLOBAL RASTRA_API DibMosaicEx(HGLOBAL dib, int x, int y, int w, int h, int s, int* status);
/* @184 As DibMosaicEx with s up to 1024, each cell the per-channel mean of the s x s
 *      source block at its corner (8 bits: the pixel s/2 - 1 right and down of it),
 *      the block walking the image, not the rectangle: at the image's right edge whole
 *      pixels that fit into the row padding count as pixels. */
HGLOBAL RASTRA_API DibMosaicEx2(HGLOBAL dib, int x, int y, int w, int h, int s, int* status);
/* The status pointers of DibBlockMxM .. Dib24Gradation3 below may be null. */
/* @185 A new w x h image of a 16-, 24- or 32-bit rectangle, every pixel replaced by
 *      the maximum (extreme != 0) or minimum (extreme == 0) of the block of image
 *      pixels within `radius` (1..64) of it, clipped by the image, not the rectangle.
 *      kind 0 compares each channel by itself; non-zero compares whole pixels by
 *      luminance, ties keeping the pixel met first (bottom row first, left to right).
 *      *status: 0, -3, -1 (rectangle or radius), -41 or -2. */
HGLOBAL RASTRA_API DibBlockMxM(HGLOBAL dib, int x, int y, int w, int h, int radius, int extreme,
                               int kind, int* status);
/* @182 A new w x 2h image whose memory rows alternate A's rows ay.. and B's rows by..
 *      (rows counted from each image's bottom): even rows from A, odd rows from B.
 *      Both 24-bit or both 32-bit. *status: 0, -3, -1, -42 or -2. */
HGLOBAL RASTRA_API Dib24InterLeave(HGLOBAL a, int ax, int ay, HGLOBAL b, int bx, int by, int w,
                                   int h, int* status);
/* @189 Splits a 24- or 32-bit rectangle into three new images keeping only red, green
 *      or blue; each pointer may be null, and that image is then not kept.
 *      Returns 0, -3, -1, -42 or -2 (nothing stored, nothing kept). */
int RASTRA_API Dib24Separate(HGLOBAL dib, int x, int y, int w, int h, HGLOBAL* red, HGLOBAL* green,
                             HGLOBAL* blue);
/* @214 A copy of a whole 24-bit image keeping the top red/green/blue bits (0..8) of
 *      each channel. *status: 0, -1 (a count outside 0..8, checked first), -3, -22, -2. */
HGLOBAL RASTRA_API DibCutDepth(HGLOBAL dib, int redBits, int greenBits, int blueBits, int* status);
/* @194 A new width x height image at 16, 24 or 32 bits filled with one colour.
 *      *status: 0, -1 (size or depth) or -2. */
HGLOBAL RASTRA_API Dib24Solid(int width, int height, int bitCount, COLORREF colour, int* status);
/* @171 A horizontal gradient from the left colour to the right colour. As Dib24Solid. */
HGLOBAL RASTRA_API Dib24Gradation1(int width, int height, int bitCount, COLORREF left,
                                   COLORREF right, int* status);
/* @172 A vertical gradient from the top colour to the bottom colour. As Dib24Solid. */
HGLOBAL RASTRA_API Dib24Gradation2(int width, int height, int bitCount, COLORREF top,
                                   COLORREF bottom, int* status);
/* @173 A gradient between four corner colours. As Dib24Solid. */
HGLOBAL RASTRA_API Dib24Gradation3(int width, int height, int bitCount, COLORREF topLeft,
                                   COLORREF topRight, COLORREF bottomLeft, COLORREF bottomRight,
                                   int* status);

/* ---- Colour statistics and mapping ----------------------------------------- */
/* The count and status pointers of DibCountColors and DibColorMapEx may be null. */
/* @200 The number of different pixel values of a whole 1-, 4-, 8-, 16-, 24- or 32-bit
 *      image into *count (0 on failure). Palette indices, whole 16-bit words and
 *      24-bit colours count as they are; 32-bit pixels count by their red, green and
 *      blue taken with the masks as 8-bit values, as DibGetPixelColor reads them
 *      (a channel wider than 8 bits contributes its low 8 bits).
 *      Returns 0, -3, -1 (depth) or -2. */
int RASTRA_API DibCountColors(HGLOBAL dib, int* count);
/* @213 Counts the red, green and blue values 0..255 of an 8-, 16-, 24- or 32-bit
 *      rectangle into three arrays of 256 counters, cleared first. Here y counts
 *      memory rows from the image's bottom row. Returns 0, -3, -1 (rectangle, or an
 *      array not writable for 1024 bytes; arrays untouched) or -40. */
int RASTRA_API DibHistgram(HGLOBAL dib, int x, int y, int w, int h, DWORD* red, DWORD* green,
                           DWORD* blue);
/* @188 A new w x h image of an 8-, 16-, 24- or 32-bit rectangle with every channel
 *      value v replaced by map[v] (256 bytes); for 8-bit images only the colour
 *      table is mapped. Channels of 16- and 32-bit images are kept inside their
 *      masks. *status: 0, -3, -1 (rectangle or null map), -40 or -2. */
HGLOBAL RASTRA_API DibColorMapEx(HGLOBAL dib, int x, int y, int w, int h, const BYTE* map,
                                 int* status);

/* ---- Filters and tone ------------------------------------------------------ */

/* Gamma: a new image of the rectangle with every channel through
 * trunc(pow(c / 255, exponent) x 255); an exponent of exactly 1.0 copies. Status:
 * 0; -3, -1 or the depth code of the rectangle check; -1 for an exponent below 0
 * or not a number; -2 when the result cannot be made. */
/* @180 24-bit images only (-22). */
HGLOBAL RASTRA_API Dib24Gamma(HGLOBAL dib, int x, int y, int w, int h, double exponent,
                              int* status);
/* @181 One exponent per channel; 8, 16, 24 or 32 bits (-40). An 8-bit result is a
 *      duplicate of the rectangle whose colour-table entries (as many as its
 *      header declares, at most 256) are corrected; its pixels are unchanged. */
HGLOBAL RASTRA_API DibGammaEx(HGLOBAL dib, int x, int y, int w, int h, double red, double green,
                              double blue, int* status);

/* The 3x3 filters: 24-bit images only (-22); a new 24-bit image of the rectangle.
 * Neighbours outside the rectangle are taken from the centre's row or column, also
 * for rectangles one pixel wide or high. Status: 0, -3, -1, -22, or -2 when the
 * result or a temporary plane cannot be allocated. */
/* @159 Blur with weights 11 (corners), 30 (sides), 81 (centre), shifted right by 8. */
HGLOBAL RASTRA_API Dib24Gausian(HGLOBAL dib, int x, int y, int w, int h, int* status);
/* @160 Mode 0: sharpening as Dib24SharpenEx level 0; modes 1..5: grey edge maps
 *      (Laplacian, emboss, dark lines at all / bright-side / dark-side edges). A
 *      mode outside 0..5 is refused with -1 and no image, after the image checks. */
HGLOBAL RASTRA_API Dib24Sharpen(HGLOBAL dib, int x, int y, int w, int h, int mode, int* status);
/* @161 Adds the luminance Laplacian divided by 8, 6, 4 or 2 (level 0..3; any other
 *      level as 0) to every channel. */
HGLOBAL RASTRA_API Dib24SharpenEx(HGLOBAL dib, int x, int y, int w, int h, int level, int* status);
/* @192 Keeps a pixel's colour where the luminance Laplacian L passes the threshold
 *      (mode 0: |L| > t, 1: L > t, 2: L < -t) and paints the rest white; any other
 *      mode gives an all-white image. */
HGLOBAL RASTRA_API Dib24ColorEdge(HGLOBAL dib, int x, int y, int w, int h, int threshold, int mode,
                                  int* status);

/* Point operations. In place (status returned): */
/* @153 Negative of a 16-, 24- or 32-bit rectangle (-41): bytes XOR 255, or the pixel
 *      XOR the sum of the masks; bits outside the masks keep their value. */
int RASTRA_API Dib24Negative(HGLOBAL dib, int x, int y, int w, int h);
/* @179 Exclusive-or with a COLORREF, reduced to each channel's width at 16 bits;
 *      16, 24, 32 bits (-41). */
int RASTRA_API Dib24XOR(HGLOBAL dib, int x, int y, int w, int h, COLORREF colour);
/* @163 Permutes red, green, blue (mode 1: R B G, 2: G B R, 3: G R B, 4: B R G,
 *      5: B G R); 24 or 32 bits (-42). Mode 0 returns 0 and a mode outside 0..5
 *      returns -1, both before the image is looked at. */
int RASTRA_API Dib24RGBChange(HGLOBAL dib, int mode, int x, int y, int w, int h);

/* New image of the rectangle at the source's depth (24 or 32 bits, else -42; a
 * 32-bit result carries the source's masks, bits outside them 0). Status: 0, -3,
 * -1, -42, -2; -1 also for a bad level, ratio or factor. */
/* @157 c + level x 255 / 100, level -100..100 (checked before the image). */
HGLOBAL RASTRA_API Dib24Brightness(HGLOBAL dib, int x, int y, int w, int h, int level, int* status);
/* @158 c x (100 + level) / 100 - 128 x level / 100, pivot 128, level -100..100
 *      (checked before the image). */
HGLOBAL RASTRA_API Dib24Contrast(HGLOBAL dib, int x, int y, int w, int h, int level, int* status);
/* @168 min(255, c x numerator / denominator); numerator 1..255, denominator >= 1,
 *      checked after the image. */
HGLOBAL RASTRA_API Dib24ToneCtrl(HGLOBAL dib, int x, int y, int w, int h, int numerator,
                                 int denominator, int* status);
/* @193 min(255, trunc(c x factor)) per channel; factors >= 0 (not NaN), checked
 *      after the image. A channel of 0 stays 0, even with an infinite factor. */
HGLOBAL RASTRA_API Dib24ToneCtrlEx(HGLOBAL dib, int x, int y, int w, int h, double red,
                                   double green, double blue, int* status);
/* @166 Every channel halved (c / 2). */
HGLOBAL RASTRA_API Dib24HalfTone(HGLOBAL dib, int x, int y, int w, int h, int* status);
/* @162 Grey (77 R + 150 G + 29 B + 128) / 256; the result is always 24-bit. */
HGLOBAL RASTRA_API Dib24Monochrome(HGLOBAL dib, int x, int y, int w, int h, int* status);

/* The records of the colour range filters, passed by value. */
typedef struct Dib24FilterChannel {
  BYTE low;      /* low bound, inclusive */
  BYTE high;     /* high bound, inclusive */
  BYTE test;     /* 0 no test, 1 keep inside low..high, 2 keep outside */
  BYTE reserved; /* not read */
} Dib24FilterChannel;
typedef struct Dib24FilterParam {
  Dib24FilterChannel red, green, blue;
} Dib24FilterParam;
typedef struct Dib24FilterExParam {
  SHORT kind; /* 257: RGB, clear failing channels; 258: RGB, black unless all pass;
                 514: hue/chroma/value, black unless all pass */
  SHORT low1, high1, test1;
  SHORT low2, high2, test2;
  SHORT low3, high3, test3;
} Dib24FilterExParam;
#ifdef __cplusplus
static_assert(sizeof(Dib24FilterParam) == 12, "Dib24FilterParam is 12 bytes");
static_assert(sizeof(Dib24FilterExParam) == 20, "Dib24FilterExParam is 20 bytes");
static_assert(offsetof(Dib24FilterParam, blue) == 8, "blue group at offset 8");
static_assert(offsetof(Dib24FilterExParam, test3) == 18, "third test code at offset 18");
#endif

/* @203 Integer HSV: hue 0..359 in whole degrees, s = max - min, v = max. */
void RASTRA_API RGB2HSV(int r, int g, int b, int* h, int* s, int* v);
/* @204 s = max - min and v = max. */
void RASTRA_API RGB2SV(int r, int g, int b, int* s, int* v);
/* @205 max(r, g, b). */
int RASTRA_API RGB2V(int r, int g, int b);
/* @206 Back to RGB, each channel limited to 0..255. A hue outside 0..359 is
 *      folded into range first. */
void RASTRA_API HSV2RGB(int h, int s, int v, int* r, int* g, int* b);
/* @210 Hue change of a whole 24-bit image in place: mode 0 sets the hue, 1 sets it
 *      with weaker colour, 2 rotates by hue (-259..359); 0, -1, -3 or -22. */
int RASTRA_API DibModifyHue(HGLOBAL dib, int mode, int hue);
/* @215 The same on a rectangle of a 16-, 24- or 32-bit image, into a new image;
 *      hue 0..359 for every mode. */
HGLOBAL RASTRA_API DibModifyHueEx(HGLOBAL dib, int x, int y, int w, int h, int mode, int hue,
                                  int* status);
/* @165 Colour range filter on red, green and blue of a 24- or 32-bit rectangle,
 *      into a new image; the record is checked first (-1). */
HGLOBAL RASTRA_API Dib24Filter(HGLOBAL dib, int x, int y, int w, int h, Dib24FilterParam param,
                               int* status);
/* @170 Colour range filter by kind (257, 258, 514), into a new image. */
HGLOBAL RASTRA_API Dib24FilterEx(HGLOBAL dib, int x, int y, int w, int h, Dib24FilterExParam param,
                                 int* status);
/* @187 Stores the 3x3 kernel (k0..k2 the row below the pixel in the picture, k6..k8
 *      the row above) and its divisor (0 is stored as 1). Before the first call the
 *      kernel is all zeros with divisor 1, so DibFilter3x3 gives black. */
void RASTRA_API SetFilter3x3(int k0, int k1, int k2, int k3, int k4, int k5, int k6, int k7, int k8,
                             int divisor);
/* @186 Convolves a rectangle of a 16-, 24- or 32-bit image with the stored kernel,
 *      into a new image; neighbours outside the image count as 0. */
HGLOBAL RASTRA_API DibFilter3x3(HGLOBAL dib, int x, int y, int w, int h, int* status);
/* @174 Stores the 3x3 mixing mask (nine ints, top row first). */
void RASTRA_API Dib24Mix3X3SetMask(const int* mask);
/* @175 Stores the 5x5 mixing mask (25 ints, top row first). */
void RASTRA_API Dib24Mix5X5SetMask(const int* mask);
/* @176 Mixing stamp around (x, y) of a 16-, 24- or 32-bit image, in place. */
int RASTRA_API Dib24Mix3X3(HGLOBAL dib, int x, int y);
/* @177 The 5x5 mixing stamp. */
int RASTRA_API Dib24Mix5X5(HGLOBAL dib, int x, int y);

/* ---- Extensions ------------------------------------------------------------
 * Exports the catalog application's table does not have, at ordinals from 1000
 * up, which no export of that table uses. */

/* @1010 The meaning of a status code, as rastra_status.h's RastraStatusText gives
 *       it: a static English text ("unknown status" for a code the library does
 *       not give), never null. Exported by name for callers that bind the library
 *       at run time (Python's ctypes, .NET's P/Invoke, Delphi); C and C++ callers
 *       get the same function inline from rastra_status.h, or this export when
 *       they define RASTRA_STATUS_TEXT_IMPORT before including the headers. */
#ifdef RASTRA_STATUS_TEXT_IMPORT
LPCSTR RASTRA_API RastraStatusText(int status);
#endif
/* @1011 The EXIF orientation of a JPEG file (1 to 8: how the stored picture must
 *       be turned to stand as it was taken, by the turns docs/api.md lists), read
 *       from the first APP1 "Exif" segment before the image data. 1 when the file
 *       has none, or its EXIF block is malformed, or the file cannot be opened or
 *       read; -2 when its first bytes could not be held in memory. */
int RASTRA_API JpgGetOrientationEx(LPCSTR fileName);
/* @1012 The same for a JPEG stream in the first `size` bytes of a global block;
 *       1 also for a null or unlockable block, or a size below 1 (a size past the
 *       block counts as the block's size). */
int RASTRA_API JpgGetOrientationHGLOBAL(HGLOBAL stream, int size);

/* ---- Extension: the streamed thumbnail decode ----
 * Not among the catalog's ordinals: a Rastra.dll may lack it, so callers look it up
 * by name (GetProcAddress) and fall back to JpgDecMainEx and Dib24ZoomEx2. */
/* @1001 Decodes a whole file as JpgDecMainEx does and brings the image within
 *       box x box: an image larger than the box comes back as Dib24ZoomEx2
 *       (smoothing 1) would make it from the full-size image, box on its longer
 *       side and the other side scaled in truncating unsigned arithmetic but never
 *       below 1, without the full-size image ever being made; an image that fits
 *       comes back full size. *width and *height receive the full size; the
 *       statuses, progress messages and comments are those of JpgDecMainEx
 *       followed by Dib24ZoomEx2. A box below 1 is refused (-1). */
HGLOBAL RASTRA_API JpgDecZoomMainEx(LPCSTR path, int box, int* width, int* height, int* status);
/* A caller's source of a JPEG stream: copies up to `bytes` bytes from `offset` of
 * the stream into `buffer` and returns how many (fewer only at the end of the
 * stream, 0 past it), or -1 when they cannot be read. `context` is the caller's. */
typedef int(RASTRA_API* RASTRA_READ_AT)(void* context, DWORD offset, void* buffer, DWORD bytes);
/* @1002 JpgDecZoomMainEx over a stream the caller reads, for a caller that has
 *       the file open already: the same decode of the same bytes, read from offset
 *       0 on in order, in pieces of 1 MiB, never past the end of the image; a
 *       stream that cannot be read gives -5. A null `read` or a box below 1 is
 *       refused (-1). */
HGLOBAL RASTRA_API JpgDecZoomMainRead(RASTRA_READ_AT read, void* context, int box, int* width,
                                      int* height, int* status);

#include "rastra/names_end.h"

#ifdef __cplusplus
}
#endif

#endif /* RASTRA_H */
