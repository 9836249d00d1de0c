// The tool never writes over an input, never lets two outputs of a batch collide,
// and never leaves a partial file under an output's real name.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <map>
#include <set>

#include "tests/cli/cli_support.h"

using namespace rastra_test;

namespace {

// Runs the command-line tool in a scratch folder and checks its exit status, its messages and the
// files it leaves behind. SetUp makes a few images and records their bytes, which
// ExpectInputsIntact later compares with the disk. Listing gives the names in a folder, so that a
// stray or temporary file shows up as a difference. The tests that need links, pipes, permissions,
// signals or mounts are built only outside Windows.
class CliSafety : public Cli {
 protected:
  // X.bmp and X.jpg share a stem on purpose, so that a batch holding both would give them the same
  // thumbnail name. The snapshot comes last, once the files exist; files a test makes later are
  // not in it.
  void SetUp() override {
    MakeBmp("a.bmp", {40, 30, 24, Pattern(1200, 0x1000000)});
    MakeBmp("X.bmp", {30, 20, 24, Pattern(600, 0x1000000)});
    MakeJpeg("p1.jpg", 64, 48, 1);
    MakeJpeg("p2.jpg", 48, 64, 2);
    MakeJpeg("X.jpg", 32, 32, 3);
    MakeFolder("out");
    for (const char* name : {"a.bmp", "X.bmp", "p1.jpg", "p2.jpg", "X.jpg"}) {
      inputs_[name] = ReadFileBytes(dir.Path(name));
    }
  }

  void MakeJpeg(const std::string& name, int width, int height, uint32_t seed) {
    // The seed alters the modulus of the pattern, so the photos differ in content as well as in
    // size.
    DibHolder dib(MakeDib({width, height, 24, Pattern(width * height, 0x1000000 - seed)}));
    ASSERT_EQ(0, JpgCodMainEx(dir.Path(name).c_str(), dib, 0, 0, width, height, 0, 0));
  }

  // Every input still holds the bytes it was made with.
  void ExpectInputsIntact() {
    for (const auto& input : inputs_) {
      EXPECT_EQ(input.second, ReadFileBytes(dir.Path(input.first))) << input.first << " changed";
    }
  }

  // The names in a folder of the scratch directory, temporary files included.
  std::set<std::string> Listing(const std::string& folder = "") {
    // Run writes stdout.txt and stderr.txt into the same scratch folder, so they are left out. A
    // folder that cannot be opened gives an empty set, and subfolders appear by name without being
    // entered.
    std::set<std::string> names;
    if (DIR* d = opendir(dir.Path(folder).c_str())) {
      while (const dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name != "." && name != ".." && name != "stdout.txt" && name != "stderr.txt")
          names.insert(name);
      }
      closedir(d);
    }
    return names;
  }

  bool IsJpegFile(const std::string& name) {
    // A JPEG starts with the marker FF D8 and ends with FF D9, so a file cut off while being
    // written normally fails the second half of the test.
    Bytes bytes = ReadFileBytes(dir.Path(name));
    return bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 &&
           bytes[bytes.size() - 2] == 0xFF && bytes[bytes.size() - 1] == 0xD9;
  }

  std::map<std::string, Bytes> inputs_;
};

using Names = std::set<std::string>;

TEST_F(CliSafety, UnsafeInvocationsLeaveInputsAndMakeDistinctOutputs) {
  struct Case {
    const char* label;
    const char* arguments;
    int exit;
    Names created;    // new names in the scratch folder and out/
    const char* err;  // the start of stderr ("" for none)
  } cases[] = {
      {"two bare JPEGs", "thumb p1.jpg p2.jpg", 0, {"p1.thumb.jpg", "p2.thumb.jpg"}, ""},
      // Everything inside the -o folder is the tool's: an input there is passed over.
      {"-o into the inputs' own folder", "thumb X.jpg -o .", 0, {}, ""},
      // The first of the inputs by path takes the stem, whatever their order.
      {"same stems in one batch",
       "thumb X.jpg X.bmp -o out",
       0,
       {"out/X.jpg", "out/X.jpg.jpg"},
       ""},
      {"same stems, the other order",
       "thumb X.bmp X.jpg -o out",
       0,
       {"out/X.jpg", "out/X.jpg.jpg"},
       ""},
      {"same stems beside the inputs",
       "thumb X.jpg X.bmp",
       0,
       {"X.thumb.jpg", "X.jpg.thumb.jpg"},
       ""},
      {"the same file twice", "thumb a.bmp ./a.bmp -o out", 0, {"out/a.jpg"}, ""},
      {"convert a a",
       "convert a.bmp a.bmp",
       1,
       {},
       "rastra: a.bmp: is the input; it is not written over (-1)\n"},
      {"./a and a", "convert ./a.bmp a.bmp", 1, {}, "rastra: a.bmp: is the input"},
      {"a mask over the input",
       "convert a.bmp b.bmp --mask=a.bmp",
       1,
       {},
       "rastra: a.bmp: is the input"},
      {"--output over the input",
       "thumb p1.jpg --output=p1.jpg",
       1,
       {},
       "rastra: p1.jpg: is one of the inputs"},
      {"output in a missing folder",
       "convert a.bmp missing/b.bmp",
       1,
       {},
       "rastra: missing/b.bmp: cannot be created: no such file or folder (-4)\n"},
      {"-o a missing folder",
       "thumb a.bmp -o missing",
       2,
       {},
       "rastra: -o missing: does not exist (use --mkdir?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Names before = Listing(), beforeOut = Listing("out");
    Result r = Run(c.arguments);
    EXPECT_EQ(c.exit, r.exit) << r.err;
    EXPECT_EQ(0u, r.err.find(c.err)) << r.err;
    Names created;
    for (const std::string& name : Listing()) {
      if (!before.count(name)) created.insert(name);
    }
    for (const std::string& name : Listing("out")) {
      if (!beforeOut.count(name)) created.insert("out/" + name);
    }
    EXPECT_EQ(c.created, created);
    for (const std::string& name : created) {
      if (name.size() > 4 && name.substr(name.size() - 4) == ".jpg") {
        EXPECT_TRUE(IsJpegFile(name)) << name;
      }
      std::remove(dir.Path(name).c_str());
    }
    ExpectInputsIntact();
  }
}

#ifndef _WIN32
TEST_F(CliSafety, ALinkToAnInputIsTheInput) {
  ASSERT_EQ(0, symlink("a.bmp", dir.Path("link.bmp").c_str()));
  Result r = Run("convert a.bmp link.bmp");
  EXPECT_EQ(1, r.exit);
  EXPECT_EQ("rastra: link.bmp: is the input; it is not written over (-1)\n", r.err);
  ASSERT_EQ(0, link(dir.Path("p1.jpg").c_str(), dir.Path("out/p1.jpg").c_str()));
  r = Run("thumb p1.jpg -o out");  // a hard link: out/p1.jpg is the photo itself
  EXPECT_EQ(1, r.exit);
  ExpectInputsIntact();
}

// A FIFO is refused without reading it: a sniff that read it would consume the
// data, and the reader's second open would wait for a writer for ever.
TEST_F(CliSafety, ANonRegularInputIsRefusedWithoutReadingIt) {
  // Nothing here opens the pipe for writing, so a tool that opened it with an ordinary blocking
  // open would hang the test, not just fail it.
  ASSERT_EQ(0, mkfifo(dir.Path("pipe.jpg").c_str(), 0666));
  for (const char* command : {"thumb pipe.jpg", "info pipe.jpg", "convert pipe.jpg out.bmp"}) {
    Result r = Run(command);
    EXPECT_EQ(1, r.exit) << command;
    EXPECT_EQ("rastra: pipe.jpg: not a regular file (-4)\n", r.err) << command;
  }
}

TEST_F(CliSafety, AReadOnlyFolderFailsCleanly) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  MakeFolder("locked");
  chmod(dir.Path("locked").c_str(), 0555);
  Result r = Run("convert a.bmp locked/b.bmp");
  EXPECT_EQ(1, r.exit);
  EXPECT_EQ("rastra: locked/b.bmp: cannot be created: permission denied (-4)\n", r.err);
  EXPECT_EQ(Names{}, Listing("locked"));
  chmod(dir.Path("locked").c_str(), 0755);
}
#endif

TEST_F(CliSafety, AFailingDecodeMidBatchFailsAloneAndLeavesNoPartialFile) {
  Bytes whole = inputs_["p2.jpg"];
  Make("bad.jpg", Bytes(whole.begin(), whole.begin() + 40));  // inside its headers
  Result r = Run("thumb p1.jpg bad.jpg p2.jpg -o out");
  // One bad file makes the whole batch exit with 1, although the photos on either side of it are
  // still converted.
  EXPECT_EQ(1, r.exit);
  EXPECT_EQ(0u, r.err.find("rastra: bad.jpg: ")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find(" (-")) << "a failure line carries its code: " << r.err;
  EXPECT_EQ((Names{"p1.jpg", "p2.jpg"}), Listing("out"));
  ExpectInputsIntact();
}

TEST_F(CliSafety, AFailedWriteKeepsTheOldFile) {
  // A rectangle outside the image fails the encode: the existing output stays.
  Make("old.jpg", {1, 2, 3});
  Result r = Run("convert a.bmp old.jpg --rect=30,20,20,20");
  EXPECT_EQ(1, r.exit);
  EXPECT_EQ((Bytes{1, 2, 3}), ReadFileBytes(dir.Path("old.jpg")));
  ASSERT_EQ(0, Run("convert a.bmp old.jpg").exit);
  EXPECT_TRUE(IsJpegFile("old.jpg"));
  EXPECT_EQ(0u, Listing().count(".old.jpg"));
  for (const std::string& name : Listing())
    EXPECT_EQ(std::string::npos, name.find(".rastra-")) << name;
}

#ifndef _WIN32
// An interruption at any moment leaves the old file or the complete new one under
// the real name, and no temporary file.
TEST_F(CliSafety, AnInterruptedWriteLeavesTheOldFileOrTheWholeNewOne) {
  MakeBmp("big.bmp", {1200, 900, 24, Pattern(1200 * 900, 0x1000000)});
  Bytes old = {'o', 'l', 'd'};
  std::string expected = dir.Path("expected.jpg");
  ASSERT_EQ(0, Run("convert big.bmp expected.jpg").exit);
  Bytes complete = ReadFileBytes(expected);
  for (int delayMs : {0, 5, 20, 60}) {
    SCOPED_TRACE(delayMs);
    Make("new.jpg", old);
    std::string command =
        "cd '" + dir.path() +
        "' && ('" RASTRA_BINARY_DIR "/bin/rastra' convert big.bmp new.jpg & pid=$!; sleep " +
        std::to_string(delayMs / 1000.0) + "; kill -INT $pid; wait $pid) 2>/dev/null";
    std::system(command.c_str());
    Bytes now = ReadFileBytes(dir.Path("new.jpg"));
    EXPECT_TRUE(now == old || now == complete) << now.size() << " bytes";
    for (const std::string& name : Listing())
      EXPECT_EQ(std::string::npos, name.find(".rastra-")) << name;
  }
}
#endif

#ifndef _WIN32
// A full disk: a 64 KiB tmpfs holding one 57 KiB input. Every write fails
// part-way, and must leave the input and nothing else.
TEST_F(CliSafety, AFullDiskLeavesTheInputAndNoPartialOutput) {
  MakeFolder("full");
  std::string full = dir.Path("full");
  if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + full + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  MakeBmp("full/in.bmp", {160, 120, 24, Pattern(160 * 120, 0x1000000)});
  Bytes input = ReadFileBytes(dir.Path("full/in.bmp"));
  struct Case {
    const char* arguments;
    const char* err;
  } cases[] = {
      {"convert full/in.bmp full/copy.bmp",
       "rastra: full/copy.bmp: write error: no space left (-6)\n"},
      {"convert full/in.bmp full/in.bmp",
       "rastra: full/in.bmp: is the input; it is not written over (-1)\n"},
      {"convert full/in.bmp full/copy.tga",
       "rastra: full/copy.tga: write error: no space left (-6)\n"},
      {"convert --level=0 full/in.bmp full/copy.jpg",
       "rastra: full/copy.jpg: write error: no space left (-6)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Result r = Run(c.arguments);
    EXPECT_EQ(1, r.exit);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(Names{"in.bmp"}, Listing("full"));
    EXPECT_EQ(input, ReadFileBytes(dir.Path("full/in.bmp")));
  }
  std::system(("umount '" + full + "'").c_str());
}
#endif

TEST_F(CliSafety, ParallelBatchesWriteWhatOneWorkerWrites) {
  MakeFolder("one");
  MakeFolder("many");
  // X.bmp and X.jpg compete for one stem, so the names they get must not depend on which worker
  // finishes first.
  Result single = Run("thumb -j 1 -o one a.bmp X.bmp p1.jpg p2.jpg X.jpg");
  Result parallel = Run("thumb -j 3 -o many a.bmp X.bmp p1.jpg p2.jpg X.jpg");
  ASSERT_EQ(0, single.exit) << single.err;
  ASSERT_EQ(0, parallel.exit) << parallel.err;
  EXPECT_EQ(single.out, parallel.out);  // lines in input order
  // The loop below visits only the names in "one", so this check is what catches an extra file in
  // "many".
  EXPECT_EQ(Listing("one"), Listing("many"));
  for (const std::string& name : Listing("one")) {
    EXPECT_EQ(ReadFileBytes(dir.Path("one/" + name)), ReadFileBytes(dir.Path("many/" + name)))
        << name;
  }
}

TEST_F(CliSafety, BatchInputsFromFoldersAndStdin) {
  MakeFolder("tree");
  MakeFolder("tree/deeper");
  MakeBmp("tree/one.bmp", {8, 8, 24});
  MakeBmp("tree/deeper/two.bmp", {8, 8, 24});
  // Both thumbnails land directly in out, without the "deeper" level of the source tree.
  Result r = Run("thumb -q -r tree -o out");
  EXPECT_EQ(0, r.exit) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ((Names{"one.jpg", "two.jpg"}), Listing("out"));
  // Without -r a folder is an error and is not searched.
  Result folder = Run("thumb tree");
  EXPECT_EQ(1, folder.exit);
  EXPECT_EQ("rastra: tree: is a folder, not an image file (-4)\n", folder.err);

  // The list holds a.bmp and X.jpg, one per line; the lone "-" makes the tool read its input names
  // from standard input.
  Make("list.txt", {'a', '.', 'b', 'm', 'p', '\n', 'X', '.', 'j', 'p', 'g', '\n'});
  r = Run("thumb -o out -", dir.Path("list.txt"));
  EXPECT_EQ(0, r.exit) << r.err;
  // one.jpg and two.jpg are still there from the first run.
  EXPECT_EQ((Names{"a.jpg", "X.jpg", "one.jpg", "two.jpg"}), Listing("out"));
  // --skip-existing: nothing is newer than its thumbnail now, but a touched input is.
  SetModifiedIn("X.jpg", 120);
  r = Run("thumb --skip-existing -o out a.bmp X.jpg");
  // The byte count is read from the finished file, so the size the tool reports is checked against
  // the real one.
  EXPECT_EQ("a.bmp: up to date, out/a.jpg\nX.jpg: 32x32 -> 32x32, " +
                std::to_string(ReadFileBytes(dir.Path("out/X.jpg")).size()) + " bytes\n",
            r.out);
}

}  // namespace

#ifndef _WIN32
namespace {

// A worker killed mid-batch: its files go to the others, and the batch writes what
// one worker writes; with every worker killed, each file not made is named.
TEST_F(CliSafety, ABatchSurvivesAKilledWorker) {
  if (std::system("command -v pgrep >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pgrep";
  std::string names;
  for (int i = 0; i < 24; i++) {
    std::string name = "in" + std::to_string(10 + i) + ".bmp";
    MakeBmp(name, {640, 480, 24, Pattern(640 * 480, 0x1000000 - uint32_t(i))});
    names += " " + name;
  }
  MakeFolder("one");
  Result single = Run("thumb --bmp -j 1 -o one" + names);
  ASSERT_EQ(0, single.exit) << single.err;
  struct Case {
    const char* label;
    const char* kill;  // which of the workers: the first found, or all
  } cases[] = {{"one worker killed", "head -1"}, {"every worker killed", "cat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string out = "out-" + std::string(c.kill).substr(0, 3);
    MakeFolder(out);
    // Killed once the batch has made its first file, so in the middle of it.
    std::string script =
        "cd '" + dir.path() +
        "' && rm -f killed.txt && ('" RASTRA_BINARY_DIR "/bin/rastra' thumb --bmp -j 3 -o " + out +
        names +
        " >stdout.txt 2>stderr.txt & pid=$!; i=0; while [ $i -lt 4000 ]; do "
        "k=$(pgrep -P $pid | " +
        c.kill + "); if [ -n \"$k\" ] && [ -n \"$(ls " + out +
        ")\" ]; then kill -9 $k; echo $k >killed.txt; break; fi; i=$((i+1)); sleep 0.002; done; "
        "wait $pid; echo $? >exit.txt)";
    std::system(script.c_str());
    if (ReadFileBytes(dir.Path("killed.txt")).empty()) GTEST_SKIP() << "the batch ended first";
    int exit = std::stoi(ReadFileString(dir.Path("exit.txt")));
    std::string err = ReadFileString(dir.Path("stderr.txt"));
    std::string outLines = ReadFileString(dir.Path("stdout.txt"));
    // Every input: its thumbnail, the same bytes as one worker's, or a line naming it.
    size_t made = 0, named = 0;
    for (int i = 0; i < 24; i++) {
      std::string stem = "in" + std::to_string(10 + i);
      Bytes written = ReadFileBytes(dir.Path(out + "/" + stem + ".jpg"));
      if (!written.empty()) {
        made++;
        EXPECT_EQ(ReadFileBytes(dir.Path("one/" + stem + ".jpg")), written) << stem;
      } else {
        named++;
        EXPECT_NE(
            std::string::npos,
            err.find("rastra: " + stem + ".bmp: not made: every worker process stopped (-3)\n"))
            << stem << "\n"
            << err;
      }
    }
    // Nothing left of what the killed workers were writing.
    for (const std::string& name : Listing(out))
      EXPECT_EQ(std::string::npos, name.find(".rastra-")) << name;
    std::string killed = ReadFileString(dir.Path("killed.txt"));
    for (size_t at = 0; at < killed.size();) {
      size_t end = killed.find_first_of(" \n", at);
      if (end == std::string::npos) end = killed.size();
      std::string pid = killed.substr(at, end - at);
      at = end + 1;
      if (pid.empty()) continue;
      std::string leftovers = "ls -d /tmp/rastra-" + pid + "-* >/dev/null 2>&1";
      EXPECT_NE(0, std::system(leftovers.c_str())) << "a scratch folder of " << pid << " stayed";
    }
    // The lines of the files made, in input order: those of one worker's run.
    std::string expected;
    size_t at = 0;
    while (at < single.out.size()) {
      size_t end = single.out.find('\n', at) + 1;
      std::string line = single.out.substr(at, end - at);
      if (!ReadFileBytes(dir.Path(out + "/" + line.substr(0, line.find(".bmp")) + ".jpg")).empty())
        expected += line;
      at = end;
    }
    if (std::string(c.kill) == "head -1") {
      EXPECT_EQ(expected, outLines);
    } else {
      // A worker killed after its file was in place but before it said so leaves
      // a file without a line: the lines are those of files made, in input order.
      std::string rest = expected;
      for (size_t line = 0; line < outLines.size(); line = outLines.find('\n', line) + 1) {
        std::string one = outLines.substr(line, outLines.find('\n', line) + 1 - line);
        size_t found = rest.find(one);
        ASSERT_NE(std::string::npos, found) << one << "is not a made file's line, in order";
        rest = rest.substr(found + one.size());
      }
    }
    // A file a killed worker had started is made again, with a warning.
    std::string warning =
        "rastra: warning: a worker process stopped (killed by signal 9) while making in";
    if (std::string(c.kill) == "head -1") {
      EXPECT_EQ(24u, made);
      EXPECT_EQ(0, exit);
      EXPECT_EQ(0u, err.find(warning)) << err;
      EXPECT_EQ(err.find('\n') + 1, err.size()) << "one line: " << err;
    } else {
      // On a loaded machine the last files may be in place before every worker is
      // found and killed: then all were made and the batch succeeds.
      EXPECT_EQ(named > 0 ? 1 : 0, exit);
      for (size_t line = 0; line < err.size(); line = err.find('\n', line) + 1) {
        bool known = err.compare(line, warning.size(), warning) == 0 ||
                     err.compare(line, 10, "rastra: in") == 0;
        EXPECT_TRUE(known) << err.substr(line);
      }
    }
  }
}

}  // namespace
#endif
