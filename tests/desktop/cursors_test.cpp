// The cursor table and the resources behind it.
#include <stdint.h>
#include <string.h>

#include <set>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include "tests/desktop/desktop_support.h"

namespace {

TEST(Cursors, IndicesOutsideTheTableGiveNoCursor) {
  for (int index : {-1, 4, -100000, 100000}) {
    EXPECT_EQ(Tolva_GetHCursor(index), nullptr) << index;
  }
}

TEST(Cursors, FourDistinctCursorsAreLoadedAtAttach) {
  std::set<HCURSOR> cursors;
  for (int index = 0; index < TOLVA_CURSOR_COUNT; ++index) {
    HCURSOR cursor = Tolva_GetHCursor(index);
    ASSERT_NE(cursor, nullptr) << index;
    EXPECT_EQ(Tolva_GetHCursor(index), cursor) << "the table keeps its handles";
    cursors.insert(cursor);
  }
  EXPECT_EQ(cursors.size(), size_t(TOLVA_CURSOR_COUNT));
}

// The library's module handle: natively its load address, which the attach
// step used as its instance.
HMODULE Tolva() {
#ifdef _WIN32
  return GetModuleHandleA("Tolva32.dll");
#else
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&Tolva_GetHCursor), &info) == 0) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
#endif
}

// Index i is the cursor of resource 101 + i: a shared cursor, so loading the
// resource again gives the same handle.
TEST(Cursors, IndexZeroIsResource101AndSoOn) {
  ASSERT_NE(Tolva(), nullptr);
  for (int index = 0; index < TOLVA_CURSOR_COUNT; ++index) {
    EXPECT_EQ(Tolva_GetHCursor(index),
              LoadCursorA(Tolva(), MAKEINTRESOURCEA(TOLVA_CURSOR_FIRST + index)))
        << index;
  }
}

#ifdef _WIN32

// Width and height of an icon or cursor as the system made it.
void ExpectIconGeometry(HICON icon, int size, bool isIcon, int xHotspot, int yHotspot) {
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  EXPECT_EQ(bool(info.fIcon), isIcon);
  EXPECT_EQ(int(info.xHotspot), xHotspot);
  EXPECT_EQ(int(info.yHotspot), yHotspot);
  BITMAP mask{};
  ASSERT_NE(GetObjectA(info.hbmMask, sizeof mask, &mask), 0);
  EXPECT_EQ(mask.bmWidth, size);
  if (info.hbmColor != nullptr) {
    BITMAP colour{};
    ASSERT_NE(GetObjectA(info.hbmColor, sizeof colour, &colour), 0);
    EXPECT_EQ(colour.bmWidth, size);
    EXPECT_EQ(colour.bmHeight, size);
    EXPECT_EQ(mask.bmHeight, size);
    DeleteObject(info.hbmColor);
  } else {
    EXPECT_EQ(mask.bmHeight, 2 * size);  // monochrome: AND and XOR masks stacked
  }
  DeleteObject(info.hbmMask);
}

TEST(Cursors, AreThirtyTwoPixelsWithTheirHotSpotAt11_9) {
  for (int index = 0; index < TOLVA_CURSOR_COUNT; ++index) {
    SCOPED_TRACE(index);
    ExpectIconGeometry(Tolva_GetHCursor(index), 32, false, 11, 9);
  }
}

#pragma pack(push, 2)
// An entry of a cursor group resource: the image's size (its height counting
// the AND mask's rows too), planes, bits per pixel, bytes and resource id.
struct GroupCursorEntry {
  WORD width, height, planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

const BYTE* ResourceData(int id, int type, DWORD* size) {
  HRSRC found = FindResourceA(Tolva(), MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(type));
  if (found == nullptr) return nullptr;
  *size = SizeofResource(Tolva(), found);
  return static_cast<const BYTE*>(LockResource(LoadResource(Tolva(), found)));
}

// Each cursor group holds one image: its hot spot, then a 16-colour image of
// 32 x 32.
TEST(Cursors, ResourcesAreSixteenColourImages) {
  for (int id = TOLVA_CURSOR_FIRST; id < TOLVA_CURSOR_FIRST + TOLVA_CURSOR_COUNT; ++id) {
    SCOPED_TRACE(id);
    DWORD size = 0;
    const BYTE* group = ResourceData(id, 12, &size);  // RT_GROUP_CURSOR
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(size, DWORD(6 + sizeof(GroupCursorEntry)));
    WORD directory[3];
    memcpy(directory, group, sizeof directory);
    EXPECT_EQ(directory[1], 2);  // cursors
    ASSERT_EQ(directory[2], 1);
    GroupCursorEntry entry;
    memcpy(&entry, group + 6, sizeof entry);
    EXPECT_EQ(entry.width, 32);
    EXPECT_EQ(entry.height, 64);
    // windres writes 1 as the group entry's bit count of every cursor; the
    // image's own header below holds the depth.

    const BYTE* image = ResourceData(entry.id, 1, &size);  // RT_CURSOR
    ASSERT_NE(image, nullptr);
    ASSERT_GE(size, DWORD(4 + sizeof(BITMAPINFOHEADER)));
    WORD hotspot[2];
    memcpy(hotspot, image, sizeof hotspot);
    EXPECT_EQ(hotspot[0], 11);
    EXPECT_EQ(hotspot[1], 9);
    BITMAPINFOHEADER header;
    memcpy(&header, image + 4, sizeof header);
    EXPECT_EQ(header.biWidth, 32);
    EXPECT_EQ(header.biHeight, 64);
    EXPECT_EQ(header.biBitCount, 4);
  }
}

#pragma pack(push, 2)
struct GroupIconEntry {
  BYTE width, height, colourCount, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST(Icons, EachGroupHoldsThreeImagesOfTheFixedSizesAndDepths) {
  struct Image {
    int size, colourCount, bitCount;
  };
  const Image expected[] = {{32, 16, 4}, {48, 0, 8}, {16, 16, 4}};
  for (int id = TOLVA_ICON_FIRST; id < TOLVA_ICON_FIRST + TOLVA_ICON_COUNT; ++id) {
    SCOPED_TRACE(id);
    DWORD size = 0;
    const BYTE* data = ResourceData(id, 14, &size);  // RT_GROUP_ICON
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(size, DWORD(6 + 3 * sizeof(GroupIconEntry)));
    WORD directory[3];
    memcpy(directory, data, sizeof directory);
    EXPECT_EQ(directory[1], 1);  // icons
    ASSERT_EQ(directory[2], 3);
    for (int i = 0; i < 3; ++i) {
      GroupIconEntry entry;
      memcpy(&entry, data + 6 + i * sizeof entry, sizeof entry);
      EXPECT_EQ(entry.width, expected[i].size);
      EXPECT_EQ(entry.height, expected[i].size);
      EXPECT_EQ(entry.colourCount, expected[i].colourCount);
      EXPECT_EQ(entry.bitCount, expected[i].bitCount);
    }
    for (const Image& image : expected) {
      HICON icon = static_cast<HICON>(
          LoadImageA(Tolva(), MAKEINTRESOURCEA(id), IMAGE_ICON, image.size, image.size, 0));
      ASSERT_NE(icon, nullptr) << image.size;
      ExpectIconGeometry(icon, image.size, true, image.size / 2, image.size / 2);
      DestroyIcon(icon);
    }
  }
}

#else

// Natively the attach step described the cursors to the platform, which keeps
// their geometry.
TEST(Cursors, AreThirtyTwoPixelsSixteenColoursWithTheirHotSpotAt11_9) {
  for (int index = 0; index < TOLVA_CURSOR_COUNT; ++index) {
    int width = 0, height = 0, bits = 0, x = 0, y = 0;
    ASSERT_TRUE(PlatformTestCursorInfo(Tolva_GetHCursor(index), &width, &height, &bits, &x, &y));
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);
    EXPECT_EQ(bits, 4);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 9);
  }
}

#endif

}  // namespace
