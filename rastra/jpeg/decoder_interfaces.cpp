// The decoder's exports: whole-file, memory-block and incremental decoding, and the
// header, comment, table and marker queries.
#include <string.h>

#include "common/read_handle.h"
#include "include/rastra.h"
#include "rastra/core/dib.h"
#include "rastra/core/progress.h"
#include "rastra/core/status.h"
#include "rastra/jpeg/codec_busy.h"
#include "rastra/jpeg/decoder_huffman.h"
#include "rastra/jpeg/decoder_output.h"
#include "rastra/jpeg/decoder_parse.h"
#include "rastra/jpeg/decoder_sink.h"
#include "rastra/jpeg/decoder_step.h"
#include "rastra/jpeg/tables.h"

namespace rastra {
namespace jpeg {
namespace {

void FreeStream(DecoderState& state) {
  if (state.stream != nullptr) GlobalFree(state.stream);
  state.stream = nullptr;
  state.size = state.offset = 0;
}

// What ended the reading of the calling thread's last decode early (0: nothing),
// kept as the decode ends: once the busy flag is cleared, another thread's decode
// may reset the state.
thread_local int lastDamage = 0;

// Every way out of an incremental decode: the stream buffer, the image under
// construction and the coefficient store are freed and the busy flag is cleared.
void EndDecode(DecoderState& state) {
  lastDamage = state.damage;
  FreeStream(state);
  ReleaseImage(state);
  state.active = false;
  state.abortRequested = false;
  state.sink = nullptr;
  ReleaseCodecBusy();
}

// Runs the decode step and concludes the call: 1 with the image handed out, 0 to
// wait for more data, or the failure.
int RunStep(DecoderState& state, HGLOBAL* image) {
  int status = DecodeStep(state);
  if (status < 0) {
    EndDecode(state);
    return status;
  }
  if (state.done) {
    *image = state.image;
    state.image = nullptr;
    EndDecode(state);
    return 1;
  }
  // With the last data given the step always ends the image or fails; should it
  // not, the stream is refused rather than left waiting for data that cannot come.
  if (state.lastData) {
    EndDecode(state);
    return JpegUnsupported;
  }
  return 0;
}

// Takes `stream` (size bytes, owned from now on) as the stream buffer and starts a
// decode with the busy flag already taken.
// Resets the decode state and frees whatever an earlier decode left.
void Forget(DecoderState& state) {
  state.abortRequested = false;
  ResetDecodeState(state);
  FreeStream(state);
  ReleaseImage(state);
}

int Begin(DecoderState& state, HGLOBAL stream, size_t size, HGLOBAL* image, bool tolerant = false) {
  Forget(state);
  state.tolerant = tolerant;
  state.stream = stream;
  state.size = size;
  state.offset = 0;
  state.lastData = false;
  state.done = false;
  state.active = true;
  *image = nullptr;
  return RunStep(state, image);
}

// A movable copy of the first `size` bytes of `source`; -1 when the
// block is smaller than the size claimed, -3 when it cannot be locked.
int CopyChunk(HGLOBAL source, size_t size, const uint8_t* prefix, size_t prefixSize,
              HGLOBAL* copy) {
  if (GlobalSize(source) < size) return InvalidParameter;
  if ((int64_t)(prefixSize + size) > kMaxBlockSize) return OutOfMemory;
  GlobalLockGuard from(source);
  if (!from) return NoImage;
  size_t total = prefixSize + size;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, total > 0 ? total : 1);
  if (block == nullptr) return OutOfMemory;
  {
    GlobalLockGuard to(block);
    if (total == 0) to.data()[0] = 0;
    if (prefixSize > 0) memcpy(to.data(), prefix, prefixSize);
    if (size > 0) memcpy(to.data() + prefixSize, from.data(), size);
  }
  *copy = block;
  return Ok;
}

// Files are read in pieces, each handed on as it arrives: a decode ends with the
// image and a header read with the first scan, so whatever follows the stream in a
// file is never read (a photo with a gigabyte appended costs what the photo costs).
constexpr DWORD kFilePiece = 1 << 20;

// Where a decode's pieces come from, in order from the start: a file opened by
// name, or the reader of a caller that has the stream open already.
class PieceSource {
 public:
  explicit PieceSource(const common::ReadHandle& file) : file_(&file) {}
  PieceSource(RASTRA_READ_AT read, void* context) : read_(read), context_(context) {}
  // Up to `bytes` more bytes into `buffer`, *got of them (fewer only at the end);
  // false when they cannot be read, or when a reader reports more than it was
  // asked for or runs past what a DWORD offset counts.
  bool Read(void* buffer, DWORD bytes, DWORD* got) {
    if (file_ != nullptr) return file_->ReadUpTo(buffer, bytes, got);
    *got = 0;
    int read = read_(context_, offset_, buffer, bytes);
    if (read < 0 || DWORD(read) > bytes || DWORD(read) > ~offset_) return false;
    *got = DWORD(read);
    offset_ += *got;
    return true;
  }

 private:
  const common::ReadHandle* file_ = nullptr;
  RASTRA_READ_AT read_ = nullptr;
  void* context_ = nullptr;
  DWORD offset_ = 0;
};

// The next piece of the stream into `piece` (a block of kFilePiece bytes): *got
// bytes, and *last when nothing follows them. -5 when it cannot be read.
int ReadPiece(PieceSource& source, HGLOBAL piece, size_t* got, bool* last) {
  GlobalLockGuard lock(piece);
  DWORD read = 0;
  if (!lock || !source.Read(lock.data(), kFilePiece, &read)) return ReadError;
  *got = read;
  *last = read < kFilePiece;
  return Ok;
}

// A new block of one piece; null when it cannot be had.
HGLOBAL NewPiece() { return GlobalAlloc(GMEM_MOVEABLE, kFilePiece); }

// Room kept after the first piece in a decode's stream buffer for the bytes a step
// leaves unread (a segment cut by the piece's end, the reserve sequential decoding
// keeps), so that every later piece joins them in the same block.
constexpr size_t kUnreadRoom = 1 << 17;

// The buffer a decode of pieces starts with; null when it cannot be had.
HGLOBAL NewStreamBuffer() { return GlobalAlloc(GMEM_MOVEABLE, kFilePiece + kUnreadRoom); }

// What JpgDecMainEx and JpgDecMainHGLOBAL do with the first call's result.
// The size comes from the image itself: once the decode has ended, the codec is
// free and another caller's decode may already be resetting the decoder state.
// A streamed decode's sizes are the sink's: the image handed out is the zoomed one.
HGLOBAL FinishWhole(int first, HGLOBAL image, int* width, int* height, int* status,
                    const ZoomSink* sink = nullptr) {
  int result = first;
  if (result == 0) result = JpgDecNext(nullptr, 0, 1, &image);
  if (result == 1 && sink != nullptr && sink->streaming()) {
    StoreStatus(width, sink->width());
    StoreStatus(height, sink->height());
    return image;
  }
  if (result == 1) {
    GlobalLockGuard lock(image);
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(lock.data());
    StoreStatus(width, header->biWidth);
    StoreStatus(height, header->biHeight);
    return image;
  }
  return FailWith(status, result);
}

// The stream buffer with the next piece of `file` appended; -2 or -5.
int AppendPiece(DecoderState& state, PieceSource& source, HGLOBAL piece, bool* last) {
  size_t got = 0;
  int read = ReadPiece(source, piece, &got, last);
  if (read != Ok) return read;
  HGLOBAL joined = nullptr;
  int status;
  {
    GlobalLockGuard old(state.stream);
    status = CopyChunk(piece, got, old.data(), state.size, &joined);
  }
  if (status != Ok) return status;
  FreeStream(state);
  state.stream = joined;
  state.size += got;
  return Ok;
}

// The header pass over as much of the file as it needs, read piece by piece: Ok
// at the first scan, else -10, -13, -2 or -5.
int ReadFileHeaders(DecoderState& state, const common::ReadHandle& file) {
  OwnedBlock piece(NewPiece());
  if (piece.get() == nullptr) return OutOfMemory;
  PieceSource source(file);
  for (bool last = false;;) {
    int read = AppendPiece(state, source, piece.get(), &last);
    if (read != Ok) return read;
    GlobalLockGuard lock(state.stream);
    if (state.phase == Phase::SeekStart && !SearchSoi(state, lock.data())) {
      if (last) return JpegNoSoi;
      continue;
    }
    PassResult pass = HeaderPass(state, lock.data(), false);
    if (pass.kind == PassResult::ScanFound) return Ok;
    if (pass.kind != PassResult::NeedData || last) return JpegUnsupported;
  }
}

// The frame values of a file's header, for JpgDecGetSpecEx, which holds the codec.
int ReadHeaderValues(DecoderState& state, LPCSTR path, DWORD* values) {
  ResetDecodeState(state);
  FreeStream(state);
  // Like a decode, it sees as defined only the tables of its own stream.
  StartWithStandardTables(state);
  for (bool& defined : state.quantDefined) defined = false;
  common::ReadHandle file(path);
  if (!file.ok()) return FileOpenFailed;
  DWORD size = 0;
  if (!file.Size(&size)) return OutOfMemory;  // 4 GiB or more: no size to report
  state.stream = GlobalAlloc(GMEM_MOVEABLE, 1);
  if (state.stream == nullptr) return OutOfMemory;
  state.size = state.offset = 0;
  int status = ReadFileHeaders(state, file);
  FreeStream(state);
  if (status != Ok) return status;
  values[0] = (DWORD)state.width;
  values[1] = (DWORD)state.height;
  values[2] = (DWORD)state.components;
  values[3] = (DWORD)state.layout->luma;
  values[4] = (DWORD)state.restartInterval;
  values[5] = (DWORD)state.commentCount;
  values[6] = size;
  return Ok;
}

// Makes the stream buffer at least `bytes` long, its contents kept; false when the
// larger block cannot be had.
bool GrowStream(DecoderState& state, size_t bytes) {
  if (GlobalSize(state.stream) >= bytes) return true;
  HGLOBAL bigger = GlobalAlloc(GMEM_MOVEABLE, bytes + kUnreadRoom);
  if (bigger == nullptr) return false;
  {
    GlobalLockGuard from(state.stream), to(bigger);
    if (!from || !to) {
      GlobalFree(bigger);
      return false;
    }
    memcpy(to.data(), from.data(), state.size);
  }
  GlobalFree(state.stream);
  state.stream = bigger;
  return true;
}

// What JpgDecNext does with the next chunk, for the next piece of the stream read
// straight into the stream buffer: the unread bytes are moved to the front and the
// piece read after them, which is the buffer JpgDecNext would join, without a
// block for the piece or for the joined bytes (fresh pages are much of a small
// decode's cost). A piece of no bytes leaves the buffer as it was, as a last call
// without data does. The step's result, or -2 or -5 with the decode ended.
int ContinueWithPiece(DecoderState& state, PieceSource& source, bool* last, HGLOBAL* image) {
  *image = nullptr;
  size_t start = LogicalReadOffset(state), unread = state.size - start;
  if (!GrowStream(state, unread + kFilePiece)) {
    EndDecode(state);
    return OutOfMemory;
  }
  DWORD got = 0;
  bool read = false;
  {
    GlobalLockGuard lock(state.stream);
    if (lock) {
      uint8_t* data = lock.data();
      memmove(data, data + start, unread);
      read = source.Read(data + unread, kFilePiece, &got);
      if (got == 0) memmove(data + start, data, unread);
    }
  }
  if (!read) {
    EndDecode(state);
    return ReadError;
  }
  *last = got < kFilePiece;
  state.lastData = *last;
  if (got > 0) {
    state.size = unread + got;
    RebaseReader(state, start);
  }
  if (!state.lastData && state.size - LogicalReadOffset(state) < kMinimumUnread) return 0;
  return RunStep(state, image);
}

// JpgDecMainEx, and with a sink the streamed decode-and-zoom: the same decode of
// the same pieces of the stream, whose MCU rows the sink takes as they are made.
// `opened` is false for a file that could not be opened.
HGLOBAL DecodePieces(PieceSource& source, bool opened, int* width, int* height, int* status,
                     ZoomSink* sink) {
  StoreStatus(status, Ok);
  // The decode starts here: a file that cannot be read leaves no comment of an
  // earlier decode readable. A busy codec is left alone (and a missing file is
  // still reported as such).
  bool owned = TakeCodecBusy();
  if (owned) FreeComments(Decoder());
  int result = opened ? (owned ? Ok : JpegBusy) : FileOpenFailed;
  // The first piece becomes the stream buffer itself; the others join it as
  // JpgDecNext chunks do: a whole and a chunked decode are the same decode.
  HGLOBAL first = result == Ok ? NewStreamBuffer() : nullptr;
  if (result == Ok && first == nullptr) result = OutOfMemory;
  size_t got = 0;
  bool last = false;
  if (result == Ok) result = ReadPiece(source, first, &got, &last);
  if (result != Ok) {
    if (first != nullptr) GlobalFree(first);
    if (owned) ReleaseCodecBusy();
    return FailWith(status, result);
  }
  HGLOBAL image = nullptr;
  // Taken off again when the decode ends, before the codec is free.
  Decoder().sink = sink;
  result = Begin(Decoder(), first, got, &image);
  while (result == 0 && !last) result = ContinueWithPiece(Decoder(), source, &last, &image);
  return FinishWhole(result, image, width, height, status, sink);
}

HGLOBAL DecodeFile(LPCSTR path, int* width, int* height, int* status, ZoomSink* sink) {
  common::ReadHandle file(path);
  PieceSource source(file);
  return DecodePieces(source, file.ok(), width, height, status, sink);
}

// What Dib24ZoomEx2 would send for the zoom the sink made: its rows' messages come
// after the decode's, as they would from the zoom of the full-size image.
void ZoomProgress(const ZoomSink& sink) {
  int rows = sink.fitted().height;
  Progress progress;
  for (int i = 0; i < rows; i++) progress.StepRow(i, rows);
  progress.End();
}

// JpgDecZoomMainEx's decode and zoom over the pieces of a stream.
HGLOBAL DecodeAndZoom(PieceSource& source, bool opened, int box, int* width, int* height,
                      int* status) {
  ZoomSink sink(box);
  HGLOBAL image = DecodePieces(source, opened, width, height, status, &sink);
  if (image != nullptr && sink.streaming()) ZoomProgress(sink);
  return image;
}

// True while a decode is sending a progress message: the caller's window procedure
// runs inside the decode, and the decoder's exports must leave its state alone.
bool InCallback() { return Decoder().inCallback; }

}  // namespace
}  // namespace jpeg
}  // namespace rastra

using rastra::jpeg::Decoder;
using rastra::jpeg::DecoderState;
using rastra::jpeg::InCallback;

namespace rastra {
namespace jpeg {
namespace {

// JpgDecFirst, tolerant of faults in the entropy-coded data or not.
int First(HGLOBAL chunk, int size, HGLOBAL* image, bool tolerant) {
  if (InCallback() || !TakeCodecBusy()) return JpegBusy;
  int status = Ok;
  HGLOBAL copy = nullptr;
  if (chunk == nullptr)
    status = NoImage;
  else if (size < 0 || image == nullptr)
    status = InvalidParameter;
  if (status == Ok) {
    // The state is reset before the copy is made, as a decode starts.
    Forget(Decoder());
    status = CopyChunk(chunk, (size_t)size, nullptr, 0, &copy);
  }
  if (status != Ok) {
    ReleaseCodecBusy();
    return status;
  }
  return Begin(Decoder(), copy, (size_t)size, image, tolerant);
}

// JpgDecMainHGLOBAL, tolerant or not.
HGLOBAL MainBlock(HGLOBAL stream, int size, int* width, int* height, int* status, bool tolerant) {
  if (InCallback()) return FailWith(status, JpegBusy);
  StoreStatus(status, Ok);
  HGLOBAL image = nullptr;
  int first = First(stream, size, &image, tolerant);
  return FinishWhole(first, image, width, height, status);
}

}  // namespace
}  // namespace jpeg
}  // namespace rastra

int RASTRA_API JpgDecFirst(HGLOBAL chunk, int size, HGLOBAL* image) {
  return rastra::jpeg::First(chunk, size, image, false);
}

int RASTRA_API JpgDecNext(HGLOBAL chunk, int size, int last, HGLOBAL* image) {
  DecoderState& state = Decoder();
  if (InCallback()) {
    // From inside a progress message of the running decode: an abort is recorded
    // for the decode to honour once the message returns; anything else is refused.
    if (last != -1) return rastra::JpegBusy;
    state.abortRequested = true;
    return rastra::JpegCancelled;
  }
  if (image != nullptr) *image = nullptr;
  // Without a decode in progress there is nothing to continue, and the busy flag
  // may belong to an encode.
  if (!state.active) return last == -1 ? rastra::JpegCancelled : rastra::NoImage;
  if (last == -1) {
    rastra::jpeg::EndDecode(state);
    return rastra::JpegCancelled;
  }
  if (image == nullptr) {
    rastra::jpeg::EndDecode(state);
    return rastra::InvalidParameter;
  }
  state.lastData = last == 1;
  if (chunk != nullptr && size > 0) {
    // The unread bytes, then the new ones; bytes the bit reader holds ahead of need
    // count as unread.
    size_t start = rastra::jpeg::LogicalReadOffset(state);
    HGLOBAL joined = nullptr;
    int status;
    {
      rastra::GlobalLockGuard old(state.stream);
      status = rastra::jpeg::CopyChunk(chunk, (size_t)size, old.data() + start, state.size - start,
                                       &joined);
    }
    if (status != rastra::Ok) {
      rastra::jpeg::EndDecode(state);
      return status;
    }
    GlobalFree(state.stream);
    state.stream = joined;
    state.size = state.size - start + (size_t)size;
    rastra::jpeg::RebaseReader(state, start);
  } else if (last != 1) {
    rastra::jpeg::EndDecode(state);
    return rastra::NoImage;
  }
  if (!state.lastData &&
      state.size - rastra::jpeg::LogicalReadOffset(state) < rastra::jpeg::kMinimumUnread)
    return 0;
  return rastra::jpeg::RunStep(state, image);
}

HGLOBAL RASTRA_API JpgDecMainEx(LPCSTR path, int* width, int* height, int* status) {
  if (InCallback()) return rastra::FailWith(status, rastra::JpegBusy);
  return rastra::jpeg::DecodeFile(path, width, height, status, nullptr);
}

HGLOBAL RASTRA_API JpgDecZoomMainEx(LPCSTR path, int box, int* width, int* height, int* status) {
  if (InCallback()) return rastra::FailWith(status, rastra::JpegBusy);
  if (box < 1) return rastra::FailWith(status, rastra::InvalidParameter);
  ::common::ReadHandle file(path);
  rastra::jpeg::PieceSource source(file);
  return rastra::jpeg::DecodeAndZoom(source, file.ok(), box, width, height, status);
}

HGLOBAL RASTRA_API JpgDecZoomMainRead(RASTRA_READ_AT read, void* context, int box, int* width,
                                      int* height, int* status) {
  if (InCallback()) return rastra::FailWith(status, rastra::JpegBusy);
  if (read == nullptr || box < 1) return rastra::FailWith(status, rastra::InvalidParameter);
  rastra::jpeg::PieceSource source(read, context);
  return rastra::jpeg::DecodeAndZoom(source, true, box, width, height, status);
}

HGLOBAL RASTRA_API JpgDecMainHGLOBAL(HGLOBAL stream, int size, int* width, int* height,
                                     int* status) {
  return rastra::jpeg::MainBlock(stream, size, width, height, status, false);
}

HGLOBAL RASTRA_API JpgDecMainHGLOBALTolerant(HGLOBAL stream, int size, int* width, int* height,
                                             int* status, int* damage) {
  rastra::StoreStatus(damage, 0);
  HGLOBAL image = rastra::jpeg::MainBlock(stream, size, width, height, status, true);
  if (image != nullptr) rastra::StoreStatus(damage, rastra::jpeg::lastDamage);
  return image;
}

int RASTRA_API JpgDecGetDamage(void) { return rastra::jpeg::lastDamage; }

int RASTRA_API JpgDecGetSpecEx(LPCSTR path, DWORD* values) {
  DecoderState& state = Decoder();
  // It shares the decode state: while any JPEG operation holds the codec, refuse.
  if (state.active || InCallback()) return rastra::JpegBusy;
  if (values == nullptr) return rastra::InvalidParameter;
  if (!rastra::jpeg::TakeCodecBusy()) return rastra::JpegBusy;
  int status = rastra::jpeg::ReadHeaderValues(state, path, values);
  rastra::jpeg::ReleaseCodecBusy();
  return status;
}

int RASTRA_API JpgDecGetSpec(LPCSTR path, int* width, int* height, int* components, int* sampling) {
  if (InCallback()) return rastra::JpegBusy;
  DWORD values[7] = {};
  int status = JpgDecGetSpecEx(path, values);
  if (status != rastra::Ok) return status;
  rastra::StoreStatus(width, (int)values[0]);
  rastra::StoreStatus(height, (int)values[1]);
  rastra::StoreStatus(components, (int)values[2]);
  rastra::StoreStatus(sampling, (int)values[3]);
  return status;
}

int RASTRA_API JpgDecCommentCounts(void) {
  return InCallback() ? rastra::JpegBusy : Decoder().commentCount;
}

HGLOBAL RASTRA_API JpgDecGetComment(int index) {
  DecoderState& state = Decoder();
  if (InCallback() || state.commentCount == 0 || !state.commentSwitch) return nullptr;
  if (index < 0 || index >= state.commentCount) return nullptr;
  return state.comments[index];
}

void RASTRA_API JpgDecGetCommentEnable(int enable) {
  if (!InCallback()) Decoder().commentSwitch = enable == 1;
}

void RASTRA_API JpgDecCommentFree(void) {
  if (!InCallback()) rastra::jpeg::FreeComments(Decoder());
}

int RASTRA_API JpgDecGetQtable(WORD* luma, WORD* chroma) {
  DecoderState& state = Decoder();
  if (InCallback() || !state.tablesLoaded || luma == nullptr || chroma == nullptr) return 0;
  for (int k = 0; k < 64; k++) {
    luma[rastra::jpeg::kZigzagToNatural[k]] = state.working[0][k];
    chroma[rastra::jpeg::kZigzagToNatural[k]] = state.working[1][k];
  }
  return 1;
}

int RASTRA_API JpgDecGetQtableEx(int table, WORD* values) {
  DecoderState& state = Decoder();
  if (InCallback()) return rastra::JpegBusy;
  if (!state.tablesLoaded) return rastra::OutOfMemory;
  if (table < 0 || table > 3 || values == nullptr) return rastra::InvalidParameter;
  if (!state.quantDefined[table]) return rastra::NoImage;
  for (int k = 0; k < 64; k++) values[rastra::jpeg::kZigzagToNatural[k]] = state.working[table][k];
  return rastra::Ok;
}

void RASTRA_API JpgDecSetNoblock(DWORD, DWORD, DWORD) {}

WORD RASTRA_API JpgDecGetLastUexMarker(DWORD* offset) {
  DecoderState& state = Decoder();
  if (InCallback()) return 0;
  if (offset != nullptr) *offset = state.lastMarkerOffset;
  return state.lastMarker;
}
