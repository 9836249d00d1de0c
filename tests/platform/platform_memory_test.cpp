// Global memory as the libraries rely on it: movable handles that only GlobalLock
// turns into pointers, fixed handles that are their own address, lock counts, and
// reallocation that keeps the contents or fails leaving the block as it was. The
// first group runs against Windows too (Wine), which keeps the native layer honest;
// the second needs the native layer's test controls or its stricter rules.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "include/rastra.h"

#ifndef _WIN32
#include "platform/win32_testing.h"
#endif

namespace {

// Writes byte i as uint8_t(i * 7 + 3) over a block's first `count` bytes.
void Fill(HGLOBAL mem, SIZE_T count) {
  auto* bytes = static_cast<uint8_t*>(GlobalLock(mem));
  ASSERT_NE(nullptr, bytes);
  for (SIZE_T i = 0; i < count; i++) bytes[i] = uint8_t(i * 7 + 3);
  GlobalUnlock(mem);
}

// Whether a block's first `count` bytes are still what Fill wrote.
bool Filled(HGLOBAL mem, SIZE_T count) {
  auto* bytes = static_cast<const uint8_t*>(GlobalLock(mem));
  if (bytes == nullptr) return false;
  bool same = true;
  for (SIZE_T i = 0; i < count && same; i++) same = bytes[i] == uint8_t(i * 7 + 3);
  GlobalUnlock(mem);
  return same;
}

TEST(PlatformMemory, AMovableHandleIsNotItsAddress) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 64);
  ASSERT_NE(nullptr, mem);
  void* data = GlobalLock(mem);
  ASSERT_NE(nullptr, data);
  EXPECT_NE(static_cast<void*>(mem), data);
  EXPECT_EQ(mem, GlobalHandle(data));
  GlobalUnlock(mem);
  EXPECT_EQ(nullptr, GlobalFree(mem));
}

TEST(PlatformMemory, AFixedHandleIsItsOwnAddress) {
  for (UINT flags : {UINT(GMEM_FIXED), UINT(GPTR)}) {
    SCOPED_TRACE(flags);
    HGLOBAL mem = GlobalAlloc(flags, 32);
    ASSERT_NE(nullptr, mem);
    EXPECT_EQ(static_cast<void*>(mem), GlobalLock(mem));
    GlobalUnlock(mem);
    if (flags & GMEM_ZEROINIT) {
      auto* bytes = static_cast<const uint8_t*>(static_cast<void*>(mem));
      EXPECT_EQ(std::vector<uint8_t>(32, 0), std::vector<uint8_t>(bytes, bytes + 32));
    }
    EXPECT_EQ(nullptr, GlobalFree(mem));
  }
}

TEST(PlatformMemory, LocksOfAMovableBlockAreCounted) {
  HGLOBAL mem = GlobalAlloc(GHND, 16);
  ASSERT_NE(nullptr, mem);
  EXPECT_EQ(0u, GlobalFlags(mem) & GMEM_LOCKCOUNT);
  void* first = GlobalLock(mem);
  EXPECT_EQ(first, GlobalLock(mem));
  EXPECT_EQ(2u, GlobalFlags(mem) & GMEM_LOCKCOUNT);
  EXPECT_TRUE(GlobalUnlock(mem));   // still locked once
  EXPECT_FALSE(GlobalUnlock(mem));  // now unlocked
  EXPECT_EQ(0u, GlobalFlags(mem) & GMEM_LOCKCOUNT);
  EXPECT_EQ(nullptr, GlobalFree(mem));
}

TEST(PlatformMemory, GlobalSizeIsTheSizeAskedFor) {
  for (SIZE_T bytes : {SIZE_T(1), SIZE_T(40), SIZE_T(4097), SIZE_T(1) << 20}) {
    SCOPED_TRACE(bytes);
    for (UINT flags : {UINT(GMEM_FIXED), UINT(GMEM_MOVEABLE)}) {
      HGLOBAL mem = GlobalAlloc(flags, bytes);
      ASSERT_NE(nullptr, mem);
      EXPECT_EQ(bytes, GlobalSize(mem));
      GlobalFree(mem);
    }
  }
}

TEST(PlatformMemory, ReallocatingAMovableBlockKeepsItsHandleAndContents) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 100);
  ASSERT_NE(nullptr, mem);
  Fill(mem, 100);
  // Growing far beyond the first size is what forces the data to move.
  HGLOBAL grown = GlobalReAlloc(mem, 1 << 20, GMEM_MOVEABLE);
  ASSERT_EQ(mem, grown);
  EXPECT_EQ(SIZE_T(1) << 20, GlobalSize(mem));
  EXPECT_TRUE(Filled(mem, 100));
  HGLOBAL shrunk = GlobalReAlloc(mem, 10, GMEM_MOVEABLE);
  ASSERT_EQ(mem, shrunk);
  EXPECT_EQ(10u, GlobalSize(mem));
  EXPECT_TRUE(Filled(mem, 10));
  EXPECT_EQ(nullptr, GlobalFree(mem));
}

// A locked block's pointer is in use: without GMEM_MOVEABLE the block grows where it
// is or not at all, and the pointer stays good either way.
TEST(PlatformMemory, ALockedMovableBlockStaysUnderItsPointer) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 100);
  ASSERT_NE(nullptr, mem);
  Fill(mem, 100);
  void* locked = GlobalLock(mem);
  HGLOBAL grown = GlobalReAlloc(mem, 1 << 20, 0);
  if (grown == nullptr) {
    EXPECT_EQ(100u, GlobalSize(mem));
  } else {
    EXPECT_EQ(mem, grown);
  }
  EXPECT_EQ(locked, GlobalLock(mem));
  GlobalUnlock(mem);
  GlobalUnlock(mem);
  EXPECT_TRUE(Filled(mem, 100));
  GlobalFree(mem);
}

TEST(PlatformMemory, ReallocatingAFixedBlockItMayMoveGivesTheNewAddress) {
  HGLOBAL mem = GlobalAlloc(GMEM_FIXED, 100);
  ASSERT_NE(nullptr, mem);
  Fill(mem, 100);
  HGLOBAL moved = GlobalReAlloc(mem, 1 << 20, GMEM_MOVEABLE);
  ASSERT_NE(nullptr, moved);
  EXPECT_EQ(static_cast<void*>(moved), GlobalLock(moved));
  GlobalUnlock(moved);
  EXPECT_EQ(SIZE_T(1) << 20, GlobalSize(moved));
  EXPECT_TRUE(Filled(moved, 100));
  EXPECT_EQ(nullptr, GlobalFree(moved));
}

TEST(PlatformMemory, ZeroInitialisedGrowthClearsOnlyTheNewBytes) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(nullptr, mem);
  Fill(mem, 8);
  ASSERT_EQ(mem, GlobalReAlloc(mem, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT));
  EXPECT_TRUE(Filled(mem, 8));
  auto* bytes = static_cast<const uint8_t*>(GlobalLock(mem));
  EXPECT_EQ(std::vector<uint8_t>(4096 - 8, 0), std::vector<uint8_t>(bytes + 8, bytes + 4096));
  GlobalUnlock(mem);
  GlobalFree(mem);
}

// A 32-bit process cannot have a block of 2 GiB; asking fails cleanly, and a block
// that cannot grow that far keeps its size and contents.
TEST(PlatformMemory, BlocksOf2GiBAreRefused) {
  const SIZE_T kTooLarge = SIZE_T(0x80000000u);
  EXPECT_EQ(nullptr, GlobalAlloc(GMEM_MOVEABLE, kTooLarge));
  EXPECT_EQ(nullptr, GlobalAlloc(GMEM_FIXED, kTooLarge));
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 64);
  ASSERT_NE(nullptr, mem);
  Fill(mem, 64);
  EXPECT_EQ(nullptr, GlobalReAlloc(mem, kTooLarge, GMEM_MOVEABLE));
  EXPECT_EQ(64u, GlobalSize(mem));
  EXPECT_TRUE(Filled(mem, 64));
  EXPECT_EQ(nullptr, GlobalFree(mem));
}

TEST(PlatformMemory, ANullHandleGivesNothing) {
  EXPECT_EQ(nullptr, GlobalLock(nullptr));
  EXPECT_EQ(0u, GlobalSize(nullptr));
}

#ifndef _WIN32

// The native layer's own rules, and its test controls.
class NativeMemory : public ::testing::Test {
 protected:
  void TearDown() override { PlatformTestFailAllocation(0); }
};

TEST_F(NativeMemory, MovableHandlesAreTokensNoAllocatorGives) {
  HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 8), b = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_NE(a, b);
  // No memory lies behind a token: reading through one by mistake faults at once.
  EXPECT_TRUE(IsBadReadPtr(a, 1));
  EXPECT_TRUE(IsBadReadPtr(b, 1));
  GlobalFree(a);
  GlobalFree(b);
}

TEST_F(NativeMemory, LockCountsAreKeptForMovableBlocksOnly) {
  HGLOBAL movable = GlobalAlloc(GMEM_MOVEABLE, 8), fixed = GlobalAlloc(GMEM_FIXED, 8);
  GlobalLock(movable);
  GlobalLock(movable);
  GlobalLock(fixed);
  EXPECT_EQ(2u, PlatformTestLockCount(movable));
  EXPECT_EQ(0u, PlatformTestLockCount(fixed));
  EXPECT_FALSE(GlobalUnlock(fixed));
  GlobalUnlock(movable);
  GlobalUnlock(movable);
  EXPECT_EQ(0u, PlatformTestLockCount(movable));
  EXPECT_FALSE(GlobalUnlock(movable));  // an unlocked block stays at 0
  EXPECT_EQ(0u, PlatformTestLockCount(movable));
  GlobalFree(movable);
  GlobalFree(fixed);
}

TEST_F(NativeMemory, AFixedBlockMayNotMoveUnlessAllowed) {
  HGLOBAL mem = GlobalAlloc(GMEM_FIXED, 100);
  ASSERT_NE(nullptr, mem);
  Fill(mem, 100);
  EXPECT_EQ(nullptr, GlobalReAlloc(mem, 1 << 20, 0));
  EXPECT_EQ(100u, GlobalSize(mem));
  EXPECT_TRUE(Filled(mem, 100));
  // Shrinking never needs a move.
  HGLOBAL shrunk = GlobalReAlloc(mem, 50, 0);
  ASSERT_NE(nullptr, shrunk);
  EXPECT_EQ(50u, GlobalSize(shrunk));
  EXPECT_TRUE(Filled(shrunk, 50));
  GlobalFree(shrunk);
}

TEST_F(NativeMemory, FreedAndUnknownHandlesGiveNull) {
  long live = PlatformTestLiveBlocks();
  HGLOBAL movable = GlobalAlloc(GMEM_MOVEABLE, 8), fixed = GlobalAlloc(GMEM_FIXED, 8);
  EXPECT_EQ(live + 2, PlatformTestLiveBlocks());
  EXPECT_EQ(nullptr, GlobalFree(movable));
  EXPECT_EQ(nullptr, GlobalFree(fixed));
  EXPECT_EQ(live, PlatformTestLiveBlocks());
  int local = 0;
  HGLOBAL unknown = reinterpret_cast<HGLOBAL>(&local);
  for (HGLOBAL gone : {movable, fixed, unknown}) {
    EXPECT_EQ(nullptr, GlobalLock(gone));
    EXPECT_EQ(0u, GlobalSize(gone));
    EXPECT_EQ(nullptr, GlobalReAlloc(gone, 16, GMEM_MOVEABLE));
    EXPECT_FALSE(GlobalUnlock(gone));
    EXPECT_EQ(UINT(GMEM_INVALID_HANDLE), GlobalFlags(gone));
    EXPECT_EQ(gone, GlobalFree(gone));  // a failed free hands the handle back
  }
  EXPECT_EQ(live, PlatformTestLiveBlocks());
}

TEST_F(NativeMemory, TheNthAllocationFailsAndIsCounted) {
  long live = PlatformTestLiveBlocks();
  PlatformTestFailAllocation(3);
  HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 8);
  HGLOBAL second = LocalAlloc(LMEM_FIXED, 8);
  HGLOBAL third = GlobalAlloc(GMEM_FIXED, 8);
  HGLOBAL fourth = GlobalAlloc(GMEM_MOVEABLE, 8);
  EXPECT_NE(nullptr, first);
  EXPECT_NE(nullptr, second);
  EXPECT_EQ(nullptr, third);
  EXPECT_NE(nullptr, fourth);
  EXPECT_EQ(4, PlatformTestAllocationAttempts());
  EXPECT_EQ(live + 3, PlatformTestLiveBlocks());
  for (HGLOBAL mem : {first, second, fourth}) GlobalFree(mem);
  EXPECT_EQ(live, PlatformTestLiveBlocks());
}

TEST_F(NativeMemory, AFailedReallocationLeavesTheBlockAsItWas) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 32);
  ASSERT_NE(nullptr, mem);
  Fill(mem, 32);
  PlatformTestFailAllocation(1);
  EXPECT_EQ(nullptr, GlobalReAlloc(mem, 1 << 20, GMEM_MOVEABLE));
  EXPECT_EQ(1, PlatformTestAllocationAttempts());
  PlatformTestFailAllocation(0);
  EXPECT_EQ(32u, GlobalSize(mem));
  EXPECT_TRUE(Filled(mem, 32));
  GlobalFree(mem);
}

TEST_F(NativeMemory, InjectionOffAllocatesAgainAndCountsNothing) {
  PlatformTestFailAllocation(1);
  PlatformTestFailAllocation(0);
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 8);
  EXPECT_NE(nullptr, mem);
  EXPECT_EQ(0, PlatformTestAllocationAttempts());
  GlobalFree(mem);
}

TEST_F(NativeMemory, GdiObjectsAreCountedWhileAlive) {
  long objects = PlatformTestLiveObjects();
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
  ReleaseDC(nullptr, screen);
  ASSERT_NE(nullptr, bitmap);
  EXPECT_EQ(objects + 1, PlatformTestLiveObjects());
  DeleteObject(bitmap);
  EXPECT_EQ(objects, PlatformTestLiveObjects());
}

#else

TEST(NativeMemory, SkippedOnWindows) {
  GTEST_SKIP() << "the native platform layer's rules and test controls: native builds only";
}

#endif

}  // namespace
