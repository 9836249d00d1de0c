// RastraStatusText as an export, for callers that cannot use the header's inline
// form (a foreign-function interface binds the DLL by name). The text is the
// inline function's own, compiled here under another name.
#define RastraStatusText RastraStatusTextInline
#include "include/rastra_status.h"
#undef RastraStatusText

#define RASTRA_STATUS_TEXT_IMPORT
#include "include/rastra.h"

LPCSTR RASTRA_API RastraStatusText(int status) { return RastraStatusTextInline(status); }
