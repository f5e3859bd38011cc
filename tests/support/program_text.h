// BASIC program text for in-process tests: lines compiled and appended to
// the program in the order given, the program run as RUN runs it, and lines
// stored through line entry as GET stores them.
//
//   append_program_line("10 A = 1");     // "" or "<line>: <message>"
//   run_as_run();                        // RUN: clear, prerun, loop
//   store_program_lines("10 END\n");     // line entry (syntax_and_store)
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "kernel/src/segment.h"
#include "kernel/src/zd.h"
#include "parser/src/compile.h"
#include "kernel/src/lineentry.h"
#include "parser/src/parser.h"
#include "parser/src/syntax.h"

// Compiles one line against the last segment and appends it there; a SUB or
// a multi-line DEF FN line starts a segment of its own, as line entry does.
// Returns "" or the line with its syntax message.
inline std::string append_program_line(const std::string &line) {
  ProgramSegment *target = last_segment();
  CompiledLine c;
  if (compile_text(PM_TEXT, line.data(), static_cast<int>(line.size()), false, target, 0, &c) != 0)
    return line + ": " + syntax_message();
  ProgramSegment *seg = c.new_segment ? zd__new_segment() : target;
  if (c.nnewsym) append_symtab(seg, c.newsym, c.nnewsym);
  ins_code(seg, seg->codesz, c.words);
  return "";
}

namespace program_text_detail {
inline int idle_rounds;
inline bool clear_first;

// The command level's body for one run.
inline void run_idle() {
  if (idle_rounds++ == 0) {
    set_cur_segment(zd.root_segment);
    zd.run_state = 1;
    if (clear_first) sys_call(TC_SCRATCHC_RUN);
    sys_call(TC_PRERUN);
    long_jump(&zd.run_jmp, 0);
  }
}
}  // namespace program_text_detail

// Runs the main program from its first line under the command level, as
// RUN does: its clear (unless `clear` is false, as after a LOAD, which
// keeps COM), the prerun, then the execution loop.  The run's error is left
// in zd.ERRN and zd.ERRM.
inline void run_as_run(bool clear = true) {
  program_text_detail::idle_rounds = 0;
  program_text_detail::clear_first = clear;
  command_level(program_text_detail::run_idle);
}

// Stores every non-empty line of `text` through line entry; at the first
// line that does not store, a test failure naming it and false.
inline bool store_program_lines(const std::string &text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (syntax_and_store(line.data(), static_cast<int>(line.size()), 0) != 1) {
      ADD_FAILURE() << line << ": " << line_entry_message();
      return false;
    }
  }
  return true;
}
