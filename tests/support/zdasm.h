// A small assembler for stored program lines, for kernel tests that run
// tokenized code without the parser.
//
//   ProgAsm p;                                  // an empty main segment
//   uint16_t i = p.var("I", SYM_INTEGER), one = p.num("1");
//   p.line(10, TK_IMPLIED_LET, SK_ADD, i, one, SK_NASSIGN, i, tmp(0), SK_EOL);
//   p.line(20, TK_DATA, lit(" 1, \"A\""));
//   p.resolve();                                // line references -> offsets
//
// Arguments of line() are words (tokens, symbol ids, tmp(i)) or word vectors
// (lit(...)); the line number and length words are added.  Symbols are
// entered into the segment's symbol table once per name and kind.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel/src/heap.h"
#include "base/keywords.h"
#include "kernel/src/segment.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "parser/src/program.h"

using Words = std::vector<uint16_t>;

// The intermediate-result word of result i.
inline uint16_t tmp(int i) { return tmp_word(i); }

// A literal: head word 0xFF00 + n, then the bytes two to a word.
inline Words lit(const std::string &text) {
  Words w(1 + (text.size() + 1) / 2);
  put_literal(w.data(), text.data(), static_cast<int>(text.size()));
  return w;
}

class ProgAsm {
 public:
  // Appends a new segment to the list (the root when the list is empty) and
  // makes it current.
  ProgAsm() {
    seg_ = zd__new_segment();
    set_cur_segment(seg_);
  }

  ProgramSegment *segment() const { return seg_; }

  // A variable of kind SYM_INTEGER, SYM_REAL, SYM_STRING, ... with `dims`.
  uint16_t var(const std::string &name, int kind = SYM_REAL, int dims = 0) {
    Words e(2 + (name.size() + 1) / 2);
    e[0] = 0;
    e[1] = sym_info(kind, dims, static_cast<int>(name.size()));
    sym_pack_name(e.data() + 2, name.data(), static_cast<int>(name.size()));
    return enter(e);
  }

  // Allocates a declared variable's block now, as prerun does for declared
  // variables (an undeclared one is allocated on first use, as a REAL or an
  // 18-character string).  `bounds` holds lower bound and count per
  // dimension.
  uint16_t declare(uint16_t id, int32_t maxlen = 18, const int32_t *bounds = nullptr) {
    uint16_t *e = seg_->symtab + symtab_offset(id);
    int kind = sym_ptype(e[1]);
    e[0] = static_cast<uint16_t>(alloc_var(kind, sym_dims(e[1]), bounds, kind == SYM_STRING ? maxlen : 0));
    return id;
  }

  // A numeric constant from its text.
  uint16_t num(const std::string &text) {
    DECNUM d;
    math_from_str(text.data(), static_cast<int>(text.size()), &d);
    unsigned char bytes[8];
    math_to_stored(&d, bytes, 8);
    Words e(6);
    e[0] = 0;
    e[1] = INFO_NUMBER;
    pack_text(e.data() + 2, reinterpret_cast<const char *>(bytes), 8);
    return enter(e);
  }

  // A reference to line `no`.
  uint16_t lref(int no) {
    Words e{SYM_UNRESOLVED, INFO_LINE, static_cast<uint16_t>(no)};
    uint16_t id = enter(e);
    refs_.push_back({id, no});
    return id;
  }

  // A named line reference (label, SUB or FN name) of info kind `info`
  // (INFO_LLABEL, INFO_LSUB, ...), resolved to line `no` when no > 0.
  uint16_t named(const std::string &name, uint16_t info, int no = 0) {
    Words e(2 + (name.size() + 1) / 2);
    e[0] = SYM_UNRESOLVED;
    e[1] = static_cast<uint16_t>(info | (2 + (name.size() + 1) / 2));
    sym_pack_name(e.data() + 2, name.data(), static_cast<int>(name.size()));
    uint16_t id = enter(e);
    if (no > 0) refs_.push_back({id, no});
    return id;
  }

  template <class... A>
  void line(int no, A... parts) {
    Words w{static_cast<uint16_t>(no), 0};
    (append(w, parts), ...);
    w[1] = static_cast<uint16_t>(w.size());
    ins_code(seg_, static_cast<int32_t>(seg_->codesz), w.data());
  }

  // Sets every line reference to the offset of its line (0xFFFF when the
  // line does not exist).
  void resolve() {
    for (auto &r : refs_) {
      uint16_t *e = seg_->symtab + symtab_offset(r.id);
      e[0] = SYM_UNRESOLVED;
      for (uint16_t *l = seg_->code; l < seg_->code + seg_->codesz; l = next_line(l))
        if (line_number(l) == r.line) e[0] = static_cast<uint16_t>(l - seg_->code);
    }
  }

 private:
  static void append(Words &w, const Words &v) { w.insert(w.end(), v.begin(), v.end()); }
  template <class T, class = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
  static void append(Words &w, T v) {
    w.push_back(static_cast<uint16_t>(v));
  }

  uint16_t enter(const Words &e) {
    // Reuse an equal entry.
    for (int32_t i = 0; i < seg_->symsz; i += sym_entry_words(seg_->symtab[i + 1])) {
      int len = sym_entry_words(seg_->symtab[i + 1]);
      if (len == static_cast<int>(e.size()) &&
          std::memcmp(seg_->symtab + i + 1, e.data() + 1, 2 * (len - 1)) == 0)
        return symtab_id(i);
    }
    int32_t at = seg_->symsz;
    append_symtab(seg_, e.data(), static_cast<int32_t>(e.size()));
    return symtab_id(at);
  }

  struct Ref {
    uint16_t id;
    int line;
  };
  ProgramSegment *seg_;
  std::vector<Ref> refs_;
};
