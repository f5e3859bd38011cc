// Cleanup guards (the rule is in recovery.h).
//
// State that a routine changes for its own duration (the operand position,
// the current line, the statement's recovery point, a count of
// intermediates) is put back by a guard object, whose destructor runs on a
// normal return, on a raised error and on every other transfer that crosses
// the frame.  Operating-system resources are owned the same way, by RAII
// types (platform/fd.h's descriptor owner, a unique_ptr with a closing
// deleter).
#pragma once

#include <utility>

#include "kernel/src/recovery.h"

// Saves a variable and puts its value back when the guard's scope ends; the
// second form also gives the variable a new value for that scope.
template <class T>
class SaveRestore {
 public:
  explicit SaveRestore(T &var) : var_(var), saved_(var) {}
  SaveRestore(T &var, const T &value) : var_(var), saved_(var) { var_ = value; }
  ~SaveRestore() { var_ = saved_; }
  SaveRestore(const SaveRestore &) = delete;
  SaveRestore &operator=(const SaveRestore &) = delete;
  // The value saved on entry.
  const T &saved() const { return saved_; }

 private:
  T &var_;
  T saved_;
};

// Runs an action when the guard's scope ends.
template <class F>
class OnExit {
 public:
  explicit OnExit(F action) : action_(std::move(action)) {}
  ~OnExit() { action_(); }
  OnExit(const OnExit &) = delete;
  OnExit &operator=(const OnExit &) = delete;

 private:
  F action_;
};

// Runs `body` as guarded() does, with `point` also installed in `slot`
// (zd.stmt_jmp) for the body's duration: errors raised inside arrive at
// `point`, and the caller's point is back afterwards however the body is
// left.
template <class F>
inline bool guarded_stmt(RecoveryPoint *&slot, RecoveryPoint &point, int &value, F &&body) {
  SaveRestore<RecoveryPoint *> install(slot, &point);
  return guarded(point, value, std::forward<F>(body));
}
