#include "rastra/jpeg/decoder_parse.h"

#include <string.h>

#include "rastra/core/status.h"
#include "rastra/jpeg/decoder_huffman.h"
#include "rastra/jpeg/tables.h"

namespace rastra {
namespace jpeg {

// kind, components, sampling bytes, MCU w x h, blocks, luma, chroma (each), luma H, V,
// chroma H, V
const Layout kLayouts[7] = {
    {LayoutKind::Grey, 1, {0x11, 0, 0}, 8, 8, 1, 1, 0, 1, 1, 0, 0},
    {LayoutKind::S444, 3, {0x11, 0x11, 0x11}, 8, 8, 3, 1, 1, 1, 1, 1, 1},
    {LayoutKind::S422, 3, {0x21, 0x11, 0x11}, 16, 8, 4, 2, 1, 2, 1, 1, 1},
    {LayoutKind::S422Vertical, 3, {0x12, 0x11, 0x11}, 8, 16, 4, 2, 1, 1, 2, 1, 1},
    {LayoutKind::S420, 3, {0x22, 0x11, 0x11}, 16, 16, 6, 4, 1, 2, 2, 1, 1},
    {LayoutKind::S420Chroma21, 3, {0x22, 0x21, 0x21}, 16, 16, 8, 4, 2, 2, 2, 2, 1},
    {LayoutKind::S420Chroma12, 3, {0x22, 0x12, 0x12}, 16, 16, 8, 4, 2, 2, 2, 1, 2},
};

const Layout& DefaultLayout() { return kLayouts[4]; }

DecoderState::DecoderState() : layout(&DefaultLayout()) {
  memcpy(quant[0], kDecoderDefaultLumaQuant.data(), 64);
  memcpy(quant[1], kDecoderDefaultChromaQuant.data(), 64);
  memset(quant[2], 1, 64);
  memset(quant[3], 1, 64);
}

DecoderState& Decoder() {
  static DecoderState state;
  return state;
}

namespace {

// What a marker handler tells the header pass.
constexpr int kContinue = 1000;

// Finds the body of the segment whose code byte was just read. kContinue with
// `body` and `length` set and the segment consumed; 0 when the segment is not all
// there yet (the offset is back on the code byte, so the marker is read again);
// -13 for an empty segment, or one that is examined field by field and longer than
// the parse buffer.
int TakeSegment(DecoderState& state, const uint8_t* data, bool examined, bool isComment,
                const uint8_t** body, size_t* length) {
  size_t codeByte = state.offset - 1;
  if (state.size - state.offset < 2) {
    state.offset = codeByte;
    return 0;
  }
  int field = data[state.offset] << 8 | data[state.offset + 1];
  // A length below 2 cannot be a segment; it is treated as one not yet complete,
  // and the decode step refuses it once the last data has been given.
  if (field < 2) {
    state.offset = codeByte;
    return 0;
  }
  size_t bodyLength = (size_t)field - 2;
  if (examined && bodyLength > kParseBufferSize) return JpegUnsupported;
  if (bodyLength > state.size - state.offset - 2) {
    state.offset = codeByte;
    return 0;
  }
  state.offset += 2;
  if (bodyLength == 0 && !isComment) return JpegUnsupported;
  *body = data + state.offset;
  *length = bodyLength;
  state.offset += bodyLength;
  return kContinue;
}

const Layout* FindLayout(int components, const uint8_t* sampling) {
  for (const Layout& layout : kLayouts) {
    if (layout.components != components) continue;
    if (memcmp(layout.sampling, sampling, (size_t)components) == 0) return &layout;
  }
  return nullptr;
}

int ReadFrame(DecoderState& state, const uint8_t* body, size_t length, FrameType type) {
  // One frame per image: a frame header between the scans of the image being
  // decoded would change the size and layout under it.
  if (state.phase == 3) return JpegUnsupported;
  if (length < 6) return JpegUnsupported;
  state.height = body[1] << 8 | body[2];
  state.width = body[3] << 8 | body[4];
  int count = body[5];
  if (body[0] != 8) return JpegUnsupported;
  if (count != 1 && count != 3) return JpegUnsupported;
  if (length < 6 + 3 * (size_t)count) return JpegUnsupported;
  const uint8_t* component = body + 6;
  uint8_t sampling[3] = {};
  for (int i = 0; i < count; i++) sampling[i] = component[3 * i + 1];
  const Layout* layout = FindLayout(count, sampling);
  if (layout == nullptr) return JpegUnsupported;
  for (int i = 0; i < count; i++) {
    int id = component[3 * i], table = component[3 * i + 2];
    if (id < 1 || id > 3 || table > 3) return JpegUnsupported;
    state.selector[id] = (uint8_t)table;
  }
  // T.81 would take a height of 0 from a DNL segment, which is skipped here; with
  // no size there is no frame to decode into.
  if (state.width == 0 || state.height == 0) return JpegUnsupported;
  state.components = count;
  state.layout = layout;
  state.frame = type;
  return kContinue;
}

int ReadScan(DecoderState& state, const uint8_t* body, size_t length) {
  if (state.frame == FrameType::None) return JpegUnsupported;
  ScanHeader scan;
  scan.count = body[0];
  if (scan.count > 4 || length < 1 + 2 * (size_t)scan.count + 3) return JpegUnsupported;
  for (int i = 0; i < scan.count; i++) {
    int id = body[1 + 2 * i], tables = body[2 + 2 * i];
    if (id > 3 || (tables >> 4) > 3 || (tables & 15) > 3) return JpegUnsupported;
    scan.id[i] = (uint8_t)id;
    scan.dcTable[i] = (uint8_t)(tables >> 4);
    scan.acTable[i] = (uint8_t)(tables & 15);
    if (id == 1) scan.hasLuma = true;
  }
  // The spectral range and the approximation are the last three bytes.
  scan.ss = body[length - 3];
  scan.se = body[length - 2];
  scan.ah = body[length - 1] >> 4;
  scan.al = body[length - 1] & 15;
  state.scan = scan;
  if (scan.ah != 0) state.stop = true;
  return 1;
}

int ReadHuffmanTables(DecoderState& state, const uint8_t* body, size_t length) {
  size_t i = 0;
  while (i < length) {
    int number = body[i] & 15;
    bool ac = (body[i] & 0x10) != 0;
    i++;
    if (number > 3) return JpegUnsupported;
    if (length - i < 16) return JpegUnsupported;
    int limit = ac ? 256 : 16, total = 0;
    for (int n = 0; n < 16; n++) {
      total += body[i + n];
      if (total > limit) return JpegUnsupported;
    }
    if (length - i - 16 < (size_t)total) return JpegUnsupported;
    BuildHuffmanTable(ac ? &state.ac[number] : &state.dc[number], body + i, body + i + 16);
    (ac ? state.acMask : state.dcMask) |= (uint8_t)(1 << number);
    i += 16 + (size_t)total;
  }
  return kContinue;
}

int ReadQuantisationTables(DecoderState& state, const uint8_t* body, size_t length) {
  size_t i = 0;
  while (i < length) {
    int precision = body[i] >> 4, number = body[i] & 15;
    if (precision != 0 || number > 3) return JpegUnsupported;
    if (length - i < 65) return JpegUnsupported;
    memcpy(state.quant[number], body + i + 1, 64);
    state.quantDefined[number] = true;
    i += 65;
  }
  return kContinue;
}

void ReadComment(DecoderState& state, const uint8_t* body, size_t length, bool store) {
  if (length == 0) return;  // an empty comment is not counted
  if (store && state.commentCount < 5) {
    // A comment whose block cannot be allocated is counted but not kept.
    HGLOBAL block = GlobalAlloc(GHND, length + 1);
    if (block != nullptr) {
      BYTE* text = static_cast<BYTE*>(GlobalLock(block));
      memcpy(text, body, length);
      GlobalUnlock(block);
    }
    state.comments[state.commentCount++] = block;
    return;
  }
  if (state.commentCount < 5) state.commentCount++;
}

bool IsUnsupportedFrame(int code) {
  return (code >= 0xC1 && code <= 0xCF && code != 0xC2 && code != 0xC4 && code != 0xC8 &&
          code != 0xCC);
}

int HandleMarker(DecoderState& state, const uint8_t* data, int code, bool storeComments) {
  if (IsUnsupportedFrame(code)) return JpegUnsupportedProcess;
  if (code == 0xD9) return JpegEarlyEoi;
  bool examined = code == 0xC0 || code == 0xC2 || code == 0xC4 || code == 0xDB ||
                  code == 0xDD || code == 0xDA;
  bool skipped = (code >= 0xE0 && code <= 0xEF) || code == 0xDC;
  bool comment = code == 0xFE;
  if (!examined && !skipped && !comment) return kContinue;  // ignored like any byte
  const uint8_t* body = nullptr;
  size_t length = 0;
  int taken = TakeSegment(state, data, examined, comment, &body, &length);
  if (taken != kContinue) return taken;
  switch (code) {
    case 0xC0: return ReadFrame(state, body, length, FrameType::Baseline);
    case 0xC2: return ReadFrame(state, body, length, FrameType::Progressive);
    case 0xC4: return ReadHuffmanTables(state, body, length);
    case 0xDB: return ReadQuantisationTables(state, body, length);
    case 0xDD:
      if (length < 2) return JpegUnsupported;
      state.restartInterval = body[0] << 8 | body[1];
      return kContinue;
    case 0xDA: return ReadScan(state, body, length);
    case 0xFE: ReadComment(state, body, length, storeComments); return kContinue;
    default: return kContinue;  // APPn and DNL: skipped by their length
  }
}

}  // namespace

void FreeComments(DecoderState& state) {
  for (HGLOBAL& comment : state.comments) {
    if (comment != nullptr) GlobalFree(comment);
    comment = nullptr;
  }
  state.commentCount = 0;
}

void ResetDecodeState(DecoderState& state) {
  state.phase = 0;
  state.frame = FrameType::None;
  state.width = state.height = 0;
  state.layout = &DefaultLayout();
  state.mcuX = state.mcuY = 0;
  state.restartInterval = 0;
  state.stop = false;
  state.predictor[0] = state.predictor[1] = state.predictor[2] = 0;
  state.eobRun = 0;
  state.soiFlag = false;
  state.scan = ScanHeader();
  state.mcuDone = 0;
  state.raster = 0;
  state.lumaSpectralSum = 0;
  state.reader = BitReader();
  state.done = false;
  FreeComments(state);
}

bool SearchSoi(DecoderState& state, const uint8_t* data) {
  while (state.offset < state.size) {
    uint8_t byte = data[state.offset++];
    if (state.soiFlag && byte == 0xD8) {
      state.phase = 1;
      return true;
    }
    state.soiFlag = byte == 0xFF;
  }
  return false;
}

int HeaderPass(DecoderState& state, const uint8_t* data, bool storeComments) {
  while (state.offset < state.size) {
    uint8_t byte = data[state.offset++];
    if (byte == 0xFF) {
      state.markerFlag = true;
      continue;
    }
    if (byte < 0xC0) {
      state.markerFlag = false;
      continue;
    }
    if (!state.markerFlag) continue;
    int result = HandleMarker(state, data, byte, storeComments);
    if (result != kContinue) return result;
    state.markerFlag = false;
  }
  return 0;
}

}  // namespace jpeg
}  // namespace rastra
