// JPEG encoder: the input picks the image (size, depth, pixels, colour table), the
// rectangle, the settings (sampling, level, level-0 tables and their count, a
// comment) and the way it is encoded (whole, into a file, or step by step with a
// count per call, an abort at some step, and calls back in from the progress
// messages). Every call gets a status; every stream made must decode in
// libjpeg-turbo to the rectangle's size, and in our own decoder.
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

#include <vector>

#include "fuzz/fuzz_support.h"

using namespace rastra_fuzz;

namespace {

constexpr int kMaxSide = 160;

HGLOBAL MakeImage(ByteReader& in) {
  static const int kDepths[] = {8, 24, 8, 24, 1, 4, 16, 32};
  const int width = 1 + (int)in.Below(kMaxSide), height = 1 + (int)in.Below(kMaxSide);
  const int bitCount = kDepths[in.Below(8)];
  HGLOBAL dib = DibMemAllocEx(width, height, bitCount);
  if (dib == nullptr) return nullptr;
  BYTE* bytes = static_cast<BYTE*>(GlobalLock(dib));
  const SIZE_T size = GlobalSize(dib);
  // The header stays as made; the colour table and pixels come from the input,
  // repeated with a step so that large images are not all one colour.
  const SIZE_T start = 40;
  const size_t seedLength = in.Left() < 512 ? in.Left() : 512;
  const uint8_t* seed = in.Rest();
  uint8_t step = in.Byte();
  for (SIZE_T i = start; i < size; i++) {
    bytes[i] = seedLength > 0 ? (uint8_t)(seed[i % seedLength] + step * (i / seedLength))
                              : (uint8_t)(i * 7);
  }
  in.Skip(seedLength);
  GlobalUnlock(dib);
  return dib;
}

// Every setting is first put back to its value at load, so that an input replays
// alike whatever ran before it; then the input may change it.
void ChooseSettings(ByteReader& in) {
  static const int kSamplings[] = {1, 2, 4, 4, 0, 3, -1, 5};
  short ones[64];
  for (short& v : ones) v = 1;
  JpgCodSetQtable(ones, ones);
  JpgCodSetSubsample(4);
  JpgCodSetQEx(4);
  JpgCodSetSubsample(kSamplings[in.Below(8)]);
  JpgCodSetQEx(in.Chance(7) ? (int)in.Below(6) : in.Int(10));
  short luma[64], chroma[64];
  for (int i = 0; i < 64; i++) {
    luma[i] = in.Chance(7) ? (short)(1 + in.Byte()) : (short)in.Word();
    chroma[i] = in.Chance(7) ? (short)(1 + in.Byte()) : (short)in.Word();
  }
  JpgCodSetQtableEx(in.Chance(7) ? luma : nullptr, chroma, in.Chance(4) ? 64 : in.Int(70));
  JpgCodSetComment(nullptr, 0);
  if (in.Chance(3)) {
    // As long as the longest comment, so that any length the call accepts is
    // inside it; longer ones are refused unread.
    static char text[65536];
    int length = (int)in.Below(400);
    for (int i = 0; i < length; i++) text[i] = (char)in.Byte();
    JpgCodSetComment(text, in.Chance(7) ? length : in.Int(70000));
  }
}

struct Rect {
  int x, y, w, h;
};

Rect ChooseRect(ByteReader& in, HGLOBAL dib) {
  const BITMAPINFOHEADER* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
  const int width = header->biWidth, height = header->biHeight;
  GlobalUnlock(dib);
  if (in.Chance(6)) return {0, 0, width, height};
  if (in.Chance(6)) {
    int x = (int)in.Below(width), y = (int)in.Below(height);
    return {x, y, 1 + (int)in.Below(width - x), 1 + (int)in.Below(height - y)};
  }
  return {in.Int(width), in.Int(height), in.Int(width), in.Int(height)};
}

// ---- libjpeg-turbo as the judge ----

struct Judge {
  jpeg_error_mgr manager;
  jmp_buf escape;
};

void JudgeExit(j_common_ptr info) { longjmp(reinterpret_cast<Judge*>(info->err)->escape, 1); }
void JudgeMessage(j_common_ptr info, int level) {
  if (level < 0) longjmp(reinterpret_cast<Judge*>(info->err)->escape, 1);  // warnings too
}

void ExpectDecodes(const std::vector<uint8_t>& stream, const Rect& rect, bool grey) {
  jpeg_decompress_struct info;
  Judge judge;
  info.err = jpeg_std_error(&judge.manager);
  judge.manager.error_exit = JudgeExit;
  judge.manager.emit_message = JudgeMessage;
  if (setjmp(judge.escape)) {
    char message[JMSG_LENGTH_MAX];
    judge.manager.format_message(reinterpret_cast<j_common_ptr>(&info), message);
    fprintf(stderr, "libjpeg-turbo refuses the stream: %s\n", message);
    abort();
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, stream.data(), (unsigned long)stream.size());
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  if ((int)info.output_width != rect.w || (int)info.output_height != rect.h ||
      info.output_components != (grey ? 1 : 3)) {
    fprintf(stderr, "decoded %ux%u x%d, encoded %dx%d\n", info.output_width, info.output_height,
            info.output_components, rect.w, rect.h);
    abort();
  }
  std::vector<JSAMPLE> row((size_t)info.output_width * info.output_components);
  uint32_t sum = 0;
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    for (JSAMPLE v : row) sum = sum * 31 + v;
  }
  g_touchSink = sum;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);

  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, stream.size());
  memcpy(GlobalLock(block), stream.data(), stream.size());
  GlobalUnlock(block);
  int width = 0, height = 0, status = 0;
  HGLOBAL image = JpgDecMainHGLOBAL(block, (int)stream.size(), &width, &height, &status);
  GlobalFree(block);
  if (image == nullptr || width != rect.w || height != rect.h) {
    fprintf(stderr, "our decoder: status %d, %dx%d\n", status, width, height);
    abort();
  }
  TouchBlock(image);
  GlobalFree(image);
  JpgDecCommentFree();
}

std::vector<uint8_t> StreamOf(HGLOBAL block, DWORD size) {
  if (size > GlobalSize(block)) abort();
  TouchBlock(block);
  const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  std::vector<uint8_t> stream(bytes, bytes + size);
  GlobalUnlock(block);
  return stream;
}

// ---- Calls back in from progress messages ----

struct Reentry {
  ByteReader* in = nullptr;
  HGLOBAL dib = nullptr;
  bool grey = false;
  int messages = 0;
};
Reentry reentry;

LRESULT CALLBACK Procedure(HWND, UINT message, WPARAM, LPARAM) {
  if (message != WM_COMMAND || reentry.in == nullptr || reentry.messages++ > 64) return 0;
  ByteReader& in = *reentry.in;
  DWORD size;
  int status = 0;
  int result = 0;
  HGLOBAL block = nullptr;
  switch (in.Below(8)) {
    case 0:
      result = (reentry.grey ? JpgCodNext_M : JpgCodNext)(-1, &size);
      if (result != -16 && result != -17) abort();
      return 0;
    case 1: {
      const int flag = in.Int(3);
      result = (in.Chance(4) ? JpgCodNext_M : JpgCodNext)(flag, &size);
      if (flag == -1 && result == -16) return 0;
      break;
    }
    case 2:
      block = JpgCodFirst(reentry.dib, 0, 0, 1, 1, -1, &status);
      result = status;
      break;
    case 3:
      block = JpgCodMainHGLOBAL_M(reentry.dib, 0, 0, 1, 1, 0, &size, &status);
      result = status;
      break;
    case 4:
      JpgCodSetQEx((int)in.Below(6));  // settings may change: later encodes use them
      return 0;
    default:
      return 0;
  }
  if (block != nullptr || (result != -17 && result != -1)) {
    fprintf(stderr, "a call from a progress message got %d\n", result);
    abort();
  }
  return 0;
}

HWND ProgressWindow() {
  static HWND window = PlatformTestCreateWindow(Procedure);
  return window;
}

// ---- The ways to encode ----

enum class Way { Block, File, Steps };

int EncodeSteps(ByteReader& in, HGLOBAL dib, const Rect& r, bool grey, int greyMode,
                std::vector<uint8_t>* stream) {
  const int perCall = in.Chance(6) ? 1 + (int)in.Below(40) : in.Int(4);
  const int abortAt = in.Chance(2) ? (int)in.Below(20) : -1;
  int status = 0;
  HGLOBAL block = grey ? JpgCodFirst_M(dib, r.x, r.y, r.w, r.h, greyMode, perCall, &status)
                       : JpgCodFirst(dib, r.x, r.y, r.w, r.h, perCall, &status);
  if (block == nullptr) return status;
  int (*next)(int, DWORD*) = grey ? JpgCodNext_M : JpgCodNext;
  DWORD size = 0;
  int result = 0;
  // A count below 1 never ends: such an encode is aborted after a few calls.
  for (int call = 0; result == 0; call++) {
    result = next(call == abortAt || call > 5000 ? -1 : 0, &size);
  }
  if (result != 1) {
    if (GlobalFlags(block) != GMEM_INVALID_HANDLE) abort();  // a failed encode frees its block
    return result;
  }
  *stream = StreamOf(block, size);
  GlobalFree(block);
  return 0;
}

int Encode(ByteReader& in, HGLOBAL dib, const Rect& r, bool grey, int greyMode, Way way,
           std::vector<uint8_t>* stream) {
  DWORD size = 0;
  int status = 0;
  if (way == Way::Steps) return EncodeSteps(in, dib, r, grey, greyMode, stream);
  if (way == Way::File) {
    static const std::string path = ScratchPath(".jpg");
    int result = grey ? JpgCodMainEx_M(path.c_str(), dib, r.x, r.y, r.w, r.h, greyMode)
                      : JpgCodMainEx(path.c_str(), dib, r.x, r.y, r.w, r.h, 0, 0);
    if (result == 0) {
      FILE* file = fopen(path.c_str(), "rb");
      if (file == nullptr) abort();
      uint8_t chunk[4096];
      size_t got;
      while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        stream->insert(stream->end(), chunk, chunk + got);
      fclose(file);
    }
    remove(path.c_str());
    return result;
  }
  HGLOBAL block = grey ? JpgCodMainHGLOBAL_M(dib, r.x, r.y, r.w, r.h, greyMode, &size, &status)
                       : JpgCodMainHGLOBAL(dib, r.x, r.y, r.w, r.h, &size, &status);
  if ((block == nullptr) == (status == 0)) abort();
  if (block == nullptr) return status;
  *stream = StreamOf(block, size);
  GlobalFree(block);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  LeakCheck leaks;
  ByteReader in(data, size);
  ChooseSettings(in);
  HGLOBAL dib = MakeImage(in);
  if (dib == nullptr) return 0;
  const int encodes = 1 + (int)in.Below(3);
  for (int i = 0; i < encodes; i++) {
    const Rect r = ChooseRect(in, dib);
    const bool grey = in.Chance(3);
    const int greyMode = in.Chance(4) ? 1 : in.Int(2);
    const Way way = static_cast<Way>(in.Below(3));
    reentry = {};
    if (in.Chance(3)) {
      reentry = {&in, dib, grey, 0};
      RastraSetProcess(ProgressWindow(), 1, 1);
    }
    std::vector<uint8_t> stream;
    int status = Encode(in, dib, r, grey, greyMode, way, &stream);
    RastraSetProcess(nullptr, 0, 0);
    reentry = {};
    if (status == 0) ExpectDecodes(stream, r, grey);
    static const int kCodes[] = {0, -1, -2, -3, -15, -16, -21, -46};
    bool known = false;
    for (int code : kCodes) known |= status == code;
    if (!known) {
      fprintf(stderr, "unexpected status %d\n", status);
      abort();
    }
    DWORD running;
    if (JpgCodNext(0, &running) != -1 || JpgCodNext_M(0, &running) != -1) abort();  // idle
  }
  GlobalFree(dib);
  JpgCodSetComment(nullptr, 0);
  return 0;
}
