// The library itself and the screen bitmaps it makes: Tolva32's version resource,
// and the GDI calls the thumbnails rely on, which natively are the platform
// layer's and under Wine the real ones, so both must give the same results.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/alloc_sweep.h"
#include "tests/support/binaries.h"
#include "tests/tolva/tolva_support.h"

using namespace rastra_test;
using namespace tolva_test;

namespace {

#ifdef _WIN32
TEST(Tolva32Library, VersionResourceIsOnePointZeroPointZeroPointOne) {
  // Each 32-bit value packs two 16-bit version parts, the higher part first: 0x00010000 is 1.0 and
  // 0x00000001 is 0.1, which together read 1.0.0.1.
  ExpectVersionResource("Tolva32.dll", 0x00010000, 0x00000001);
}
#endif

// A bitmap of the screen's format, filled from a DIB.
class ScreenBitmap {
 public:
  ScreenBitmap(int width, int height) {
    // The screen context is held for the whole life of the object, because SetDIBits and GetDIBits
    // are handed it again through screen().
    screen_ = GetDC(nullptr);
    // A failed creation leaves bitmap_ null and the constructor does not report it, so tests that
    // depend on the bitmap check get() first.
    bitmap_ = CreateCompatibleBitmap(screen_, width, height);
  }
  ~ScreenBitmap() {
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    ReleaseDC(nullptr, screen_);
  }
  HDC screen() const { return screen_; }
  HBITMAP get() const { return bitmap_; }

 private:
  // Both handles belong to this object. Pass it by reference, as SetFromImage takes it: a copy
  // would release the same handles a second time.
  HDC screen_;
  HBITMAP bitmap_;
};

// Returns the number of lines SetDIBits set, 0 on failure. The height goes through UINT, so the
// image must be a bottom-up DIB with a positive biHeight.
int SetFromImage(const ScreenBitmap& bitmap, HGLOBAL image) {
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(image));
  // In a packed DIB the pixels follow the 40-byte header and the colour table, so an 8-bit image
  // needs the table's size added here.
  const BYTE* bits = reinterpret_cast<const BYTE*>(header) + 40 + PaletteSize(header);
  int lines = SetDIBits(bitmap.screen(), bitmap.get(), 0, UINT(header->biHeight), bits,
                        reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS);
  GlobalUnlock(image);
  return lines;
}

TEST(ScreenBitmaps, TakeThePixelsOf24And8BitDibs) {
  // The count is taken before the inner block and compared after it, so that the destructors of
  // every holder and bitmap have run by then.
  LiveCounts before = Live();
  {
    DibHolder image(PatternImage(7, 3));
    ScreenBitmap bitmap(7, 3);
    ASSERT_NE(nullptr, bitmap.get());
    EXPECT_EQ(3, SetFromImage(bitmap, image));
    BitmapPixels shown = ReadBitmap(bitmap.get());
    EXPECT_EQ(7, shown.width);
    EXPECT_EQ(3, shown.height);
    EXPECT_EQ(PatternPixels(7, 3), shown.pixels);

    DibDescription description;
    description.width = 5;
    description.height = 2;
    description.bitCount = 8;
    // With DIB_RGB_COLORS the pixel bytes are indices into this table: index 1 must show as RGB(0,
    // 128, 255).
    description.colours = {RGB(255, 0, 0), RGB(0, 128, 255), RGB(9, 8, 7)};
    description.pixels = {0, 1, 2, 1, 0, 2, 2, 1, 1, 0};
    DibHolder paletted(MakeDib(description));
    ScreenBitmap small(5, 2);
    EXPECT_EQ(2, SetFromImage(small, paletted));
    Pixels colours;
    // The expected picture is looked up by hand, so the first row 0, 1, 2, 1, 0 becomes the
    // table's colours in that order.
    for (uint32_t index : description.pixels) colours.push_back(description.colours[index]);
    EXPECT_EQ(colours, ReadBitmap(small.get()).pixels);
  }
  EXPECT_EQ(before, Live());
}

TEST(ScreenBitmaps, DescribeThemselves) {
  ScreenBitmap bitmap(9, 4);
  ASSERT_NE(nullptr, bitmap.get());
  BITMAP description{};
  // GetObjectA returns the number of bytes it stored, so a full BITMAP is the sign of success.
  ASSERT_EQ(int(sizeof description), GetObjectA(bitmap.get(), sizeof description, &description));
  EXPECT_EQ(9, description.bmWidth);
  EXPECT_EQ(4, description.bmHeight);
  BITMAPINFO info{};
  // Only biSize is set. With biBitCount left at 0 and no pixel buffer, GetDIBits fills in the
  // header alone, which is how the size is asked for.
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  EXPECT_NE(0, GetDIBits(bitmap.screen(), bitmap.get(), 0, 4, nullptr, &info, DIB_RGB_COLORS));
  EXPECT_EQ(9, info.bmiHeader.biWidth);
  EXPECT_EQ(4, info.bmiHeader.biHeight);
}

TEST(ScreenBitmaps, RefuseMissingPixels) {
  ScreenBitmap bitmap(2, 2);
  EXPECT_EQ(0, SetDIBits(bitmap.screen(), bitmap.get(), 0, 2, nullptr, nullptr, DIB_RGB_COLORS));
}

#ifndef _WIN32
// The platform layer: bitmaps are counted objects, a device context lives until
// ReleaseDC, and the bitmap calls take part in fault injection.
TEST(ScreenBitmaps, AreCountedAndCanBeMadeToFail) {
  // Everything below is measured against this count, so objects that already existed do not
  // matter.
  long objects = PlatformTestLiveObjects();
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(objects + 1, PlatformTestLiveObjects());
  EXPECT_FALSE(DeleteObject(screen)) << "a device context goes with ReleaseDC";
  // Armed with 1, the very next bitmap call fails; 0 disarms it again, so the same creation then
  // succeeds.
  PlatformTestFailAllocation(1);
  EXPECT_EQ(nullptr, CreateCompatibleBitmap(screen, 4, 4));
  PlatformTestFailAllocation(0);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
  ASSERT_NE(nullptr, bitmap);
  EXPECT_EQ(OBJ_BITMAP, GetObjectType(bitmap));
  DibHolder image(PatternImage(4, 4));
  // The image is made and locked before the fault is armed, so that the failure falls on SetDIBits
  // itself.
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(image));
  PlatformTestFailAllocation(1);
  EXPECT_EQ(0, SetDIBits(screen, bitmap, 0, 4, reinterpret_cast<BYTE*>(header) + 40,
                         reinterpret_cast<BITMAPINFO*>(header), DIB_RGB_COLORS));
  PlatformTestFailAllocation(0);
  GlobalUnlock(image);
  EXPECT_EQ(Pixels(16, 0), ReadBitmap(bitmap).pixels) << "a failed SetDIBits sets nothing";
  EXPECT_TRUE(DeleteObject(bitmap));
  // The first release ends the context and gives 1; the second finds nothing to release and gives
  // 0.
  EXPECT_EQ(1, ReleaseDC(nullptr, screen));
  EXPECT_EQ(0, ReleaseDC(nullptr, screen));
  // The DIB held by image is still alive here, so this count covers bitmaps and device contexts
  // but not global memory blocks.
  EXPECT_EQ(objects, PlatformTestLiveObjects());
}
#endif

}  // namespace
