// Damaged PNGs say what is wrong: a critical chunk (IHDR, PLTE, IDAT, IEND) with a
// wrong CRC is refused as damaged, as libpng refuses it, where an ancillary one
// is skipped; a block the decoder cannot have is "no memory", never "damaged".
// Every PNG is laid out here, chunk by chunk.
#include <gtest/gtest.h>
#include <string.h>

#include "include/rastra.h"
#include "common/png_decode.h"
#include "tests/support/alloc_sweep.h"
#include "tests/support/files.h"
#include "tests/support/png_writer.h"

using namespace common;
using namespace rastra_test;

namespace {

using Bytes = std::vector<uint8_t>;

bool AnyPicture(const PngHeader&) { return true; }

// A 5 x 3 palette picture with a tRNS entry and two ancillary chunks: where each
// chunk starts, by type.
struct Laid {
  Bytes file;
  std::vector<std::pair<std::string, size_t>> chunks;
};

Laid PalettePng(bool transparencyFirst = false) {
  Laid laid;
  Bytes& png = laid.file;
  png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const Bytes& data) {
    laid.chunks.push_back({type, png.size()});
    PngChunk(png, type, data);
  };
  Bytes header;
  PutBe32(header, 5);
  PutBe32(header, 3);
  header.insert(header.end(), {8, 3, 0, 0, 0});
  chunk("IHDR", header);
  chunk("gAMA", {0, 0, 0xB1, 0x8F});
  if (transparencyFirst) chunk("tRNS", {255, 128});
  chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30});
  if (!transparencyFirst) chunk("tRNS", {255, 128});
  Bytes raw;
  for (int y = 0; y < 3; y++) {
    raw.push_back(0);
    for (int x = 0; x < 5; x++) raw.push_back(uint8_t((x + y) % 4));
  }
  chunk("IDAT", StoredZlib(raw));
  chunk("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'});
  chunk("IEND", {});
  return laid;
}

// The file with the CRC of the chunk of that type turned wrong.
Bytes WithWrongCrc(const Laid& laid, const std::string& type) {
  Bytes file = laid.file;
  for (const auto& c : laid.chunks) {
    if (c.first != type) continue;
    uint32_t length = uint32_t(file[c.second]) << 24 | uint32_t(file[c.second + 1]) << 16 |
                      uint32_t(file[c.second + 2]) << 8 | file[c.second + 3];
    file[c.second + 8 + length + 3] ^= 0x40;
  }
  return file;
}

Bytes Decoded(const Bytes& file, PngStatus* status, const char** reason) {
  PngPixels pixels;
  *status = DecodePng(file.data(), file.size(), AnyPicture, &pixels, reason);
  if (*status != PngStatus::Ok) return {};
  return Bytes(pixels.rgba(), pixels.rgba() + size_t(pixels.width()) * pixels.height() * 4);
}

TEST(PngDamage, CriticalChunksWithAWrongCrcAreDamaged) {
  Laid laid = PalettePng();
  PngStatus status;
  const char* reason = "untouched";
  Bytes good = Decoded(laid.file, &status, &reason);
  ASSERT_EQ(PngStatus::Ok, status);
  EXPECT_EQ(nullptr, reason);
  struct Case {
    const char* type;
    const char* reason;
  } cases[] = {{"IHDR", "wrong CRC of the IHDR chunk"},
               {"PLTE", "wrong CRC of the PLTE chunk"},
               {"IDAT", "wrong CRC of an IDAT chunk"},
               {"IEND", "wrong CRC of the IEND chunk"}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Bytes file = WithWrongCrc(laid, c.type);
    EXPECT_TRUE(Decoded(file, &status, &reason).empty());
    EXPECT_EQ(PngStatus::Corrupt, status);
    ASSERT_NE(nullptr, reason);
    EXPECT_STREQ(c.reason, reason);
    // As a picture: -35 with the reason; inside an icon: -35.
    std::string path = dir.Write("damaged.png", file);
    int width = 0, height = 0, code = 0;
    reason = nullptr;
    EXPECT_EQ(nullptr, ReadPngPicture(path.c_str(), &width, &height, &code, &reason));
    EXPECT_EQ(-35, code);
    EXPECT_STREQ(c.reason, reason);
    Bytes icon = {0, 0, 1, 0, 1, 0, 5, 3, 0, 0, 1, 0, 32, 0};
    PutLe(icon, uint32_t(file.size()), 4);
    PutLe(icon, 22, 4);
    icon.insert(icon.end(), file.begin(), file.end());
    std::string iconPath = dir.Write("damaged.ico", icon);
    int bits = 0;
    HGLOBAL mask = nullptr;
    EXPECT_EQ(nullptr, IcoGetData(iconPath.c_str(), 0, &width, &height, &bits, &code, &mask));
    EXPECT_EQ(-35, code);
  }
}

TEST(PngDamage, AncillaryChunksWithAWrongCrcAreSkipped) {
  Laid laid = PalettePng();
  PngStatus status;
  const char* reason = nullptr;
  Bytes good = Decoded(laid.file, &status, &reason);
  ASSERT_EQ(PngStatus::Ok, status);
  for (const char* type : {"gAMA", "tRNS", "tEXt"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(good, Decoded(WithWrongCrc(laid, type), &status, &reason));
    EXPECT_EQ(PngStatus::Ok, status);
  }
}

// Damage the decoder finds itself carries its own reason; a picture without the
// signature is no PNG (-20), one with it and a broken header is damaged (-35).
TEST(PngDamage, DecoderReasonsAndHeaders) {
  TempDir dir;
  Bytes raw(1 + 4 * 3, 0);
  Bytes file = MakePng(3, 1, 4, Bytes(raw.begin() + 1, raw.end()));
  // A stored block whose NLEN does not complement LEN, with the chunk's CRC fixed.
  size_t idat = 8 + 25;
  Bytes broken = file;
  broken[idat + 8 + 2 + 3] ^= 0xFF;
  uint32_t length = 2 + 5 + 13 + 4;
  uint32_t crc = PngCrc(broken.data() + idat + 4, 4 + length) ^ 0xFFFFFFFFu;
  for (int i = 0; i < 4; i++) broken[idat + 8 + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
  PngStatus status;
  const char* reason = nullptr;
  EXPECT_TRUE(Decoded(broken, &status, &reason).empty());
  EXPECT_EQ(PngStatus::Corrupt, status);
  ASSERT_NE(nullptr, reason);
  EXPECT_STRNE("", reason);

  Bytes badHeader = file;
  badHeader[8 + 8 + 8] = 3;  // depth 3
  Bytes notPng = file;
  notPng[1] = 'X';
  struct Case {
    const char* name;
    Bytes file;
    int status;
  } cases[] = {{"broken stored block", broken, -35},
               {"depth 3", badHeader, -35},
               {"no signature", notPng, -20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.Write("picture.png", c.file);
    int width = 0, height = 0, code = 0;
    EXPECT_EQ(nullptr, ReadPngPicture(path.c_str(), &width, &height, &code));
    EXPECT_EQ(c.status, code);
  }
}

// Every block the decoder asks for, refused in turn: "no memory", whatever reason
// the decoder gives (or none: then its reason is still that of an earlier file,
// here damage it finds before it allocates anything).
TEST(PngDamage, RefusedBlocksAreNoMemory) {
  Bytes rgba;
  for (int i = 0; i < 40 * 30; i++) rgba.insert(rgba.end(), {uint8_t(i), uint8_t(i * 3), 7, 200});
  Bytes file = MakePng(40, 30, 4, rgba);
  Bytes earlier = PalettePng(true).file;
  int failures = SweepAllocationFailures([&] {
    PngPixels pixels;
    const char* reason = nullptr;
    PngStatus earlierStatus;
    EXPECT_TRUE(Decoded(earlier, &earlierStatus, &reason).empty());
    EXPECT_EQ(PngStatus::Corrupt, earlierStatus);
    PngStatus status = DecodePng(file.data(), file.size(), AnyPicture, &pixels, &reason);
    if (status == PngStatus::Ok) return true;
    EXPECT_EQ(PngStatus::OutOfMemory, status) << (reason ? reason : "");
    return false;
  });
  if (CanInjectAllocationFailures()) {
    EXPECT_GT(failures, 1);
  }
}

}  // namespace
