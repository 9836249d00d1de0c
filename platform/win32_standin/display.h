// The display and the system version for non-Windows builds: the screen's mode
// (width, height, bits per pixel, refresh rate) as GetDeviceCaps reports it,
// ChangeDisplaySettingsA over that mode, and GetVersionExA.
//
// The mode starts as 1024 x 768, 32 bits, 60 Hz, and the system as Windows NT 6.1
// (build 7601). ChangeDisplaySettingsA takes a mode of 8, 16, 24 or 32 bits per
// pixel, a width and height of at least 1 and a refresh rate of 0 (the current
// one) or more, and sets the fields its dmFields names; it refuses anything else
// with DISP_CHANGE_BADMODE (and a dmSize other than 156 with DISP_CHANGE_BADPARAM)
// and leaves the mode unchanged. Tests set the mode, the version and a refusal,
// and read back the last DEVMODEA given, through platform/win32_testing.h.
#pragma once

#include "types.h"

// GetDeviceCaps indices.
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define VREFRESH 116

#define CCHDEVICENAME 32
#define CCHFORMNAME 32

// dmFields bits.
#define DM_POSITION 0x00000020
#define DM_BITSPERPEL 0x00040000
#define DM_PELSWIDTH 0x00080000
#define DM_PELSHEIGHT 0x00100000
#define DM_DISPLAYFLAGS 0x00200000
#define DM_DISPLAYFREQUENCY 0x00400000

// ChangeDisplaySettingsA flags and results.
#define CDS_UPDATEREGISTRY 0x00000001
#define CDS_TEST 0x00000002
#define CDS_FULLSCREEN 0x00000004
#define DISP_CHANGE_SUCCESSFUL 0
#define DISP_CHANGE_RESTART 1
#define DISP_CHANGE_FAILED (-1)
#define DISP_CHANGE_BADMODE (-2)
#define DISP_CHANGE_NOTUPDATED (-3)
#define DISP_CHANGE_BADFLAGS (-4)
#define DISP_CHANGE_BADPARAM (-5)

typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL;

// The display form of the structure (the printer fields share the union).
typedef struct _devicemodeA {
  BYTE dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  POINTL dmPosition;
  DWORD dmDisplayOrientation;
  DWORD dmDisplayFixedOutput;
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  BYTE dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
} DEVMODEA, *LPDEVMODEA;
WIN32_STATIC_ASSERT(sizeof(DEVMODEA) == 156, "DEVMODEA is 156 bytes");

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;
WIN32_STATIC_ASSERT(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA is 148 bytes");

// HORZRES, VERTRES, BITSPIXEL, PLANES (1) and VREFRESH of the screen for a live
// device context from GetDC; 0 for any other index or device context.
WIN32_API int GetDeviceCaps(HDC dc, int index);
// Fills in the structure when its dwOSVersionInfoSize is 148; FALSE otherwise.
WIN32_API BOOL GetVersionExA(LPOSVERSIONINFOA info);
// Changes the mode as the header comment says; a null mode brings back the mode
// last stored with CDS_UPDATEREGISTRY (the starting one until then).
WIN32_API LONG ChangeDisplaySettingsA(LPDEVMODEA mode, DWORD flags);
