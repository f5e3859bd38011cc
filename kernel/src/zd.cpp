// The interpreter state, the recovery points and the termination routine.
//
// Recovery points are realised with one internal exception, ZdJump
// (recovery.h): long_jump throws it at a RecoveryPoint, and only the frame
// that guards that point catches it.  The frames live here (the command
// level), in startup.cpp (the run of a program named on the command line)
// and in exec.cpp (the execution loop's outer, restart and per-line points).
#include "kernel/src/zd.h"

#include <cstdio>
#include <cstring>

#include "kernel/src/decoded/bincell.h"
#include "kernel/src/errors.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "kernel/src/segment.h"
#include "kernel/src/subsys.h"
#include "kernel/src/terminate.h"
#include "math/src/mathlayer.h"
#include "platform/linesvc.h"

ZdState zd;
ZdHooks zd_hooks;
ZdOptions zd_opts;

void show_text(const char *text) {
  if (zd_hooks.screen_text) {
    zd_hooks.screen_text(text);
  } else {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

void update_screen() {
  if (zd_hooks.screen_update) zd_hooks.screen_update();
}

void ring_bell() {
  if (zd_hooks.beep)
    zd_hooks.beep();
  else
    sys_beep();
}

void long_jump(RecoveryPoint *to, int value) {
  ZD_ASSERT(to != nullptr);
  if (to->armed <= 0) zd_assert_fail("long_jump: recovery point not set", to->name ? to->name : "?", 0);
  // Whatever runs next may read the variables: counters kept in binary get
  // their decimals back.
  bin_cells_settle();
  throw ZdJump{to, value};
}

const char *termcode_name(int code) {
  switch (code) {
    case TC_STOP: return "TC_STOP";
    case TC_ERROR: return "TC_ERROR";
    case TC_HALT: return "TC_HALT";
    case TC_INPUT: return "TC_INPUT";
    case TC_UNUSED: return "TC_UNUSED";
    case TC_PRERUN: return "TC_PRERUN";
    case TC_PRERUN_LOAD: return "TC_PRERUN_LOAD";
    case TC_SCRATCHV: return "TC_SCRATCHV";
    case TC_SCRATCHV_GET: return "TC_SCRATCHV_GET";
    case TC_SCRATCHC: return "TC_SCRATCHC";
    case TC_SCRATCHC_RUN: return "TC_SCRATCHC_RUN";
    case TC_SCRATCH: return "TC_SCRATCH";
    case TC_SCRATCHP: return "TC_SCRATCHP";
    case TC_SCRATCHP_LOAD: return "TC_SCRATCHP_LOAD";
    case TC_SCRATCHA: return "TC_SCRATCHA";
    default: return "TC_UNDEFINED";
  }
}

void clear_error() {
  zd.ERRL = 0;
  zd.ERRN = 0;
  zd.ERRM[0] = 0;
  zd.stmt_jmp = zd.outer_jmp;
}

void zd_clear_state() {
  zd.root_segment = nullptr;
  zd.cur_segment = nullptr;
  zd.code = nullptr;
  zd.symtab = nullptr;
  zd.thisline = zd.nextline = zd.line = nullptr;
  zd.line_no = 0;
  zd.dataptr = zd.datachr = nullptr;
  zd.datapos = zd.datacnt = 0;
  zd.block_stack = nullptr;
  zd.env = nullptr;
  zd.classes = nullptr;
  zd.option_base = 0;
  zd.angle_mode = 0;
  segment_list_attach(&zd.root_segment);
  zd.run_jmp.name = "run_jmp";
  zd.idle_jmp.name = "idle_jmp";
}

namespace {

[[noreturn]] void enter_idle() {
  if (zd_hooks.idle) {
    zd_hooks.idle();
    ZD_FAIL("idle returned");
  }
  long_jump(&zd.idle_jmp, 0);
}

// One step of a release row.
enum Op : uint8_t {
  END,
  RUNSTATE0,
  FREESEG,
  HEAP,      // reset_heap(arg)
  LEVELS,    // release_levels(arg)
  FILES,     // close files (arg: all)
  DB,        // db_reset(arg)
  RW,        // rwutil(-1)
  FORM,      // formutil(-1, 0, 0, 0)
  DELAY,     // OFF DELAY
  CAT,       // message catalogue
  DLL,       // DLL programs
  DLG,       // dialogs(arg)
  DLG_I,     // dialogs(interactive)
  DEV,       // reset_device
  NUM,       // number settings
  AUTO0,     // auto_line := 0
  MOD0,      // modified := 0
  SPACE0,    // space_dependent := 0
  CLEAR,     // clear-error
  SCREEN,    // screen reset
  STOPSUB,   // if cur_segment is not the root: sys_call(TC_STOP)
  STOPREQ0,  // stop_request := 0
  PRERUN,    // prerun of the root segment
  RESOLVE,   // line references of the further segments
  DATA0,     // dataptr := null
  FIRST,     // nextline := first line of code
};

struct Step {
  Op op;
  int8_t arg;
};

// The releases per termination code, in the order in which they run.
// Every program end (TC_STOP, the SCRATCH endings) also resets the devices,
// so that the output buffered for a printer is written, every printer is
// closed and no pipe printer's command outlives the run; TC_ERROR and
// TC_HALT release nothing.
const Step R_PRERUN[] = {{PRERUN, 0}, {DATA0, 0}, {FIRST, 0}, {END, 0}};
const Step R_PRERUN_LOAD[] = {{PRERUN, 0}, {RESOLVE, 0}, {DATA0, 0}, {FIRST, 0}, {END, 0}};
// SCRATCH V and GET release the variables but keep the bases open: the use
// lists that bound released variables go with them (DB 1).
const Step R_SCRATCHV[] = {{HEAP, 1}, {STOPSUB, 0}, {FILES, 0}, {DB, 1}, {RW, 0}, {DELAY, 0}, {CLEAR, 0}, {END, 0}};
const Step R_SCRATCHV_GET[] = {{HEAP, 1}, {LEVELS, 0}, {FILES, 0}, {DB, 1},   {RW, 0},
                               {DELAY, 0}, {CLEAR, 0}, {END, 0}};
const Step R_SCRATCHC[] = {{HEAP, 4}, {STOPSUB, 0}, {FILES, 1}, {CLEAR, 0}, {DB, -1}, {RW, 0},
                           {FORM, 0}, {DELAY, 0},   {CAT, 0},   {DLL, 0},   {DLG, 1}, {NUM, 0},
                           {CLEAR, 0}, {END, 0}};
const Step R_SCRATCHC_RUN[] = {{HEAP, 4}, {LEVELS, 1}, {FILES, 1}, {DB, -1},   {RW, 0},
                               {FORM, 0}, {DELAY, 0},  {CAT, 0},   {DLL, 0},   {DLG, 1},
                               {NUM, 0},  {CLEAR, 0},  {STOPREQ0, 0}, {END, 0}};
const Step R_SCRATCH[] = {{RUNSTATE0, 0}, {FREESEG, 0}, {HEAP, 4}, {LEVELS, 1}, {FILES, 1},
                          {DB, -1},       {RW, 0},      {FORM, 0}, {DELAY, 0},  {CAT, 0},
                          {DLL, 0},       {DLG_I, 0},   {DEV, 0},  {NUM, 0},    {AUTO0, 0},
                          {MOD0, 0},      {CLEAR, 0},   {END, 0}};
const Step R_SCRATCHP_LOAD[] = {{FREESEG, 0}, {HEAP, 3}, {LEVELS, 1}, {FILES, 0}, {DB, 0},   {RW, 0},
                                {DELAY, 0},   {NUM, 0},  {AUTO0, 0},  {MOD0, 0},  {CLEAR, 0}, {END, 0}};
const Step R_SCRATCHA[] = {{RUNSTATE0, 0}, {FREESEG, 0}, {HEAP, 4},  {LEVELS, 1}, {FILES, 1},
                           {DB, -1},       {RW, 0},      {FORM, 0},  {DELAY, 0},  {CAT, 0},
                           {DLL, 0},       {DLG_I, 0},   {DEV, 0},   {NUM, 0},    {AUTO0, 0},
                           {MOD0, 0},      {SPACE0, 0},  {CLEAR, 0}, {SCREEN, 0}, {END, 0}};
const Step R_STOP[] = {{RUNSTATE0, 0}, {LEVELS, 1}, {FILES, 1}, {DB, -1},  {RW, 0},    {FORM, 0},
                       {DELAY, 0},     {CAT, 0},    {DLL, 0},   {DLG_I, 0}, {DEV, 0},   {END, 0}};

void run_steps(const Step *s) {
  for (; s->op != END; ++s) {
    switch (s->op) {
      case END: break;
      case RUNSTATE0: zd.run_state = 0; break;
      case FREESEG: free_segments(); break;
      case HEAP: reset_heap(s->arg); break;
      case LEVELS: release_levels(s->arg); break;
      case FILES: zd_call(ZR_CLOSE_FILES, s->arg); break;
      case DB: zd_call(ZR_DB_RESET, s->arg); break;
      case RW: zd_call(ZR_RWUTIL, -1); break;
      case FORM: zd_call(ZR_FORMUTIL, -1); break;
      case DELAY: zd_call(ZR_OFF_DELAY); break;
      case CAT: zd_call(ZR_CATALOGUE); break;
      case DLL: zd_call(ZR_DLL_END); break;
      case DLG: zd_call(ZR_DIALOG_RESET, s->arg); break;
      case DLG_I: zd_call(ZR_DIALOG_RESET, zd.interactive); break;
      case DEV: zd_call(ZR_DEVICE_RESET); break;
      case NUM:
        math_reset_state();
        zd_call(ZR_NUMBER_RESET);
        break;
      case AUTO0: zd.auto_line = 0; break;
      case MOD0: zd.modified = 0; break;
      case SPACE0: zd.space_dependent = 0; break;
      case CLEAR: clear_error(); break;
      case SCREEN: zd_call(ZR_SCREEN_RESET); break;
      case STOPSUB:
        if (zd.cur_segment != zd.root_segment) sys_call(TC_STOP);
        break;
      case STOPREQ0: zd.stop_request = 0; break;
      case PRERUN: zd_call(ZR_PRERUN); break;
      case RESOLVE: zd_call(ZR_PRERUN_RESOLVE); break;
      case DATA0:
        zd.dataptr = nullptr;
        zd.datachr = nullptr;
        break;
      case FIRST: zd.nextline = zd.code; break;
    }
  }
}

// The process ends after a program named on the command line ended.
[[noreturn]] void end_process(bool refresh) {
  if (refresh) {
    zd_call(ZR_SCREEN_REFRESH);
    update_screen();
  }
  exit_process(0, nullptr);
}

}  // namespace

void release_levels(int restore_position) {
  zd_call(ZR_LEVELS, restore_position);
  zd.block_stack = nullptr;
  zd.env = nullptr;
  zd.classes = nullptr;
  clear_activation_counts();
  zd_call(ZR_TIMER_OFF);
  std::memset(&zd.intr, 0, sizeof zd.intr);
  zd_call(ZR_SPECIAL_KEYS);
  zd.event_flag = 0;
  zd.disable_flag = 0;
  zd.sfk_changed = 0xFFFFFF;
  zd.sfk_level_changed = 0;
  if (restore_position) {
    set_cur_segment(zd.root_segment);
    zd.line_no = 0;
    zd.thisline = nullptr;
    zd.nextline = nullptr;
  }
  zd.dataptr = nullptr;
  zd.datachr = nullptr;
}

void sys_call(int termcode) {
  if (zd.status) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "** TERMCODE = %s (%d)", termcode_name(termcode), termcode);
    show_text(buf);
    update_screen();
  }
  switch (termcode) {
    case TC_PRERUN: run_steps(R_PRERUN); return;
    case TC_PRERUN_LOAD: run_steps(R_PRERUN_LOAD); return;
    case TC_SCRATCHV: run_steps(R_SCRATCHV); return;
    case TC_SCRATCHV_GET: run_steps(R_SCRATCHV_GET); return;
    case TC_SCRATCHC: run_steps(R_SCRATCHC); return;
    case TC_SCRATCHC_RUN: run_steps(R_SCRATCHC_RUN); return;
    case TC_SCRATCHP_LOAD: run_steps(R_SCRATCHP_LOAD); return;
    case TC_SCRATCH:
    case TC_SCRATCHP:
      run_steps(R_SCRATCH);
      if (zd.interactive) long_jump(&zd.idle_jmp, termcode);
      end_process(true);
    case TC_SCRATCHA:
      run_steps(R_SCRATCHA);
      if (zd.interactive) long_jump(&zd.idle_jmp, termcode);
      end_process(false);
    case TC_STOP:
      run_steps(R_STOP);
      if (zd.interactive) long_jump(&zd.idle_jmp, termcode);
      free_segments();
      end_process(true);
    case TC_ERROR:
      zd.run_state = 0;
      if (zd.interactive) {
        show_text(zd.ERRM);
        ring_bell();
        update_screen();
        zd.intr.error.pending = 0;
        zd.intr.halt.pending = 0;
        enter_idle();
      }
      zd_call(ZR_SCREEN_REFRESH);
      update_screen();
      fatal_exit("Fatal execution error");
    case TC_HALT:
      zd.run_state = 0;
      if (zd.interactive) {
        if (zd.intr.halt.pending && !zd.break_flag) {
          zd.stop_request = 1;
          line_services_raise(LS_BREAK);
        }
        if (zd.stop_request || zd.break_flag) {
          const uint16_t *at = zd.nextline;
          if (at && !line_in_segment(zd.cur_segment, at)) at = nullptr;
          if (zd_hooks.list_line) zd_hooks.list_line(at);
        }
        zd.intr.halt.pending = 0;
        zd.break_flag = 0;
        enter_idle();
      }
      std::snprintf(zd.ERRM, sizeof zd.ERRM, "%s", "--- User break ---");
      fatal_exit("Program terminated");
    default:
      zd_assert_fail("sys_call: illegal termination code", __FILE__, __LINE__);
  }
}

void command_level(void (*idle)()) {
  RecoveryPoint command{"command level", 0};
  enum { IDLE, RUN, ERROR } next = IDLE;
  for (;;) {
    int value = 0;
    bool jumped = false;
    try {
      zd_detail::Arm a1(command), a2(zd.run_jmp), a3(zd.idle_jmp);
      if (next == IDLE) {
        // The command loop always has a main segment to edit and run.
        if (!zd.root_segment && !zd__new_segment()) fatal_exit("unable to allocate main segment");
        set_cur_segment(zd.root_segment);
        zd.outer_jmp = &command;
        zd.stmt_jmp = &command;
        zd.loop_jmp = &zd.run_jmp;
        idle();
        return;
      }
      if (next == RUN) {
        zd.outer_jmp = &command;
        zd.stmt_jmp = zd.outer_jmp;
        exec_loop();
      }
      if (next == ERROR) sys_call(TC_ERROR);
      ZD_FAIL("command level fell through");
    } catch (const ZdJump &j) {
      if (j.target == &zd.run_jmp) {
        next = RUN;
      } else if (j.target == &zd.idle_jmp) {
        next = IDLE;
      } else if (j.target == &command) {
        next = ERROR;
      } else {
        throw;
      }
      jumped = true;
      value = j.value;
    }
    (void)jumped;
    (void)value;
  }
}
