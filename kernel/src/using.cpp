// PRINT USING and DISP USING (using.h).
//
// Stored operands: either a line reference (the IMAGE line), followed by the
// list items when there is a list; or the image as a string item closed by
// ";" (a list follows) or <EOL>.  The list items are closed by "," or ";"
// (which mean nothing here: the image lays the values out) and the last by
// <EOL>.
#include "kernel/src/operands.h"
#include "kernel/src/using.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kernel/src/area.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/utype.h"
#include "kernel/src/heap.h"
#include "kernel/src/scalar.h"
#include "kernel/src/hooks.h"
#include "kernel/src/image.h"
#include "base/keywords.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "outhnd/outfe.h"
#include "parser/src/program.h"

namespace {

// The state of one USING statement: the image copied out of the heap or the
// program (list values may be computed into the heap while it is used) and
// its compiled form.  The states are stacked, so that a USING statement
// that runs while another formats (in an FN of the list) has its own; a
// level's storage is kept for the next statement at that level, and so is
// its compiled form: the next statement with the same image text (a loop's
// PRINT USING) formats by it without compiling the text again.
struct UsingState {
  std::string image;
  std::string compiled;  // the text `program` holds compiled, when `ready`
  bool ready = false;
  // The stored words of the IMAGE line's text that `compiled` was unpacked
  // from, when `from_line`: the same words again are the same image.
  std::vector<uint16_t> packed;
  bool from_line = false;
  ImageProgram program;
};
std::vector<std::unique_ptr<UsingState>> g_states;
size_t g_depth = 0;

class StateLevel {
 public:
  StateLevel() {
    if (g_depth == g_states.size()) g_states.push_back(std::make_unique<UsingState>());
    state = g_states[g_depth++].get();
  }
  ~StateLevel() { --g_depth; }
  StateLevel(const StateLevel &) = delete;
  StateLevel &operator=(const StateLevel &) = delete;
  UsingState *state;
};

// The values of the list: the items in turn, a whole array element by
// element in storage order.
class ListValues final : public UsingValues {
 public:
  explicit ListValues(bool has_list) : ended_(!has_list) {}

  bool next(UsingValue *v) override {
    if (left_ == 0) {
      if (ended_) return false;
      if (int cls; const int32_t cell = stored_variable(&cls)) {
        // A numeric variable alone: its cell read as the evaluator reads it.
        const int d = zd.line[2];
        zd.line += 3;
        v->type = UsingValue::NUMBER;
        if (cls == SYM_INTEGER || cls == SYM_DINTEGER) math_from_long(static_cast<int32_t>(zd.memory[cell]), &v->number);
        else read_real_cell(cell, &v->number);
        list_end(d);
        return true;
      }
      RES r;
      int d = xpxa_ref(&r);
      member_array_to_array(&r);
      if (d != SK_COMMA && d != SK_SEMI && d != SK_EOL) ZD_BAD_CODE("USING: bad item separator");
      list_end(d);
      if (!(r.type & R_ARRAY) || is_instance_array(r)) {
        value_of(r, v);
        return true;
      }
      type_ = static_cast<int>(r.type & R_TYPE_MASK);
      words_ = elem_words(type_, r.v.a.maxlen);
      cell_ = r.v.a.data;
      left_ = r.v.a.count;
      if (left_ <= 0) {
        left_ = 0;
        v->type = UsingValue::OTHER;
        return true;
      }
    }
    element(v);
    return true;
  }

  bool at_end() override { return left_ == 0 && ended_; }

  // Array elements and the end of the list are read without evaluating;
  // an item that is a numeric variable ready in storage, or a constant,
  // alone is read without an error or output.
  bool quiet() override {
    if (left_ > 0 || ended_) return true;
    const uint16_t *p = zd.line;
    int cls;
    int32_t bounds, data;
    return p[0] == SK_NVAL && is_separator(p[2]) && scalar_operand(p[1], &cls, &bounds, &data) && cls != SYM_STRING;
  }

 private:
  static bool is_separator(uint16_t w) { return w == SK_COMMA || w == SK_SEMI || w == SK_EOL; }

  // The cell of the next item when it is a numeric variable alone, ready
  // in storage (its class in *cls); else 0.
  static int32_t stored_variable(int *cls) {
    const uint16_t *p = zd.line;
    int32_t bounds, data;
    if (p[0] != SK_NVAL || !is_separator(p[2]) || !scalar_operand(p[1], cls, &bounds, &data)) return 0;
    const bool numeric = *cls == SYM_REAL || *cls == SYM_SHORT || *cls == SYM_INTEGER || *cls == SYM_DINTEGER;
    return numeric ? data : 0;
  }

  // After an item closed by separator d.
  void list_end(int d) {
    ended_ = d == SK_EOL;
    if (!ended_ && Operands("USING: bad list").take(SK_EOL)) ended_ = true;  // the list ends with a separator
  }

  static void number_of(uint32_t type, int32_t cell, UsingValue *v) {
    v->type = UsingValue::NUMBER;
    if (type == R_INTEGER || type == R_DINTEGER) math_from_long(static_cast<int32_t>(zd.memory[cell]), &v->number);
    else std::memcpy(&v->number, &zd.memory[cell], sizeof(DECNUM));
  }

  static void value_of(const RES &r, UsingValue *v) {
    uint32_t t = r.type & R_TYPE_MASK;
    if (r.type & R_POINTER) {
      number_of(t, r.v.i, v);
    } else if (r.type & R_STRUCT) {
      v->type = UsingValue::OTHER;
    } else if (t == R_STRING || t == R_RSTRING) {
      v->type = UsingValue::STRING;
      v->text = heap_chars(r.v.s.index) + r.v.s.bofs;
      v->len = r.v.s.len;
    } else if (t == R_INTEGER || t == R_DINTEGER) {
      v->type = UsingValue::NUMBER;
      math_from_long(r.v.i, &v->number);
    } else if (t == R_REAL || t == R_SHORT) {
      v->type = UsingValue::NUMBER;
      v->number = r.v.d;
    } else {
      v->type = UsingValue::OTHER;
    }
  }

  void element(UsingValue *v) {
    if (type_ == T_STRING) {
      v->type = UsingValue::STRING;
      v->text = heap_chars(cell_);
      v->len = static_cast<int32_t>(zd.memory[cell_]);
    } else {
      number_of(static_cast<uint32_t>(type_), cell_, v);
    }
    cell_ += words_;
    --left_;
  }

  bool ended_;
  int type_ = 0;
  int32_t words_ = 0, cell_ = 0, left_ = 0;
};

class DeviceSink final : public UsingSink {
 public:
  explicit DeviceSink(int32_t sc) : sc_(sc) {}
  int text(const char *bytes, int32_t length) override {
    return out_text(bytes, length, sc_, OUT_NOEOL, 0, 1);
  }
  int control(int32_t code) override { return out_text(nullptr, 0, sc_, code, 0, 1); }
  int line(const char *bytes, int32_t length) override { return out_text_line(bytes, length, sc_, 1); }

 private:
  int32_t sc_;
};

// The text of the IMAGE line that symbol `id` refers to into st->image;
// true, without it, when it is the text `st` holds compiled already.
bool image_line(uint16_t id, UsingState *st) {
  const uint16_t *e = sym_entry(id);
  if (sym_ptype(e[1]) != SYM_LREF) ZD_BAD_CODE("USING: not a line reference");
  if (e[0] == SYM_UNRESOLVED) raise_error(E_LINE_NOT_FOUND);
  const uint16_t *l = zd.code + e[0];
  if (line_stmt_token(l) != TK_IMAGE) raise_error(E_NOT_IMAGE);
  const uint16_t *head = l + stmt_index(l) + 1;
  const bool was_line = st->from_line;
  st->from_line = false;
  st->image.clear();
  if (head >= next_line(l) || !is_literal_head(*head)) return false;  // IMAGE without text
  int n = literal_length(*head);
  const size_t words = size_t(literal_words(n));
  if (head + words > next_line(l)) ZD_BAD_CODE("IMAGE: literal beyond its line");
  if (st->ready && was_line && st->packed.size() == words && std::equal(head, head + words, st->packed.begin())) {
    st->from_line = true;
    return true;
  }
  st->packed.assign(head, head + words);
  st->from_line = true;
  st->image.resize(static_cast<size_t>(n));
  unpack_text(st->image.data(), head + 1, n);
  return false;
}

int print_using_stmt(int) {
  out_using(dev_printer_is);
  return 0;
}

int disp_using_stmt(int) {
  out_using(SC_CRT);
  return 0;
}

const KwExecBind statement_ops[] = {
    {TK_PRINT_USING, print_using_stmt},
    {TK_DISP_USING, disp_using_stmt},
};

}  // namespace

void out_using(int32_t select_code) {
  StateLevel level;
  UsingState &st = *level.state;
  bool has_list, compiled = false;
  Operands in("USING: bad image");
  uint16_t w = in.peek();
  if (is_symtab_id(w) && !is_literal_head(w)) {
    in.word();
    compiled = image_line(w, &st);
    has_list = !operands_ended();
  } else {
    st.from_line = false;
    RES r;
    int d = xpxa_ref(&r);
    uint32_t t = r.type & R_TYPE_MASK;
    if ((r.type & (R_ARRAY | R_POINTER | R_STRUCT)) || (t != R_STRING && t != R_RSTRING)) raise_error(E_BAD_IMAGE);
    st.image.assign(heap_chars(r.v.s.index) + r.v.s.bofs, static_cast<size_t>(r.v.s.len));
    has_list = d != SK_EOL;
    if (has_list && in.take(SK_EOL)) has_list = false;  // the image ends with a separator
  }
  if (!compiled && (!st.ready || st.compiled != st.image)) {
    st.ready = false;
    st.compiled = st.image;
    if (int rc = st.program.compile(st.compiled.data(), static_cast<int32_t>(st.compiled.size()))) raise_error(rc);
    st.ready = true;
  }
  ListValues values(has_list);
  DeviceSink sink(select_code);
  int rc = st.program.format(values, sink, zd.trace);
  if (rc) raise_error(rc);
  if (select_code == SC_CRT) update_screen();
}

void install_using(AreaInstaller &a) { a.statements(statement_ops); }
