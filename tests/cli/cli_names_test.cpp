// File names beyond ASCII: Latin-1, CJK and emoji, in inputs, outputs, folders and
// batches. On Windows the tool takes its arguments as UTF-16 and opens files with
// the wide calls; natively names are bytes and this holds throughout.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/cli/cli_support.h"

using namespace rastra_test;

namespace {

namespace fs = std::filesystem;

class CliNames : public Cli {
 protected:
  fs::path At(const std::string& utf8) { return fs::path(dir.path()) / fs::u8path(utf8); }
  Bytes Read(const std::string& utf8) {
    std::ifstream in(At(utf8), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(CliNames, NamesInLatin1CjkAndEmoji) {
  MakeBmp("plain.bmp", {12, 8, 24, Pattern(96, 0x1000000)});
  const std::string names[] = {"café crème", "日本語の写真", "😀 smile"};
  for (const std::string& stem : names) fs::copy_file(At("plain.bmp"), At(stem + ".bmp"));
  fs::create_directory(At("ausgabe-ü"));
  for (const std::string& stem : names) {
    SCOPED_TRACE(stem);
    std::string input = stem + ".bmp";
    Result r = Run("info '" + input + "'");
    EXPECT_EQ(0, r.exit) << r.err;
    EXPECT_EQ(input + ": BMP 12x8 24-bit\n", r.out);
    r = Run("convert '" + input + "' '" + stem + ".jpg'");
    EXPECT_EQ(0, r.exit) << r.err;
    Bytes jpeg = Read(stem + ".jpg");
    EXPECT_TRUE(jpeg.size() > 2 && jpeg[0] == 0xFF && jpeg[1] == 0xD8);
    r = Run("convert '" + stem + ".jpg' '" + stem + " again.bmp'");  // a JPEG input too
    EXPECT_EQ(0, r.exit) << r.err;
    EXPECT_FALSE(Read(stem + " again.bmp").empty());
    r = Run("thumb -q '" + input + "'");
    EXPECT_EQ(0, r.exit) << r.err;
    EXPECT_FALSE(Read(stem + ".thumb.jpg").empty());
    r = Run("thumb -q -o ausgabe-ü '" + input + "'");
    EXPECT_EQ(0, r.exit) << r.err;
    EXPECT_FALSE(Read("ausgabe-ü/" + stem + ".jpg").empty());
    // A failure names the file as it was given.
    r = Run("info '" + stem + ".gone'");
    EXPECT_EQ("rastra: " + stem + ".gone: cannot be opened: no such file or folder (-4)\n", r.err);
  }
  // A batch on workers: each worker gets the names intact.
  fs::create_directory(At("batch"));
  Result r = Run("thumb -q -j 3 -o batch 'café crème.bmp' '日本語の写真.bmp' '😀 smile.bmp'");
  EXPECT_EQ(0, r.exit) << r.err;
  for (const std::string& stem : names) {
    EXPECT_EQ(Read("ausgabe-ü/" + stem + ".jpg"), Read("batch/" + stem + ".jpg")) << stem;
  }
  // The ID3 tag of a file with such a name; its text converted to Latin-1.
  {
    std::ofstream song(At("música ♫.mp3"), std::ios::binary);
    song << std::string(300, 'U');
  }
  r = Run("id3 'música ♫.mp3' --title='Ça va 日本'");
  EXPECT_EQ(0, r.exit);
  EXPECT_EQ("rastra: warning: the title: 2 characters not in Latin-1, written as '?'\n", r.err);
  r = Run("id3 'música ♫.mp3'");
  EXPECT_EQ(0u, r.out.find("música ♫.mp3:\n  title:   Ça va ??\n")) << r.out;
  Bytes song = Read("música ♫.mp3");
  ASSERT_EQ(428u, song.size());
  EXPECT_EQ(
      "\xC7"
      "a va ??",
      std::string(song.begin() + 303, song.begin() + 311));
}

}  // namespace
