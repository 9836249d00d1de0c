// The calls PcdRead makes into the Kodak Photo CD access library, PCDLIB32.DLL.
// Every one is __stdcall and returns a 16-bit status, 0 for success. Their inner
// working is the outside library's; these are the shapes PcdRead calls them in
// (the test stand-in in tests/files/pcdlib is built against this same list).
#pragma once

#include "platform/win32.h"

namespace rastra {
namespace pcd {

// The library's image handle is a 32-bit value.
typedef DWORD ImageHandle;

// PCDreadImageInfo fills in a record of up to this many bytes.
constexpr size_t kImageInfoSize = 360;

typedef short(WINAPI* OpenProc)(LPCSTR fileName, ImageHandle* image);
typedef short(WINAPI* CloseProc)(ImageHandle image);
typedef short(WINAPI* ReadImageInfoProc)(ImageHandle image, void* info);
typedef short(WINAPI* LoadImageProc)(ImageHandle image, LONG reserved, HGLOBAL* dib);
typedef short(WINAPI* SetProgressProc)(ImageHandle image, FARPROC routine, LONG data);
typedef short(WINAPI* SetResolutionProc)(ImageHandle image, int resolution);
typedef short(WINAPI* SetTransformProc)(ImageHandle image, DWORD rotation);
typedef short(WINAPI* GetRotationProc)(ImageHandle image, DWORD* rotation);

constexpr char kLibraryName[] = "PCDLIB32.DLL";

// The resolution codes the library takes; PcdRead passes any other as kDefaultResolution.
constexpr int kMinResolution = 0;
constexpr int kMaxResolution = 5;
constexpr int kDefaultResolution = 3;

}  // namespace pcd
}  // namespace rastra
