// The catalog loop: `rastra thumb` run again and again over one folder of photos,
// sidecar files and name collisions writes the same files, byte for byte, and no
// others; -r takes pictures and counts what it passes over; every output of a
// batch depends on its own input alone, whatever the order and the workers.
#include <filesystem>
#include <map>
#include <set>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/cli/cli_support.h"
#include "tests/support/png_samples.h"

using namespace rastra_test;
namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, Bytes>;  // every file under a folder, by relative path

class CliCatalog : public Cli {
 protected:
  void MakeJpeg(const std::string& name, int width, int height, uint32_t seed, int level = 4) {
    DibHolder dib(MakeDib({width, height, 24, Pattern(width * height, 0x1000000 - seed)}));
    ASSERT_EQ(0, JpgCodSetQEx(level));
    ASSERT_EQ(0, JpgCodMainEx(dir.Path(name).c_str(), dib, 0, 0, width, height, 0, 0));
    JpgCodSetQEx(4);
  }

  // A folder as a photographer's: JPEGs, a BMP sharing a JPEG's stem, a PNG and a
  // Targa, sidecars and other files, and a subfolder with a stem of its own twice.
  void MakePhotoFolder(const std::string& root) {
    MakeFolder(root);
    MakeFolder(root + "/sub");
    MakeJpeg(root + "/a.jpg", 120, 80, 1);
    MakeJpeg(root + "/X.jpg", 40, 30, 2);
    MakeBmp(root + "/X.bmp", {30, 20, 24, Pattern(600, 0x1000000)});
    Make(root + "/p.png",
         Bytes(std::begin(kPaletteInterlacedPng), std::end(kPaletteInterlacedPng)));
    {
      DibHolder dib(MakeDib({16, 12, 24, Pattern(192, 0x1000000)}));
      ASSERT_EQ(0, Targa24Write(dir.Path(root + "/t.tga").c_str(), dib, 0, 0, -1, -1));
    }
    MakeJpeg(root + "/sub/X.jpg", 50, 70, 3);
    MakeJpeg(root + "/sub/b.jpg", 200, 100, 4);
    Make(root + "/a.xmp", {'<', 'x', ':', 'x', 'm', 'p', 'm', 'e', 't', 'a', '/', '>'});
    Make(root + "/README.txt", {'p', 'h', 'o', 't', 'o', 's', '\n'});
    Make(root + "/song.mp3", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0});
    Make(root + "/one.ico", TinyIcon(1));
  }

  Tree Snapshot(const std::string& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path(root))) {
      if (!entry.is_regular_file()) continue;
      std::string relative = fs::relative(entry.path(), dir.Path(root)).generic_string();
      tree[relative] = ReadFileBytes(entry.path().string());
    }
    return tree;
  }

  // What a shell's glob of the pictures would name now: *.jpg *.bmp *.png *.tga
  // in the folder and its subfolders, the tool's earlier outputs among them.
  std::vector<std::string> Glob(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path(root))) {
      std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() &&
          (ext == ".jpg" || ext == ".bmp" || ext == ".png" || ext == ".tga"))
        names.push_back(root + "/" + fs::relative(entry.path(), dir.Path(root)).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

std::string Joined(const std::vector<std::string>& names, const char* separator) {
  std::string text;
  for (const std::string& name : names) text += name + separator;
  return text;
}

TEST_F(CliCatalog, RunningABatchAgainWritesTheSameFilesAndNoOthers) {
  MakePhotoFolder("template");
  struct Output {
    const char* label;
    const char* options;
  } outputs[] = {
      {"beside the inputs", ""},
      {"beside, with bitmaps", "--bmp"},
      {"-o outside the tree", "-o out"},
      {"-o with bitmaps and the sheet", "-o out --bmp --html"},
      {"-o inside the tree", "-o photos/thumbs --html"},
  };
  enum class Inputs { Recursive, Explicit, Stdin };
  int counter = 0;
  for (const Output& output : outputs) {
    for (Inputs inputs : {Inputs::Recursive, Inputs::Explicit, Inputs::Stdin}) {
      for (bool skip : {false, true}) {
        std::string label = std::string(output.label) +
                            (inputs == Inputs::Recursive  ? ", -r"
                             : inputs == Inputs::Explicit ? ", named"
                                                          : ", stdin") +
                            (skip ? ", --skip-existing" : "");
        SCOPED_TRACE(label);
        fs::remove_all(dir.Path("photos"));
        fs::remove_all(dir.Path("out"));
        fs::copy(dir.Path("template"), dir.Path("photos"), fs::copy_options::recursive);
        MakeFolder("out");
        MakeFolder("photos/thumbs");
        Tree first;
        for (int run = 1; run <= 3; run++) {
#ifdef _WIN32
          std::string arguments = std::string("thumb -j 1 ") + output.options +
#else
          std::string arguments = std::string("thumb -j 2 ") + output.options +
#endif
                                  (skip ? " --skip-existing" : "");
          std::string list = dir.Path("list" + std::to_string(counter++) + ".txt");
          if (inputs == Inputs::Recursive) arguments += " -r photos";
          if (inputs == Inputs::Explicit) arguments += " " + Joined(Glob("photos"), " ");
          if (inputs == Inputs::Stdin) {
            std::string lines = Joined(Glob("photos"), "\n");
            WriteFileBytes(list, Bytes(lines.begin(), lines.end()));
            arguments += " -";
          }
          Result r = Run(arguments, inputs == Inputs::Stdin ? list : "");
          std::remove(list.c_str());
          EXPECT_EQ(0, r.exit) << "run " << run << ": " << r.err;
          EXPECT_EQ("", r.err) << "run " << run;
          Tree now = Snapshot("photos");
          for (const auto& file : Snapshot("out")) now["out/" + file.first] = file.second;
          if (run == 1) {
            first = now;
            EXPECT_EQ(1u, now.count(output.options[0] == '\0'           ? "X.jpg.thumb.jpg"
                                    : strstr(output.options, "photos/") ? "thumbs/X.jpg.jpg"
                                    : strstr(output.options, "-o")      ? "out/X-2.jpg"
                                                                        : "X.jpg.thumb.jpg"))
                << "the collision names";
            continue;
          }
          std::set<std::string> names, firstNames;
          for (const auto& file : now) names.insert(file.first);
          for (const auto& file : first) firstNames.insert(file.first);
          ASSERT_EQ(firstNames, names) << "run " << run;
          for (const auto& file : first) EXPECT_EQ(file.second, now[file.first]) << file.first;
        }
      }
    }
  }
}

TEST_F(CliCatalog, RecursiveBatchesTakePicturesAndCountTheRest) {
  MakePhotoFolder("photos");
#ifndef _WIN32
  ASSERT_EQ(0, mkfifo(dir.Path("photos/pipe.jpg").c_str(), 0666));
  ASSERT_EQ(0, symlink("nowhere.jpg", dir.Path("photos/dangling.jpg").c_str()));
  ASSERT_EQ(0, symlink("sub", dir.Path("photos/linked").c_str()));
  ASSERT_EQ(0, symlink("/dev/null", dir.Path("photos/null.jpg").c_str()));
  const char* listed =
      "photos/README.txt: skipped, not a picture\n"
      "photos/a.xmp: skipped, not a picture\n"
      "photos/dangling.jpg: skipped, a dangling link\n"
      "photos/linked: skipped, a link to a folder (not followed)\n"
      "photos/null.jpg: skipped, a device\n"
      "photos/one.ico: skipped, icon: no catalog thumbnails\n"
      "photos/pipe.jpg: skipped, a FIFO\n"
      "photos/song.mp3: skipped, not a picture\n";
  const char* closing = "8 other files skipped\n";
#else
  const char* listed =
      "photos/README.txt: skipped, not a picture\n"
      "photos/a.xmp: skipped, not a picture\n"
      "photos/one.ico: skipped, icon: no catalog thumbnails\n"
      "photos/song.mp3: skipped, not a picture\n";
  const char* closing = "4 other files skipped\n";
#endif
  MakeFolder("out");
  Result r = Run("thumb -r -o out photos");
  EXPECT_EQ(0, r.exit) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ(closing, r.out.substr(r.out.size() - strlen(closing)));
  std::set<std::string> made;
  for (const auto& file : fs::directory_iterator(dir.Path("out")))
    made.insert(file.path().filename().string());
  EXPECT_EQ(
      (std::set<std::string>{"X.jpg", "X.jpg.jpg", "X-2.jpg", "a.jpg", "b.jpg", "p.jpg", "t.jpg"}),
      made);
  Result verbose = Run("thumb -r -v -q -o out photos");
  EXPECT_EQ("", verbose.out) << "-q keeps only errors";
  verbose = Run("thumb -r -v --skip-existing -o out photos");
  EXPECT_EQ(0u, verbose.out.find(listed)) << verbose.out;
  // Named on the command line, a file that is no picture still fails.
  r = Run("thumb -o out photos/README.txt photos/a.jpg");
  EXPECT_EQ(1, r.exit);
  EXPECT_EQ("rastra: photos/README.txt: not an image: not a kind this tool reads (-1)\n", r.err);
  // The tool's own outputs, named (as a glob names them), are passed over.
  r = Run("thumb -o out out/a.jpg photos/a.jpg photos/sub/b.thumb.jpg");
  EXPECT_EQ(0, r.exit) << r.err;
  EXPECT_EQ("photos/a.jpg: 120x80 -> 96x64, " +
                std::to_string(ReadFileBytes(dir.Path("out/a.jpg")).size()) +
                " bytes\n2 other files skipped\n",
            r.out);
}

TEST_F(CliCatalog, SkipExistingLeavesAThumbnailWithinTheTimeResolution) {
  MakeJpeg("a.jpg", 40, 30, 1);
  ASSERT_EQ(0, Run("thumb a.jpg").exit);
  Make("a.thumb.jpg", {'o', 'l', 'd'});
  SetModifiedIn("a.thumb.jpg", 0);
  SetModifiedIn("a.jpg", 1);  // newer by less than FAT's 2 seconds: the same tick
  Result r = Run("thumb --skip-existing a.jpg");
  EXPECT_EQ("a.jpg: up to date, ./a.thumb.jpg\n", r.out);
  EXPECT_EQ((Bytes{'o', 'l', 'd'}), ReadFileBytes(dir.Path("a.thumb.jpg")));
  SetModifiedIn("a.jpg", 10);
  r = Run("thumb --skip-existing a.jpg");
  EXPECT_EQ(0u, r.out.find("a.jpg: 40x30 -> 40x30, ")) << r.out;
  EXPECT_NE((Bytes{'o', 'l', 'd'}), ReadFileBytes(dir.Path("a.thumb.jpg")));
  Make("a.thumb.jpg", {'o', 'l', 'd'});
  r = Run("thumb a.jpg");  // without --skip-existing an existing file is replaced
  EXPECT_NE((Bytes{'o', 'l', 'd'}), ReadFileBytes(dir.Path("a.thumb.jpg")));
}

// ---- State between files ------------------------------------------------------------

// The marker segments of a stream, for cutting them apart.
struct Segment {
  uint8_t marker;
  size_t start, end;  // the whole segment, marker included
};
std::vector<Segment> SegmentsBeforeScan(const Bytes& stream) {
  std::vector<Segment> segments;
  size_t at = 2;
  while (at + 4 <= stream.size() && stream[at] == 0xFF) {
    uint8_t marker = stream[at + 1];
    size_t length = size_t(stream[at + 2]) << 8 | stream[at + 3];
    segments.push_back({marker, at, at + 2 + length});
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return segments;
}

// The stream without its DQT segments: it decodes with whatever tables the
// process holds from the file before.
Bytes WithoutTables(const Bytes& stream) {
  Bytes out(stream.begin(), stream.begin() + 2);
  size_t from = 2;
  for (const Segment& s : SegmentsBeforeScan(stream)) {
    if (s.marker == 0xDB) {
      out.insert(out.end(), stream.begin() + long(from), stream.begin() + long(s.start));
      from = s.end;
    }
  }
  out.insert(out.end(), stream.begin() + long(from), stream.end());
  return out;
}

// The stream with its first frame component naming table 3, which no DQT defines.
Bytes WithUndefinedTable(Bytes stream) {
  for (const Segment& s : SegmentsBeforeScan(stream)) {
    if (s.marker == 0xC0) stream[s.start + 4 + 6 + 2] = 3;
  }
  return stream;
}

TEST_F(CliCatalog, EveryThumbnailDependsOnItsOwnFileAlone) {
  // A corpus whose neighbours differ in every setting a decode or an encode could
  // carry over: quantisation tables (levels 0 and 5), sampling, grey streams,
  // comments, kinds that Tolva32 decodes and kinds the tool reads itself.
  MakeFolder("corpus");
  MakeJpeg("corpus/fine.jpg", 64, 48, 1, 0);
  MakeJpeg("corpus/coarse.jpg", 200, 150, 2, 5);
  {
    DibHolder dib(MakeDib({33, 17, 24, Pattern(33 * 17, 0x1000000)}));
    ASSERT_EQ(0, JpgCodSetSubsample(1));
    JpgCodSetComment("a comment", 9);
    ASSERT_EQ(0, JpgCodMainEx(dir.Path("corpus/sampled.jpg").c_str(), dib, 0, 0, 33, 17, 0, 0));
    JpgCodSetSubsample(4);
    JpgCodSetComment("", 0);
  }
  ASSERT_EQ(0, Run("convert --grey corpus/fine.jpg corpus/grey.jpg").exit);
  MakeBmp("corpus/palette.bmp", {20, 20, 8, Pattern(400, 256)});
  Make("corpus/rle.bmp", RleFile(4, 2, 8, BI_RLE8, {4, 1, 0, 0, 0, 4, 1, 2, 3, 1, 0, 1}));
  Make("corpus/p.png", Bytes(std::begin(kPaletteInterlacedPng), std::end(kPaletteInterlacedPng)));
  Bytes coarse = ReadFileBytes(dir.Path("corpus/coarse.jpg"));
  Make("corpus/no_tables.jpg", WithoutTables(coarse));
  Make("corpus/undefined_table.jpg", WithUndefinedTable(coarse));
  std::vector<std::string> order = {
      "fine.jpg",    "no_tables.jpg", "coarse.jpg", "palette.bmp", "undefined_table.jpg",
      "sampled.jpg", "rle.bmp",       "grey.jpg",   "p.png"};
  std::string refusals =
      "rastra: corpus/no_tables.jpg: uses a quantisation table it does not define (-13)\n"
      "rastra: corpus/undefined_table.jpg: uses a quantisation table it does not define (-13)\n";

  // Each file alone, one process each: what its thumbnail is.
  MakeFolder("alone");
  for (const std::string& name : order) Run("thumb -q -o alone corpus/" + name);
  Tree alone = {};
  for (const auto& file : fs::directory_iterator(dir.Path("alone")))
    alone[file.path().filename().string()] = ReadFileBytes(file.path().string());
  EXPECT_EQ(7u, alone.size());

  std::vector<std::string> reversed(order.rbegin(), order.rend());
  int batch = 0;
  for (const std::vector<std::string>* names : {&order, &reversed}) {
    for (int workers : {1, 4}) {
      SCOPED_TRACE(std::string(names == &order ? "in order" : "reversed") + ", -j " +
                   std::to_string(workers));
      std::string folder = "batch" + std::to_string(batch++);
      MakeFolder(folder);
      std::string arguments = "thumb -q -j " + std::to_string(workers) + " -o " + folder;
      for (const std::string& name : *names) arguments += " corpus/" + name;
      Result r = Run(arguments);
      EXPECT_EQ(1, r.exit);
      std::string expected = names == &order ? refusals
                                             : refusals.substr(refusals.find('\n') + 1) +
                                                   refusals.substr(0, refusals.find('\n') + 1);
      EXPECT_EQ(expected, r.err);
      Tree made;
      for (const auto& file : fs::directory_iterator(dir.Path(folder)))
        made[file.path().filename().string()] = ReadFileBytes(file.path().string());
      EXPECT_TRUE(made == alone);
    }
  }
  // convert refuses the same streams with the same words.
  Result r = Run("convert corpus/no_tables.jpg out.bmp");
  EXPECT_EQ(1, r.exit);
  EXPECT_EQ(refusals.substr(0, refusals.find('\n') + 1), r.err);
}

// ---- Damaged and cut-off photos ----------------------------------------------------

TEST_F(CliCatalog, DamagedPhotosAreShownInPartWithAWarning) {
  MakeJpeg("whole.jpg", 64, 64, 7);
  Bytes whole = ReadFileBytes(dir.Path("whole.jpg"));
  Make("cut.jpg", Bytes(whole.begin(), whole.begin() + long(whole.size() * 6 / 10)));
  Bytes damaged = whole;
  size_t scan = SegmentsBeforeScan(whole).back().end;
  // All-ones bits (0xFF 0x00 stuffed) are no Huffman code: the data are damaged.
  for (size_t i = scan + (whole.size() - scan) / 2, n = 0; n < 24; i++, n++)
    damaged[i] = n % 2 ? 0x00 : 0xFF;
  Make("damaged.jpg", damaged);
  const std::string cutWarning =
      "rastra: cut.jpg: warning: the JPEG data end before the image is complete (-18); the rest "
      "of the picture is grey\n";
  struct Case {
    const char* arguments;
    int exit;
    std::string err;  // the whole of stderr, or its start when `prefix`
    bool prefix;
  } cases[] = {
      {"convert cut.jpg cut.bmp", 0, cutWarning, false},
      {"thumb -q cut.jpg", 0, cutWarning, false},
      {"convert --strict cut.jpg strict.bmp", 1,
       "rastra: cut.jpg: the JPEG data end before the image is complete (-18)\n", false},
      {"thumb --strict cut.jpg --output=strict.jpg", 1,
       "rastra: cut.jpg: the JPEG data end before the image is complete (-18)\n", false},
      {"convert damaged.jpg damaged.bmp", 0, "rastra: damaged.jpg: warning: ", true},
      {"thumb -q damaged.jpg", 0, "rastra: damaged.jpg: warning: ", true},
      {"convert --strict damaged.jpg strict.bmp", 1, "rastra: damaged.jpg: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Result r = Run(c.arguments);
    EXPECT_EQ(c.exit, r.exit);
    if (c.prefix) {
      EXPECT_EQ(0u, r.err.find(c.err)) << r.err;
    } else {
      EXPECT_EQ(c.err, r.err);
    }
    if (c.exit == 0 && c.prefix) {
      EXPECT_NE(std::string::npos, r.err.find("); the rest of the picture is grey\n")) << r.err;
    }
  }
  EXPECT_FALSE(fs::exists(dir.Path("strict.bmp")));
  EXPECT_FALSE(fs::exists(dir.Path("strict.jpg")));
  EXPECT_TRUE(fs::exists(dir.Path("cut.thumb.jpg")));
  EXPECT_TRUE(fs::exists(dir.Path("damaged.thumb.jpg")));
  // The part after the end is mid-grey, as libjpeg-turbo leaves it: the bottom row
  // (the first in the file).
  int w, h, bits, status;
  DibHolder cut(DibReadEx(dir.Path("cut.bmp").c_str(), &w, &h, &bits, &status));
  ASSERT_NE(nullptr, cut.get());
  Bytes file = ReadFileBytes(dir.Path("cut.bmp"));
  size_t pixels = GetLe(file, 10, 4);
  for (int x = 0; x < w * 3; x++) EXPECT_EQ(128, file[pixels + size_t(x)]) << x;
  // Data after the stream's EOI are not read: the picture is the stream's alone.
  Bytes trailing = whole;
  trailing.resize(whole.size() + 3000000, 0x5A);
  Make("trailing.jpg", trailing);
  ASSERT_EQ(0, Run("convert whole.jpg whole.bmp").exit);
  Result r = Run("convert trailing.jpg trailing.bmp");
  EXPECT_EQ(0, r.exit);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(ReadFileBytes(dir.Path("whole.bmp")), ReadFileBytes(dir.Path("trailing.bmp")));
}

// ---- Photos keep what they carry ------------------------------------------------------

Bytes AppSegment(uint8_t marker, const std::string& id, const Bytes& body) {
  Bytes out = {0xFF, marker};
  size_t length = 2 + id.size() + body.size();
  out.push_back(uint8_t(length >> 8));
  out.push_back(uint8_t(length));
  out.insert(out.end(), id.begin(), id.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// EXIF: big-endian TIFF, IFD0 with two entries (orientation, then a SHORT tag).
Bytes ExifSegment(int orientation) {
  Bytes tiff = {
      'M', 'M', 0, 42,   0, 0, 0, 8, 0, 2, 1, 0x12, 0, 3, 0, 0, 0, 1, 0, uint8_t(orientation),
      0,   0,   1, 0x28, 0, 3, 0, 0, 0, 1, 0, 2,    0, 0, 0, 0, 0, 0};
  return AppSegment(0xE1, std::string("Exif\0\0", 6), tiff);
}

// The APP1 and APP2 segments before the first scan, in order.
std::vector<Bytes> Metadata(const Bytes& stream) {
  std::vector<Bytes> found;
  for (const auto& s : SegmentsBeforeScan(stream)) {
    if (s.marker == 0xE1 || s.marker == 0xE2)
      found.push_back(Bytes(stream.begin() + long(s.start), stream.begin() + long(s.end)));
  }
  return found;
}

TEST_F(CliCatalog, ConvertKeepsExifXmpAndIccOfAJpeg) {
  MakeJpeg("plain.jpg", 20, 12, 5);
  Bytes plain = ReadFileBytes(dir.Path("plain.jpg"));
  std::string xmpText = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>portrait</x:xmpmeta>";
  Bytes icc(300);
  for (size_t i = 0; i < icc.size(); i++) icc[i] = uint8_t(i * 7);
  std::vector<Bytes> metadata = {
      ExifSegment(6),
      AppSegment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29),
                 Bytes(xmpText.begin(), xmpText.end())),
      AppSegment(0xE2, std::string("ICC_PROFILE\0\1\1", 14), icc),
  };
  Bytes photo(plain.begin(), plain.begin() + 2);
  for (const Bytes& s : metadata) photo.insert(photo.end(), s.begin(), s.end());
  photo.insert(photo.end(), plain.begin() + 2, plain.end());
  Make("photo.jpg", photo);

  ASSERT_EQ(0, Run("convert photo.jpg kept.jpg").exit);
  Bytes kept = ReadFileBytes(dir.Path("kept.jpg"));
  EXPECT_EQ(metadata, Metadata(kept));
  EXPECT_EQ(0u, Run("info kept.jpg").out.find("kept.jpg: JPEG 20x12 ")) << "pixels as stored";
  EXPECT_NE(std::string::npos, Run("info kept.jpg").out.find("orientation 6"));
  // Without the segments, the copy is the stream the encoder alone writes.
  ASSERT_EQ(0, Run("convert --strip photo.jpg stripped.jpg").exit);
  ASSERT_EQ(0, Run("convert plain.jpg plain2.jpg").exit);
  EXPECT_EQ(ReadFileBytes(dir.Path("plain2.jpg")), ReadFileBytes(dir.Path("stripped.jpg")));
  EXPECT_TRUE(Metadata(ReadFileBytes(dir.Path("stripped.jpg"))).empty());
  // Cut the segments out again: what remains is the plain stream, byte for byte.
  Bytes rest(kept.begin(), kept.begin() + 2);
  size_t after = 2;
  for (const auto& s : SegmentsBeforeScan(kept)) {
    if (s.marker == 0xE1 || s.marker == 0xE2) {
      rest.insert(rest.end(), kept.begin() + long(after), kept.begin() + long(s.start));
      after = s.end;
    }
  }
  rest.insert(rest.end(), kept.begin() + long(after), kept.end());
  EXPECT_EQ(ReadFileBytes(dir.Path("plain2.jpg")), rest);

  // --auto-orient: the pixels turned, the copy's orientation 1, all else equal.
  ASSERT_EQ(0, Run("convert --auto-orient photo.jpg upright.jpg").exit);
  std::vector<Bytes> upright = Metadata(ReadFileBytes(dir.Path("upright.jpg")));
  std::vector<Bytes> expected = metadata;
  expected[0] = ExifSegment(1);
  EXPECT_EQ(expected, upright);
  EXPECT_EQ(0u, Run("info upright.jpg").out.find("upright.jpg: JPEG 12x20 "));
  EXPECT_EQ(std::string::npos, Run("info upright.jpg").out.find("orientation"));
  // A grey copy keeps them too; without them it is the grey encoder's own stream.
  ASSERT_EQ(0, Run("convert --grey photo.jpg grey.jpg").exit);
  EXPECT_EQ(metadata, Metadata(ReadFileBytes(dir.Path("grey.jpg"))));
  ASSERT_EQ(0, Run("convert --grey --strip photo.jpg grey2.jpg").exit);
  ASSERT_EQ(0, Run("convert --grey plain.jpg grey3.jpg").exit);
  EXPECT_EQ(ReadFileBytes(dir.Path("grey3.jpg")), ReadFileBytes(dir.Path("grey2.jpg")));
  // The default level is 3, the one nearest cjpeg's default quality.
  ASSERT_EQ(0, Run("convert --strip --level=3 photo.jpg level3.jpg").exit);
  EXPECT_EQ(ReadFileBytes(dir.Path("level3.jpg")), ReadFileBytes(dir.Path("stripped.jpg")));
  Result bad = Run("convert --auto-orient --no-auto-orient photo.jpg x.bmp");
  EXPECT_EQ(2, bad.exit);
  EXPECT_EQ(2, Run("convert --strip photo.jpg x.bmp").exit);
}

}  // namespace
