// Transparency where the output has none: `convert` of a 32-bit icon image (a
// bitmap image or a PNG image inside the icon) to 24-bit BMP, Targa or JPEG shows
// it on white by (c a + 255 (255 - a) + 127) / 255; --depth=32 keeps the alpha.
// The thumbnail of a very flat image, and the messages of damaged PNGs. Every
// icon and PNG is laid out here.
#include "tests/cli/cli_support.h"
#include "tests/support/png_writer.h"

namespace rastra_test {
namespace {

constexpr int kSide = 16;

// RGBA samples, top row first: every alpha from 0 to 255 meets several colours.
Bytes Rgba() {
  Bytes rgba;
  for (int i = 0; i < kSide * kSide; i++) {
    rgba.insert(rgba.end(), {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 13 + 5), uint8_t(i)});
  }
  return rgba;
}

// A one-image icon around `data`.
Bytes IconAround(const Bytes& data, uint8_t side) {
  Bytes file = {0, 0, 1, 0, 1, 0, side, side, 0, 0, 1, 0, 32, 0};
  PutLe(file, uint32_t(data.size()), 4);
  PutLe(file, 22, 4);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// A 32-bit bitmap image of the samples (blue, green, red, alpha; bottom row first)
// with an all-zero mask; `alpha` false writes 0 for every alpha.
Bytes BitmapImage(const Bytes& rgba, bool alpha = true) {
  Bytes data;
  PutLe(data, 40, 4);
  PutLe(data, kSide, 4);
  PutLe(data, 2 * kSide, 4);
  PutLe(data, 1, 2);
  PutLe(data, 32, 2);
  data.resize(40, 0);
  for (int y = kSide - 1; y >= 0; y--) {
    for (int x = 0; x < kSide; x++) {
      const uint8_t* p = &rgba[size_t(y * kSide + x) * 4];
      data.insert(data.end(), {p[2], p[1], p[0], uint8_t(alpha ? p[3] : 0)});
    }
  }
  data.resize(data.size() + 4 * kSide, 0);
  return data;
}

// The 24-bit BMP file the composite should be: rows bottom first, padded.
Bytes ExpectedBmp(const Bytes& rgba, bool opaque = false) {
  Bytes file = {'B', 'M'};
  uint32_t rows = uint32_t(kSide * 3 * kSide);
  PutLe(file, 54 + rows, 4);
  PutLe(file, 0, 4);
  PutLe(file, 54, 4);
  PutLe(file, 40, 4);
  PutLe(file, kSide, 4);
  PutLe(file, kSide, 4);
  PutLe(file, 1, 2);
  PutLe(file, 24, 2);
  file.resize(54, 0);
  for (int y = kSide - 1; y >= 0; y--) {
    for (int x = 0; x < kSide; x++) {
      const uint8_t* p = &rgba[size_t(y * kSide + x) * 4];
      unsigned a = opaque ? 255 : p[3];
      for (int c : {2, 1, 0}) file.push_back(uint8_t((p[c] * a + 255 * (255 - a) + 127) / 255));
    }
  }
  return file;
}

class RealFilesCli : public Cli {
 protected:
  // Pixels and header fields of a BMP file the tool wrote, from biSize on, except
  // the fields the encoder sets by its own choice (biSizeImage, resolutions).
  static Bytes Comparable(Bytes bmp) {
    if (bmp.size() < 54) return bmp;
    for (size_t i = 14 + 20; i < 14 + 40; i++) bmp[i] = 0;
    return Bytes(bmp.begin() + 14, bmp.end());
  }
};

TEST_F(RealFilesCli, OutputsWithoutAlphaShowTheImageOnWhite) {
  Bytes rgba = Rgba();
  Make("bitmap.ico", IconAround(BitmapImage(rgba), kSide));
  Make("png.ico", IconAround(MakePng(kSide, kSide, 4, rgba), kSide));
  Make("expected.bmp", ExpectedBmp(rgba));
  for (const char* icon : {"bitmap.ico", "png.ico"}) {
    SCOPED_TRACE(icon);
    std::string in = std::string(icon) + " ";
    ASSERT_EQ(0, Run("convert --depth=24 " + in + "out24.bmp").exit);
    EXPECT_EQ(Comparable(ReadFileBytes(dir.Path("expected.bmp"))),
              Comparable(ReadFileBytes(dir.Path("out24.bmp"))));
    // Targa and JPEG are the 24-bit image's, byte for byte.
    ASSERT_EQ(0, Run("convert expected.bmp expected.tga").exit);
    ASSERT_EQ(0, Run("convert " + in + "out.tga").exit);
    EXPECT_EQ(ReadFileBytes(dir.Path("expected.tga")), ReadFileBytes(dir.Path("out.tga")));
    ASSERT_EQ(0, Run("convert expected.bmp expected.jpg").exit);
    ASSERT_EQ(0, Run("convert " + in + "out.jpg").exit);
    EXPECT_EQ(ReadFileBytes(dir.Path("expected.jpg")), ReadFileBytes(dir.Path("out.jpg")));
    ASSERT_EQ(0, Run("convert --grey expected.bmp expected-grey.jpg").exit);
    ASSERT_EQ(0, Run("convert --grey " + in + "out-grey.jpg").exit);
    EXPECT_EQ(ReadFileBytes(dir.Path("expected-grey.jpg")),
              ReadFileBytes(dir.Path("out-grey.jpg")));
    // Kept: a BMP at the image's own depth, or --depth=32.
    for (const char* depth : {"", "--depth=32 "}) {
      ASSERT_EQ(0, Run(std::string("convert ") + depth + in + "out32.bmp").exit);
      Bytes out = ReadFileBytes(dir.Path("out32.bmp"));
      ASSERT_EQ(14u + 40 + kSide * kSide * 4, out.size());
      EXPECT_EQ(32u, GetLe(out, 28, 2));
      Bytes image = BitmapImage(rgba);
      EXPECT_EQ(Bytes(image.begin() + 40, image.end() - 4 * kSide),
                Bytes(out.begin() + 54, out.end()))
          << "blue, green, red and alpha as the icon holds them";
    }
  }
  // The PNG picture itself comes out the same way.
  Make("picture.png", MakePng(kSide, kSide, 4, rgba));
  ASSERT_EQ(0, Run("convert picture.png picture.bmp").exit);
  EXPECT_EQ(Comparable(ReadFileBytes(dir.Path("expected.bmp"))),
            Comparable(ReadFileBytes(dir.Path("picture.bmp"))));
}

// Old 32-bit icons leave every alpha 0 and their transparency to the mask: shown
// as stored, not as a white square.
TEST_F(RealFilesCli, AllZeroAlphaIsOpaque) {
  Bytes rgba = Rgba();
  Make("old.ico", IconAround(BitmapImage(rgba, false), kSide));
  Make("expected.bmp", ExpectedBmp(rgba, true));
  ASSERT_EQ(0, Run("convert --depth=24 old.ico out.bmp").exit);
  EXPECT_EQ(Comparable(ReadFileBytes(dir.Path("expected.bmp"))),
            Comparable(ReadFileBytes(dir.Path("out.bmp"))));
}

// A side of a thumbnail is at least 1 pixel: 256 x 1 gets 96 x 1.
TEST_F(RealFilesCli, FlatImagesGetThumbnailsOfOnePixel) {
  MakeBmp("flat.bmp", {256, 1, 24, Pattern(256, 0x1000000)});
  MakeBmp("tall.bmp", {1, 300, 24, Pattern(300, 0x1000000)});
  Result r = Run("thumb flat.bmp --output=flat.jpg");
  ASSERT_EQ(0, r.exit) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("flat.bmp: 256x1 -> 96x1, ")) << r.out;
  r = Run("thumb tall.bmp --output=tall.jpg");
  ASSERT_EQ(0, r.exit) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("tall.bmp: 1x300 -> 1x96, ")) << r.out;
  EXPECT_NE(std::string::npos, Run("info flat.jpg").out.find("JPEG 96x1 24-bit"));
}

// The coding processes the library refuses are named in every command, from the
// frame of a stream of the tool's own making with its marker or precision changed.
TEST_F(RealFilesCli, RefusedCodingProcessesAreNamed) {
  MakeBmp("in.bmp", {16, 16, 24, Pattern(256, 0x1000000)});
  ASSERT_EQ(0, Run("convert in.bmp made.jpg").exit);
  Bytes made = ReadFileBytes(dir.Path("made.jpg"));
  size_t frame = 2;
  while (frame + 4 < made.size() && !(made[frame] == 0xFF && made[frame + 1] == 0xC0)) frame++;
  ASSERT_LT(frame + 4, made.size());
  ASSERT_EQ(3, made[frame + 9]);
  ASSERT_EQ(0x22, made[frame + 11]) << "luma 2 x 2";
  struct Case {
    const char* name;
    uint8_t marker, precision, luma;
    const char* line;
  } cases[] = {
      {"arithmetic.jpg", 0xC9, 8, 0x22, "arithmetic-coded JPEG is not supported (-19)"},
      {"lossless.jpg", 0xC3, 8, 0x22, "lossless JPEG is not supported (-19)"},
      {"hierarchical.jpg", 0xC5, 8, 0x22, "hierarchical JPEG is not supported (-19)"},
      {"twelve.jpg", 0xC0, 12, 0x22, "12-bit JPEG is not supported (-13)"},
      {"finer.jpg", 0xC0, 8, 0x11,
       "JPEG with chroma sampled finer than luma is not supported (-13)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = made;
    file[frame + 1] = c.marker;
    file[frame + 4] = c.precision;
    file[frame + 11] = c.luma;
    if (c.luma == 0x11) file[frame + 14] = file[frame + 17] = 0x22;  // chroma 2 x 2
    WriteFileBytes(dir.Path(c.name), file);
    std::string line = "rastra: " + std::string(c.name) + ": " + c.line + "\n";
    for (const std::string& command :
         {std::string("info "), std::string("convert "), std::string("thumb --output=out.jpg ")}) {
      std::string arguments = command + c.name + (command == "convert " ? " out.bmp" : "");
      Result r = Run(arguments);
      EXPECT_EQ(1, r.exit) << arguments;
      EXPECT_EQ(line, r.err) << arguments;
    }
  }
}

// A damaged PNG says so and what is wrong, in every command; never that it is no BMP.
TEST_F(RealFilesCli, DamagedPngsSayWhatIsWrong) {
  Bytes png = MakePng(4, 2, 3, Bytes(24, 90));
  Bytes badCrc = png;
  badCrc[8 + 25 + 8 + 4] ^= 1;  // a byte of the IDAT data, its CRC left as it was
  Bytes badHeader = png;
  badHeader[8 + 8 + 8] = 3;  // depth 3
  Make("crc.png", badCrc);
  Make("header.png", badHeader);
  struct Case {
    std::string command, line;
  } cases[] = {
      {"convert crc.png out.bmp",
       "rastra: crc.png: PNG: damaged data: wrong CRC of an IDAT chunk (-35)\n"},
      {"thumb crc.png --output=out.jpg",
       "rastra: crc.png: PNG: damaged data: wrong CRC of an IDAT chunk (-35)\n"},
      {"convert header.png out.bmp",
       "rastra: header.png: PNG: damaged data: no valid IHDR chunk after the signature (-35)\n"},
      {"info header.png",
       "rastra: header.png: PNG: damaged data: no valid IHDR chunk after the signature (-35)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Result r = Run(c.command);
    EXPECT_EQ(1, r.exit);
    EXPECT_EQ(c.line, r.err);
  }
  EXPECT_EQ("crc.png: PNG 4x2 RGB 8-bit\n", Run("info crc.png").out);  // the header is whole
}

}  // namespace
}  // namespace rastra_test
