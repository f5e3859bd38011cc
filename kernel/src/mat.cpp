// MAT statements and the array functions ROW, COL and SUM.
//
// Stored form of MAT (after the statement token): a form word 0-8, the
// target array's symbol id, then by form
//   0  B                    MAT A = B
//   1  item(s) ")" op B     MAT A = (s) op B
//   2  B op item(s) ")"     MAT A = B op (s)
//   3  B op C               MAT A = B op C      (op not "*")
//   4  B op C               MAT A = B * C       (matrix product)
//   5  word                 MAT A = CON, ZER or IDN   (an S11 token)
//   6  word B               MAT A = CSUM(B), RSUM(B), TRN(B), INV(B)
//   7  item(s) ")"          MAT A = (s)
//   8  [0x093A] word B      MAT A = f(B)        (a numeric function token)
// where op is one of the operator tokens + - * / < <= > >= = <> and the
// arrays are symbol ids.
#include <cstring>
#include <iterator>

#include "kernel/src/area.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/guard.h"
#include "kernel/src/heap.h"
#include "base/keywords.h"
#include "kernel/src/operands.h"
#include "kernel/src/symbols.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"

namespace {

// A whole array named by a symbol.
struct Arr {
  uint16_t id;
  int type;
  int dims;
  int32_t block;   // heap index of the block
  int32_t bounds;  // heap index of the first bound pair
  int32_t data;    // heap index of the first element
  int32_t maxlen;  // strings
  int32_t count;
  int32_t words;   // words per element

  int32_t lower(int d) const { return static_cast<int32_t>(zd.memory[bounds + 2 * d]); }
  int32_t extent(int d) const { return static_cast<int32_t>(zd.memory[bounds + 2 * d + 1]); }
  int32_t cell(int32_t i) const { return data + i * words; }
};

void load_arr(uint16_t id, int arg_dims, Arr *a) {
  if (!is_symtab_id(id)) ZD_BAD_CODE("mat: array operand is not a symbol");
  int cls, dims;
  int32_t bounds, data;
  get_var(id, arg_dims, &cls, &dims, &bounds, &data);
  a->id = id;
  a->type = cls;
  a->dims = dims;
  a->block = sym_entry(id)[0];
  a->maxlen = 0;
  if (cls == SYM_STRING) {
    a->maxlen = static_cast<int32_t>(zd.memory[bounds]);
    ++bounds;
  } else if (cls != SYM_INTEGER && cls != SYM_DINTEGER && cls != SYM_REAL && cls != SYM_SHORT) {
    ZD_BAD_CODE("mat: illegal operand type");
  }
  a->bounds = bounds;
  a->data = data;
  a->words = elem_words(cls, a->maxlen);
  int64_t n = dims ? 1 : 0;
  for (int d = 0; d < dims; ++d) n *= a->extent(d);
  a->count = static_cast<int32_t>(n);
}

// The array of the next operand word; an undeclared array gets `arg_dims`.
void next_arr(int arg_dims, Arr *a) { load_arr(Operands("MAT: array expected").symbol(), arg_dims, a); }

// The target redimensioned to `dims` pairs `nb` (REDIM rules).
void redim_to(Arr *to, int dims, const int32_t *nb) {
  if (to->dims != dims || to->dims == 0) raise_error(E_BAD_DIMENSIONS);
  if (int r = redim_block(to->block, dims, nb)) raise_error(r);
  load_arr(to->id, dims, to);
}

void redim_like(Arr *to, const Arr &from) {
  int32_t nb[12];
  for (int d = 0; d < from.dims; ++d) {
    nb[2 * d] = from.lower(d);
    nb[2 * d + 1] = from.extent(d);
  }
  redim_to(to, from.dims, nb);
}

// The value of numeric element i as a REAL.
void elem_real(const Arr &a, int32_t i, DECNUM *d) {
  int32_t cell = a.cell(i);
  if (a.type == SYM_INTEGER || a.type == SYM_DINTEGER) math_from_long(static_cast<int32_t>(zd.memory[cell]), d);
  else std::memcpy(d, &zd.memory[cell], sizeof *d);
}

void trace_array(const Arr &a) {
  RES r;
  r.type = static_cast<uint32_t>(a.type) | R_ARRAY;
  r.id = a.id;
  r.v.a.dims = a.dims;
  r.v.a.count = a.count;
  r.v.a.maxlen = a.maxlen;
  r.v.a.data = a.data;
  trace_var(&r);
}

// One operation of forms 1-3.
void do_op(int token, const DECNUM &a, const DECNUM &b, DECNUM *r) {
  int rc = 0;
  switch (token) {
    case SK_PLUS: rc = math_add(&a, &b, r); break;
    case SK_MINUS: rc = math_sub(&a, &b, r); break;
    case SK_MULT: rc = math_mul(&a, &b, r); break;
    case SK_DIVIDE: rc = math_div(&a, &b, r); break;
    case SK_NLT: case SK_NLE: case SK_NGT: case SK_NGE: case SK_NEQ: case SK_NNE: {
      int c = math_cmp(&a, &b);
      bool t = token == SK_NLT ? c < 0 : token == SK_NLE ? c <= 0 : token == SK_NGT ? c > 0
             : token == SK_NGE ? c >= 0 : token == SK_NEQ ? c == 0 : c != 0;
      *r = t ? dec_one : dec_zero;
      return;
    }
    default:
      ZD_BAD_CODE("do_op: Illegal token");
  }
  chk_math(rc);
}

bool numeric(const Arr &a) { return a.type != SYM_STRING; }

int mat_copy(Arr &to) {
  Arr from;
  next_arr(1, &from);
  load_arr(to.id, from.dims, &to);
  if (numeric(to) != numeric(from)) ZD_BAD_CODE(numeric(from) ? "mat_copy: illegal to type" : "mat_copy: illegal from type");
  if (to.dims != from.dims) raise_error(E_BAD_DIMENSIONS);
  if (!numeric(from) && to.maxlen < from.maxlen) raise_error(E_SUBSTRING);
  redim_like(&to, from);
  if (to.id == from.id) return 0;
  for (int32_t i = 0; i < from.count; ++i) {
    int32_t src = from.cell(i), dst = to.cell(i);
    if (!numeric(from)) {
      int32_t len = static_cast<int32_t>(zd.memory[src]);
      zd.memory[dst] = static_cast<uint32_t>(len);
      std::memcpy(heap_chars(dst), heap_chars(src), static_cast<size_t>(len));
    } else if ((from.type == SYM_INTEGER || from.type == SYM_DINTEGER) &&
               (to.type == SYM_INTEGER || to.type == SYM_DINTEGER)) {
      zd.memory[dst] = zd.memory[src];
    } else {
      DECNUM d;
      elem_real(from, i, &d);
      store_cell(to.type, dst, &d);
    }
  }
  return 0;
}

// The scalar item of forms 1, 2 and 7 (closed by ")").
void scalar_item(RES *s) { xpxa_ref(s); }

int mat_scalar_op(Arr &to, int form) {
  RES s;
  Arr from;
  int token;
  if (form == 1) {
    scalar_item(&s);
    token = Operands("MAT: operator expected").word();
    next_arr(1, &from);
  } else {
    next_arr(1, &from);
    token = Operands("MAT: operator expected").word();
    scalar_item(&s);
  }
  adjust_rval(&s);
  if (!numeric(from)) ZD_BAD_CODE("from.type != STRING");
  load_arr(to.id, from.dims, &to);
  if (!numeric(to)) ZD_BAD_CODE("to.type != STRING");
  if (to.dims != from.dims) raise_error(E_BAD_DIMENSIONS);
  redim_like(&to, from);
  for (int32_t i = 0; i < from.count; ++i) {
    DECNUM e, r;
    elem_real(from, i, &e);
    if (form == 1) do_op(token, s.v.d, e, &r);
    else do_op(token, e, s.v.d, &r);
    store_cell(to.type, to.cell(i), &r);
  }
  return 0;
}

int mat_op2(Arr &to, int form) {
  Arr b, c;
  next_arr(1, &b);
  int token = Operands("MAT: operator expected").word();
  next_arr(1, &c);
  if (form == 4) return E_UNKNOWN_KEYWORD;
  if (!numeric(b)) ZD_BAD_CODE("from.type != STRING");
  if (!numeric(c)) ZD_BAD_CODE("from2.type != STRING");
  load_arr(to.id, b.dims, &to);
  if (!numeric(to)) ZD_BAD_CODE("to.type != STRING");
  if (to.dims != b.dims || b.dims != c.dims) raise_error(E_BAD_DIMENSIONS);
  for (int d = 0; d < b.dims; ++d)
    if (b.extent(d) != c.extent(d)) raise_error(E_BAD_DIMENSIONS);
  redim_like(&to, b);
  if (to.id == b.id) load_arr(b.id, 0, &b);
  if (to.id == c.id) load_arr(c.id, 0, &c);
  for (int32_t i = 0; i < b.count; ++i) {
    DECNUM x, y, r;
    elem_real(b, i, &x);
    elem_real(c, i, &y);
    do_op(token, x, y, &r);
    store_cell(to.type, to.cell(i), &r);
  }
  return 0;
}

// Every element of `to` set to a number or a string.
void mat_fill_number(const Arr &to, const DECNUM &d) {
  if (!numeric(to)) ZD_BAD_CODE("mat_init: illegal mat type");
  for (int32_t i = 0; i < to.count; ++i) store_cell(to.type, to.cell(i), &d);
}

void mat_fill_string(const Arr &to, const char *text, int32_t len) {
  if (numeric(to)) ZD_BAD_CODE("mat_init: illegal mat type");
  if (len > to.maxlen) raise_error(E_SUBSTRING);
  for (int32_t i = 0; i < to.count; ++i) {
    int32_t cell = to.cell(i);
    zd.memory[cell] = static_cast<uint32_t>(len);
    std::memmove(heap_chars(cell), text, static_cast<size_t>(len));
  }
}

int mat_init(Arr &to) {
  int token = Operands("MAT: operation expected").word();
  load_arr(to.id, 1, &to);
  switch (token) {
    case SK_MAT_CON:
      mat_fill_number(to, dec_one);
      return 0;
    case SK_MAT_ZER:
      if (numeric(to)) mat_fill_number(to, dec_zero);
      else mat_fill_string(to, "", 0);
      return 0;
    case SK_MAT_IDN:
      return E_UNKNOWN_KEYWORD;
  }
  ZD_BAD_CODE("mat: illegal operation");
}

int mat_sums(Arr &to) {
  int token = Operands("MAT: operation expected").word();
  Arr from;
  next_arr(1, &from);
  if (token == SK_MAT_TRN || token == SK_MAT_INV) return E_UNKNOWN_KEYWORD;
  if (token != SK_MAT_CSUM && token != SK_MAT_RSUM) ZD_BAD_CODE("mat: illegal operation");
  bool csum = token == SK_MAT_CSUM;
  if (!numeric(from)) ZD_BAD_CODE(csum ? "mat_csum: illegal from type" : "mat_rsum: illegal from type");
  load_arr(to.id, 1, &to);
  if (!numeric(to)) ZD_BAD_CODE(csum ? "mat_csum: illegal to type" : "mat_rsum: illegal to type");
  if (to.dims != 1 || from.dims != 2 || to.id == from.id) raise_error(E_BAD_DIMENSIONS);
  int32_t rows = from.extent(0), cols = from.extent(1);
  int32_t nb[2] = {from.lower(csum ? 1 : 0), csum ? cols : rows};
  redim_to(&to, 1, nb);
  int32_t n = csum ? cols : rows, m = csum ? rows : cols;
  for (int32_t k = 0; k < n; ++k) {
    DECNUM sum = dec_zero;
    for (int32_t j = 0; j < m; ++j) {
      DECNUM e;
      elem_real(from, csum ? j * cols + k : k * cols + j, &e);
      chk_math(math_add(&sum, &e, &sum));
    }
    store_cell(to.type, to.cell(k), &sum);
  }
  return 0;
}

int mat_set(Arr &to) {
  RES s;
  scalar_item(&s);
  load_arr(to.id, 1, &to);
  if (s.type & (R_POINTER | R_MEMBER)) adjust(numeric(to) ? R_REAL : R_STRING, &s);
  if (s.type == R_STRING || s.type == R_RSTRING) {
    mat_fill_string(to, str_chars(s), s.v.s.len);
  } else {
    adjust_rval(&s);
    mat_fill_number(to, s.v.d);
  }
  return 0;
}

int mat_fn(Arr &to) {
  Operands in("MAT: function expected");
  uint16_t token = in.word();
  if (token == SK_EXT_PREFIX) token = in.word();
  Arr from;
  next_arr(1, &from);
  const SecondaryKeywordRow *row = skeywd_lookup(token);
  if (!row) ZD_BAD_CODE("mat: illegal operation");
  if (!row->exec) return E_UNKNOWN_KEYWORD;
  if (!numeric(from)) ZD_BAD_CODE("mat_fn: illegal from type");
  load_arr(to.id, from.dims, &to);
  if (!numeric(to)) ZD_BAD_CODE("mat_fn: illegal to type");
  if (to.dims != from.dims) raise_error(E_BAD_DIMENSIONS);
  redim_like(&to, from);
  // Each element goes into intermediate 0 and the function's executor runs
  // on it as if it had been called with that element.
  // The operand position, the intermediates' count and intermediate 0 are
  // the statement's again however the loop is left.
  static const uint16_t operand[2] = {TMP_BASE, SK_EOL};
  SaveRestore<uint16_t *> keep_line(zd.line);
  SaveRestore<int> keep_nxtmp(nxtmp);
  SaveRestore<RES> keep_tmp(stmps[0]);
  for (int32_t i = 0; i < from.count; ++i) {
    u_load(from.type, from.cell(i), &stmps[0]);
    stmps[0].id = 0;
    nxtmp = 1;
    zd.line = const_cast<uint16_t *>(operand);
    RES r;
    int rc = row->exec(token, &r);
    zd.line = keep_line.saved();
    nxtmp = keep_nxtmp.saved();
    if (rc) raise_error(rc);
    adjust_rval(&r);
    store_cell(to.type, to.cell(i), &r.v.d);
  }
  return 0;
}

int mat_stmt(int) {
  Operands in("MAT: bad form");
  int form = in.count(8);
  uint16_t a = in.symbol();
  // Each form loads the target after its sources, so that an undeclared
  // target takes the source's number of dimensions.
  Arr to{};
  to.id = a;
  int r;
  switch (form) {
    case 0: r = mat_copy(to); break;
    case 1: case 2: r = mat_scalar_op(to, form); break;
    case 3: case 4: r = mat_op2(to, form); break;
    case 5: r = mat_init(to); break;
    case 6: r = mat_sums(to); break;
    case 7: r = mat_set(to); break;
    case 8: r = mat_fn(to); break;
    default: ZD_BAD_CODE("mat: illegal fmt");
  }
  if (r) return r;
  load_arr(a, 0, &to);
  trace_array(to);
  return 0;
}

// MAT INPUT, MAT READ, MAT READ #, MAT PRINT, MAT PRINT #: the ordinary
// statements, whose items are whole arrays here.
int mat_io_stmt(int token) {
  int plain = token == TK_MAT_PRINT ? TK_PRINT : token == TK_MAT_PRINT_HASH ? TK_PRINT_HASH
            : token == TK_MAT_READ ? TK_READ : token == TK_MAT_READ_HASH ? TK_READ_HASH : TK_INPUT;
  const KeywordRow *row = pkeywd_lookup(static_cast<uint32_t>(plain));
  if (!row || !row->exec) return E_UNKNOWN_KEYWORD;
  return row->exec(plain);
}

// ---- array functions ------------------------------------------------------------

void fn_arr(Arr *a) {
  Operands in("MAT: array expected");
  if (!is_symtab_id(in.peek())) {
    uint16_t w = in.word();
    RES r;
    get_stmps_raw(w, &r);
    if (!(r.type & R_ARRAY) || !is_symtab_id(static_cast<uint16_t>(r.id))) ZD_BAD_CODE("mat_sum: illegal type");
    load_arr(static_cast<uint16_t>(r.id), 1, a);
    return;
  }
  next_arr(1, a);
}

int fn_row_col(int token, RES *res) {
  Arr a;
  fn_arr(&a);
  int32_t v;
  if (token == SK_ROW) v = a.dims <= 1 ? a.count : a.extent(a.dims - 2);
  else v = a.dims <= 1 ? 1 : a.extent(a.dims - 1);
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = v;
  return 0;
}

int fn_sum(int, RES *res) {
  Arr a;
  fn_arr(&a);
  if (!numeric(a)) raise_error(E_NUMBER_REQUIRED);
  DECNUM sum = dec_zero;
  for (int32_t i = 0; i < a.count; ++i) {
    DECNUM e;
    elem_real(a, i, &e);
    chk_math(math_add(&sum, &e, &sum));
  }
  res->type = R_REAL;
  res->id = 0;
  res->v.d = sum;
  return 0;
}

const KwExecBind mat_statements[] = {
    {TK_MAT, mat_stmt},
    {TK_MAT_PRINT, mat_io_stmt},
    {TK_MAT_PRINT_HASH, mat_io_stmt},
    {TK_MAT_READ, mat_io_stmt},
    {TK_MAT_READ_HASH, mat_io_stmt},
    {TK_MAT_INPUT, mat_io_stmt},
};

const SkwExecBind array_functions[] = {
    {SK_ROW, fn_row_col},
    {SK_COL, fn_row_col},
    {SK_SUM, fn_sum},
};

}  // namespace

void install_mat(AreaInstaller &a) {
  a.statements(mat_statements);
  a.operations(array_functions);
}
