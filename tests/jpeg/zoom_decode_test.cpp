// JpgDecZoomMainEx, the streamed decode-and-zoom, against the two calls it stands
// for: over a corpus of every layout the decoder reads (baseline and progressive,
// restart intervals, grey, RGB, the general sampling), sizes at and around the
// thumbnail box, MCU and zoom-block boundaries, blocks tall enough for 32-bit column
// sums, cut and damaged files, the result is the bytes of JpgDecMainEx followed by
// Dib24ZoomEx2 (smoothing 1), with the same statuses, sizes, progress messages and
// comments. The corpus's streamed results are hashed into one line, which both
// targets print.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "include/rastra.h"
#include "tests/jpeg/decoder_helpers.h"
#include "tests/support/files.h"
#include "tests/support/hash.h"
#include "tests/support/progress_recorder.h"

using namespace decoder_test;
using rastra_test::Fnv1a64;
using rastra_test::TempDir;

namespace {

constexpr int kBox = 96;

// What one way of decoding gave: the whole block handed out, the status and sizes,
// the progress percents, and the comments left readable.
struct Result {
  Bytes block;
  int status = -99, width = -99, height = -99;
  std::vector<int> percents;
  int comments = -99;
  std::vector<Bytes> commentBytes;
  bool operator==(const Result& o) const {
    return block == o.block && status == o.status && width == o.width && height == o.height &&
           percents == o.percents && comments == o.comments && commentBytes == o.commentBytes;
  }
};

std::ostream& operator<<(std::ostream& out, const Result& r) {
  out << "status " << r.status << " size " << r.width << "x" << r.height << " block "
      << r.block.size() << " bytes (hash " << std::hex << Fnv1a64(r.block) << std::dec
      << ") comments " << r.comments << " percents";
  for (int p : r.percents) out << " " << p;
  return out;
}

Bytes TakeBlock(HGLOBAL block) {
  if (block == nullptr) return {};
  Bytes bytes(static_cast<uint8_t*>(GlobalLock(block)),
              static_cast<uint8_t*>(GlobalLock(block)) + GlobalSize(block));
  GlobalUnlock(block);
  GlobalUnlock(block);
  GlobalFree(block);
  return bytes;
}

void ReadComments(Result* r) {
  r->comments = JpgDecCommentCounts();
  for (int i = 0; i < r->comments; i++) {
    HGLOBAL comment = JpgDecGetComment(i);
    if (comment == nullptr) {
      r->commentBytes.push_back({0xEE});
      continue;
    }
    auto* data = static_cast<uint8_t*>(GlobalLock(comment));
    r->commentBytes.emplace_back(data, data + GlobalSize(comment));
    GlobalUnlock(comment);
  }
  JpgDecCommentFree();
}

// The fitted size, as the export documents it (and Tolva32's thumbnails size it).
void Fit(int w, int h, int* tw, int* th) {
  unsigned uw = unsigned(w), uh = unsigned(h);
  if (uw <= kBox && uh <= kBox) {
    *tw = w, *th = h;
  } else if (uw >= uh) {
    *tw = kBox, *th = int(uh * kBox / uw);
  } else {
    *tw = int(uw * kBox / uh), *th = kBox;
  }
  if (*tw < 1) *tw = 1;
  if (*th < 1) *th = 1;
}

// `abortAt`: the percent at whose message the caller asks for an abort (-1: none).
Result Today(const std::string& path, int abortAt = -1) {
  rastra_test::ProgressRecorder recorder;
  if (abortAt >= 0)
    recorder.onMessage = [abortAt](int p) {
      if (p >= abortAt) JpgDecNext(nullptr, 0, -1, nullptr);
    };
  RastraSetProcess(recorder.window(), 5, 1);
  Result r;
  HGLOBAL image = JpgDecMainEx(path.c_str(), &r.width, &r.height, &r.status);
  if (image != nullptr) {
    int tw, th;
    Fit(r.width, r.height, &tw, &th);
    if (tw != r.width || th != r.height) {
      int zoomStatus = -99;
      HGLOBAL zoomed = Dib24ZoomEx2(image, 0, 0, r.width, r.height, tw, th, &zoomStatus, 1);
      GlobalFree(image);
      image = zoomed;
      if (zoomStatus != 0) r.status = zoomStatus;
    }
  }
  r.block = TakeBlock(image);
  r.percents = recorder.percents();
  RastraSetProcess(nullptr, 0, 0);
  ReadComments(&r);
  return r;
}

// A caller's stream for JpgDecZoomMainRead: a file's bytes, read from where the
// decoder asks; it records the reads, and fails any read from `failAt` on.
struct StreamReader {
  Bytes bytes;
  DWORD failAt = 0xFFFFFFFF;
  int extra = 0;        // added to every count handed back
  DWORD next = 0;       // where the reads so far ended
  bool inOrder = true;  // each read began where the last ended
  DWORD furthest = 0;   // the end of the furthest read

  static int RASTRA_API ReadAt(void* context, DWORD offset, void* buffer, DWORD count) {
    auto& self = *static_cast<StreamReader*>(context);
    if (offset >= self.failAt) return -1;
    self.inOrder = self.inOrder && offset == self.next;
    size_t got =
        offset < self.bytes.size() ? std::min<size_t>(count, self.bytes.size() - offset) : 0;
    if (got > 0) memcpy(buffer, self.bytes.data() + offset, got);
    self.next = offset + DWORD(got);
    self.furthest = std::max(self.furthest, self.next);
    return int(got) + self.extra;
  }
};

Result Streamed(const std::string& path, int abortAt = -1, bool throughReader = false) {
  rastra_test::ProgressRecorder recorder;
  if (abortAt >= 0)
    recorder.onMessage = [abortAt](int p) {
      if (p >= abortAt) JpgDecNext(nullptr, 0, -1, nullptr);
    };
  RastraSetProcess(recorder.window(), 5, 1);
  Result r;
  StreamReader reader;
  if (throughReader) reader.bytes = rastra_test::ReadFileBytes(path);
  r.block = TakeBlock(
      throughReader
          ? JpgDecZoomMainRead(StreamReader::ReadAt, &reader, kBox, &r.width, &r.height, &r.status)
          : JpgDecZoomMainEx(path.c_str(), kBox, &r.width, &r.height, &r.status));
  EXPECT_TRUE(reader.inOrder);
  r.percents = recorder.percents();
  RastraSetProcess(nullptr, 0, 0);
  ReadComments(&r);
  return r;
}

std::string SourcePath(const std::string& relative) {
  return std::string(RASTRA_SOURCE_DIR) + "/" + relative;
}

std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(SourcePath(directory)))
    if (entry.path().extension() == ".jpg") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// A photo-like 24-bit image encoded by Rastra's own encoder at `sampling`.
std::string EncodeOwn(const TempDir& dir, int w, int h, int sampling, uint32_t seed) {
  Bytes rgb = PhotoRgb(w, h, seed);
  HGLOBAL dib = DibMemAllocEx(w, h, 24);
  auto* bits = static_cast<uint8_t*>(GlobalLock(dib)) + 40;
  size_t stride = ((size_t)w * 3 + 3) / 4 * 4;
  for (int y = 0; y < h; y++) {
    uint8_t* row = bits + (size_t)(h - 1 - y) * stride;
    for (int x = 0; x < w; x++)
      for (int c = 0; c < 3; c++) row[3 * x + c] = rgb[((size_t)y * w + x) * 3 + 2 - c];
  }
  GlobalUnlock(dib);
  std::string path = dir.Path("own_" + std::to_string(w) + "x" + std::to_string(h) + "_" +
                              std::to_string(sampling) + ".jpg");
  JpgCodSetSubsample(sampling);
  JpgCodSetQEx(4);
  EXPECT_EQ(0, JpgCodMainEx(path.c_str(), dib, 0, 0, w, h, 0, 0));
  GlobalFree(dib);
  return path;
}

class ZoomDecode : public ::testing::Test {
 protected:
  void SetUp() override { JpgDecGetCommentEnable(1); }
  void TearDown() override { JpgDecGetCommentEnable(0); }

  // Both ways agree; the streamed result goes into the corpus hash.
  void ExpectSame(const std::string& path, int abortAt = -1) {
    SCOPED_TRACE(path);
    Result today = Today(path, abortAt), streamed = Streamed(path, abortAt);
    EXPECT_EQ(today, streamed);
    // A reader has no file to miss.
    if (std::filesystem::exists(path)) {
      EXPECT_EQ(streamed, Streamed(path, abortAt, true)) << "through a caller's reader";
    }
    hash_ =
        (hash_ ^ Fnv1a64(streamed.block) ^ (uint64_t)(uint32_t)streamed.status) * 1099511628211ull;
    count_++;
  }
  void PrintHash(const char* corpus) {
    printf("[ corpus   ] %s: %d files, streamed hash %016llx\n", corpus, count_,
           (unsigned long long)hash_);
  }

  TempDir dir_;
  uint64_t hash_ = 1469598103934665603ull;
  int count_ = 0;
};

// The fixed files (cjpeg's layouts and scripts) and the fuzz corpus's JPEG files.
TEST_F(ZoomDecode, FixedCorpusGivesTheBytesOfDecodeThenZoom) {
  for (const std::string& path : FilesIn("tests/jpeg/zoom_corpus")) ExpectSame(path);
  for (const std::string& path : FilesIn("fuzz/corpus/jpeg_decoder")) ExpectSame(path);
  PrintHash("fixed");
}

// Rastra's own encoder at each of its samplings, at sizes around the box, the MCU
// and the zoom blocks, and blocks of more than 257 rows (32-bit column sums).
TEST_F(ZoomDecode, OwnEncodingsAtBoundarySizes) {
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{1, 1},     {96, 96},   {97, 96},    {96, 97},    {97, 97},
                        {191, 17},  {192, 192}, {193, 191},  {200, 2},    {2, 200},
                        {383, 287}, {15, 961},  {1003, 757}, {300, 26000}};
  uint32_t seed = 1;
  for (const Size& s : sizes) {
    for (int sampling : {1, 2, 4}) {
      if (s.h == 26000 && sampling != 4) continue;
      ExpectSame(EncodeOwn(dir_, s.w, s.h, sampling, seed++));
    }
  }
  PrintHash("own");
}

// Cut files (every phase of the decode) and damaged entropy data: the same failure,
// or the same partial success, both ways.
TEST_F(ZoomDecode, CutAndDamagedFilesFailAlike) {
  std::vector<std::string> sources = {"b420_restart_193x130.jpg", "p444_restart_161x123.jpg",
                                      "pgrey_113x300.jpg", "b422_200x150.jpg"};
  for (const std::string& name : sources) {
    Bytes file = rastra_test::ReadFileBytes(SourcePath("tests/jpeg/zoom_corpus/" + name));
    for (size_t cut :
         {(size_t)0, (size_t)2, (size_t)200, file.size() / 3, file.size() / 2, file.size() - 2}) {
      Bytes part(file.begin(), file.begin() + (long)cut);
      ExpectSame(dir_.Write("cut.jpg", part));
    }
    for (size_t at : {file.size() / 2, file.size() * 3 / 4}) {
      Bytes damaged = file;
      for (size_t k = 0; k < 40 && at + k < damaged.size() - 2; k++) damaged[at + k] ^= 0x5A;
      ExpectSame(dir_.Write("damaged.jpg", damaged));
    }
  }
  ExpectSame(dir_.Path("missing.jpg"));
}

// An abort asked for from inside a progress message ends both with -16.
TEST_F(ZoomDecode, AbortFromTheProgressMessage) {
  for (const char* name : {"b422_200x150.jpg", "p422_restart_200x150.jpg"}) {
    std::string path = SourcePath(std::string("tests/jpeg/zoom_corpus/") + name);
    ExpectSame(path, 30);
    Result streamed = Streamed(path, 30);
    EXPECT_EQ(-16, streamed.status);
    EXPECT_TRUE(streamed.block.empty());
  }
}

TEST_F(ZoomDecode, ABoxBelowOneIsRefused) {
  std::string path = SourcePath("tests/jpeg/zoom_corpus/b420_131x97.jpg");
  int w = -7, h = -7, status = -7;
  EXPECT_EQ(nullptr, JpgDecZoomMainEx(path.c_str(), 0, &w, &h, &status));
  EXPECT_EQ(-1, status);
  EXPECT_EQ(-7, w);
  // Another box: the fitted size follows it.
  HGLOBAL image = JpgDecZoomMainEx(path.c_str(), 40, &w, &h, &status);
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(131, w);
  EXPECT_EQ(97, h);
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(image));
  EXPECT_EQ(40, header->biWidth);
  EXPECT_EQ(29, header->biHeight);
  GlobalUnlock(image);
  GlobalFree(image);
}

// A caller's reader is asked for the stream in order from 0 and no further than
// the image; one that fails, or reports more than it was asked for, ends the
// decode with -5, and nothing is handed out.
TEST_F(ZoomDecode, ACallersReaderIsReadInOrderAndItsFailuresAreReadErrors) {
  std::string path = SourcePath("tests/jpeg/zoom_corpus/b420_131x97.jpg");
  StreamReader reader;
  reader.bytes = rastra_test::ReadFileBytes(path);
  size_t image = reader.bytes.size();
  reader.bytes.resize(image + (3u << 20));  // three pieces of zeros after the stream
  int w = -7, h = -7, status = -7;
  HGLOBAL thumb = JpgDecZoomMainRead(StreamReader::ReadAt, &reader, kBox, &w, &h, &status);
  ASSERT_NE(nullptr, thumb);
  GlobalFree(thumb);
  EXPECT_EQ(0, status);
  EXPECT_TRUE(reader.inOrder);
  EXPECT_EQ(DWORD(1) << 20, reader.furthest) << "the first piece holds the whole image";

  struct Case {
    const char* what;
    DWORD failAt;
    int extra;
  } cases[] = {{"fails at once", 0, 0}, {"reports more than a piece", 0xFFFFFFFF, 1 << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamReader bad;
    bad.bytes = rastra_test::ReadFileBytes(path);
    bad.failAt = c.failAt;
    bad.extra = c.extra;
    status = -7;
    EXPECT_EQ(nullptr, JpgDecZoomMainRead(StreamReader::ReadAt, &bad, kBox, &w, &h, &status));
    EXPECT_EQ(-5, status);
  }
  EXPECT_EQ(nullptr, JpgDecZoomMainRead(nullptr, nullptr, kBox, &w, &h, &status));
  EXPECT_EQ(-1, status);
  EXPECT_EQ(nullptr, JpgDecZoomMainRead(StreamReader::ReadAt, &reader, 0, &w, &h, &status));
  EXPECT_EQ(-1, status);
}

// A read that fails after the first piece, inside a stream longer than one (its
// headers made long by 24 APP15 segments of 64 KiB).
TEST_F(ZoomDecode, AReaderThatFailsMidStreamEndsTheDecodeWithAReadError) {
  StreamReader reader;
  reader.bytes = rastra_test::ReadFileBytes(SourcePath("tests/jpeg/zoom_corpus/b420_131x97.jpg"));
  Bytes application = {0xFF, 0xEF, 0xFF, 0xFF};
  application.resize(2 + 0xFFFF, 0x55);
  for (int i = 0; i < 24; i++)
    reader.bytes.insert(reader.bytes.begin() + 2, application.begin(), application.end());
  ASSERT_GT(reader.bytes.size(), size_t(1) << 20);
  reader.failAt = 1u << 20;
  int w, h, status = -7;
  EXPECT_EQ(nullptr, JpgDecZoomMainRead(StreamReader::ReadAt, &reader, kBox, &w, &h, &status));
  EXPECT_EQ(-5, status);
  EXPECT_EQ(0, JpgDecCommentCounts()) << "the codec is free and clean";
}

#ifndef _WIN32
// libjpeg-turbo's encodings natively: photo sizes, every layout in both modes.
TEST_F(ZoomDecode, LibjpegLayoutsAndPhotoSizes) {
  struct Layout {
    int components, h0, v0, h1, v1;
  };
  const Layout layouts[] = {{3, 2, 2, 1, 1}, {3, 2, 1, 1, 1}, {3, 1, 2, 1, 1},
                            {3, 1, 1, 1, 1}, {3, 4, 1, 1, 1}, {1, 1, 1, 1, 1}};
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{1003, 757}, {641, 479}, {97, 1201}};
  uint32_t seed = 5;
  auto encode = [&](const Bytes& rgb, const Size& s, const Layout& l, int mode) {
    Encoding e;
    e.components = l.components;
    e.h[0] = l.h0, e.v[0] = l.v0, e.h[1] = e.h[2] = l.h1, e.v[1] = e.v[2] = l.v1;
    e.progressive = mode >= 1;
    e.restartInterval = mode == 2 ? 7 : 0;
    ExpectSame(dir_.Write("lj.jpg", LibjpegEncode(rgb, s.w, s.h, e)));
  };
  for (const Size& s : sizes) {
    Bytes rgb = PhotoRgb(s.w, s.h, seed++);
    for (const Layout& l : layouts)
      for (int mode = 0; mode < 3; mode++) encode(rgb, s, l, mode);
  }
  // Extended sequential (16-bit tables, SOF1), as coarse quality gives it.
  {
    Encoding e;
    e.quality = 4;
    e.forceBaseline = false;
    ExpectSame(dir_.Write("lj.jpg", LibjpegEncode(PhotoRgb(1003, 757, 77), 1003, 757, e)));
  }
  // Camera sizes, landscape and portrait: 4:2:0 both ways, 4:4:4, grey.
  for (const Size& s : {Size{4001, 2999}, Size{2999, 3998}}) {
    Bytes rgb = PhotoRgb(s.w, s.h, seed++);
    encode(rgb, s, layouts[0], 0);
    encode(rgb, s, layouts[0], 1);
    if (s.w == 4001) encode(rgb, s, layouts[3], 0), encode(rgb, s, layouts[5], 2);
  }
  PrintHash("libjpeg");
}
#endif

}  // namespace
