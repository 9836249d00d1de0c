// A stand-in for Kodak's Photo CD access library, PCDLIB32.DLL, for the tests of
// PcdRead. It decodes nothing: PCDloadImage delivers a small 24-bit DIB it makes
// itself. Beside the eight functions PcdRead calls it exports controls (PCDstub...)
// that make any function fail, deliver a broken image, and log every call, so
// a test can see what PcdRead passed. Built once with all eight functions and
// once without each (PCDSTUB_OMIT_<name>), each build in a folder of its own.
//
// Its state lives as long as the library stays loaded: a test keeps it loaded
// (LoadLibraryA) while PcdRead loads and releases it.
#include <stdio.h>
#include <string.h>

#include <string>

#include "rastra/files/photocd.h"

#ifdef _WIN32
#define PCDSTUB_EXPORT extern "C" __declspec(dllexport)
#else
#define PCDSTUB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using rastra::pcd::ImageHandle;

namespace {

constexpr ImageHandle kFirstImage = 0x50430001;  // "PC" and a count
constexpr short kFailure = 1;

// What PCDloadImage delivers (PCDstubDeliver).
constexpr int kDeliverImage = 0;
constexpr int kDeliverHeaderOnly = 1;  // a block shorter than its header declares
constexpr int kDeliverNothing = 2;     // success without a handle

// What the stand-in delivers at a resolution code: (3 + code) x (2 + code) pixels,
// blue = 40 x column, green = 40 x row (from the top), red = the rotation set.
int ImageWidth(int resolution) { return 3 + resolution; }
int ImageHeight(int resolution) { return 2 + resolution; }

// The progress routine the stand-in calls once from PCDloadImage.
typedef short(WINAPI* ProgressRoutine)(short percent, LONG data);

struct State {
  std::string failing;  // the function that reports failure, or ""
  int delivery = 0;     // what PCDloadImage delivers: see PCDstubDeliver
  DWORD rotation = 2;   // what PCDgetRotation reports
  std::string log;
  ImageHandle nextImage = kFirstImage;
  int openImages = 0;
  // Settings of the open image.
  ImageHandle image = 0;
  int resolution = -1;
  DWORD transform = 0;
  ProgressRoutine progress = nullptr;
  LONG progressData = 0;
};

State& Stub() {
  static State state;
  return state;
}

// Logs a call and tells whether the test made this function fail.
bool Call(const char* function, const std::string& arguments) {
  State& s = Stub();
  if (!s.log.empty()) s.log += ' ';
  s.log += function;
  s.log += '(' + arguments + ')';
  return s.failing == function;
}

std::string Number(long long value) { return std::to_string(value); }

bool IsOpen(ImageHandle image) { return Stub().openImages > 0 && image == Stub().image; }

[[maybe_unused]] HGLOBAL MakeImage(int resolution, DWORD rotation, bool broken) {
  const int width = ImageWidth(resolution);
  const int height = ImageHeight(resolution);
  const int stride = (width * 3 + 3) & ~3;
  SIZE_T size = broken ? sizeof(BITMAPINFOHEADER) : sizeof(BITMAPINFOHEADER) + stride * height;
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (dib == nullptr) return nullptr;
  BYTE* bytes = static_cast<BYTE*>(GlobalLock(dib));
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = stride * height;
  memcpy(bytes, &header, sizeof header);
  if (!broken) {
    for (int y = 0; y < height; y++) {
      BYTE* row = bytes + sizeof header + (height - 1 - y) * stride;
      for (int x = 0; x < width; x++) {
        row[3 * x] = BYTE(40 * x);
        row[3 * x + 1] = BYTE(40 * y);
        row[3 * x + 2] = BYTE(rotation);
      }
    }
  }
  GlobalUnlock(dib);
  return dib;
}

}  // namespace

// ---- The eight functions PcdRead calls ----

#ifndef PCDSTUB_OMIT_PCDopen
PCDSTUB_EXPORT short WINAPI PCDopen(LPCSTR fileName, ImageHandle* image) {
  if (Call("PCDopen", fileName ? fileName : "null") || fileName == nullptr || image == nullptr) {
    return kFailure;
  }
  // Like the real library, it opens only a file that exists.
  HANDLE file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kFailure;
  CloseHandle(file);
  State& s = Stub();
  s.image = *image = s.nextImage++;
  s.openImages++;
  s.resolution = -1;
  s.transform = 0;
  s.progress = nullptr;
  return 0;
}
#endif

#ifndef PCDSTUB_OMIT_PCDclose
PCDSTUB_EXPORT short WINAPI PCDclose(ImageHandle image) {
  bool fail = Call("PCDclose", "");
  if (!IsOpen(image)) return kFailure;
  Stub().openImages--;  // closed even when it reports failure
  return fail ? kFailure : 0;
}
#endif

#ifndef PCDSTUB_OMIT_PCDreadImageInfo
PCDSTUB_EXPORT short WINAPI PCDreadImageInfo(ImageHandle image, void* info) {
  if (Call("PCDreadImageInfo", "") || !IsOpen(image) || info == nullptr) return kFailure;
  // The whole record, so that a buffer too small for it shows under AddressSanitizer.
  memset(info, 0xA5, rastra::pcd::kImageInfoSize);
  return 0;
}
#endif

#ifndef PCDSTUB_OMIT_PCDsetProgress
PCDSTUB_EXPORT short WINAPI PCDsetProgress(ImageHandle image, FARPROC routine, LONG data) {
  if (Call("PCDsetProgress", (routine ? "routine," : "null,") + Number(data)) || !IsOpen(image)) {
    return kFailure;
  }
  Stub().progress = reinterpret_cast<ProgressRoutine>(reinterpret_cast<void*>(routine));
  Stub().progressData = data;
  return 0;
}
#endif

#ifndef PCDSTUB_OMIT_PCDgetRotation
PCDSTUB_EXPORT short WINAPI PCDgetRotation(ImageHandle image, DWORD* rotation) {
  if (Call("PCDgetRotation", "") || !IsOpen(image) || rotation == nullptr) return kFailure;
  *rotation = Stub().rotation;
  return 0;
}
#endif

#ifndef PCDSTUB_OMIT_PCDsetTransform
PCDSTUB_EXPORT short WINAPI PCDsetTransform(ImageHandle image, DWORD rotation) {
  if (Call("PCDsetTransform", Number(rotation)) || !IsOpen(image)) return kFailure;
  Stub().transform = rotation;
  return 0;
}
#endif

#ifndef PCDSTUB_OMIT_PCDsetResolution
PCDSTUB_EXPORT short WINAPI PCDsetResolution(ImageHandle image, int resolution) {
  if (Call("PCDsetResolution", Number(resolution)) || !IsOpen(image)) return kFailure;
  if (resolution < 0 || resolution > 5) return kFailure;  // the library knows 0..5 only
  Stub().resolution = resolution;
  return 0;
}
#endif

#ifndef PCDSTUB_OMIT_PCDloadImage
PCDSTUB_EXPORT short WINAPI PCDloadImage(ImageHandle image, LONG reserved, HGLOBAL* dib) {
  std::string arguments = Number(reserved) + (dib != nullptr && *dib == nullptr ? ",null" : ",set");
  if (Call("PCDloadImage", arguments) || !IsOpen(image) || dib == nullptr) return kFailure;
  State& s = Stub();
  int resolution = s.resolution < 0 ? 3 : s.resolution;
  if (s.progress != nullptr) s.progress(100, s.progressData);
  if (s.delivery == kDeliverNothing) return 0;  // success, and no image
  *dib = MakeImage(resolution, s.transform, s.delivery == kDeliverHeaderOnly);
  return *dib == nullptr ? kFailure : 0;
}
#endif

// ---- Controls for the tests ----

// Back to the start: no failures, rotation 2, an empty log.
PCDSTUB_EXPORT void WINAPI PCDstubReset() {
  State& s = Stub();
  int open = s.openImages;
  ImageHandle image = s.image, next = s.nextImage;
  s = State();
  s.openImages = open;
  s.image = image;
  s.nextImage = next;
}

// Makes the named function report failure (null or "" for none).
PCDSTUB_EXPORT void WINAPI PCDstubFailAt(LPCSTR function) {
  Stub().failing = function ? function : "";
}

// What PCDloadImage delivers: 0 its image, 1 a block holding only the image's
// header, 2 nothing at all while reporting success.
PCDSTUB_EXPORT void WINAPI PCDstubDeliver(int kind) {
  Stub().delivery = kind == kDeliverHeaderOnly || kind == kDeliverNothing ? kind : kDeliverImage;
}

PCDSTUB_EXPORT void WINAPI PCDstubSetRotation(DWORD rotation) { Stub().rotation = rotation; }

// The calls since the last reset: "PCDopen(name) PCDreadImageInfo() ...".
PCDSTUB_EXPORT LPCSTR WINAPI PCDstubLog() { return Stub().log.c_str(); }

// Images opened and not yet closed.
PCDSTUB_EXPORT int WINAPI PCDstubOpenImages() { return Stub().openImages; }
