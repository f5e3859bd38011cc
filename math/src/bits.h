// Bit counts of 64-bit words for the hot paths of the numeric routines.
#pragma once

#include <cstdint>
#include <type_traits>

// The leading zero bits of x (not 0), what __builtin_clzll gives, and the
// place of its top bit.  On x86-64 without the LZCNT instruction the
// builtin is a BSR, which leaves its destination register as it was for a
// zero source and so waits for whatever that register last held: often
// the end of a long chain of work that has nothing to do with x, such as
// the conversion of the value before.  Here the destination is cleared
// first, which the processor takes as the end of that wait.
constexpr int top_bit64(uint64_t x) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__LZCNT__)
  if (!std::is_constant_evaluated()) {
    uint64_t r = 0;
    __asm__("bsrq %1, %0" : "+r"(r) : "rm"(x) : "cc");
    return static_cast<int>(r);
  }
#endif
  return 63 - __builtin_clzll(x);
}
constexpr int leading_zeros64(uint64_t x) { return 63 - top_bit64(x); }
