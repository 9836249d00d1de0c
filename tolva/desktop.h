// What the desktop chores share with the attach step.
#pragma once

#include "platform/win32.h"

namespace tolva {

// Records the library's instance handle and loads its four cursors into the
// cursor table (a cursor that does not load stays null). Called once, when the
// library is attached to a process.
void AttachDesktop(HINSTANCE instance);

}  // namespace tolva
