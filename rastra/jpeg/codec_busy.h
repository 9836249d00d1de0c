// The codec's busy flag: set while an encode or decode is running, so that any
// other JPEG operation is refused with -17. It is not a lock, but it is taken by
// one atomic exchange, so that of callers racing for it exactly one wins. Both
// directions share it: the codec runs one operation at a time per process.
#pragma once

namespace rastra {
namespace jpeg {

// True when this caller took the flag (it was clear); false when it was set.
bool TakeCodecBusy();
void ReleaseCodecBusy();

}  // namespace jpeg
}  // namespace rastra
