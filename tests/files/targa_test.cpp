// Targa files through the exports: the writer's exact bytes, both row orders on
// reading, round trips and every failure code.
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

// Builds the 18 header bytes: twelve fixed ones with the type at index 2, then width and height in
// two bytes each, then depth at index 16 and descriptor at index 17. Tests that patch a finished
// file rely on these positions.
Bytes TargaHeader(int type, int width, int height, int depth, int descriptor) {
  Bytes out = {0, 0, uint8_t(type), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PutLe(out, uint32_t(width), 2);
  PutLe(out, uint32_t(height), 2);
  out.push_back(uint8_t(depth));
  out.push_back(uint8_t(descriptor));
  return out;
}

// Takes the header by value, so the caller's copy stays as it was and can be used again for
// another file.
Bytes With(Bytes header, const Bytes& pixels) {
  header.insert(header.end(), pixels.begin(), pixels.end());
  return header;
}

// 3 x 2; a COLORREF 0x00BBGGRR is stored as the bytes BB GG RR.
Pixels Sample() { return {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112}; }
// Pixels 3 to 5 of Sample(), which lists the top row first. A file with descriptor 0 starts with
// this row.
const Bytes kBottomRow = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12};
const Bytes kTopRow = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

// The -7 values are marks that no successful read in these tests produces, so a field still
// holding -7 shows that the reader did not write it.
struct Read {
  HGLOBAL image;
  int width = -7, height = -7, status = -7;
};

class Targa : public ::testing::Test {
 protected:
  // Each call uses the one name in.tga, so a file has to be read before the next one is written.
  std::string Write(const Bytes& bytes) { return dir.Write("in.tga", bytes); }
  // The handle in the result belongs to the caller. Tests that expect an image put it in a
  // DibHolder at once, so that a failing assertion still frees it.
  Read ReadTarga(const std::string& path) {
    Read r;
    r.image = Targa24Read(path.c_str(), &r.width, &r.height, &r.status);
    return r;
  }
  TempDir dir;
};

TEST_F(Targa, WholeImageIsHeaderThenRowsBottomFirstWithoutPadding) {
  DibHolder dib(MakeDib({3, 2, 24, Sample()}));
  std::string path = dir.Path("out.tga");
  // A width and height of -1 together select the whole image, and the header must then carry the
  // real size, 3 x 2.
  ASSERT_EQ(0, Targa24Write(path.c_str(), dib, 0, 0, -1, -1));
  Bytes expected = With(TargaHeader(2, 3, 2, 24, 0), kBottomRow);
  expected.insert(expected.end(), kTopRow.begin(), kTopRow.end());
  // 18 header bytes plus two rows of 9. Rows padded to 12 bytes, as they are in memory, would give
  // 42.
  ASSERT_EQ(36u, expected.size());
  EXPECT_EQ(expected, ReadFileBytes(path));
}

TEST_F(Targa, RectangleWritesItsRowsFromByteThreeX) {
  DibHolder dib(MakeDib({3, 2, 24, Sample()}));
  std::string path = dir.Path("rect.tga");
  // y counts from the top, so y = 1 is the bottom row. x = 1 skips one pixel, which is 3 bytes,
  // and leaves the 6 bytes 0D to 12.
  ASSERT_EQ(0, Targa24Write(path.c_str(), dib, 1, 1, 2, 1));
  EXPECT_EQ(With(TargaHeader(2, 2, 1, 24, 0), Bytes(kBottomRow.begin() + 3, kBottomRow.end())),
            ReadFileBytes(path));
  // One column over both rows: the first pixel of the bottom row comes before the first pixel of
  // the top row.
  ASSERT_EQ(0, Targa24Write(path.c_str(), dib, 0, 0, 1, 2));
  EXPECT_EQ(With(TargaHeader(2, 1, 2, 24, 0), Bytes{0x0A, 0x0B, 0x0C, 0x01, 0x02, 0x03}),
            ReadFileBytes(path));
}

TEST_F(Targa, BothRowOrdersRead) {
  Bytes bottomUp = With(TargaHeader(2, 3, 2, 24, 0), kBottomRow);
  bottomUp.insert(bottomUp.end(), kTopRow.begin(), kTopRow.end());
  Read r = ReadTarga(Write(bottomUp));
  DibHolder image(r.image);
  ASSERT_NE(nullptr, image.get());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(3, r.width);
  EXPECT_EQ(2, r.height);
  DibHolder expected(MakeDib({3, 2, 24, Sample()}));
  EXPECT_EQ("", BlockDifference(expected, image)) << "rows padded from 9 to 12 bytes with zeros";

  // The same bytes with the top-down bit (other descriptor bits are not read).
  Bytes topDown = bottomUp;
  // Byte 17 is the descriptor. 0x20 marks the first stored row as the top one, and 0x08 is added
  // to show that it changes nothing.
  topDown[17] = 0x20 | 0x08;
  Read flipped = ReadTarga(Write(topDown));
  DibHolder mirrored(flipped.image);
  ASSERT_NE(nullptr, mirrored.get());
  // The row starting with 0A is stored first in the file, so it is now the top row of the image.
  EXPECT_EQ((Pixels{0x0A0B0C, 0x0D0E0F, 0x101112, 0x010203, 0x040506, 0x070809}),
            ReadPixels(mirrored));
}

TEST_F(Targa, WrittenImagesReadBackIdentical) {
  Pixels pixels;
  // The largest value, 34 x 0x030507 = 0x66AAEE, stays within 24 bits and no channel carries into
  // the next, so all 35 pixels differ and none is cut.
  for (int i = 0; i < 5 * 7; i++) pixels.push_back(uint32_t(i) * 0x030507u);
  DibHolder dib(MakeDib({5, 7, 24, pixels}));
  std::string path = dir.Path("round.tga");
  // Spells out the full rectangle instead of using -1. Five pixels take 15 bytes, so each row in
  // memory has one padding byte that the file must not contain.
  ASSERT_EQ(0, Targa24Write(path.c_str(), dib, 0, 0, 5, 7));
  Read r = ReadTarga(path);
  DibHolder back(r.image);
  ASSERT_NE(nullptr, back.get());
  EXPECT_EQ("", BlockDifference(dib, back));
}

TEST_F(Targa, ReaderFailures) {
  Bytes pixels(18, 0x44);
  Bytes header = TargaHeader(2, 3, 2, 24, 0);
  // Each file has one fault. The 32-bit case carries all of its 24 bytes, so only the depth can
  // refuse it, and the zero sizes are reported as -2 although no pixel data follows. The huge case
  // would need 65535 x 65535 x 3 bytes, more than 32 bits can count, and must still end as missing
  // data.
  struct Case {
    const char* name;
    Bytes file;
    int status;
  } cases[] = {
      {"header cut", Bytes(header.begin(), header.begin() + 17), -5},
      {"rows cut", With(TargaHeader(2, 3, 2, 24, 0), Bytes(17, 0)), -5},
      {"run-length encoded", With(TargaHeader(10, 3, 2, 24, 0), pixels), -25},
      {"32 bits", With(TargaHeader(2, 3, 2, 32, 0), Bytes(24, 0)), -25},
      {"colour-mapped", With(TargaHeader(1, 3, 2, 24, 0), pixels), -25},
      {"zero width", TargaHeader(2, 0, 2, 24, 0), -2},
      {"zero height", TargaHeader(2, 3, 0, 24, 0), -2},
      // A header promising 65535 x 65535 pixels in a tiny file: the rows are missing.
      {"huge promise", With(TargaHeader(2, 65535, 65535, 24, 0), pixels), -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read r = ReadTarga(Write(c.file));
    EXPECT_EQ(nullptr, r.image);
    EXPECT_EQ(c.status, r.status);
    // A failed read leaves the caller's width alone.
    EXPECT_EQ(-7, r.width);
#ifndef _WIN32
    // Checked inside the loop, so a file left open is reported under the case that caused it.
    EXPECT_EQ(0L, PlatformTestOpenFiles());
#endif
  }
  // A file that cannot be opened has its own code, apart from the -5 for one that ends too early.
  Read missing = ReadTarga(dir.Path("missing.tga"));
  EXPECT_EQ(-4, missing.status);
  EXPECT_EQ(nullptr, missing.image);
}

TEST_F(Targa, ReaderAllocationFailureGivesOutOfMemory) {
  // The file is written before the sweep, so the repeated call contains nothing but the read.
  std::string path = Write(With(TargaHeader(2, 3, 2, 24, 0), Bytes(18, 1)));
  int failures = SweepNewImageFailures([&](int* status) {
    Read r = ReadTarga(path);
    *status = r.status;
    return r.image;
  });
  // Without injection the read still runs, but there is no failure to count.
  if (CanInjectAllocationFailures()) {
    EXPECT_EQ(1, failures);
  }
}

TEST_F(Targa, WriterFailures) {
  DibHolder rgb(MakeDib({4, 3, 24}));
  DibHolder eight(MakeDib({4, 3, 8}));
  std::string path = dir.Path("out.tga");
  // A size of -1 counts only when width and height both have it. The edge cases overshoot by one:
  // 3 + 2 = 5 against 4 columns, and 1 + 3 = 4 against 3 rows. The last row has two faults and
  // shows that the rectangle is judged before the depth.
  struct Case {
    const char* name;
    HGLOBAL dib;
    int x, y, w, h;
    int status;
  } cases[] = {
      {"null handle", nullptr, 0, 0, -1, -1, -1},
      {"negative x", rgb, -1, 0, 1, 1, -1},
      {"negative y", rgb, 0, -1, 1, 1, -1},
      {"width only whole", rgb, 0, 0, -1, 4, -1},
      {"zero width", rgb, 0, 0, 0, 1, -1},
      {"past the right", rgb, 3, 0, 2, 1, -1},
      {"past the bottom", rgb, 0, 1, 1, 3, -1},
      {"8 bits", eight, 0, 0, -1, -1, -22},
      {"8 bits, bad rectangle first", eight, 0, 0, 5, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.status, Targa24Write(path.c_str(), c.dib, c.x, c.y, c.w, c.h));
    // All cases share one path, so finding nothing there shows that a refused call writes no
    // bytes.
    EXPECT_TRUE(ReadFileBytes(path).empty());
  }
  Bytes bytes = BlockBytes(rgb);
  // With one byte gone the block is too small for the rows its header describes, which is reported
  // like a bad handle and not like a bad rectangle.
  bytes.resize(bytes.size() - 1);
  DibHolder truncated(BlockFrom(bytes));
  EXPECT_EQ(-3, Targa24Write(path.c_str(), truncated, 0, 0, -1, -1));
  EXPECT_EQ(-4, Targa24Write(dir.Path("missing/out.tga").c_str(), rgb, 0, 0, -1, -1));
#ifndef _WIN32
  // On Linux this device can be opened but every write to it fails, which reaches the write error
  // without filling a disk. The probe skips the check where the device does not exist.
  HFILE probe = _lcreat("/dev/full", 0);
  if (probe != HFILE_ERROR) {
    _lclose(probe);
    EXPECT_EQ(-6, Targa24Write("/dev/full", rgb, 0, 0, -1, -1));
  }
  // The same handle went through refusals, a failed create and a failed write, and each of those
  // paths must have undone its lock.
  EXPECT_EQ(0u, PlatformTestLockCount(rgb));
  EXPECT_EQ(0L, PlatformTestOpenFiles());
#endif
}

TEST_F(Targa, RectanglesBeyondTheHeadersSixteenBitsAreRefused) {
  // One column more than a 16-bit width field can hold. The pixel values do not matter, since only
  // the status and the file size are checked.
  DibHolder wide(DibMemAllocEx(65536, 1, 24));
  ASSERT_NE(nullptr, wide.get());
  std::string path = dir.Path("wide.tga");
  EXPECT_EQ(-1, Targa24Write(path.c_str(), wide, 0, 0, -1, -1));
  // Starting at column 1 leaves exactly 65535 columns, the largest width that fits, and the
  // rectangle ends right at the image edge.
  EXPECT_EQ(0, Targa24Write(path.c_str(), wide, 1, 0, 65535, 1));
  EXPECT_EQ(18u + 65535 * 3, ReadFileBytes(path).size());
}

}  // namespace
