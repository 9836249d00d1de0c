// Icons as other programs write them: images larger than 64 KiB, directory byte
// counts and sizes that disagree with the image's own header, V4 and V5 headers,
// and refusals that say why. Every icon file is laid out here, around image data
// made here; ImageMagick only decodes them, as an independent reader.
#include <gtest/gtest.h>
#include <string.h>

#include "tests/files/bmp_interop_support.h"
#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/files.h"

using namespace rastra_test;

namespace {

using Bytes = std::vector<uint8_t>;

struct Shape {
  int width, height, bitCount;
  uint32_t headerSize = 40;  // 40, 52, 56, 108 or 124
  bool bitFields = false;    // 16 and 32 bits: biCompression 3, masks 0xFF0000...
};

void SetLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; i++) at[i] = uint8_t(value >> (8 * i));
}

int64_t Stride(int width, int bits) { return (int64_t(width) * bits + 31) / 32 * 4; }

// The parts of an image's data, kept apart so that they can be laid out either way.
struct ImageParts {
  Bytes header40;  // as a 40-byte header, biHeight twice the height
  Bytes colours;   // table entries or masks
  Bytes rows, mask;
};

ImageParts MakeParts(const Shape& s) {
  ImageParts p;
  PutLe(p.header40, 40, 4);
  PutLe(p.header40, uint32_t(s.width), 4);
  PutLe(p.header40, uint32_t(2 * s.height), 4);
  PutLe(p.header40, 1, 2);
  PutLe(p.header40, uint32_t(s.bitCount), 2);
  PutLe(p.header40, s.bitFields ? 3 : 0, 4);
  PutLe(p.header40, uint32_t(Stride(s.width, s.bitCount) * s.height), 4);
  p.header40.resize(40, 0);
  if (s.bitCount <= 8) {
    for (int i = 0; i < (1 << s.bitCount); i++)
      p.colours.insert(p.colours.end(), {uint8_t(i * 5), uint8_t(i * 3), uint8_t(i * 7), 0});
  } else if (s.bitFields) {
    for (uint32_t m : {0xFF0000u, 0xFF00u, 0xFFu}) PutLe(p.colours, m, 4);
  }
  uint32_t seed = uint32_t(s.width * 31 + s.bitCount);
  for (int64_t i = 0; i < Stride(s.width, s.bitCount) * s.height; i++) {
    seed = seed * 1103515245u + 12345u;
    p.rows.push_back(uint8_t(seed >> 16));
  }
  for (int64_t i = 0; i < Stride(s.width, 1) * s.height; i++) p.mask.push_back(uint8_t(0x5A ^ i));
  return p;
}

// The image data as a writer of the given header version lays it out: the later
// headers carry the masks inside them.
Bytes ImageData(const Shape& s) {
  ImageParts p = MakeParts(s);
  Bytes data = p.header40;
  SetLe32(data.data(), s.headerSize);
  if (s.headerSize > 40 && s.bitFields) {
    data.insert(data.end(), p.colours.begin(), p.colours.end());
    p.colours.clear();
  }
  data.resize(s.headerSize, 0);
  for (const Bytes* part : {&p.colours, &p.rows, &p.mask})
    data.insert(data.end(), part->begin(), part->end());
  return data;
}

// The image the reader should give: a 40-byte header of the image's own height,
// the colour area, the rows. Only these bytes of its block are compared.
Bytes ExpectedImage(const Shape& s) {
  ImageParts p = MakeParts(s);
  Bytes image = p.header40;
  SetLe32(image.data() + 8, uint32_t(s.height));
  for (const Bytes* part : {&p.colours, &p.rows})
    image.insert(image.end(), part->begin(), part->end());
  return image;
}

struct Entry {
  Bytes data;
  uint8_t widthByte, heightByte;
  int64_t countDelta = 0;  // added to the true byte count in the directory
};

Entry EntryOf(const Shape& s) {
  return Entry{ImageData(s), uint8_t(s.width & 0xFF), uint8_t(s.height & 0xFF)};
}

// A directory and the data of each entry, in order; `tail` bytes after the last.
Bytes IconFile(const std::vector<Entry>& entries, size_t tail = 0) {
  Bytes file = {0, 0, 1, 0};
  PutLe(file, uint32_t(entries.size()), 2);
  uint32_t offset = uint32_t(6 + 16 * entries.size());
  for (const Entry& e : entries) {
    file.insert(file.end(), {e.widthByte, e.heightByte, 0, 0, 1, 0, 32, 0});
    PutLe(file, uint32_t(int64_t(e.data.size()) + e.countDelta), 4);
    PutLe(file, offset, 4);
    offset += uint32_t(e.data.size());
  }
  for (const Entry& e : entries) file.insert(file.end(), e.data.begin(), e.data.end());
  file.resize(file.size() + tail, 0xEE);
  return file;
}

struct Got {
  HGLOBAL image = nullptr, mask = nullptr;
  int width = -7, height = -7, bitCount = -7, status = -7;
  Got() = default;
  Got(const Got&) = delete;
  ~Got() {
    if (image) GlobalFree(image);
    if (mask) GlobalFree(mask);
  }
};

class IconReal : public ::testing::Test {
 protected:
  void Read(const Bytes& file, int index, Got* g, bool withMask = true) {
    std::string path = dir.Write("in.ico", file);
    g->image = IcoGetData(path.c_str(), index, &g->width, &g->height, &g->bitCount, &g->status,
                          withMask ? &g->mask : nullptr);
  }
  // The image and mask are exactly what the shape's data hold.
  void ExpectShape(const Got& g, const Shape& s) {
    ASSERT_EQ(0, g.status);
    ASSERT_NE(nullptr, g.image);
    EXPECT_EQ(s.width, g.width);
    EXPECT_EQ(s.height, g.height);
    EXPECT_EQ(s.bitCount, g.bitCount);
    Bytes expected = ExpectedImage(s), block = BlockBytes(g.image);
    ASSERT_GE(block.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block.begin()));
    if (g.mask == nullptr) return;
    Bytes mask = MakeParts(s).mask, maskBlock = BlockBytes(g.mask);
    ASSERT_GE(maskBlock.size(), 48 + mask.size());
    EXPECT_TRUE(std::equal(mask.begin(), mask.end(), maskBlock.begin() + 48));
  }
  TempDir dir;
};

// 128 and 256 pixels at 32 and 24 bits hold more than 65,535 bytes, as every
// modern icon's large bitmap images do: read whole, and what ImageMagick decodes.
TEST_F(IconReal, ImagesLargerThan64KiBAreReadWhole) {
  const Shape shapes[] = {
      {128, 128, 32}, {256, 256, 32}, {256, 256, 24}, {256, 256, 8}, {181, 181, 24}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(std::to_string(s.width) + " px, " + std::to_string(s.bitCount) + "-bit");
    Bytes file = IconFile({EntryOf({16, 16, 4}), EntryOf(s)});
    ASSERT_GT(ImageData(s).size(), 65535u);
    Got g;
    Read(file, 1, &g);
    ExpectShape(g, s);
    if (!HaveImageMagick() || s.bitCount == 32) continue;
    std::string path = dir.Write("oracle.ico", file);
    int bits[3];
    EXPECT_EQ(ImageMagickRgb(dir, path + "[1]"), ImageRgb(g.image, bits));
  }
}

// A 32-bit image's alpha as ImageMagick reads it, beside the colours.
TEST_F(IconReal, LargeThirtyTwoBitImagesMatchImageMagick) {
  if (!HaveImageMagick()) GTEST_SKIP() << "convert-im6.q16 is not available here";
  Shape s = {256, 256, 32};
  std::string path = dir.Write("oracle.ico", IconFile({EntryOf(s)}));
  std::string raw = dir.Path("decoded.rgba");
  ASSERT_TRUE(ImageMagick(Quoted(path) + " -depth 8 " + Quoted("rgba:" + raw)));
  Bytes theirs = ReadFileBytes(raw), ours;
  Got g;
  Read(ReadFileBytes(path), 0, &g);
  ASSERT_EQ(0, g.status);
  Bytes block = BlockBytes(g.image);
  for (int y = s.height - 1; y >= 0; y--) {
    const uint8_t* row = &block[40 + size_t(y) * s.width * 4];
    for (int x = 0; x < s.width; x++)
      ours.insert(ours.end(), {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]});
  }
  EXPECT_EQ(theirs, ours);
}

// The image's header decides its size and where its mask lies, whatever the
// directory's byte count and size bytes say.
TEST_F(IconReal, TheImageHeaderDecidesOverTheDirectory) {
  Shape s = {48, 48, 32};
  struct Case {
    const char* name;
    int64_t countDelta;
    uint8_t widthByte, heightByte;
    size_t tail;
  } cases[] = {
      {"count of the colour part alone", -int64_t(MakeParts(s).mask.size()), 48, 48, 0},
      {"count of 10", 10 - int64_t(ImageData(s).size()), 48, 48, 0},
      {"count of 0", -int64_t(ImageData(s).size()), 48, 48, 0},
      {"count larger, inside the file", 300, 48, 48, 300},
      {"size bytes of another size", 0, 16, 32, 0},
      {"size bytes 0", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entry e = EntryOf(s);
    e.countDelta = c.countDelta;
    e.widthByte = c.widthByte;
    e.heightByte = c.heightByte;
    for (bool withMask : {true, false}) {
      Got g;
      Read(IconFile({EntryOf({16, 16, 8}), e}, c.tail), 1, &g, withMask);
      ExpectShape(g, s);
    }
  }
  // A count past the end of a file that holds the image (the header decides);
  // the file cut inside the mask gives the image alone.
  Entry past = EntryOf(s);
  past.countDelta = 1000;
  Got whole;
  Read(IconFile({past}), 0, &whole);
  ExpectShape(whole, s);
  Bytes cut = IconFile({past});
  cut.pop_back();
  Got image;
  Read(cut, 0, &image, false);
  ExpectShape(image, s);
  Got withMask;
  Read(cut, 0, &withMask);
  EXPECT_EQ(nullptr, withMask.image);
  EXPECT_EQ(-5, withMask.status);
}

// The same image under each later header version: the image the 40-byte one gives.
TEST_F(IconReal, LaterHeaderVersionsReadAsTheFortyByteOne) {
  const Shape bases[] = {{32, 32, 32}, {32, 32, 32, 40, true}, {24, 24, 8},           {20, 16, 4},
                         {16, 16, 1},  {30, 10, 24},           {18, 18, 16, 40, true}};
  for (const Shape& base : bases) {
    for (uint32_t size : {52u, 56u, 108u, 124u}) {
      Shape s = base;
      s.headerSize = size;
      SCOPED_TRACE(std::to_string(s.bitCount) + "-bit" + (s.bitFields ? " bit fields" : "") +
                   ", header " + std::to_string(size));
      Got g;
      Read(IconFile({EntryOf(s)}), 0, &g);
      ExpectShape(g, s);
    }
  }
}

// A refusal names the cause: an image no block can hold (-2), a file that ends
// before the image (-5), data that is no icon image (-35).
TEST_F(IconReal, RefusalsSayWhich) {
  auto withHeader = [](Shape s, int at, uint32_t value, int bytes) {
    Entry e = EntryOf(s);
    for (int i = 0; i < bytes; i++) e.data[size_t(at + i)] = uint8_t(value >> (8 * i));
    return IconFile({e});
  };
  Shape s = {32, 32, 32};
  Bytes whole = IconFile({EntryOf(s)});
  Bytes cutRows(whole.begin(), whole.end() - 2000);
  Bytes cutHeader(whole.begin(), whole.begin() + 22 + 30);
  struct Case {
    const char* name;
    Bytes file;
    int status;
  } cases[] = {
      {"65535 x 65535 at 32 bits", withHeader(s, 4, 0xFFFF, 4), -5},
      {"65535 x 65535 x 2 rows at 32 bits",
       [&] {
         Bytes f = withHeader(s, 4, 0xFFFF, 4);
         SetLe32(f.data() + 22 + 8, 2 * 0xFFFF);
         return f;
       }(),
       -2},
      {"20000 x 20000 in a small file",
       [&] {
         Bytes f = withHeader(s, 4, 20000, 4);
         SetLe32(f.data() + 22 + 8, 40000);
         return f;
       }(),
       -5},
      {"rows cut", cutRows, -5},
      {"header cut", cutHeader, -5},
      {"header size 12", withHeader(s, 0, 12, 4), -35},
      {"header size 64", withHeader(s, 0, 64, 4), -35},
      {"bit count 3", withHeader(s, 14, 3, 2), -35},
      {"width 0", withHeader(s, 4, 0, 4), -35},
      {"V5 header, run-length compression", withHeader({32, 32, 8, 124}, 16, 1, 4), -35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long blocks = LiveBlockCount();
    {
      Got g;
      Read(c.file, 0, &g);
      EXPECT_EQ(nullptr, g.image);
      EXPECT_EQ(nullptr, g.mask);
      EXPECT_EQ(c.status, g.status);
    }
    EXPECT_EQ(blocks, LiveBlockCount());
  }
}

TEST_F(IconReal, LargeImagesSurviveAllocationFailures) {
  Shape s = {256, 256, 32};
  std::string path = dir.Write("large.ico", IconFile({EntryOf(s)}));
  int failures = SweepAllocationFailures([&] {
    Got g;
    g.image = IcoGetData(path.c_str(), 0, &g.width, &g.height, &g.bitCount, &g.status, &g.mask);
    if (g.image == nullptr) {
      EXPECT_EQ(-2, g.status);
      EXPECT_EQ(nullptr, g.mask);
      return false;
    }
    return true;
  });
  if (CanInjectAllocationFailures()) {
    EXPECT_EQ(3, failures);  // the data, the image, the mask
  }
}

}  // namespace
