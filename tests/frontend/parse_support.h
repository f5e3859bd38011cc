// Helpers for the line-compiler tests: a segment that receives the symbols
// of compiled lines, and compile/list round trips.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/keywords.h"
#include "parser/src/compile.h"
#include "parser/src/layouts.h"
#include "parser/src/lister.h"
#include "parser/src/parser.h"
#include "parser/src/program.h"
#include "parser/src/syntax.h"

struct TestSegment {
  ProgramSegment seg{};
  std::vector<uint16_t> symtab;
  TestSegment() {
    keywords_init();
    seg.magic = SEGMENT_MAGIC;
  }
  void sync() {
    seg.symtab = symtab.data();
    seg.symsz = int32_t(symtab.size());
  }
  // Compiles a line (mode 3 by default) and keeps its symbols; returns the
  // words, or an empty vector with `error` set.
  std::vector<uint16_t> compile(const std::string &text, std::string *error = nullptr, int mode = PM_TEXT,
                                bool sd = false) {
    sync();
    CompiledLine c;
    if (compile_text(mode, text.data(), int(text.size()), sd, &seg, 0, &c) != 0) {
      if (error) *error = syntax_message();
      last_error_pos = syntax_position();
      return {};
    }
    if (c.new_segment) symtab.clear();  // the line starts a segment of its own
    symtab.insert(symtab.end(), c.newsym, c.newsym + c.nnewsym);
    sync();
    return std::vector<uint16_t>(c.words, c.words + c.nwords);
  }
  std::string list(const std::vector<uint16_t> &words, int flags = 0) {
    sync();
    return list_line(&seg, words.data(), flags);
  }
  std::vector<uint16_t> new_symtab;
  int last_error_pos = 0;
};
