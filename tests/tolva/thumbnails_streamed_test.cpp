// Tolva32's JPEG thumbnail both ways: through Rastra's streamed decode-and-zoom
// (JpgDecZoomMainEx) and, with TOLVA_SEED_RASTRA set, as with a Rastra.dll that
// has only the catalog's ordinals (JpgDecMainEx, then Dib24ZoomEx2). Over the
// thumbnail corpus, EXIF-oriented files among it, the bitmap, the stream, its
// length and the sizes told are the same, and nothing is left alive.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/hash.h"
#include "tests/support/progress_recorder.h"
#include "tests/tolva/tolva_support.h"

#ifndef _WIN32
#include "platform/win32_testing.h"
#endif

using namespace rastra_test;
using namespace tolva_test;

namespace {

struct Made {
  bool made = false;
  BitmapPixels bitmap;
  std::vector<uint8_t> stream;
  int length = -7, width = -7, height = -7, bitCount = -7;
  bool operator==(const Made& o) const {
    return made == o.made && bitmap.width == o.bitmap.width && bitmap.height == o.bitmap.height &&
           bitmap.pixels == o.bitmap.pixels && stream == o.stream && length == o.length &&
           width == o.width && height == o.height && bitCount == o.bitCount;
  }
};

std::ostream& operator<<(std::ostream& out, const Made& m) {
  return out << (m.made ? "made " : "none ") << m.bitmap.width << "x" << m.bitmap.height
             << " length " << m.length << " told " << m.width << "x" << m.height << "x"
             << m.bitCount << " stream hash " << std::hex << Fnv1a64(m.stream) << std::dec;
}

// The thumbnail of a file by its name, or (`throughReader`) of its bytes through
// a caller's reader.
Made MakeThumb(const std::string& path, bool seedOnly, bool throughReader = false) {
  SeedRastraOnly(seedOnly);
  HGLOBAL buffer = Tolva_AllocHbuffer(TOLVA_THUMB_BYTES);
  memset(buffer, 0xA5, TOLVA_THUMB_BYTES);
  Made m;
  BytesReader stream;
  if (throughReader) stream.bytes = ReadFileBytes(path);
  HBITMAP bitmap =
      throughReader
          ? Tolva_CreateJpegThumbRead(BytesReader::ReadAt, &stream, &m.width, &m.height,
                                      &m.bitCount, buffer, &m.length)
          : Tolva_CreateThumb(path.c_str(), 1, &m.width, &m.height, &m.bitCount, buffer, &m.length);
  SeedRastraOnly(false);
  if (bitmap != nullptr) {
    m.made = true;
    m.bitmap = ReadBitmap(bitmap);
    Tolva_FreeHbitmap(bitmap);
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  m.stream.assign(bytes, bytes + TOLVA_THUMB_BYTES);
  Tolva_FreeHbuffer(buffer);
  return m;
}

std::vector<std::string> Corpus() {
  std::vector<std::string> files;
  for (const char* directory : {"tests/jpeg/zoom_corpus", "fuzz/corpus/jpeg_decoder"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(RASTRA_SOURCE_DIR) + "/" + directory))
      if (entry.path().extension() == ".jpg") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// An APP1 segment with an EXIF orientation, put right after SOI.
std::vector<uint8_t> WithOrientation(std::vector<uint8_t> file, int orientation) {
  std::vector<uint8_t> app1 = {0xFF,
                               0xE1,
                               0,
                               34,
                               'E',
                               'x',
                               'i',
                               'f',
                               0,
                               0,
                               'I',
                               'I',
                               42,
                               0,
                               8,
                               0,
                               0,
                               0,
                               1,
                               0,
                               0x12,
                               0x01,
                               3,
                               0,
                               1,
                               0,
                               0,
                               0,
                               (uint8_t)orientation,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0};
  file.insert(file.begin() + 2, app1.begin(), app1.end());
  return file;
}

TEST(StreamedThumbnails, SameThumbnailWithTheExportAndWithoutIt) {
  LiveCounts before = Live();
  TempDir dir;
  std::vector<std::string> files = Corpus();
  // Oriented copies: the streamed image is turned after it is made, as ever.
  for (const char* name : {"b422v_97x211.jpg", "p420_131x97.jpg"}) {
    std::vector<uint8_t> file =
        ReadFileBytes(std::string(RASTRA_SOURCE_DIR) + "/tests/jpeg/zoom_corpus/" + name);
    for (int orientation : {3, 6, 8}) {
      files.push_back(
          dir.Write(std::to_string(orientation) + name, WithOrientation(file, orientation)));
    }
  }
  files.push_back(dir.Path("missing.jpg"));
  int made = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    Made streamed = MakeThumb(path, false), seed = MakeThumb(path, true);
    EXPECT_EQ(seed, streamed);
    // The same through a caller's reader, both ways (a missing file has no bytes
    // to read: an empty stream, which makes no thumbnail either).
    EXPECT_EQ(streamed, MakeThumb(path, false, true)) << "through a reader";
    EXPECT_EQ(streamed, MakeThumb(path, true, true)) << "through a reader, seed calls";
    made += streamed.made;
  }
  EXPECT_GT(made, 30);
  EXPECT_EQ(before, Live());
}

#ifdef _WIN32
// Tolva32 finds the export by name in the Rastra.dll it is bound to.
TEST(StreamedThumbnails, RastraExportsItByName) {
  HMODULE rastra = GetModuleHandleA("Rastra.dll");
  ASSERT_NE(nullptr, rastra);
  EXPECT_NE(nullptr, GetProcAddress(rastra, "JpgDecZoomMainEx"));
  EXPECT_EQ(GetProcAddress(rastra, "JpgDecZoomMainEx"),
            GetProcAddress(rastra, MAKEINTRESOURCEA(1001)));
}
#else
// The two ways really differ: inside the decode's progress messages the streamed
// decode holds its strip, the zoomed image and the zoom's tables, not the
// full-size image.
TEST(StreamedThumbnails, TheExportIsTakenUnlessHidden) {
  std::string path = std::string(RASTRA_SOURCE_DIR) + "/tests/jpeg/zoom_corpus/b422_200x150.jpg";
  long live[2] = {0, 0};
  for (bool seedOnly : {false, true}) {
    ProgressRecorder recorder;
    recorder.onMessage = [&](int percent) {
      if (percent == 50) live[seedOnly] = PlatformTestLiveBlocks();
    };
    RastraSetProcess(recorder.window(), 1, 1);
    long before = PlatformTestLiveBlocks();
    EXPECT_TRUE(MakeThumb(path, seedOnly).made);
    live[seedOnly] -= before;
    RastraSetProcess(nullptr, 0, 0);
  }
  // Each with the caller's thumbnail buffer.
  EXPECT_EQ(3, live[true]) << "the stream and the full-size image";
  EXPECT_EQ(5, live[false]) << "the stream, the strip, the zoomed image and the zoom's tables";
}
#endif

}  // namespace
