// Event state of the interpreter: the record `intr` in `zd` and the event
// slots.  Raising an event marks it pending; the execution loop takes pending
// events after each line.  The operations on this state belong to the event
// code; this header only fixes the record, because the state, the execution
// loop and the call environments all hold or copy it.
#pragma once

#include <cstdint>

constexpr int MAX_INTR = 87;        // event slots per level
constexpr int INTR_DELAY_SLOT = 54; // the delay timer
constexpr int INTR_SPECIAL0 = 55;   // first special-key slot

// Branch kinds of an event branch (statement tokens of GOSUB, GOTO, CALL).
constexpr uint16_t INTR_GOSUB = 0x072A;
constexpr uint16_t INTR_GOTO = 0x0737;
constexpr uint16_t INTR_CALL = 0x09F8;

struct ProgramSegment;

// One event slot: 0-23 softkeys, 24-53 ports, 54 delay, 55-86 special keys.
struct INTR_SLOT {
  uint16_t pending;
  uint16_t priority;  // 1..16
  uint16_t kind;      // INTR_GOSUB, INTR_GOTO, INTR_CALL, 0 = no branch
  uint16_t target;    // symbol id of the target
  ProgramSegment *segment;  // segment in which the branch was set
};

// A fixed branch (ON HALT, ON ERROR, ON SIGNAL) with its pending flag.
struct IntrBranch {
  int pending;
  uint16_t kind;
  uint16_t target;
  ProgramSegment *segment;
};

struct SoftkeyLabel {
  uint16_t len;
  char text[18];
};

// The event record; `release_levels` clears it whole.
struct IntrState {
  IntrBranch halt;
  IntrBranch error;
  IntrBranch signal;
  int curkey;         // slot last taken plus 1; 55 for any special key
  int prio_level;     // priority of the running event handler (0: program)
  SoftkeyLabel labels[24];
  uint16_t special_codes[32];
  int lastkey;
  INTR_SLOT slot[MAX_INTR];
};
