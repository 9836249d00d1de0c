// The Photo CD access library of the demo: Kodak's PCDLIB32.DLL is not ours to
// ship, so `make demo` reads its Photo CD sample through this stand-in. It reads
// the demo's own simple picture files ("PCDDEMO1", 16-bit little-endian width and
// height, then RGB rows from the top) and delivers each as a 24-bit DIB, through
// the same eight calls the real library offers.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "platform/win32.h"

#ifdef _WIN32
#define DEMO_EXPORT extern "C" __declspec(dllexport)
#else
#define DEMO_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows from the top
};

// One picture open at a time is all the reader asks for.
Picture openPicture;
constexpr DWORD kHandle = 1;
constexpr short kFailed = 1;

bool ReadPicture(const char* path, Picture* picture) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  unsigned char head[12];
  bool ok = fread(head, 1, sizeof head, file) == sizeof head && memcmp(head, "PCDDEMO1", 8) == 0;
  if (ok) {
    picture->width = head[8] | head[9] << 8;
    picture->height = head[10] | head[11] << 8;
    picture->rgb.resize(size_t(picture->width) * picture->height * 3);
    ok = picture->width > 0 && picture->height > 0 &&
         fread(picture->rgb.data(), 1, picture->rgb.size(), file) == picture->rgb.size();
  }
  fclose(file);
  return ok;
}

HGLOBAL MakeDib(const Picture& picture) {
  DWORD stride = (DWORD(picture.width) * 3 + 3) & ~3u;
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + stride * DWORD(picture.height));
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  if (header == nullptr) return dib;
  header->biSize = 40;
  header->biWidth = picture.width;
  header->biHeight = picture.height;
  header->biPlanes = 1;
  header->biBitCount = 24;
  header->biSizeImage = stride * DWORD(picture.height);
  auto* pixels = reinterpret_cast<unsigned char*>(header) + 40;
  for (int y = 0; y < picture.height; y++) {
    const unsigned char* from = &picture.rgb[size_t(picture.height - 1 - y) * picture.width * 3];
    unsigned char* to = pixels + size_t(y) * stride;
    for (int x = 0; x < picture.width; x++) {
      to[3 * x] = from[3 * x + 2];
      to[3 * x + 1] = from[3 * x + 1];
      to[3 * x + 2] = from[3 * x];
    }
  }
  GlobalUnlock(dib);
  return dib;
}

}  // namespace

DEMO_EXPORT short WINAPI PCDopen(LPCSTR fileName, DWORD* image) {
  if (!ReadPicture(fileName, &openPicture)) return kFailed;
  *image = kHandle;
  return 0;
}
DEMO_EXPORT short WINAPI PCDclose(DWORD) {
  openPicture = Picture();
  return 0;
}
DEMO_EXPORT short WINAPI PCDreadImageInfo(DWORD, void*) { return 0; }
DEMO_EXPORT short WINAPI PCDsetProgress(DWORD, FARPROC, LONG) { return 0; }
DEMO_EXPORT short WINAPI PCDsetResolution(DWORD, int) { return 0; }
DEMO_EXPORT short WINAPI PCDsetTransform(DWORD, DWORD) { return 0; }
DEMO_EXPORT short WINAPI PCDgetRotation(DWORD, DWORD* rotation) {
  *rotation = 0;
  return 0;
}
DEMO_EXPORT short WINAPI PCDloadImage(DWORD, LONG, HGLOBAL* dib) {
  *dib = MakeDib(openPicture);
  return *dib != nullptr ? 0 : kFailed;
}
