// The tool's JPEG segment walk: where a stream read piece by piece ends, whatever
// the pieces, so that nothing after its EOI is read.
#include <gtest/gtest.h>

#include "tests/support/dib_builder.h"
#include "tests/support/files.h"
#include "tools/rastra/jpeg_segments.h"

using namespace rastra_test;

namespace {

// A 24 x 16 colour image in the encoder's baseline stream; empty when it fails.
std::vector<uint8_t> SmallStream() {
  DibHolder dib(MakeDib({24, 16, 24}));
  DWORD size = 0;
  int status = 0;
  HGLOBAL block = JpgCodMainHGLOBAL(dib, 0, 0, 24, 16, &size, &status);
  if (block == nullptr) return {};
  std::vector<uint8_t> stream(size);
  memcpy(stream.data(), GlobalLock(block), size);
  GlobalUnlock(block);
  GlobalFree(block);
  return stream;
}

TEST(JpegSegments, TheStreamEndIsFoundAtEverySplit) {
  std::vector<uint8_t> stream = SmallStream();
  ASSERT_FALSE(stream.empty());
  // Stray bytes between segments, fill bytes and a restart marker in the data,
  // then what follows the stream: another stream's start and its own EOI.
  std::vector<uint8_t> file(stream.begin(), stream.begin() + 2);
  file.insert(file.end(), {0x00, 0x11, 0xFF, 0xFF});
  file.insert(file.end(), stream.begin() + 2, stream.end() - 2);
  file.insert(file.end(), {0xFF, 0xD3, 0x12});
  size_t end = file.size() + 2;
  file.insert(file.end(), {0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD9});
  for (size_t split = 0; split <= file.size(); split++) {
    rastra_cli::StreamEndFinder finder;
    bool found = finder.Advance(file.data(), split);
    if (!found) found = finder.Advance(file.data(), file.size());
    ASSERT_TRUE(found) << split;
    EXPECT_EQ(end, finder.end()) << split;
  }
  rastra_cli::StreamEndFinder cut;
  EXPECT_FALSE(cut.Advance(file.data(), end - 1));
}

}  // namespace

// The parts one after another.
std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& parts) {
  size_t size = 0;
  for (const auto& part : parts) size += part.size();
  std::vector<uint8_t> joined(size);
  size_t at = 0;
  for (const auto& part : parts) {
    if (!part.empty()) memcpy(joined.data() + at, part.data(), part.size());
    at += part.size();
  }
  return joined;
}

// A stream taken apart: its header segments and its entropy-coded data, to be
// put together again in another order.
struct HeaderSegments {
  std::vector<std::vector<uint8_t>> segments;  // marker, length and body, SOS last
  std::vector<uint8_t> data;                   // after SOS, up to and without EOI
};

HeaderSegments SplitHeaders(const std::vector<uint8_t>& stream) {
  HeaderSegments split;
  size_t at = 2;
  for (;;) {
    size_t length = size_t(stream[at + 2]) << 8 | stream[at + 3];
    split.segments.emplace_back(stream.begin() + at, stream.begin() + at + 2 + length);
    bool scan = stream[at + 1] == 0xDA;
    at += 2 + length;
    if (scan) break;
  }
  split.data.assign(stream.begin() + at, stream.end() - 2);
  return split;
}

// One DQT segment per table, for a stream whose DQT segment holds several.
std::vector<std::vector<uint8_t>> TablesOf(const std::vector<uint8_t>& dqt) {
  std::vector<std::vector<uint8_t>> tables;
  for (size_t at = 4; at < dqt.size(); at += 65) {
    std::vector<uint8_t> one = {0xFF, 0xDB, 0, 67};
    one.insert(one.end(), dqt.begin() + at, dqt.begin() + at + 65);
    tables.push_back(one);
  }
  return tables;
}

// The check of a stream read in pieces answers as the check of the whole, at
// every split into two and byte by byte: a table defined before the scan, one
// never defined, one defined only after the scan that takes it.
TEST(JpegSegments, AnUndefinedTableIsFoundHoweverTheStreamArrives) {
  std::vector<uint8_t> stream = SmallStream();
  ASSERT_FALSE(stream.empty());
  HeaderSegments split = SplitHeaders(stream);
  std::vector<std::vector<uint8_t>> others, tables;
  for (const auto& segment : split.segments) {
    if (segment[1] != 0xDB) {
      others.push_back(segment);
      continue;
    }
    // Precision 0 tables only (65 bytes each), as the encoder writes them.
    for (const auto& table : TablesOf(segment)) tables.push_back(table);
  }
  ASSERT_EQ(2u, tables.size());
  // The frame with every component on table 0, for a frame header before the
  // stream's own: the decoder takes the last one.
  std::vector<uint8_t> lumaFrame;
  for (const auto& segment : others)
    if (segment[1] == 0xC0) lumaFrame = segment;
  ASSERT_EQ(4u + 6 + 9, lumaFrame.size());
  for (size_t tq = 4 + 6 + 2; tq < lumaFrame.size(); tq += 3) lumaFrame[tq] = 0;
  auto build = [&](bool chromaBefore, bool chromaAfter, bool earlierFrame = false) {
    std::vector<std::vector<uint8_t>> parts = {{0xFF, 0xD8}};
    if (earlierFrame) parts.push_back(lumaFrame);
    parts.push_back(tables[0]);
    if (chromaBefore) parts.push_back(tables[1]);
    parts.insert(parts.end(), others.begin(), others.end());
    parts.push_back(split.data);
    if (chromaAfter) parts.push_back(tables[1]);
    parts.push_back({0xFF, 0xD9});
    return Joined(parts);
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool undefined;
  } cases[] = {
      {"both tables before the scan", build(true, false), false},
      {"the chroma table never defined", build(false, false), true},
      {"the chroma table defined after the scan", build(false, true), true},
      {"a frame of table 0 alone, then the frame that takes the undefined one",
       build(false, false, true), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.undefined, rastra_cli::UsesUndefinedQuantTable(c.file.data(), c.file.size()));
    for (size_t at = 0; at <= c.file.size(); at++) {
      rastra_cli::QuantTableCheck check;
      check.Feed(c.file.data(), at);
      check.Feed(c.file.data() + at, c.file.size() - at);
      ASSERT_EQ(c.undefined, check.undefined()) << "split at " << at;
    }
    rastra_cli::QuantTableCheck bytes;
    for (uint8_t byte : c.file) bytes.Feed(&byte, 1);
    EXPECT_EQ(c.undefined, bytes.undefined()) << "byte by byte";
  }
}
