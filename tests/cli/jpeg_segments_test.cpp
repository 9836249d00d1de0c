// The tool's JPEG segment walk: where a stream read piece by piece ends, whatever
// the pieces, so that nothing after its EOI is read.
#include <gtest/gtest.h>

#include "tests/support/dib_builder.h"
#include "tests/support/files.h"
#include "tools/rastra/jpeg_segments.h"

using namespace rastra_test;

namespace {

TEST(JpegSegments, TheStreamEndIsFoundAtEverySplit) {
  DibHolder dib(MakeDib({24, 16, 24}));
  DWORD size = 0;
  int status = 0;
  HGLOBAL block = JpgCodMainHGLOBAL(dib, 0, 0, 24, 16, &size, &status);
  ASSERT_NE(nullptr, block);
  std::vector<uint8_t> stream(size);
  memcpy(stream.data(), GlobalLock(block), size);
  GlobalUnlock(block);
  GlobalFree(block);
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
