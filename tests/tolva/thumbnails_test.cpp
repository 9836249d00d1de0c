// Thumbnails through the exports: the sizes, each image kind, the conversions, the
// 7168-byte limit, the stream's round trip to a bitmap, the encoder settings left
// behind, and that every path frees what it made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/alloc_sweep.h"
#include "tests/support/param_names.h"
#include "tests/tolva/tolva_support.h"

#ifndef _WIN32
#include <jpeglib.h>
#endif

using namespace rastra_test;
using namespace tolva_test;

namespace {

// A JPEG stream opens with 0xFF, so even one copied byte at the front would differ from this
// marker.
constexpr uint8_t kUntouched = 0xA5;

// The caller's 7168-byte buffer, filled with a marker so a copy shows.
class ThumbBuffer {
 public:
  // The handle itself is used as the data address, here and in Bytes and Untouched, so the class
  // relies on Tolva_AllocHbuffer giving fixed memory that needs no GlobalLock.
  ThumbBuffer() : handle_(Tolva_AllocHbuffer(TOLVA_THUMB_BYTES)) { Mark(); }
  void Mark() { memset(handle_, kUntouched, TOLVA_THUMB_BYTES); }
  ~ThumbBuffer() { Tolva_FreeHbuffer(handle_); }
  HGLOBAL get() const { return handle_; }
  // Takes a copy, so the result outlives the buffer. The length must not exceed TOLVA_THUMB_BYTES,
  // as nothing here bounds it.
  std::vector<uint8_t> Bytes(size_t length) const {
    auto* data = static_cast<uint8_t*>(handle_);
    return std::vector<uint8_t>(data, data + length);
  }
  bool Untouched() const {
    auto* data = static_cast<uint8_t*>(handle_);
    for (int i = 0; i < TOLVA_THUMB_BYTES; i++) {
      if (data[i] != kUntouched) return false;
    }
    return true;
  }

 private:
  HGLOBAL handle_;
};

// What a maker returned; the bitmap is deleted when the result goes.
struct Thumb {
  HBITMAP bitmap = nullptr;
  // -7 is a value the tests expect from no call, which tells an out value set to 0 from one that
  // was never written.
  int length = -7;
  int width = -7, height = -7, bitCount = -7;
  // A test that deletes the bitmap itself must set the field to nullptr first, or the handle is
  // deleted a second time here.
  ~Thumb() {
    if (bitmap != nullptr) Tolva_FreeHbitmap(bitmap);
  }
};

// The thumbnail's stream as the encoder makes it at the thumbnail settings.
std::vector<uint8_t> ThumbStream(HGLOBAL image) {
  // Sampling and level are settings of the encoder as a whole, not arguments of the encode, so
  // they are set before it and stay at 4 and 3 after this function returns.
  JpgCodSetSubsample(4);
  JpgCodSetQEx(3);
  DWORD size = 0;
  int status = 0;
  int w = reinterpret_cast<BITMAPINFOHEADER*>(GlobalLock(image))->biWidth;
  int h = reinterpret_cast<BITMAPINFOHEADER*>(GlobalLock(image))->biHeight;
  // One unlock for each of the two locks above, which brings the lock count back to where it was.
  GlobalUnlock(image);
  GlobalUnlock(image);
  DibHolder stream(JpgCodMainHGLOBAL(image, 0, 0, w, h, &size, &status));
  std::vector<uint8_t> bytes = BlockBytes(stream);
  // The block may be larger than the stream in it. The encoder reports the stream's length in
  // size, and the bytes after that are cut off.
  bytes.resize(size);
  return bytes;
}

// The thumbnail image as the exports must make it: zoomed with block averaging
// and sharpened at level 0, or unchanged when it fits.
HGLOBAL ExpectedThumbnail(HGLOBAL image, int width, int height, int tw, int th) {
  // A copy rather than the image itself, so that the caller owns a separate block on both paths
  // and can free it along with the original.
  if (tw == width && th == height) return CopyBlock(image);
  int status = 0;
  // The zoomed image is an intermediate: the holder frees it on return, while the sharpened image
  // goes to the caller.
  DibHolder zoomed(Dib24ZoomEx2(image, 0, 0, width, height, tw, th, &status, 1));
  return Dib24SharpenEx(zoomed, 0, 0, tw, th, 0, &status);
}

class ThumbnailTest : public ::testing::Test {
 protected:
  void SetUp() override { before_ = Live(); }
  // Runs after the test body's locals are destroyed, so holders, buffers and thumbs have already
  // released their blocks. What still differs from the count in SetUp was left by a call under
  // test. Under Wine both counts are 0 and this check passes without proving anything.
  void TearDown() override { EXPECT_EQ(before_, Live()) << "left alive by the test's calls"; }

  // Feeds the image's own pixel area to the maker in DIB order with the padded 24-bit stride. This
  // export reports no size or depth, so width, height and bitCount of the result stay at -7.
  Thumb FromRows(HGLOBAL image, const ThumbBuffer& buffer) {
    std::vector<uint8_t> rows = PixelArea(image);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(image));
    int w = header->biWidth, h = header->biHeight;
    GlobalUnlock(image);
    Thumb t;
    t.bitmap = Tolva_CreateThumb2(rows.data(), Stride24(w), w, h, buffer.get(), &t.length);
    return t;
  }
  // Unlike FromRows, this fills the width, height and bit count too, which describe the file and
  // not the thumbnail.
  Thumb FromFile(const std::string& path, int kind, const ThumbBuffer& buffer) {
    Thumb t;
    t.bitmap = Tolva_CreateThumb(path.c_str(), kind, &t.width, &t.height, &t.bitCount, buffer.get(),
                                 &t.length);
    return t;
  }
  // The maker's bitmap and stream are those of `expected`, the thumbnail image.
  void ExpectThumbnailOf(HGLOBAL expected, const Thumb& t, const ThumbBuffer& buffer) {
    // A failed ASSERT leaves this helper only; the calling test carries on with its next
    // statement.
    ASSERT_NE(nullptr, t.bitmap);
    BitmapPixels shown = ReadBitmap(t.bitmap);
    Pixels wanted = ReadPixels(expected);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(expected));
    int w = header->biWidth, h = header->biHeight;
    GlobalUnlock(expected);
    EXPECT_EQ(w, shown.width);
    EXPECT_EQ(h, shown.height);
    EXPECT_EQ(wanted, shown.pixels);
    // Encoding the expected image again gives the reference bytes. This holds because the encoder
    // gives the same stream for the same pixels and settings, so the comparison can be exact.
    std::vector<uint8_t> stream = ThumbStream(expected);
    // The length must agree before the bytes are fetched, since Bytes would otherwise be asked for
    // a count the maker never reported.
    ASSERT_EQ(int(stream.size()), t.length);
    EXPECT_EQ(stream, buffer.Bytes(stream.size()));
  }

  TempDir dir_;
  LiveCounts before_;
};

struct SizeCase {
  int width, height;
  int thumbWidth, thumbHeight;
};

// The source size alone tells the cases apart, as no two of them share one; the first prints as
// 200x100.
std::ostream& operator<<(std::ostream& out, const SizeCase& c) {
  return out << c.width << "x" << c.height;
}

class ThumbnailSizes : public ThumbnailTest, public ::testing::WithParamInterface<SizeCase> {};

// Images within 96 x 96 are kept pixel for pixel; larger ones get 96 on the
// longer side, the other truncated (but at least 1), then block averaging and
// sharpening.
TEST_P(ThumbnailSizes, FitIn96By96) {
  const SizeCase& c = GetParam();
  DibHolder image(PatternImage(c.width, c.height));
  // Built through the library's own zoom and sharpen calls, so the test pins which calls are made
  // and with what sizes, not the arithmetic inside them.
  DibHolder expected(ExpectedThumbnail(image, c.width, c.height, c.thumbWidth, c.thumbHeight));
  ThumbBuffer buffer;
  Thumb t = FromRows(image, buffer);
  ExpectThumbnailOf(expected, t, buffer);
  // For images that fit, the pixels are also compared with the pattern itself, which does not
  // depend on ExpectedThumbnail or on any library call that made the reference.
  if (c.width <= 96 && c.height <= 96) {
    EXPECT_EQ(PatternPixels(c.width, c.height), ReadBitmap(t.bitmap).pixels)
        << "not the image as given";
  }
}

// Worked sizes: 300 x 97 gives 97 * 96 / 300 = 31.04, truncated to 31. 1000 x 5 gives 0.48, which
// truncates to 0 and is raised to 1. 97 x 97 is the smallest square that gets reduced, and 96 x 50
// sits on the limit and is kept.
INSTANTIATE_TEST_SUITE_P(Sizes, ThumbnailSizes,
                         ::testing::Values(SizeCase{200, 100, 96, 48}, SizeCase{100, 200, 48, 96},
                                           SizeCase{97, 97, 96, 96}, SizeCase{96, 50, 96, 50},
                                           SizeCase{1, 1, 1, 1}, SizeCase{300, 97, 96, 31},
                                           // A side never below 1 pixel.
                                           SizeCase{256, 1, 96, 1}, SizeCase{1, 256, 1, 96},
                                           SizeCase{1000, 5, 96, 1}, SizeCase{5000, 3, 96, 1}),
                         rastra_test::PrintedName());

TEST_F(ThumbnailTest, CreateThumb2RefusesMissingRowsAndSizes) {
  ThumbBuffer buffer;
  // Four rows of 12 bytes need 48, so 64 bytes are enough and each refusal comes from the one
  // argument that is wrong.
  std::vector<uint8_t> rows(64, 1);
  int length = -7;
  EXPECT_EQ(nullptr, Tolva_CreateThumb2(nullptr, 12, 4, 4, buffer.get(), &length));
  EXPECT_EQ(0, length);
  length = -7;
  EXPECT_EQ(nullptr, Tolva_CreateThumb2(rows.data(), 0, 4, 4, buffer.get(), &length));
  EXPECT_EQ(0, length);
  length = -7;
  EXPECT_EQ(nullptr, Tolva_CreateThumb2(rows.data(), 12, 0, 4, buffer.get(), &length));
  EXPECT_EQ(0, length);
  // Without a place for the length the call must still refuse cleanly, although rows and sizes are
  // valid here.
  EXPECT_EQ(nullptr, Tolva_CreateThumb2(rows.data(), 12, 4, 4, buffer.get(), nullptr));
  EXPECT_TRUE(buffer.Untouched());
}

// A bytes-per-row larger than the DIB stride copies no more than the image holds.
TEST_F(ThumbnailTest, CreateThumb2CopiesNoMoreThanTheImageHolds) {
  // Five pixels take 15 bytes, padded to a stride of 16, so the image holds 4 * 16 = 64 bytes. The
  // rows passed in are 4 * 40 = 160 bytes, and copying them all would run 96 bytes past the pixel
  // area.
  const int w = 5, h = 4;
  std::vector<uint8_t> rows(h * 40, 0x33);
  ThumbBuffer buffer;
  Thumb t;
  t.bitmap = Tolva_CreateThumb2(rows.data(), 40, w, h, buffer.get(), &t.length);
  ASSERT_NE(nullptr, t.bitmap);
  // Every source byte is 0x33, so the picture comes out the same wherever the copied bytes were
  // taken from.
  EXPECT_EQ(Pixels(w * h, RGB(0x33, 0x33, 0x33)), ReadBitmap(t.bitmap).pixels);
}

// ---- Each kind of file ----

class ThumbnailKinds : public ThumbnailTest {
 protected:
  // Compares the thumbnail with the image as read, without any reduction, so asRead must fit in 96
  // x 96. The bitCount argument is the depth of the file, which the maker reports even where it
  // converts the pixels.
  void ExpectKind(const std::string& path, int kind, HGLOBAL asRead, int bitCount) {
    ThumbBuffer buffer;
    Thumb t = FromFile(path, kind, buffer);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(asRead));
    int w = header->biWidth, h = header->biHeight;
    GlobalUnlock(asRead);
    EXPECT_EQ(w, t.width);
    EXPECT_EQ(h, t.height);
    EXPECT_EQ(bitCount, t.bitCount);
    ExpectThumbnailOf(asRead, t, buffer);
  }
};

TEST_F(ThumbnailKinds, JpegFileIsDecodedReducedAndSharpened) {
  DibHolder image(PatternImage(160, 120));
  std::string path = dir_.Path("photo.jpg");
  ASSERT_EQ(0, JpgCodMainEx(path.c_str(), image, 0, 0, 160, 120, 0, 0));
  int w = 0, h = 0, status = 0;
  // JPEG loses detail, so the reference starts from the decoded file and not from the pattern that
  // was encoded. The reduced height is 120 * 96 / 160 = 72.
  DibHolder decoded(JpgDecMainEx(path.c_str(), &w, &h, &status));
  ASSERT_NE(nullptr, decoded.get());
  DibHolder expected(ExpectedThumbnail(decoded, 160, 120, 96, 72));
  ThumbBuffer buffer;
  Thumb t = FromFile(path, 1, buffer);
  EXPECT_EQ(160, t.width);
  EXPECT_EQ(120, t.height);
  EXPECT_EQ(24, t.bitCount);
  ExpectThumbnailOf(expected, t, buffer);
}

TEST_F(ThumbnailKinds, BmpTargaQ0AndHsiFilesKeepTheirPixels) {
  // Seven pixels take 21 bytes and a DIB row 24, so a reader that mixes up tightly packed and
  // padded rows shifts the picture and fails here.
  const int w = 7, h = 5;
  DibHolder image(PatternImage(w, h));
  std::string bmp = dir_.Path("a.bmp"), tga = dir_.Path("a.tga");
  ASSERT_EQ(0, DibWriteEx(bmp.c_str(), image, 0, 0, -1, -1));
  ASSERT_EQ(0, Targa24Write(tga.c_str(), image, 0, 0, w, h));
  // The Q0 file carries no size of its own; it is read from the companion text written beside it.
  WriteQ0(dir_.Path("a.q0"), dir_.Path("a.IPR"), w, h, PatternPixels(w, h));
  WriteHsi(dir_.Path("a.hsi"), w, h, PatternPixels(w, h));
  ExpectKind(bmp, 2, image, 24);
  ExpectKind(tga, 3, image, 24);
  ExpectKind(dir_.Path("a.q0"), 6, image, 24);
  ExpectKind(dir_.Path("a.hsi"), 7, image, 24);
}

TEST_F(ThumbnailKinds, PhotoCdImageThroughTheAccessLibrary) {
  std::string path = dir_.Path("IMG0001.PCD");
  WriteFileBytes(path, std::vector<uint8_t>(64, 0));
  UsePhotoCdStandIn();
  int w = 0, h = 0, status = 0;
  DibHolder asRead(PcdRead(path.c_str(), 3, nullptr, &w, &h, &status));
  ASSERT_NE(nullptr, asRead.get()) << "the Photo CD stand-in was not found";
  ExpectKind(path, 4, asRead, 24);
  ForgetPhotoCdStandIn();
}

// BMP files of other depths are taken to 24 bits first: palette images with
// IncreaseColor16M, 16- and 32-bit ones with DibConvert24bit.
TEST_F(ThumbnailKinds, BmpOfAnotherDepthIsConvertedTo24Bits) {
  // The calling convention is part of the pointer type, which lets both converters share one
  // table.
  typedef HGLOBAL(RASTRA_API * Converter)(HGLOBAL, int*);
  DibDescription p8;
  p8.width = 6;
  p8.height = 3;
  p8.bitCount = 8;
  p8.colours = {RGB(10, 20, 30), RGB(200, 100, 0), RGB(1, 2, 3)};
  p8.pixels = {0, 1, 2, 1, 0, 2, 2, 2, 1, 1, 0, 0, 1, 0, 2, 0, 1, 2};
  // The same picture at half the depth: its indices run from 0 to 2 and so fit in 4 bits
  // unchanged.
  DibDescription p4 = p8;
  p4.bitCount = 4;
  DibDescription p16;
  p16.width = 3;
  p16.height = 2;
  p16.bitCount = 16;
  // Five bits per channel with red on top: pure red, green and blue, then white, black, and a grey
  // with 16 in each channel (0x4210).
  p16.pixels = {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x0000, 0x4210};
  DibDescription p32 = p16;
  p32.bitCount = 32;
  p32.pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0, 0x808080};
  // The cases hold references, so the descriptions above must outlive the array.
  struct Case {
    const DibDescription& description;
    Converter convert;
  } cases[] = {{p8, IncreaseColor16M},
               {p4, IncreaseColor16M},
               {p16, DibConvert24bit},
               {p32, DibConvert24bit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description.bitCount);
    DibHolder image(MakeDib(c.description));
    std::string path = dir_.Path("p.bmp");
    ASSERT_EQ(0, DibWriteEx(path.c_str(), image, 0, 0, -1, -1));
    int status = 0;
    DibHolder converted(c.convert(image, &status));
    ThumbBuffer buffer;
    Thumb t = FromFile(path, 2, buffer);
    // The maker reports the depth found in the file, such as 8, and not the 24 bits it converted
    // to.
    EXPECT_EQ(c.description.bitCount, t.bitCount);
    ExpectThumbnailOf(converted, t, buffer);
    // Looks the colours up by hand, which checks the 8-bit case without trusting IncreaseColor16M.
    // The pixels 0, 1, 2 at the start must show the three palette colours in order.
    if (c.description.bitCount == 8) {
      Pixels colours;
      for (uint32_t index : c.description.pixels) colours.push_back(c.description.colours[index]);
      EXPECT_EQ(colours, ReadBitmap(t.bitmap).pixels);
    }
  }
}

// Refusals: nothing is written to the out values, the length is 0 and the buffer
// keeps its bytes.
TEST_F(ThumbnailKinds, RefusedKindsAndFilesMakeNothing) {
  DibHolder image(PatternImage(4, 4));
  std::string bmp = dir_.Path("ok.bmp"), rle = dir_.Path("rle.bmp");
  ASSERT_EQ(0, DibWriteEx(bmp.c_str(), image, 0, 0, -1, -1));
  WriteRle4Bmp(rle);
  struct Refusal {
    const char* name;
    std::string path;
    int kind;
  } refusals[] = {
      {"kind 0", bmp, 0},           {"kind 5", bmp, 5},  {"kind 8", bmp, 8},
      {"kind -1", bmp, -1},         {"RLE BMP", rle, 2}, {"missing file", dir_.Path("none.jpg"), 1},
      {"BMP read as JPEG", bmp, 1},
  };
  for (const Refusal& r : refusals) {
    ThumbBuffer buffer;
    // Taken after the buffer is allocated, so the difference covers the refused call alone.
    LiveCounts before = Live();
    Thumb t = FromFile(r.path, r.kind, buffer);
    EXPECT_EQ(before, Live()) << r.name;
    EXPECT_EQ(nullptr, t.bitmap) << r.name;
    EXPECT_EQ(0, t.length) << r.name;
    // Still -7 means that the maker did not write the size or depth before it found out that it
    // had to refuse.
    EXPECT_EQ(-7, t.width) << r.name;
    EXPECT_EQ(-7, t.height) << r.name;
    EXPECT_EQ(-7, t.bitCount) << r.name;
    EXPECT_TRUE(buffer.Untouched()) << r.name;
  }
  // The RLE file itself is readable: it is the thumbnail code that refuses it.
  int w = 0, h = 0, bits = 0, status = 0;
  DibHolder compressed(DibReadEx(rle.c_str(), &w, &h, &bits, &status));
  ASSERT_NE(nullptr, compressed.get());
  EXPECT_EQ(4, bits);
}

// ---- The 7168-byte limit ----

// A pending comment lengthens the thumbnail's stream by its length + 4 (marker and
// length field), so a stream of any length can be made.
TEST_F(ThumbnailTest, StreamOf7168BytesIsAThumbnailAndOf7169IsNot) {
  DibHolder image(PatternImage(16, 16));
  // Measured before any comment is set, because ThumbStream runs through the same encoder and
  // would take the comment in.
  const int base = int(ThumbStream(image).size());
  // Leaves room for the comment's 4 bytes of overhead and at least one character; otherwise the
  // length computed below would drop to zero or wrap around.
  ASSERT_LT(base + 4, TOLVA_THUMB_BYTES);
  for (int length : {TOLVA_THUMB_BYTES, TOLVA_THUMB_BYTES + 1}) {
    // With a base of 600, for example, the comment is 7168 - 600 - 4 = 6564 characters, and 600 +
    // 4 + 6564 gives 7168 again.
    std::string comment(size_t(length - base - 4), 'c');
    ThumbBuffer buffer;
    LiveCounts before = Live();
    JpgCodSetComment(comment.c_str(), int(comment.size()));
    Thumb t = FromRows(image, buffer);
    if (length == TOLVA_THUMB_BYTES) {
      ASSERT_NE(nullptr, t.bitmap);
      EXPECT_EQ(TOLVA_THUMB_BYTES, t.length);
      std::vector<uint8_t> stream = buffer.Bytes(TOLVA_THUMB_BYTES);
      // The first byte of the start marker and the last byte of the end marker (FF D9) show that
      // the stream fills the buffer from end to end.
      EXPECT_EQ(0xFF, stream[0]);
      EXPECT_EQ(0xD9, stream[TOLVA_THUMB_BYTES - 1]);
    } else {
      EXPECT_EQ(nullptr, t.bitmap);
      EXPECT_EQ(0, t.length);
      EXPECT_TRUE(buffer.Untouched());
      // The bitmap made before the encode was deleted again, the stream freed.
      EXPECT_EQ(before, Live());
    }
  }
  // Removes the comment, which would otherwise lengthen the streams that later tests compare.
  JpgCodSetComment(nullptr, 0);
}

TEST_F(ThumbnailTest, BufferTooSmallForTheStreamIsLeftAlone) {
  DibHolder image(PatternImage(40, 40));
  std::vector<uint8_t> rows = PixelArea(image);
  // The export takes no buffer size, so it has to find out from the block itself that 16 bytes
  // cannot hold the stream.
  HGLOBAL small = Tolva_AllocHbuffer(16);
  int length = -7;
  EXPECT_EQ(nullptr, Tolva_CreateThumb2(rows.data(), Stride24(40), 40, 40, small, &length));
  EXPECT_EQ(0, length);
  // No marker was written to this buffer; the check relies on Tolva_AllocHbuffer handing out
  // zeroed memory.
  EXPECT_EQ(std::vector<uint8_t>(16, 0),
            std::vector<uint8_t>((uint8_t*)small, (uint8_t*)small + 16));
  Tolva_FreeHbuffer(small);
  EXPECT_EQ(nullptr, Tolva_CreateThumb2(rows.data(), Stride24(40), 40, 40, nullptr, &length));
  EXPECT_EQ(0, length);
}

// ---- Settings left behind ----

// After a thumbnail the encoder codes as at sampling 4 and level 3, whatever was
// set before.
TEST_F(ThumbnailTest, LeavesTheEncoderAtSampling4AndLevel3) {
  DibHolder probe(PatternImage(32, 24));
  // Encodes the probe without touching the settings, so any change in its bytes shows a change in
  // the encoder's state.
  auto encode = [&] {
    DWORD size = 0;
    int status = 0;
    DibHolder stream(JpgCodMainHGLOBAL(probe, 0, 0, 32, 24, &size, &status));
    std::vector<uint8_t> bytes = BlockBytes(stream);
    bytes.resize(size);
    return bytes;
  };
  // Both settings start away from the thumbnail's values, so the maker has to change them for the
  // test to pass.
  JpgCodSetSubsample(1);
  JpgCodSetQEx(5);
  std::vector<uint8_t> before = encode();
  {
    DibHolder image(PatternImage(120, 50));
    ThumbBuffer buffer;
    Thumb t = FromRows(image, buffer);
    ASSERT_NE(nullptr, t.bitmap);
  }
  std::vector<uint8_t> after = encode();
  JpgCodSetSubsample(4);
  JpgCodSetQEx(3);
  EXPECT_EQ(encode(), after);
  // Guards the check above: if the settings made no difference to the probe's stream, the equality
  // would prove nothing.
  EXPECT_NE(before, after);
  JpgCodSetQEx(4);  // the library's own start value
}

// ---- Stored streams back to bitmaps ----

TEST_F(ThumbnailTest, StoredStreamBecomesTheDecodedBitmap) {
  DibHolder image(PatternImage(96, 64));
  std::vector<uint8_t> stream = ThumbStream(image);
  DibHolder block(BlockFrom(stream));
  int w = 0, h = 0, status = 0;
  DibHolder decoded(JpgDecMainHGLOBAL(block, int(stream.size()), &w, &h, &status));
  ASSERT_NE(nullptr, decoded.get());
  // The result must equal a plain decode of the same stream, with no zooming or sharpening on the
  // way back.
  HBITMAP bitmap = Tolva_ThumbDatToHbm(block, int(stream.size()));
  ASSERT_NE(nullptr, bitmap);
  BitmapPixels shown = ReadBitmap(bitmap);
  EXPECT_EQ(96, shown.width);
  EXPECT_EQ(64, shown.height);
  EXPECT_EQ(ReadPixels(decoded), shown.pixels);
  std::vector<uint8_t> kept = BlockBytes(block);
  EXPECT_EQ(stream, kept) << "the caller's stream block was changed";
  // No Thumb owns this bitmap, so it is deleted by hand; TearDown would count it as left alive.
  EXPECT_EQ(0, Tolva_FreeHbitmap(bitmap));
}

TEST_F(ThumbnailTest, StreamsThatAreNoThumbnailGiveNoBitmap) {
  // Each size breaks one limit alone: 120 x 80 is too wide, and 80 x 97 is one row too high.
  for (auto size : {std::pair<int, int>{120, 80}, {80, 97}}) {
    DibHolder image(PatternImage(size.first, size.second));
    std::vector<uint8_t> stream = ThumbStream(image);
    DibHolder block(BlockFrom(stream));
    EXPECT_EQ(nullptr, Tolva_ThumbDatToHbm(block, int(stream.size()))) << size.first;
  }
  // A run of 0x42 bytes has no JPEG start marker, so the decode itself has to fail.
  DibHolder garbage(BlockFrom(std::vector<uint8_t>(100, 0x42)));
  EXPECT_EQ(nullptr, Tolva_ThumbDatToHbm(garbage, 100));
  EXPECT_EQ(nullptr, Tolva_ThumbDatToHbm(nullptr, 100));
}

TEST_F(ThumbnailTest, FreeHbitmapReportsNullAndFailedDeletion) {
  // The results are -1 for a null handle, 0 for a deletion, and -2 when the system refuses to
  // delete the handle.
  EXPECT_EQ(-1, Tolva_FreeHbitmap(nullptr));
  DibHolder image(PatternImage(8, 8));
  ThumbBuffer buffer;
  Thumb t = FromRows(image, buffer);
  ASSERT_NE(nullptr, t.bitmap);
  EXPECT_EQ(0, Tolva_FreeHbitmap(t.bitmap));
#ifndef _WIN32
  // Deleting it again fails (Windows may have reused the handle: native only).
  EXPECT_EQ(-2, Tolva_FreeHbitmap(t.bitmap));
#endif
  // The bitmap is already gone, so Thumb's destructor must not see the handle.
  t.bitmap = nullptr;
}

// ---- Allocation failures ----

class ThumbnailSweep : public ThumbnailTest {
 protected:
  void SetUp() override {
    // The base class goes first so that before_ is set: TearDown still runs after a skip and
    // compares against it.
    ThumbnailTest::SetUp();
    if (!CanInjectAllocationFailures()) GTEST_SKIP() << "no fault injection on this target";
  }
  // One sweep over a maker: each failure makes nothing and leaves the buffer.
  void Sweep(const std::function<HBITMAP(HGLOBAL, int*)>& make) {
    // Allocated outside the sweep, so that the injected failures do not hit the buffer itself.
    ThumbBuffer buffer;
    int failures = SweepAllocationFailures([&] {
      // Marked afresh on each run, since an earlier run may have written a stream into the buffer.
      buffer.Mark();
      int length = -7;
      HBITMAP bitmap = make(buffer.get(), &length);
      if (bitmap == nullptr) {
        EXPECT_EQ(0, length);
        EXPECT_TRUE(buffer.Untouched());
        // The return value tells the sweep whether the maker got through: false for a run that
        // made nothing, true for a finished thumbnail.
        return false;
      }
      EXPECT_GT(length, 0);
      Tolva_FreeHbitmap(bitmap);
      return true;
    });
    // A very low count would mean that the failures hardly reached the maker's allocations and the
    // sweep tested little.
    EXPECT_GT(failures, 5);
  }
};

TEST_F(ThumbnailSweep, CreateThumbOfAJpegFile) {
  // Larger than 96 x 96 on purpose, so the sweep also passes through the zoom and the sharpening
  // (the result is 96 x 64).
  DibHolder image(PatternImage(150, 100));
  std::string path = dir_.Path("sweep.jpg");
  ASSERT_EQ(0, JpgCodMainEx(path.c_str(), image, 0, 0, 150, 100, 0, 0));
  Sweep([&](HGLOBAL buffer, int* length) {
    // The size and depth pointers are null here, which the maker has to accept as values not
    // wanted.
    return Tolva_CreateThumb(path.c_str(), 1, nullptr, nullptr, nullptr, buffer, length);
  });
}

TEST_F(ThumbnailSweep, CreateJpegThumbReadBothWays) {
  DibHolder image(PatternImage(150, 100));
  std::string path = dir_.Path("sweep_read.jpg");
  ASSERT_EQ(0, JpgCodMainEx(path.c_str(), image, 0, 0, 150, 100, 0, 0));
  // The file is read into memory once, so the reader callback copies from there and allocates
  // nothing during the sweep.
  BytesReader reader{ReadFileBytes(path)};
  for (bool seed : {false, true}) {
    SCOPED_TRACE(seed ? "the seed's calls" : "the streamed decode");
    // Switches an environment variable, which holds for the whole process and steers the next
    // calls to the maker.
    SeedRastraOnly(seed);
    Sweep([&](HGLOBAL buffer, int* length) {
      return Tolva_CreateJpegThumbRead(BytesReader::ReadAt, &reader, nullptr, nullptr, nullptr,
                                       buffer, length);
    });
  }
  // The loop ends with the switch on, so it is turned off for the tests that follow.
  SeedRastraOnly(false);
}

TEST_F(ThumbnailSweep, CreateThumbOfAnEightBitBmp) {
  DibDescription description;
  description.width = 120;
  description.height = 30;
  description.bitCount = 8;
  description.colours = {RGB(0, 0, 0), RGB(255, 128, 0), RGB(9, 99, 199)};
  // The index repeats 0, 1, 2, 0, 1, 2, 0 every seven pixels and stays within the three colours.
  // As 120 is 17 * 7 + 1, each row starts one step further along the pattern.
  for (int i = 0; i < 120 * 30; i++) description.pixels.push_back(uint32_t(i % 7 % 3));
  DibHolder image(MakeDib(description));
  std::string path = dir_.Path("sweep.bmp");
  ASSERT_EQ(0, DibWriteEx(path.c_str(), image, 0, 0, -1, -1));
  Sweep([&](HGLOBAL buffer, int* length) {
    return Tolva_CreateThumb(path.c_str(), 2, nullptr, nullptr, nullptr, buffer, length);
  });
}

TEST_F(ThumbnailSweep, CreateThumb2) {
  DibHolder image(PatternImage(130, 90));
  // The rows already lie in memory, so this sweep covers the maker without any file reading or
  // decoding.
  std::vector<uint8_t> rows = PixelArea(image);
  Sweep([&](HGLOBAL buffer, int* length) {
    return Tolva_CreateThumb2(rows.data(), Stride24(130), 130, 90, buffer, length);
  });
}

TEST_F(ThumbnailSweep, ThumbDatToHbm) {
  DibHolder image(PatternImage(50, 40));
  std::vector<uint8_t> stream = ThumbStream(image);
  DibHolder block(BlockFrom(stream));
  // Uses the sweep directly, because this export fills no buffer and reports no length for Sweep
  // to check. Leaks on the failing runs show up in TearDown.
  SweepAllocationFailures([&] {
    HBITMAP bitmap = Tolva_ThumbDatToHbm(block, int(stream.size()));
    if (bitmap == nullptr) return false;
    Tolva_FreeHbitmap(bitmap);
    return true;
  });
}

#ifndef _WIN32
// libjpeg-turbo reads the thumbnail of a JPEG file it wrote itself.
TEST_F(ThumbnailTest, LibjpegTurboDecodesTheThumbnailOfItsOwnFile) {
  const int w = 640, h = 480;
  std::string path = dir_.Path("camera.jpg");
  std::vector<uint8_t> rgb;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      // Each pattern colour covers a 4 x 4 square of the picture.
      COLORREF c = PatternColour(x / 4, y / 4);
      rgb.insert(rgb.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
    }
  }
  {
    jpeg_compress_struct c;
    jpeg_error_mgr error;
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    jpeg_stdio_dest(&c, file);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so they are set after it; the quality follows
    // because the defaults would overwrite it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      // The rows are packed at w * 3 bytes without padding, unlike the rows of a DIB.
      JSAMPROW row = &rgb[size_t(c.next_scanline) * w * 3];
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Closed before the maker opens the same path, so that it finds the complete file.
    fclose(file);
  }
  ThumbBuffer buffer;
  Thumb t = FromFile(path, 1, buffer);
  ASSERT_NE(nullptr, t.bitmap);
  std::vector<uint8_t> stream = buffer.Bytes(size_t(t.length));
  jpeg_decompress_struct d;
  jpeg_error_mgr error;
  d.err = jpeg_std_error(&error);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, stream.data(), stream.size());
  ASSERT_EQ(JPEG_HEADER_OK, jpeg_read_header(&d, TRUE));
  d.do_fancy_upsampling = FALSE;  // chroma replicated, as Rastra's decoder does
  jpeg_start_decompress(&d);
  // 640 x 480 is reduced to 96 on the longer side and 480 * 96 / 640 = 72 on the other.
  EXPECT_EQ(96u, d.output_width);
  EXPECT_EQ(72u, d.output_height);
  EXPECT_EQ(3, d.output_components);
  std::vector<uint8_t> out(size_t(d.output_width) * d.output_height * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &out[size_t(d.output_scanline) * d.output_width * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  // libjpeg-turbo sees the picture Rastra decodes from the same stream.
  DibHolder block(BlockFrom(stream));
  int dw = 0, dh = 0, status = 0;
  DibHolder ours(JpgDecMainHGLOBAL(block, t.length, &dw, &dh, &status));
  ASSERT_NE(nullptr, ours.get());
  Pixels decoded = ReadPixels(ours);
  double error2 = 0;
  for (size_t i = 0; i < decoded.size(); i++) {
    COLORREF c = decoded[i];
    int d0 = out[3 * i] - GetRValue(c), d1 = out[3 * i + 1] - GetGValue(c),
        d2 = out[3 * i + 2] - GetBValue(c);
    // Sums the squared difference of the three channels; out holds R, G, B per pixel with the top
    // row first, the same order as the decoded pixels.
    error2 += d0 * d0 + d1 * d1 + d2 * d2;
  }
  // Averaged over channels, not pixels. If every value were off by 1 the result would be 1.0 and
  // pass; off by 2 it would be 4.0 and fail. The margin leaves room for the two decoders to round
  // differently.
  double mse = error2 / (decoded.size() * 3);
  EXPECT_LT(mse, 4.0) << "libjpeg-turbo and Rastra disagree on the stream";
}
#endif

}  // namespace

// A BMP header that declares more rows than 64 bits of bytes hold (found by the
// thumbnail fuzz target): the image view compares row counts, never overflows.
TEST_F(ThumbnailTest, AHeaderOfAstronomicalSizeMakesNoThumbnail) {
  std::vector<uint8_t> file = {
      0x42, 0x4d, 0xba, 0x03, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x36, 0x00, 0x00, 0xf3,
      0xb3, 0x29, 0x00, 0x30, 0x60, 0x00, 0x00, 0x5d, 0x0f, 0x00, 0x00, 0x80, 0x01, 0x00,
      0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x84, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x35, 0x5c, 0x81, 0xa6, 0xed};
  std::string path = dir_.Path("huge.bmp");
  WriteFileBytes(path, file);
  ThumbBuffer buffer;
  Thumb t = FromFile(path, 2, buffer);
  // TearDown adds the other half of this check: giving up on the file must leave no block or
  // bitmap behind.
  EXPECT_EQ(nullptr, t.bitmap);
}
