// The failure schedule shared by the failing test doubles of fs.h and
// net.h: count the calls of chosen operations and fail (or shorten) the
// Nth one, optionally every one after it too.
//
// The usual loop over a write path: run it once unarmed and read calls()
// for the number of operations it makes, then for every n from 1 to that
// number arm {.at = n, .error = e}, run it again and check that the failure
// was reported and nothing was lost.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace plat {

struct Fault {
  long at = 0;            // the counted call, from 1, that fails; 0 none
  int error = EIO;        // the errno it fails with
  bool shorten = false;   // a read, write, send or receive moves half its bytes
                          // (at least one) and succeeds instead
  bool sticky = false;    // every counted call from `at` on fails as well
  unsigned ops = ~0u;     // the operations counted: bits of the double's Op
};

class FaultPlan {
 public:
  // Starts counting afresh under `fault`.
  void arm(const Fault &fault) {
    fault_ = fault;
    calls_.store(0);
    failures_.store(0);
  }
  void disarm() { arm(Fault{}); }

  // Counted calls since the last arm, and how many of them failed.
  long calls() const { return calls_.load(); }
  long failures() const { return failures_.load(); }
  const Fault &fault() const { return fault_; }

  // Counts a call of operation `op`: true when this call is to fail.
  bool hit(unsigned op) {
    if (!(fault_.ops & op)) return false;
    long n = calls_.fetch_add(1) + 1;
    if (fault_.at <= 0 || n < fault_.at || (n > fault_.at && !fault_.sticky)) return false;
    failures_.fetch_add(1);
    return true;
  }

  // Whether this call of `op` fails; errno is set when it does.
  bool fails(unsigned op) {
    if (!hit(op)) return false;
    errno = fault_.error;
    return true;
  }

  // Whether this transfer of *n bytes fails (errno set); a shortened one
  // succeeds with *n halved (at least one byte left).
  bool transfer_fails(unsigned op, size_t *n) {
    if (!hit(op)) return false;
    if (fault_.shorten) {
      if (*n > 1) *n /= 2;
      return false;
    }
    errno = fault_.error;
    return true;
  }

 private:
  Fault fault_;
  std::atomic<long> calls_{0};
  std::atomic<long> failures_{0};
};

}  // namespace plat
