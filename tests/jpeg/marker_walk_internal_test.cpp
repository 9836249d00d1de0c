// The shared marker walk: which bytes make a marker, how segments are stepped
// over, and that a walk stopped anywhere and resumed with more bytes finds what a
// walk over the whole stream finds.
#include <gtest/gtest.h>

#include <vector>

#include "common/jpeg_markers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using common::jpeg::MarkerCursor;
using common::jpeg::Segment;
using common::jpeg::SegmentRead;
namespace marker = common::jpeg::marker;

// The codes of the markers a walk meets from `offset`, each with its segment's
// length (-1 for one without a segment), over data given in pieces of `piece`
// bytes (the whole at once for 0).
std::vector<std::pair<int, int>> Walk(const Bytes& data, size_t offset, size_t piece) {
  std::vector<std::pair<int, int>> found;
  MarkerCursor cursor;
  cursor.data = data.data();
  cursor.offset = offset;
  cursor.size = piece == 0 ? data.size() : std::min(data.size(), offset + piece);
  for (;;) {
    int code = common::jpeg::NextMarker(&cursor);
    if (code != common::jpeg::kNoMarker && !marker::HasSegment(code)) {
      found.push_back({code, -1});
      continue;
    }
    Segment segment;
    if (code != common::jpeg::kNoMarker &&
        common::jpeg::ReadSegment(&cursor, code, &segment) == SegmentRead::Complete) {
      found.push_back({code, int(segment.length)});
      continue;
    }
    if (cursor.size == data.size()) return found;
    cursor.size = std::min(data.size(), cursor.size + piece);  // more bytes have come
  }
}

TEST(MarkerWalk, FillAndStrayBytesAreOneRule) {
  const Bytes stream = {
      0xFF, 0xE0, 0x00, 0x04, 0xAA, 0xBB,        // APP0 of 2 bytes
      0x12, 0x00, 0xC4,                          // stray bytes, a code byte without FF among them
      0xFF, 0xFF, 0xFF, 0xDB, 0x00, 0x03, 0xFF,  // fill, then DQT whose body is FF
      0xFF, 0x00, 0xFF, 0x01,                    // FF 00 and TEM are no markers here
      0xFF, 0xD0,                                // RST0 stands alone
      0xFF, 0xC8, 0x00, 0x05,                    // JPG stands alone: its "length" is stray
      0xFF, 0xFE, 0x00, 0x02,                    // an empty comment
      0xFF, 0xDA, 0x00, 0x03, 0x01,              // SOS
  };
  const std::vector<std::pair<int, int>> expected = {{0xE0, 2},  {0xDB, 1}, {0xD0, -1},
                                                     {0xC8, -1}, {0xFE, 0}, {0xDA, 1}};
  EXPECT_EQ(expected, Walk(stream, 0, 0));
  for (size_t piece = 1; piece < stream.size(); piece++)
    EXPECT_EQ(expected, Walk(stream, 0, piece)) << "pieces of " << piece;
}

TEST(MarkerWalk, SegmentsNotAllThereLeaveTheCursorOnTheirCode) {
  struct Case {
    Bytes bytes;
    SegmentRead read;
    size_t length;
  } cases[] = {
      {{0xFF, 0xDB}, SegmentRead::NoLength, 0},
      {{0xFF, 0xDB, 0x00}, SegmentRead::NoLength, 0},
      {{0xFF, 0xDB, 0x00, 0x01, 0x00}, SegmentRead::BadLength, 0},
      {{0xFF, 0xDB, 0x00, 0x05, 0x01, 0x02}, SegmentRead::Cut, 3},
      {{0xFF, 0xDB, 0x00, 0x05, 0x01, 0x02, 0x03}, SegmentRead::Complete, 3},
  };
  for (const Case& c : cases) {
    MarkerCursor cursor;
    cursor.data = c.bytes.data();
    cursor.size = c.bytes.size();
    ASSERT_EQ(marker::kDqt, common::jpeg::NextMarker(&cursor));
    Segment segment;
    EXPECT_EQ(c.read, common::jpeg::ReadSegment(&cursor, marker::kDqt, &segment));
    EXPECT_EQ(c.length, segment.length);
    if (c.read == SegmentRead::Complete) {
      EXPECT_EQ(c.bytes.size(), cursor.offset);
      EXPECT_EQ(c.bytes.data() + 4, segment.body);
    } else {
      EXPECT_EQ(1u, cursor.offset);  // on the code byte, its prefix counting
      EXPECT_TRUE(cursor.prefix);
      EXPECT_EQ(marker::kDqt, common::jpeg::NextMarker(&cursor));
    }
  }
}

TEST(MarkerWalk, AnFfAtTheEndOfOnePieceStartsTheMarkerOfTheNext) {
  const Bytes bytes = {0x55, 0xFF, 0xD9};
  MarkerCursor cursor;
  cursor.data = bytes.data();
  cursor.size = 2;
  EXPECT_EQ(common::jpeg::kNoMarker, common::jpeg::NextMarker(&cursor));
  EXPECT_TRUE(cursor.prefix);
  cursor.size = 3;
  EXPECT_EQ(marker::kEoi, common::jpeg::NextMarker(&cursor));
  EXPECT_FALSE(cursor.prefix);
}

TEST(MarkerWalk, TheSoiSearchKeepsItsFlagBetweenPieces) {
  const Bytes bytes = {0x00, 0xD8, 0xFF, 0xFF, 0xD8, 0x01};
  MarkerCursor cursor;
  cursor.data = bytes.data();
  bool flag = false;
  cursor.size = 3;
  EXPECT_FALSE(common::jpeg::FindSoi(&cursor, &flag));  // D8 without FF is no SOI
  EXPECT_TRUE(flag);
  cursor.size = bytes.size();
  EXPECT_TRUE(common::jpeg::FindSoi(&cursor, &flag));
  EXPECT_EQ(5u, cursor.offset);
}

TEST(MarkerWalk, HeadersWalkStopsAtTheFirstScanOrEndOfImage) {
  struct Case {
    Bytes bytes;
    int ended;
    int segments;
  } cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x02, 0x77, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xC4}, 0xDA, 2},
      {{0xFF, 0xD8, 0x00, 0xFF, 0xD9, 0xFF, 0xE1, 0x00, 0x02}, 0xD9, 0},
      {{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x09, 0x00}, common::jpeg::kNoMarker, 0},  // cut
      {{0x00, 0xFF, 0xD8, 0xFF, 0xD9}, common::jpeg::kNoMarker, 0},              // no SOI first
  };
  for (const Case& c : cases) {
    int segments = 0;
    int ended = common::jpeg::WalkHeaders(c.bytes.data(), c.bytes.size(), [&](const Segment&) {
      segments++;
      return true;
    });
    EXPECT_EQ(c.ended, ended);
    EXPECT_EQ(c.segments, segments);
  }
}

}  // namespace
