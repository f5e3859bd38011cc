// Program segments at run time (segment.h).
#include "kernel/src/segment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/src/errors.h"
#include "kernel/src/hooks.h"
#include "kernel/src/zd.h"

// Keeps the linked list of program segments, each with a code array of lines and a symbol table,
// and edits those arrays in place. The list runs from zd.root_segment through link, and searches
// follow that order. Since zd.code and zd.symtab repeat the current segment's pointers, whatever
// reallocates an array must store the new address in both places. Changes to code, symbols or the
// current segment also advance the line generation, whereas shrink_code, which only moves lines,
// reports the move through a hook.
void set_cur_segment(ProgramSegment *seg) {
  line_generation_advance();
  zd.cur_segment = seg;
  zd.code = seg ? seg->code : nullptr;
  zd.symtab = seg ? seg->symtab : nullptr;
}

// The end is exclusive: a position just past the last line, such as find_line can return, is not
// in the segment.
bool line_in_segment(const ProgramSegment *seg, const uint16_t *line) {
  return seg && line && seg->code && line >= seg->code && line < seg->code + seg->codesz;
}

void free_segments() {
  // The loop relies on each deletion replacing zd.root_segment; a failed one would leave it in
  // place and repeat forever, hence the hard stop.
  while (zd.root_segment) {
    if (zd__del_segment(zd.root_segment) != 0) ZD_FAIL("free_segments: segment deletion failed");
  }
  zd.cur_segment = nullptr;
  zd.code = nullptr;
  zd.symtab = nullptr;
}

void clear_activation_counts() {
  for (ProgramSegment *s = zd.root_segment; s; s = s->link) s->active_count = 0;
}

namespace {

// The symbol entry that names a SUB or FN segment (its first statement's
// first operand), or null.
const uint16_t *segment_symbol(const ProgramSegment *seg) {
  // The id is read through stmt_index from the first line, so a segment with fewer than four words
  // is turned away before anything is dereferenced.
  if (!seg || seg->codesz < 4) return nullptr;
  const uint16_t *l = seg->code;
  uint16_t id = l[stmt_index(l) + 1];
  if (!is_symtab_id(id) || symtab_offset(id) + 2 > seg->symsz) return nullptr;
  return seg->symtab + symtab_offset(id);
}

}  // namespace

void segment_name(ProgramSegment *seg, char *buf, int size) {
  if (size <= 0) return;
  buf[0] = 0;
  // The hook, when set, decides the name alone, even for the root or a null segment; buf is
  // already an empty string should it write nothing.
  if (zd_hooks.segname) {
    zd_hooks.segname(seg, buf, size);
    return;
  }
  if (!seg || seg == zd.root_segment) return;
  const uint16_t *e = segment_symbol(seg);
  if (!e) return;
  char name[MAX_SYMBOL_NAME + 2];
  int len = sym_unpack_name(name, e + 2, sym_entry_words(e[1]) - 2);
  // The suffix is added only while a place remains for the terminator: at len MAX_SYMBOL_NAME the
  // '$' takes the last but one element and the zero the last.
  if ((e[1] & INFO_LREF_MASK) == INFO_LSFUN && len < MAX_SYMBOL_NAME + 1) name[len++] = '$';
  name[len] = 0;
  std::snprintf(buf, size, "%s", name);
}

ProgramSegment *find_subprogram(const uint16_t *entry) {
  uint16_t info = entry[1];
  int words = sym_entry_words(info);
  if (!zd.root_segment) return nullptr;
  // The search starts after the root, which is never a subprogram.
  for (ProgramSegment *s = zd.root_segment->link; s; s = s->link) {
    const uint16_t *e = segment_symbol(s);
    if (!e) continue;
    // Bits 4 to 8 of the info word are ignored, so 0x3015 and 0x3025 agree here; the name words
    // are compared next.
    if ((e[1] & 0xFE0F) != (info & 0xFE0F)) continue;
    if (std::memcmp(e + 2, entry + 2, sizeof(uint16_t) * (words - 2)) == 0) return s;
  }
  return nullptr;
}

ProgramSegment *last_segment() {
  ProgramSegment *s = zd.root_segment;
  while (s && s->link) s = s->link;
  return s;
}

// Finds the first line, in list order, numbered lno or higher, and returns true only if the number
// is equal. On false, seg and line still give a position, which may be one past a segment's last
// line; both are null when there are no segments.
bool find_line(int lno, ProgramSegment **seg, uint16_t **line, int exact) {
  ProgramSegment *prev = nullptr;
  for (ProgramSegment *s = zd.root_segment; s; prev = s, s = s->link) {
    uint16_t *end = s->code + s->codesz;
    for (uint16_t *l = s->code; l && l < end; l = next_line(l)) {
      if (line_number(l) < lno) continue;
      bool same = line_number(l) == lno;
      if (!exact && !same && l == s->code && prev) {
        *seg = prev;
        *line = prev->code + prev->codesz;
      } else {
        *seg = s;
        *line = l;
      }
      return same;
    }
  }
  ProgramSegment *last = prev;
  *seg = last;
  *line = last ? last->code + last->codesz : nullptr;
  return false;
}

void del_code(ProgramSegment *seg, int32_t ofs, int shrink) {
  ZD_ASSERT(seg && seg->magic == SEGMENT_MAGIC);
  if (ofs < 0 || ofs >= seg->codesz) ZD_FAIL("del_code: offset outside the segment");
  uint16_t *at = seg->code + ofs;
  int len = line_words(at);
  int32_t after = seg->codesz - ofs - len;
  // What remains after the deleted line must be nothing or at least three words, the smallest line
  // accepted here.
  if (len < 3 || after < 0 || (after > 0 && after < 3)) ZD_FAIL("del_code: damaged line structure");
  std::memmove(at, at + len, sizeof(uint16_t) * after);
  seg->codesz -= len;
  line_generation_advance();
  if (shrink) {
    if (seg->codesz == 0 && seg != zd.root_segment) {
      // Noted before the deletion, after which seg may no longer be used.
      bool current = seg == zd.cur_segment;
      if (zd__del_segment(seg) != 0) ZD_FAIL("del_code: segment deletion failed");
      if (current) set_cur_segment(zd.root_segment);
      return;
    }
    // An emptied root keeps one word, because realloc with size zero need not return a usable
    // pointer.
    int32_t want = seg->codesz ? seg->codesz : 1;
    uint16_t *p = static_cast<uint16_t *>(std::realloc(seg->code, sizeof(uint16_t) * want));
    if (!p) ZD_FAIL("del_code: reallocation failed");
    seg->code = p;
    seg->code_alloc = want;
  }
  if (seg == zd.cur_segment) zd.code = seg->code;
}

void shrink_code(ProgramSegment *seg) {
  int32_t want = seg->codesz ? seg->codesz : 1;
  if (want >= seg->code_alloc) return;
  // The old place as a number: once moved, the old array is gone.
  const uintptr_t from = reinterpret_cast<uintptr_t>(seg->code), to = from + sizeof(uint16_t) * size_t(seg->codesz);
  auto *p = static_cast<uint16_t *>(std::realloc(seg->code, sizeof(uint16_t) * size_t(want)));
  if (!p) return;  // the array stays as it was
  seg->code = p;
  seg->code_alloc = want;
  if (reinterpret_cast<uintptr_t>(p) != from) {
    // The interpreter's positions move with the lines.
    auto move = [&](uint16_t *&q) {
      uintptr_t at = reinterpret_cast<uintptr_t>(q);
      // The upper bound is inclusive because a position may stand just past the last line; with
      // codesz 10, old word 10 becomes p + 10. Pointers into other segments stay untouched.
      if (q && at >= from && at <= to) q = p + (at - from) / sizeof(uint16_t);
    };
    move(zd.thisline);
    move(zd.nextline.value);  // moved in place: not a new write for the line
    move(zd.line);
    move(zd.dataptr);
    move(zd.datachr);
    // The users of the hook only compare addresses with the old place.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
    if (zd_hooks.line_code_moved)
      zd_hooks.line_code_moved(seg, reinterpret_cast<const uint16_t *>(from), seg->codesz, seg->codesz, 0, 0);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  }
  if (seg == zd.cur_segment) zd.code = p;
}

// Inserts a line before word ofs; ofs equal to codesz appends. With codesz 10, ofs 4 and a line of
// 3 words, words 4 to 9 move to 7 to 12. Both memory errors are raised before the segment changes.
// The array may move, so pointers into it must be fetched again.
void ins_code(ProgramSegment *seg, int32_t ofs, const uint16_t *line) {
  ZD_ASSERT(seg && seg->magic == SEGMENT_MAGIC);
  if (ofs < 0 || ofs > seg->codesz) ZD_FAIL("ins_code: offset outside the segment");
  int len = line_words(line);
  int32_t size = seg->codesz + len;
  if (size > MAX_SEGMENT_WORDS) raise_error(E_MEMORY);
  if (size > seg->code_alloc) {
    uint16_t *p = static_cast<uint16_t *>(std::realloc(seg->code, sizeof(uint16_t) * size));
    if (!p) raise_error(E_MEMORY);
    seg->code = p;
    seg->code_alloc = size;
  }
  uint16_t *at = seg->code + ofs;
  std::memmove(at + len, at, sizeof(uint16_t) * (seg->codesz - ofs));
  std::memcpy(at, line, sizeof(uint16_t) * len);
  seg->codesz = size;
  line_generation_advance();
  if (seg == zd.cur_segment) zd.code = seg->code;
}

void append_symtab(ProgramSegment *seg, const uint16_t *words, int32_t n) {
  ZD_ASSERT(seg && seg->magic == SEGMENT_MAGIC && n >= 0);
  int32_t size = seg->symsz + n;
  if (size > MAX_SEGMENT_WORDS) raise_error(E_MEMORY);
  // At least one word is requested, so that a null result always means failure and not an empty
  // table.
  uint16_t *p = static_cast<uint16_t *>(std::realloc(seg->symtab, sizeof(uint16_t) * (size ? size : 1)));
  if (!p) raise_error(E_MEMORY);
  std::memcpy(p + seg->symsz, words, sizeof(uint16_t) * n);
  seg->symtab = p;
  seg->symsz = size;
  line_generation_advance();
  if (seg == zd.cur_segment) zd.symtab = seg->symtab;
}

void dump_seglist(const char *title) {
  std::fputs("\nSEGMENT-LIST", stderr);
  if (title) std::fprintf(stderr, " - %s", title);
  std::fputs("\nType/Name            Address  Line  Exec CodeAdr  Code  SymAdr   Sym\n", stderr);
  char name[40];
  for (ProgramSegment *s = zd.root_segment; s; s = s->link) {
    segment_name(s, name, sizeof name);
    if (s == zd.root_segment && !name[0]) std::snprintf(name, sizeof name, "MAIN");
    int first = s->codesz ? line_number(s->code) : 0;
    // Code and symbol sizes are held in 16-bit words and printed in bytes, hence the doubling.
    std::fprintf(stderr, "%-20s %8p %5d %4d %8p %5d %8p %5d\n", name, static_cast<void *>(s), first,
                 s->active_count, static_cast<void *>(s->code), s->codesz * 2,
                 static_cast<void *>(s->symtab), s->symsz * 2);
    if (s->fname) std::fprintf(stderr, " %s (#%d)\n", s->fname, s->number);
  }
  segment_name(zd.cur_segment, name, sizeof name);
  if (zd.cur_segment == zd.root_segment && !name[0]) std::snprintf(name, sizeof name, "MAIN");
  std::fprintf(stderr, "cur_segment = %s (0x%8p)\n", name, static_cast<void *>(zd.cur_segment));
}
