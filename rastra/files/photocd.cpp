// Photo CD images, read through Kodak's Photo CD access library. The library is
// loaded by name for each call and released before the call returns; this library
// does no Photo CD decoding of its own.
#include "rastra/files/photocd.h"

#include "include/rastra.h"
#include "rastra/core/dib.h"
#include "rastra/core/status.h"
#include "rastra/files/file_handles.h"

namespace rastra {
namespace pcd {
namespace {

// The eight functions, looked up by name.
struct Library {
  OpenProc open;
  CloseProc close;
  ReadImageInfoProc readImageInfo;
  LoadImageProc loadImage;
  SetProgressProc setProgress;
  SetResolutionProc setResolution;
  SetTransformProc setTransform;
  GetRotationProc getRotation;
};

// Loads the library for the life of one call; releases it on every path out.
class LoadedLibrary {
 public:
  LoadedLibrary() : module_(LoadLibraryA(kLibraryName)) {}
  ~LoadedLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // False when the library is missing or lacks any of the eight functions.
  bool Bind(Library* library) const {
    return module_ != nullptr && Find(library->open, "PCDopen") &&
           Find(library->close, "PCDclose") && Find(library->readImageInfo, "PCDreadImageInfo") &&
           Find(library->loadImage, "PCDloadImage") &&
           Find(library->setProgress, "PCDsetProgress") &&
           Find(library->setResolution, "PCDsetResolution") &&
           Find(library->setTransform, "PCDsetTransform") &&
           Find(library->getRotation, "PCDgetRotation");
  }

 private:
  template <typename Proc>
  bool Find(Proc& proc, const char* name) const {
    proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    return proc != nullptr;
  }
  HMODULE module_;
};

// What PcdRead reports for each failing step: the library-wide codes, in the
// meanings this reader has always given them.
constexpr int kLibraryUnusable =
    InvalidParameter;                        // missing, incomplete, a setting or close failed
constexpr int kOpenFailed = OutOfMemory;     // PCDopen
constexpr int kInfoFailed = FileOpenFailed;  // PCDreadImageInfo
constexpr int kLoadFailed = NoImage;         // PCDloadImage, or no whole DIB delivered

int ClampResolution(int resolution) {
  return resolution >= kMinResolution && resolution <= kMaxResolution ? resolution
                                                                      : kDefaultResolution;
}

// The steps after PCDopen, up to the delivered image; the caller closes the Photo
// CD image. *dib is whatever the library delivered, even on failure.
int LoadOpenedImage(const Library& library, ImageHandle image, int resolution, FARPROC progress,
                    HGLOBAL* dib) {
  BYTE info[kImageInfoSize];  // filled in by the library, not used further
  if (library.readImageInfo(image, info) != 0) return kInfoFailed;
  if (progress != nullptr && library.setProgress(image, progress, 0) != 0) {
    return kLibraryUnusable;
  }
  DWORD rotation = 0;
  library.getRotation(image, &rotation);  // its status does not matter
  if (library.setTransform(image, rotation) != 0) return kLibraryUnusable;
  if (library.setResolution(image, ClampResolution(resolution)) != 0) return kLibraryUnusable;
  if (library.loadImage(image, 0, dib) != 0 || *dib == nullptr) return kLoadFailed;
  return Ok;
}

// Opens, loads and closes the Photo CD image: the delivered image, or null.
HGLOBAL ReadThroughLibrary(const Library& library, LPCSTR fileName, int resolution,
                           FARPROC progress, int* status) {
  ImageHandle image = 0;
  if (library.open(fileName, &image) != 0) {
    *status = kOpenFailed;
    return nullptr;
  }
  HGLOBAL dib = nullptr;
  *status = LoadOpenedImage(library, image, resolution, progress, &dib);
  if (library.close(image) != 0 && *status == Ok) *status = kLibraryUnusable;
  if (*status != Ok && dib != nullptr) {
    GlobalFree(dib);
    dib = nullptr;
  }
  return dib;
}

// The delivered image's size. It comes from outside, so it must be a whole DIB:
// a block that holds all its header declares.
bool WholeDibSize(HGLOBAL dib, int* width, int* height) {
  DibView view(dib);
  if (!view.ok()) return false;
  *width = view.width();
  *height = view.height();
  return true;
}

}  // namespace
}  // namespace pcd
}  // namespace rastra

using namespace rastra;

HGLOBAL RASTRA_API PcdRead(LPCSTR fileName, int resolution, FARPROC progress, int* width,
                           int* height, int* status) {
  HGLOBAL dib = nullptr;
  int result = Ok;
  {
    pcd::LoadedLibrary module;
    pcd::Library library;
    if (!module.Bind(&library)) {
      StoreStatus(status, pcd::kLibraryUnusable);
      return nullptr;
    }
    dib = pcd::ReadThroughLibrary(library, fileName, resolution, progress, &result);
  }  // the library is released here, before the image is looked at
  if (dib == nullptr) {
    StoreStatus(status, result);
    return nullptr;
  }
  int w = 0, h = 0;
  if (!pcd::WholeDibSize(dib, &w, &h)) {
    GlobalFree(dib);
    StoreStatus(status, pcd::kLoadFailed);
    return nullptr;
  }
  StoreStatus(width, w);
  StoreStatus(height, h);
  StoreStatus(status, Ok);
  return dib;
}
