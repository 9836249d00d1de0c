// State shared by the parts of the platform library (not part of its interface).
#pragma once

#include <mutex>

namespace win32 {

// One mutex for every table of the platform library: calls are short, and the
// libraries above are used from one thread at a time anyway.
std::mutex& TableMutex();

// Fault injection: true when the allocation being attempted now is the one a test
// asked to fail. Every call that creates a block or an object asks once.
bool AllocationShouldFail();

}  // namespace win32
