// The encoder settings, the six built-in quantisation levels and the setter exports.
#include "rastra/jpeg/settings.h"

#include <string.h>

#include "common/jpeg_markers.h"
#include "include/rastra.h"
#include "rastra/core/dib.h"
#include "rastra/core/status.h"

namespace rastra {
namespace jpeg {
namespace {

using Table = uint8_t[64];

// The codec's own quantisation tables, natural order (not scaled Annex K tables).
// Index 0 is unused: level 0 takes the settable tables below.
constexpr Table kLumaLevels[6] = {
    {},
    {2, 2, 2, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 3, 2,
     2, 2, 3, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 2, 2, 2, 2, 2, 3, 2, 2, 2,
     2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {8, 9, 8, 8, 7, 6, 5, 3, 9, 9, 8, 7, 6, 5, 4, 3, 8, 8, 7, 7, 6, 5,
     3, 3, 8, 7, 7, 6, 5, 4, 3, 3, 7, 6, 6, 5, 5, 3, 3, 3, 6, 5, 5, 4,
     3, 3, 3, 3, 5, 4, 3, 3, 3, 3, 3, 2, 3, 3, 3, 3, 3, 3, 2, 2},
    {9,  9,  10, 10, 11, 13, 15, 17, 9,  10, 10, 10, 12, 14, 15, 18, 10, 10, 10, 11, 12, 14,
     16, 19, 10, 10, 11, 12, 14, 15, 17, 20, 11, 12, 12, 14, 15, 16, 19, 23, 13, 14, 14, 15,
     16, 17, 21, 27, 15, 15, 16, 17, 19, 21, 26, 34, 17, 18, 19, 20, 23, 27, 34, 45},
    {9,  11, 13, 15, 20, 34, 51, 68, 11, 12, 14, 17,  22, 35, 54, 72, 13, 14, 17,  19, 25, 38,
     58, 77, 15, 17, 19, 21, 29, 43, 63, 83, 20, 22,  25, 29, 33, 47, 68, 89, 34,  35, 38, 43,
     47, 52, 73, 97, 51, 54, 58, 63, 68, 73, 79, 105, 68, 72, 77, 83, 89, 97, 105, 113},
    {18, 21,  25,  28,  37,  63,  95,  126, 21,  23,  26,  32,  40,  65,  102, 135,
     25, 26,  32,  35,  47,  72,  109, 144, 28,  32,  35,  39,  54,  81,  117, 154,
     37, 40,  47,  54,  61,  88,  126, 166, 63,  65,  72,  81,  88,  96,  137, 180,
     95, 102, 109, 117, 126, 137, 147, 196, 126, 135, 144, 154, 166, 180, 196, 210},
};

// Indexed by level like the luma table, with row 0 just as empty. Steps grow from 2 or 3 at level
// 1 to between 20 and 240 at level 5, so a higher level codes more coarsely.
constexpr Table kChromaLevels[6] = {
    {},
    {2, 2, 3, 3, 3, 3, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2, 3, 3, 3, 3, 3, 2,
     2, 2, 3, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 2, 2, 2, 2, 2, 3, 2, 2, 2,
     2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    // The level-2 luma table with a DC of 10.
    {10, 9, 8, 8, 7, 6, 5, 3, 9, 9, 8, 7, 6, 5, 4, 3, 8, 8, 7, 7, 6, 5,
     3,  3, 8, 7, 7, 6, 5, 4, 3, 3, 7, 6, 6, 5, 5, 3, 3, 3, 6, 5, 5, 4,
     3,  3, 3, 3, 5, 4, 3, 3, 3, 3, 3, 2, 3, 3, 3, 3, 3, 3, 2, 2},
    {12, 10, 11, 11, 13, 14, 16, 19, 10, 11, 11, 11, 13, 15, 17, 20, 11, 11, 11, 13, 14, 16,
     18, 21, 11, 11, 13, 13, 15, 17, 19, 23, 13, 13, 14, 15, 16, 18, 21, 25, 14, 15, 16, 17,
     18, 19, 24, 30, 16, 17, 18, 19, 21, 24, 29, 38, 19, 20, 21, 23, 25, 30, 38, 50},
    {11, 13, 15, 17,  22, 38, 57, 77, 13, 14, 16, 19,  24, 39, 62, 82, 15,  16,  19,  21, 29, 44,
     66, 87, 17, 19,  21, 23, 33, 49, 71, 94, 22, 24,  29, 33, 37, 53, 77,  101, 38,  39, 44, 49,
     53, 58, 83, 109, 57, 62, 66, 71, 77, 83, 89, 119, 77, 82, 87, 94, 101, 109, 119, 128},
    {20,  24,  28,  32,  42,  72,  108, 144, 24,  26,  30,  36,  46,  74,  116, 154,
     28,  30,  36,  40,  54,  82,  124, 164, 32,  36,  40,  44,  62,  92,  134, 176,
     42,  46,  54,  62,  70,  100, 144, 190, 72,  74,  82,  92,  100, 110, 156, 206,
     108, 116, 124, 134, 144, 156, 168, 224, 144, 154, 164, 176, 190, 206, 224, 240},
};

// Level 5 codes only the first 21 zig-zag positions of each block.
constexpr int kLevel5Limit = 21;

// What the setter exports write and the accessors below read. The level 0 tables have no
// initialiser here, so an instance should come from MakeInitialSettings.
struct Settings {
  int sampling = 4;
  int level = 4;
  Table level0Luma;
  Table level0Chroma;
  // How many zig-zag positions level 0 codes; 64 is the whole block.
  int level0Count = 64;
  // Owned here: DiscardComment frees it, and commentBytes is nonzero only while it is held.
  HGLOBAL comment = nullptr;  // the whole COM segment, or none
  DWORD commentBytes = 0;
};

// memset can set the steps because each is one byte. Level 0 chosen before a table is supplied
// thus divides by 1 everywhere.
Settings MakeInitialSettings() {
  Settings s;
  memset(s.level0Luma, 1, sizeof s.level0Luma);
  memset(s.level0Chroma, 1, sizeof s.level0Chroma);
  return s;
}

Settings settings = MakeInitialSettings();

void DiscardComment() {
  if (settings.comment != nullptr) GlobalFree(settings.comment);
  settings.comment = nullptr;
  settings.commentBytes = 0;
}

// Checked while the values are still shorts: narrowed to a byte, 256 would become 0, and the
// quantiser's reciprocal 2^20 / q needs q in 1..255.
bool TableIsValid(const short* table) {
  for (int i = 0; i < 64; i++) {
    if (table[i] < 1 || table[i] > 255) return false;
  }
  return true;
}

// Both tables are checked, luma first, before either replaces level 0.
int SetLevel0Tables(const short* luma, const short* chroma, int count) {
  if (luma == nullptr || chroma == nullptr) return InvalidParameter;
  if (!TableIsValid(luma) || !TableIsValid(chroma)) return InvalidParameter;
  for (int i = 0; i < 64; i++) {
    settings.level0Luma[i] = (uint8_t)luma[i];
    settings.level0Chroma[i] = (uint8_t)chroma[i];
  }
  // The current level is left alone, so the new tables matter only once level 0 is selected.
  settings.level0Count = count;
  return Ok;
}

}  // namespace

int SamplingSetting() { return settings.sampling; }
int QualityLevel() { return settings.level; }

// Expects a level of 0..5, which both level setters ensure. Level 0 must branch off first, since
// row 0 of the built-in tables holds no steps.
QualityTables TablesOfLevel(int level) {
  if (level == 0) return {settings.level0Luma, settings.level0Chroma, settings.level0Count};
  return {kLumaLevels[level], kChromaLevels[level], level == 5 ? kLevel5Limit : 64};
}

DWORD PendingCommentBytes() { return settings.commentBytes; }

// Hands the comment over once and then drops it. PendingCommentBytes has to be read beforehand,
// both to size `destination` and because it returns 0 afterwards.
void TakePendingComment(BYTE* destination) {
  if (settings.comment == nullptr) return;
  {
    // The inner scope ends the guard before DiscardComment frees the block it refers to.
    GlobalLockGuard segment(settings.comment);
    if (segment) memcpy(destination, segment.data(), settings.commentBytes);
  }
  DiscardComment();
}

}  // namespace jpeg
}  // namespace rastra

using namespace rastra;
using rastra::jpeg::settings;

// The mode is also the number of luma blocks per MCU. A 3 must be refused because
// ColourBlockSources would treat it as 4.
int RASTRA_API JpgCodSetSubsample(int mode) {
  if (mode != 1 && mode != 2 && mode != 4) return InvalidParameter;
  settings.sampling = mode;
  return Ok;
}

// The short scale covers levels 2 to 5: q = 0 gives level 2, and q = 2 gives the initial level 4.
// Levels 0 and 1 are reached through JpgCodSetQEx.
int RASTRA_API JpgCodSetQ(int q) {
  if (q < 0 || q > 3) return InvalidParameter;
  settings.level = q + 2;
  return Ok;
}

int RASTRA_API JpgCodSetQEx(int level) {
  if (level < 0 || level > 5) return InvalidParameter;
  settings.level = level;
  return Ok;
}

int RASTRA_API JpgCodSetQtable(const short* luma, const short* chroma) {
  return jpeg::SetLevel0Tables(luma, chroma, 64);
}

// A count outside 1..64 is not an error but means the whole block: 0 and 65 both become 64.
int RASTRA_API JpgCodSetQtableEx(const short* luma, const short* chroma, int count) {
  return jpeg::SetLevel0Tables(luma, chroma, count >= 1 && count <= 64 ? count : 64);
}

// Replaces the pending comment with a complete COM segment. The old one goes first, so a call with
// length 0 clears it, and a rejected text or failed allocation also leaves none.
void RASTRA_API JpgCodSetComment(const char* text, int length) {
  jpeg::DiscardComment();
  // A longer text would not fit the segment's 16-bit length; a missing text or a
  // negative length is no comment either.
  if (length <= 0 || length > jpeg::kMaxCommentBytes || text == nullptr) return;
  // Two marker bytes and two length bytes precede the text.
  DWORD bytes = (DWORD)length + 4;
  HGLOBAL block = GlobalAlloc(GHND, bytes);
  if (block == nullptr) return;
  {
    GlobalLockGuard segment(block);
    if (!segment) {
      GlobalFree(block);
      return;
    }
    BYTE* p = segment.data();
    p[0] = common::jpeg::marker::kPrefix;
    p[1] = common::jpeg::marker::kCom;
    // The length field, high byte first, counts itself and the text but not the marker. For 300
    // characters it is 302, stored as 1 and 46, while the block takes 304 bytes.
    p[2] = (BYTE)((length + 2) >> 8);
    p[3] = (BYTE)(length + 2);
    memcpy(p + 4, text, (size_t)length);
  }
  settings.comment = block;
  // Kept beside the handle because GlobalSize may report more than was asked for.
  settings.commentBytes = bytes;
}
