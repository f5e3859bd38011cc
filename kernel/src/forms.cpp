// Forms on the screen and the form statements.  GET FORM builds a form's
// protected lines from a form file at the cursor and keeps its field
// tables; `formutil` moves between its fields for Tab, INPUT, DISP and
// CURSOR (IF#, OF#, CF#, IF*, OF*); CLEAR FORM, EXIT FORM and DELETE FORM
// blank or end it; STORE FORM and LOAD FORM save and restore the screen
// with its form descriptor.  The file format is crt/formfile.h: a file is
// decoded and checked whole before anything changes, so a bad one (999)
// leaves the descriptor, the screen and an active form as they were.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crt/crtenv.h"
#include "crt/formfile.h"
#include "crt/screen.h"
#include "crt/update.h"
#include "kernel/src/area.h"
#include "kernel/src/devices.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/files.h"
#include "kernel/src/guard.h"
#include "kernel/src/heap.h"
#include "base/keywords.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "outhnd/outfe.h"
#include "platform/fs.h"

namespace {

// The largest form file read: 3 blocks of at most 0xFFFF words each.
constexpr int64_t kMaxFileBytes = 3 * (int64_t(0x10000) * 2 + formfile::BLOCK);

struct Field {
  int kind = 0;  // 1 output, 2 input, 3 both
  int line = 0;  // 1-based within the form
  int col = 0;
};

struct FormState {
  bool active = false;
  uint32_t first_id = 0;  // the id of the form's first screen line
  int nlines = 0;
  int nif = 0, nof = 0;   // field counts (LOAD FORM sets them too)
  std::vector<Field> fields;
  std::vector<int> iflist, cflist, oflist;  // 1-based field indexes
  int ifp = 0, cfp = 0, ofp = 0;            // list pointers (0 = none)
};

FormState form;

// The form's first screen line (null when the form has none left).
ScreenLine *first_line() {
  if (!curbp || !form.active) return nullptr;
  for (ScreenLine *lp = curbp->b_linep->l_fp; !is_header(lp); lp = lp->l_fp)
    if (lp->l_id == form.first_id) return lp;
  return nullptr;
}

// Calls f(line, number) for each line of the form (number from 1).
template <class F>
void each_form_line(F f) {
  ScreenLine *lp = first_line();
  for (int i = 1; lp && i <= form.nlines && !is_header(lp); ++i) {
    ScreenLine *next = lp->l_fp;
    f(lp, i);
    lp = next;
  }
}

// The form line the cursor is on (1-based), 0 when it is on none.
int cursor_form_line() {
  int found = 0;
  if (!curbp) return 0;
  each_form_line([&](ScreenLine *lp, int i) {
    if (lp == curbp->b_dotp) found = i;
  });
  return found;
}

void release_tables() {
  form.active = false;
  form.fields.clear();
  form.iflist.clear();
  form.cflist.clear();
  form.oflist.clear();
  form.ifp = form.cfp = form.ofp = 0;
}

void cursor_to_first_line() {
  if (ScreenLine *f = first_line()) {
    curbp->b_dotp = f;
    curbp->b_doto = 0;
    crt_set_flag(WF_MOVE);
  }
}

// EXIT FORM: the form lines become ordinary lines; the text stays.  With
// `keep_cursor` (formutil -1) the cursor stays where it is.
void form_exit(bool keep_cursor) {
  if (!form.active) return;
  if (!keep_cursor) cursor_to_first_line();
  each_form_line([](ScreenLine *lp, int) {
    lp->l_flags &= ~LF_PROTECTED;
    line_changed(lp, 0, lp->l_used);
  });
  crt_set_flag(WF_HARD);
  release_tables();
}

// DELETE FORM: the form lines leave the buffer.
void form_delete() {
  if (!form.active) return;
  cursor_to_first_line();
  each_form_line([](ScreenLine *lp, int) { line_free(lp); });
  if (curbp) {
    curbp->b_doto = 0;
    crt_set_flag(WF_HARD);
  }
  release_tables();
  update_screen();
}

const char *list_name(int type) { return type == FT_IF ? "IF" : type == FT_CF ? "CF" : "OF"; }

int formutil(int op, int type, int mode, int n) {
  if (op == FU_LEAVE) {
    form_exit(true);
    return 0;
  }
  if (op == FU_ACTIVE) return form.active && cursor_form_line() ? 1 : 0;
  if (op < FU_NEXT || op > FU_UNDER) ZD_FAIL("formutil: illegal mode");
  if (!form.active) return E_NO_FORM;
  if (type != FT_IF && type != FT_CF && type != FT_OF) ZD_FAIL("formutil: illegal type");
  if (mode & ~(FU_CSR | FU_FPTR | FU_SETCF)) ZD_FAIL("(mode & ~(FU_CSR|FU_FPTR|FU_SETCF)) == 0");
  std::vector<int> &list = type == FT_IF ? form.iflist : type == FT_CF ? form.cflist : form.oflist;
  int &ptr = type == FT_IF ? form.ifp : type == FT_CF ? form.cfp : form.ofp;
  const int count = int(list.size());
  int k = 0;
  switch (op) {
    case FU_NEXT: k = ptr + 1; break;
    case FU_PREV: k = ptr - 1; break;
    case FU_FIRST: k = 1; break;
    case FU_LAST: k = count; break;
    case FU_CURRENT: k = ptr ? ptr : 1; break;
    case FU_FIELD: k = n; break;
    default: {  // the field whose start is under the cursor
      int line = cursor_form_line();
      for (int i = 0; i < count && !k && line; ++i) {
        const Field &f = form.fields[size_t(list[size_t(i)] - 1)];
        if (f.line == line && f.col == curbp->b_doto) k = i + 1;
      }
      break;
    }
  }
  // Field 0 (before the first) may only be named as a pointer.
  const bool zero_ok = op == FU_FIELD && !(mode & (FU_CSR | FU_SETCF));
  if (k > count || k < (zero_ok ? 0 : 1)) return type == FT_OF ? E_OUTPUT_AFTER_FORM : E_INPUT_AFTER_FORM;
  if (mode & FU_FPTR) {
    ptr = k;
    if (crt_trace() >= 4) std::fprintf(stderr, "%sld = %d\n", list_name(type), k);
  }
  if (k == 0) return 0;
  const int index = list[size_t(k - 1)];
  if (mode & FU_SETCF) {
    if (type == FT_IF) {
      int cf = 0;
      for (size_t i = 0; i < form.cflist.size() && !cf; ++i)
        if (form.cflist[i] == index) cf = int(i) + 1;
      if (cf == 0) ZD_FAIL("cfno < ifcnt");
      form.cfp = cf;
    }
    // For the CF and OF lists the CF pointer stays the current one.
  }
  if ((mode & FU_CSR) && curbp) {
    const Field &f = form.fields[size_t(index - 1)];
    each_form_line([&](ScreenLine *lp, int i) {
      if (i != f.line) return;
      curbp->b_dotp = lp;
      curbp->b_doto = f.col;
      crt_set_flag(WF_MOVE);
    });
  }
  return 0;
}

int field_count(int type) { return type == FT_IF ? form.nif : type == FT_OF ? form.nof : 0; }

// CLEAR FORM: every field cell of the form lines becomes a blank that keeps
// its enhancement and field bits.
void form_clear() {
  if (!form.active) return;
  each_form_line([](ScreenLine *lp, int) {
    ZD_ASSERT(is_form_line(lp));
    uint16_t *c = lp->cells();
    int lo = -1, hi = 0;
    for (int j = 0; j < lp->l_used; ++j)
      if (c[j] & C_FIELD) {
        c[j] = uint16_t((c[j] & C_KEEP) | ' ');
        if (lo < 0) lo = j;
        hi = j + 1;
      }
    if (lo >= 0) line_changed(lp, lo, hi);
  });
  cursor_to_first_line();
  crt_set_flag(WF_HARD);
  form.ifp = form.cfp = form.ofp = 0;
  update_screen();
}

// PAGE on the screen while a form is active.
void form_page() {
  if (!form.active) return;
  form_clear();
  formutil(FU_FIRST, FT_IF, FU_CSR, 0);
}

// Reads a whole form file: 0, 56 when it cannot be opened or read, 999 when
// it is larger than any form file can be.
int read_file(const char *path, std::vector<uint8_t> *out) {
  fs::Fd fd = fs::open(path, fs::READ | fs::REGULAR);
  if (!fd) return E_NO_FILE;
  int64_t size = fs::size(fd.get());
  if (size < 0) return E_NO_FILE;
  if (size > kMaxFileBytes) return E_INCOMPATIBLE_FILE;
  out->resize(size_t(size));
  ssize_t n = fs::read_full_at(fd.get(), out->data(), out->size(), 0);
  if (n < 0) return E_NO_FILE;
  out->resize(size_t(n));
  return 0;
}

// The mapped path of the name operand with the form suffix.
int form_path(std::string *path) {
  RES name;
  xpxa_ref(&name);
  uint32_t t = name.type & R_TYPE_MASK;
  if ((name.type & (R_ARRAY | R_STRUCT)) || (t != R_STRING && t != R_RSTRING)) return E_STRING_REQUIRED;
  char mapped[FNAME_MAX + 1];
  if (int rc = map_fname(mapped, str_chars(name), name.v.s.len)) return rc;
  *path = std::string(mapped) + ".FORM";
  return 0;
}

// Builds decoded lines at the cursor as protected lines; the cursor ends on
// the line after them.  0 or 2 (the lines built so far stay).
int build_lines(const formfile::Form &f) {
  if (!curbp) return 0;
  for (const formfile::Line &l : f.lines) {
    if (!line_open()) return E_MEMORY;
    ScreenLine *lp = curbp->b_dotp;
    if (!l.cells.empty()) {
      lp = line_realloc(lp, int(l.cells.size()));
      if (!lp) return E_MEMORY;
      std::memcpy(lp->cells(), l.cells.data(), l.cells.size() * 2);
      lp->l_used = uint16_t(l.cells.size());
    }
    lp->l_flags |= LF_PROTECTED;
    line_changed(lp, 0, lp->l_used);
    curbp->b_dotp = lp->l_fp;
    curbp->b_doto = 0;
  }
  crt_set_flag(WF_HARD);
  return 0;
}

// GET FORM's back end: reads and checks the whole file, then leaves an
// active form and builds and activates the new one at the cursor.  0, 56,
// 2 or 999; a file that cannot be read or is not a form file leaves the
// screen and an active form as they were.
int form_load(const char *path) {
  std::vector<uint8_t> bytes;
  if (int rc = read_file(path, &bytes)) return rc;
  formfile::Form f;
  if (formfile::decode(bytes.data(), bytes.size(), true, &f)) return E_INCOMPATIBLE_FILE;
  formutil(FU_LEAVE, 0, 0, 0);
  const int ni = f.input_fields(), no = f.output_fields();
  FormState next;
  auto field_of = [&](uint16_t pos, int kind) {
    int line = pos >> 8, col = pos & 0xFF;
    for (size_t i = 0; i < next.fields.size(); ++i)
      if (next.fields[i].line == line && next.fields[i].col == col) {
        next.fields[i].kind |= kind;
        return int(i) + 1;
      }
    next.fields.push_back({kind, line, col});
    return int(next.fields.size());
  };
  for (int i = 0; i < ni; ++i) next.iflist.push_back(field_of(f.if_pos(i), 2));
  for (int i = 0; i < ni; ++i) next.cflist.push_back(field_of(f.cf_pos(i), 2));
  for (int i = 0; i < no; ++i) next.oflist.push_back(field_of(f.of_pos(i), 1));
  next.nif = ni;
  next.nof = no;
  next.nlines = int(f.lines.size());
  next.active = true;
  ScreenLine *before = curbp ? curbp->b_dotp->l_bp : nullptr;
  if (int rc = build_lines(f)) return rc;
  if (curbp && !f.lines.empty()) next.first_id = before->l_fp->l_id;
  form = std::move(next);
  cursor_to_first_line();
  if (crt_auto_update) update_screen();
  return 0;
}

// The descriptor operand: an INTEGER or DINTEGER array (862).
int descriptor(RES *r) {
  xpxa_ref(r);
  uint32_t t = r->type & R_TYPE_MASK;
  if (!(r->type & R_ARRAY) || (t != R_INTEGER && t != R_DINTEGER)) return E_FORM_DESCRIPTOR_TYPE;
  return 0;
}

// The heap word of descriptor element i.
uint32_t &desc_word(const RES &r, int32_t i) {
  return zd.memory[r.v.a.data + i * elem_words(int(r.type & R_TYPE_MASK), 0)];
}

std::vector<int32_t> desc_values(const RES &r) {
  std::vector<int32_t> v(size_t(r.v.a.count));
  for (int32_t i = 0; i < r.v.a.count; ++i) v[size_t(i)] = int32_t(desc_word(r, i));
  return v;
}

int get_form_stmt(int) {
  std::string path;
  if (int rc = form_path(&path)) return rc;
  out_screen_reset();
  return form_load(path.c_str());
}

int exit_form_stmt(int) {
  form_exit(false);
  update_screen();
  return 0;
}

int delete_form_stmt(int) {
  form_delete();
  return 0;
}

int clear_form_stmt(int) {
  form_clear();
  return 0;
}

// The screen lines as the file keeps them.  When the screen holds form
// lines (a form loaded or got), the lines above the first of them are left
// out: the descriptor's field positions count the form's lines from its
// first, and a form stored so reads back with the same fields.
std::vector<formfile::Line> screen_lines() {
  std::vector<formfile::Line> lines;
  if (!curbp) return lines;
  ScreenLine *from = first_line();  // the active form's
  if (!from) from = curbp->b_linep->l_fp;
  for (ScreenLine *lp = from; !is_header(lp) && !form.active; lp = lp->l_fp)
    if (is_form_line(lp)) {
      from = lp;
      break;
    }
  for (ScreenLine *lp = from; !is_header(lp); lp = lp->l_fp) {
    formfile::Line l;
    l.form = is_form_line(lp);
    l.cells.assign(lp->cells(), lp->cells() + lp->l_used);
    lines.push_back(std::move(l));
  }
  return lines;
}

// Writes the bytes as a new file: into a temporary file beside the name,
// renamed to it only once complete and synced, so that a failed write
// leaves no file and an existing one is never replaced (54).
int write_new_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  fs::NewFile::Step step;
  if (fs::write_file(path, bytes.data(), bytes.size(), fs::NO_REPLACE, -1, &step) == 0) return 0;
  if (step == fs::NewFile::STEP_CREATE) return errno_to_error(errno, E_NO_ACCESS);
  if (step == fs::NewFile::STEP_RENAME && errno == EEXIST) return E_DUPLICATE_FILE;
  return errno_to_error(errno, E_MEDIUM_OVERFLOW);
}

int store_form_stmt(int) {
  std::string path;
  if (int rc = form_path(&path)) return rc;
  RES desc;
  if (int rc = descriptor(&desc)) return rc;
  std::vector<int32_t> d = desc_values(desc);
  if (int rc = formfile::check_descriptor(d.data(), desc.v.a.count)) return rc;
  std::vector<formfile::Line> lines = screen_lines();
  if (lines.size() * 3 > 0xFFFF) return E_MEMORY;
  std::vector<uint8_t> bytes = formfile::encode(lines, d.data());
  // The line data's word count must fit its header word.
  if (int64_t(bytes.size()) > kMaxFileBytes) return E_MEMORY;
  {
    fs::Fd probe = fs::open(path.c_str(), fs::READ | fs::REGULAR);
    if (probe) return E_DUPLICATE_FILE;
  }
  if (int rc = write_new_file(path, bytes)) return rc;
  // Elements 0-3 as the header holds them.
  for (int i = 0; i < 4; ++i) desc_word(desc, i) = uint32_t(int32_t(int16_t((bytes[2 * i] << 8) | bytes[2 * i + 1])));
  return 0;
}

int load_form_stmt(int) {
  std::string path;
  if (int rc = form_path(&path)) return rc;
  RES desc;
  if (int rc = descriptor(&desc)) return rc;
  std::vector<uint8_t> bytes;
  if (int rc = read_file(path.c_str(), &bytes)) return rc;
  formfile::Form f;
  if (formfile::decode(bytes.data(), bytes.size(), false, &f)) return E_INCOMPATIBLE_FILE;
  if (int64_t(f.desc.size()) > int64_t(desc.v.a.count)) return E_ARRAY_ELEMENTS;
  for (size_t i = 0; i < f.desc.size(); ++i) desc_word(desc, int32_t(i)) = uint32_t(f.desc[i]);
  form.nif = f.input_fields();
  form.nof = f.output_fields();
  int rc = build_lines(f);
  update_screen();
  return rc;
}

// TFNUM: the current input field (the one whose start is under the cursor,
// else the input pointer) while a form is active, else 0.
int fn_tfnum(int, RES *res) {
  int32_t v = 0;
  if (form.active) {
    v = form.ifp;
    int line = cursor_form_line();
    for (size_t i = 0; i < form.iflist.size() && line; ++i) {
      const Field &f = form.fields[size_t(form.iflist[i] - 1)];
      if (f.line == line && f.col == curbp->b_doto) {
        v = int32_t(i) + 1;
        break;
      }
    }
  }
  if (zd.trace >= 1) std::fprintf(stderr, "TFNUM = %ld\n", long(v));
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = v;
  return 0;
}

int release_forms(int) {
  formutil(FU_LEAVE, 0, 0, 0);
  return 0;
}

const KwExecBind statement_ops[] = {
    {TK_GET_FORM, get_form_stmt},     {TK_CLEAR_FORM, clear_form_stmt}, {TK_DELETE_FORM, delete_form_stmt},
    {TK_EXIT_FORM, exit_form_stmt},   {TK_LOAD_FORM, load_form_stmt},   {TK_STORE_FORM, store_form_stmt},
};

const SkwExecBind function_ops[] = {
    {SK_TFNUM, fn_tfnum},
};

}  // namespace

void install_forms(AreaInstaller &a) {
  a.statements(statement_ops);
  a.operations(function_ops);
  a.routine(ZR_FORMUTIL, release_forms);
  crt_env.formutil = formutil;
  crt_env.form_field_count = field_count;
  crt_env.form_page = form_page;
}
