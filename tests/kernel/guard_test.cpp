// Cleanup guards: the state they keep is back however the frame is left
// (normal return, a jump to the guarded point, a jump passing through to an
// outer one).
#include <gtest/gtest.h>

#include "kernel/src/guard.h"

namespace {

TEST(Guards, PutStateBackOnEveryWayOut) {
  int v = 1, exits = 0;
  RecoveryPoint outer{"outer", 0};
  auto body = [&](int how) {
    SaveRestore<int> keep(v, 2);
    OnExit count([&] { ++exits; });
    EXPECT_EQ(v, 2);
    EXPECT_EQ(keep.saved(), 1);
    if (how) long_jump(&outer, how);
  };
  int value = 0;
  EXPECT_FALSE(guarded(outer, value, [&] { body(0); }));
  EXPECT_EQ(v, 1);
  EXPECT_TRUE(guarded(outer, value, [&] { body(7); }));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(exits, 2);
}

TEST(Guards, StatementPointIsInstalledForTheBodyOnly) {
  RecoveryPoint caller{"caller", 0}, inner{"inner", 0}, outer{"outer", 0};
  RecoveryPoint *slot = &caller;
  int value = 0;
  // An error raised inside arrives at the installed point.
  EXPECT_TRUE(guarded_stmt(slot, inner, value, [&] {
    EXPECT_EQ(slot, &inner);
    long_jump(slot, 9);
  }));
  EXPECT_EQ(value, 9);
  EXPECT_EQ(slot, &caller);
  // A jump aimed further out passes the point and still puts the slot back.
  int inner_value = 0;
  EXPECT_TRUE(guarded(outer, value, [&] {
    guarded_stmt(slot, inner, inner_value, [&] { long_jump(&outer, 3); });
    ADD_FAILURE() << "the jump to the outer point was caught inside";
  }));
  EXPECT_EQ(value, 3);
  EXPECT_EQ(inner_value, 0);
  EXPECT_EQ(slot, &caller);
  EXPECT_EQ(inner.armed, 0);
}

}  // namespace
