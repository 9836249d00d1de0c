#include "rastra/jpeg/codec_busy.h"

#include <atomic>

namespace rastra {
namespace jpeg {

namespace {

// One exchange takes it (xchg on x86, as InterlockedExchange does).
std::atomic<bool> busy{false};

}  // namespace

bool TakeCodecBusy() { return !busy.exchange(true, std::memory_order_acq_rel); }
void ReleaseCodecBusy() { busy.store(false, std::memory_order_release); }

}  // namespace jpeg
}  // namespace rastra
