// ID3 version 1 tags, read and written through real files on both targets.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "include/tolva32.h"
#include "tests/support/files.h"

namespace {

using rastra_test::ReadFileBytes;
using rastra_test::TempDir;
using rastra_test::WriteFileBytes;

// The 128 bytes a tag is made of, built field by field for comparison.
std::vector<uint8_t> TagBytes(const std::string& title, const std::string& artist,
                              const std::string& album, const std::string& year,
                              const std::string& comment, uint8_t genre,
                              const char* signature = "TAG") {
  // A tag is 128 bytes: 3 of signature, 30 each for title, artist and album, 4 for the year, 30
  // for the comment and 1 for the genre. The signature is a parameter so that a test can build a
  // block that differs from a tag only there.
  std::string tag = signature;
  auto field = [&tag](const std::string& text, size_t width) {
    // Cuts long text and pads short text with spaces: at width 4, "20245" becomes "2024" and "87"
    // gains two spaces. The std::min keeps the unsigned subtraction from wrapping when the text is
    // longer than the field.
    tag += text.substr(0, width) + std::string(width - std::min(width, text.size()), ' ');
  };
  field(title, 30);
  field(artist, 30);
  field(album, 30);
  // The year precedes the comment in the file, while the library's calls take the comment first.
  field(year, 4);
  field(comment, 30);
  tag += char(genre);
  return std::vector<uint8_t>(tag.begin(), tag.end());
}

std::vector<uint8_t> Audio(size_t size) {
  std::vector<uint8_t> bytes(size);
  // Neighbouring bytes differ by 7 modulo 256, so a shifted byte shows and "TAG" can't turn up
  // inside the audio.
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 1);
  return bytes;
}

// Takes `first` by value, so the caller's audio stays as it was and can be joined to another tag
// later.
std::vector<uint8_t> Concat(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct Fields {
  char title[TOLVA_ID3_TEXT_BYTES];
  char artist[TOLVA_ID3_TEXT_BYTES];
  char album[TOLVA_ID3_TEXT_BYTES];
  char comment[TOLVA_ID3_TEXT_BYTES];
  char year[TOLVA_ID3_YEAR_BYTES];
  int genre;
  Fields() {
    // This also fills any padding between members, so that two untouched objects compare equal
    // under memcmp.
    memset(this, 0x55, sizeof *this);  // no zero anywhere: each must be stored
  }
};

int Read(const std::string& path, Fields* f) {
  return Tolva_GetID3Tag(path.c_str(), f->title, f->artist, f->album, f->comment, f->year,
                         &f->genre);
}

// path_ is initialised from dir_, so dir_ must be declared first. The fixture only names the file;
// each test writes it before using it.
class Id3 : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string path_ = dir_.Path("song.mp3");
};

TEST_F(Id3, WritingAppendsATagOnceThenOverwritesIt) {
  std::vector<uint8_t> audio = Audio(1000);
  WriteFileBytes(path_, audio);
  ASSERT_EQ(Tolva_SetID3Tag(path_.c_str(), "One", "Two", "Three", "Four", "1999", 17), 1);
  EXPECT_EQ(ReadFileBytes(path_),
            Concat(audio, TagBytes("One", "Two", "Three", "1999", "Four", 17)));
  // The second tag replaces the first, so the length stays 1128, and the empty fields must
  // overwrite "Two", "Three" and "Four" with spaces.
  ASSERT_EQ(Tolva_SetID3Tag(path_.c_str(), "New", "", "", "", "2001", 3), 1);
  EXPECT_EQ(ReadFileBytes(path_), Concat(audio, TagBytes("New", "", "", "2001", "", 3)));
}

TEST_F(Id3, FieldsAreCutToTheirWidthAndTheGenreToItsLowByte) {
  WriteFileBytes(path_, Audio(10));
  std::string long40(40, 'x');
  // Varying letters show where the cut falls: the last one kept, at index 29, is 'd'.
  for (int i = 0; i < 40; ++i) long40[size_t(i)] = char('a' + i % 26);
  ASSERT_EQ(Tolva_SetID3Tag(path_.c_str(), long40.c_str(), long40.c_str(), long40.c_str(),
                            long40.c_str(), "20245", 300),
            1);
  std::vector<uint8_t> bytes = ReadFileBytes(path_);
  ASSERT_EQ(bytes.size(), 138u);
  std::vector<uint8_t> tag(bytes.end() - 128, bytes.end());
  EXPECT_EQ(tag, TagBytes(long40, long40, long40, "2024", long40, 44));
  EXPECT_EQ(tag[127], 44);  // 300 & 0xFF

  Fields f;
  ASSERT_EQ(Read(path_, &f), 1);
  EXPECT_EQ(std::string(f.year), "2024");
  EXPECT_EQ(std::string(f.title), long40.substr(0, 30));
  EXPECT_EQ(f.genre, 44);

  // The low byte of -1 is 0xFF, and reading gives it back as an unsigned value, 255.
  ASSERT_EQ(Tolva_SetID3Tag(path_.c_str(), "", "", "", "", "", -1), 1);
  ASSERT_EQ(Read(path_, &f), 1);
  EXPECT_EQ(f.genre, 255);
}

TEST_F(Id3, ReadingGivesTheFieldsWithTheirPaddingAndAZero) {
  WriteFileBytes(path_, Audio(300));
  // A null album is written like an empty one, as 30 spaces.
  ASSERT_EQ(Tolva_SetID3Tag(path_.c_str(), "Abc", "Artist", nullptr, "A comment", "87", 200), 1);
  Fields f;
  ASSERT_EQ(Read(path_, &f), 1);
  // The explicit length of 31 brings the closing zero into the comparison; without it the string
  // would end before that zero.
  EXPECT_EQ(std::string(f.title, 31), "Abc" + std::string(27, ' ') + '\0');
  EXPECT_EQ(std::string(f.artist, 31), "Artist" + std::string(24, ' ') + '\0');
  EXPECT_EQ(std::string(f.album, 31), std::string(30, ' ') + '\0');
  EXPECT_EQ(std::string(f.comment, 31), "A comment" + std::string(21, ' ') + '\0');
  EXPECT_EQ(std::string(f.year, 5), std::string("87  ") + '\0');
  EXPECT_EQ(f.genre, 200);
}

// Bytes of the tag come back unchanged, zeros and all: a field is copied, not
// read as a string.
TEST_F(Id3, ReadingCopiesTheFieldBytesAsTheyStand) {
  std::vector<uint8_t> tag = TagBytes("", "", "", "", "", 9);
  // Offset 3 is the first byte of the title, right after the signature.
  tag[3] = 'Q';
  tag[4] = 0;
  tag[5] = 'R';
  WriteFileBytes(path_, Concat(Audio(5), tag));
  Fields f;
  ASSERT_EQ(Read(path_, &f), 1);
  // The literal needs its length of 3, or it would end at the embedded zero after 'Q'.
  EXPECT_EQ(std::string(f.title, 31), std::string("Q\0R", 3) + std::string(27, ' ') + '\0');
}

// The file's last 128 bytes must begin with "TAG" exactly: "tag" or a tag that is
// not at the very end is no tag. Reading leaves the buffers alone, writing appends.
TEST_F(Id3, WithoutTheSignatureAtTheEndThereIsNoTag) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"small letters", Concat(Audio(50), TagBytes("t", "a", "l", "y", "c", 1, "tag"))},
      {"one byte after the tag", Concat(Concat(Audio(50), TagBytes("t", "", "", "", "", 1)), {0})},
      {"shorter than a tag", std::vector<uint8_t>{'T', 'A', 'G', 1, 2, 3}},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(path_, c.bytes);
    Fields f;
    Fields untouched;
    EXPECT_EQ(Read(path_, &f), 0);
    EXPECT_EQ(memcmp(&f, &untouched, sizeof f), 0);
    ASSERT_EQ(Tolva_SetID3Tag(path_.c_str(), "T", "", "", "", "", 2), 1);
    // Whatever the file held stays in front of the new tag, even bytes that nearly form a tag
    // themselves.
    EXPECT_EQ(ReadFileBytes(path_), Concat(c.bytes, TagBytes("T", "", "", "", "", 2)));
  }
}

TEST_F(Id3, AFileThatIsOnlyATagIsReadAndOverwritten) {
  WriteFileBytes(path_, TagBytes("Old", "", "", "", "", 1));
  Fields f;
  ASSERT_EQ(Read(path_, &f), 1);
  EXPECT_EQ(std::string(f.title).substr(0, 3), "Old");
  ASSERT_EQ(Tolva_SetID3Tag(path_.c_str(), "New", "", "", "", "", 2), 1);
  EXPECT_EQ(ReadFileBytes(path_), TagBytes("New", "", "", "", "", 2));
}

TEST_F(Id3, AFileThatCannotBeOpenedIsReported) {
  std::string missing = dir_.Path("missing.mp3");
  Fields f;
  // Reading tells a file it can't open (-1) from one without a tag (0); writing returns 0 on
  // failure.
  EXPECT_EQ(Read(missing, &f), -1);
  EXPECT_EQ(Tolva_SetID3Tag(missing.c_str(), "T", "", "", "", "", 0), 0);
  EXPECT_FALSE(std::filesystem::exists(missing)) << "writing never creates a file";
  // On POSIX systems a directory can be opened for reading, so a successful open alone doesn't
  // make it a file.
  EXPECT_EQ(Read(dir_.path(), &f), -1) << "a directory is no file";
}

TEST_F(Id3, AReadOnlyFileIsReadButNotWritten) {
  std::vector<uint8_t> bytes = Concat(Audio(20), TagBytes("Kept", "", "", "", "", 5));
  WriteFileBytes(path_, bytes);
  std::filesystem::permissions(path_, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
  Fields f;
  EXPECT_EQ(Read(path_, &f), 1);
  // Permission bits don't bind root, so the probe finds out whether a read-write open is really
  // refused. It changes no bytes.
  HFILE probe = _lopen(path_.c_str(), OF_READWRITE);
  if (probe != HFILE_ERROR) {
    _lclose(probe);
    // GTEST_SKIP returns at once, so the permissions are restored first; Windows refuses to delete
    // a read-only file, which would hinder clearing the directory.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    GTEST_SKIP() << "this user may write to read-only files (root)";
  }
  // EXPECT rather than ASSERT lets a failing test still reach the line that restores the
  // permissions.
  EXPECT_EQ(Tolva_SetID3Tag(path_.c_str(), "Lost", "", "", "", "", 6), 0);
  EXPECT_EQ(ReadFileBytes(path_), bytes);
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
}

#ifndef _WIN32
// A device that takes no bytes: the tag cannot be written, which is a failure
// and not a success.
TEST(Id3Native, AShortWriteIsAFailure) {
  // /dev/full opens normally and fails each write for lack of space, so this reaches the failure
  // after the open, unlike the missing file.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(Tolva_SetID3Tag("/dev/full", "T", "", "", "", "", 0), 0);
}
#endif

}  // namespace
