// The Win32 file calls the readers and writers rely on, with the semantics they
// need: on Windows these are the system's own, natively the platform layer's.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/support/files.h"

using namespace rastra_test;

namespace {

// Exercises opening, reading, writing, seeking, closing and deleting through both the HANDLE calls
// and the older HFILE calls. A typical test makes a file in the fixture's temporary directory,
// closes it, then opens it again or reads it back to see what reached the disk. A fixture object
// is built anew for each test, so tests share no TempDir object. The two tests at the end are
// native only: one needs the platform layer's count of open files, the other a device that is
// always full.
class PlatformFiles : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(PlatformFiles, CreateReadSizeAndSeekWithHandles) {
  std::string path = dir.Path("handles.bin");
  // Share mode 0 keeps other opens out, so this handle must be closed before the file is opened
  // for reading below.
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, out);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(out, "abcdefgh", 8, &written, nullptr));
  EXPECT_EQ(8u, written);
  EXPECT_TRUE(CloseHandle(out));

  HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, in);
  // Starting at 99 shows that the call really writes the high half of the size, even when it is 0.
  DWORD high = 99;
  EXPECT_EQ(8u, GetFileSize(in, &high));
  EXPECT_EQ(0u, high);
  EXPECT_EQ(5u, SetFilePointer(in, 5, nullptr, FILE_BEGIN));
  // ReadFile adds no zero; the cleared buffer is what lets the three bytes compare as a string.
  char buffer[16] = {};
  DWORD got = 0;
  // Reading past the end is a successful read of fewer bytes.
  ASSERT_TRUE(ReadFile(in, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(3u, got);
  EXPECT_STREQ("fgh", buffer);
  // At the end of the file the read still succeeds, with a count of 0. A read loop must therefore
  // stop on the count, not on failure.
  ASSERT_TRUE(ReadFile(in, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(0u, got);
  // The result is the new position from the start: 8 - 2 = 6.
  EXPECT_EQ(6u, SetFilePointer(in, -2, nullptr, FILE_END));
  EXPECT_TRUE(CloseHandle(in));
}

TEST_F(PlatformFiles, OpeningWhatIsNotAFileFails) {
  std::string missing = dir.Path("missing.bin");
  // CreateFileA reports failure as INVALID_HANDLE_VALUE, which is not null, so a null check would
  // miss it.
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(missing.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                              nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_EQ(HFILE_ERROR, _lopen(missing.c_str(), OF_READ | OF_SHARE_DENY_WRITE));
  OFSTRUCT info;
  EXPECT_EQ(HFILE_ERROR, OpenFile(missing.c_str(), &info, OF_READ));
  // OpenFile also leaves the reason for its failure in the structure.
  EXPECT_EQ(2, info.nErrCode);  // ERROR_FILE_NOT_FOUND
  // A directory cannot be opened for data, for reading or for creation.
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(dir.path().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                              nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_EQ(HFILE_ERROR, _lopen(dir.path().c_str(), OF_READ));
  EXPECT_EQ(HFILE_ERROR, _lcreat(dir.path().c_str(), 0));
  // Creating a file does not create the directories leading to it.
  EXPECT_EQ(HFILE_ERROR, _lcreat(dir.Path("no-such-dir/x.bin").c_str(), 0));
}

TEST_F(PlatformFiles, LcreatTruncatesAndHfileCallsRoundTrip) {
  std::string path = dir.Path("hfile.bin");
  // The old content is longer than the 7 bytes written later, so any of it that survived _lcreat
  // would show up in the comparison.
  WriteFileBytes(path, std::vector<uint8_t>(100, 0xEE));
  HFILE out = _lcreat(path.c_str(), 0);
  ASSERT_NE(HFILE_ERROR, out);
  EXPECT_EQ(4u, _lwrite(out, "wxyz", 4));
  EXPECT_EQ(3, _hwrite(out, "123", 3));
  EXPECT_EQ(0, _lclose(out));
  EXPECT_EQ(std::string("wxyz123"), ReadFileString(path));

  HFILE in = _lopen(path.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
  ASSERT_NE(HFILE_ERROR, in);
  char buffer[8] = {};
  EXPECT_EQ(2u, _lread(in, buffer, 2));
  EXPECT_STREQ("wx", buffer);
  // Offset 5 of "wxyz123" is the '2', so asking for 8 bytes from there gives 2.
  EXPECT_EQ(5, _llseek(in, 5, FILE_BEGIN));
  EXPECT_EQ(2, _hread(in, buffer, 8));
  EXPECT_EQ(0, memcmp("23", buffer, 2));
  // Seeking 0 bytes from the end gives the file's size.
  EXPECT_EQ(7, _llseek(in, 0, FILE_END));
  EXPECT_EQ(0u, _lread(in, buffer, 8));
  EXPECT_EQ(0, _lclose(in));
}

TEST_F(PlatformFiles, LwriteOfZeroBytesTruncatesAtThePosition) {
  std::string path = dir.Path("truncate.bin");
  WriteFileBytes(path, {1, 2, 3, 4, 5, 6});
  HFILE file = _lopen(path.c_str(), OF_READWRITE);
  ASSERT_NE(HFILE_ERROR, file);
  EXPECT_EQ(2, _llseek(file, 2, FILE_BEGIN));
  // Writing zero bytes is not a no-op: it ends the file at the current position, here cutting 6
  // bytes to 2. Code that can arrive at a count of 0 inside an existing file must skip the call if
  // the rest is to stay.
  EXPECT_EQ(0u, _lwrite(file, "", 0));
  EXPECT_EQ(0, _lclose(file));
  EXPECT_EQ((std::vector<uint8_t>{1, 2}), ReadFileBytes(path));
}

TEST_F(PlatformFiles, OpenFileReadsCreatesTestsAndDeletes) {
  std::string path = dir.Path("openfile.bin");
  OFSTRUCT info;
  HFILE created = OpenFile(path.c_str(), &info, OF_CREATE | OF_WRITE);
  ASSERT_NE(HFILE_ERROR, created);
  EXPECT_EQ(sizeof(OFSTRUCT), info.cBytes);
  EXPECT_EQ(5u, _lwrite(created, "hello", 5));
  EXPECT_EQ(0, _lclose(created));

  // OF_EXIST closes the file again before returning, so the result only answers whether it exists
  // and must not be used or closed as a handle.
  EXPECT_NE(HFILE_ERROR, OpenFile(path.c_str(), &info, OF_EXIST));
  HFILE reading = OpenFile(path.c_str(), &info, OF_READ | OF_SHARE_DENY_WRITE);
  ASSERT_NE(HFILE_ERROR, reading);
  char buffer[8] = {};
  EXPECT_EQ(5u, _lread(reading, buffer, sizeof buffer));
  EXPECT_STREQ("hello", buffer);
  EXPECT_EQ(0, _lclose(reading));

  // Success is again anything but HFILE_ERROR, and there is no open file to close afterwards.
  EXPECT_NE(HFILE_ERROR, OpenFile(path.c_str(), &info, OF_DELETE));
  EXPECT_EQ(HFILE_ERROR, OpenFile(path.c_str(), &info, OF_EXIST));
  EXPECT_FALSE(DeleteFileA(path.c_str()));
}

TEST_F(PlatformFiles, EitherCloseCallClosesEitherKindOfHandle) {
  std::string path = dir.Path("close.bin");
  WriteFileBytes(path, {1});
  HANDLE handle =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  // HFILE is an int, narrower than a 64-bit pointer, so the cast goes through INT_PTR. Mixing the
  // two kinds this way works only while handle values fit an int.
  EXPECT_EQ(0, _lclose(HFILE(reinterpret_cast<INT_PTR>(handle))));
  HFILE file = _lopen(path.c_str(), OF_READ);
  ASSERT_NE(HFILE_ERROR, file);
  EXPECT_TRUE(CloseHandle(reinterpret_cast<HANDLE>(INT_PTR(file))));
}

TEST_F(PlatformFiles, BackslashesSeparateDirectories) {
  dir.MakeSubdir("sub");
  std::string forward = dir.Path("sub/name.bin");
  WriteFileBytes(forward, {7, 8});
  std::string backward = forward;
  // The temporary directory's own separators are turned too, so the whole path has to be
  // understood with backslashes.
  for (char& c : backward) {
    if (c == '/') c = '\\';
  }
  HFILE file = _lopen(backward.c_str(), OF_READ);
  ASSERT_NE(HFILE_ERROR, file);
  EXPECT_EQ(0, _lclose(file));
  EXPECT_TRUE(DeleteFileA(backward.c_str()));
}

#ifndef _WIN32
TEST_F(PlatformFiles, HandlesAreTokensApartFromMemoryAndCountedWhileOpen) {
  std::string path = dir.Path("count.bin");
  WriteFileBytes(path, {1});
  // The count covers the whole process, so the checks are relative to its value at the start.
  long before = PlatformTestOpenFiles();
  HFILE file = _lopen(path.c_str(), OF_READ);
  ASSERT_NE(HFILE_ERROR, file);
  EXPECT_EQ(before + 1, PlatformTestOpenFiles());
  EXPECT_GE(file, 0x40000);
  // A file token given to a memory call yields null, so mixing up the two kinds of handle does not
  // produce a pointer.
  EXPECT_EQ(nullptr, GlobalLock(reinterpret_cast<HGLOBAL>(INT_PTR(file))));
  EXPECT_EQ(0, _lclose(file));
  EXPECT_EQ(HFILE_ERROR, _lclose(file));  // closed handles are forgotten
  EXPECT_EQ(before, PlatformTestOpenFiles());
}

TEST_F(PlatformFiles, AFullDeviceGivesShortWrites) {
  HFILE full = _lcreat("/dev/full", 0);
  if (full == HFILE_ERROR) GTEST_SKIP() << "no /dev/full";
  // Not "less than 4": a failed write may return HFILE_ERROR, which as an unsigned number is
  // larger than any short count.
  EXPECT_NE(4u, _lwrite(full, "abcd", 4));
  // Closing succeeds even so, which leaves the write's own result as the only sign of the loss.
  EXPECT_EQ(0, _lclose(full));
}
#endif

}  // namespace
