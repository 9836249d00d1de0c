// The library's version, from the header's version lines (the version resource
// is made from them too).
#include "include/tolva32.h"

static_assert(TOLVA32_VERSION_MAJOR < 256 && TOLVA32_VERSION_MINOR < 256 &&
                  TOLVA32_VERSION_PATCH < 256 && TOLVA32_VERSION_BUILD < 256,
              "each version component fits its byte");

DWORD TOLVA_API Tolva_GetVersion(void) { return TOLVA32_VERSION; }
