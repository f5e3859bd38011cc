// The word of per-line services: one bit for each service the execution
// loop must attend to between lines (events, trace, profile, debugger,
// timers, breaks, a pending error).  While the word is 0 the loop runs a
// line after another with no other test; when it is not, the loop runs
// every service as before and then recomputes the word from the state of
// the services.
//
// A service that becomes active raises its bit after changing its state
// (signal handlers and the timer thread too: the word is a lock-free
// atomic).  Bits are cleared only by the loop's recomputation, which reads
// the state of every service after clearing, so a bit raised meanwhile is
// kept.
#pragma once

#include <atomic>
#include <cstdint>

enum : uint32_t {
  LS_TRACE = 1u << 0,    // trace level set
  LS_DEBUG = 1u << 1,    // unused: the remote debugger is looked at before every line
  LS_SFA = 1u << 2,      // statement-frequency analysis
  LS_POLL = 1u << 3,     // terminal key polling
  LS_EVENTS = 1u << 4,   // an event pending (key, HALT, level change)
  LS_TIMER = 1u << 5,    // a timer expired
  LS_SIGNAL = 1u << 6,   // a terminating signal arrived
  LS_CHECKS = 1u << 7,   // TRACE PAUSE, HOP, single stepping
  LS_BREAK = 1u << 8,    // a break or a stop request
  LS_ERROR = 1u << 9,    // an error pending
  LS_PAUSE = 1u << 10,   // a line to pause at (zd.pause_line)
  LS_ALL = ~0u,
};

// Every bit set at start: the first line looks at every service.
inline std::atomic<uint32_t> line_services{LS_ALL};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

inline void line_services_raise(uint32_t bits) { line_services.fetch_or(bits, std::memory_order_release); }
