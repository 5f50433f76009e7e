#include "platform/base/attention.h"

#include <atomic>

namespace {

std::atomic<bool> raised{false};
static_assert(std::atomic<bool>::is_always_lock_free, "raised from signal handlers");

}  // namespace

void attention_raise() { raised.store(true, std::memory_order_release); }

// The exchange orders the consumer's later looks after the lowering, so a
// key stored before a raise that this lowering cleared is seen by them.
void attention_lower() { raised.exchange(false, std::memory_order_acq_rel); }

bool attention_raised() { return raised.load(std::memory_order_relaxed); }
