// The contact sheet of a thumbnail batch: DIR/index.html lists the thumbnails in
// input order with names, sizes and links, and a browser shows every one.
#include <filesystem>

#include "tests/cli/cli_support.h"
#include "tests/support/png_samples.h"

using namespace rastra_test;

namespace {

class CliSheet : public Cli {
 protected:
  // 20 pictures of four kinds and many sizes, one of them in a subfolder, one
  // with a name that must be escaped in HTML and in an address.
  std::vector<std::string> MakePictures() {
    MakeFolder("pictures");
    MakeFolder("pictures/more");
    std::vector<std::string> names;
    for (int i = 0; i < 20; i++) {
      int width = 8 + i * 13, height = 6 + (i * 29) % 150;
      std::string stem = i == 7 ? "pictures/more/R&D #7" : "pictures/p" + std::to_string(i);
      DibHolder dib(MakeDib({width, height, 24, Pattern(width * height, 0x1000000 - uint32_t(i))}));
      std::string name;
      if (i % 4 == 3) {
        name = stem + ".bmp";
        EXPECT_EQ(0, DibWriteEx(dir.Path(name).c_str(), dib, 0, 0, -1, -1));
      } else if (i % 4 == 2) {
        name = stem + ".tga";
        EXPECT_EQ(0, Targa24Write(dir.Path(name).c_str(), dib, 0, 0, -1, -1));
      } else if (i == 5) {
        name = stem + ".png";
        Make(name, Bytes(std::begin(kPaletteInterlacedPng), std::end(kPaletteInterlacedPng)));
      } else {
        name = stem + ".jpg";
        EXPECT_EQ(0, JpgCodMainEx(dir.Path(name).c_str(), dib, 0, 0, width, height, 0, 0));
      }
      names.push_back(name);
    }
    return names;
  }
};

TEST_F(CliSheet, TheSheetListsEachThumbnailInInputOrder) {
  std::vector<std::string> names = MakePictures();
  MakeFolder("sheet");
  // Given in reverse: the sheet follows the order given.
  std::string arguments = "thumb -q --html -o sheet";
  for (auto name = names.rbegin(); name != names.rend(); ++name) arguments += " '" + *name + "'";
  Result r = Run(arguments);
  ASSERT_EQ(0, r.exit) << r.err;
  std::string page = ReadFileString(dir.Path("sheet/index.html"));
  EXPECT_EQ(0u, page.find("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">"));
  EXPECT_EQ(std::string::npos, page.find("http")) << "nothing from the network";
  EXPECT_EQ(std::string::npos, page.find("<script"));
  EXPECT_NE(std::string::npos,
            page.find("<figure><div><a href=\"../pictures/more/R%26D%20%237.bmp\"><img "
                      "src=\"R%26D%20%237.jpg\" alt=\"R&amp;D #7.bmp\"></a></div><figcaption><a "
                      "href=\"../pictures/more/R%26D%20%237.bmp\">R&amp;D #7.bmp</a><br>99 "
                      "&times; 59</figcaption></figure>\n"))
      << page;
  size_t at = 0;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    std::string shown = std::filesystem::path(*name).filename().string();
    if (shown[0] == 'R') shown = "R&amp;D #7.bmp";
    size_t found = page.find(">" + shown + "</a>", at);
    ASSERT_NE(std::string::npos, found) << shown << " in its place";
    at = found;
  }
  EXPECT_NE(std::string::npos, page.find("p5.png</a><br>7 &times; 5<"));
  // A sheet needs the folder it goes in.
  EXPECT_EQ(2, Run("thumb --html pictures/p0.jpg").exit);
}

#ifndef _WIN32
TEST_F(CliSheet, ABrowserShowsEveryThumbnailWithoutErrors) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0 ||
      std::system("command -v python3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "chromium (Debian's package) or python3 is not installed here: the contact "
                    "sheet is not shown in a browser";
  }
  std::vector<std::string> names = MakePictures();
  MakeFolder("sheet");
  std::string arguments = "thumb -q --html -o sheet";
  for (const std::string& name : names) arguments += " '" + name + "'";
  ASSERT_EQ(0, Run(arguments).exit);
  std::string report = dir.Path("browser.txt");
  std::string command = "python3 '" RASTRA_SOURCE_DIR "/tests/cli/sheet_in_browser.py' '" +
                        dir.Path("sheet/index.html") + "' >'" + report + "' 2>&1";
  int status = std::system(command.c_str());
  EXPECT_EQ(0, status) << ReadFileString(report);
  EXPECT_EQ("20 images, 0 not decoded; 0 errors\n", ReadFileString(report));
  // The check fails a sheet whose thumbnail is missing.
  std::remove(dir.Path("sheet/p0.jpg").c_str());
  EXPECT_NE(0, std::system(command.c_str()));
  EXPECT_NE(std::string::npos, ReadFileString(report).find("1 not decoded: p0.jpg"));
}
#endif

}  // namespace
