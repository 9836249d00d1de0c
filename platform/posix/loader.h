// Win32 loader calls for non-Windows builds (filled in as the libraries need them).
#pragma once

#include "platform/posix/types.h"
