// The Photo CD reader through its export, over the stand-in for the Photo CD
// access library (tests/files/pcdlib): the calls it makes and their arguments,
// every row of its failure table, and that the library is released each time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/support/alloc_sweep.h"
#include "tests/support/binaries.h"
#include "tests/support/dib_builder.h"
#include "tests/support/files.h"

#include <limits.h>

#ifndef _WIN32
#include <dlfcn.h>
#include <unistd.h>

#include "platform/win32_testing.h"
#endif

using namespace rastra_test;

namespace {

std::string VariantFolder(const std::string& variant) {
#ifdef _WIN32
  return ProgramDirectory() + "pcdlib\\" + variant;
#else
  return ProgramDirectory() + "pcdlib/" + variant;
#endif
}

// Points the loader at one folder of stand-ins (or at a folder without any).
void SearchFolder(const std::string& variant) {
#ifdef _WIN32
  SetDllDirectoryA(VariantFolder(variant).c_str());
#else
  // The last argument makes setenv replace a value that is already set, so a second StandIn can
  // switch to another variant.
  setenv("RASTRA_DLL_PATH", VariantFolder(variant).c_str(), 1);
#endif
}

// The search folder is process-wide, so it has to be cleared after use or it would steer library
// loads in later tests.
void ForgetFolder() {
#ifdef _WIN32
  SetDllDirectoryA(nullptr);
#else
  unsetenv("RASTRA_DLL_PATH");
#endif
}

// Whether PCDLIB32.DLL is loaded in the process now.
bool LibraryLoaded(const std::string& variant) {
#ifdef _WIN32
  (void)variant;
  return GetModuleHandleA("PCDLIB32.DLL") != nullptr;
#else
  // RTLD_NOLOAD gives a handle only if the object is already in the process, so asking does not
  // load it. A handle that is given counts as a new reference, which the dlclose below returns;
  // without that the check itself would keep the library loaded.
  void* module =
      dlopen((VariantFolder(variant) + "/libpcdlib32.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module != nullptr) dlclose(module);
  return module != nullptr;
#endif
}

// Proc must match the export's real signature, WINAPI included, because the casts check nothing. A
// name the module does not export gives a null pointer.
template <typename Proc>
Proc Bind(HMODULE module, const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// One variant of the stand-in, kept loaded by the test so that its controls and
// log outlive each PcdRead (which loads and releases it again).
class StandIn {
 public:
  explicit StandIn(const std::string& variant) {
    SearchFolder(variant);
    module_ = LoadLibraryA("PCDLIB32.DLL");
    // The control pointers stay null after a failed load, so a test must assert ok() before it
    // uses a control. The destructor still restores the search folder.
    if (module_ == nullptr) return;
    reset_ = Bind<void(WINAPI*)()>(module_, "PCDstubReset");
    failAt_ = Bind<void(WINAPI*)(LPCSTR)>(module_, "PCDstubFailAt");
    deliver_ = Bind<void(WINAPI*)(int)>(module_, "PCDstubDeliver");
    rotation_ = Bind<void(WINAPI*)(DWORD)>(module_, "PCDstubSetRotation");
    log_ = Bind<LPCSTR(WINAPI*)()>(module_, "PCDstubLog");
    openImages_ = Bind<int(WINAPI*)()>(module_, "PCDstubOpenImages");
    // Starts each test from rotation 2, no failure and an empty log, even if the library was still
    // loaded with state from earlier.
    reset_();
  }
  // Gives back the test's own reference. If PcdRead has released its references too, the library
  // leaves the process here, which LibraryLoaded can then confirm.
  ~StandIn() {
    if (module_ != nullptr) FreeLibrary(module_);
    ForgetFolder();
  }
  bool ok() const { return module_ != nullptr; }
  void FailAt(const char* function) const { failAt_(function); }
  // 1: a block holding only the image's header; 2: success without a handle.
  void Deliver(int kind) const { deliver_(kind); }
  void SetRotation(DWORD rotation) const { rotation_(rotation); }
  std::string Log() const { return log_(); }
  int OpenImages() const { return openImages_(); }

 private:
  HMODULE module_ = nullptr;
  void(WINAPI* reset_)() = nullptr;
  void(WINAPI* failAt_)(LPCSTR) = nullptr;
  void(WINAPI* deliver_)(int) = nullptr;
  void(WINAPI* rotation_)(DWORD) = nullptr;
  LPCSTR(WINAPI* log_)() = nullptr;
  int(WINAPI* openImages_)() = nullptr;
};

struct Result {
  HGLOBAL dib;
  // -7 is neither a size nor a status these tests expect, so a field that still holds it was not
  // written by PcdRead.
  int width = -7, height = -7, status = -7;
};

// Counts across reads, so a test sets it to 0 before it reads.
int progressCalls = 0;
short WINAPI CountProgress(short, LONG) {
  progressCalls++;
  return 0;
}

FARPROC ProgressRoutine() {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&CountProgress));
}

class PcdReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Path("IMG0001.PCD");
    WriteFileBytes(path_, std::vector<uint8_t>(64, 0));
  }
  // The caller owns the handle in the result and must free it, usually through a DibHolder.
  Result Read(int resolution = 3, FARPROC progress = nullptr) {
    Result r;
    r.dib = PcdRead(path_.c_str(), resolution, progress, &r.width, &r.height, &r.status);
    return r;
  }
  // The log of a whole successful read without a progress routine.
  std::string FullLog(int resolution, DWORD rotation = 2) const {
    return "PCDopen(" + path_ + ") PCDreadImageInfo() PCDgetRotation() PCDsetTransform(" +
           std::to_string(rotation) + ") PCDsetResolution(" + std::to_string(resolution) +
           ") PCDloadImage(0,null) PCDclose()";
  }
  TempDir dir_;
  std::string path_;
};

}  // namespace

TEST_F(PcdReadTest, DeliversTheLibrarysImageAndReleasesTheLibrary) {
  {
    // The inner block ends StandIn's life before the check below; its own reference would
    // otherwise keep the library loaded.
    StandIn stub("full");
    ASSERT_TRUE(stub.ok());
    // A value other than the default 2 shows that the reported rotation really travels into the
    // transform and the red samples.
    stub.SetRotation(90);
    Result r = Read(3);
    DibHolder dib(r.dib);
    ASSERT_NE(nullptr, dib.get());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(6, r.width);  // the stand-in's image at resolution 3
    EXPECT_EQ(5, r.height);
    EXPECT_EQ(FullLog(3, 90), stub.Log());
    EXPECT_EQ(0, stub.OpenImages());
    // Pixel (x, y) is blue 40x, green 40y, red the transform passed.
    COLORREF colour = 0;
    // Row 4 is the bottom row of five, so green is 40 x 4 = 160 and blue is 40 x 2 = 80. An image
    // read upside down would give green 0.
    ASSERT_EQ(0, DibGetPixelColor(dib, 2, 4, &colour));
    EXPECT_EQ(RGB(90, 160, 80), colour);
  }
  EXPECT_FALSE(LibraryLoaded("full")) << "PcdRead kept a reference to the library";
}

TEST_F(PcdReadTest, ResolutionCodesOutside0To5ArePassedOnAs3) {
  for (int code : {0, 1, 2, 3, 4, 5, 6, -1, 100, INT_MIN, INT_MAX}) {
    StandIn stub("full");  // a fresh log for each code
    ASSERT_TRUE(stub.ok());
    int passed = code >= 0 && code <= 5 ? code : 3;
    Result r = Read(code);
    DibHolder dib(r.dib);
    EXPECT_EQ(0, r.status) << code;
    EXPECT_EQ(FullLog(passed), stub.Log()) << code;
    // The width confirms which code took effect: 5 gives 8 pixels, while 6 falls back to 3 and
    // gives 6.
    EXPECT_EQ(3 + passed, r.width) << code;
  }
}

TEST_F(PcdReadTest, ProgressRoutineIsHandedToTheLibrary) {
  StandIn stub("full");
  ASSERT_TRUE(stub.ok());
  progressCalls = 0;
  Result r = Read(3, ProgressRoutine());
  DibHolder dib(r.dib);
  ASSERT_NE(nullptr, dib.get());
  EXPECT_EQ("PCDopen(" + path_ +
                ") PCDreadImageInfo() PCDsetProgress(routine,0) PCDgetRotation() "
                "PCDsetTransform(2) PCDsetResolution(3) PCDloadImage(0,null) PCDclose()",
            stub.Log());
  EXPECT_EQ(1, progressCalls);
}

struct FailureCase {
  const char* function;
  int status;
  bool closed;  // PCDclose called after the failure
};

// Lets GoogleTest print a failing case by its function name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.function; }

class PcdReadFailures : public PcdReadTest, public ::testing::WithParamInterface<FailureCase> {};

// The read passes a progress routine because PCDsetProgress is not called without one, and its row
// in the table would then test nothing.
TEST_P(PcdReadFailures, GiveTheStatusCloseTheImageAndFreeEverything) {
  const FailureCase& c = GetParam();
  StandIn stub("full");
  ASSERT_TRUE(stub.ok());
  stub.FailAt(c.function);
  long blocks = LiveBlockCount();
  Result r = Read(3, ProgressRoutine());
  EXPECT_EQ(nullptr, r.dib);
  EXPECT_EQ(c.status, r.status);
  EXPECT_EQ(-7, r.width);
  EXPECT_EQ(-7, r.height);
  std::string log = stub.Log();
  std::string last = std::string(c.function) + "(";
  // Shows that the read got as far as the failing function, so the status comes from that step and
  // not an earlier one.
  EXPECT_NE(std::string::npos, log.find(last)) << log;
  EXPECT_EQ(c.closed, log.find("PCDclose()") != std::string::npos) << log;
  EXPECT_EQ(0, stub.OpenImages());
  // Matters most in the PCDclose row: PCDloadImage has already delivered its block by then, and
  // PcdRead has to free it before returning null.
  EXPECT_EQ(blocks, LiveBlockCount()) << "an image delivered before the failure was not freed";
}

// PCDgetRotation has no row because its failure does not stop a read; FailedRotationQueryIsIgnored
// covers it.
INSTANTIATE_TEST_SUITE_P(Steps, PcdReadFailures,
                         ::testing::Values(FailureCase{"PCDopen", -2, false},
                                           FailureCase{"PCDreadImageInfo", -4, true},
                                           FailureCase{"PCDsetProgress", -1, true},
                                           FailureCase{"PCDsetTransform", -1, true},
                                           FailureCase{"PCDsetResolution", -1, true},
                                           FailureCase{"PCDloadImage", -3, true},
                                           FailureCase{"PCDclose", -1, true}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.function);
                         });

TEST_F(PcdReadTest, FailedRotationQueryIsIgnored) {
  StandIn stub("full");
  ASSERT_TRUE(stub.ok());
  stub.FailAt("PCDgetRotation");
  Result r = Read(3);
  DibHolder dib(r.dib);
  EXPECT_EQ(0, r.status);
  EXPECT_NE(nullptr, dib.get());
  EXPECT_EQ(FullLog(3, 0), stub.Log());  // the rotation starts at 0
}

TEST_F(PcdReadTest, OpenFailsForAMissingFile) {
  StandIn stub("full");
  ASSERT_TRUE(stub.ok());
  Result r;
  r.dib = PcdRead(dir_.Path("none.pcd").c_str(), 3, nullptr, &r.width, &r.height, &r.status);
  EXPECT_EQ(nullptr, r.dib);
  EXPECT_EQ(-2, r.status);
}

TEST_F(PcdReadTest, ImageThatIsNotAWholeDibIsRefused) {
  // Kind 1 gives a 40-byte block whose header declares 6 x 5 pixels at 24 bits, which needs 5 rows
  // of 20 bytes more. Kind 2 reports success but leaves the handle null. Both end in -3, the
  // status of a failed PCDloadImage.
  for (int kind : {1, 2}) {
    StandIn stub("full");
    ASSERT_TRUE(stub.ok());
    stub.Deliver(kind);
    long blocks = LiveBlockCount();
    Result r = Read(3);
    EXPECT_EQ(nullptr, r.dib) << kind;
    EXPECT_EQ(-3, r.status) << kind;
    EXPECT_EQ(-7, r.width) << kind;
    EXPECT_EQ(blocks, LiveBlockCount()) << kind;
    EXPECT_EQ(0, stub.OpenImages()) << kind;
  }
}

class PcdReadMissingFunction : public PcdReadTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(PcdReadMissingFunction, GivesMinusOneAndCallsNothing) {
  // The variant folders are named after the function they lack, such as "no-PCDopen".
  StandIn stub(std::string("no-") + GetParam());
  ASSERT_TRUE(stub.ok());
  Result r = Read(3);
  EXPECT_EQ(nullptr, r.dib);
  EXPECT_EQ(-1, r.status);
  // An empty log shows that the functions are all looked up before the first call, so no image is
  // opened when, say, PCDclose is absent. PCDsetProgress is required as well, although this read
  // passes no routine.
  EXPECT_EQ("", stub.Log());
}

INSTANTIATE_TEST_SUITE_P(Functions, PcdReadMissingFunction,
                         ::testing::Values("PCDopen", "PCDclose", "PCDreadImageInfo",
                                           "PCDloadImage", "PCDsetProgress", "PCDsetResolution",
                                           "PCDsetTransform", "PCDgetRotation"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

TEST_F(PcdReadTest, MissingLibrary) {
  // StandIn is not used here because there is no library to hold, so the test must call
  // ForgetFolder itself.
  SearchFolder("absent");
  Result r = Read(3);
  EXPECT_EQ(nullptr, r.dib);
  EXPECT_EQ(-1, r.status);
  EXPECT_EQ(-7, r.width);
  // With every out pointer null: no handle, nothing written, no crash.
  EXPECT_EQ(nullptr, PcdRead(path_.c_str(), 3, nullptr, nullptr, nullptr, nullptr));
  ForgetFolder();
}

TEST_F(PcdReadTest, NullOutPointersOnSuccess) {
  StandIn stub("full");
  ASSERT_TRUE(stub.ok());
  DibHolder dib(PcdRead(path_.c_str(), 0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_NE(nullptr, dib.get());
}

TEST_F(PcdReadTest, TheCatalogsCallResolution3WithoutProgress) {
  StandIn stub("full");
  ASSERT_TRUE(stub.ok());
  // Starts status at 1 so that the 0 expected below must have been written by PcdRead.
  int width = 0, height = 0, status = 1;
  DibHolder dib(PcdRead(path_.c_str(), 3, nullptr, &width, &height, &status));
  ASSERT_NE(nullptr, dib.get());
  EXPECT_EQ(0, status);
  EXPECT_EQ(24, DibQueryBitCount(dib));
  EXPECT_EQ(std::string::npos, stub.Log().find("PCDsetProgress"));
}

TEST_F(PcdReadTest, AllocationFailuresInTheLibraryFreeEverything) {
  if (!CanInjectAllocationFailures()) GTEST_SKIP() << "no fault injection on this target";
  StandIn stub("full");
  ASSERT_TRUE(stub.ok());
  // The callback returns false for a read that an injected failure stopped and true for one that
  // succeeded. It frees the delivered image itself, as no DibHolder owns it.
  int failures = SweepAllocationFailures([&] {
    Result r = Read(3);
    if (r.dib == nullptr) {
      EXPECT_EQ(-3, r.status);  // the stand-in's PCDloadImage could not allocate
      EXPECT_EQ(0, stub.OpenImages());
      return false;
    }
    GlobalFree(r.dib);
    return true;
  });
  // At least one read must have failed, or the sweep would have passed without testing the failure
  // path.
  EXPECT_GE(failures, 1);
}

#ifndef _WIN32
// The native loader's mapping of Windows library names to shared objects.
TEST(PlatformLoader, MapsWindowsNamesToSharedObjectsNativeOnly) {
  SearchFolder("full");
  // The names differ in case, in having an extension and in carrying a Windows directory, yet each
  // must lead to the same shared object.
  for (const char* name :
       {"PCDLIB32.DLL", "pcdlib32", "PcdLib32.dll", "C:\\Windows\\PCDLIB32.DLL"}) {
    HMODULE module = LoadLibraryA(name);
    EXPECT_NE(nullptr, module) << name;
    if (module == nullptr) continue;
    EXPECT_NE(nullptr, GetProcAddress(module, "PCDopen")) << name;
    EXPECT_EQ(nullptr, GetProcAddress(module, "PCDnothing")) << name;
    EXPECT_TRUE(FreeLibrary(module));
  }
  // A directory given in the name is searched first.
  ForgetFolder();
  // With the search folder cleared, only the directory in the name can lead to the library. The
  // variant identifies itself: it lacks PCDopen but still exports PCDclose.
  HMODULE module = LoadLibraryA((VariantFolder("no-PCDopen") + "\\PCDLIB32.DLL").c_str());
  ASSERT_NE(nullptr, module);
  EXPECT_EQ(nullptr, GetProcAddress(module, "PCDopen"));
  EXPECT_NE(nullptr, GetProcAddress(module, "PCDclose"));
  FreeLibrary(module);
  EXPECT_EQ(nullptr, LoadLibraryA("PCDLIB32.DLL"));  // not beside the program
  EXPECT_EQ(nullptr, LoadLibraryA(nullptr));
}
#endif
