// Program storage commands (progstore.h).
#include "kernel/src/operands.h"
#include "kernel/src/progstore.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/src/area.h"
#include "kernel/src/devices.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/guard.h"
#include "kernel/src/exec.h"
#include "kernel/src/files.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/progedit.h"
#include "kernel/src/segment.h"
#include "kernel/src/sfa.h"
#include "kernel/src/symbols.h"
#include "base/trace.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "kernel/src/lineentry.h"
#include "parser/src/lister.h"
#include "parser/src/progfile.h"
#include "platform/fs.h"

namespace {

constexpr int NAME_MAX_LEN = 255;

// A text operand copied out of the heap.
struct Text {
  char s[NAME_MAX_LEN + 1];
  int len = 0;
};

bool at_statement_end() {
  Operands in("operands");
  return !in.more() || in.at(SK_EOL);
}

int string_item(int *delim, Text *out) {
  RES r;
  *delim = xpxa_ref(&r);
  if (r.type != R_STRING && r.type != R_RSTRING) return E_STRING_REQUIRED;
  int n = r.v.s.len;
  if (n > NAME_MAX_LEN) n = NAME_MAX_LEN;
  std::memcpy(out->s, heap_chars(r.v.s.index) + r.v.s.bofs, size_t(n));
  out->s[n] = 0;
  out->len = n;
  return 0;
}

int int_item(int *delim, int32_t *out) {
  RES r;
  *delim = xpxa_ref(&r);
  return res_int(r, out);
}

// A line operand: a line number, or a label whose name words are kept.
struct LineRef {
  bool given = false;
  bool is_label = false;
  int32_t number = 0;
  uint16_t label[8];
  int label_words = 0;
};

// A line-reference operand (a line number or a label).
void lref_item(LineRef *ref) {
  uint16_t id = Operands("line reference expected").lref();
  const uint16_t *e = sym_entry(id);
  ref->given = true;
  if ((e[1] & INFO_LREF_MASK) == INFO_LLABEL) {
    ref->is_label = true;
    ref->label_words = sym_entry_words(e[1]) - 2;
    if (ref->label_words > 8) ref->label_words = 8;
    std::memcpy(ref->label, e + 2, sizeof(uint16_t) * size_t(ref->label_words));
  } else {
    ref->number = e[2];
  }
}

// The operands name$ [, line [, line]] of SAVE, RE-SAVE, GET, LINK and
// MERGE: each line operand behind the marker 0x0907.
int name_and_lines(Text *name, LineRef *first, LineRef *second) {
  if (at_statement_end()) return E_BAD_FILE_NAME;
  int d;
  int r = string_item(&d, name);
  if (r) return r;
  if (d == SK_LINE_MARK) {
    lref_item(first);
    if (Operands("line reference expected").take(SK_LINE_MARK)) lref_item(second);
  }
  return 0;
}

// The line number a reference stands for in the current program.
int ref_number(const LineRef &ref, int32_t *number) {
  if (!ref.is_label) {
    *number = ref.number;
    return 0;
  }
  ProgramSegment *s;
  uint16_t *l;
  if (!find_label(ref.label, ref.label_words, &s, &l)) return E_LINE_NOT_FOUND;
  *number = line_number(l);
  return 0;
}

// Maps a name and appends a suffix.
int map_path(const Text &name, const char *suffix, char *path) {
  int r = map_fname(path, name.s, name.len);
  if (r) return r;
  size_t n = std::strlen(path), s = std::strlen(suffix);
  if (n + s > FNAME_MAX) return E_BAD_FILE_NAME;
  std::memcpy(path + n, suffix, s + 1);
  return 0;
}

// The error of a failed write or close.
int write_error(int e) { return errno_to_error(e ? e : ENOSPC, E_MEDIUM_OVERFLOW); }

// An output file, written as a temporary file beside its name and put in
// place only when every write, the sync and the close succeeded: over the
// old file when replacing, else only if the name is still free.  A failure
// removes the temporary file and leaves the name as it was.
struct OutFile {
  fs::NewFile file;
  int64_t at = 0;          // bytes written
  char buf[8192];
  size_t fill = 0;

  int fd() const { return file.fd(); }

  int open(const char *p, bool rep) {
    // A name in use is refused before anything is written (the rename
    // without replace refuses one that comes meanwhile, or that cannot be
    // read).
    if (!rep && fs::open(p, fs::READ | fs::REGULAR)) return errno_to_error(EEXIST, E_NO_ACCESS);
    if (file.open(p, rep ? fs::REPLACE : fs::NO_REPLACE) != 0) return errno_to_error(errno, E_NO_ACCESS);
    return 0;
  }

  // Writes the buffered bytes: 0 or the error.
  int flush() {
    if (fill && fs::write_all_at(fd(), buf, fill, at) != 0) return write_error(errno);
    at += int64_t(fill);
    fill = 0;
    return 0;
  }

  int put(const char *s, size_t n) {
    while (n > 0) {
      if (fill == sizeof buf)
        if (int r = flush()) return r;
      size_t k = n < sizeof buf - fill ? n : sizeof buf - fill;
      std::memcpy(buf + fill, s, k);
      fill += k;
      s += k;
      n -= k;
    }
    return 0;
  }

  // Syncs and closes; on a good close the file takes its name.
  int finish() {
    if (int r = flush()) {
      file.discard();
      return r;
    }
    if (file.commit() == 0) return 0;
    if (file.failed_step() == fs::NewFile::STEP_RENAME) return errno_to_error(errno, E_MASS_STORAGE);
    return write_error(errno);
  }
};

// ---- SAVE -------------------------------------------------------------------------------

int save_impl(bool replace) {
  Text name;
  LineRef from, to;
  int r = name_and_lines(&name, &from, &to);
  if (r) return r;
  char path[FNAME_MAX + 8];
  if (map_path(name, ".DATA", path)) return E_UNKNOWN_KEYWORD;
  int32_t first = 0, last = 32767;
  if (from.given && (r = ref_number(from, &first))) return r;
  if (to.given && (r = ref_number(to, &last))) return r;
  OutFile out;
  int written = 0;
  for (ProgramSegment *s = zd.root_segment; s; s = s->link) {
    for (uint16_t *l = s->code; l < s->code + s->codesz; l = next_line(l)) {
      int n = line_number(l);
      if (n < first) continue;
      if (n > last) break;
      if (!written) {
        r = out.open(path, replace);
        if (r) return r;
      }
      const char *text = list_line(s, l, 0);
      if ((r = out.put(text, std::strlen(text))) || (r = out.put("\n", 1))) return r;
      ++written;
    }
  }
  if (!written) return E_NOTHING_TO_STORE;
  return out.finish();
}

// ---- STORE ---------------------------------------------------------------------------------------

// An option text up to "=" or "," with trailing blanks removed, at most 15
// characters.
std::string option_part(const char *&p, const char *end, bool key) {
  if (key)
    while (p < end && *p == ' ') ++p;
  const char *start = p;
  while (p < end && *p != '=' && *p != ',') ++p;
  const char *e = p;
  while (e > start && e[-1] == ' ') --e;
  std::string s(start, size_t(e - start));
  if (s.size() > 15) s.resize(15);
  return s;
}

bool revision_format(const std::string &v, int *format) {
  if (v.size() != 7 || v[1] != '.' || v[4] != '.') return false;
  if (v < "A.05.01")
    *format = PF_CLASSIC;
  else if (v < "A.06.00")
    *format = PF_CLASSIC32;
  else
    *format = PF_TAGGED;
  return true;
}

bool ieq(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

void parse_store_options(const Text &text, ProgStoreOptions *o) {
  const char *p = text.s, *end = text.s + text.len;
  while (p < end) {
    std::string key = option_part(p, end, true);
    std::string value;
    bool has_value = p < end && *p == '=';
    if (has_value) {
      ++p;
      value = option_part(p, end, false);
    }
    if (p < end && *p == ',') ++p;
    if (key.empty() && !has_value) continue;
    if (!has_value) {
      int f;
      if (revision_format(key, &f)) {
        o->format = f;
        o->format_explicit = 1;
      } else {
        debug_log('K', 1, "store_prog: bad rev value \"%s\"", key.c_str());
      }
      continue;
    }
    if (ieq(key, "fmt")) {
      if (ieq(value, "vr400") || value == "0") o->format = PF_CLASSIC;
      else if (ieq(value, "ext") || value == "1") o->format = PF_CLASSIC32;
      else if (ieq(value, "tag") || value == "2") o->format = PF_TAGGED;
      else {
        debug_log('K', 1, "store_prog: bad fmt value \"%s\"", value.c_str());
        continue;
      }
      o->format_explicit = 1;
    } else if (ieq(key, "rev")) {
      int f;
      if (revision_format(value, &f)) {
        o->format = f;
        o->format_explicit = 1;
      } else {
        debug_log('K', 1, "store_prog: bad rev value \"%s\"", value.c_str());
      }
    } else if (ieq(key, "border")) {
      if (ieq(value, "hl") || ieq(value, "be")) o->byte_order = PF_BIG_ENDIAN;
      else if (ieq(value, "lh") || ieq(value, "le")) o->byte_order = PF_LITTLE_ENDIAN;
      else debug_log('K', 1, "store_prog: bad byte order value \"%s\"", value.c_str());
    } else if (ieq(key, "cs")) {
      // Checked only: the file always records character set 0.
      if (value != "0" && value != "1") debug_log('K', 1, "store_prog: bad charset value \"%s\"", value.c_str());
    } else {
      debug_log('K', 1, "store_prog: unrecognized option \"%s\"", key.c_str());
    }
  }
}

int store_impl(bool replace) {
  if (at_statement_end()) return E_BAD_FILE_NAME;
  Text name, password, options;
  bool has_password = false, has_options = false;
  int d;
  int r = string_item(&d, &name);
  if (r) return r;
  if (d == SK_COMMA) {
    r = string_item(&d, &password);
    if (r) return r;
    has_password = true;
  }
  if (d == SK_SEMI) {
    r = string_item(&d, &options);
    if (r) return r;
    has_options = true;
  }
  ProgStoreOptions o;
  zd__prog_init_options(&o);
  o.format = has_password ? PF_TAGGED : PF_CLASSIC;
  if (has_options) parse_store_options(options, &o);
  if (has_password && o.format != PF_TAGGED) {
    // Only the tagged format carries a password.
    debug_log('K', 1, "store_prog: a password needs the tagged format");
    o.format = PF_TAGGED;
  }
  if (has_password) {
    uint8_t digest[16];
    zd__prog_password_digest(password.s, size_t(password.len), digest);
    zd__prog_set_digest(&o, digest);
  }
  zd__prog_set_revision(&o, "A.06.00");
  ProgStoreContext ctx;
  if (zd__prog_init_store(&ctx, &o) != 0) {
    const ProgError *e = &ctx.error;
    debug_log('K', 1, "store_prog: %d %s", e->code, e->message);
    debug_log('K', 1, "store_prog: %s, %d", e->file, e->line);
    if (zd.line_no == 0) show_text(e->message);
    return e->code;
  }
  char path[FNAME_MAX + 8];
  if (map_path(name, ".PROG", path)) return E_BAD_FILE_NAME;
  OutFile out;
  r = out.open(path, replace);
  if (r) return r;
  if (zd__prog_write(&ctx, out.fd()) != 0) return ctx.error.code == PF_MEMORY ? 2 : write_error(errno);
  r = out.finish();
  if (r) return r;
  zd.modified = 0;
  return 0;
}

// ---- LOAD ------------------------------------------------------------------------------------------

// Frees a private segment list.
void free_list(ProgramSegment *&head) {
  segment_list_attach(&head);
  while (head) zd__del_segment(head);
  segment_list_attach(&zd.root_segment);
}

// The failure of a read: the message on the output (and standard error).
int read_failed(ProgReadContext *ctx, ProgramSegment *&list, const char *what) {
  const ProgError *e = zd__prog_error(ctx);
  show_text(e->message);
  if (debug_test('K', 1)) std::fprintf(stderr, "[%d] %s: %s\n", e->code, what, e->message);
  int code = e->code == PF_MEMORY ? E_MEMORY : e->code == PF_READ_FAILED ? E_MASS_STORAGE : E_INCOMPATIBLE_FILE;
  zd__prog_close_read(ctx);
  free_list(list);
  return code;
}

// Opens the program file of `name` and reads its header.
int open_program(const char *name, int length, ProgReadContext *ctx, char *path) {
  Text t;
  t.len = length > NAME_MAX_LEN ? NAME_MAX_LEN : length;
  std::memcpy(t.s, name, size_t(t.len));
  t.s[t.len] = 0;
  int r = map_path(t, ".PROG", path);
  if (r) return r;
  fs::Fd f = fs::open(path, fs::READ | fs::REGULAR);
  if (!f) return E_NO_FILE;
  r = zd__prog_open_read(f.get(), ctx);
  return r < 0 ? -1 : 0;
}

// Names every segment of the list after the file.
int name_segments(ProgramSegment *head, const char *path, int first_number) {
  std::string base = path;
  if (base.size() >= 5) base.resize(base.size() - 5);
  int number = first_number;
  for (ProgramSegment *s = head; s; s = s->link) {
    s->fname = strdup(base.c_str());
    if (!s->fname) return E_MEMORY;
    s->number = number++;
  }
  return 0;
}

int lines_from(ProgramSegment *seg, int number, uint16_t **line) {
  for (uint16_t *l = seg->code; l < seg->code + seg->codesz; l = next_line(l))
    if (line_number(l) >= number) {
      *line = l;
      return 0;
    }
  return E_LINE_NOT_FOUND;
}

// Loads the program named by the statement's name item, with the password
// and start line that follow, and runs it when it has a start, when `run`
// is set or when a program was running.
int load_and_start(bool run) {
  Text name, password;
  bool has_password = false;
  LineRef start;
  int d;
  int r = string_item(&d, &name);
  if (r) return r;
  if (d == SK_COMMA) {
    r = string_item(&d, &password);
    if (r) return r;
    has_password = true;
  }
  if (d == SK_LINE_MARK) lref_item(&start);
  r = load_prog(name.s, name.len, has_password ? password.s : nullptr, password.len);
  if (r) return r;
  if (start.given) {
    uint16_t *l = nullptr;
    if (start.is_label) {
      ProgramSegment *s;
      if (!find_label(start.label, start.label_words, &s, &l) || s != zd.root_segment) return E_LINE_NOT_FOUND;
    } else if (lines_from(zd.root_segment, start.number, &l)) {
      return E_LINE_NOT_FOUND;
    }
    zd.nextline = l;
  } else if (!run && zd.run_state != 1) {
    return 0;
  }
  if (!zd.nextline || zd.root_segment->codesz == 0) return E_ABNORMAL_END;
  zd.run_state = 1;
  long_jump(&zd.run_jmp, 0);
}

int load_stmt(int) {
  if (at_statement_end()) return E_BAD_FILE_NAME;
  return load_and_start(false);
}

int load_sub_stmt(int) {
  if (at_statement_end()) return E_BAD_FILE_NAME;
  Text name;
  int d;
  int r = string_item(&d, &name);
  if (r) return r;
  int32_t start = 0, step = 10, first = 1, last = -1;
  bool has_start = false, has_last = false;
  if (d == SK_COMMA) {
    if ((r = int_item(&d, &start))) return r;
    has_start = true;
    if (d == SK_COMMA && (r = int_item(&d, &step))) return r;
  }
  if (d == SK_SEMI) {
    if ((r = int_item(&d, &first))) return r;
    if (d == SK_COMMA) {
      if ((r = int_item(&d, &last))) return r;
      has_last = true;
    }
  }
  int program_last = last_prog_line();
  if (has_start && (start <= program_last || start > 32767 || step < 1)) return E_BAD_REPLACE_DELETE;
  if (first < 1 || (has_last && last < first)) return E_NO_SUB_SEGMENT;
  ProgReadContext ctx;
  char path[FNAME_MAX + 8];
  ProgramSegment *list = nullptr;
  r = open_program(name.s, name.len, &ctx, path);
  if (r > 0) return r;
  if (r < 0) return read_failed(&ctx, list, "Unable to scan program header");
  segment_list_attach(&list);
  int index = 0;
  while (ctx.left && (!has_last || index <= last)) {
    if (zd__prog_read_segment(&ctx, index < first) != 0) {
      segment_list_attach(&zd.root_segment);
      return read_failed(&ctx, list, "Unable to read program segment");
    }
    ++index;
  }
  segment_list_attach(&zd.root_segment);
  zd__prog_close_read(&ctx);
  if (!list || (has_last && index <= last)) {
    free_list(list);
    return E_NO_SUB_SEGMENT;
  }
  if (has_start) {
    r = renumber_list(list, start, step);
  } else if (line_number(list->code) <= program_last) {
    r = program_last + 10 > 32767 ? 40 : renumber_list(list, program_last + 10, 10);
  }
  if (!r) r = name_segments(list, path, first);
  if (!r && sfa_attach_loaded(list) != 0) r = E_MEMORY;
  if (r) {
    free_list(list);
    return r;
  }
  if (!zd.root_segment && !zd__new_segment()) {
    free_list(list);
    return E_MEMORY;
  }
  last_segment()->link = list;
  for (ProgramSegment *s = list; s; s = s->link) resolve_segment_refs(s);
  if (zd_hooks.segments_loaded) zd_hooks.segments_loaded(list);
  zd.modified = 1;
  return 0;
}

// ---- GET, LINK, MERGE ---------------------------------------------------------------------------

enum { MODE_GET = 0, MODE_LINK = 1, MODE_MERGE = 2 };

constexpr int TEXT_LINE_MAX = 512;

// The lines of a program text file: a text file read line by line, or a
// data file whose string items are the lines.
struct TextSource {
  fs::Fd fd;
  bool data = false;
  int32_t recl = 0, maxrec = 0, rec = 0, wrd = 0;
  int error = 0;  // a read error that ended the text
  // Text files: bytes read ahead, [at - fill + pos, at) of the file.
  int64_t at = 0;
  char buf[4096];
  int fill = 0, pos = 0;
  // A listing held in memory instead of a file.
  const char *mem = nullptr;
  size_t mem_len = 0;

  int open(const char *path) {
    fd = fs::open(path, fs::READ | fs::REGULAR);
    if (!fd) return E_NO_FILE;
    char head[DATA_HEADER_SIZE];
    ssize_t got = fs::read_full_at(fd.get(), head, sizeof head, 0);
    if (got < 0) return E_MASS_STORAGE;
    int32_t created = 0;
    if (parse_data_header(head, int(got), &recl, &maxrec, &created) >= 2) {
      if (recl < 4 || maxrec < 0) return E_BAD_FILE_TYPE;
      data = true;
    }
    return 0;
  }

  void close() { fd.reset(); }

  // The next byte of a text file, -1 at its end, -2 on a read error.
  int byte() {
    if (mem) return size_t(at) < mem_len ? static_cast<unsigned char>(mem[at++]) : -1;
    if (pos == fill) {
      ssize_t n = fs::read_at(fd.get(), buf, sizeof buf, at);
      if (n <= 0) return n < 0 ? -2 : -1;
      at += n;
      fill = int(n);
      pos = 0;
    }
    return static_cast<unsigned char>(buf[pos++]);
  }

  // The next line into `line` (TEXT_LINE_MAX + 1 bytes) without its line
  // end: its length, or -1 at the end.  A damaged data item raises its
  // error; the reader has passed it.
  int next(char *line) {
    if (data) {
      int n = read_data_string(fd.get(), maxrec, recl, &rec, &wrd, line, TEXT_LINE_MAX + 1);
      if (n == -E_END_OF_FILE) return -1;
      if (n == -E_MASS_STORAGE) {
        error = E_MASS_STORAGE;
        return -1;
      }
      if (n < 0) raise_error(-n);
      return n;
    }
    int c, n = 0;
    while ((c = byte()) >= 0 && c != '\n')
      if (n < TEXT_LINE_MAX) line[n++] = char(c);
    if (c < 0) {
      if (c == -2) {
        error = E_MASS_STORAGE;
        return -1;
      }
      if (n == 0) return -1;
    }
    // The line end: a line feed, and the carriage returns before it (CR LF,
    // and the CR CR LF of some converters).  Blanks there go with them: a
    // listed line never ends with either, so that a listing read back lists
    // the same.
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == ' ')) --n;
    line[n] = 0;
    return n;
  }
};

// The renumbering of the lines read, and the text being stored (shown when
// storing it raised an error).
struct MergeState {
  bool has_start = false;
  int32_t start = 0;
  bool first = true;
  int32_t offset = 0;
  char text[2 * TEXT_LINE_MAX + 16];
  bool storing = false;
};


// A re-formed line: the number left-aligned in `width`, a blank, "! " for
// a remark, then the text, every byte of it (a zero byte too).
int format_line(MergeState &m, int width, int number, bool remark, const char *text, int len) {
  int k = std::snprintf(m.text, sizeof m.text, "%-*d %s", width, number, remark ? "! " : "");
  if (k < 0) return 0;
  int room = int(sizeof m.text) - 1 - k;
  if (room < 0) return int(sizeof m.text) - 1;
  if (len > room) len = room;
  std::memcpy(m.text + k, text, size_t(len));
  m.text[k + len] = 0;
  return k + len;
}

void trace_stored_line() {
  auto word = [](const uint16_t *p) {
    return p && line_in_segment(zd.cur_segment, p) && p < zd.code + zd.cur_segment->codesz ? int(*p) : 0;
  };
  std::fprintf(stderr, "nextline = 0x%p, *nextline = %d\n", static_cast<void *>(zd.nextline), word(zd.nextline));
  std::fprintf(stderr, "thisline = 0x%p, *thisline = %d\n", static_cast<void *>(zd.thisline), word(zd.thisline));
  dump_seglist("get_link_merge()");
}

// Stores one line read from the file.  False when its number is out of
// range (the load stops with error 68); a line without a number is skipped.
bool merge_line(const char *line, int len, MergeState &m) {
  int i = 0;
  int32_t n = 0;
  bool digits = false;
  for (; i < len && (line[i] == ' ' || (line[i] >= '0' && line[i] <= '9')); ++i) {
    if (line[i] == ' ') continue;
    digits = true;
    if (n <= 32767) n = n * 10 + (line[i] - '0');
  }
  if (!digits) return true;
  if (n < 1 || n > 32767) return false;
  if (m.first) {
    m.first = false;
    if (m.has_start) m.offset = m.start - n;
  }
  int32_t number = n + m.offset;
  if (number < 1 || number > 32767) return false;
  // The number takes the place of the number field, so that the statement
  // keeps its column when the number fits.
  int width = i > 0 && line[i - 1] == ' ' ? i - 1 : i;
  const char *rest = line + i;
  int rlen = len - i;
  int k = format_line(m, width, int(number), false, rest, rlen);
  if (std::memchr(rest, 0, size_t(rlen))) {
    // A zero byte cannot be listed back (a listing line ends at it), not
    // even in a remark: the line is refused whole, shown up to it with its
    // number.
    show_text(m.text);
    show_text("** WARNING: LINE IGNORED");
    return true;
  }
  m.storing = true;
  int r = syntax_and_store(m.text, k, m.offset);
  if (r < 0) {
    show_text(m.text);
    show_text(line_entry_message());
    // Kept as a remark.
    k = format_line(m, width, int(number), true, rest, rlen);
    r = syntax_and_store(m.text, k, m.offset);
  }
  if (r < 0) {
    show_text("** WARNING: LINE IGNORED");
    // A remark of this form always compiles.
    constexpr int REMARK_MAX = 250;
    k = format_line(m, 0, int(number), true, rest, rlen < REMARK_MAX ? rlen : REMARK_MAX);
    syntax_and_store(m.text, k, m.offset);
  }
  m.storing = false;
  if (zd.trace >= 10) trace_stored_line();
  return true;
}

// Reads the lines of `src` and stores each (merge_line), showing the errors
// raised while a line is stored and going on with the next.  True when a
// line number out of range stopped the reading.
bool merge_lines(TextSource &src, MergeState &m) {
  char buf[TEXT_LINE_MAX + 1];
  RecoveryPoint point{"get_link_merge", 0};
  bool bad_number = false, ended = false;
  {
    // The line references are resolved once, when the whole text is in.
    struct Batch {
      Batch() { line_entry_batch_begin(); }
      ~Batch() { line_entry_batch_end(); }
    } batch;
    while (!ended && !bad_number) {
      int value = 0;
      bool failed = guarded_stmt(zd.stmt_jmp, point, value, [&] {
        int n = src.next(buf);
        if (n < 0)
          ended = true;
        else if (!merge_line(buf, n, m))
          bad_number = true;
      });
      if (failed) {
        if (m.storing) show_text(m.text);
        m.storing = false;
        show_text(zd.ERRM);
        zd.intr.error.pending = 0;
      }
    }
  }
  return bad_number;
}

// The line of the current segment that a run-line operand names.
int run_line_of(const LineRef &ref, uint16_t **line) {
  if (ref.is_label) {
    ProgramSegment *s;
    if (!find_label(ref.label, ref.label_words, &s, line) || s != zd.cur_segment) return E_LINE_NOT_FOUND;
    return 0;
  }
  ProgramSegment *seg = zd.cur_segment;
  for (uint16_t *l = seg->code; l < seg->code + seg->codesz; l = next_line(l))
    if (line_number(l) == ref.number) {
      *line = l;
      return 0;
    }
  return E_LINE_NOT_FOUND;
}

// GET (mode 0), LINK (1) and MERGE (2): file$ [, start [, run line]].
int get_link_merge(int mode) {
  Text name;
  LineRef start, run;
  int r = name_and_lines(&name, &start, &run);
  if (r) return r;
  char path[FNAME_MAX + 8];
  if ((r = map_path(name, ".DATA", path))) return r;
  MergeState m;
  if (start.given) {
    if ((r = ref_number(start, &m.start))) return r;
    m.has_start = true;
  }
  bool in_program = zd.line_no != 0;
  // The file is opened before anything changes: a name that does not
  // open leaves the program and its variables as they were.
  TextSource src;
  if ((r = src.open(path))) return r;

  if (mode == MODE_GET) {
    if (zd.cur_segment != zd.root_segment) zd.run_state = 0;
    sys_call(TC_SCRATCHV_GET);
  }
  if (mode != MODE_MERGE) {
    ProgramSegment *seg = nullptr;
    uint16_t *line = nullptr;
    find_line(m.has_start ? m.start : 0, &seg, &line, 1);
    if (seg && (r = del_lines(seg, line, m.has_start ? m.start : 0, 32767))) return r;
  }

  bool bad_number = merge_lines(src, m);
  src.close();
  if (zd.trace >= 10) dump_seglist("past get_link_merge()");
  if (bad_number) return E_MERGE_LINE_NUMBER;
  if (src.error) return src.error;
  if (mode == MODE_GET) sys_call(TC_PRERUN_LOAD);
  if (run.given) {
    uint16_t *line;
    if ((r = run_line_of(run, &line))) return r;
    zd.nextline = line;
    zd.run_state = 1;
    // From the prompt the run starts here; in a program it goes on there.
    if (!in_program) long_jump(&zd.run_jmp, 0);
    return 0;
  }
  if (zd.run_state == 0) sys_call(TC_STOP);
  return 0;
}

int get_stmt(int) { return get_link_merge(MODE_GET); }
int link_stmt(int) { return get_link_merge(MODE_LINK); }
int merge_stmt(int) { return get_link_merge(MODE_MERGE); }

int save_stmt(int) { return save_impl(false); }
int re_save_stmt(int) { return save_impl(true); }
int store_stmt(int) { return store_impl(false); }
int re_store_stmt(int) { return store_impl(true); }
int catalog_stmt(int) { return E_SYSTEM_COMMAND; }

int hook_load_program(const char *name) { return load_prog(name, int(std::strlen(name)), nullptr, 0); }

const KwExecBind statement_ops[] = {
    {TK_SAVE, save_stmt},         {TK_RE_SAVE, re_save_stmt},   {TK_RESAVE, re_save_stmt},
    {TK_STORE, store_stmt},       {TK_STORE_2, store_stmt},     {TK_RE_STORE, re_store_stmt},
    {TK_RE_STORE_2, re_store_stmt}, {TK_LOAD, load_stmt},       {TK_LOAD_2, load_stmt},
    {TK_LOAD_SUB, load_sub_stmt}, {TK_CAT, catalog_stmt},       {TK_CATALOG, catalog_stmt},
    {TK_GET, get_stmt},           {TK_LINK, link_stmt},         {TK_MERGE, merge_stmt},
};

}  // namespace

int save_prog(int replace) { return save_impl(replace != 0); }

int merge_listing(const char *text, size_t n) {
  TextSource src;
  src.mem = text;
  src.mem_len = n;
  MergeState m;
  return merge_lines(src, m) ? E_MERGE_LINE_NUMBER : 0;
}
int run_named_program() { return load_and_start(true); }
int store_prog(int replace) { return store_impl(replace != 0); }

int load_prog(const char *name, int length, const char *password, int pwlen) {
  ProgReadContext ctx;
  char path[FNAME_MAX + 8];
  ProgramSegment *list = nullptr;
  int r = open_program(name, length, &ctx, path);
  if (r > 0) return r;
  if (r < 0) return read_failed(&ctx, list, "Unable to scan program header");
  const ProgHeader *h = zd__prog_header(&ctx);
  if (debug_test('K', 4)) {
    std::fprintf(stderr, "Program format: %d\n", h->format);
    std::fprintf(stderr, "Byte order    : %d\n", h->byte_order);
    std::fprintf(stderr, "Charset       : %d\n", h->charset);
    std::fprintf(stderr, "Secured       : %d\n", h->secured);
  }
  if (password) {
    uint8_t digest[16];
    zd__prog_password_digest(password, size_t(pwlen), digest);
    if (!zd__prog_check_password(&ctx, digest)) {
      show_text("Wrong password");
      zd__prog_close_read(&ctx);
      return E_PROTECTED_FILE;
    }
  }
  segment_list_attach(&list);
  while (ctx.left) {
    if (zd__prog_read_segment(&ctx, 0) != 0) {
      segment_list_attach(&zd.root_segment);
      return read_failed(&ctx, list, "Unable to read program segment");
    }
  }
  segment_list_attach(&zd.root_segment);
  zd__prog_close_read(&ctx);
  if (!list) {
    // A file without a single segment holds no program: the one in memory
    // stays.
    show_text("Inconsistent program file");
    return E_INCOMPATIBLE_FILE;
  }
  if (name_segments(list, path, 0) || sfa_attach_loaded(list) != 0) {
    free_list(list);
    return E_MEMORY;
  }
  int volume = last_map_index;
  // The whole file read: the old program goes, the new one takes its place.
  sys_call(TC_SCRATCHP_LOAD);
  zd.root_segment = list;
  if (!zd.root_segment && !zd__new_segment()) return E_MEMORY;
  set_cur_segment(zd.root_segment);
  zd.prog_ld_idx = volume;
  zd.restart_flag = RESTART_NONE;
  for (ProgramSegment *s = zd.root_segment; s; s = s->link) resolve_segment_refs(s);
  if (zd_hooks.segments_loaded) zd_hooks.segments_loaded(zd.root_segment);
  sys_call(TC_PRERUN_LOAD);
  return 0;
}

void install_progstore(AreaInstaller &a) {
  a.statements(statement_ops);
  zd_hooks.load_program = hook_load_program;
  // The marker before the line operands ends the item before it.
  a.operation(SK_LINE_MARK, xpxa_delim);
}
