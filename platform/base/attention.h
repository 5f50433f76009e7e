#pragma once
// One flag that says "look at the keyboard and the signals": raised by the
// keyboard buffer when a key arrives and by the termination signals, so that
// a program can test a single atomic between the bytes it moves and make the
// keyboard and signal calls only when something may have come. Raising is
// safe in a signal handler.
//
// A consumer lowers the flag before it looks (attention_lower), so that
// whatever arrives while it looks raises it again; what it finds and leaves
// unserved it marks by raising the flag itself.
#include <atomic>

namespace attention_detail {
inline std::atomic<bool> raised{false};
static_assert(std::atomic<bool>::is_always_lock_free, "raised from signal handlers");
}  // namespace attention_detail

inline void attention_raise() { attention_detail::raised.store(true, std::memory_order_release); }

// The exchange orders the consumer's later looks after the lowering, so a
// key stored before a raise that this lowering cleared is seen by them.
inline void attention_lower() { attention_detail::raised.exchange(false, std::memory_order_acq_rel); }

// One relaxed load, inline: it is made for every byte received.
inline bool attention_raised() { return attention_detail::raised.load(std::memory_order_relaxed); }
