#include "rastra/jpeg/decoder_parse.h"

#include <string.h>

#include "rastra/core/status.h"
#include "rastra/jpeg/decoder_huffman.h"
#include "rastra/jpeg/tables.h"

namespace rastra {
namespace jpeg {

// The seven layouts with fast paths, by their sampling bytes in frame order.
const Layout kLayouts[7] = {
    MakeLayout(LayoutKind::Grey, 1, 0x11, 0, 0),
    MakeLayout(LayoutKind::S444, 3, 0x11, 0x11, 0x11),
    MakeLayout(LayoutKind::S422, 3, 0x21, 0x11, 0x11),
    MakeLayout(LayoutKind::S422Vertical, 3, 0x12, 0x11, 0x11),
    MakeLayout(LayoutKind::S420, 3, 0x22, 0x11, 0x11),
    MakeLayout(LayoutKind::S420Chroma21, 3, 0x22, 0x21, 0x21),
    MakeLayout(LayoutKind::S420Chroma12, 3, 0x22, 0x12, 0x12),
};

const Layout& DefaultLayout() { return kLayouts[4]; }

DecoderState::DecoderState() : layout(&DefaultLayout()) {
  for (int k = 0; k < 64; k++) {
    quant[0][k] = kDecoderDefaultLumaQuant[k];
    quant[1][k] = kDecoderDefaultChromaQuant[k];
    quant[2][k] = quant[3][k] = 1;
  }
}

DecoderState& Decoder() {
  static DecoderState state;
  return state;
}

namespace {

PassResult FromStatus(int status) { return status == Ok ? PassResult() : PassResult::Fail(status); }

// Finds the body of the segment whose code byte was just read. Continue with
// `body` and `length` set and the segment consumed; NeedData when the segment is
// not all there yet (the cursor is back on the code byte, so the marker is read
// again); -13 for an empty segment, or one that is examined field by field and
// longer than the parse buffer.
PassResult TakeSegment(common::jpeg::MarkerCursor* cursor, int code, bool examined, bool isComment,
                       const uint8_t** body, size_t* length) {
  using common::jpeg::SegmentRead;
  common::jpeg::Segment segment;
  SegmentRead read = common::jpeg::ReadSegment(cursor, code, &segment);
  // A length below 2 cannot be a segment; it is treated as one not yet complete,
  // and the decode step refuses it once the last data has been given.
  if (read == SegmentRead::NoLength || read == SegmentRead::BadLength)
    return {PassResult::NeedData};
  // Refused on its length alone, before its body is all there.
  if (examined && segment.length > kParseBufferSize) return PassResult::Fail(JpegUnsupported);
  if (read == SegmentRead::Cut) return {PassResult::NeedData};
  if (segment.length == 0 && !isComment) return PassResult::Fail(JpegUnsupported);
  *body = segment.body;
  *length = segment.length;
  return PassResult();
}

// Adobe's colour transform code: 0 means the samples are red, green, blue.
constexpr size_t kAdobeTransformAt = 11;

bool IdsAreLegacy(const uint8_t* component, int count) {
  for (int i = 0; i < count; i++)
    if (component[3 * i] < 1 || component[3 * i] > 3) return false;
  return true;
}

// A sampling outside the seven: every factor 1 to 4, the largest factors (luma's,
// in a three-component frame) a whole multiple of each component's in both
// directions, and an MCU no larger than the format allows. Chroma sampled finer
// than luma is not among them.
bool IsReplicable(const Layout& layout) {
  for (int c = 0; c < layout.components; c++)
    if (layout.ch[c] < 1 || layout.ch[c] > 4 || layout.cv[c] < 1 || layout.cv[c] > 4) return false;
  if (layout.components == 3 && (layout.h != layout.ch[0] || layout.v != layout.cv[0]))
    return false;
  for (int c = 0; c < layout.components; c++)
    if (layout.h % layout.ch[c] != 0 || layout.v % layout.cv[c] != 0) return false;
  return layout.blocks <= kMaxBlocksPerMcu;
}

// A one-component frame is one block per MCU whatever its factors say.
const Layout* ChooseLayout(DecoderState& state, int count, const uint8_t* component) {
  if (count == 1) return &kLayouts[0];
  uint8_t sampling[4] = {component[1], component[4], component[7], 0};
  if (count == 4) sampling[3] = component[10];
  for (const Layout& layout : kLayouts)
    if (count == 3 && layout.components == 3 && memcmp(layout.sampling, sampling, 3) == 0)
      return &layout;
  Layout general =
      MakeLayout(LayoutKind::General, count, sampling[0], sampling[1], sampling[2], sampling[3]);
  if (!IsReplicable(general)) return nullptr;
  state.generalLayout = general;
  return &state.generalLayout;
}

// Ids 1 to 3 keep their historic meaning: id 1 is luma, 2 Cb, 3 Cr whatever the
// frame order, and each id's quantisation table is the last one the frame gave it.
// Any other ids are labels: three distinct ones are luma, Cb and Cr in frame order.
int ReadComponents(DecoderState& state, const uint8_t* component, int count) {
  // Four-component frames have no historic meaning of ids: theirs are labels.
  bool legacy = count <= 3 && IdsAreLegacy(component, count);
  for (int i = 0; i < count; i++) {
    int id = component[3 * i], table = component[3 * i + 2];
    if (table > 3) return JpegUnsupported;
    for (int j = 0; j < i && !legacy; j++)
      if (component[3 * j] == id) return JpegUnsupported;
    if (legacy) state.selector[id] = (uint8_t)table;
    state.componentId[i] = (uint8_t)id;
    state.componentTable[i] = (uint8_t)table;
  }
  if (legacy)
    for (int c = 0; c < count; c++) state.componentTable[c] = state.selector[c + 1];
  state.legacyIds = legacy;
  return Ok;
}

int ReadFrame(DecoderState& state, const uint8_t* body, size_t length, FrameType type) {
  // One frame per image: a frame header between the scans of the image being
  // decoded would change the size and layout under it.
  if (state.phase == Phase::Data) return JpegUnsupported;
  if (length < 6) return JpegUnsupported;
  state.height = body[1] << 8 | body[2];
  state.width = body[3] << 8 | body[4];
  int count = body[5];
  if (body[0] != 8) return JpegUnsupported;
  if (count != 1 && count != 3 && count != 4) return JpegUnsupported;
  if (length < 6 + 3 * (size_t)count) return JpegUnsupported;
  const uint8_t* component = body + 6;
  const Layout* layout = ChooseLayout(state, count, component);
  if (layout == nullptr) return JpegUnsupported;
  int status = ReadComponents(state, component, count);
  if (status != Ok) return status;
  // T.81 would take a height of 0 from a DNL segment, which is skipped here; with
  // no size there is no frame to decode into.
  if (state.width == 0 || state.height == 0) return JpegUnsupported;
  state.components = count;
  state.layout = layout;
  state.frame = type;
  return Ok;
}

// The frame component a scan's id names, or -1. With legacy ids, id k is
// component k - 1 (a grey frame's one component whichever legacy id it has).
int FindComponent(const DecoderState& state, int id) {
  for (int c = 0; c < state.components; c++) {
    if (state.componentId[c] != id) continue;
    if (!state.legacyIds || state.components == 1) return c;
    return id - 1;
  }
  return -1;
}

// What a progressive scan may ask for: the DC alone or one component's band of AC
// coefficients within 1 to 63, and a refinement one bit below the scan before it.
// Sequential scans keep whatever their last three bytes say, as other decoders
// only warn of them: baseline files with zeros there exist.
bool IsProgressiveScan(const ScanHeader& scan) {
  if (scan.ss == 0 ? scan.se != 0 : scan.se < scan.ss || scan.se > 63 || scan.count != 1)
    return false;
  if (scan.ah != 0 && scan.al != scan.ah - 1) return false;
  return scan.al <= 13;
}

int ReadScan(DecoderState& state, const uint8_t* body, size_t length) {
  if (state.frame == FrameType::None) return JpegUnsupported;
  ScanHeader scan;
  scan.count = body[0];
  // The length must be that of the count: a longer segment would swallow the start
  // of the entropy-coded data as header bytes. A scan of no components is passed
  // over.
  if (scan.count > 4 || length != 1 + 2 * (size_t)scan.count + 3) return JpegUnsupported;
  for (int i = 0; i < scan.count; i++) {
    int id = body[1 + 2 * i], tables = body[2 + 2 * i];
    int component = FindComponent(state, id);
    if (component < 0 || (tables >> 4) > 3 || (tables & 15) > 3) return JpegUnsupported;
    scan.id[i] = (uint8_t)id;
    scan.component[i] = (uint8_t)component;
    scan.dcTable[i] = (uint8_t)(tables >> 4);
    scan.acTable[i] = (uint8_t)(tables & 15);
    if (component == 0) scan.hasLuma = true;
  }
  // The spectral range and the approximation are the last three bytes.
  scan.ss = body[length - 3];
  scan.se = body[length - 2];
  scan.ah = body[length - 1] >> 4;
  scan.al = body[length - 1] & 15;
  if (state.frame == FrameType::Progressive && scan.count > 0 && !IsProgressiveScan(scan))
    return JpegUnsupported;
  // The scans of a sequential frame coded in several scans each carry whole blocks,
  // whatever their last three bytes say (a single-scan frame keeps them as it
  // always did).
  if (state.frame == FrameType::Baseline &&
      (state.storedSequential || scan.count < state.components || state.components == 4)) {
    scan.ss = scan.ah = scan.al = 0;
    scan.se = 63;
  }
  state.scan = scan;
  return Ok;
}

void ReadAdobe(DecoderState& state, const uint8_t* body, size_t length) {
  if (length > kAdobeTransformAt && memcmp(body, "Adobe", 5) == 0)
    state.adobeTransform = body[kAdobeTransformAt];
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
    // The canonical codes of each length must fit in that many bits: a table with
    // more codes than its lengths can hold is no prefix code.
    uint32_t code = 0;
    for (int n = 0; n < 16; n++) {
      total += body[i + n];
      if (total > limit) return JpegUnsupported;
      code += body[i + n];
      if (code > (1u << (n + 1))) return JpegUnsupported;
      code <<= 1;
    }
    if (length - i - 16 < (size_t)total) return JpegUnsupported;
    BuildHuffmanTable(ac ? &state.ac[number] : &state.dc[number], body + i, body + i + 16);
    (ac ? state.acMask : state.dcMask) |= (uint8_t)(1 << number);
    (ac ? state.acOwn : state.dcOwn) |= (uint8_t)(1 << number);
    i += 16 + (size_t)total;
  }
  return Ok;
}

// 8-bit tables (precision 0) are 64 bytes, 16-bit ones (precision 1) 64 big-endian
// pairs.
int ReadQuantisationTables(DecoderState& state, const uint8_t* body, size_t length) {
  size_t i = 0;
  while (i < length) {
    int precision = body[i] >> 4, number = body[i] & 15;
    if (precision > 1 || number > 3) return JpegUnsupported;
    size_t bytes = precision == 0 ? 64 : 128;
    if (length - i - 1 < bytes) return JpegUnsupported;
    const uint8_t* values = body + i + 1;
    for (int k = 0; k < 64; k++)
      state.quant[number][k] =
          precision == 0 ? values[k] : (uint16_t)(values[2 * k] << 8 | values[2 * k + 1]);
    state.quantDefined[number] = true;
    i += 1 + bytes;
  }
  return Ok;
}

void ReadComment(DecoderState& state, const uint8_t* body, size_t length, bool store) {
  if (length == 0) return;  // an empty comment is not counted
  if (store && state.commentCount < 5) {
    // The count is the number of comments held: one whose block cannot be
    // allocated is left out, so every index below the count has its text.
    HGLOBAL block = GlobalAlloc(GHND, length + 1);
    if (block == nullptr) return;
    BYTE* text = static_cast<BYTE*>(GlobalLock(block));
    memcpy(text, body, length);
    GlobalUnlock(block);
    state.comments[state.commentCount++] = block;
    return;
  }
  if (state.commentCount < 5) state.commentCount++;
}

bool IsUnsupportedFrame(int code) {
  using namespace marker;
  return IsFrame(code) && code != kSof0 && code != kSof1 && code != kSof2;
}

PassResult HandleMarker(DecoderState& state, common::jpeg::MarkerCursor* cursor, int code,
                        bool storeComments) {
  if (IsUnsupportedFrame(code)) return PassResult::Fail(JpegUnsupportedProcess);
  using namespace marker;
  if (code == kEoi) return PassResult::Fail(JpegEarlyEoi);
  bool examined = code == kSof0 || code == kSof1 || code == kSof2 || code == kDht || code == kDqt ||
                  code == kDri || code == kSos;
  bool skipped = (code >= kApp0 && code <= kApp15) || code == kDnl;
  bool comment = code == kCom;
  if (!examined && !skipped && !comment) return PassResult();  // ignored like any byte
  const uint8_t* body = nullptr;
  size_t length = 0;
  PassResult taken = TakeSegment(cursor, code, examined, comment, &body, &length);
  if (taken.kind != PassResult::Continue) return taken;
  switch (code) {
    // Extended sequential with 8-bit samples and Huffman coding is baseline with
    // more table slots, which the decoder has anyway.
    case kSof0:
    case kSof1:
      return FromStatus(ReadFrame(state, body, length, FrameType::Baseline));
    case kSof2:
      return FromStatus(ReadFrame(state, body, length, FrameType::Progressive));
    case kDht:
      return FromStatus(ReadHuffmanTables(state, body, length));
    case kDqt:
      return FromStatus(ReadQuantisationTables(state, body, length));
    case kDri:
      if (length < 2) return PassResult::Fail(JpegUnsupported);
      state.restartInterval = body[0] << 8 | body[1];
      return PassResult();
    case kSos: {
      int status = ReadScan(state, body, length);
      return status == Ok ? PassResult{PassResult::ScanFound} : PassResult::Fail(status);
    }
    case kCom:
      ReadComment(state, body, length, storeComments);
      return PassResult();
    case kApp14:
      ReadAdobe(state, body, length);
      return PassResult();
    default:
      return PassResult();  // APPn and DNL: skipped by their length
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
  state.phase = Phase::SeekStart;
  state.frame = FrameType::None;
  state.width = state.height = 0;
  state.layout = &DefaultLayout();
  state.mcuX = state.mcuY = 0;
  state.progressDue = 0;
  state.restartInterval = 0;
  state.stop = false;
  state.storedSequential = false;
  state.tolerant = false;
  state.dataEnded = false;
  state.damage = 0;
  state.predictor[0] = state.predictor[1] = state.predictor[2] = state.predictor[3] = 0;
  state.eobRun = 0;
  state.soiFlag = false;
  // The header pass's marker flag is the stream's own: kept from the last decode,
  // an FF that ended a cut-off stream would make the next file's first byte after
  // SOI a marker code, and a file would decode one way or another by what came
  // before it.
  state.markerFlag = false;
  state.scan = ScanHeader();
  state.mcuDone = 0;
  state.raster = 0;
  state.lumaSpectralSum = 0;
  state.scanCount = 0;
  state.scanVisits = 0;
  state.adobeTransform = -1;
  state.rgb = false;
  state.reader = BitReader();
  state.done = false;
  FreeComments(state);
}

namespace {

common::jpeg::MarkerCursor CursorOf(const DecoderState& state, const uint8_t* data) {
  common::jpeg::MarkerCursor cursor;
  cursor.data = data;
  cursor.size = state.size;
  cursor.offset = state.offset;
  cursor.prefix = state.markerFlag;
  return cursor;
}

}  // namespace

bool SearchSoi(DecoderState& state, const uint8_t* data) {
  common::jpeg::MarkerCursor cursor = CursorOf(state, data);
  bool found = common::jpeg::FindSoi(&cursor, &state.soiFlag);
  state.offset = cursor.offset;
  if (found) state.phase = Phase::Headers;
  return found;
}

// The walk over the segments is the shared one: FF and fill bytes, then a code
// from C0; anything else between segments is passed over.
PassResult HeaderPass(DecoderState& state, const uint8_t* data, bool storeComments) {
  common::jpeg::MarkerCursor cursor = CursorOf(state, data);
  PassResult result{PassResult::NeedData};
  for (;;) {
    int code = common::jpeg::NextMarker(&cursor);
    if (code == common::jpeg::kNoMarker) break;
    result = HandleMarker(state, &cursor, code, storeComments);
    if (result.kind != PassResult::Continue) break;
  }
  if (result.kind == PassResult::Continue) result = {PassResult::NeedData};
  state.offset = cursor.offset;
  // A segment that is not complete yet is read again from its code byte, so the
  // prefix before it still counts; any other marker is used up, and a scan's data
  // must not be read as if an FF came before its first byte.
  state.markerFlag = result.kind == PassResult::NeedData && cursor.prefix;
  return result;
}

}  // namespace jpeg
}  // namespace rastra
