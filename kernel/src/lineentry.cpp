// Line entry (see lineentry.h): compiling text and storing it into the
// program, or running it at once.
#include "kernel/src/lineentry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "kernel/src/area.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/guard.h"
#include "kernel/src/hooks.h"
#include "kernel/src/segment.h"
#include "kernel/src/zd.h"
#include "base/keywords.h"
#include "parser/src/compile.h"
#include "parser/src/parser.h"
#include "parser/src/syntax.h"

// The first line of a SUB or FN segment that has active calls may not be
// removed (it may be replaced: the calls keep their segment).
void chk_line_deletable_default(ProgramSegment *seg, uint16_t *line, int replacing) {
  if (!replacing && seg != zd.root_segment && line == seg->code && seg->active_count > 0) raise_error(E_BUSY_LINE);
}

namespace {

void check_deletable(ProgramSegment *seg, uint16_t *line, int replacing) {
  if (zd_hooks.chk_line_deletable)
    zd_hooks.chk_line_deletable(seg, line, replacing);
  else
    chk_line_deletable_default(seg, line, replacing);
}

char last_message[160];
int last_column;

int syntax_failed() {
  std::strncpy(last_message, syntax_message(), sizeof last_message - 1);
  last_column = syntax_position() + 1;
  return -1;
}

// The position of the line number at the start of a typed line, or 0.
int leading_number(const char *text, int length) {
  int i = 0;
  while (i < length && text[i] == ' ') ++i;
  int32_t n = 0;
  bool any = false;
  while (i < length && text[i] >= '0' && text[i] <= '9' && n <= 32767) {
    n = n * 10 + (text[i++] - '0');
    any = true;
  }
  return any && n <= 32767 ? int(n) : 0;
}

// Moves a saved pointer of the old code array onto the new one.
void fix_ptr(uint16_t *&p, const uint16_t *old, int32_t oldsz, uint16_t *now, int32_t ofs, int32_t oldlen,
             int32_t delta) {
  if (!p || p < old || p > old + oldsz) return;
  int32_t off = int32_t(p - old);
  if (off >= ofs + oldlen) off += delta;
  else if (off > ofs) off = ofs;
  p = now + off;
}

// Replaces `oldlen` words at `ofs` of the segment's code by `n` words, in a
// new array: the program is unchanged when the allocation fails (error 2).
void replace_code(ProgramSegment *seg, int32_t ofs, int32_t oldlen, const uint16_t *words, int32_t n) {
  int32_t size = seg->codesz - oldlen + n;
  if (size > MAX_SEGMENT_WORDS) raise_error(E_MEMORY);
  const size_t bytes = sizeof(uint16_t) * size_t(size > 0 ? size : 1);
  auto *now = static_cast<uint16_t *>(std::malloc(bytes));
  if (!now && zd_hooks.free_memory && zd_hooks.free_memory()) now = static_cast<uint16_t *>(std::malloc(bytes));
  if (!now) raise_error(E_MEMORY);
  uint16_t *old = seg->code;
  int32_t oldsz = seg->codesz;
  if (ofs) std::memcpy(now, old, sizeof(uint16_t) * size_t(ofs));
  if (n) std::memcpy(now + ofs, words, sizeof(uint16_t) * size_t(n));
  int32_t rest = oldsz - ofs - oldlen;
  if (rest > 0) std::memcpy(now + ofs + n, old + ofs + oldlen, sizeof(uint16_t) * size_t(rest));
  int32_t delta = n - oldlen;
  if (seg == zd.cur_segment) {
    fix_ptr(zd.thisline, old, oldsz, now, ofs, oldlen, delta);
    fix_ptr(zd.nextline.value, old, oldsz, now, ofs, oldlen, delta);
    fix_ptr(zd.line, old, oldsz, now, ofs, oldlen, delta);
    if (zd.datachr && zd.datachr >= old + ofs && zd.datachr < old + ofs + oldlen) {
      zd.datachr = nullptr;
      zd.datacnt = 0;
    }
    fix_ptr(zd.dataptr, old, oldsz, now, ofs, oldlen, delta);
    fix_ptr(zd.datachr, old, oldsz, now, ofs, oldlen, delta);
  }
  seg->code = now;
  seg->codesz = size;
  line_generation_advance();
  seg->code_alloc = size;
  if (zd_hooks.line_code_moved) zd_hooks.line_code_moved(seg, old, oldsz, ofs, oldlen, delta);
  std::free(old);
  if (seg == zd.cur_segment) zd.code = now;
}

uint16_t line_offset_of(const ProgramSegment *seg, int n, int32_t label);

// Resolves the segment's line-number references and labels to their lines:
// one walk over the lines, then a binary search per reference, so that the
// cost grows with the lines and references, not with their product.
void resolve_line_refs(ProgramSegment *seg) {
  struct At {
    int32_t key, offset;  // line number or label symbol offset; line offset
  };
  static std::vector<At> lines, labels;
  lines.clear();
  labels.clear();
  // When memory is too short for the tables, each reference is looked up
  // by a walk over the lines instead: slower, but editing and the commands
  // go on.
  bool walk = false;
  try {
    for (int32_t l = 0; l < seg->codesz; l += line_words(seg->code + l)) {
      const uint16_t *line = seg->code + l;
      if (line_words(line) < 3) break;
      lines.push_back({line_number(line), l});
      if (line_has_label(line)) labels.push_back({symtab_offset(line[2]), l});
    }
  } catch (const std::bad_alloc &) {
    walk = true;
  }
  auto by_key = [](const At &a, const At &b) { return a.key < b.key; };
  // Lines are in ascending order; a label names one line (the first wins).
  if (!walk) std::stable_sort(labels.begin(), labels.end(), by_key);
  auto find = [&](const std::vector<At> &v, int32_t key) -> int32_t {
    if (walk) {
      uint16_t at = &v == &lines ? line_offset_of(seg, key, 0) : line_offset_of(seg, -1, key);
      return at == SYM_UNRESOLVED ? -1 : at;
    }
    auto it = std::lower_bound(v.begin(), v.end(), At{key, 0}, by_key);
    return it != v.end() && it->key == key ? it->offset : -1;
  };
  for (int32_t o = 0; o + 1 < seg->symsz;) {
    uint16_t *e = seg->symtab + o;
    int len = sym_entry_words(e[1]);
    if (len < 2) break;
    if (sym_ptype(e[1]) == SYM_LREF) {
      int t = sym_lref_type(e[1]);
      if (t == LLINE || t == LLABEL) {
        int32_t at = t == LLINE ? find(lines, e[2]) : find(labels, o);
        e[0] = at >= 0 ? uint16_t(at) : SYM_UNRESOLVED;
      }
    }
    o += len;
  }
}

// The offset of the first line numbered n, or of the first line carrying
// label symbol `label` (n < 0), or SYM_UNRESOLVED.
uint16_t line_offset_of(const ProgramSegment *seg, int n, int32_t label) {
  for (int32_t l = 0; l < seg->codesz; l += line_words(seg->code + l)) {
    const uint16_t *line = seg->code + l;
    if (line_words(line) < 3) break;
    if (n >= 0 ? line_number(line) == n : line_has_label(line) && symtab_offset(line[2]) == label)
      return uint16_t(l);
  }
  return SYM_UNRESOLVED;
}

// After the line at `ofs` was stored (`oldlen` words replaced by `newlen`,
// the line numbered n) and its new symbols appended from `first_new` on:
// the references behind it move with the code, those that name it point at
// it, and the new ones are looked up.  One pass over the symbol table
// instead of resolving every reference again.
void refs_after_store(ProgramSegment *seg, int32_t ofs, int32_t oldlen, int32_t newlen, int n, int32_t first_new) {
  const uint16_t *stored = seg->code + ofs;
  const int32_t label = line_has_label(stored) ? symtab_offset(stored[2]) : -1;
  const int32_t delta = newlen - oldlen;
  bool again = false;
  for (int32_t o = 0; o + 1 < seg->symsz;) {
    uint16_t *e = seg->symtab + o;
    int len = sym_entry_words(e[1]);
    if (len < 2) break;
    if (sym_ptype(e[1]) == SYM_LREF) {
      int t = sym_lref_type(e[1]);
      if (t == LLINE) {
        if (e[2] == n) e[0] = uint16_t(ofs);
        else if (o >= first_new) e[0] = line_offset_of(seg, e[2], -1);
        else if (e[0] != SYM_UNRESOLVED && e[0] >= ofs + oldlen) e[0] = uint16_t(e[0] + delta);
      } else if (t == LLABEL) {
        if (o == label) {
          // The first line with the label is the one it names.
          if (e[0] == SYM_UNRESOLVED || e[0] >= ofs) e[0] = uint16_t(ofs);
        } else if (o >= first_new) {
          e[0] = line_offset_of(seg, -1, o);
        } else if (e[0] != SYM_UNRESOLVED) {
          if (e[0] >= ofs + oldlen) e[0] = uint16_t(e[0] + delta);
          else if (e[0] >= ofs) again = true;  // the replaced line had the label
        }
      }
    }
    o += len;
  }
  if (again) resolve_line_refs(seg);
}

// Program text read by GET, LINK and MERGE: the segments whose references
// are resolved once, when the text is in.
struct Batch {
  int depth = 0;
  std::vector<ProgramSegment *> segments;
  // Where the last line went: text comes in ascending order, so the next
  // line belongs right behind it, found without walking the program.
  // Lines typed one after another are placed so too.
  ProgramSegment *seg = nullptr;
  const uint16_t *code = nullptr;  // the segment's code as the store left it
  int32_t codesz = 0;
  int32_t after = 0;  // offset behind the stored line
  int number = 0;
  uint32_t generation = 0;  // line_generation after the store
};
Batch batch;

void remember_store(ProgramSegment *seg, int32_t after, int n) {
  batch.seg = seg;
  batch.code = seg->code;
  batch.codesz = seg->codesz;
  batch.after = after;
  batch.number = n;
  batch.generation = line_generation;
}

// find_line(n, seg, pos, 0): the line numbered n, else the place where it
// belongs.  A number above the last one stored is placed from where that
// one went: every line before it in the program is below n, so the answer
// is the same as the walk's.  Within a batch nothing else changes the
// program; outside one, any other change of the code since the store
// (an edit, a renumbering, a run) has advanced the line generation.
bool find_position(int n, ProgramSegment **seg, uint16_t **pos) {
  ProgramSegment *s = batch.seg;
  if (s && batch.depth > 0) {
    // Still in the program (a deleted segment is not looked at).
    ProgramSegment *live = zd.root_segment;
    while (live && live != s) live = live->link;
    if (live != s) s = nullptr;
  } else if (batch.generation != line_generation) {
    s = nullptr;  // deleting a segment advances the generation too
  }
  if (s && s->code == batch.code && s->codesz == batch.codesz && n > batch.number) {
    if (batch.after < s->codesz) {
      uint16_t *l = s->code + batch.after;
      if (line_number(l) >= n) {
        *seg = s;
        *pos = l;
        return line_number(l) == n;
      }
    } else {
      // At the segment's end: the line belongs there unless the next
      // segment begins with it (or below it: then walk).
      ProgramSegment *t = s->link;
      if (!t || t->codesz == 0 || line_number(t->code) > n) {
        *seg = s;
        *pos = s->code + s->codesz;
        return false;
      }
    }
  }
  return find_line(n, seg, pos, 0);
}

void add_symbols(ProgramSegment *seg, const CompiledLine &c) {
  if (c.nnewsym) append_symtab(seg, c.newsym, c.nnewsym);
  if (seg == zd.cur_segment) zd.symtab = seg->symtab;
}

// The command level always has a main segment to edit.
void ensure_main() {
  if (!zd.root_segment && !zd__new_segment()) raise_error(E_MEMORY);
  if (!zd.cur_segment) set_cur_segment(zd.root_segment);
}

// Deletes line number n (nothing when there is none).
void delete_line(int n) {
  ProgramSegment *seg;
  uint16_t *line;
  if (!find_line(n, &seg, &line, 1)) return;
  int32_t ofs = int32_t(line - seg->code);
  bool header = seg != zd.root_segment && ofs == 0;
  if (header && line_words(line) < seg->codesz) raise_error(E_BAD_REPLACE_DELETE);
  check_deletable(seg, line, 0);
  if (header) {
    if (seg == zd.cur_segment) set_cur_segment(zd.root_segment);
    zd__del_segment(seg);
    return;
  }
  if (zd_hooks.line_deleted) zd_hooks.line_deleted(seg, line);
  replace_code(seg, ofs, line_words(line), nullptr, 0);
  resolve_line_refs(seg);
}

// Runs a compiled statement from `copy` (its own words, so that a nested
// compile cannot overwrite it); returns the statement's result.
int run_compiled(uint16_t *copy) {
  int at = stmt_index(copy);
  uint16_t token = copy[at];
  SaveRestore<uint16_t *> keep_this(zd.thisline, copy);
  SaveRestore<uint16_t *> keep_line(zd.line, copy + at + 1);
  return exec_stmt(token);
}

// Stores a compiled numbered line; `c` was compiled against `seg`.
int store_line(const char *text, int length, int mode, int line_offset, CompiledLine &c) {
  int n = c.line_number;
  ProgramSegment *seg;
  uint16_t *pos;
  bool exact = find_position(n, &seg, &pos);
  if (!seg) raise_error(E_MEMORY);
  int32_t ofs = int32_t(pos - seg->code);
  bool is_header = seg != zd.root_segment && ofs == 0 && seg->codesz > 0;
  uint16_t buf[MAX_LINE_WORDS + 1];
  if (c.new_segment) {
    bool at_end = ofs == seg->codesz && !seg->link;
    if (is_header && line_number(pos) >= n) {
      // Stored at the start of that segment, its header replaced when the
      // numbers are equal.
      if (compile_text(mode, text, length, zd.space_dependent && mode == PM_TYPED, seg, line_offset, &c, true))
        return syntax_failed();
    } else if (at_end) {
      ProgramSegment *fresh = zd__new_segment();
      if (!fresh) raise_error(E_MEMORY);
      std::memcpy(buf, c.words, sizeof(uint16_t) * size_t(c.nwords));
      add_symbols(fresh, c);
      replace_code(fresh, 0, 0, buf, c.nwords);
      resolve_line_refs(fresh);
      remember_store(fresh, c.nwords, n);
      zd.modified = 1;
      return 1;
    } else {
      std::strcpy(last_message, "SEGMENT CHANGE NOT ALLOWED HERE");
      last_column = 1;
      return -1;
    }
  }
  std::memcpy(buf, c.words, sizeof(uint16_t) * size_t(c.nwords));
  int32_t oldlen = 0;
  if (exact) {
    if (is_header && !c.new_segment) raise_error(E_BAD_REPLACE_DELETE);
    check_deletable(seg, pos, 1);
    oldlen = line_words(pos);
  }
  // Sizes first: a failed replacement leaves the program as it was.
  if (seg->codesz - oldlen + c.nwords > MAX_SEGMENT_WORDS || seg->symsz + c.nnewsym > MAX_SEGMENT_WORDS)
    raise_error(E_MEMORY);
  const int32_t first_new = seg->symsz;
  add_symbols(seg, c);
  replace_code(seg, ofs, oldlen, buf, c.nwords);
  if (batch.depth > 0) {
    if (batch.segments.empty() || batch.segments.back() != seg) batch.segments.push_back(seg);
    remember_store(seg, ofs + c.nwords, n);
  } else {
    refs_after_store(seg, ofs, oldlen, c.nwords, n, first_new);
    remember_store(seg, ofs + c.nwords, n);
  }
  zd.modified = 1;
  return 1;
}

// The segment a line compiles against: for a numbered line the one holding
// the first line at or after its number, else the current one.
ProgramSegment *line_target(const char *text, int length) {
  ProgramSegment *target = zd.cur_segment;
  if (int n = leading_number(text, length)) {
    uint16_t *pos;
    find_position(n, &target, &pos);
  }
  return target;
}

}  // namespace

void line_entry_batch_begin() {
  if (batch.depth++ == 0) batch.seg = nullptr;
}

void line_entry_batch_end() {
  if (batch.depth == 0 || --batch.depth > 0) return;
  batch.seg = nullptr;
  for (ProgramSegment *seg : batch.segments)
    for (ProgramSegment *s = zd.root_segment; s; s = s->link)
      if (s == seg) resolve_line_refs(seg);
  batch.segments.clear();
}

const char *line_entry_message() { return last_message; }
int line_entry_column() { return last_column; }

int enter_prog_line(const char *text, int length) {
  ensure_main();
  ProgramSegment *target = line_target(text, length);
  CompiledLine c;
  if (compile_text(PM_TYPED, text, length, zd.space_dependent != 0, target, 0, &c)) return syntax_failed();
  if (c.result == PR_EMPTY) {
    zd.auto_line = 0;
    return 0;
  }
  if (c.result == PR_NUMBER_ONLY) {
    delete_line(c.line_number);
    if (zd.auto_line) zd.auto_line = c.line_number + zd.auto_step;
    zd.modified = 1;
    return 0;
  }
  if (c.result == PR_NUMBERED) {
    int r = store_line(text, length, PM_TYPED, 0, c);
    if (r > 0 && zd.auto_line) zd.auto_line = c.line_number + zd.auto_step;
    return r;
  }
  // An immediate line runs at once from its own copy.
  uint16_t copy[MAX_LINE_WORDS + 1];
  std::memcpy(copy, c.words, sizeof(uint16_t) * size_t(c.nwords));
  add_symbols(zd.cur_segment, c);
  resolve_line_refs(zd.cur_segment);
  zd.auto_line = 0;
  zd.line_no = 0;
  int r = run_compiled(copy);
  if (r) raise_error(r);
  return 1;
}

int syntax_and_store(const char *text, int length, int line_offset) {
  ensure_main();
  ProgramSegment *target = line_target(text, length);
  CompiledLine c;
  if (compile_text(PM_TEXT, text, length, false, target, line_offset, &c)) return syntax_failed();
  if (c.result != PR_NUMBERED) {
    std::strcpy(last_message, "SYNTAX ERROR");
    last_column = 1;
    return -1;
  }
  return store_line(text, length, PM_TEXT, line_offset, c);
}

int syntax_command(const char *text, int length, int space_dependent, uint16_t *copy) {
  ensure_main();
  CompiledLine c;
  if (compile_text(PM_COMMAND, text, length, space_dependent != 0, zd.cur_segment, 0, &c)) {
    syntax_failed();
    return E_BAD_COMMAND;
  }
  if (c.result == PR_EMPTY) return 0;
  uint16_t own[MAX_LINE_WORDS + 1];
  uint16_t *run = copy ? copy : own;
  std::memcpy(run, c.words, sizeof(uint16_t) * size_t(c.nwords));
  add_symbols(zd.cur_segment, c);
  resolve_line_refs(zd.cur_segment);
  zd.auto_line = 0;
  return run_compiled(run);
}

int syntax_and_eval(const char *text, int length, RES *result) {
  ensure_main();
  CompiledLine c;
  if (compile_text(PM_EXPR, text, length, zd.space_dependent != 0, zd.cur_segment, 0, &c)) return syntax_failed();
  if (c.result == PR_EMPTY) {
    std::strcpy(last_message, "IMPROPER EXPRESSION");
    last_column = 1;
    return -1;
  }
  uint16_t copy[MAX_LINE_WORDS + 1];
  std::memcpy(copy, c.words, sizeof(uint16_t) * size_t(c.nwords));
  add_symbols(zd.cur_segment, c);
  SaveRestore<uint16_t *> keep_line(zd.line, copy);
  xpxa_ref(result);
  return 1;
}

int syntax_only(const char *text, int length) {
  ensure_main();
  static uint16_t compiled[MAX_LINE_WORDS + 1];
  CompiledLine c;
  if (compile_text(PM_CALLER, text, length, false, zd.cur_segment, 0, &c)) return syntax_failed();
  std::memcpy(compiled, c.words, sizeof(uint16_t) * size_t(c.nwords));
  compiled[c.nwords] = SK_EOL;
  add_symbols(zd.cur_segment, c);
  zd.line = compiled;
  return 1;
}

void install_lineentry(AreaInstaller &a) {
  zd_hooks.command_entry = [](const char *text, int sd) {
    return syntax_command(text, int(std::strlen(text)), sd, nullptr);
  };
}
