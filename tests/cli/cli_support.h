// The command-line tool run as a process (natively) in a scratch folder: its exit
// status, what it printed, and helpers that make input files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <utime.h>
#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/dib_builder.h"
#include "tests/support/files.h"

namespace rastra_test {

using Bytes = std::vector<uint8_t>;

struct Result {
  int exit = -1;
  std::string out, err;
};

class Cli : public ::testing::Test {
 protected:
  // Runs `rastra ARGS` in the scratch directory, standard input from `input`.
  // ARGS are written for a POSIX shell; on Windows (cmd under Wine) their single
  // quotes become double quotes.
  Result Run(const std::string& arguments, const std::string& input = "") {
    std::string out = dir.Path("stdout.txt"), err = dir.Path("stderr.txt");
    Result r;
#ifdef _WIN32
    std::string args = arguments;
    for (char& c : args) c = c == '\'' ? '"' : c;
    std::string program = "Z:" RASTRA_BINARY_DIR "/bin/rastra.exe";
    for (char& c : program) c = c == '/' ? '\\' : c;
    // cmd /c drops the first and last quote of a command that starts with one.
    std::string command = "\"cd /d \"" + dir.path() + "\" && \"" + program + "\" " + args + " >\"" +
                          out + "\" 2>\"" + err + "\" <\"" + (input.empty() ? "NUL" : input) +
                          "\"\"";
    // Wide, so that names outside the ANSI code page reach the tool intact.
    int length = MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, nullptr, 0);
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, &wide[0], length);
    r.exit = _wsystem(wide.c_str());
#else
    std::string command = "cd '" + dir.path() + "' && " + runAs +
                          "'" RASTRA_BINARY_DIR "/bin/rastra' " + arguments + " >'" + out +
                          "' 2>'" + err + "' <'" + (input.empty() ? "/dev/null" : input) + "'";
    int status = std::system(command.c_str());
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    r.out = ReadFileString(out);
    r.err = ReadFileString(err);
#ifdef _WIN32
    // The tool's text goes out with Windows line ends.
    for (std::string* text : {&r.out, &r.err})
      text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
#endif
    return r;
  }

  void MakeFolder(const std::string& name) {
#ifdef _WIN32
    _mkdir(dir.Path(name).c_str());
#else
    mkdir(dir.Path(name).c_str(), 0777);
#endif
  }

  // Moves a file's modification time `seconds` from now.
  void SetModifiedIn(const std::string& name, int seconds) {
    struct utimbuf times;
    times.actime = times.modtime = time(nullptr) + seconds;
    utime(dir.Path(name).c_str(), &times);
  }

  std::string Make(const std::string& name, const Bytes& bytes) {
    WriteFileBytes(dir.Path(name), bytes);
    return name;
  }

  // A BMP written by the library itself.
  std::string MakeBmp(const std::string& name, const DibDescription& image) {
    DibHolder dib(MakeDib(image));
    EXPECT_EQ(0, DibWriteEx(dir.Path(name).c_str(), dib, 0, 0, -1, -1));
    return name;
  }

  TempDir dir;
  // Natively, a command that runs the tool as another user ("setpriv ... "), with
  // its trailing space; empty for this process's own.
  std::string runAs;
};

inline Pixels Pattern(int count, uint32_t modulo) {
  Pixels pixels;
  for (int i = 0; i < count; i++) pixels.push_back(uint32_t(i * 2654435761u) % modulo);
  return pixels;
}

// One 8 x 8 1-bit image, a pattern in its colour bits and mask.
inline Bytes TinyIcon(int type) {
  Bytes image;
  PutLe(image, 40, 4);
  PutLe(image, 8, 4);
  PutLe(image, 16, 4);
  PutLe(image, 1, 2);
  PutLe(image, 1, 2);
  image.resize(40, 0);
  image.insert(image.end(), {0, 0, 0, 0, 255, 255, 255, 0});
  for (int i = 0; i < 64; i++) image.push_back(uint8_t(i * 37));
  Bytes file = {0, 0, uint8_t(type), 0, 1, 0, 8, 8, 2, 0, 1, 0, 1, 0};
  PutLe(file, uint32_t(image.size()), 4);
  PutLe(file, 22, 4);
  file.insert(file.end(), image.begin(), image.end());
  return file;
}

// A BMP file of a 40-byte header, a full colour table of distinct colours and `data`.
inline Bytes RleFile(int width, int height, int bitCount, uint32_t compression, const Bytes& data) {
  int entries = 1 << bitCount;
  Bytes file = {'B', 'M'};
  PutLe(file, uint32_t(14 + 40 + 4 * entries + data.size()), 4);
  PutLe(file, 0, 4);
  PutLe(file, uint32_t(14 + 40 + 4 * entries), 4);
  PutLe(file, 40, 4);
  PutLe(file, uint32_t(width), 4);
  PutLe(file, uint32_t(height), 4);
  PutLe(file, 1, 2);
  PutLe(file, uint32_t(bitCount), 2);
  PutLe(file, compression, 4);
  PutLe(file, uint32_t(data.size()), 4);
  PutLe(file, 0, 4);
  PutLe(file, 0, 4);
  PutLe(file, 0, 4);
  PutLe(file, 0, 4);
  for (int i = 0; i < entries; i++)
    file.insert(file.end(), {uint8_t(i * 7), uint8_t(255 - i * 3), uint8_t(i * 13), 0});
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

}  // namespace rastra_test
