// Icon and cursor files through the exports: both listings, image and mask
// extraction, and every refusal, including images whose data does not fit.
#include <gtest/gtest.h>
#include <string.h>

#include "tests/support/alloc_sweep.h"
#include "tests/support/dib_builder.h"
#include "tests/support/files.h"
#ifndef _WIN32
#include "platform/win32_testing.h"
#endif

using namespace rastra_test;

namespace {

using Bytes = std::vector<uint8_t>;

// One image to lay out in a test file. Width, height and bit count go into both the directory
// entry and the image's own header, while the last two fields reach only the entry, so a test can
// make the entry's colour byte contradict the header.
struct IconImageShape {
  int width, height, bitCount;
  uint8_t colourByte;  // directory entry byte 2
  uint8_t reservedByte = 0;
};

// Bytes per row, rounded up to a multiple of four: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32
// = 3 words, so 12 bytes. Widening to 64 bits keeps the product from overflowing an int.
int64_t Stride(int width, int bits) { return (int64_t(width) * bits + 31) / 32 * 4; }

// The image data: header (biHeight twice the height), colour table, colour bits
// (a pattern), mask bits (another pattern).
Bytes ImageData(const IconImageShape& shape) {
  Bytes data;
  PutLe(data, 40, 4);
  PutLe(data, uint32_t(shape.width), 4);
  PutLe(data, uint32_t(2 * shape.height), 4);
  PutLe(data, 1, 2);
  PutLe(data, uint32_t(shape.bitCount), 2);
  PutLe(data, 0, 4);
  // Counts the colour rows only. The mask rows appended below are not included.
  PutLe(data, uint32_t(Stride(shape.width, shape.bitCount) * shape.height), 4);
  // The fields above make 24 bytes. The zeros complete the 40-byte header and leave its
  // colours-used field at 0, which stands for a full table of 1 << bitCount entries.
  data.resize(40, 0);
  if (shape.bitCount <= 8) {
    for (int i = 0; i < (1 << shape.bitCount); i++)
      data.insert(data.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(i * 7), 0});
  }
  for (int64_t i = 0; i < Stride(shape.width, shape.bitCount) * shape.height; i++)
    data.push_back(uint8_t(i * 13 + 1));
  for (int64_t i = 0; i < Stride(shape.width, 1) * shape.height; i++)
    data.push_back(uint8_t(0xF0 ^ i));
  return data;
}

// Builds the 6-byte file header, one 16-byte entry per shape, then the image data in the same
// order. Type 1 marks an icon, 2 a cursor.
Bytes IconFile(const std::vector<IconImageShape>& images, int type = 1) {
  Bytes file = {0, 0};
  PutLe(file, uint32_t(type), 2);
  PutLe(file, uint32_t(images.size()), 2);
  // Data starts right after the directory, at 6 + 16 x 3 = 54 for three images. Each entry then
  // records the running offset before its own size is added.
  uint32_t offset = uint32_t(6 + 16 * images.size());
  Bytes data;
  for (const IconImageShape& shape : images) {
    Bytes one = ImageData(shape);
    file.insert(file.end(), {uint8_t(shape.width), uint8_t(shape.height), shape.colourByte,
                             shape.reservedByte});
    PutLe(file, 1, 2);
    PutLe(file, uint32_t(shape.bitCount), 2);
    PutLe(file, uint32_t(one.size()), 4);
    PutLe(file, offset, 4);
    offset += uint32_t(one.size());
    data.insert(data.end(), one.begin(), one.end());
  }
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// The third image sets the reserved byte too, which shows how the listing reads bytes 2 and 3 of
// an entry.
const std::vector<IconImageShape> kThree = {{32, 32, 4, 16}, {16, 16, 8, 0}, {24, 8, 24, 8, 1}};

// Results of one IcoGetData call. The numbers start at -7, which no test expects as a real result,
// so a field the call left alone can be told from one it set.
struct Got {
  HGLOBAL image = nullptr;
  HGLOBAL mask = nullptr;
  int width = -7, height = -7, bitCount = -7, status = -7;
};

class Icon : public ::testing::Test {
 protected:
  std::string Write(const Bytes& bytes, const char* name = "in.ico") {
    return dir.Write(name, bytes);
  }
  Got GetData(const std::string& path, int index, bool withMask = true) {
    // The handles go back unowned: each test must put them in a DibHolder or free them itself.
    Got g;
    g.image = IcoGetData(path.c_str(), index, &g.width, &g.height, &g.bitCount, &g.status,
                         withMask ? &g.mask : nullptr);
    return g;
  }
  TempDir dir;
};

TEST_F(Icon, SixteenColourImageAndItsMask) {
  std::string path = Write(IconFile(kThree));
  Got g = GetData(path, 0);
  DibHolder image(g.image), mask(g.mask);
  ASSERT_NE(nullptr, image.get());
  ASSERT_NE(nullptr, mask.get());
  EXPECT_EQ(0, g.status);
  EXPECT_EQ(32, g.width);
  EXPECT_EQ(32, g.height);
  EXPECT_EQ(4, g.bitCount);
  // The icon's own header and colour table, biHeight halved.
  Bytes data = ImageData(kThree[0]);
  // Header, 16 table entries of 4 bytes, and 32 rows of 16 bytes (32 pixels x 4 bits). The mask
  // that follows in the file must not be part of the image block.
  Bytes colourPart(data.begin(), data.begin() + 40 + 64 + 16 * 32);
  // Low byte of biHeight. The file stores 64, colour and mask rows together; the image block must
  // say 32.
  colourPart[8] = 32;
  EXPECT_EQ(colourPart, BlockBytes(image));
  // 32 rows of 4 bytes, colours black and white.
  Bytes expectedMask = {40, 0, 0, 0, 32, 0, 0, 0, 32, 0, 0, 0, 1, 0, 1, 0};
  Bytes maskBlock = BlockBytes(mask);
  ASSERT_EQ(40u + 8 + 128, maskBlock.size());
  EXPECT_EQ(expectedMask, Bytes(maskBlock.begin(), maskBlock.begin() + 16));
  EXPECT_EQ((Bytes{0, 0, 0, 0, 255, 255, 255, 0}),
            Bytes(maskBlock.begin() + 40, maskBlock.begin() + 48));
  // The mask bits are the last part of the image data, so its final 128 bytes must arrive
  // unchanged, in the same row order.
  EXPECT_EQ(Bytes(data.end() - 128, data.end()), Bytes(maskBlock.begin() + 48, maskBlock.end()));
}

TEST_F(Icon, EveryDepthLoadsWithOrWithoutTheMask) {
  // The first three widths give rows that need padding, for example 7 bytes padded to 8, so a
  // reader that takes rows as unpadded fails here.
  std::vector<IconImageShape> images = {{5, 3, 1, 2}, {7, 2, 8, 0}, {3, 3, 24, 0}, {4, 2, 32, 0}};
  std::string path = Write(IconFile(images));
  for (size_t i = 0; i < images.size(); i++) {
    SCOPED_TRACE(images[i].bitCount);
    Got g = GetData(path, int(i), false);
    DibHolder image(g.image);
    ASSERT_NE(nullptr, image.get());
    EXPECT_EQ(nullptr, g.mask);
    EXPECT_EQ(images[i].bitCount, g.bitCount);
    Bytes data = ImageData(images[i]);
    Bytes block = BlockBytes(image);
    // Everything before the mask. For the 5 x 3 one-bit image that is 72 - 12 = 60 bytes: header
    // 40, table 8, rows 12.
    size_t colourPart = data.size() - size_t(Stride(images[i].width, 1) * images[i].height);
    // The block may be larger than the image, but a smaller one would make the range compared
    // below run past its end.
    ASSERT_GE(block.size(), colourPart);
    data[8] = uint8_t(images[i].height);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + colourPart),
              Bytes(block.begin(), block.begin() + colourPart));
    COLORREF colour;
    EXPECT_EQ(0, DibGetPixelColor(image, 0, images[i].height - 1, &colour)) << "a usable image";
  }
}

TEST_F(Icon, CursorFilesAreAcceptedLikeIcons) {
  std::string path = Write(IconFile(kThree, 2), "in.cur");
  EXPECT_EQ(3, IcoGetInfo(path.c_str(), nullptr, 0));
  Got g = GetData(path, 1);
  DibHolder image(g.image), mask(g.mask);
  EXPECT_EQ(0, g.status);
  EXPECT_EQ(8, g.bitCount);
}

TEST_F(Icon, InfoFillsWhatTheBufferHolds) {
  std::string path = Write(IconFile(kThree));
  uint16_t records[12];
  memset(records, 0xAB, sizeof records);
  // The size is in bytes and a record is three words: colours, width, height. Six bytes hold one
  // record, yet the result still counts all three images.
  EXPECT_EQ(3, IcoGetInfo(path.c_str(), records, 6));
  EXPECT_EQ(16, records[0]);
  EXPECT_EQ(32, records[1]);
  EXPECT_EQ(32, records[2]);
  EXPECT_EQ(0xABAB, records[3]) << "beyond the buffer";

  memset(records, 0xAB, sizeof records);
  // Three records take 18 bytes, leaving 5 to be cleared. Eleven words are compared because the
  // twelfth is only half inside the 23 bytes. The second entry's colour byte 0 is reported as 256.
  EXPECT_EQ(3, IcoGetInfo(path.c_str(), records, 23));  // 3 records; the rest zeroed
  EXPECT_EQ((std::vector<uint16_t>{16, 32, 32, 256, 16, 16, 0x108, 24, 8, 0, 0}),
            std::vector<uint16_t>(records, records + 11));
  // Bytes 2-3 of the entry as one word: colour byte 8 with reserved byte 1 is 0x108.
  EXPECT_EQ(3, IcoGetInfo(path.c_str(), nullptr, 60));
  EXPECT_EQ(3, IcoGetInfo(path.c_str(), records, 0));
  // A negative size is refused, whereas a null buffer or size 0 just asks for the count.
  EXPECT_EQ(-1, IcoGetInfo(path.c_str(), records, -6));
}

TEST_F(Icon, InfoExTakesColoursFromEachImageHeader) {
  std::vector<IconImageShape> images = {
      {32, 32, 4, 0}, {16, 16, 8, 16}, {8, 8, 1, 0}, {4, 4, 32, 0}};
  Bytes file = IconFile(images);
  std::string path = Write(file);
  uint8_t records[12 * 5];
  memset(records, 0xAB, sizeof records);
  EXPECT_EQ(4, IcoGetInfoEx(path.c_str(), records, 12));
  // A 12-byte record starts with the image's file offset, copied from byte 12 of its entry.
  // Colours, width, height and a zero word follow.
  EXPECT_EQ(GetLe(file, 6 + 12, 4), GetLe(Bytes(records, records + 12), 0, 4));
  EXPECT_EQ(16u, GetLe(Bytes(records, records + 12), 4, 2));
  EXPECT_EQ(0xABu, records[12]) << "beyond the buffer";

  EXPECT_EQ(4, IcoGetInfoEx(path.c_str(), records, sizeof records));
  Bytes got(records, records + sizeof records);
  // The entries say 0, 16, 0 and 0, so these values can only come from the bit counts 4, 8, 1 and
  // 32.
  uint32_t colours[4] = {16, 256, 2, 0};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(GetLe(file, 6 + 16 * i + 12, 4), GetLe(got, 12 * i, 4));
    EXPECT_EQ(colours[i], GetLe(got, 12 * i + 4, 2));
    EXPECT_EQ(uint32_t(images[i].width), GetLe(got, 12 * i + 6, 2));
    EXPECT_EQ(uint32_t(images[i].height), GetLe(got, 12 * i + 8, 2));
    EXPECT_EQ(0u, GetLe(got, 12 * i + 10, 2));
  }
  // The buffer has room for five records and the file has four images, so the fifth record must be
  // cleared.
  EXPECT_EQ(Bytes(12, 0), Bytes(got.begin() + 48, got.end()));

  // An image whose header lies beyond the file is listed with no colour count.
  Bytes cut(file.begin(), file.begin() + 6 + 16 * 4 + 20);
  // The directory is whole, so all four images still count. Of the first header 20 bytes remain,
  // bit count included, but a partial header is not used.
  EXPECT_EQ(4, IcoGetInfoEx(Write(cut).c_str(), records, sizeof records));
  EXPECT_EQ(0u, GetLe(Bytes(records, records + 12), 4, 2));
  EXPECT_EQ(-1, IcoGetInfoEx(path.c_str(), records, -1));
}

TEST_F(Icon, Refusals) {
  Bytes good = IconFile(kThree);
  // Long enough for a full file header, so it is refused for its content and not as cut.
  Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0};
  Bytes type3 = good;
  type3[2] = 3;
  Bytes reserved = good;
  reserved[0] = 1;
  struct Case {
    const char* name;
    Bytes file;
    int status;
  } cases[] = {
      {"header cut", Bytes(good.begin(), good.begin() + 5), -5},
      {"BMP", bmp, -35},
      {"type 3", type3, -35},
      {"reserved not 0", reserved, -35},
      {"directory cut", Bytes(good.begin(), good.begin() + 6 + 16 * 3 - 1), -5},
  };
  uint8_t records[64];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write(c.file);
    EXPECT_EQ(c.status, IcoGetInfo(path.c_str(), records, sizeof records));
    EXPECT_EQ(c.status, IcoGetInfoEx(path.c_str(), records, sizeof records));
    // Index 2 is valid in the uncut file, so the refusal comes from the file and not from the
    // index.
    Got g = GetData(path, 2);
    EXPECT_EQ(nullptr, g.image);
    EXPECT_EQ(nullptr, g.mask);
    EXPECT_EQ(c.status, g.status);
    // A refused call leaves the caller's width as it was.
    EXPECT_EQ(-7, g.width);
#ifndef _WIN32
    EXPECT_EQ(0L, PlatformTestOpenFiles());
#endif
  }
  std::string missing = dir.Path("missing.ico");
  EXPECT_EQ(-4, IcoGetInfo(missing.c_str(), records, sizeof records));
  EXPECT_EQ(-4, IcoGetInfoEx(missing.c_str(), records, sizeof records));
  EXPECT_EQ(-4, GetData(missing, 0).status);

  std::string path = Write(good);
  // Indexes count from 0, so 3 is the first one past the end.
  EXPECT_EQ(-1, GetData(path, 3).status);
  EXPECT_EQ(-1, GetData(path, -1).status);
}

// Entry fields that lie about the data: refused, never copied past a block. A
// file that ends before the data its header describes is cut (-5); a header no
// icon image has is not an icon (-35). (Byte counts that disagree with the header:
// icon_real_test.cpp.)
TEST_F(Icon, ImagesWhoseDataDoesNotFitAreRefused) {
  Bytes good = IconFile({{16, 16, 8, 0}});
  // Overwrites a little-endian field at a byte offset within the only entry; 12 is the data
  // offset. The image is 1384 bytes, so with offset 0xFFFFFFF0 a 32-bit sum would wrap to 1368,
  // inside the 1406-byte file, and a check of that sum alone would pass.
  auto withEntry = [&](int at, uint32_t value, int bytes) {
    Bytes file = good;
    for (int i = 0; i < bytes; i++) file[size_t(6 + at + i)] = uint8_t(value >> (8 * i));
    return file;
  };
  Bytes shortMask(good.begin(), good.end() - 1);
  Bytes wider = good;
  // At 32 columns the colour part needs 40 + 1024 + 32 x 16 = 1576 bytes, more than the 1384
  // present, so this case fails even with no mask requested.
  wider[22 + 4] = 32;  // the image's header claims 32 columns, the entry 16
  Bytes core = good;
  core[22] = 12;  // a header size no icon image has
  struct Case {
    const char* name;
    Bytes file;
    bool withMask;
    int status;
  } cases[] = {
      {"offset past the end", withEntry(12, uint32_t(good.size()) + 10, 4), true, -5},
      {"offset far out", withEntry(12, 0xFFFFFFF0u, 4), true, -5},
      {"unknown header size", core, false, -35},
      {"mask cut short", shortMask, true, -5},
      {"header wider than the data", wider, false, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write(c.file);
#ifndef _WIN32
    // Taken before the call, so that a block still allocated after the refusal shows as a
    // difference.
    long blocks = PlatformTestLiveBlocks();
#endif
    Got g = GetData(path, 0, c.withMask);
    EXPECT_EQ(nullptr, g.image);
    EXPECT_EQ(nullptr, g.mask);
    EXPECT_EQ(c.status, g.status);
#ifndef _WIN32
    EXPECT_EQ(blocks, PlatformTestLiveBlocks());
    EXPECT_EQ(0L, PlatformTestOpenFiles());
#endif
  }
  // Without a mask asked for, a file cut inside the mask still gives its image.
  Got g = GetData(Write(shortMask), 0, false);
  DibHolder image(g.image);
  EXPECT_EQ(0, g.status);
}

TEST_F(Icon, AllocationFailuresGiveOutOfMemoryAndFreeTheImage) {
  std::string path = Write(IconFile(kThree));
  // The callback returns false for a run that was refused memory and true once the call succeeds.
  // Each refused run must give neither handle: an image without its mask is not a partial success.
  int failures = SweepAllocationFailures([&] {
    Got g = GetData(path, 0);
    if (g.image == nullptr) {
      EXPECT_EQ(-2, g.status);
      EXPECT_EQ(nullptr, g.mask);
      return false;
    }
    // Successful runs own both blocks and release them here, as no DibHolder is used.
    GlobalFree(g.image);
    GlobalFree(g.mask);
    return true;
  });
  if (CanInjectAllocationFailures()) {
    // One failure for the image block and one for the mask; another allocation in IcoGetData would
    // change this number.
    EXPECT_EQ(2, failures);
  }
}

}  // namespace
