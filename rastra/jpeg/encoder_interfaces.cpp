// The JPEG encoder's exports: whole encodes into a file or a memory block, and
// incremental encodes a given number of MCUs per call, in colour and in grey.
#include <string.h>

#include <atomic>
#include <optional>

#include "include/rastra.h"
#include "rastra/core/dib.h"
#include "rastra/core/progress.h"
#include "rastra/core/status.h"
#include "rastra/jpeg/codec_busy.h"
#include "rastra/jpeg/encoder_core.h"
#include "rastra/jpeg/encoder_state.h"

namespace rastra {
namespace jpeg {
namespace {

// The largest width or height the frame header's 16-bit fields can carry.
constexpr int kMaxDimension = 65535;

// The incremental encode between its start and its end. The source image stays
// locked (through its view) and the progress of the encode lives here, so that
// every JpgCodNext continues where the last one stopped.
struct Incremental {
  bool running = false;
  EncodeKind kind = EncodeKind::Colour;
  std::optional<DibView> image;
  std::optional<Progress> progress;
  int64_t mcusPerCall = 0;
  // An abort asked for from inside a progress message, carried out at the next MCU.
  bool abortRequested = false;
  // Set while the last progress message (100) is out: there is nothing left to abort.
  bool finishing = false;
};

Incremental incremental;
// The encode itself, which the core and its stages are given (one at a time in the
// process: the busy flag).
encoder::EncodeState encode;
// Atomic: JpgCodGetStatus may read them on one thread while another encodes.
std::atomic<DWORD> recordedInputSize{0};
std::atomic<DWORD> recordedStreamSize{0};

// Progress goes out by SendMessageA, so the caller's window procedure runs inside
// our loop and may call back in (a Cancel button calls JpgCodNext(-1)). Such a
// call must not free or restart what the loop is using: while this thread is
// inside an encoder export, every encoder call is refused with -17, except an
// abort of the running encode, which is only recorded. Per thread, since another
// thread's call is not re-entrant.
thread_local bool insideEncoder = false;
// Another thread's call meanwhile is refused too: the busy flag keeps out a
// second encode, and this flag a second thread stepping the same one (the state
// of an incremental encode is open to every caller between its calls).
std::atomic<bool> stepping{false};

// The time an export works on the encode's state: taken by one exchange, so that
// of two threads only one gets in.
class InsideEncoder {
 public:
  InsideEncoder() : entered_(!stepping.exchange(true, std::memory_order_acq_rel)) {
    if (entered_) insideEncoder = true;
  }
  ~InsideEncoder() {
    if (!entered_) return;
    insideEncoder = false;
    stepping.store(false, std::memory_order_release);
  }
  bool entered() const { return entered_; }
  InsideEncoder(const InsideEncoder&) = delete;
  InsideEncoder& operator=(const InsideEncoder&) = delete;

 private:
  bool entered_;
};

// Ends the incremental encode: the image is unlocked and the codec idle again.
void EndIncremental() {
  incremental.image.reset();
  incremental.progress.reset();
  incremental.running = false;
  incremental.abortRequested = false;
  incremental.finishing = false;
  ReleaseCodecBusy();
}

// Checks the arguments in the order callers observe, locks the image and starts
// the encode. `greyFromTable` matters for the grey encoder only.
int Begin(HGLOBAL dib, int x, int y, int w, int h, EncodeKind kind, bool greyFromTable) {
  if (dib == nullptr) return NoImage;
  if (w < 1 || h < 1 || x < 0 || y < 0) return InvalidParameter;
  std::optional<DibView>& image = incremental.image;
  image.emplace(dib);
  if (!image->ok()) return NoImage;
  const int bitCount = image->bitCount();
  if (kind == EncodeKind::Colour && bitCount != 8 && bitCount != 24) return Need8or24Bit;
  if (kind == EncodeKind::Grey && bitCount != 8) return JpegGreyNeeds8Bit;
  if ((int64_t)x + w > image->width() || (int64_t)y + h > image->height()) return InvalidParameter;
  if (w > kMaxDimension || h > kMaxDimension) return InvalidParameter;

  // Entries the colour table does not have read as black.
  RGBQUAD colours[256] = {};
  const bool useTable = bitCount == 8 && (kind == EncodeKind::Colour || greyFromTable);
  if (useTable) {
    DWORD entries = DibNumColors(image->header());
    if (entries > 256) entries = 256;
    memcpy(colours, image->colourTable(), entries * sizeof(RGBQUAD));
  }
  const EncodeSource source = {image->bits(), image->stride(), image->height(), bitCount,
                               useTable ? colours : nullptr};
  // w x h stays below 2^31 for an image that fits its block.
  recordedInputSize = (DWORD)w * (DWORD)h * (bitCount == 24 ? 3 : 1);
  return StartEncode(encode, source, EncodeRect{x, y, w, h}, kind);
}

// Takes the busy flag for a new encode; false (the caller answers -17) when a call
// back in, another thread or another encode or decode holds the codec.
bool EnterNewEncode(InsideEncoder& inside) {
  if (!inside.entered()) return false;
  return TakeCodecBusy();
}

// Starts an encode once the caller holds the codec: the block, or none with the
// codec released.
HGLOBAL Start(HGLOBAL dib, int x, int y, int w, int h, EncodeKind kind, bool greyFromTable,
              int mcusPerCall, int* status) {
  int result = Begin(dib, x, y, w, h, kind, greyFromTable);
  if (result != Ok) {
    EndIncremental();
    return FailWith(status, result);
  }
  incremental.running = true;
  incremental.kind = kind;
  incremental.mcusPerCall = mcusPerCall == -1 ? McuCount(encode) : mcusPerCall;
  incremental.progress.emplace();
  StoreStatus(status, Ok);
  return OutputBlock(encode);
}

int Fail(int code) {
  AbandonEncode(encode);
  EndIncremental();
  return code;
}

int Finish(DWORD* size) {
  HGLOBAL block;
  DWORD length;
  int result = FinishEncode(encode, &block, &length);
  if (result != Ok) return Fail(result);
  if (size != nullptr) *size = length;
  incremental.image.reset();
  incremental.finishing = true;
  incremental.progress->End();
  EndIncremental();
  return 1;
}

bool RunningEncode(EncodeKind kind) { return incremental.running && incremental.kind == kind; }

// A call from inside a progress message of a running encode.
int Reentrant(int flag, EncodeKind kind) {
  if (flag != -1 || !RunningEncode(kind) || incremental.finishing) return JpegBusy;
  incremental.abortRequested = true;
  return JpegCancelled;
}

int Abort() {
  RastraSetProcess(nullptr, 0, 0);  // disarm, keeping the target
  return Fail(JpegCancelled);
}

// Steps the running encode once the caller is inside the encoder.
int Step(int flag, DWORD* size, EncodeKind kind) {
  // No encode of this kind running: nothing to continue (its state would be
  // another encode's, or none).
  if (!RunningEncode(kind)) return InvalidParameter;
  if (flag == -1 || incremental.abortRequested) return Abort();
  for (int64_t i = 0; i < incremental.mcusPerCall; i++) {
    if (incremental.abortRequested) return Abort();
    if (AllMcusDone(encode)) return Finish(size);
    int result = EncodeNextMcu(encode);
    if (result != Ok) return Fail(result);
    incremental.progress->Step((int)(McusDone(encode) * 100 / McuCount(encode)));
  }
  return 0;
}

HGLOBAL First(HGLOBAL dib, int x, int y, int w, int h, EncodeKind kind, bool greyFromTable,
              int mcusPerCall, int* status) {
  if (insideEncoder) {
    return FailWith(status, JpegBusy);
  }
  InsideEncoder inside;
  if (!EnterNewEncode(inside)) {
    return FailWith(status, JpegBusy);
  }
  return Start(dib, x, y, w, h, kind, greyFromTable, mcusPerCall, status);
}

int Next(int flag, DWORD* size, EncodeKind kind) {
  if (insideEncoder) return Reentrant(flag, kind);
  InsideEncoder inside;
  if (!inside.entered()) return JpegBusy;
  return Step(flag, size, kind);
}

// Start and steps under one entry, so that no other thread's JpgCodNext can step
// (or finish, and take) the encode between them.
HGLOBAL EncodeToBlock(HGLOBAL dib, int x, int y, int w, int h, EncodeKind kind, bool greyFromTable,
                      DWORD* size, int* status) {
  if (insideEncoder) {
    return FailWith(status, JpegBusy);
  }
  InsideEncoder inside;
  if (!EnterNewEncode(inside)) {
    return FailWith(status, JpegBusy);
  }
  int started;
  HGLOBAL block = Start(dib, x, y, w, h, kind, greyFromTable, -1, &started);
  if (block == nullptr) {
    return FailWith(status, started);
  }
  DWORD length = 0;
  int result;
  while ((result = Step(0, &length, kind)) == 0) {
  }
  if (result < 0) {
    return FailWith(status, result);
  }
  recordedStreamSize = length;
  if (size != nullptr) *size = length;
  StoreStatus(status, Ok);
  return block;
}

int EncodeToFile(const char* path, HGLOBAL dib, int x, int y, int w, int h, EncodeKind kind,
                 bool greyFromTable) {
  if (insideEncoder) return JpegBusy;
  if (path == nullptr || path[0] == 0) return InvalidParameter;
  DWORD length;
  int status;
  HGLOBAL block = EncodeToBlock(dib, x, y, w, h, kind, greyFromTable, &length, &status);
  if (block == nullptr) return status;
  HANDLE file =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    GlobalFree(block);
    return FileOpenFailed;
  }
  DWORD written = 0;
  {
    GlobalLockGuard stream(block);
    if (stream) WriteFile(file, stream.data(), length, &written, nullptr);
  }
  CloseHandle(file);
  GlobalFree(block);
  return written < length ? WriteError : Ok;
}

}  // namespace
}  // namespace jpeg
}  // namespace rastra

using rastra::jpeg::EncodeKind;

HGLOBAL RASTRA_API JpgCodFirst(HGLOBAL dib, int x, int y, int w, int h, int mcusPerCall,
                               int* status) {
  return rastra::jpeg::First(dib, x, y, w, h, EncodeKind::Colour, false, mcusPerCall, status);
}

int RASTRA_API JpgCodNext(int flag, DWORD* size) {
  return rastra::jpeg::Next(flag, size, EncodeKind::Colour);
}

HGLOBAL RASTRA_API JpgCodFirst_M(HGLOBAL dib, int x, int y, int w, int h, int greyMode,
                                 int mcusPerCall, int* status) {
  return rastra::jpeg::First(dib, x, y, w, h, EncodeKind::Grey, greyMode == 1, mcusPerCall, status);
}

int RASTRA_API JpgCodNext_M(int flag, DWORD* size) {
  return rastra::jpeg::Next(flag, size, EncodeKind::Grey);
}

HGLOBAL RASTRA_API JpgCodMainHGLOBAL(HGLOBAL dib, int x, int y, int w, int h, DWORD* size,
                                     int* status) {
  return rastra::jpeg::EncodeToBlock(dib, x, y, w, h, EncodeKind::Colour, false, size, status);
}

HGLOBAL RASTRA_API JpgCodMainHGLOBAL_M(HGLOBAL dib, int x, int y, int w, int h, int greyMode,
                                       DWORD* size, int* status) {
  return rastra::jpeg::EncodeToBlock(dib, x, y, w, h, EncodeKind::Grey, greyMode == 1, size,
                                     status);
}

int RASTRA_API JpgCodMainEx(const char* path, HGLOBAL dib, int x, int y, int w, int h,
                            int reserved1, int reserved2) {
  return rastra::jpeg::EncodeToFile(path, dib, x, y, w, h, EncodeKind::Colour, false);
}

int RASTRA_API JpgCodMainEx_M(const char* path, HGLOBAL dib, int x, int y, int w, int h,
                              int greyMode) {
  return rastra::jpeg::EncodeToFile(path, dib, x, y, w, h, EncodeKind::Grey, greyMode == 1);
}

DWORD RASTRA_API JpgCodGetStatus(DWORD* inputSize, DWORD* streamSize) {
  const DWORD input = rastra::jpeg::recordedInputSize, stream = rastra::jpeg::recordedStreamSize;
  if (inputSize != nullptr) *inputSize = input;
  if (streamSize != nullptr) *streamSize = stream;
  return stream;
}
