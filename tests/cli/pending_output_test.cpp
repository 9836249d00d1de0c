// An output under its temporary name is written only through the descriptor that
// created it: someone who can write the output folder and swaps that name for a
// link, at any moment, never gets the output written through the link.
#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/cli/cli_support.h"
#include "tools/rastra/file_system.h"

using namespace rastra_test;
using rastra_cli::PendingOutput;

namespace {

class PendingOutputRace : public Cli {
 protected:
  void SetUp() override {
    MakeFolder("shared");
    victim_ = Make("victim.txt", kVictim);
  }

  // What an attacker does: the temporary name now reaches the victim.
  void SwapForLink(const std::string& name) {
    ASSERT_EQ(0, unlink(name.c_str()));
    ASSERT_EQ(0, symlink(dir.Path(victim_).c_str(), name.c_str()));
  }

  bool IsLink(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  }

  const Bytes kVictim = {'m', 'i', 'n', 'e'};
  std::string victim_;
};

TEST_F(PendingOutputRace, ASwapAtEveryStepLeavesTheLinkTargetUntouched) {
  const Bytes output = {'t', 'h', 'u', 'm', 'b'};
  enum Step { kAfterCreate, kAfterWrite, kAfterLibraryWrite, kNone };
  for (int step : {kAfterCreate, kAfterWrite, kAfterLibraryWrite, kNone}) {
    SCOPED_TRACE(step);
    std::string final = dir.Path("shared/out.jpg");
    unlink(final.c_str());
    std::string reserved;
    bool committed = false;
    {
      PendingOutput pending(final);
      ASSERT_TRUE(pending.reserved());
      reserved = pending.reservedPath();
      if (step == kAfterCreate) SwapForLink(reserved);
      ASSERT_TRUE(pending.Write(output.data(), 2));
      if (step == kAfterWrite) SwapForLink(reserved);
      // The rest as the library's exports write it: by name, in the scratch folder.
      ASSERT_TRUE(rastra_cli::WriteWholeFile(pending.temporaryPath(), output.data() + 2, 3));
      if (step == kAfterLibraryWrite) SwapForLink(reserved);
      committed = pending.Commit();
      if (!committed) {
        EXPECT_NE(std::string::npos, pending.FailureLine().find("was replaced while being written"))
            << pending.FailureLine();
      }
    }
    EXPECT_EQ(kVictim, ReadFileBytes(dir.Path(victim_)));
    EXPECT_EQ(step == kNone, committed);
    if (step == kNone) {
      EXPECT_EQ(output, ReadFileBytes(final));
      EXPECT_EQ(rastra_cli::PathKind::Missing, rastra_cli::KindOf(reserved));
    } else {
      EXPECT_EQ(rastra_cli::PathKind::Missing, rastra_cli::KindOf(final)) << "never renamed";
      EXPECT_TRUE(IsLink(reserved)) << "what the attacker put there is left alone";
      unlink(reserved.c_str());
    }
  }
}

// A second thread replaces every temporary name it sees in the folder by a link
// to the victim, as fast as it can, while outputs are written there: by the
// class itself, and by the tool's commands.
class Swapper {
 public:
  Swapper(std::string folder, std::string target)
      : folder_(std::move(folder)), target_(std::move(target)), thread_([this] { Loop(); }) {}
  ~Swapper() {
    stop_ = true;
    thread_.join();
  }
  int swaps() const { return swaps_; }

 private:
  void Loop() {
    while (!stop_) {
      DIR* d = opendir(folder_.c_str());
      if (d == nullptr) continue;
      while (const dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name.find(".rastra-") == std::string::npos) continue;
        std::string path = folder_ + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
        if (unlink(path.c_str()) == 0 && symlink(target_.c_str(), path.c_str()) == 0) swaps_++;
      }
      closedir(d);
    }
  }

  std::string folder_, target_;
  std::atomic<bool> stop_{false};
  std::atomic<int> swaps_{0};
  std::thread thread_;
};

TEST_F(PendingOutputRace, AThreadSwappingNamesNeverReachesTheTarget) {
  const Bytes output(20000, 0xAB);
  int committed = 0;
  {
    Swapper swapper(dir.Path("shared"), dir.Path(victim_));
    for (int i = 0; i < 400; i++) {
      PendingOutput pending(dir.Path("shared/out" + std::to_string(i % 7) + ".jpg"));
      if (!pending.reserved()) continue;
      pending.Write(output.data(), output.size() / 2);
      rastra_cli::WriteWholeFile(pending.temporaryPath(), output.data(), output.size() / 2);
      committed += pending.Commit() ? 1 : 0;
    }
    EXPECT_GT(swapper.swaps(), 0) << "the race was never run";
  }
  EXPECT_EQ(kVictim, ReadFileBytes(dir.Path(victim_)));
  // What was committed is whole: never the victim's bytes, never half.
  for (int i = 0; i < 7; i++) {
    std::string path = dir.Path("shared/out" + std::to_string(i) + ".jpg");
    if (rastra_cli::KindOf(path) == rastra_cli::PathKind::Missing) continue;
    if (IsLink(path)) continue;  // a link the attacker's rename put there: not ours
    EXPECT_EQ(output, ReadFileBytes(path));
  }
  (void)committed;
}

TEST_F(PendingOutputRace, TheToolsWritesNeverReachTheTarget) {
  MakeBmp("a.bmp", {120, 90, 24, Pattern(120 * 90, 0x1000000)});
  Swapper swapper(dir.Path("shared"), dir.Path(victim_));
  for (int i = 0; i < 12; i++) {
    Run("convert a.bmp shared/a.jpg");
    Run("convert a.bmp shared/a.bmp");
    Run("thumb --bmp -o shared a.bmp");
  }
  EXPECT_GT(swapper.swaps(), 0) << "the race was never run";
  EXPECT_EQ(kVictim, ReadFileBytes(dir.Path(victim_)));
}

}  // namespace
#endif
