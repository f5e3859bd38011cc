// Recovery points: the non-local transfers of the interpreter.
//
// Errors, user breaks, program ends, RUN and CONT unwind the native stack to
// a recovery point that an outer frame has set: a statement error goes to the
// point of the statement now executing (`zd.stmt_jmp`), the end of a program
// to the command loop (`zd.idle_jmp`), RUN and CONT to the run loop
// (`zd.run_jmp`), and so on (zd.h lists them).
//
// All of these transfers use one mechanism: the internal exception `ZdJump`,
// which carries the recovery point it is aimed at and a value (for an error,
// its number).  `long_jump(point, value)` throws it; a recovery point is a
// frame that runs its body through `guarded(point, value, body)`, which
// catches only jumps aimed at that point and lets every other jump pass on
// outwards.  Because the transfer is an exception, every frame it crosses is
// unwound properly and destructors run.
//
// Rules that keep this sound:
//  - A ZdJump is caught only at recovery points, that is by `guarded`.
//    Interpreter code never uses `catch (...)` without rethrowing.
//  - It never crosses the C interface of the database library, nor a thread
//    boundary: call-backs and other threads return codes, never raise.
//  - Throwing costs an allocation; only errors and program ends throw.
//  - A jump may only be aimed at a point whose frame is still active; a
//    point knows whether it is armed, and a jump to a disarmed point is an
//    internal consistency failure.
//  - A recovery point marks where execution carries on, never a `finally`:
//    cleanup is a guard object (guard.h), run however a frame is left.
#pragma once

#include <new>

// A target of non-local transfers.  It holds no state besides whether some
// frame is currently guarding it; the frame owns what happens on arrival.
struct RecoveryPoint {
  const char *name;
  int armed;
};

// The one internal exception type of the interpreter.
struct ZdJump {
  RecoveryPoint *target;
  int value;
};

// Transfers control to `to`, handing it `value`.
[[noreturn]] void long_jump(RecoveryPoint *to, int value);

namespace zd_detail {
struct Arm {
  RecoveryPoint &p;
  explicit Arm(RecoveryPoint &point) : p(point) { ++p.armed; }
  ~Arm() { --p.armed; }
  Arm(const Arm &) = delete;
  Arm &operator=(const Arm &) = delete;
};
}  // namespace zd_detail

// Raises error 2 ("Memory or program segment overflow") in the statement
// now executing (errors.cpp).
[[noreturn]] void raise_memory_overflow();

// Runs `body` with `point` armed.  Returns false when the body completed;
// true when a jump aimed at `point` arrived, with its value in `value`.
// Jumps aimed at other points pass through.  A failed allocation
// (std::bad_alloc) in the body is error 2 of the statement executing, as
// an exhausted heap is.
template <class F>
inline bool guarded(RecoveryPoint &point, int &value, F &&body) {
  try {
    zd_detail::Arm arm(point);
    try {
      body();
    } catch (const std::bad_alloc &) {
      raise_memory_overflow();
    }
    return false;
  } catch (const ZdJump &j) {
    if (j.target != &point) throw;
    value = j.value;
    return true;
  }
}
