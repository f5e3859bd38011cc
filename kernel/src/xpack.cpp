// XPACK and XUNPACK: variables written into one string as self-describing
// text (type, name, element, length, value; packcodec.h has the text form)
// and put back into the variables of the same names.
//
// The variable list comes from the statement (FROM), from IN DATA SET LIST
// lines (USING REMOTE LISTS), from a list written in a string (USING), or,
// for XUNPACK, from the whole symbol table of the current segment.
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/src/area.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "base/keywords.h"
#include "kernel/src/operands.h"
#include "kernel/src/packcodec.h"
#include "kernel/src/symbols.h"
#include "kernel/src/utype.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "kernel/src/lineentry.h"
#include "parser/src/program.h"

namespace {

constexpr int FORM_NONE = 0, FORM_FROM = 1, FORM_USING = 2, FORM_REMOTE = 3;

// One listed variable: its symbol, and for an element its number (from 1).
struct Listed {
  uint16_t id;
  int32_t element;  // 0: the whole variable
  RES ref;
};

// The name of a variable symbol without its "$".
int var_name(uint16_t id, char *out) {
  char buf[40];
  sym_name(sym_entry(id), buf, sizeof buf);
  int n = int(std::strlen(buf));
  if (n && buf[n - 1] == '$') --n;
  if (n > 15) n = 15;
  std::memcpy(out, buf, size_t(n));
  out[n] = 0;
  return n;
}

// The value text of a numeric cell: integers as "%ld", REAL and SHORT in
// the STANDARD format without its leading blank.
int number_text(int type, int32_t cell, char *out) {
  if (type == R_INTEGER || type == R_DINTEGER)
    return std::snprintf(out, 32, "%ld", long(int32_t(zd.memory[cell])));
  DECNUM d;
  std::memcpy(&d, &zd.memory[cell], sizeof d);
  char buf[NFORMAT_SIZE];
  const char *t = nformat_word(&d, NFMT_STANDARD, buf);
  while (*t == ' ') ++t;
  int n = int(std::strlen(t));
  while (n > 0 && t[n - 1] == ' ') --n;
  std::memcpy(out, t, size_t(n));
  out[n] = 0;
  return n;
}

int member_name(const MemberEntry &m, char *out) {
  int n = int(strnlen(m.desc->name, 15));
  std::memcpy(out, m.desc->name, size_t(n));
  if (n && out[n - 1] == '$') --n;
  out[n] = 0;
  return n;
}

bool member_is_array(const MemberEntry &m) { return m.desc->dims != 0; }

// The element number (from 1, in storage order) of the element at heap
// word `cell` that reference `r` names, or 0 when it names a scalar.
// `r.id` is the array's symbol, or for a member the variable and the
// member's symbol (variable << 16 | member); a member of an instance that
// no variable holds (an element of an array of instances) counts as 0.
int32_t element_number(const RES &r, int32_t cell) {
  uint16_t sid = uint16_t(r.id);
  if (!is_symtab_id(sid) || !sym_dims(sym_entry(sid)[1])) return 0;
  int type, dims;
  int32_t bounds, data;
  if (r.id < 0x10000) {
    get_var(sid, 0, &type, &dims, &bounds, &data);
  } else {
    uint16_t var = uint16_t(r.id >> 16);
    if (!is_symtab_id(var)) return 0;
    const uint16_t *e = sym_entry(var);
    if (sym_ptype(e[1]) != SYM_UTYPE || e[0] == 0 || hb_dims(zd.memory[e[0]])) return 0;
    int32_t clsword, first;
    get_block(e[0], &clsword, &first);
    const MemberEntry *m = find_member(instance_class(e[0]), zd.cur_segment, sid);
    if (!m) return 0;
    type = hb_type(zd.memory[first + m->offset]);
    get_block(first + m->offset, &bounds, &data);
  }
  int32_t maxlen = type == T_STRING ? int32_t(zd.memory[bounds]) : 0;
  return (cell - data) / elem_words(type, maxlen) + 1;
}

struct Packer {
  char *text;
  int32_t cap;
  int32_t len = 0;

  void cell(char type_letter, const char *name, int namelen, int32_t element, int type, int32_t maxlen,
            int32_t cell) {
    (void)maxlen;
    char num[48];
    const char *value;
    int32_t vlen;
    if (type == R_STRING) {
      value = heap_chars(cell);
      vlen = int32_t(zd.memory[cell]);
    } else {
      vlen = number_text(type, cell, num);
      value = num;
    }
    if (int e = xpack_append(text, cap, &len, type_letter, name, namelen, element, value, vlen)) raise_error(e);
  }

  void item(const RES &r) {
    char name[16];
    uint32_t t = r.type;
    if (is_instance_array(r)) {
      for (int32_t i = 0; i < r.v.a.count; ++i) item(instance_element(r, i));
      return;
    }
    if (t == R_STRUCT) {
      const ClassRecord *cls = cls_from_handle(r.v.u.cls);
      for (int32_t k = 0; k < cls->i_member_cnt; ++k) {
        const MemberEntry &m = cls->members[k];
        int n = member_name(m, name);
        int32_t i = 0;
        bool array = member_is_array(m);
        for_each_element(r.v.u.data + m.offset, [&](int type, int32_t maxlen, int32_t c) {
          cell(type == R_STRING ? 'X' : 'N', name, n, array ? ++i : 0, type, maxlen, c);
        });
      }
      return;
    }
    if (!is_symtab_id(uint16_t(r.id))) return;  // no variable: passed over
    int n = var_name(uint16_t(r.id), name);
    if (t & R_ARRAY) {
      int type = int(t & R_TYPE_MASK);
      int32_t w = elem_words(type, r.v.a.maxlen);
      for (int32_t i = 0; i < r.v.a.count; ++i)
        cell(type == R_STRING ? 'X' : 'N', name, n, i + 1, type, r.v.a.maxlen, r.v.a.data + i * w);
      return;
    }
    if (t == R_STRING || t == R_RSTRING) {
      int32_t element = t == R_STRING && r.v.s.bofs == 0 ? element_number(r, r.v.s.index) : 0;
      if (int e = xpack_append(text, cap, &len, 'X', name, n, element, str_chars(r), r.v.s.len)) raise_error(e);
      return;
    }
    if (t & R_POINTER) cell('N', name, n, element_number(r, r.v.i), int(t & R_TYPE_MASK), 0, r.v.i);
  }
};

// A reference to a variable through its own operation (scalar or whole
// array, string or numeric).
RES var_ref(uint16_t id, bool array, bool string) {
  uint16_t code[2] = {id, SK_EOL};
  uint16_t *saved = zd.line;
  zd.line = code;
  RES r{};
  xpxa_exec(array ? (string ? SK_SARRAY : SK_NARRAY) : (string ? SK_SVAR_REF : SK_NVAR_REF), &r);
  zd.line = saved;
  r.id = id;
  return r;
}

// Walks a compiled list to its end (EOL): items, and the SKP n and X n
// words of a use list; `fn` gets each variable.  `in` reads the list's
// line.
template <class F>
void walk_list(Operands &in, F &&fn) {
  for (;;) {
    if (in.take(SK_EOL)) return;
    if (in.take(SK_DS_SKP) || in.take(SK_USE_X)) {
      in.skip(1);
      in.take(SK_COMMA);
      continue;
    }
    RES r;
    int d = xpxa_ref(&r);
    member_array_to_array(&r);
    bool constant = !(r.type & (R_POINTER | R_ARRAY)) && r.type != R_STRUCT && r.type != R_STRING &&
                    r.type != R_RSTRING;
    if (constant && is_symtab_id(uint16_t(r.id))) {
      // A variable compiled as a value (a list in a string): its reference.
      int kind;
      get_sym_type(uint16_t(r.id), &kind, nullptr, nullptr);
      if (kind == SYM_REAL || kind == SYM_INTEGER || kind == SYM_DINTEGER || kind == SYM_SHORT) {
        r = var_ref(uint16_t(r.id), false, false);
        constant = false;
      }
    }
    if (!constant) fn(r);
    if (d == SK_EOL) return;
  }
}

// The IN DATA SET LIST statement of line reference `id`: zd.line at its
// list; returns its line.
const uint16_t *remote_list(uint16_t id) {
  uint16_t *e = sym_entry(id);
  if (((e[1] >> 12) & 0xF) != SYM_LREF) ZD_BAD_CODE("XPACK: not a line reference");
  if (e[0] == SYM_UNRESOLVED) raise_error(E_LINE_NOT_FOUND);
  uint16_t *line = zd.code + e[0];
  if (line_stmt_token(line) != TK_IN_DATA_SET_LIST) raise_error(E_NOT_DATA_SET_LIST);
  uint16_t *at = line + stmt_index(line);
  zd.line = at + (at[0] == TK_EXT_PREFIX ? 2 : 1);
  return line;
}

// Runs `fn` over every variable of the statement's list form.
template <class F>
void each_listed(int form, F &&fn) {
  if (form == FORM_FROM) {
    Operands in("XPACK: bad list");
    walk_list(in, fn);
  } else if (form == FORM_REMOTE) {
    Operands in("USING REMOTE LISTS: bad operands");
    int n = in.word();
    std::vector<uint16_t> refs;
    for (int i = 0; i < n; ++i) refs.push_back(in.lref());
    uint16_t *resume = zd.line;
    for (uint16_t id : refs) {
      Operands list("IN DATA SET LIST: bad list", remote_list(id));
      walk_list(list, fn);
    }
    zd.line = resume;
  } else if (form == FORM_USING) {
    RES list;
    xpxa_ref(&list);
    std::string text(str_chars(list), size_t(list.v.s.len));
    uint16_t *resume = zd.line;
    if (syntax_only(text.data(), int(text.size())) < 0) raise_error(E_BAD_COMMAND);
    Operands compiled("XPACK: bad list");  // the words compiled from the text
    walk_list(compiled, fn);
    zd.line = resume;
  }
}

int xpack_stmt(int) {
  int form = Operands("XPACK: bad form").count(FORM_REMOTE);
  RES target;
  xpxa_ref(&target);
  if (target.type != R_STRING && target.type != R_RSTRING) ZD_BAD_CODE("XPACK: not a string");
  uint32_t &length = zd.memory[target.v.s.index];
  char *text = heap_chars(target.v.s.index) + target.v.s.bofs;
  int32_t avail = target.v.s.maxlen;
  if (target.type == R_RSTRING) {
    std::memset(text, ' ', size_t(avail));
    if (int32_t(length) < target.v.s.bofs + avail) length = uint32_t(target.v.s.bofs + avail);
  } else {
    length = uint32_t(target.v.s.bofs);
  }
  // The text is built aside: a variable listed after the target reads its
  // old value.
  static char scratch[MAX_STRING + 1];
  Packer p{scratch, avail};
  each_listed(form, [&](const RES &r) { p.item(r); });
  if (p.len >= avail) raise_error(E_PACK_LENGTH);
  scratch[p.len++] = '$';
  std::memcpy(text, scratch, size_t(p.len));
  if (target.type == R_STRING) {
    length = uint32_t(target.v.s.bofs + p.len);
    target.v.s.len = p.len;
  }
  trace_var(&target);
  return 0;
}

// ---- XUNPACK ----------------------------------------------------------------------

bool name_is(uint16_t id, const XItem &it) {
  char name[16];
  int n = var_name(id, name);
  if (n != it.namelen) return false;
  for (int i = 0; i < n; ++i)
    if ((name[i] | 0x20) != (it.name[i] | 0x20)) return false;
  return true;
}

// Assigns an item's value to a cell of `type`.
void assign_cell(int type, int32_t maxlen, int32_t cell, const XItem &it) {
  if (type == R_STRING) {
    if (it.vlen > maxlen) raise_error(E_SUBSTRING);
    std::memmove(heap_chars(cell), it.value, size_t(it.vlen));
    zd.memory[cell] = uint32_t(it.vlen);
    return;
  }
  DECNUM d;
  if (int e = xunpack_number(it.value, it.vlen, &d)) raise_error(e);
  store_cell(type, cell, &d);
}

// The variable of the current segment that an item names: a scalar for
// element 0, an array otherwise; the kind must match.  Returns false when
// there is none (the item is skipped).
bool find_symbol(const XItem &it, uint16_t *out) {
  if (!zd.cur_segment) return false;
  const uint16_t *tab = zd.cur_segment->symtab;
  int32_t size = zd.cur_segment->symsz;
  for (int32_t off = 0; off < size;) {
    const uint16_t *e = tab + off;
    int words = sym_entry_words(e[1]);
    if (words < 2) break;
    int kind = (e[1] >> 12) & 0xF;
    int dims = (e[1] >> 9) & 7;
    bool string = kind == SYM_STRING, numeric = kind == SYM_REAL || kind == SYM_INTEGER ||
                                                kind == SYM_DINTEGER || kind == SYM_SHORT;
    if ((it.type == 'X' ? string : numeric) && (dims == 0) == (it.element == 0)) {
      uint16_t id = uint16_t(0x8000 | off);
      if (name_is(id, it)) {
        *out = id;
        return true;
      }
    }
    off += words;
  }
  return false;
}

void assign_variable(uint16_t id, const XItem &it) {
  bool string = it.type == 'X';
  RES r = var_ref(id, it.element != 0, string);
  if (it.element == 0) {
    if (string) {
      ass_sval(&r, it.vlen, it.value);
    } else {
      DECNUM d;
      if (int e = xunpack_number(it.value, it.vlen, &d)) raise_error(e);
      ass_rval(&r, &d);
    }
    return;
  }
  if (it.element < 1 || it.element > r.v.a.count) raise_error(E_SUBSCRIPT);
  int type = int(r.type & R_TYPE_MASK);
  int32_t w = elem_words(type, r.v.a.maxlen);
  assign_cell(type, r.v.a.maxlen, r.v.a.data + (it.element - 1) * w, it);
  trace_var(&r);
}

// A listed structure member, whole array member or element of one: the
// items of its name go there and to no variable of that name.
struct MemberTarget {
  uint16_t sid;     // the member's symbol (its name)
  RES ref;          // a scalar member: its reference
  int type;
  int32_t maxlen, data, count;
  int32_t element;  // 0: a scalar; -1: a whole array of `count`; else that element
};

bool member_target(const RES &r, MemberTarget *t) {
  if (r.id < 0x10000 || !is_symtab_id(uint16_t(r.id))) return false;
  t->sid = uint16_t(r.id);
  t->ref = r;
  t->maxlen = 0;
  t->count = 1;
  if (r.type & R_ARRAY) {
    t->type = int(r.type & R_TYPE_MASK);
    t->maxlen = r.v.a.maxlen;
    t->data = r.v.a.data;
    t->count = r.v.a.count;
    t->element = -1;
  } else if (r.type & R_POINTER) {
    t->type = int(r.type & R_TYPE_MASK);
    t->data = r.v.i;
    t->element = element_number(r, t->data);
  } else if (r.type == R_STRING || r.type == R_RSTRING) {
    t->type = T_STRING;
    t->maxlen = r.v.s.maxlen;
    t->data = r.v.s.index;
    t->element = r.type == R_STRING && r.v.s.bofs == 0 ? element_number(r, t->data) : 0;
  } else {
    return false;
  }
  return true;
}

// Puts item `it` into target `t` when it names it: true when taken.
bool assign_member(const MemberTarget &t, const XItem &it) {
  if ((t.type == T_STRING) != (it.type == 'X') || !name_is(t.sid, it)) return false;
  if (t.element == 0) {
    if (it.element != 0) return false;
    RES r = t.ref;
    if (it.type == 'X') {
      ass_sval(&r, it.vlen, it.value);
    } else {
      DECNUM d;
      if (int e = xunpack_number(it.value, it.vlen, &d)) raise_error(e);
      ass_rval(&r, &d);
    }
    return true;
  }
  if (it.element == 0) return false;
  if (t.element > 0) {
    if (it.element != t.element) return false;
    assign_cell(t.type, t.maxlen, t.data, it);
  } else {
    if (it.element < 1 || it.element > t.count) raise_error(E_SUBSCRIPT);
    assign_cell(t.type, t.maxlen, t.data + (it.element - 1) * elem_words(t.type, t.maxlen), it);
  }
  trace_var(&t.ref);
  return true;
}

int xunpack_stmt(int) {
  int form = Operands("XUNPACK: bad form").count(FORM_REMOTE);
  RES source;
  xpxa_ref(&source);
  const char *text = str_chars(source);
  int32_t len = source.v.s.len;
  // The listed variables (with a list form).
  std::vector<Listed> listed;
  std::vector<std::pair<std::string, RES>> members;  // listed structure members by name
  bool has_list = form != FORM_NONE;
  std::vector<uint16_t> ids;
  std::vector<MemberTarget> targets;  // listed single members
  each_listed(form, [&](const RES &r) {
    MemberTarget t;
    if (member_target(r, &t)) {
      targets.push_back(t);
    } else if (r.type == R_STRUCT) {
      const ClassRecord *cls = cls_from_handle(r.v.u.cls);
      for (int32_t k = 0; k < cls->i_member_cnt; ++k) {
        char name[16];
        member_name(cls->members[k], name);
        RES m = r;
        m.v.u.data = r.v.u.data + cls->members[k].offset;
        members.push_back({name, m});
      }
    } else if (is_symtab_id(uint16_t(r.id))) {
      ids.push_back(uint16_t(r.id));
    }
  });
  std::string mine(text, size_t(len));  // the source may be assigned itself
  int32_t pos = 0;
  for (;;) {
    XItem it;
    int e = xunpack_next(mine.data(), len, &pos, &it);
    if (e == 1) break;
    if (e) raise_error(e);
    bool done = false;
    for (const MemberTarget &t : targets)
      if (!done) done = assign_member(t, it);
    for (auto &m : members) {
      if (done) break;
      if (m.first.size() != size_t(it.namelen) || strncasecmp(m.first.data(), it.name, size_t(it.namelen)) != 0)
        continue;
      int32_t i = 0;
      for_each_element(m.second.v.u.data, [&](int t, int32_t ml, int32_t cell) {
        if ((t == R_STRING) != (it.type == 'X')) return;
        ++i;
        if (it.element == 0 ? i == 1 : i == it.element) {
          assign_cell(t, ml, cell, it);
          done = true;
        }
      });
    }
    if (done) continue;
    uint16_t id;
    if (!find_symbol(it, &id)) continue;
    if (has_list) {
      bool in = false;
      for (uint16_t l : ids)
        if (l == id) in = true;
      if (!in) continue;
    }
    assign_variable(id, it);
  }
  return 0;
}

const KwExecBind statement_ops[] = {
    {TK_XPACK, xpack_stmt},
    {TK_XUNPACK, xunpack_stmt},
};

}  // namespace

void install_xpack(AreaInstaller &a) {
  a.statements(statement_ops);
}
