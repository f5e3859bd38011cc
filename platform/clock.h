// Monotonic clock in milliseconds, for timers and time-outs.
#pragma once

#include <cstdint>

int64_t monotonic_ms();
