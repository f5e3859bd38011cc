// DATA, READ and RESTORE.
//
// The DATA position is zd.dataptr (the DATA line), zd.datachr (the head word
// of its literal, null when none is being read), zd.datapos (the next
// character) and zd.datacnt (characters left).  A DATA literal is a word
// 0xFF00 + n followed by its n bytes packed two to a word, first byte high.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "kernel/src/area.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "base/keywords.h"
#include "kernel/src/operands.h"
#include "kernel/src/segment.h"
#include "kernel/src/symbols.h"
#include "kernel/src/utype.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"

namespace {

inline const uint16_t *code_end() {
  return zd.code + (zd.cur_segment ? zd.cur_segment->codesz : 0);
}

inline char lit_char(const uint16_t *head, int i) {
  uint16_t w = head[1 + i / 2];
  return static_cast<char>((i & 1) ? (w & 0xFF) : (w >> 8));
}

// Positions on the next DATA value: error 36 when there is none.
void next_data_text() {
  if (!zd.dataptr) {
    zd.dataptr = zd.code;
    zd.datachr = nullptr;
  } else if (zd.datachr && zd.datacnt == 0) {
    zd.dataptr = next_line(zd.dataptr);
    zd.datachr = nullptr;
    if (zd.dataptr >= code_end()) raise_error(E_OUT_OF_DATA);
  }
  if (!zd.datachr) {
    const uint16_t *end = code_end();
    uint16_t *l = zd.dataptr;
    while (l && l < end && line_stmt_token(l) != TK_DATA) {
      if (line_words(l) < 3) ZD_FAIL("READ: damaged line structure");
      l = next_line(l);
    }
    if (!l || l >= end) raise_error(E_OUT_OF_DATA);
    zd.dataptr = l;
    uint16_t *head = l + stmt_index(l) + 1;
    if ((*head & 0xFF00) != 0xFF00) ZD_BAD_CODE("DATA without literal text");
    zd.datachr = head;
    zd.datacnt = *head & 0xFF;
    zd.datapos = 0;
  }
}

// Takes the next DATA value into `buf` (at most 255 characters).  Sets
// *quoted for a quoted string.
int take_value(char *buf, bool *quoted) {
  next_data_text();
  const uint16_t *head = zd.datachr;
  int pos = zd.datapos;
  int end = pos + zd.datacnt;
  while (pos < end && lit_char(head, pos) == ' ') ++pos;
  int n = 0;
  *quoted = pos < end && lit_char(head, pos) == '"';
  if (*quoted) {
    ++pos;
    while (pos < end && lit_char(head, pos) != '"') buf[n++] = lit_char(head, pos++);
    if (pos < end) ++pos;  // the closing quote
    while (pos < end && lit_char(head, pos) == ' ') ++pos;
  } else {
    while (pos < end && lit_char(head, pos) != ',') buf[n++] = lit_char(head, pos++);
    while (n > 0 && buf[n - 1] == ' ') --n;
  }
  if (pos < end) ++pos;  // the comma
  buf[n] = 0;
  zd.datacnt = end - pos;
  zd.datapos = pos;
  if (zd.trace >= 3) std::fprintf(stderr, "READ (%d): '%s'\n", line_number(zd.dataptr), buf);
  return n;
}

void assign_string(uint32_t type, int32_t maxlen, int32_t index, int32_t bofs, int32_t tlen,
                   const char *text, int n) {
  char *dst = heap_chars(index) + bofs;
  if (type == R_RSTRING) {
    int take = n < tlen ? n : tlen;
    std::memcpy(dst, text, take);
    std::memset(dst + take, ' ', tlen - take);
    return;
  }
  if (n > maxlen) raise_error(E_SUBSTRING);
  std::memcpy(dst, text, n);
  zd.memory[index] = static_cast<uint32_t>(n);
}

void assign_number(int type, int32_t cell, const char *text, int n) {
  DECNUM d;
  chk_math(math_from_str(text, n, &d));
  switch (type) {
    case R_INTEGER:
    case R_DINTEGER: {
      DECNUM r;
      math_round(&d, 0, &r);
      int32_t i = 0;
      int e = math_to_long(&r, &i);
      zd.memory[cell] = static_cast<uint32_t>(i);
      chk_math(e);
      break;
    }
    case R_REAL: store_real(&d, &zd.memory[cell]); break;
    case R_SHORT: store_short(&d, &zd.memory[cell]); break;
    default: ZD_BAD_CODE("READ: illegal numeric type");
  }
}

// Reads one value into an element (numeric cell or string element).
void read_into_cell(int type, int32_t maxlen, int32_t cell) {
  char buf[256];
  bool quoted;
  int n = take_value(buf, &quoted);
  if (type == R_STRING) {
    assign_string(R_STRING, maxlen, cell, 0, 0, buf, n);
  } else {
    if (quoted) raise_error(E_BAD_NUMBER);
    assign_number(type, cell, buf, n);
  }
}

void read_item(const RES &r) {
  if (is_instance_array(r)) {
    for (int32_t i = 0; i < r.v.a.count; ++i) read_item(instance_element(r, i));
    return;
  }
  uint32_t t = r.type;
  if (t & R_ARRAY) {
    int type = static_cast<int>(t & R_TYPE_MASK);
    int32_t w = elem_words(type, r.v.a.maxlen);
    for (int32_t i = 0; i < r.v.a.count; ++i) read_into_cell(type, r.v.a.maxlen, r.v.a.data + i * w);
    return;
  }
  if (t & R_POINTER) {
    read_into_cell(static_cast<int>(t & R_TYPE_MASK), 0, r.v.i);
    return;
  }
  if (t == R_STRING || t == R_RSTRING) {
    char buf[256];
    bool quoted;
    int n = take_value(buf, &quoted);
    assign_string(t, r.v.s.maxlen, r.v.s.index, r.v.s.bofs, r.v.s.len, buf, n);
    return;
  }
  if (t == R_STRUCT) {
    // Each member in declaration order, array members element by element.
    const ClassRecord *cls = cls_from_handle(r.v.u.cls);
    for (int32_t k = 0; k < cls->i_member_cnt; ++k) {
      const MemberEntry &m = cls->members[k];
      for_each_element(r.v.u.data + m.offset, read_into_cell);
    }
    return;
  }
  ZD_BAD_CODE("READ: item is not a reference");
}

int read_stmt(int) {
  for (;;) {
    RES r;
    int d = xpxa_ref(&r);
    member_array_to_array(&r);
    read_item(r);
    if (d == SK_EOL) return 0;
    if (d != SK_COMMA) ZD_BAD_CODE("READ: bad item separator");
  }
}

int restore_stmt(int) {
  // A bare RESTORE has no operand: the line ends, or a trailing comment
  // literal (0xFFnn, which also has bit 15) follows.
  Operands in("RESTORE: bad operand");
  uint16_t w = in.peek();
  if (is_literal_head(w) || !is_symtab_id(w)) {
    zd.dataptr = nullptr;
    zd.datachr = nullptr;
    return 0;
  }
  in.word();
  uint16_t *e = sym_entry(w);
  if (((e[1] >> 12) & 0xF) != SYM_LREF) ZD_BAD_CODE("RESTORE: not a line reference");
  if (e[0] == SYM_UNRESOLVED) return E_LINE_NOT_FOUND;
  zd.dataptr = zd.code + e[0];
  zd.datachr = nullptr;
  zd.datacnt = 0;
  return 0;
}

const KwExecBind data_ops[] = {
    {TK_READ, read_stmt},
    {TK_RESTORE, restore_stmt},
};

}  // namespace

void install_data(AreaInstaller &a) {
  a.statements(data_ops);
}
