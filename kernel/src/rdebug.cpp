// Remote debugging: the connection to one debugger (listening with
// -rdebug, an inherited socket with -rfd, a connection made with
// -rconnect), the message loop that answers it while the program stands,
// and the program's side: stops before lines (breakpoints, step, step over,
// step out, a waiting message), location, stack, variables and their
// assignment.
//
// -rdebug listens on 127.0.0.1 only ([Debug] ListenAddress widens it), and
// a debugger that connects there must send the token of the session in its
// start-up message: $ZANDREL_RDEBUG_TOKEN, or a random 128-bit token that is
// written with the port to a new file of mode 0600 in $XDG_RUNTIME_DIR/zandrel
// (else ~/.cache/zandrel), a folder of mode 0700 that must be the user's own
// and writable by no one else; the file is removed at every end.  Until a
// peer has sent the right token nothing it does stops the program: its
// start-up message is read between lines without waiting, within [Debug]
// StartupTimeout seconds (5).  A wrong token, or a start-up message that is
// short, over-long, late or does not decode, is answered with status 4
// "Access denied" (when the peer still listens), the connection is closed
// and the program runs on, still listening.
#include <fcntl.h>
#include <pwd.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/src/area.h"
#include "kernel/src/calls.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/instdir.h"
#include "base/keywords.h"
#include "kernel/src/progedit.h"
#include "kernel/src/segment.h"
#include "kernel/src/symbols.h"
#include "base/trace.h"
#include "kernel/src/utype.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "outhnd/outfe.h"
#include "parser/src/program.h"
#include "parser/src/lister.h"
#include "platform/termsig.h"
#include "srv/rdebug/rdproto.h"
#include "util/tcputil.h"

namespace {

constexpr int STARTUP_MAX = 256;
constexpr uint32_t MESSAGE_MAX = 512000;
constexpr int STACK_MAX = 20;

enum : int { STEP = 0x02, STEP_OVER = 0x04, STEP_OUT = 0x08 };

struct Breakpoint {
  std::string file;  // without ".PROG", "/" for "\"
  uint16_t segment_no;
  uint16_t line_index;
  ProgramSegment *seg;
  const uint16_t *line;
  int state;  // 0 pending, 1 active, 2 ignored
};

struct Debug {
  int listen_fd = -1, conn = -1;
  int state = 0;
  bool send_location = false;
  bool stop = false, active = false;
  int step = 0;
  CALL_ENV *saved_env = nullptr;
  CALL_ENV *saved_parent = nullptr;  // where a return from saved_env arrives
  uint16_t cont_flags = 0;
  const uint16_t *line = nullptr;
  long last_poll_ms = -1;
  int poll_countdown = 0;
  int active_bps = 0;  // rows in state 1
  std::vector<Breakpoint> bps;
  std::string token, token_file;
  RdWriter w;
  std::vector<uint8_t> body;
  // The start-up message of a peer not yet admitted, as far as it came.
  uint8_t startup_in[4 + STARTUP_MAX];
  size_t startup_got = 0;
  long startup_deadline_ms = 0;
  long startup_timeout_ms = 5000;
} dbg;

const char D = 'D';

long coarse_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return long(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// ---- the connection --------------------------------------------------------------

[[noreturn]] void debug_disconnect() {
  debug_log(D, 1, "debug_disconnect()");
  std::raise(SIGTERM);
  termsig::act_if_pending();
  std::_Exit(1);
}

bool send_message() {
  const uint8_t *p = dbg.w.data();
  if (tcp_send(dbg.conn, p, dbg.w.size()) != 0) {
    debug_log(D, 0, "srv_send(): failed");
    return false;
  }
  return true;
}

void send_error(uint16_t status, const char *text) {
  debug_log(D, 1, "send_error(): %s", text);
  dbg.w.begin();
  dbg.w.u16(status);
  dbg.w.str16(text);
  send_message();
}

// Receives one message body of at most `limit` bytes: 0, or -1.
int receive(uint32_t limit) {
  uint8_t len[4];
  // Waiting for the debugger, a terminating signal ends the process the
  // ordinary way (the token file goes with it).
  if (termsig::wait_fd(dbg.conn, POLLIN, -1) < 0 || tcp_recv(dbg.conn, len, 4) != 0) {
    debug_log(D, 0, "tcp_recv(): failed");
    return -1;
  }
  uint32_t n = uint32_t(len[0]) << 24 | uint32_t(len[1]) << 16 | uint32_t(len[2]) << 8 | len[3];
  if (n > limit) {
    debug_log(D, 0, "message size exceeds limit");
    return -1;
  }
  dbg.body.resize(n);
  if (n && tcp_recv(dbg.conn, dbg.body.data(), n) != 0) {
    debug_log(D, 0, "tcp_recv(): failed");
    return -1;
  }
  return 0;
}

void close_conn() {
  tcp_close(dbg.conn);
  dbg.conn = -1;
}

// The checks of a start-up message with the right token: 1 accepted, -1
// failed (disconnect).
int startup_checks(const RdStartup &s) {
  if (s.protocol_rev != 2) {
    send_error(1, "Bad protocol revision");
    return -1;
  }
  if (s.byte_order != 4321 && s.byte_order != 1234) {
    send_error(2, "Unsupported byte order");
    return -1;
  }
  if (s.charset != "ISO8859/1" && s.charset != "QVTAVEK8") {
    send_error(3, "Unsupported charset mapping");
    return -1;
  }
  dbg.w.begin();
  dbg.w.u16(0);
  return send_message() ? 1 : -1;
}

// Refuses the peer that connected: "Access denied" when it still listens
// (never waiting for it), the connection closed; the listener goes on.
void refuse_peer() {
  dbg.w.begin();
  dbg.w.u16(4);
  dbg.w.str16("Access denied");
  (void)!::send(dbg.conn, dbg.w.data(), dbg.w.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  close_conn();
  dbg.state = 0;
  dbg.startup_got = 0;
}

// Reads what the peer waiting to be admitted has sent, without waiting:
// 0 not complete yet, 1 admitted (state 2), -1 refused (the connection is
// closed, state 0 again), -2 the right token with a start-up that fails
// (disconnect).
int startup_step() {
  for (;;) {
    size_t want = 4;  // the length first, then the body it announces
    if (dbg.startup_got >= 4) {
      const uint8_t *l = dbg.startup_in;
      uint32_t n = uint32_t(l[0]) << 24 | uint32_t(l[1]) << 16 | uint32_t(l[2]) << 8 | l[3];
      if (n > STARTUP_MAX) {
        debug_log(D, 0, "message size exceeds limit");
        refuse_peer();
        return -1;
      }
      want = 4 + n;
      if (dbg.startup_got == want) break;
    }
    ssize_t k = ::recv(dbg.conn, dbg.startup_in + dbg.startup_got, want - dbg.startup_got, MSG_DONTWAIT);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (coarse_ms() - dbg.startup_deadline_ms < 0) return 0;
      debug_log(D, 0, "tcp_recv(): failed during protocol establishment");
      refuse_peer();
      return -1;
    }
    if (k <= 0) {
      debug_log(D, 0, "tcp_recv(): failed during protocol establishment");
      close_conn();
      dbg.state = 0;
      dbg.startup_got = 0;
      return -1;
    }
    dbg.startup_got += size_t(k);
  }
  const uint8_t *body = dbg.startup_in + 4;
  size_t n = dbg.startup_got - 4;
  dbg.startup_got = 0;
  RdStartup s;
  RdReader r(body, n);
  if (rd_decode_startup(body, n, &s, &r)) {
    debug_log(D, 0, "Unable to decode server message. Expected %s at offset %u\n", r.expected(),
              unsigned(r.offset()));
    refuse_peer();
    return -1;
  }
  debug_log(D, 2, "startup: platform = '%s'", s.platform.c_str());
  debug_log(D, 2, "startup: charset = '%s'", s.charset.c_str());
  debug_log(D, 2, "startup: user_id = '%s'", s.user_id.c_str());
  debug_log(D, 2, "startup: token = '***'");
  if (s.token != dbg.token) {
    refuse_peer();
    return -1;
  }
  if (startup_checks(s) < 0) return -2;
  dbg.state = 2;
  dbg.send_location = false;
  return 1;
}

// A peer connected to the listener: it is read from now on, until its
// deadline.
void peer_connected() {
  dbg.state = 1;
  dbg.startup_got = 0;
  dbg.startup_deadline_ms = coarse_ms() + dbg.startup_timeout_ms;
}

// 0 nothing, 1 a message waits (or the connection broke), accepting a
// debugger that knocks on the listening socket and reading its start-up
// message without stopping the program.
int remote_debug_poll() {
  if (dbg.conn >= 0 && dbg.state == 1) {
    int r = startup_step();
    if (r == -2) dbg.state = -1;
    return r == 1 || r == -2 ? 1 : 0;
  }
  if (dbg.conn >= 0) {
    int r = tcp_poll(dbg.conn, -1);
    if (r < 0) dbg.state = -1;
    return r != 0 ? 1 : 0;
  }
  if (dbg.listen_fd >= 0 && tcp_poll(dbg.listen_fd, -1) > 0) {
    dbg.conn = tcp_accept(dbg.listen_fd, 0);
    if (dbg.conn < 0) return 0;  // gone again: the listener goes on
    peer_connected();
    return remote_debug_poll();
  }
  return 0;
}

// ---- program output ---------------------------------------------------------------

// Sends an output (1) or note (3) message: 0, or -1 when the send failed.
int send_text(uint16_t code, const char *text, size_t n) {
  dbg.w.begin();
  dbg.w.u16(code);
  dbg.w.str16(text, n);
  dbg.w.u8(0);
  return send_message() ? 0 : -1;
}

int remote_debug_output(const char *text, size_t n) {
  if (send_text(1, text, n)) {
    debug_log(D, 0, "remote_debug_output: tcp_send failed");
    return -1;
  }
  return 0;
}

// Screen output becomes lines of text, as a printer without a width limit
// would lay them out; each finished line is one output message.
constexpr size_t OUT_LINE_MAX = 4096;
struct OutLine {
  std::string text;
  size_t col = 0;
} out_line;

void output_line() {
  if (dbg.active && dbg.conn >= 0 && remote_debug_output(out_line.text.data(), out_line.text.size()))
    dbg.active = false;  // the connection is gone: the next poll finds out
  out_line.text.clear();
  out_line.col = 0;
}

void out_char(char c) {
  if (out_line.col < out_line.text.size()) out_line.text[out_line.col] = c;
  else out_line.text += c;
  if (++out_line.col >= OUT_LINE_MAX) output_line();
}

void out_blanks(int64_t n) {
  for (int64_t i = 0; i < n && i < int64_t(OUT_LINE_MAX); ++i) out_char(' ');
}

// A partial line goes out before the program stops and at the end.
void output_flush() {
  if (!out_line.text.empty()) output_line();
}

void screen_copy() {
  if (!dbg.active || dbg.conn < 0) return;
  const OutRequest &r = out_req;
  bool text = r.control != OUT_SPA && r.control != OUT_TAB;
  int32_t n = text ? r.length : 0;
  for (int32_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(r.text[i]);
    if (c == '\n') output_line();
    else if (c == '\r') out_line.col = 0;
    else if (c >= 32 && c != 127 && !(c >= 0x80 && c <= 0x9F)) out_char(char(c));
  }
  switch (r.control) {
    case OUT_EOL:
    case OUT_LF: output_line(); break;
    case OUT_PAGE: output_flush(); break;
    case OUT_CR: out_line.col = 0; break;
    case OUT_SPA: out_blanks(r.length); break;
    case OUT_ZONE: {
      int64_t pad = OUT_ZONE_WIDTH - int64_t(out_line.col % OUT_ZONE_WIDTH);
      if (!(n > 0 && pad == OUT_ZONE_WIDTH)) out_blanks(pad);
      break;
    }
    case OUT_TAB: {
      int64_t to = r.length;
      if (to <= 0) break;
      if (int64_t(out_line.col) >= to) output_line();
      out_blanks(to - 1 - int64_t(out_line.col));
      break;
    }
    default: break;
  }
}

// A line of the variable trace that does not reach the screen.
void trace_output(const char *text, int n) {
  if (!dbg.active || dbg.conn < 0 || n < 0) return;
  output_flush();
  if (remote_debug_output(text, size_t(n))) dbg.active = false;
}

// ---- the program's side ------------------------------------------------------------

const uint16_t *seg_end(const ProgramSegment *s) { return s->code + s->codesz; }

// The index of `line` among the lines of `s`, from 0.
int line_index(const ProgramSegment *s, const uint16_t *line) {
  int i = 0;
  for (const uint16_t *l = s->code; l && l < seg_end(s); l += line_words(l), ++i)
    if (l >= line) return i;
  return i;
}

const uint16_t *line_at(const ProgramSegment *s, int index) {
  const uint16_t *l = s->code;
  for (int i = 0; l < seg_end(s); l += line_words(l), ++i)
    if (i == index) return l;
  return nullptr;
}

std::string file_of(const ProgramSegment *s) {
  std::string f = s && s->fname ? s->fname : "";
  if (f.empty()) return "*unknown*.PROG";
  return f + ".PROG";
}

std::string segment_name(ProgramSegment *s) {
  char buf[64] = "";
  if (zd_hooks.segname) zd_hooks.segname(s, buf, sizeof buf);
  return buf[0] ? buf : "main";
}

void put_location(ProgramSegment *s, const uint16_t *line) {
  std::string f = file_of(s);
  dbg.w.str16(f.c_str());
  dbg.w.u16(uint16_t(s ? s->number : 0));
  dbg.w.u16(uint16_t(s && line ? line_index(s, line) : 0));
}

void reply_location() {
  dbg.w.begin();
  dbg.w.u16(0);
  put_location(zd.cur_segment, dbg.line ? dbg.line : zd.nextline);
  dbg.w.str16("");
  dbg.w.str16("");
  dbg.w.str16("");
}

void reply_stack() {
  struct Frame {
    ProgramSegment *seg;
    const uint16_t *line;
  } frames[STACK_MAX];
  int n = 0;
  frames[n++] = {zd.cur_segment, dbg.line ? dbg.line : zd.nextline};
  for (CALL_ENV *e = zd.env; e && n < STACK_MAX; e = e->parent) frames[n++] = {e->segment, e->thisline};
  dbg.w.begin();
  dbg.w.u16(0);
  dbg.w.u16(uint16_t(n));
  for (int i = 0; i < n; ++i) {
    put_location(frames[i].seg, frames[i].line);
    const char *text =
        frames[i].seg && frames[i].line && frames[i].line < seg_end(frames[i].seg) ? list_line(frames[i].seg, frames[i].line, 0) : "";
    dbg.w.str16(text);
    dbg.w.str16("");
    dbg.w.str16(segment_name(frames[i].seg).c_str());
  }
}

void reply_file(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    debug_log(D, 0, "stat failed: %d %s", errno, std::strerror(errno));
    send_error(2, std::strerror(errno));
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    send_error(2, "Not a regular file");
    return;
  }
  // Opened without waiting and checked again: the name may have become a
  // named pipe since.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    debug_log(D, 0, "open failed: %d %s", errno, std::strerror(errno));
    send_error(2, std::strerror(errno));
    return;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    send_error(2, "Not a regular file");
    return;
  }
  std::string data;
  char buf[8192];
  for (;;) {
    ssize_t k = read(fd, buf, sizeof buf);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      debug_log(D, 0, "read failed: %d %s", errno, std::strerror(errno));
      close(fd);
      send_error(2, std::strerror(errno));
      return;
    }
    if (k == 0) break;
    data.append(buf, size_t(k));
  }
  close(fd);
  dbg.w.begin();
  dbg.w.u16(0);
  dbg.w.str32(data.data(), data.size());
  send_message();
}

// ---- variables -----------------------------------------------------------------

int type_code(int cls) {
  switch (cls) {
    case SYM_INTEGER: return 'I';
    case SYM_DINTEGER: return 'D';
    case SYM_REAL: return 'L';
    case SYM_SHORT: return 'S';
    case SYM_STRING: return 'X';
    case SYM_UTYPE: return 'T';
    default: return '?';
  }
}

// The same for the value type of a heap block (members).
int heap_type_code(int type) {
  switch (type) {
    case T_INTEGER: return 'I';
    case T_DINTEGER: return 'D';
    case T_REAL: return 'L';
    case T_SHORT: return 'S';
    case T_STRING: return 'X';
    case T_UTYPE: return 'T';
    default: return '?';
  }
}

// The class of a user-type block, or null when its handle word names none
// (a block that is not an instance is never looked into).
const ClassRecord *block_class(int32_t block) {
  if (hb_type(zd.memory[block]) != T_UTYPE) return nullptr;
  int32_t bounds, data;
  get_block(block, &bounds, &data);
  if (int32_t(zd.memory[bounds]) <= 0) return nullptr;
  const ClassRecord *c = cls_from_handle(int32_t(zd.memory[bounds]));
  return c && c->magic == CLS_MAGIC ? c : nullptr;
}

std::string cell_text(int type, int32_t cell) {
  char buf[MATH_STR_SIZE];
  if (type == T_INTEGER || type == T_DINTEGER) {
    std::snprintf(buf, sizeof buf, "%ld", long(int32_t(zd.memory[cell])));
    return buf;
  }
  if (type == T_REAL || type == T_SHORT) {
    DECNUM d;
    std::memcpy(&d, &zd.memory[cell], sizeof d);
    math_to_str(&d, 14, buf);
    return buf;
  }
  if (type == T_STRING) {
    int32_t len = int32_t(zd.memory[cell]);
    if (len > 256) return std::string(heap_chars(cell), 256) + " ...";
    return std::string(heap_chars(cell), size_t(len < 0 ? 0 : len));
  }
  return "???";
}

// The first dimension pair of an array block: strings keep their maximum
// length and user types their class before the bounds.
int32_t first_bound(int32_t bounds, int type) { return bounds + (type == T_STRING || type == T_UTYPE ? 1 : 0); }

// Bounds text "lo:hi" per dimension of an array block.
std::string bounds_text(int32_t bounds, int type, int dims) {
  std::string t;
  int32_t b = first_bound(bounds, type);
  for (int d = 0; d < dims; ++d) {
    int32_t lo = int32_t(zd.memory[b + 2 * d]), cnt = int32_t(zd.memory[b + 2 * d + 1]);
    if (d) t += ",";
    t += std::to_string(lo) + ":" + std::to_string(lo + cnt - 1);
  }
  return t;
}

// The value text of a whole block: an array its bounds, an instance the
// name of its type, a scalar its value.
std::string block_text(int32_t block) {
  int32_t bounds, data;
  get_block(block, &bounds, &data);
  int type = hb_type(zd.memory[block]), dims = hb_dims(zd.memory[block]);
  if (dims) return bounds_text(bounds, type, dims);
  if (type == T_UTYPE) {
    const ClassRecord *c = block_class(block);
    return c ? std::string(c->name, strnlen(c->name, sizeof c->name)) : "???";
  }
  return cell_text(type, data);
}

// Walks the symbol table of the current segment: f(id, entry) for each
// variable entry.
template <class F>
void each_variable(F &&f) {
  ProgramSegment *s = zd.cur_segment;
  if (!s) return;
  for (int32_t i = 0; i < s->symsz;) {
    uint16_t *e = s->symtab + i;
    int len = e[1] & 0xF;
    if (len < 2) break;
    int cls = (e[1] >> 12) & 0xF;
    if (cls >= SYM_DINTEGER && cls <= SYM_UTYPE) f(uint16_t(0x8000 | i), e, cls);
    i += len;
  }
}

struct Element {
  uint16_t id;
  std::string name;
  uint8_t code;
  std::string value;
};

// The elements of array block `block` in storage order, named by their
// subscripts; `only` >= 0 keeps just that flat index.
void array_elements(int32_t block, int32_t only, std::vector<Element> *out) {
  int32_t bounds, data;
  get_block(block, &bounds, &data);
  int type = hb_type(zd.memory[block]), dims = hb_dims(zd.memory[block]);
  int32_t b = first_bound(bounds, type);
  int32_t count = 1;
  for (int d = 0; d < dims; ++d) count *= int32_t(zd.memory[b + 2 * d + 1]);
  if (count > 65535) count = 65535;
  const ClassRecord *c = type == T_UTYPE ? block_class(block) : nullptr;
  if (type == T_UTYPE && !c) return;
  int32_t words = type == T_UTYPE ? int32_t(c->size & CLS_SIZE_MASK)
                                  : elem_words(type, type == T_STRING ? int32_t(zd.memory[bounds]) : 0);
  uint8_t code = uint8_t(heap_type_code(type) + (type == T_UTYPE ? 0x80 : 0));
  std::string type_name = c ? std::string(c->name, strnlen(c->name, sizeof c->name)) : "";
  for (int32_t k = only >= 0 ? only : 0; k < count && (only < 0 || k == only); ++k) {
    std::string name = "(";
    int32_t rest = k;
    int32_t sub[8] = {};
    for (int d = dims - 1; d >= 0; --d) {
      int32_t cnt = int32_t(zd.memory[b + 2 * d + 1]);
      sub[d] = int32_t(zd.memory[b + 2 * d]) + (cnt ? rest % cnt : 0);
      rest = cnt ? rest / cnt : 0;
    }
    for (int d = 0; d < dims; ++d) {
      if (d) name += ',';
      name += std::to_string(sub[d]);
    }
    name += ")";
    out->push_back({uint16_t(k), name, code, type == T_UTYPE ? type_name : cell_text(type, data + k * words)});
  }
}

// One element for member `m` of the instance whose first member is at `data`.
Element member_element(const ClassRecord *c, int m, int32_t data) {
  const MemberDesc &d = *c->members[m].desc;
  return {uint16_t(m), std::string(d.name, strnlen(d.name, sizeof d.name)),
          uint8_t(heap_type_code(int(d.type)) + (d.dims ? 0x80 : 0)), block_text(data + c->members[m].offset)};
}

// The elements that ids name (1 to 3): an array's elements; a structure's
// members, one member (an array member: its elements, or with a third id
// the element of that flat index).
void variable_elements(const RdRequest &q, std::vector<Element> *out) {
  debug_log('K', 2, "get_vinfo_1(cnt = %d, id = %x)", q.id_cnt, q.ids[0]);
  uint16_t id = q.ids[0];
  if (!zd.cur_segment || !(id & 0x8000) || int32_t(id & 0x7FFF) + 2 > zd.cur_segment->symsz) return;
  uint16_t *e = zd.cur_segment->symtab + (id & 0x7FFF);
  int cls = (e[1] >> 12) & 0xF;
  if (cls < SYM_DINTEGER || cls > SYM_UTYPE || !e[0]) return;
  int32_t block = e[0];
  int type = hb_type(zd.memory[block]), dims = hb_dims(zd.memory[block]);
  if (dims) {
    array_elements(block, -1, out);
    return;
  }
  if (type != T_UTYPE) return;
  const ClassRecord *c = block_class(block);
  if (!c) return;
  int32_t bounds, data;
  get_block(block, &bounds, &data);
  if (q.id_cnt == 1) {
    for (int m = 0; m < c->i_member_cnt; ++m) out->push_back(member_element(c, m, data));
    return;
  }
  int m = q.ids[1];
  if (m >= c->i_member_cnt) {
    debug_log('K', 2, "get_vinfo_1: bad member id = %d", m);
    return;
  }
  int32_t mb = data + c->members[m].offset;
  if (hb_dims(zd.memory[mb])) array_elements(mb, q.id_cnt == 3 ? q.ids[2] : -1, out);
  else if (q.id_cnt == 2) out->push_back(member_element(c, m, data));
}

bool reply_elements(const RdRequest &q) {
  if (q.id_cnt > 3) {
    debug_log('K', 2, "get_vinfo_1(cnt = %d, id = %x ...)", q.id_cnt, q.ids[0]);
    send_error(2, "Unsupported container level");
    return true;
  }
  uint32_t context = uint32_t(zd.cur_segment ? zd.cur_segment->number : 0);
  if (q.id_cnt && q.context != context) {
    send_error(2, "Unable to get variable info");
    return true;
  }
  std::vector<Element> items;
  if (q.id_cnt == 0) {
    each_variable([&](uint16_t id, uint16_t *e, int cls) {
      char name[32];
      sym_name(e, name, sizeof name);
      int dims = (e[1] >> 9) & 7;
      items.push_back({id, name, uint8_t(type_code(cls) + (dims || cls == SYM_UTYPE ? 0x80 : 0)),
                       e[0] ? block_text(e[0]) : ""});
    });
  } else {
    variable_elements(q, &items);
  }
  dbg.w.begin();
  dbg.w.u16(0);
  dbg.w.u32(context);
  dbg.w.u16(uint16_t(items.size() > 65535 ? 65535 : items.size()));
  for (size_t i = 0; i < items.size() && i < 65535; ++i) {
    const Element &it = items[i];
    dbg.w.u16(it.id);
    dbg.w.str16(it.name.c_str());
    dbg.w.u8(it.code);
    dbg.w.str16(it.value.c_str(), it.value.size());
  }
  return send_message();
}

// Assignment of a value text: 0 or -1.  The ids name a variable, a
// structure's member, then the flat index of an array element.
int vset(const RdRequest &q) {
  uint32_t context = uint32_t(zd.cur_segment ? zd.cur_segment->number : 0);
  if (q.context != context || !zd.cur_segment) return -1;
  uint16_t id = q.ids[0];
  if (!(id & 0x8000) || int32_t(id & 0x7FFF) + 2 > zd.cur_segment->symsz) return -1;
  uint16_t *e = zd.cur_segment->symtab + (id & 0x7FFF);
  int cls = (e[1] >> 12) & 0xF;
  if (cls < SYM_DINTEGER || cls > SYM_UTYPE) {
    debug_log('K', 2, "rdebug_vset_callback(): Can't handle type %d", cls);
    return -1;
  }
  if (!e[0]) {
    debug_log('K', 2, "rdebug_vset_callback(): Unallocated variable");
    return -1;
  }
  int32_t block = e[0];
  int next = 1;  // the ids read
  uint32_t trace_id = id;
  if (hb_type(zd.memory[block]) == T_UTYPE) {
    const ClassRecord *c = block_class(block);
    if (q.id_cnt < 2 || hb_dims(zd.memory[block]) || !c) {
      debug_log('K', 2, "rdebug_vset_callback(): Can't assign struct");
      return -1;
    }
    int m = q.ids[1];
    if (m >= c->i_member_cnt) {
      debug_log('K', 2, "rdebug_vset_callback: bad member id = %d", m);
      return -1;
    }
    int32_t bounds, data;
    get_block(block, &bounds, &data);
    block = data + c->members[m].offset;
    trace_id = uint32_t(id) << 16 | uint32_t(m);
    next = 2;
  }
  int32_t bounds, data;
  get_block(block, &bounds, &data);
  int type = hb_type(zd.memory[block]), dims = hb_dims(zd.memory[block]);
  int32_t maxlen = type == T_STRING ? int32_t(zd.memory[bounds]) : 0;
  int32_t cell = data;
  if (q.id_cnt > next) {
    if (!dims) {
      debug_log('K', 2, "rdebug_vset_callback(): Inconsistent id_list (dim == 0)");
      return -1;
    }
    if (q.id_cnt > next + 1) {
      debug_log('K', 2, "rdebug_vset_callback(): Inconsistent id_list");
      return -1;
    }
    int32_t b = first_bound(bounds, type), count = 1;
    for (int d = 0; d < dims; ++d) count *= int32_t(zd.memory[b + 2 * d + 1]);
    if (q.ids[next] >= count) {
      debug_log('K', 2, "rdebug_vset_callback(): Inconsistent id_list (idx = %d)", q.ids[next]);
      return -1;
    }
    cell = data + q.ids[next] * elem_words(type, maxlen);
  } else if (dims) {
    return -1;
  }
  RES traced{};
  traced.id = trace_id;
  if (type == T_STRING) {
    size_t n = q.text.size() > size_t(maxlen) ? size_t(maxlen) : q.text.size();
    zd.memory[cell] = uint32_t(n);
    std::memcpy(heap_chars(cell), q.text.data(), n);
    traced.type = R_STRING;
    traced.v.s = {maxlen, cell, int32_t(n), 0};
  } else {
    DECNUM d;
    if (deccvasc(q.text.data(), int(q.text.size()), &d) != 0 || dec_is_null(&d)) return -1;
    dec_round_significant(&d, 14);
    if (type == T_INTEGER || type == T_DINTEGER) {
      int32_t i;
      if (dec_round_places(&d, 0) != 0 || dec_to_long(&d, &i) != 0) return -1;
      zd.memory[cell] = uint32_t(i);
    } else {
      store_cell(type, cell, &d);
    }
    traced.type = R_POINTER | uint32_t(type);
    traced.v.i = cell;
  }
  if (zd_hooks.trace_var) zd_hooks.trace_var(&traced);
  return 0;
}

// ---- breakpoints -------------------------------------------------------------

// Every line is looked at while a breakpoint is active or a step set.
void arm() {
  if (dbg.stop || dbg.step || dbg.active_bps) rdebug_lines = 1;
}

void count_active() {
  dbg.active_bps = 0;
  for (const Breakpoint &b : dbg.bps) dbg.active_bps += b.state == 1;
  arm();
}

bool same_file(const std::string &bp, const ProgramSegment *s) {
  if (!s->fname) return false;
  return strcasecmp(bp.c_str(), s->fname) == 0;
}

void segment_loaded(ProgramSegment *s) {
  if (!s->fname || !s->codesz) return;
  for (size_t i = 0; i < dbg.bps.size(); ++i) {
    Breakpoint &b = dbg.bps[i];
    if (b.state != 0 || b.segment_no != s->number || !same_file(b.file, s)) continue;
    const uint16_t *l = line_at(s, b.line_index);
    if (l) {
      b.state = 1;
      b.seg = s;
      b.line = l;
      debug_log('K', 2, "activating breakpoint #%d", int(i));
    } else {
      b.state = 2;
      debug_log('K', 2, "ignoring breakpoint #%d, unable to find line", int(i));
    }
  }
  count_active();
}

void segments_loaded(ProgramSegment *first) {
  for (ProgramSegment *s = first; s; s = s->link) segment_loaded(s);
}

bool in_code(const ProgramSegment *s, const uint16_t *p) {
  return p && s->code && p >= s->code && p < s->code + s->codesz;
}

// A segment leaves the program: its active rows wait for it again.
void segment_deleted(ProgramSegment *s) {
  for (size_t i = 0; i < dbg.bps.size(); ++i) {
    Breakpoint &b = dbg.bps[i];
    if (b.state != 1 || b.seg != s) continue;
    b.state = 0;
    b.seg = nullptr;
    b.line = nullptr;
    debug_log('K', 2, "disable breakpoint #%d, segment does no longer exists", int(i));
  }
  count_active();
  if (in_code(s, dbg.line)) dbg.line = nullptr;
}

// A line is removed: a row on it is ignored from now on (reloading its
// segment does not bring it back).
void line_deleted(ProgramSegment *s, const uint16_t *line) {
  for (size_t i = 0; i < dbg.bps.size(); ++i) {
    Breakpoint &b = dbg.bps[i];
    if (b.state != 1 || b.seg != s || b.line != line) continue;
    b.state = 2;
    b.line = nullptr;
    debug_log('K', 2, "disable breakpoint #%d, line does no longer exists", int(i));
  }
  count_active();
  if (dbg.line == line) dbg.line = nullptr;
}

// The code of `s` moved: the lines of active rows and the current line
// move with it, by the rule of the program's other line pointers.
void fix_breakpoints(ProgramSegment *s, const uint16_t *old_code, int32_t old_size, int32_t offset, int32_t delta) {
  auto fix = [&](const uint16_t *&p) {
    if (!p || p < old_code || p > old_code + old_size) return;
    int32_t at = int32_t(p - old_code);
    if (at > offset) at += delta;
    p = s->code + at;
  };
  for (Breakpoint &b : dbg.bps)
    if (b.state == 1 && b.seg == s) fix(b.line);
  fix(dbg.line);
}

const LineUser breakpoint_user = {nullptr, fix_breakpoints, nullptr};

void set_breakpoints(const std::vector<RdBreakpoint> &list) {
  dbg.bps.clear();
  for (const RdBreakpoint &r : list) {
    std::string f = r.file;
    for (char &c : f) if (c == '\\') c = '/';
    if (f.size() >= 5 && strcasecmp(f.c_str() + f.size() - 5, ".PROG") == 0) f.resize(f.size() - 5);
    dbg.bps.push_back({f, r.segment, r.line, nullptr, nullptr, 0});
  }
  count_active();
  segments_loaded(zd.root_segment);
}

// ---- the message loop ------------------------------------------------------------

void set_step(uint16_t op, uint16_t flags) {
  if (op == 1) dbg.step |= STEP;
  if (op == 2) {
    dbg.step |= STEP_OVER;
    dbg.saved_env = zd.env;
  }
  if (op == 3) {
    dbg.saved_env = zd.env;
    dbg.saved_parent = zd.env ? zd.env->parent : nullptr;
    dbg.step |= STEP_OUT;
  }
  dbg.cont_flags = flags;
}

// 0 the program runs on, -1 the connection failed.
int debug_main() {
  output_flush();
  if (dbg.send_location) {
    dbg.send_location = false;
    reply_location();
    if (!send_message()) return -1;
  }
  for (;;) {
    if (receive(MESSAGE_MAX)) return -1;
    debug_log(D, 2, "\n-----");
    RdRequest q;
    RdReader r(dbg.body.data(), dbg.body.size());
    if (rd_decode_request(dbg.body.data(), dbg.body.size(), &q, &r)) {
      debug_log(D, 0, "Unable to decode server message. Expected %s at offset %u\n", r.expected(),
                unsigned(r.offset()));
      send_error(2, "Unable to decode server message");
      continue;
    }
    bool ok = true;
    switch (q.type) {
      case RD_DISCONNECT:
        debug_log(D, 1, "debug_main(): disconnect");
        dbg.w.begin();
        dbg.w.u16(0);
        ok = send_message();
        break;
      case RD_KILL:
        if (send_text(3, "Terminating debug process", 25))
          debug_log(D, 0, "remote_debug_note: tcp_send failed");
        debug_disconnect();
      case RD_CONT:
        if (q.op > 3) {
          send_error(2, "Unrecognized cont op");
          break;
        }
        set_step(q.op, q.flags);
        dbg.send_location = true;
        return 0;
      case RD_CMD:
        debug_log(D, 1, "cmd = %s", q.text.c_str());
        for (int i = 0; i < 5 && ok; ++i) ok = remote_debug_output("Sample output\nfrom command ...", 30) == 0;
        dbg.w.begin();
        dbg.w.u16(0);
        ok = ok && send_message();
        break;
      case RD_GET_LOCATION:
        reply_location();
        ok = send_message();
        break;
      case RD_GET_STACK:
        reply_stack();
        ok = send_message();
        break;
      case RD_GET_FILE: reply_file(q.text); break;
      case RD_BREAK: debug_log(D, 1, "debug_main(): BREAK"); break;
      case RD_GET_ELEMENTS: ok = reply_elements(q); break;
      case RD_SET_OBJECT:
        if (q.id_cnt < 1 || q.id_cnt > 3) {
          send_error(2, "Unsupported container level");
        } else if (vset(q)) {
          send_error(2, "Unable to assign object value");
        } else {
          dbg.w.begin();
          dbg.w.u16(0);
          ok = send_message();
        }
        break;
      case RD_BREAKPOINT:
        set_breakpoints(q.breakpoints);
        dbg.w.begin();
        dbg.w.u16(0);
        ok = send_message();
        break;
      default:
        debug_log(D, 1, "debug_exec(): Unrecognized message type: 0x%x", q.type);
        send_error(2, "Unrecognized message type");
        break;
    }
    if (!ok) return -1;
  }
}

void remote_debug_session() {
  if (dbg.state == -1) {
    dbg.state = 0;
    debug_disconnect();
  }
  // The program stopped for a debugger not admitted yet: it waits for one,
  // and a peer that is refused leaves it waiting for the next.
  if (dbg.state == 0) {
    if (dbg.listen_fd < 0) debug_disconnect();
    dbg.conn = tcp_accept(dbg.listen_fd);
    if (dbg.conn < 0) debug_disconnect();
    peer_connected();
  }
  while (dbg.state == 1) {
    int s = startup_step();
    if (s == -2) {
      close_conn();
      dbg.state = 0;
      debug_disconnect();
    }
    if (s == -1) return;  // refused: the program runs on, still listening
    if (s == 0) {
      struct pollfd p = {dbg.conn, POLLIN, 0};
      ::poll(&p, 1, 100);
    }
  }
  if (debug_main() < 0) {
    close_conn();
    dbg.state = 0;
    debug_disconnect();
  }
}

// ---- hooks ---------------------------------------------------------------------

bool is_comment(const uint16_t *line) {
  int at = stmt_index(line);
  uint16_t t = line[at];
  return t == TK_REM || t == TK_BANG;
}

// The connection is looked at no more than once a millisecond (coarse
// clock); while no breakpoint is active and no step is set the loop calls
// the line hook only every POLL_LINES lines.
constexpr int POLL_LINES = 64;

int poll_when_due() {
  long now = coarse_ms();
  if (now == dbg.last_poll_ms) return 0;
  dbg.last_poll_ms = now;
  return remote_debug_poll();
}

int rdebug_notify(const uint16_t *line, int mode) {
  if (line) dbg.line = line;
  if (line) {
    for (const Breakpoint &b : dbg.bps)
      if (b.state == 1 && b.seg == zd.cur_segment && b.line == line) dbg.stop = true;
    if (!is_comment(line)) {
      if (dbg.step & STEP) dbg.stop = true;
      if ((dbg.step & STEP_OVER) && zd.env == dbg.saved_env) dbg.stop = true;
    }
  } else if (mode == 1 || mode == 2) {
    // The return has left the saved environment: the program stops before
    // the next line, where the caller goes on.
    if ((dbg.step & STEP_OUT) && dbg.saved_env && zd.env == dbg.saved_parent) dbg.stop = true;
    arm();
    return 0;
  }
  if (dbg.stop) return 1;
  return poll_when_due();
}

int rdebug_line(const uint16_t *line) {
  if (dbg.stop || dbg.step || dbg.active_bps) {
    rdebug_lines = 1;
    return rdebug_notify(line, 0);
  }
  dbg.line = line;
  rdebug_lines = POLL_LINES;
  return poll_when_due();
}

void rdebug_attach() {
  dbg.stop = false;
  dbg.step = 0;
  dbg.saved_env = nullptr;
  remote_debug_session();
  dbg.active = dbg.conn >= 0;
  arm();
}

// The token file's path, kept where the last words of the process (an end
// by the signal watchdog) can reach it.
char token_path[4096];

void remove_token_file() {
  if (token_path[0]) ::unlink(token_path);
  token_path[0] = 0;
}

std::string random_token() {
  unsigned char b[16] = {};
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)!read(fd, b, sizeof b);
    close(fd);
  }
  static const char hex[] = "0123456789abcdef";
  std::string t;
  for (unsigned char c : b) {
    t += hex[c >> 4];
    t += hex[c & 15];
  }
  return t;
}

// Makes the folder `d` (mode 0700) when it is missing and checks that only
// the user can put or change anything in it: a real folder, not a symbolic
// link, the user's own, writable by neither group nor others.  "" when it
// is, else what is wrong.
std::string private_folder(const std::string &d) {
  if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
  struct stat st;
  if (lstat(d.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (st.st_uid != geteuid()) return "not the user's own";
  if (st.st_mode & 022) return "writable by others";
  return "";
}

// The folder of the token file: $XDG_RUNTIME_DIR/zandrel, else
// ~/.cache/zandrel (the home folder from the user's account when HOME is
// unset), never a folder that all users share.  "" with *why set when it
// cannot be used.
std::string token_dir(std::string *why) {
  const char *x = std::getenv("XDG_RUNTIME_DIR");
  std::string d;
  if (x && *x) {
    d = std::string(x) + "/zandrel";
  } else {
    std::string home;
    if (const char *h = std::getenv("HOME"); h && *h) home = h;
    else if (const struct passwd *pw = getpwuid(geteuid()); pw && pw->pw_dir && *pw->pw_dir) home = pw->pw_dir;
    if (home.empty() || home == "/") {
      *why = "no home folder (HOME and XDG_RUNTIME_DIR unset)";
      return "";
    }
    std::string c = home + "/.cache";
    if (mkdir(c.c_str(), 0700) != 0 && errno != EEXIST) {
      *why = c + ": " + std::strerror(errno);
      return "";
    }
    d = c + "/zandrel";
  }
  std::string wrong = private_folder(d);
  if (!wrong.empty()) {
    *why = d + ": " + wrong;
    return "";
  }
  return d;
}

// Writes "port token" to a new file of mode 0600 (never through a link):
// 0, or -1 with errno.
int write_token_file(const std::string &path, const std::string &text) {
  int fd = -1;
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A file of an earlier process with the same id, in the user's own
    // folder: it goes (the name itself, a link is not followed).
    if (fd < 0 && errno == EEXIST && attempt == 0 && unlink(path.c_str()) != 0) return -1;
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) return -1;
  bool ok = fchmod(fd, 0600) == 0;
  const char *p = text.data();
  size_t n = text.size();
  while (ok && n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ok = false;
    else p += w, n -= size_t(w);
  }
  int e = errno;
  if (close(fd) != 0) ok = false, e = errno;
  if (!ok) {
    unlink(path.c_str());
    errno = e;
    return -1;
  }
  return 0;
}

int rdebug_init(int mode) {
  if (tcp_init()) return 1;
  zd_hooks.rdebug_line = rdebug_line;
  zd_hooks.rdebug_attach = rdebug_attach;
  zd_hooks.rdebug_notify = rdebug_notify;
  zd_hooks.segments_loaded = segments_loaded;
  zd_hooks.line_deleted = line_deleted;
  zd_hooks.rdebug_output = trace_output;
  program_env.segment_deleted = segment_deleted;
  add_line_user(&breakpoint_user);
  out_env.screen_copy = screen_copy;
  out_line.text.reserve(OUT_LINE_MAX);
  std::atexit(output_flush);
  if (mode == 1) {
    const char *t = std::getenv("ZANDREL_RDEBUG_TOKEN");
    dbg.token = t && *t ? t : random_token();
  }
  return 0;
}

int rdebug_open(int mode) {
  if (mode == 2) {
    debug_log('K', 2, " rdebug fd = %d", zd_opts.rdebug_fd);
    dbg.conn = zd_opts.rdebug_fd;
  } else if (mode == 3) {
    debug_log('K', 2, " addr = %lx, port = %u", (unsigned long)zd_opts.rdebug_addr, zd_opts.rdebug_port);
    dbg.conn = tcp_connect_addr(zd_opts.rdebug_addr, zd_opts.rdebug_port);
    if (dbg.conn < 0) return 2;
  } else {
    char addr[64];
    if (reg_query_value("Debug", "ListenAddress", addr, sizeof addr) <= 0) std::strcpy(addr, "127.0.0.1");
    dbg.listen_fd = tcp_listen(nullptr, 0, addr);
    if (dbg.listen_fd < 0) return 1;
    uint16_t port = 0;
    if (tcp_local_port(dbg.listen_fd, nullptr, &port, nullptr) != 0) {
      tcp_close_listen(dbg.listen_fd);
      dbg.listen_fd = -1;
      return 1;
    }
    debug_log(D, 2, "remote_debug_listen: local port is %u", port);
    std::string why;
    std::string dir = token_dir(&why);
    if (dir.empty()) {
      std::fprintf(stderr, "%s: remote debugging refused: %s\n", PROGNAME, why.c_str());
      return 1;
    }
    dbg.token_file = dir + "/rdebug-" + std::to_string(getpid());
    if (dbg.token_file.size() >= sizeof token_path) return 1;
    std::string text = std::to_string(port) + " " + dbg.token + "\n";
    if (write_token_file(dbg.token_file, text) != 0) {
      std::fprintf(stderr, "%s: %s: %s\n", PROGNAME, dbg.token_file.c_str(), std::strerror(errno));
      return 1;
    }
    std::memcpy(token_path, dbg.token_file.c_str(), dbg.token_file.size() + 1);
    std::atexit(remove_token_file);
    termsig::last_words(remove_token_file);
    char timeout[32];
    if (reg_query_value("Debug", "StartupTimeout", timeout, sizeof timeout) > 0) {
      char *end;
      double seconds = std::strtod(timeout, &end);
      if (end != timeout && seconds > 0 && seconds <= 3600) dbg.startup_timeout_ms = long(seconds * 1000);
    }
    std::fprintf(stderr, "%s: remote debugging on 127.0.0.1 port %u, token in %s\n", PROGNAME, unsigned(port),
                 dbg.token_file.c_str());
    dbg.state = 0;
    return 0;
  }
  dbg.state = 2;
  dbg.send_location = true;
  dbg.stop = true;
  dbg.active = true;
  return 0;
}

}  // namespace

void install_rdebug(AreaInstaller &a) {
  a.routine(ZR_RDEBUG_INIT, rdebug_init);
  a.routine(ZR_RDEBUG_OPEN, rdebug_open);
}
