// EXIF orientation: the parser over hand-made segments (both byte orders, every
// kind of damage), the turning of whole images, and thumbnails of photos stored
// in each of the eight orientations standing as the photo was taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/exif_orientation.h"
#include "common/orient_dib.h"
#include "tests/support/alloc_sweep.h"
#include "tests/tolva/tolva_support.h"

using namespace rastra_test;
using namespace tolva_test;

namespace {

using Bytes = std::vector<uint8_t>;

// ---- EXIF blocks made by hand ----

struct ExifFields {
  bool bigEndian = false;
  uint32_t value = 1;  // the orientation written
  uint16_t type = 3;   // SHORT
  uint32_t count = 1;
  uint32_t ifdOffset = 8;
  bool otherTags = false;  // Make and Model before the orientation, ResolutionUnit after
  int cut = 0;             // bytes taken off the end of the TIFF block
};

void Put16(Bytes* out, bool bigEndian, uint32_t v) {
  if (bigEndian) {
    out->insert(out->end(), {uint8_t(v >> 8), uint8_t(v)});
  } else {
    out->insert(out->end(), {uint8_t(v), uint8_t(v >> 8)});
  }
}

void Put32(Bytes* out, bool bigEndian, uint32_t v) {
  Put16(out, bigEndian, bigEndian ? v >> 16 : v & 0xFFFF);
  Put16(out, bigEndian, bigEndian ? v & 0xFFFF : v >> 16);
}

// One IFD entry whose value fits the 4-byte field (a SHORT sits in its first half).
void PutEntry(Bytes* out, bool bigEndian, uint16_t tag, uint16_t type, uint32_t count,
              uint32_t value) {
  Put16(out, bigEndian, tag);
  Put16(out, bigEndian, type);
  Put32(out, bigEndian, count);
  if (type == 3) {
    Put16(out, bigEndian, value);
    Put16(out, bigEndian, 0);
  } else {
    Put32(out, bigEndian, value);
  }
}

// The TIFF block: header, IFD0 (with the orientation entry), next-IFD offset 0.
Bytes ExifTiff(const ExifFields& description) {
  Bytes out;
  const char* order = description.bigEndian ? "MM" : "II";
  out.insert(out.end(), order, order + 2);
  Put16(&out, description.bigEndian, 42);
  Put32(&out, description.bigEndian, description.ifdOffset);
  Put16(&out, description.bigEndian, description.otherTags ? 4 : 1);
  if (description.otherTags) {
    PutEntry(&out, description.bigEndian, 0x010F, 2, 4, 0x00414141);  // Make "AAA"
    PutEntry(&out, description.bigEndian, 0x0110, 2, 4, 0x00424242);  // Model "BBB"
  }
  PutEntry(&out, description.bigEndian, 0x0112, description.type, description.count,
           description.value);
  if (description.otherTags) PutEntry(&out, description.bigEndian, 0x0128, 3, 1, 2);
  Put32(&out, description.bigEndian, 0);
  out.resize(out.size() - size_t(description.cut));
  return out;
}

Bytes Segment(uint8_t marker, const Bytes& body) {
  Bytes out(4 + body.size());
  out[0] = 0xFF;
  out[1] = marker;
  out[2] = uint8_t((body.size() + 2) >> 8);
  out[3] = uint8_t(body.size() + 2);
  std::copy(body.begin(), body.end(), out.begin() + 4);
  return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes ExifApp1(const ExifFields& description) {
  Bytes body = {'E', 'x', 'i', 'f', 0, 0};
  Bytes tiff = ExifTiff(description);
  body.insert(body.end(), tiff.begin(), tiff.end());
  return Segment(0xE1, body);
}

Bytes Jfif() { return Segment(0xE0, Text(std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14))); }

// A header-only stream: SOI, the given segments, a scan header and some data.
Bytes Stream(const std::vector<Bytes>& segments) {
  Bytes out = {0xFF, 0xD8};
  for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
  Bytes sos = Segment(0xDA, {1, 1, 0, 0, 63, 0});
  out.insert(out.end(), sos.begin(), sos.end());
  out.insert(out.end(), {0x12, 0x34, 0xFF, 0xD9});
  return out;
}

// The parser on a block holding exactly the bytes, so a read past them shows
// under the address sanitizer.
int Parse(const Bytes& bytes) {
  std::vector<uint8_t> exact(bytes);
  exact.shrink_to_fit();
  return common::ExifOrientation(exact.empty() ? nullptr : exact.data(), exact.size());
}

// ---- The parser ----

TEST(ExifOrientation, EveryValueInBothByteOrders) {
  for (bool bigEndian : {false, true}) {
    for (uint32_t value = 1; value <= 8; value++) {
      ExifFields description;
      description.bigEndian = bigEndian;
      description.value = value;
      EXPECT_EQ(int(value), Parse(Stream({ExifApp1(description)})))
          << (bigEndian ? "MM " : "II ") << value;
      description.otherTags = true;
      EXPECT_EQ(int(value), Parse(Stream({Jfif(), ExifApp1(description)})))
          << "among other tags, after JFIF: " << value;
    }
  }
}

struct ParseCase {
  const char* name;
  Bytes stream;
  int orientation;
};

std::ostream& operator<<(std::ostream& out, const ParseCase& c) { return out << c.name; }

ExifFields FieldsWith(void (*change)(ExifFields*)) {
  ExifFields description;
  description.value = 6;
  change(&description);
  return description;
}

Bytes Exif6(void (*change)(ExifFields*)) { return ExifApp1(FieldsWith(change)); }

void Same(ExifFields*) {}

// An EXIF APP1 segment (orientation 6) whose length field claims `extra` bytes
// more than it has (or fewer, when negative).
Bytes LongerThanItsBytes(int extra) {
  Bytes app1 = Exif6(Same);
  size_t length = (size_t(app1[2]) << 8 | app1[3]) + size_t(extra);
  app1[2] = uint8_t(length >> 8);
  app1[3] = uint8_t(length);
  return app1;
}

Bytes Prefixed(Bytes prefix, const Bytes& rest) {
  prefix.insert(prefix.end(), rest.begin(), rest.end());
  return prefix;
}

std::vector<ParseCase> ParseCases() {
  Bytes stream6 = Stream({Exif6(Same)});
  Bytes afterScan = stream6;
  afterScan.insert(afterScan.begin() + 2, {0xFF, 0xDA, 0x00, 0x02});  // SOS first
  Bytes cutInSegment(stream6.begin(), stream6.begin() + 30);
  Bytes fill = stream6;
  fill.insert(fill.begin() + 2, {0xFF, 0xFF, 0xFF, 0xFF});  // fill before the marker
  return {
      {"Plain", stream6, 6},
      {"AfterJfifAndAnXmpApp1",
       Stream({Jfif(), Segment(0xE1, Text("http://ns.adobe.com/xap/1.0/")), Exif6(Same)}), 6},
      {"FillBytesAndTemBeforeTheSegment",
       Prefixed({0xFF, 0xD8, 0xFF, 0x01}, Bytes(fill.begin() + 2, fill.end())), 6},
      {"OnlyTheFirstExifCounts", Stream({Exif6(Same), ExifApp1(ExifFields{})}), 6},
      {"NoExif", Stream({Jfif()}), 1},
      {"ExifAfterTheScanHeader", afterScan, 1},
      {"NoSoi", Bytes(stream6.begin() + 2, stream6.end()), 1},
      {"Empty", {}, 1},
      {"SoiOnly", {0xFF, 0xD8}, 1},
      {"StreamCutInsideTheSegment", cutInSegment, 1},
      {"SegmentLongerThanTheStream", Prefixed({0xFF, 0xD8}, LongerThanItsBytes(40)), 1},
      // The IFD follows in the stream but lies past the segment's declared end.
      {"SegmentEndingBeforeItsIfd", Prefixed({0xFF, 0xD8}, LongerThanItsBytes(-18)), 1},
      {"SegmentLengthBelowTwo", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 'E', 'x', 'i', 'f', 0, 0}, 1},
      {"ExifIdentifierWithoutTiff", Stream({Segment(0xE1, {'E', 'x', 'i', 'f', 0, 0})}), 1},
      {"TiffCutInsideTheEntry", Stream({Exif6([](ExifFields* s) { s->cut = 8; })}), 1},
      {"TiffCutInsideTheHeader", Stream({Exif6([](ExifFields* s) { s->cut = 20; })}), 1},
      {"IfdOffsetPastTheSegment", Stream({Exif6([](ExifFields* s) { s->ifdOffset = 200; })}), 1},
      {"IfdOffsetThatWouldWrap", Stream({Exif6([](ExifFields* s) { s->ifdOffset = 0xFFFFFFFF; })}),
       1},
      {"LongInsteadOfShort", Stream({Exif6([](ExifFields* s) { s->type = 4; })}), 1},
      {"CountOfTwo", Stream({Exif6([](ExifFields* s) { s->count = 2; })}), 1},
      {"Value0", Stream({Exif6([](ExifFields* s) { s->value = 0; })}), 1},
      {"Value9", Stream({Exif6([](ExifFields* s) { s->value = 9; })}), 1},
      {"Value65535", Stream({Exif6([](ExifFields* s) { s->value = 0xFFFF; })}), 1},
  };
}

class ExifOrientationCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ExifOrientationCases, GivesTheOrientationOrOne) {
  EXPECT_EQ(GetParam().orientation, Parse(GetParam().stream));
}

INSTANTIATE_TEST_SUITE_P(Streams, ExifOrientationCases, ::testing::ValuesIn(ParseCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every prefix of a stream is read without going past it: 1 until the whole
// segment is there, 6 from then on.
TEST(ExifOrientation, EveryPrefixOfAStream) {
  ExifFields description;
  description.value = 6;
  description.bigEndian = true;
  Bytes stream = Stream({Jfif(), ExifApp1(description)});
  size_t complete = 2 + Jfif().size() + ExifApp1(description).size();
  for (size_t n = 0; n <= stream.size(); n++) {
    EXPECT_EQ(n >= complete ? 6 : 1, Parse(Bytes(stream.begin(), stream.begin() + n))) << n;
  }
}

// A damaged byte-order mark or magic number, one byte at a time.
TEST(ExifOrientation, AnyDamagedHeaderByteGivesOne) {
  ExifFields description;
  description.value = 6;
  Bytes stream = Stream({ExifApp1(description)});
  const size_t tiff = 2 + 4 + 6;
  for (size_t at : {tiff + 0, tiff + 1, tiff + 2, tiff + 3}) {
    Bytes damaged = stream;
    damaged[at] ^= 0x10;
    EXPECT_EQ(1, Parse(damaged)) << "byte " << at - tiff;
  }
}

// ---- Rastra's exports of the reader ----

HGLOBAL Block(const Bytes& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (block == nullptr) return nullptr;
  std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(GlobalLock(block)));
  GlobalUnlock(block);
  return block;
}

TEST(RastraOrientationExports, ReadABlockAsTheParserDoes) {
  ExifFields bigEndian8;
  bigEndian8.bigEndian = true;
  bigEndian8.value = 8;
  struct Case {
    const char* name;
    Bytes stream;
    int expected;
  } cases[] = {
      {"Exif6AfterJfif", Stream({Jfif(), Exif6(Same)}), 6},
      {"BigEndian8", Stream({ExifApp1(bigEndian8)}), 8},
      {"NoExif", Stream({Jfif()}), 1},
      {"Value9", Stream({Exif6([](ExifFields* s) { s->value = 9; })}), 1},
      {"NotJpeg", Text("GIF89a and more"), 1},
  };
  for (const Case& c : cases) {
    HGLOBAL block = Block(c.stream);
    ASSERT_NE(nullptr, block);
    int size = int(c.stream.size());
    EXPECT_EQ(c.expected, JpgGetOrientationHGLOBAL(block, size)) << c.name;
    // A size past the block reads the block only (the sanitizer would see more).
    EXPECT_EQ(c.expected, JpgGetOrientationHGLOBAL(block, size + 4096)) << c.name;
    EXPECT_EQ(1, JpgGetOrientationHGLOBAL(block, 0)) << c.name;
    EXPECT_EQ(1, JpgGetOrientationHGLOBAL(block, -1)) << c.name;
    GlobalFree(block);
  }
  EXPECT_EQ(1, JpgGetOrientationHGLOBAL(nullptr, 100));
}

TEST(RastraOrientationExports, ReadAFile) {
  TempDir dir;
  EXPECT_EQ(6, JpgGetOrientationEx(dir.Write("six.jpg", Stream({Jfif(), Exif6(Same)})).c_str()));
  EXPECT_EQ(1, JpgGetOrientationEx(dir.Write("plain.jpg", Stream({Jfif()})).c_str()));
  EXPECT_EQ(1, JpgGetOrientationEx(dir.Write("empty.jpg", {}).c_str()));
  EXPECT_EQ(1, JpgGetOrientationEx(dir.Path("missing.jpg").c_str()));
  EXPECT_EQ(1, JpgGetOrientationEx(nullptr));
  // The EXIF block after a long APP2 segment still counts (the first bytes read
  // hold three segments of the largest size).
  Bytes big(65533, 0x41);
  EXPECT_EQ(6,
            JpgGetOrientationEx(
                dir.Write("late.jpg", Stream({Jfif(), Segment(0xE2, big), Exif6(Same)})).c_str()));
}

// ---- Turning whole images ----

struct Position {
  int x, y;
};

// Where stored pixel (u, v) of a w x h image shows under an EXIF orientation:
// the tag's definition, written out independently of the code under test.
Position Shown(int u, int v, int w, int h, int orientation) {
  switch (orientation) {
    case 2:
      return {w - 1 - u, v};
    case 3:
      return {w - 1 - u, h - 1 - v};
    case 4:
      return {u, h - 1 - v};
    case 5:
      return {v, u};
    case 6:
      return {h - 1 - v, u};
    case 7:
      return {h - 1 - v, w - 1 - u};
    case 8:
      return {v, w - 1 - u};
    default:
      return {u, v};
  }
}

// The upright picture of stored pixels.
Pixels Upright(const Pixels& stored, int w, int h, int orientation) {
  int shownWidth = common::OrientationSwapsSides(orientation) ? h : w;
  Pixels out(stored.size());
  for (int v = 0; v < h; v++) {
    for (int u = 0; u < w; u++) {
      Position p = Shown(u, v, w, h, orientation);
      out[size_t(p.y) * shownWidth + p.x] = stored[size_t(v) * w + u];
    }
  }
  return out;
}

// The stored pixels that show as `upright` (uw x uh) under an orientation.
Pixels StoredAs(const Pixels& upright, int uw, int uh, int orientation) {
  bool swaps = common::OrientationSwapsSides(orientation);
  int w = swaps ? uh : uw, h = swaps ? uw : uh;
  Pixels out(upright.size());
  for (int v = 0; v < h; v++) {
    for (int u = 0; u < w; u++) {
      Position p = Shown(u, v, w, h, orientation);
      out[size_t(v) * w + u] = upright[size_t(p.y) * uw + p.x];
    }
  }
  return out;
}

HGLOBAL Image24(int width, int height, const Pixels& pixels) {
  DibDescription description;
  description.width = width;
  description.height = height;
  description.pixels = pixels;
  return MakeDib(description);
}

struct ImageSize {
  int width, height;
};

ImageSize SizeOf(HGLOBAL dib) {
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  ImageSize size{header->biWidth, header->biHeight};
  GlobalUnlock(dib);
  return size;
}

class OrientDibTest : public ::testing::TestWithParam<int> {};

TEST_P(OrientDibTest, StandsTheStoredImageUpright) {
  const int w = 5, h = 3;
  Pixels stored = PatternPixels(w, h);
  LiveCounts before = Live();
  HGLOBAL dib = Image24(w, h, stored);
  ASSERT_EQ(0, common::OrientDib(&dib, GetParam()));
  bool swaps = common::OrientationSwapsSides(GetParam());
  EXPECT_EQ(swaps ? h : w, SizeOf(dib).width);
  EXPECT_EQ(swaps ? w : h, SizeOf(dib).height);
  EXPECT_EQ(Upright(stored, w, h, GetParam()), ReadPixels(dib));
  GlobalFree(dib);
  EXPECT_EQ(before, Live()) << "the replaced image is freed";
}

INSTANTIATE_TEST_SUITE_P(Orientations, OrientDibTest, ::testing::Range(1, 9));

TEST(OrientDib, RefusesOrientationsOutsideOneToEightAndMissingImages) {
  DibHolder image(PatternImage(4, 2));
  DibHolder copy(CopyBlock(image));
  for (int orientation : {0, 9, -1}) {
    HGLOBAL dib = image.get();
    EXPECT_EQ(-1, common::OrientDib(&dib, orientation));
    EXPECT_EQ(image.get(), dib);
  }
  EXPECT_EQ("", BlockDifference(copy, image));
  HGLOBAL none = nullptr;
  EXPECT_EQ(-3, common::OrientDib(&none, 6));
  EXPECT_EQ(-1, common::OrientDib(nullptr, 9));
  EXPECT_EQ(-3, common::OrientDib(nullptr, 6));
}

// A failed turn leaves the image and the caller's handle as they were.
TEST(OrientDib, AllocationFailuresLeaveTheImage) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "no fault injection on this target";
  for (int orientation : {3, 4, 5, 7}) {
    DibHolder original(PatternImage(6, 4));
    HGLOBAL current = CopyBlock(original);
    int failures = SweepAllocationFailures([&] {
      HGLOBAL dib = current;
      int status = common::OrientDib(&dib, orientation);
      if (status != 0) {
        EXPECT_EQ(-2, status);
        EXPECT_EQ(current, dib);
        EXPECT_EQ("", BlockDifference(original, current));
        return false;
      }
      current = dib;  // the old image, if replaced, was freed by the call
      return true;
    });
    EXPECT_GE(failures, 1) << orientation;
    GlobalFree(current);
  }
}

// ---- Thumbnails of oriented photos ----

class OrientedThumbnails : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = Live();
    buffer_ = Tolva_AllocHbuffer(TOLVA_THUMB_BYTES);
  }
  void TearDown() override {
    Tolva_FreeHbuffer(buffer_);
    EXPECT_EQ(before_, Live()) << "left alive by the test's calls";
  }

  struct Made {
    BitmapPixels shown;
    Bytes stream;
    int width = -7, height = -7, bitCount = -7;
  };

  // A JPEG file of the stored pixels, with the given APP1 segment (if any) right
  // after SOI, as cameras write it.
  std::string WriteJpeg(const std::string& name, int w, int h, const Pixels& pixels,
                        const Bytes& app1) {
    DibHolder image(Image24(w, h, pixels));
    JpgCodSetSubsample(4);
    JpgCodSetQEx(3);
    DWORD size = 0;
    int status = 0;
    DibHolder stream(JpgCodMainHGLOBAL(image, 0, 0, w, h, &size, &status));
    Bytes bytes = BlockBytes(stream);
    bytes.resize(size);
    bytes.insert(bytes.begin() + 2, app1.begin(), app1.end());
    return dir_.Write(name, bytes);
  }

  Made Thumbnail(const std::string& path) {
    Made made;
    int length = 0;
    HBITMAP bitmap = Tolva_CreateThumb(path.c_str(), 1, &made.width, &made.height, &made.bitCount,
                                       buffer_, &length);
    if (bitmap == nullptr) return made;
    made.shown = ReadBitmap(bitmap);
    auto* data = static_cast<uint8_t*>(buffer_);
    made.stream.assign(data, data + length);
    Tolva_FreeHbitmap(bitmap);
    return made;
  }

  TempDir dir_;
  LiveCounts before_;
  HGLOBAL buffer_ = nullptr;
};

// The upright picture: 16 x 16 tiles of flat, distinct colours, no two sides
// alike. Every tile is one 4:2:0 MCU of one colour, so each coded block holds a
// DC value only and decodes the same wherever it lies: a photo stored in any
// orientation decodes to exactly the turned picture (for a picture with detail
// the quantisation tables, which are not symmetric about their diagonal, would
// make a turned copy decode slightly differently). The 2:1 shrink averages
// whole 2 x 2 blocks inside tiles.
constexpr int kTile = 16;
constexpr int kUprightWidth = 128, kUprightHeight = 192;  // a phone portrait

Pixels TiledPortrait() {
  Pixels pixels;
  for (int y = 0; y < kUprightHeight; y++) {
    for (int x = 0; x < kUprightWidth; x++) {
      int tx = x / kTile, ty = y / kTile;
      pixels.push_back(RGB(30 + tx * 27, 20 + ty * 19, (tx * 5 + ty * 11) * 3 & 255));
    }
  }
  return pixels;
}

// Photos of one portrait stored in each orientation and tagged so: every
// thumbnail is the untagged upright photo's, pixel for pixel and byte for byte,
// and every read reports the upright size.
TEST_F(OrientedThumbnails, EveryOrientationGivesTheUprightThumbnail) {
  Pixels upright = TiledPortrait();
  Made reference = Thumbnail(WriteJpeg("upright.jpg", kUprightWidth, kUprightHeight, upright, {}));
  ASSERT_EQ(64, reference.shown.width);
  ASSERT_EQ(96, reference.shown.height);
  for (int orientation = 1; orientation <= 8; orientation++) {
    SCOPED_TRACE(orientation);
    bool swaps = common::OrientationSwapsSides(orientation);
    int w = swaps ? kUprightHeight : kUprightWidth, h = swaps ? kUprightWidth : kUprightHeight;
    ExifFields tag;
    tag.value = uint32_t(orientation);
    tag.bigEndian = orientation % 2 == 0;
    std::string path =
        WriteJpeg("stored" + std::to_string(orientation) + ".jpg", w, h,
                  StoredAs(upright, kUprightWidth, kUprightHeight, orientation), ExifApp1(tag));
    Made made = Thumbnail(path);
    EXPECT_EQ(kUprightWidth, made.width);
    EXPECT_EQ(kUprightHeight, made.height);
    EXPECT_EQ(24, made.bitCount);
    EXPECT_EQ(reference.shown.width, made.shown.width);
    EXPECT_EQ(reference.shown.height, made.shown.height);
    EXPECT_EQ(reference.shown.pixels, made.shown.pixels);
    EXPECT_EQ(reference.stream, made.stream);
  }
}

// For a photo with detail: the thumbnail is the stored image's thumbnail (zoom
// and sharpening as ever), then turned; the 96 x 72 shrink of a 160 x 120 photo
// stands as 72 x 96. A small photo is turned without being resampled.
TEST_F(OrientedThumbnails, SmallImageIsTurnedAfterTheShrink) {
  struct Case {
    int w, h, orientation, thumbWidth, thumbHeight;
  };
  for (Case c : {Case{160, 120, 6, 72, 96}, Case{160, 120, 8, 72, 96}, Case{160, 120, 7, 72, 96},
                 Case{160, 120, 2, 96, 72}, Case{80, 48, 5, 48, 80}}) {
    SCOPED_TRACE(c.orientation);
    ExifFields tag;
    tag.value = uint32_t(c.orientation);
    std::string path = WriteJpeg("photo.jpg", c.w, c.h, PatternPixels(c.w, c.h), ExifApp1(tag));
    int width = 0, height = 0, status = 0;
    DibHolder decoded(JpgDecMainEx(path.c_str(), &width, &height, &status));
    JpgDecCommentFree();
    ASSERT_NE(nullptr, decoded.get());
    bool fits = c.w <= 96 && c.h <= 96;
    int zw = fits ? c.w : (c.orientation > 4 ? c.thumbHeight : c.thumbWidth);
    int zh = fits ? c.h : (c.orientation > 4 ? c.thumbWidth : c.thumbHeight);
    DibHolder small(fits ? CopyBlock(decoded) : [&] {
      DibHolder zoomed(Dib24ZoomEx2(decoded, 0, 0, c.w, c.h, zw, zh, &status, 1));
      return Dib24SharpenEx(zoomed, 0, 0, zw, zh, 0, &status);
    }());
    Made made = Thumbnail(path);
    EXPECT_EQ(c.orientation > 4 ? c.h : c.w, made.width);
    EXPECT_EQ(c.orientation > 4 ? c.w : c.h, made.height);
    EXPECT_EQ(c.thumbWidth, made.shown.width);
    EXPECT_EQ(c.thumbHeight, made.shown.height);
    EXPECT_EQ(Upright(ReadPixels(small), zw, zh, c.orientation), made.shown.pixels);
  }
}

// A damaged EXIF block is no reason to refuse a photo: it is shown as stored.
TEST_F(OrientedThumbnails, DamagedExifGivesTheStoredThumbnail) {
  Pixels stored = PatternPixels(120, 90);
  Made plain = Thumbnail(WriteJpeg("plain.jpg", 120, 90, stored, {}));
  ASSERT_EQ(96, plain.shown.width);
  for (Bytes app1 :
       {Exif6([](ExifFields* s) { s->ifdOffset = 5000; }), Exif6([](ExifFields* s) { s->cut = 8; }),
        Exif6([](ExifFields* s) { s->value = 0; }), Exif6([](ExifFields* s) { s->value = 9; })}) {
    Made made = Thumbnail(WriteJpeg("damaged.jpg", 120, 90, stored, app1));
    EXPECT_EQ(120, made.width);
    EXPECT_EQ(90, made.height);
    EXPECT_EQ(plain.shown.pixels, made.shown.pixels);
    EXPECT_EQ(plain.stream, made.stream);
  }
}

class OrientedThumbnailSweep : public OrientedThumbnails {
 protected:
  void SetUp() override {
    OrientedThumbnails::SetUp();
    if (!CanInjectAllocationFailures()) GTEST_SKIP() << "no fault injection on this target";
  }
};

// A turn that cannot get its memory fails the thumbnail like any other step.
TEST_F(OrientedThumbnailSweep, TurnedThumbnailsSurviveAllocationFailures) {
  for (int orientation : {3, 7}) {
    ExifFields tag;
    tag.value = uint32_t(orientation);
    std::string path = WriteJpeg("sweep.jpg", 150, 100, PatternPixels(150, 100), ExifApp1(tag));
    int failures = SweepAllocationFailures([&] {
      int length = -7;
      HBITMAP bitmap =
          Tolva_CreateThumb(path.c_str(), 1, nullptr, nullptr, nullptr, buffer_, &length);
      if (bitmap == nullptr) {
        EXPECT_EQ(0, length);
        return false;
      }
      Tolva_FreeHbitmap(bitmap);
      return true;
    });
    EXPECT_GT(failures, 5);
  }
}

}  // namespace
