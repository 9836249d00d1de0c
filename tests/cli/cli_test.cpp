// The command-line tool as a new user meets it: the built program run as a process
// (natively), its output lines, its failure messages and exit statuses, and the
// files it writes compared with what the library's own calls make.
#include <ctype.h>

#include "tests/cli/cli_support.h"
#include "tests/support/png_samples.h"

using namespace rastra_test;

namespace {

// Exit status 2 is for a command line the tool cannot act on, here an empty one or an unknown
// command; both requests for information end with 0. The version line is compared whole, so a
// change of version number must be made here too.
TEST_F(Cli, HelpAndVersion) {
  Result help = Run("--help");
  EXPECT_EQ(0, help.exit);
  EXPECT_NE(std::string::npos, help.out.find("convert IN OUT"));
  Result version = Run("--version");
  EXPECT_EQ(0, version.exit);
  EXPECT_EQ("rastra 1.0.4.2\n", version.out);
  EXPECT_EQ(2, Run("").exit);
  EXPECT_EQ(2, Run("frobnicate").exit);
}

// Each command the help lists is dispatched and answers its own --help (what
// dispatches and what is documented are held together by cli_commands_documented).
TEST_F(Cli, EveryCommandInTheHelpHasItsOwnHelp) {
  // The commands are taken from the help text itself, so one added to that list is tested here
  // without an edit.
  std::string help = Run("--help").out;
  size_t at = help.find("commands:\n");
  ASSERT_NE(std::string::npos, at);
  std::vector<std::string> commands;
  // Starts on the line after the heading and steps from line start to line start; an empty line,
  // where the first character is already the newline, ends the list.
  for (at = help.find('\n', at) + 1; at < help.size() && help[at] != '\n';
       at = help.find('\n', at) + 1) {
    // A command's line is indented by exactly two spaces before a lower-case letter, so a
    // continuation line indented further is passed over. For "  convert IN OUT" the name runs from
    // column 2 to the next space, which gives "convert". The cast keeps islower defined for bytes
    // above 127.
    if (help.compare(at, 2, "  ") == 0 && islower((unsigned char)help[at + 2]))
      commands.push_back(help.substr(at + 2, help.find(' ', at + 2) - at - 2));
  }
  // Without a lower bound, a change in the help's layout that made the parsing find nothing would
  // let the loop below pass without testing a command.
  EXPECT_LE(4u, commands.size());
  for (const std::string& command : commands) {
    Result r = Run(command + " --help");
    EXPECT_EQ(0, r.exit) << command;
    // The space after the name keeps a command from passing with the usage line of a longer name
    // that starts the same way.
    EXPECT_EQ(0u, r.out.find("usage: rastra " + command + " ")) << r.out;
  }
}

TEST_F(Cli, InfoGivesOneLinePerFile) {
  // The modulo of 256 keeps each pattern value a valid 8-bit palette index.
  std::string bmp = MakeBmp("eight.bmp", {5, 3, 8, Pattern(15, 256)});
  std::string tga = "rgb.tga";
  {
    DibHolder dib(MakeDib({4, 2, 24}));
    ASSERT_EQ(0, Targa24Write(dir.Path(tga).c_str(), dib, 0, 0, -1, -1));
  }
  // Both files hold the same image and differ in the type byte, 1 or 2, which is what separates
  // "icon" from "cursor" in the output. The image header gives a height of 16, colour rows and
  // mask rows together, yet 8x8 must be reported.
  std::string ico = Make("one.ico", TinyIcon(1));
  std::string cur = Make("one.cur", TinyIcon(2));
  Result r = Run("info " + bmp + " " + tga + " " + ico + " " + cur);
  EXPECT_EQ(0, r.exit);
  EXPECT_EQ(
      "eight.bmp: BMP 5x3 8-bit\n"
      "rgb.tga: Targa 4x2 24-bit\n"
      "one.ico: icon 1 image: 8x8 1-bit\n"
      "one.cur: cursor 1 image: 8x8 1-bit\n",
      r.out);
  EXPECT_EQ("", r.err);
}

TEST_F(Cli, InfoNamesEachFailureAndGoesOn) {
  std::string good = MakeBmp("good.bmp", {2, 2, 24});
  Bytes whole = ReadFileBytes(dir.Path(good));
  // A 2x2 24-bit row is 6 bytes of pixels and 2 of padding, so the file is 54 + 16 = 70 bytes.
  // Taking off 3 removes the last padding and one byte of real pixel data, while the header stays
  // whole.
  std::string truncated = Make("truncated.bmp", Bytes(whole.begin(), whole.end() - 3));
  std::string gif = Make("photo.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0});
  // A folder with an image's extension: the refusal has to come from what the path is, not from
  // how it is named.
  MakeFolder("folder.bmp");
  // The good file stands last, so its line on stdout shows that the four failures before it did
  // not end the run. The exit status is still 1, and the messages keep the order of the arguments.
  Result r = Run("info missing.bmp " + gif + " " + truncated + " folder.bmp " + good);
  EXPECT_EQ(1, r.exit);
  EXPECT_EQ("good.bmp: BMP 2x2 24-bit\n", r.out);
  EXPECT_EQ(
      "rastra: missing.bmp: cannot be opened: no such file or folder (-4)\n"
      "rastra: photo.gif: GIF image: not a kind this tool reads (-1)\n"
      "rastra: truncated.bmp: read error: the file ends before its data (-5)\n"
      "rastra: folder.bmp: is a folder, not an image file (-4)\n",
      r.err);
}

TEST_F(Cli, ConvertIsSilentAndWritesWhatTheLibraryWrites) {
  std::string bmp = MakeBmp("in.bmp", {6, 4, 24, Pattern(24, 0x1000000)});
  Result r = Run("convert in.bmp out.bmp --rect 1,1,4,2");
  EXPECT_EQ(0, r.exit);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", r.err);
  int w, h, bits, status;
  // The expected file is made by the library from the same input with the same four numbers as
  // --rect, so the two outputs can be compared byte for byte, headers included.
  DibHolder source(DibReadEx(dir.Path(bmp).c_str(), &w, &h, &bits, &status));
  std::string expected = dir.Path("expected.bmp");
  ASSERT_EQ(0, DibWriteEx(expected.c_str(), source, 1, 1, 4, 2));
  EXPECT_EQ(ReadFileBytes(expected), ReadFileBytes(dir.Path("out.bmp")));

  r = Run("convert -v in.bmp out.tga");
  EXPECT_EQ(0, r.exit);
  EXPECT_EQ("in.bmp: BMP 6x4 24-bit -> out.tga: Targa\n", r.out);
  DibHolder back(Targa24Read(dir.Path("out.tga").c_str(), &w, &h, &status));
  ASSERT_NE(nullptr, back.get());
  // The Targa file is read back and compared as an image with the BMP source, since the two
  // formats share no file bytes to compare.
  EXPECT_EQ("", BlockDifference(source, back));
}

TEST_F(Cli, PaletteImagesAreBroughtTo24BitsForTarga) {
  std::vector<COLORREF> colours = {RGB(10, 20, 30), RGB(200, 100, 50), RGB(1, 2, 3), RGB(9, 9, 9)};
  // The multiplier in Pattern leaves 1 when divided by 4, so these indices are 0, 1, 2, 3 three
  // times over: all four colours are used and none lies outside the palette.
  Pixels indices = Pattern(12, 4);
  MakeBmp("palette.bmp", {4, 3, 8, indices, colours});
  Result r = Run("convert palette.bmp out.tga");
  ASSERT_EQ(0, r.exit) << r.err;
  int w, h, status;
  DibHolder back(Targa24Read(dir.Path("out.tga").c_str(), &w, &h, &status));
  ASSERT_NE(nullptr, back.get());
  Pixels expected;
  // Each pixel must come back as the colour its index stood for; a tool that wrote the bare
  // indices would fail here.
  for (uint32_t index : indices) expected.push_back(colours[index]);
  EXPECT_EQ(expected, ReadPixels(back));
}

TEST_F(Cli, IconImageAndMask) {
  Make("one.ico", TinyIcon(1));
  Result r = Run("convert one.ico image.bmp --index 0 --mask mask.bmp");
  ASSERT_EQ(0, r.exit) << r.err;
  int w, h, bits, status;
  HGLOBAL mask = nullptr;
  // One call gives both parts: the image as the result and the mask through the last argument. The
  // mask gets its own holder at once, so that an assertion that leaves the test early does not
  // skip its clean-up.
  DibHolder image(IcoGetData(dir.Path("one.ico").c_str(), 0, &w, &h, &bits, &status, &mask));
  DibHolder maskHolder(mask);
  ASSERT_NE(nullptr, image.get());
  std::string expected = dir.Path("expected.bmp");
  ASSERT_EQ(0, DibWriteEx(expected.c_str(), image, 0, 0, -1, -1));
  EXPECT_EQ(ReadFileBytes(expected), ReadFileBytes(dir.Path("image.bmp")));
  // This overwrites expected.bmp, so the image has to be compared before this line and the mask
  // after it.
  ASSERT_EQ(0, DibWriteEx(expected.c_str(), mask, 0, 0, -1, -1));
  EXPECT_EQ(ReadFileBytes(expected), ReadFileBytes(dir.Path("mask.bmp")));

  // Indices count from 0, so 1 is just past the end of a file with one image. The refusal is a
  // failure of that input, exit 1, not a usage error.
  r = Run("convert one.ico image.bmp --index 1");
  EXPECT_EQ(1, r.exit);
  EXPECT_EQ("rastra: one.ico: invalid parameter (-1)\n", r.err);
  MakeBmp("plain.bmp", {2, 2, 24});
  r = Run("convert plain.bmp image.bmp --mask mask.bmp");
  EXPECT_EQ(1, r.exit);
  EXPECT_EQ("rastra: plain.bmp: --index and --mask apply to icon and cursor files only (-1)\n",
            r.err);
}

TEST_F(Cli, JpegOutputAndInput) {
  MakeBmp("in.bmp", {20, 12, 8, Pattern(240, 256)});
  // Sampling 1 must show up as 4:4:4 in the info line; without the option the tests below see
  // 4:2:0. The 8-bit palette input becomes a three-component JPEG.
  Result r = Run("convert in.bmp out.jpg --level 5 --sampling 1");
  ASSERT_EQ(0, r.exit) << r.err;
  r = Run("info out.jpg");
  EXPECT_EQ(
      "out.jpg: JPEG 20x12 24-bit, baseline, 3 components, 4:4:4, restart interval 0, "
      "0 comments\n",
      r.out);
  r = Run("convert out.jpg back.tga --rect 2,3,5,4");
  ASSERT_EQ(0, r.exit) << r.err;
  // A Targa file here is an 18-byte header and 3 bytes a pixel, with no row padding: 18 + 5 * 4 *
  // 3 = 78 bytes. Rows padded to four bytes as in a BMP would give 18 + 4 * 16 = 82.
  EXPECT_EQ(18u + 5 * 4 * 3, ReadFileBytes(dir.Path("back.tga")).size());
}

// An APP1 EXIF segment (little-endian TIFF, one IFD entry: orientation) right
// after a stream's SOI.
Bytes WithOrientation(const Bytes& stream, int orientation) {
  // In order: "Exif" and two zeros, the byte order "II", 42, the offset 8 of the directory, one
  // entry, then tag 0x0112 of type 3 with count 1 and the orientation as its value, and a zero for
  // no further directory. That makes 6 + 8 + 2 + 12 + 4 = 32 bytes.
  Bytes exif = {'E', 'x',  'i', 'f', 0,
                0,   'I',  'I', 42,  0,
                8,   0,    0,   0,   1,
                0,   0x12, 1,   3,   0,
                1,   0,    0,   0,   uint8_t(orientation),
                0,   0,    0,   0,   0,
                0,   0};
  // The segment length counts its own two bytes but not the marker: 32 + 2 = 34. Its high byte is
  // fixed at 0, so the data must stay at 253 bytes or fewer.
  Bytes out = {0xFF, 0xD8, 0xFF, 0xE1, 0, uint8_t(exif.size() + 2)};
  out.insert(out.end(), exif.begin(), exif.end());
  // The stream's own first two bytes are skipped because the start marker is already in place; the
  // stream must therefore hold at least those two.
  out.insert(out.end(), stream.begin() + 2, stream.end());
  return out;
}

TEST_F(Cli, JpegOrientationComesFromExif) {
  MakeBmp("in.bmp", {20, 12, 24, Pattern(240, 0x1000000)});
  ASSERT_EQ(0, Run("convert in.bmp plain.jpg --comment=hello").exit);
  // Orientation 6 needs a quarter turn, so the sides swap when it is applied. The picture is not
  // square for that reason: 20x12 means left as stored and 12x20 means turned. The info line gives
  // the stored size and names the turn.
  Make("turned.jpg", WithOrientation(ReadFileBytes(dir.Path("plain.jpg")), 6));
  EXPECT_EQ(
      "turned.jpg: JPEG 20x12 24-bit, baseline, 3 components, 4:2:0, restart interval 0, "
      "1 comment, orientation 6 (rotate 90 clockwise)\n",
      Run("info turned.jpg").out);
  // BMP and Targa carry no orientation: turned upright unless --no-auto-orient.
  ASSERT_EQ(0, Run("convert turned.jpg upright.bmp").exit);
  EXPECT_EQ("upright.bmp: BMP 12x20 24-bit\n", Run("info upright.bmp").out);
  ASSERT_EQ(0, Run("convert --auto-orient turned.jpg upright2.bmp").exit);
  // Asking for the turn explicitly must give the same bytes as the default.
  EXPECT_EQ(ReadFileBytes(dir.Path("upright.bmp")), ReadFileBytes(dir.Path("upright2.bmp")));
  ASSERT_EQ(0, Run("convert --no-auto-orient turned.jpg stored.bmp").exit);
  EXPECT_EQ("stored.bmp: BMP 20x12 24-bit\n", Run("info stored.bmp").out);
  ASSERT_EQ(0, Run("convert turned.jpg upright.tga").exit);
  EXPECT_EQ("upright.tga: Targa 12x20 24-bit\n", Run("info upright.tga").out);
  // A grey JPEG has one component, but info still calls it 24-bit.
  ASSERT_EQ(0, Run("convert --grey in.bmp grey.jpg").exit);
  EXPECT_EQ(
      "grey.jpg: JPEG 20x12 24-bit, baseline, 1 component, grey, restart interval 0, 0 comments\n",
      Run("info grey.jpg").out);
}

// Run-length-encoded and top-down BMPs, which the library loads as stored and its
// operations refuse, are made plain by the tool before anything else.
TEST_F(Cli, RunLengthAndTopDownBmpsAreReadAsPlainImages) {
  // 4 x 2, 8-bit: row 0 a run of four 1s; row 1 the absolute run 1 2 3 1.
  Make("rle8.bmp", RleFile(4, 2, 8, BI_RLE8, {4, 1, 0, 0, 0, 4, 1, 2, 3, 1, 0, 1}));
  Result r = Run("convert rle8.bmp plain.bmp -v");
  ASSERT_EQ(0, r.exit) << r.err;
  EXPECT_EQ("rle8.bmp: BMP 4x2 8-bit -> plain.bmp: BMP\n", r.out);
  int w, h, bits, status;
  DibHolder plain(DibReadEx(dir.Path("plain.bmp").c_str(), &w, &h, &bits, &status));
  ASSERT_NE(nullptr, plain.get());
  // Row 0 of the file is the bottom of the picture, while the pixels are listed from the top, so
  // the absolute run 1 2 3 1 comes first and the run of 1s second. In the data, 0 0 ends the first
  // row and 0 1 ends the bitmap.
  EXPECT_EQ((Pixels{1, 2, 3, 1, 1, 1, 1, 1}), ReadPixels(plain));
  r = Run("thumb rle8.bmp --output=rle8.jpg");
  EXPECT_EQ(0, r.exit) << r.err;
  EXPECT_EQ(0u, r.out.find("rle8.bmp: 4x2 -> 4x2, ")) << r.out;

  MakeBmp("bottom-up.bmp", {5, 3, 24, Pattern(15, 0x1000000)});
  Bytes file = ReadFileBytes(dir.Path("bottom-up.bmp"));
  // The 54 bytes are the two BMP headers; 24-bit images have no colour table, so the pixels follow
  // directly.
  Bytes flipped(file.begin(), file.begin() + 54);
  const uint8_t minusThree[] = {0xFD, 0xFF, 0xFF, 0xFF};  // the same rows, read top-down
  // Offset 22 is the height, 14 bytes of file header and 8 into the next. The value is -3 in
  // little-endian two's complement, and a negative height marks rows stored from the top.
  std::copy(minusThree, minusThree + 4, flipped.begin() + 22);
  // A row of 5 pixels is 15 bytes, padded to 16. Copying rows 2, 1, 0 reverses their order to
  // match the negative height, so the file shows the same picture as the original.
  for (int row = 2; row >= 0; row--) {
    flipped.insert(flipped.end(), file.begin() + 54 + row * 16, file.begin() + 70 + row * 16);
  }
  Make("top-down.bmp", flipped);
  ASSERT_EQ(0, Run("convert top-down.bmp again.bmp").exit);
  // Made plain, the image must give the bottom-up file again byte for byte, which checks the sign
  // of the height and the row order together.
  EXPECT_EQ(file, ReadFileBytes(dir.Path("again.bmp")));
  EXPECT_EQ(0, Run("thumb top-down.bmp --output=top-down.jpg").exit);
}

TEST_F(Cli, PngPicturesAreRead) {
  Make("palette.png", Bytes(std::begin(kPaletteInterlacedPng), std::end(kPaletteInterlacedPng)));
  EXPECT_EQ("palette.png: PNG 7x5 palette 8-bit, interlaced\n", Run("info palette.png").out);
  Result r = Run("convert palette.png out.bmp");
  ASSERT_EQ(0, r.exit) << r.err;
  // A palette PNG is written as a 24-bit BMP, not as an 8-bit one.
  EXPECT_EQ("out.bmp: BMP 7x5 24-bit\n", Run("info out.bmp").out);
  r = Run("thumb palette.png --output=palette.jpg");
  EXPECT_EQ(0, r.exit) << r.err;
  // A picture smaller than the thumbnail size keeps its size and is not enlarged.
  EXPECT_EQ(0u, r.out.find("palette.png: 7x5 -> 7x5, ")) << r.out;
}

TEST_F(Cli, ConvertFailures) {
  MakeBmp("in.bmp", {3, 3, 24});
  // The two statuses go with two forms of message: 2 for a faulty command line, ending in a
  // pointer to the command's help, and 1 for a failure with a file or its contents, ending in a
  // code in brackets. The rectangle 2,2,2,2 is of the second kind: 2 + 2 = 4 passes the edge of a
  // 3x3 image, which takes the image to know. After "--", a name that starts with a dash is a
  // file.
  struct Case {
    const char* arguments;
    int exit;
    const char* err;
  } cases[] = {
      {"convert missing.bmp out.bmp", 1,
       "rastra: missing.bmp: cannot be opened: no such file or folder (-4)\n"},
      {"convert in.bmp out.gif", 2,
       "rastra: out.gif: unknown output type (known: bmp, tga, jpg, jpeg) (see 'rastra convert "
       "--help')\n"},
      {"convert in.bmp out.bmp --rect 2,2,2,2", 1,
       "rastra: in.bmp: --rect=2,2,2,2 does not lie inside the image (3x3) (-1)\n"},
      {"convert in.bmp no-such-dir/out.bmp", 1,
       "rastra: no-such-dir/out.bmp: cannot be created: no such file or folder (-4)\n"},
      {"convert in.bmp out.bmp --rect 1,2", 2,
       "rastra: --rect takes X,Y,W,H (see 'rastra convert --help')\n"},
      {"convert in.bmp out.jpg --level=6", 2,
       "rastra: --level takes 0 to 5 (see 'rastra convert --help')\n"},
      {"convert in.bmp", 2,
       "rastra: convert takes one input and one output file (see 'rastra convert --help')\n"},
      {"convert in.bmp out.bmp --colour red", 2,
       "rastra: unknown option --colour (see 'rastra convert --help')\n"},
      {"convert in.bmp out.bmp --level", 2,
       "rastra: --level needs a value (see 'rastra convert --help')\n"},
      {"convert in.bmp out.bmp --grey", 2,
       "rastra: --grey and --comment apply to JPEG output only (see 'rastra convert --help')\n"},
      {"convert in.bmp -", 2,
       "rastra: name the kind of standard output: bmp:-, tga:- or jpg:- (see 'rastra convert "
       "--help')\n"},
      {"convert -- -in.bmp out.bmp", 1,
       "rastra: -in.bmp: cannot be opened: no such file or folder (-4)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Result r = Run(c.arguments);
    EXPECT_EQ(c.exit, r.exit);
    // The whole of stderr is compared, so a second message after the first would fail the case as
    // well.
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ("", r.out);
  }
}

TEST_F(Cli, ProgressBarOnATerminal) {
#ifdef _WIN32
  GTEST_SKIP() << "script(1) gives the tool a terminal natively only";
#endif
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  DibHolder dib(MakeDib({160, 120, 24, Pattern(160 * 120, 0x1000000)}));
  ASSERT_EQ(0, JpgCodMainEx(dir.Path("big.jpg").c_str(), dib, 0, 0, 160, 120, 0, 0));
  // script(1) gives the tool a terminal; its output is what the terminal showed.
  std::string shown = dir.Path("terminal.txt");
  // The -e option makes script end with the tool's own exit status, so the assertion below covers
  // the tool and not just script. The double quotes hold the command together for script, and the
  // single quotes inside them protect the program's path.
  std::string command = "cd '" + dir.path() +
                        "' && script -qec \"'" RASTRA_BINARY_DIR
                        "/bin/rastra' convert big.jpg big.bmp -v\" /dev/null >'" +
                        shown + "' 2>&1";
  ASSERT_EQ(0, std::system(command.c_str()));
  std::string text = ReadFileString(shown);
  // Pieces are searched for instead of the whole text, because a bar is redrawn and its
  // intermediate states are mixed in with the final line.
  EXPECT_NE(std::string::npos, text.find("big.jpg [")) << text;
  EXPECT_NE(std::string::npos, text.find("100%")) << text;
  EXPECT_NE(std::string::npos, text.find("big.jpg: JPEG 160x120 24-bit -> big.bmp: BMP")) << text;
  // Not a terminal: no bar.
  Result plain = Run("convert big.jpg big.bmp");
  EXPECT_EQ("", plain.err);
}

}  // namespace

namespace {

TEST_F(Cli, ThumbMakesTheCatalogThumbnail) {
  MakeBmp("wide.bmp", {200, 100, 8, Pattern(20000, 256)});
  MakeBmp("small.bmp", {40, 30, 24, Pattern(1200, 0x1000000)});
  // With --bmp a second file is written next to the JPEG, named after --output with the extension
  // changed: wide.jpg gives wide.bmp, which is the input here. Further down, wide-screen.jpg gives
  // wide-screen.bmp and the command succeeds.
  Result r = Run("thumb wide.bmp --output=wide.jpg --bmp");
  EXPECT_EQ(1, r.exit);  // the screen bitmap's name, wide.bmp, is the input's
  EXPECT_EQ("rastra: wide.bmp: is one of the inputs; it is not written over (-1)\n", r.err);
  r = Run("thumb wide.bmp --output=wide.jpg");
  ASSERT_EQ(0, r.exit) << r.err;
  // The size of the stream depends on the encoder, so it is read from the file to build the
  // expected line. The 200x100 image is scaled by 0.48 on both sides, to 96x48.
  Bytes stream = ReadFileBytes(dir.Path("wide.jpg"));
  EXPECT_EQ("wide.bmp: 200x100 -> 96x48, " + std::to_string(stream.size()) + " bytes\n", r.out);
  ASSERT_GE(stream.size(), 4u);
  EXPECT_LE(stream.size(), 7168u);
  EXPECT_EQ(0xFF, stream[0]);
  EXPECT_EQ(0xD8, stream[1]);
  EXPECT_EQ(
      "wide.jpg: JPEG 96x48 24-bit, baseline, 3 components, 4:2:0, restart interval 0, "
      "0 comments\n",
      Run("info wide.jpg").out);
  ASSERT_EQ(0, Run("thumb wide.bmp --output=wide-screen.jpg --bmp").exit);
  EXPECT_EQ("wide-screen.bmp: BMP 96x48 24-bit\n", Run("info wide-screen.bmp").out);

  // Several inputs into a folder; a file of no thumbnail kind fails on its own.
  Make("icon.ico", TinyIcon(1));
  MakeFolder("out");
  r = Run("thumb wide.bmp small.bmp icon.ico -o out");
  // One failed input makes the status 1 for the whole batch, although the thumbnails of the others
  // are written and reported.
  EXPECT_EQ(1, r.exit);
  EXPECT_NE(std::string::npos, r.out.find("small.bmp: 40x30 -> 40x30, "));
  EXPECT_EQ("rastra: icon.ico: no thumbnails of icon files (-1)\n", r.err);
  EXPECT_NE(std::string::npos,
            Run("info out/small.jpg").out.find("out/small.jpg: JPEG 40x30 24-bit"));
  EXPECT_EQ(2, Run("thumb").exit);
  // --output names a single file, so it is a usage error with two inputs.
  EXPECT_EQ(2, Run("thumb wide.bmp small.bmp --output=x.jpg").exit);
}

}  // namespace

namespace {

TEST_F(Cli, DepthAndReduction) {
  MakeBmp("rgb.bmp", {12, 6, 24, Pattern(72, 0x1000000)});
  struct Case {
    const char* options;
    const char* info;
  } cases[] = {
      {"--depth 32", "BMP 12x6 32-bit"},
      {"--depth 16", "BMP 12x6 16-bit"},
      {"--depth 8", "BMP 12x6 8-bit"},
      {"--depth 8 --reduce grey", "BMP 12x6 8-bit"},
      {"--depth 8 --reduce fast", "BMP 12x6 8-bit"},
      {"--depth 4", "BMP 12x6 4-bit"},
  };
  for (const Case& c : cases) {
    Result r = Run(std::string("convert rgb.bmp out.bmp ") + c.options);
    ASSERT_EQ(0, r.exit) << c.options << ": " << r.err;
    // The file is checked through info, so what counts is the depth in the written header. All
    // cases write the same out.bmp, each replacing the one before.
    EXPECT_EQ(std::string("out.bmp: ") + c.info + "\n", Run("info out.bmp").out) << c.options;
  }
  // The 8-bit result goes back up to 24 bits and on to 16.
  ASSERT_EQ(0, Run("convert rgb.bmp eight.bmp --depth 8").exit);
  // Here the input has a palette, so the conversion goes from indices to direct colour.
  EXPECT_EQ(0, Run("convert eight.bmp sixteen.bmp --depth 16").exit);
  EXPECT_EQ("sixteen.bmp: BMP 12x6 16-bit\n", Run("info sixteen.bmp").out);

  // No export reduces to 1 bit: the depth is not offered. Mistakes are usage errors,
  // found before anything is read.
  Result r = Run("convert rgb.bmp out.bmp --depth 1");
  EXPECT_EQ(2, r.exit);
  EXPECT_EQ("rastra: --depth takes 4, 8, 16, 24 or 32 (see 'rastra convert --help')\n", r.err);
  r = Run("convert rgb.bmp out.bmp --depth 4 --reduce grey");
  EXPECT_EQ("rastra: --reduce grey does not give 4 bits (see 'rastra convert --help')\n", r.err);
  r = Run("convert rgb.bmp out.tga --depth 8");
  EXPECT_EQ(
      "rastra: Targa files are 24-bit; --depth 8 does not apply (see 'rastra convert --help')\n",
      r.err);
  // Too many colours for the exact 16-colour palette: the library's own refusal.
  r = Run("convert rgb.bmp out.bmp --depth 4 --reduce exact16");
  // Pattern multiplies by an odd number, so its 72 values modulo 2^24 all differ: 72 colours
  // against 16. That takes the pixels to find out, hence status 1 and not the 2 of a usage error.
  EXPECT_EQ(1, r.exit);
  EXPECT_NE(std::string::npos, r.err.find("(-31)")) << r.err;
  EXPECT_EQ(2, Run("convert rgb.bmp out.bmp --depth 12").exit);
  EXPECT_EQ(2, Run("convert rgb.bmp out.bmp --reduce sideways").exit);
}

}  // namespace

namespace {

TEST_F(Cli, Id3ReadsAndWritesTags) {
  // Filler that holds no tag, so the first call has to report that there is none.
  Make("song.mp3", Bytes(300, 0x55));
  Result r = Run("id3 song.mp3");
  ASSERT_EQ(0, r.exit) << r.err;
  EXPECT_EQ("song.mp3: no ID3 tag\n", r.out);
  r = Run("id3 song.mp3 --title 'Blue Hour' --artist Someone --year 2026 --genre 13");
  ASSERT_EQ(0, r.exit) << r.err;
  // A first tag adds 128 bytes to the end of the file.
  EXPECT_EQ(300u + 128, ReadFileBytes(dir.Path("song.mp3")).size());
  r = Run("id3 song.mp3 --album 'Second Light'");  // the other fields stay
  ASSERT_EQ(0, r.exit) << r.err;
  EXPECT_EQ(
      "song.mp3:\n  title:   Blue Hour\n  artist:  Someone\n  album:   Second Light\n"
      "  year:    2026\n  comment: \n  genre:   13 (Pop)\n",
      Run("id3 song.mp3").out);
  // The second write replaced the tag in place; another one appended would have given 300 + 256
  // bytes.
  EXPECT_EQ(300u + 128, ReadFileBytes(dir.Path("song.mp3")).size());
  // The genre is stored in one byte, so 300 does not fit and is refused as a usage error.
  EXPECT_EQ(2, Run("id3 song.mp3 --genre 300").exit);
  EXPECT_EQ(2, Run("id3 song.mp3 --tempo 3").exit);
  r = Run("id3 missing.mp3");
  EXPECT_EQ(1, r.exit);
  EXPECT_EQ("rastra: missing.mp3: cannot be opened: no such file or folder (-4)\n", r.err);
  // Text that does not fit is a warning and not a failure: the tag is written and the status stays
  // 0. The title keeps its first 30 characters, which end in "cha".
  r = Run("id3 song.mp3 --title 'A title longer than thirty characters' --year 26");
  EXPECT_EQ(0, r.exit);
  EXPECT_EQ(
      "rastra: warning: the title cut to 30 characters\n"
      "rastra: warning: the year '26' is not four digits\n",
      r.err);
  EXPECT_NE(std::string::npos,
            Run("id3 song.mp3").out.find("title:   A title longer than thirty cha\n"));
}

}  // namespace

namespace {

#ifndef _WIN32
// ID3v1 text is Latin-1: the tool converts what it is given (UTF-8 here) and
// converts back for display; Tolva32 stores the bytes it gets.
TEST_F(Cli, Id3TextIsLatin1InTheTagAndUtf8OnScreen) {
  Make("song.mp3", Bytes(300, 0x55));
  // The tag is the last 128 bytes, so the file must already have one; the loop below calls this
  // after a write.
  auto tag = [&] {
    Bytes file = ReadFileBytes(dir.Path("song.mp3"));
    return Bytes(file.end() - 128, file.end());
  };
  auto field = [&](int offset) {
    // A named copy is needed, because two calls of tag() would give iterators into two different
    // vectors.
    Bytes t = tag();
    return std::string(t.begin() + offset, t.begin() + offset + 30);
  };
  // Each stored value is spelled out to the full 30 bytes, text and then spaces: "Café Müller" is
  // 11 characters, so 19 spaces follow. The cases write to one file in turn, so bytes left from an
  // earlier, longer title would show. The literal with \xFF is split because the b after it would
  // otherwise be read as part of the hex number.
  struct Case {
    const char* title;   // as given, UTF-8
    std::string stored;  // the 30 bytes of the field
    const char* shown;
    const char* err;
  } cases[] = {
      {"Café Müller", "Caf\xE9 M\xFCller" + std::string(19, ' '), "Café Müller", ""},
      // An en dash and CJK have no Latin-1 form.
      {"Ω – 日本 ü", "? ? ?? \xFC" + std::string(22, ' '), "? ? ?? ü",
       "rastra: warning: the title: 4 characters not in Latin-1, written as '?'\n"},
      // 40 characters of two bytes each: cut at 30 characters, not 30 bytes.
      {"éééééééééééééééééééééééééééééééééééééééé", std::string(30, '\xE9'),
       "éééééééééééééééééééééééééééééé", "rastra: warning: the title cut to 30 characters\n"},
      // A byte that is no UTF-8 is no character either.
      {"a\xFF"
       "b",
       "a?b" + std::string(27, ' '), "a?b",
       "rastra: warning: the title: 1 character not in Latin-1, written as '?'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Result r = Run(std::string("id3 song.mp3 --title='") + c.title + "'");
    EXPECT_EQ(0, r.exit);
    EXPECT_EQ(c.err, r.err);
    // The title starts at offset 3, after the three bytes that mark the tag.
    EXPECT_EQ(c.stored, field(3));
    // The newline straight after the title shows that the padding spaces are removed for display.
    EXPECT_EQ(0u,
              Run("id3 song.mp3").out.find(std::string("song.mp3:\n  title:   ") + c.shown + "\n"));
  }
}
#endif

TEST_F(Cli, Id3GenresByNumberOrName) {
  Make("song.mp3", Bytes(300, 0x55));
  // A name is matched without regard to case, and a number without a name, such as 200, is stored
  // and shown bare. The quotes around Rock & Roll are for the shell, which would otherwise split
  // the command at the ampersand.
  struct Case {
    const char* genre;
    int stored;
    const char* shown;
  } cases[] = {{"8", 8, "8 (Jazz)"},
               {"jazz", 8, "8 (Jazz)"},
               {"'Rock & Roll'", 78, "78 (Rock & Roll)"},
               {"147", 147, "147 (Synthpop)"},
               {"200", 200, "200"},
               {"255", 255, "255"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.genre);
    ASSERT_EQ(0, Run(std::string("id3 song.mp3 --genre=") + c.genre).exit);
    Bytes file = ReadFileBytes(dir.Path("song.mp3"));
    // The genre is the last byte of the tag and so of the file.
    EXPECT_EQ(c.stored, file.back());
    std::string out = Run("id3 song.mp3").out;
    EXPECT_NE(std::string::npos, out.find(std::string("  genre:   ") + c.shown + "\n")) << out;
  }
  Result list = Run("id3 --list-genres");
  EXPECT_EQ(0, list.exit);
  EXPECT_EQ(0u, list.out.find("  0 Blues\n  1 Classic Rock\n"));
  EXPECT_NE(std::string::npos, list.out.find("\n  8 Jazz\n"));
  // One line for each genre from 0 to 147, with no heading, makes 148.
  EXPECT_EQ(148, std::count(list.out.begin(), list.out.end(), '\n'));
  EXPECT_EQ(2, Run("id3 song.mp3 --genre=Polka2").exit);
  // The list is not about a file, so asking for it together with one is a usage error.
  EXPECT_EQ(2, Run("id3 song.mp3 --list-genres").exit);
}

}  // namespace
