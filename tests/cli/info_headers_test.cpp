// `rastra info` reads headers only, through the file opened once: it walks a
// JPEG's markers as the decoder does (stray bytes between segments included),
// never reads what follows the headers, and cuts an icon directory that claims
// more entries than the file holds.
#include <fcntl.h>
#include <stdio.h>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/cli/cli_support.h"

namespace rastra_test {
namespace {

// The offsets at which the segments of a stream's headers begin, after SOI, up
// to and including SOS (as the library's encoder writes them: no fill, no strays).
std::vector<size_t> SegmentStarts(const Bytes& stream) {
  std::vector<size_t> starts;
  size_t at = 2;
  while (at + 4 <= stream.size() && stream[at] == 0xFF) {
    starts.push_back(at);
    if (stream[at + 1] == 0xDA) break;
    at += 2 + (size_t(stream[at + 2]) << 8 | stream[at + 3]);
  }
  return starts;
}

Bytes InsertAt(const Bytes& stream, size_t at, const Bytes& bytes) {
  Bytes out(stream.begin(), stream.begin() + long(at));
  out.insert(out.end(), bytes.begin(), bytes.end());
  out.insert(out.end(), stream.begin() + long(at), stream.end());
  return out;
}

// Makes `name` `extra` bytes longer without writing them (a sparse tail where the
// file system has them).
void Extend(const std::string& path, int64_t extra) {
  Bytes bytes = ReadFileBytes(path);
  int64_t size = int64_t(bytes.size()) + extra;
#ifdef _WIN32
  int fd = _open(path.c_str(), _O_RDWR | _O_BINARY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, _chsize_s(fd, size));
  _close(fd);
#else
  ASSERT_EQ(0, truncate(path.c_str(), off_t(size)));
#endif
}

class InfoHeaders : public Cli {
 protected:
  // A small colour JPEG written by the tool, with a comment segment.
  Bytes Photo() {
    MakeBmp("in.bmp", {20, 12, 24, Pattern(240, 0x1000000)});
    EXPECT_EQ(0, Run("convert in.bmp plain.jpg --comment=hi").exit);
    return ReadFileBytes(dir.Path("plain.jpg"));
  }

#ifndef _WIN32
  // Runs `rastra ARGS...` directly (no shell between) in the scratch folder and
  // returns its peak resident memory in KiB; `exit` receives its exit status.
  long PeakKib(const std::vector<std::string>& args, int* exit) {
    pid_t child = fork();
    if (child == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<char*> argv;
      std::string program = RASTRA_BINARY_DIR "/bin/rastra";
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    wait4(child, &status, 0, &usage);
    *exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return usage.ru_maxrss;
  }

  // How many times `rastra ARGS` opens a file whose name ends in `name`, by strace;
  // -1 when strace cannot run here.
  int Opens(const std::string& args, const std::string& name) {
    std::string trace = dir.Path("trace.txt");
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) return -1;
    // LeakSanitizer cannot run under ptrace.
    std::string command =
        "cd '" + dir.path() +
        "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=open,openat -o '" + trace +
        "' '" RASTRA_BINARY_DIR "/bin/rastra' " + args + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return -2;
    std::string text = ReadFileString(trace);
    int count = 0;
    for (size_t at = text.find(name + "\""); at != std::string::npos;
         at = text.find(name + "\"", at + 1))
      count++;
    return count;
  }
#endif
};

// Bytes that are no marker between two segments are passed over by the decoder;
// `info` walks the markers the same way, so it describes what `convert` decodes.
TEST_F(InfoHeaders, StrayBytesBetweenSegmentsAreReadAsTheDecoderReadsThem) {
  Bytes photo = Photo();
  std::vector<size_t> starts = SegmentStarts(photo);
  ASSERT_GE(starts.size(), 6u);  // APP0, COM, DQT, DQT, SOF0, DHT, SOS
  ASSERT_EQ(0, Run("convert plain.jpg plain.bmp").exit);
  const std::string description = Run("info plain.jpg").out.substr(sizeof "plain.jpg:");
  ASSERT_NE(std::string::npos, description.find("1 comment"));
  struct Case {
    size_t segment;  // inserted before this segment
    Bytes bytes;
  } cases[] = {
      {1, {0x00}},                    // a zero byte after APP0
      {2, {0x12, 0x34, 0x56}},        // garbage before the first DQT
      {3, {0xC4, 0xDB}},              // code bytes with no FF before them
      {4, {0xFF, 0x00}},              // FF 00 is no marker
      {5, {0xFF, 0x01, 0x7F}},        // TEM and a byte
      {6, {0xFF, 0xD0}},              // a restart marker stands alone
      {6, {0xFF, 0xC8, 0x00, 0x02}},  // JPG stands alone, its length is stray
      {2, {0xFF, 0xFF, 0xFF}},        // fill bytes before the prefix
  };
  int k = 0;
  for (const Case& c : cases) {
    std::string name = "stray" + std::to_string(k++) + ".jpg";
    Make(name, InsertAt(photo, starts[c.segment], c.bytes));
    Result info = Run("info " + name);
    EXPECT_EQ(0, info.exit) << name << ": " << info.err;
    EXPECT_EQ(name + ": " + description, info.out);
    Result convert = Run("convert " + name + " out.bmp");
    EXPECT_EQ(0, convert.exit) << name << ": " << convert.err;
    EXPECT_EQ(ReadFileBytes(dir.Path("plain.bmp")), ReadFileBytes(dir.Path("out.bmp"))) << name;
  }
}

// What the decoder refuses in the headers, `info` refuses too, and a stream that
// ends inside its headers is no image to either.
TEST_F(InfoHeaders, HeadersTheDecoderRefusesAreRefused) {
  Bytes photo = Photo();
  std::vector<size_t> starts = SegmentStarts(photo);
  Bytes precision = photo;
  precision[starts[4] + 4] = 12;  // a 12-bit frame
  Bytes early = InsertAt(photo, starts[6], {0xFF, 0xD9});
  Bytes cut(photo.begin(), photo.begin() + long(starts[6]) + 3);
  for (const auto& c : {std::make_pair("precision.jpg", precision),
                        std::make_pair("early-eoi.jpg", early), std::make_pair("cut.jpg", cut)}) {
    Make(c.first, c.second);
    Result r = Run(std::string("info ") + c.first);
    EXPECT_EQ(1, r.exit) << c.first;
    EXPECT_NE(std::string::npos, r.err.find("(-13)")) << c.first << ": " << r.err;
  }
}

// A photo followed by a gigabyte of other data is described from its headers:
// the tail is neither read nor held (under Wine it could not even be allocated).
TEST_F(InfoHeaders, TrailingDataIsNeverRead) {
  Photo();
  const std::string expected = Run("info plain.jpg").out.substr(sizeof "plain.jpg:");
  Extend(dir.Path("plain.jpg"), int64_t(1) << 30);
  Result r = Run("info plain.jpg");
  EXPECT_EQ(0, r.exit) << r.err;
  EXPECT_EQ("plain.jpg: " + expected, r.out);
#ifndef _WIN32
  int exit = -1;
  long peak = PeakKib({"info", "plain.jpg"}, &exit);
  EXPECT_EQ(0, exit);
  EXPECT_LT(peak, 200L << 10) << "KiB at the peak";
#endif
}

// An 18000 x 18000 BMP (972 MB of pixels, none written) is described from its
// headers; a header that promises more than the file holds is still refused.
TEST_F(InfoHeaders, ALargeBmpIsDescribedFromItsHeaders) {
  Bytes header = {'B', 'M'};
  const uint32_t side = 18000, stride = side * 3;
  PutLe(header, 54 + stride * side, 4);
  PutLe(header, 0, 4);
  PutLe(header, 54, 4);
  PutLe(header, 40, 4);
  PutLe(header, side, 4);
  PutLe(header, side, 4);
  PutLe(header, 1, 2);
  PutLe(header, 24, 2);
  header.resize(54, 0);
  Make("large.bmp", header);
  Extend(dir.Path("large.bmp"), int64_t(stride) * side);
  Result r = Run("info large.bmp");
  EXPECT_EQ(0, r.exit) << r.err;
  EXPECT_EQ("large.bmp: BMP 18000x18000 24-bit\n", r.out);
#ifndef _WIN32
  int exit = -1;
  long peak = PeakKib({"info", "large.bmp"}, &exit);
  EXPECT_EQ(0, exit);
  EXPECT_LT(peak, 200L << 10) << "KiB at the peak";
#endif
  Make("short.bmp", header);
  Extend(dir.Path("short.bmp"), int64_t(stride) * side - 1);
  EXPECT_EQ("rastra: short.bmp: read error: the file ends before its data (-5)\n",
            Run("info short.bmp").err);
}

// Many images, listed from the directory read once and each image's header: the
// same listing as before, whatever the pixels hold.
TEST_F(InfoHeaders, AnIconListingReadsTheDirectoryOnce) {
  Bytes one = TinyIcon(1);
  const int count = 3000;
  Bytes icon = {0, 0, 1, 0, uint8_t(count & 0xFF), uint8_t(count >> 8)};
  uint32_t image = 6 + 16 * count;
  for (int i = 0; i < count; i++) {
    icon.insert(icon.end(), one.begin() + 6, one.begin() + 14);
    PutLe(icon, uint32_t(one.size() - 22), 4);
    PutLe(icon, image, 4);
  }
  icon.insert(icon.end(), one.begin() + 22, one.end());
  Make("many.ico", icon);
  Result r = Run("info many.ico");
  EXPECT_EQ(0, r.exit) << r.err;
  std::string expected = "many.ico: icon 3000 images";
  for (int i = 0; i < count; i++) expected += (i == 0 ? ": " : ", ") + std::string("8x8 1-bit");
  EXPECT_EQ(expected + "\n", r.out);
}

// A directory that claims 65535 entries in a file of one image lists what the
// file has room for, and says so.
TEST_F(InfoHeaders, AnIconDirectoryIsCutToWhatTheFileHolds) {
  Bytes icon = TinyIcon(1);
  icon[4] = icon[5] = 0xFF;  // 65535 entries claimed
  Make("claims.ico", icon);
  Result r = Run("info claims.ico");
  size_t held = (icon.size() - 6) / 16;
  EXPECT_EQ(0, r.exit) << r.err;
  EXPECT_EQ(0u, r.out.find("claims.ico: icon " + std::to_string(held) +
                           " images (the directory lists 65535, the file holds " +
                           std::to_string(held) + "): 8x8 1-bit, "))
      << r.out;
}

#ifndef _WIN32
TEST_F(InfoHeaders, EachInputIsOpenedOnce) {
  Photo();
  Make("one.ico", TinyIcon(1));
  int opens = Opens("info plain.jpg", "plain.jpg");
  if (opens == -1) GTEST_SKIP() << "strace cannot run here";
  EXPECT_EQ(1, opens) << "info of a JPEG";
  EXPECT_EQ(1, Opens("info in.bmp", "in.bmp")) << "info of a BMP";
  EXPECT_EQ(1, Opens("info one.ico", "one.ico")) << "info of an icon";
  // The tool's handle finds the kind, and the libraries read the JPEG stream
  // through it: the decode, the table check, the orientation, the thumbnail.
  EXPECT_EQ(1, Opens("convert --auto-orient plain.jpg out.bmp", "plain.jpg")) << "convert";
  EXPECT_EQ(1, Opens("thumb -o thumbs --mkdir plain.jpg", "plain.jpg")) << "thumb of a JPEG";
  // The contact sheet reads each picture's size after the batch, through an open
  // of its own; readers of the other kinds take names, so Tolva32 opens those
  // once more.
  EXPECT_EQ(2, Opens("thumb -o sheet --mkdir --html plain.jpg", "plain.jpg")) << "--html";
  EXPECT_EQ(2, Opens("thumb -o thumbs --mkdir in.bmp", "in.bmp")) << "thumb of a BMP";
}
#endif

}  // namespace
}  // namespace rastra_test
