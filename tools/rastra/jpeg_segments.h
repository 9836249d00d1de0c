// The marker segments of a JPEG stream held in memory, for what the tool does
// beside decoding: refusing a stream that uses a quantisation table it never
// defines (the decoder would take the previous file's), and carrying a photo's
// EXIF, XMP and ICC segments into a converted copy, through the marker walk the
// decoder uses (common/jpeg_markers.h). The decoder is the judge of everything
// else in the stream.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "common/jpeg_markers.h"

namespace rastra_cli {

using ByteVector = std::vector<uint8_t>;

// Whether a scan of the stream takes a component whose quantisation table no DQT
// segment before that scan defined. Streams the walk cannot follow give false:
// the decoder refuses those itself.
bool UsesUndefinedQuantTable(const uint8_t* data, size_t size);

// The same question of a stream that arrives in pieces, in order (as a decode
// reads it): the walk goes on where the last piece ended, holding back only a
// segment that is not yet whole (at most 64 KiB).
class QuantTableCheck {
 public:
  void Feed(const uint8_t* data, size_t size);
  bool undefined() const { return undefined_; }

 private:
  // The walk over `pending_`; false once it has ended for good.
  bool Walk();
  bool Visit(const common::jpeg::Segment& segment);

  ByteVector pending_;    // bytes not yet walked
  bool started_ = false;  // SOI seen at the start
  bool prefix_ = false;   // the last byte walked was FF
  bool ended_ = false;    // EOI, a malformed segment or the answer found
  unsigned defined_ = 0;  // the tables DQT segments defined so far, one bit each
  int tableOf_[256];      // component id -> its table (Tq), -1 for none
  bool frame_ = false;
  bool scanned_ = false;  // a scan header has been read
  bool undefined_ = false;
};

// The EXIF (APP1 "Exif"), XMP (APP1 "http://ns.adobe.com/...") and ICC profile
// (APP2 "ICC_PROFILE") segments before the first scan, whole and in stream
// order.
ByteVector MetadataSegments(const uint8_t* data, size_t size);

// Sets the EXIF orientation in such segments to 1, for a copy whose pixels have
// been turned upright.
void MakeExifUpright(ByteVector* segments);

// Finds where a JPEG stream ends (after its EOI) while the file is read piece by
// piece, so that data after the stream are never read: the decoder's marker walk,
// resumed where the last piece ended.
class StreamEndFinder {
 public:
  // Looks at data[0, size), the file's bytes so far (the same bytes again, and
  // more); true once the EOI is among them.
  bool Advance(const uint8_t* data, size_t size);
  // The stream's length, EOI included, once Advance returned true.
  size_t end() const { return end_; }

 private:
  common::jpeg::MarkerCursor cursor_;  // past SOI: the first two bytes are the decoder's to judge
  size_t end_ = 0;
};

// Puts `segments` into an encoded stream after its SOI and any APP0 (JFIF)
// segment; false when the stream does not start with SOI.
bool InsertSegments(ByteVector* stream, const ByteVector& segments);

}  // namespace rastra_cli
