// The allocation-failure sweep (native only): run a call with its 1st, 2nd, ...
// allocation failing until it succeeds, and check after each failure that no
// block or object was left alive.
#pragma once

#include <functional>

#include "include/rastra.h"

namespace rastra_test {

// `attempt` makes the call and returns true when it succeeded (freeing what it
// got), false when it failed; it checks the status and that its inputs are
// unchanged itself. Returns the number of failures the sweep went through, so a
// test can insist that the call allocates at all.
int SweepAllocationFailures(const std::function<bool()>& attempt);

// Whether fault injection exists on this target.
bool CanInjectAllocationFailures();

// The sweep over a call that makes a new image: `call` makes the call with the
// status pointer it is given and returns the new handle. A null handle must come
// with status -2; a handle is freed and ends the sweep. Returns the failures swept.
int SweepNewImageFailures(const std::function<HGLOBAL(int* status)>& call);

// Global and local blocks alive now (natively; 0 under Windows, which has no count).
long LiveBlockCount();

// The sweep over an export that makes a new image: `call` makes the call with the
// status pointer it is given (checking its inputs unchanged if it likes) and returns
// the new handle. A null handle must come with status -2; a handle is freed. Expects
// at least one allocation to have been swept where fault injection exists.
void ExpectNewImageSurvivesAllocationFailures(const std::function<HGLOBAL(int* status)>& call);

}  // namespace rastra_test
