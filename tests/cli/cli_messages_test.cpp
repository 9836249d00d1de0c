// Every failure says what happened: the system's own reason for a file that cannot
// be opened or written, the argument and the input an argument error is about,
// and a line for an input that is another input under a second name.
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "tests/cli/cli_support.h"

using namespace rastra_test;

namespace {

class CliMessages : public Cli {
 protected:
  void SetUp() override {
    MakeBmp("a.bmp", {40, 30, 24, Pattern(1200, 0x1000000)});
    MakeFolder("out");
    MakeFolder("folder.jpg");
  }

  struct Case {
    const char* arguments;
    int exit;
    std::string err;
  };

  void Expect(const Case& c) {
    SCOPED_TRACE(c.arguments);
    Result r = Run(c.arguments);
    EXPECT_EQ(c.exit, r.exit);
    EXPECT_EQ(c.err, r.err);
  }
};

// Every command refuses what is not a regular file without opening it: opening a
// FIFO waits for a writer, and reading one consumes what another program sends.
TEST_F(CliMessages, EveryCommandRefusesWhatIsNotARegularFile) {
  std::vector<std::pair<std::string, std::string>> inputs = {
      {"folder.jpg", "is a folder, not an image file"}};
#ifndef _WIN32
  ASSERT_EQ(0, mkfifo(dir.Path("pipe.jpg").c_str(), 0666));
  ASSERT_EQ(0, symlink("/dev/null", dir.Path("device.jpg").c_str()));
  inputs.push_back({"pipe.jpg", "not a regular file"});
  inputs.push_back({"device.jpg", "not a regular file"});
#endif
  const char* commands[] = {"info X", "convert X out.bmp", "thumb X", "thumb -o out X",
                            "id3 X",  "id3 X --title=new"};
  for (const auto& input : inputs) {
    for (const char* command : commands) {
      std::string arguments = command;
      arguments.replace(arguments.find('X'), 1, input.first);
      std::string problem = input.second;
      if (arguments.compare(0, 3, "id3") == 0 && problem.find("folder") != std::string::npos)
        problem = "is a folder, not an MP3 file";
      Expect({arguments.c_str(), 1, "rastra: " + input.first + ": " + problem + " (-4)\n"});
    }
  }
}

TEST_F(CliMessages, FailuresSayWhatHappened) {
  Case cases[] = {
      {"info missing.bmp", 1,
       "rastra: missing.bmp: cannot be opened: no such file or folder (-4)\n"},
      {"thumb -o out missing.bmp", 1,
       "rastra: missing.bmp: cannot be opened: no such file or folder (-4)\n"},
      {"id3 missing.mp3", 1,
       "rastra: missing.mp3: cannot be opened: no such file or folder (-4)\n"},
      {"convert a.bmp nowhere/b.bmp", 1,
       "rastra: nowhere/b.bmp: cannot be created: no such file or folder (-4)\n"},
      {"thumb -o nowhere a.bmp", 2,
       "rastra: -o nowhere: does not exist (use --mkdir?) (see 'rastra thumb --help')\n"},
      // An argument that does not fit the image is the input's failure, not the output's.
      {"convert a.bmp b.jpg --rect=30,20,20,20", 1,
       "rastra: a.bmp: --rect=30,20,20,20 does not lie inside the image (40x30) (-1)\n"},
      {"convert a.bmp b.bmp --rect=0,0,0,5", 1,
       "rastra: a.bmp: --rect=0,0,0,5 does not lie inside the image (40x30) (-1)\n"},
      {"id3 missing.mp3 --genre=Jaz", 2,
       "rastra: --genre=Jaz: not a genre (a number from 0 to 255 or a name of 'rastra id3 "
       "--list-genres') (see 'rastra id3 --help')\n"},
      // The same file twice: one thumbnail, and a line that says so.
      {"thumb -q -o out a.bmp ./a.bmp", 0, "rastra: ./a.bmp: same file as a.bmp: one thumbnail\n"},
  };
  for (const Case& c : cases) Expect(c);
  EXPECT_FALSE(ReadFileBytes(dir.Path("out/a.jpg")).empty());
  EXPECT_TRUE(ReadFileBytes(dir.Path("b.jpg")).empty()) << "nothing written for a bad --rect";

  Result made = Run("thumb -q --mkdir -o new/deeper a.bmp");
  EXPECT_EQ(0, made.exit) << made.err;
  EXPECT_FALSE(ReadFileBytes(dir.Path("new/deeper/a.jpg")).empty());
}

#ifndef _WIN32
TEST_F(CliMessages, ASecondHardLinkIsOneThumbnail) {
  ASSERT_EQ(0, link(dir.Path("a.bmp").c_str(), dir.Path("second.bmp").c_str()));
  Expect({"thumb -q -o out a.bmp second.bmp", 0,
          "rastra: second.bmp: same file as a.bmp: one thumbnail\n"});
  Result r = Run("thumb -o out a.bmp second.bmp");
  EXPECT_EQ("a.bmp: 40x30 -> 40x30, " +
                std::to_string(ReadFileBytes(dir.Path("out/a.jpg")).size()) + " bytes\n",
            r.out);
  EXPECT_TRUE(ReadFileBytes(dir.Path("out/second.jpg")).empty());
}

// Permission denied, as a user who is not root: this process itself, or, run as
// root, the tool under the unprivileged user nobody.
TEST_F(CliMessages, PermissionDeniedSaysSo) {
  if (geteuid() == 0) {
    if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0)
      GTEST_SKIP() << "root, and setpriv cannot drop to user nobody here";
    runAs = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    chmod(dir.path().c_str(), 0777);
    chmod(dir.Path("out").c_str(), 0777);
  }
  MakeBmp("locked.bmp", {8, 8, 24});
  chmod(dir.Path("locked.bmp").c_str(), 0);
  MakeFolder("readonly");
  chmod(dir.Path("readonly").c_str(), 0555);
  Make("song.mp3", Bytes(300, 0x55));
  chmod(dir.Path("song.mp3").c_str(), 0444);
  Case cases[] = {
      {"info locked.bmp", 1, "rastra: locked.bmp: cannot be opened: permission denied (-4)\n"},
      {"convert locked.bmp out/b.bmp", 1,
       "rastra: locked.bmp: cannot be opened: permission denied (-4)\n"},
      {"thumb -o out locked.bmp", 1,
       "rastra: locked.bmp: cannot be opened: permission denied (-4)\n"},
      {"convert a.bmp readonly/b.bmp", 1,
       "rastra: readonly/b.bmp: cannot be created: permission denied (-4)\n"},
      {"thumb -o readonly a.bmp", 1,
       "rastra: readonly/a.jpg: cannot be created: permission denied (-4)\n"},
      {"id3 song.mp3 --title=new", 1,
       "rastra: song.mp3: cannot be opened: permission denied (-4)\n"},
  };
  for (const Case& c : cases) Expect(c);
  EXPECT_EQ("song.mp3: no ID3 tag\n", Run("id3 song.mp3").out) << "reading needs no writing";
  chmod(dir.Path("readonly").c_str(), 0755);
}

TEST_F(CliMessages, AReadOnlyFileSystemSaysSo) {
  MakeFolder("rofs");
  std::string rofs = dir.Path("rofs");
  if (std::system(("mount -t tmpfs -o ro,size=64k tmpfs '" + rofs + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no read-only tmpfs can be mounted here";
  Expect({"convert a.bmp rofs/b.bmp", 1,
          "rastra: rofs/b.bmp: cannot be created: read-only file system (-4)\n"});
  Expect({"thumb -o rofs a.bmp", 1,
          "rastra: rofs/a.jpg: cannot be created: read-only file system (-4)\n"});
  std::system(("umount '" + rofs + "'").c_str());
}
#endif

}  // namespace
