/*
 * Runs dialog operations on an external server over one socket and returns their status.
 * drv_connect has to succeed first; it fills conn, the state shared by the code here. The wrappers
 * then build a DrvRequest and pass it to drv_request, which encodes it into conn.buf, sends it and
 * has read_result put the answer in that same buffer. In async mode some requests return before
 * their answer has come, and late errors are held in conn.async_status.
 */
#include "dlg/drvclient.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "dlg/load.h"
#include "base/trace.h"
#include "platform/net.h"
#include "platform/settings.h"
#include "util/iniread.h"
#include "util/runclnt.h"
#include "util/tcputil.h"

namespace {

constexpr int kTrace = 'G';
constexpr size_t kNameMax = 15;
constexpr size_t kHostMax = 256;
constexpr size_t kServiceMax = 32;
constexpr size_t kIniValueMax = 126;
constexpr int kDefaultTimeout = 30000;

struct Connection {
  bool connected = false;
  char name[kNameMax + 1] = {};
  // A value of -1 while connected is true marks a broken connection: requests get DRV_BROKEN until
  // drv_close ends it.
  int sock = -1;
  uint8_t *buf = nullptr;  // the length, the fixed part and the string room
  size_t cap = 0;
  bool async = false;
  int async_status = 0;
  int debug = 0;
  int timeout_ms = kDefaultTimeout;
};

Connection conn;

void drv_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void drv_log(int level, const char *format, ...) {
  if (level == 1 && conn.debug) level = 0;
  if (!debug_test(kTrace, level)) return;
  char line[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  debug_write(kTrace, level, line);
}

// [Dialogs] ConnectTimeout in milliseconds.
int timeout_setting() {
  std::optional<std::string> v = settings::value("Dialogs", "ConnectTimeout");
  if (!v || v->empty()) return kDefaultTimeout;
  char *end = nullptr;
  long ms = std::strtol(v->c_str(), &end, 10);
  // strtol stops at the first character it cannot use, so "30s" fails on *end and gives 30000.
  // Negative values are refused because -1 means no time limit in read_result.
  if (*end || ms < 0 || ms > 0x7FFFFFFF) {
    drv_log(0, "settings [Dialogs] ConnectTimeout = \"%s\" is not a number of milliseconds", v->c_str());
    return kDefaultTimeout;
  }
  return int(ms);
}

// Compares 15 characters, matching the cut drv_connect makes, so two 20-character names that
// differ only at the end count as the same connection.
bool same_name(const char *name) { return name && std::strncmp(name, conn.name, kNameMax) == 0; }

void drop_socket() {
  tcp_close(conn.sock);
  conn.sock = -1;
}

uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Reads one message into the buffer and decodes it.  The length may take
// as long as the server does; the body is owed at once.
int read_result(DrvResult *out) {
  uint8_t *len = conn.buf;
  if (tcp_recv(conn.sock, len, 4, -1) != 0) {
    drv_log(0, "DLG driver: the connection is broken");
    drop_socket();
    return DRV_BROKEN;
  }
  uint32_t t = get32(len);
  // The length counts its own 4 bytes, so 104 announces a body of 100. The first test also keeps t
  // - 4 from wrapping, as a length of 3 would give 4294967295. After a bad length the start of the
  // next message is unknown, so the socket is dropped.
  if (t <= 4 || t - 4 > conn.cap - DRV_HEADER) {
    drv_log(0, "DLG driver: bad message length %lu", static_cast<unsigned long>(t));
    drop_socket();
    return DRV_BROKEN;
  }
  size_t n = t - 4;
  if (tcp_recv(conn.sock, conn.buf + DRV_HEADER, n, conn.timeout_ms) != 0) {
    drv_log(0, "DLG driver: the message's body did not arrive");
    drop_socket();
    return DRV_BROKEN;
  }
  int rc = drv_decode(conn.buf + DRV_HEADER, n, out);
  // DRV_INTERNAL keeps the socket: the message was read whole, so the next one starts in the right
  // place.
  if (rc == DRV_BROKEN) drop_socket();
  return rc;
}

// A non-zero STATUS that answers an earlier request of async mode.
void keep_async(int status) {
  // Stores the first error alone; later ones are just traced until async_status is zero again.
  if (!conn.async_status) conn.async_status = status;
  drv_log(1, "ASYNC STATUS = %d", status);
}

// Picks the requests drv_request does not wait on in async mode. GET, DO, RULE, FUNC, POPUP and
// LOAD bring back a result of their own, so they must stay out.
bool does_not_wait(int code) {
  switch (code) {
    case DMDRV_STOP:
    case DMDRV_DEBUG:
    case DMDRV_NEW:
    case DMDRV_DEL:
    case DMDRV_SET:
    case DMDRV_DRAW:
    case DMDRV_HELP:
      return true;
    default:
      return false;
  }
}

int status_of(const char *name, const DrvRequest &req, int accepted) {
  DrvResult r;
  if (int rc = drv_request(name, req, &r)) return rc;
  if (r.code != accepted) return DRV_INTERNAL;
  return r.word3;
}

// Only the server's answer that a request accepts: its result in *r.
int exchange(const char *name, const DrvRequest &req, DrvResult *r, int accept1, int accept2 = -1) {
  if (int rc = drv_request(name, req, r)) return rc;
  if (r->code != accept1 && r->code != accept2) return DRV_INTERNAL;
  return 0;
}

// The description-file loader bound to the server: objects made with NEW,
// attributes set with SET, the dialogs made deleted with DEL on failure.
class ServerTarget : public DlgLoadTarget {
 public:
  int create(const std::string &path, const std::string &cls) override {
    return drv_new(conn.name, path.c_str(), cls.c_str());
  }
  int set(const std::string &spec, const DialogValue &value) override {
    return drv_set(conn.name, spec.c_str(), value);
  }
  void created_top(const std::string &path) override { tops_.push_back(path); }
  void undo() override {
    // The result of a DEL is ignored so that one failure does not keep the other dialogs from
    // being deleted.
    for (const std::string &p : tops_) drv_del(conn.name, p.c_str());
    tops_.clear();
  }
  void trace_line(int number, std::string_view text) override {
    drv_log(2, "%d: %.*s", number, int(text.size()), text.data());
  }

 private:
  std::vector<std::string> tops_;
};

bool loopback_host(std::string_view host) { return host == "localhost" || host == "127.0.0.1"; }

// A direct connection with the hello.
int connect_direct(std::string_view rest) {
  size_t colon = rest.find(':');
  // "box:7000" splits into "box" and "7000". Both "box" and "box:" leave the service empty, and it
  // then comes from zand.ini.
  std::string host(rest.substr(0, colon));
  std::string service(colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1));
  if (host.size() >= kHostMax) {
    drv_log(0, "Hostname exceeds maximum");
    return -1;
  }
  if (service.size() >= kServiceMax) {
    drv_log(0, "Service name or port number exceeds maximum");
    return -1;
  }
  if (service.empty()) {
    char buf[kServiceMax];
    ini_read("zand.ini", "zanddlg", "Service", "8011", buf, sizeof buf);
    service = buf;
  }
  drv_log(1, "zanddlg: connecting host %s:%s", host.c_str(), service.c_str());
  int s = tcp_connect(host.c_str(), service.c_str(), conn.timeout_ms);
  if (s < 0) return -1;
  uint8_t hello[12];
  drv_hello(hello);
  int extra = -1;
  if (tcp_send(s, hello, sizeof hello, conn.timeout_ms) == 0 && tcp_recv(s, hello, sizeof hello, conn.timeout_ms) == 0)
    extra = drv_hello_check(hello);
  uint8_t drop[256];
  // The reply may be longer than 12 bytes: a length of 20 leaves 12 more on the socket. They must
  // be read off here, or read_result would take them for a message length. drv_hello_check allows
  // at most 248, which fits drop.
  if (extra > 0 && tcp_recv(s, drop, size_t(extra), conn.timeout_ms) != 0) extra = -1;
  if (extra < 0) {
    drv_log(0, "zanddlg: no dialog server at %s:%s", host.c_str(), service.c_str());
    tcp_close(s);
    return -1;
  }
  return s;
}

// The server started through the run server of `host`, which connects back
// to a listener of ours.
int connect_run_server(std::string_view host_part, int argc, const char *const *argv) {
  std::string host(host_part);
  if (host.empty()) {
    drv_log(0, "drv_start_remote: Bad driver specification");
    return -1;
  }
  bool local = loopback_host(host);
  // A local run server's connect-back comes over loopback: nothing else
  // needs to reach the listener.
  int listener = tcp_listen(nullptr, 0, local ? "127.0.0.1" : nullptr);
  // The listener must exist before run_clnt, since its port goes into the start text. From here on
  // each way out closes it.
  if (listener < 0) return -1;
  uint16_t port = 0;
  std::string address = "127.0.0.1";
  if (tcp_local_port(listener, nullptr, &port, nullptr) != 0) {
    tcp_close_listen(listener);
    return -1;
  }
  if (!local) {
    char name[kHostMax];
    if (gethostname(name, sizeof name) != 0) {
      tcp_close_listen(listener);
      return -1;
    }
    // gethostname need not terminate a name it had to cut, so the last byte is set by hand.
    name[sizeof name - 1] = '\0';
    address = name;
  }
  std::string text = address + ":" + std::to_string(port);
  for (int i = 0; i < argc; ++i) {
    if (text.size() + 1 + std::strlen(argv[i]) > RUN_TEXT_MAX) {
      drv_log(0, "runsrv: the start arguments do not fit");
      tcp_close_listen(listener);
      return -1;
    }
    text += ' ';
    text += argv[i];
  }
  drv_log(1, "runsrv: local address is %s", text.c_str());
  std::string server_address;
  int rc = run_clnt(host.c_str(), "DLG", text.c_str(), conn.timeout_ms, &server_address);
  if (rc != 0) {
    tcp_close_listen(listener);
    return -1;
  }
  drv_log(1, "runsrv: waiting for client ...");
  // Only the run server's host may connect back; others are turned away.
  int s = -1;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long waited = (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
    // Worked out anew for each accept, so ignored connections do not extend the wait: with a
    // timeout of 30000 and one ignored after 12000 ms, the next accept gets 18000.
    long left = conn.timeout_ms - waited;
    if (left <= 0) {
      drv_log(0, "runsrv: the dialog server did not connect");
      break;
    }
    net::Peer peer;
    net::Socket c = net::accept(listener, int(left), &peer);
    if (!c) {
      drv_log(0, "runsrv: the dialog server did not connect");
      break;
    }
    if (!server_address.empty() && peer.address != server_address) {
      drv_log(0, "runsrv: connection from %s ignored", peer.address.c_str());
      net::close(c);
      continue;
    }
    s = c.release();
    break;
  }
  tcp_close_listen(listener);
  return s;
}

// Takes a spec apart: true for a start through a run server; *rest the
// host part.
bool through_run_server(std::string_view spec, std::string_view *rest) {
  auto starts = [&](std::string_view p) { return spec.substr(0, p.size()) == p; };
  if (starts("@")) {
    *rest = spec.substr(1);
    return true;
  }
  if (starts("runsrv://")) {
    *rest = spec.substr(9);
    return true;
  }
  if (starts("zanddlg://")) *rest = spec.substr(10);
  else if (starts("dlg://")) *rest = spec.substr(6);
  else *rest = spec;
  return false;
}

}  // namespace

int drv_start_remote(const char *spec, int argc, const char *const *argv) {
  if (!spec || !*spec) {
    drv_log(0, "drv_start_remote: Bad driver specification");
    return -1;
  }
  std::string_view rest;
  bool run = through_run_server(spec, &rest);
  // The section name is all that follows the prefix, a ":service" included. The value found is not
  // looked up again, so entries do not chain. rest then points into value, which must live through
  // the return.
  std::string section(rest);
  char value[kIniValueMax + 1];
  if (ini_read("zand.ini", section.c_str(), "dlg", "", value, sizeof value)) run = through_run_server(value, &rest);
  return run ? connect_run_server(rest, argc, argv) : connect_direct(rest);
}

int drv_connect(const char *name, const char *spec, size_t bufsize, int argc, const char *const *argv) {
  // A second connect under the same name succeeds at once without using spec or bufsize; another
  // name is refused.
  if (conn.connected) return same_name(name) ? 0 : DRV_START;
  if (!name || !spec || !*spec || std::strcmp(spec, "@") == 0) return DRV_START;
  if (bufsize == 0) return DRV_MEMORY;
  // Carried over the reset because drv_set_debug may have been called before there was a
  // connection.
  int debug = conn.debug;
  conn = Connection();
  conn.debug = debug;
  std::snprintf(conn.name, sizeof conn.name, "%s", name);
  conn.cap = DRV_HEADER + DRV_FIXED + bufsize;
  conn.buf = static_cast<uint8_t *>(std::malloc(conn.cap));
  if (!conn.buf) return DRV_MEMORY;
  // Must come before drv_start_remote, whose waits all use conn.timeout_ms.
  conn.timeout_ms = timeout_setting();
  tcp_init();
  conn.sock = drv_start_remote(spec, argc, argv);
  if (conn.sock < 0) {
    // Undoes the setup above. With buf null whenever there is no connection, the reset in a later
    // drv_connect leaks nothing.
    std::free(conn.buf);
    conn.buf = nullptr;
    tcp_exit(0);
    return DRV_START;
  }
  conn.connected = true;
  return 0;
}

// Also needed after a broken connection, since drop_socket leaves connected true and buf
// allocated. Texts in an earlier DrvResult become invalid, as they point into buf.
int drv_close(const char *name) {
  if (!conn.connected || !same_name(name)) return DRV_NOT_CONNECTED;
  std::free(conn.buf);
  conn.buf = nullptr;
  drop_socket();
  conn.connected = false;
  conn.async = false;
  conn.async_status = 0;
  tcp_exit(0);
  return 0;
}

bool drv_connected() { return conn.connected; }

int drv_request(const char *name, const DrvRequest &req, DrvResult *out) {
  *out = DrvResult();
  if (!conn.connected || !same_name(name)) return DRV_NOT_CONNECTED;
  if (conn.sock < 0) return DRV_BROKEN;
  size_t size = 0;
  if (int rc = drv_encode(req, conn.buf, conn.cap, &size)) return rc;
  // A failed send may leave part of a message behind, and the server could not find the start of
  // the next one. An encoding error above sends nothing, so it keeps the socket.
  if (tcp_send(conn.sock, conn.buf, size, conn.timeout_ms) != 0) {
    drop_socket();
    return DRV_BROKEN;
  }
  // Takes at most one waiting message. A nonzero STATUS may belong to an earlier request, so it is
  // put aside and the caller gets a fresh DMDRV_STATUS result, just as when nothing has arrived.
  // Other results go straight back.
  if (conn.async && does_not_wait(req.code)) {
    int ready = tcp_poll(conn.sock, -1);
    if (ready < 0) {
      drop_socket();
      return DRV_BROKEN;
    }
    if (ready > 0) {
      if (int rc = read_result(out)) return rc;
      if (out->code != DMDRV_STATUS || out->word3 == 0) return 0;
      keep_async(out->word3);
    }
    *out = DrvResult();
    out->code = DMDRV_STATUS;
    return 0;
  }
  // Reads on until the real answer comes. In async mode the STATUS of an earlier failed SET can
  // arrive ahead of a GET's result; it is kept and skipped.
  for (;;) {
    if (int rc = read_result(out)) return rc;
    // Everything still in the stream ahead of the ASYNC result is read off, so the mode changes at
    // a known point.
    if (req.code == DMDRV_ASYNC) {
      if (out->code == DMDRV_ASYNC) return 0;
      if (out->code == DMDRV_STATUS && out->word3) keep_async(out->word3);
      continue;
    }
    if (out->code == DMDRV_STATUS && out->word3) {
      // Outside async mode a nonzero STATUS answers this request. A DO accepts it in either mode,
      // because waiting on for a DO result could block with no time limit.
      if (!conn.async || req.code == DMDRV_DO) {
        drv_log(1, "DMDRV_STATUS = %d", out->word3);
        return 0;
      }
      keep_async(out->word3);
      continue;
    }
    return 0;
  }
}

int drv_stop(const char *name) {
  return status_of(name, DrvRequest(DMDRV_STOP), DMDRV_STATUS);
}

int drv_new(const char *name, const char *path, const char *cls) {
  DrvRequest r(DMDRV_NEW);
  r.str(3, path);
  r.str(4, cls);
  return status_of(name, r, DMDRV_STATUS);
}

int drv_del(const char *name, const char *path) {
  DrvRequest r(DMDRV_DEL);
  r.str(3, path);
  return status_of(name, r, DMDRV_STATUS);
}

int drv_set(const char *name, const char *spec, const DialogValue &value) {
  DrvRequest r(DMDRV_SET);
  r.str(3, spec);
  r.value(4, value);
  return status_of(name, r, DMDRV_STATUS);
}

int drv_get(const char *name, const char *spec, DialogValue *value) {
  *value = DialogValue::none();
  DrvRequest r(DMDRV_GET);
  r.str(3, spec);
  DrvResult res;
  if (int rc = exchange(name, r, &res, DMDRV_GET)) return rc;
  if (res.word3) return res.word3;
  *value = res.value();
  return 0;
}

int drv_load(const char *name, const char *file, std::string *message, int *line) {
  message->clear();
  *line = 0;
  DrvRequest r(DMDRV_LOAD);
  r.str(3, file);
  int status = status_of(name, r, DMDRV_LOAD);
  const char *dot = std::strrchr(file, '.');
  // On DS_FILE, a file whose last suffix starts with .dlg is loaded on this side and built on the
  // server through ServerTarget, object by object. Other statuses, success included, go back
  // unchanged.
  if (status == DS_FILE && dot && std::strncmp(dot, ".dlg", 4) == 0) {
      ServerTarget target;
    return dm_load_into(target, file, message, line);
  }
  return status;
}

int drv_draw(const char *name, const char *path) {
  DrvRequest r(DMDRV_DRAW);
  r.str(3, path);
  return status_of(name, r, DMDRV_STATUS);
}

int drv_do(const char *name, const char *path, int *event, std::string *object) {
  *event = 0;
  object->clear();
  DrvRequest r(DMDRV_DO);
  r.str(3, path);
  DrvResult res;
  if (int rc = drv_request(name, r, &res)) return rc;
  if (res.code == DMDRV_STATUS) return res.word3;
  if (res.code != DMDRV_DO) return DRV_INTERNAL;
  if (res.word3) return res.word3;
  *event = res.word4;
  // Copied because res.text points into conn.buf, which the next request overwrites.
  object->assign(res.text);
  return 0;
}

int drv_popup(const char *name, int x, int y, std::string_view title, std::string_view text, int count,
              const std::string_view *buttons, int preset, int *button) {
  DrvRequest r(DMDRV_POPUP);
  r.num(3, -1);
  r.num(4, 0);
  r.str(5, "");
  r.num(6, x);
  r.num(7, y);
  r.str(8, title);
  r.str(9, text);
  r.num(10, count);
  // Buttons fill words 11 to 15, so the loop stops at five and leaves word 16 to the preset.
  for (int i = 0; i < count && i < 5; ++i) r.str(11 + i, buttons[i]);
  r.num(16, preset);
  DrvResult res;
  // A popup's answer comes as a DO or a POPUP result.
  if (int rc = exchange(name, r, &res, DMDRV_DO, DMDRV_POPUP)) return rc;
  if (res.word3) return res.word3;
  if (button) *button = res.word4;
  return 0;
}

namespace {

int call_result(const char *name, const DrvRequest &r, DialogValue *value, int accept1, int accept2) {
  DrvResult res;
  if (int rc = exchange(name, r, &res, accept1, accept2)) return rc;
  if (res.word3) return res.word3;
  *value = res.value();
  return 0;
}

}  // namespace

int drv_rule(const char *name, const char *rule, const char *path, int argc, const DialogValue *args,
             DialogValue *value) {
  *value = DialogValue::none();
  // Bounds the loop below, where each argument takes a type word and a value word: argument 0 uses
  // 6 and 7, argument 2 uses 10 and 11.
  if (argc < 0 || argc > DRV_PAIRS) return DRV_INTERNAL;
  DrvRequest r(DMDRV_RULE);
  r.str(3, rule);
  r.str(4, path);
  r.num(5, argc);
  for (int i = 0; i < argc; ++i) r.value(6 + 2 * i, args[i]);
  return call_result(name, r, value, DMDRV_RULE, -1);
}

int drv_func(const char *name, const char *func, int argc, const DialogValue *args, DialogValue *value) {
  *value = DialogValue::none();
  if (argc < 0 || argc > DRV_PAIRS) return DRV_INTERNAL;
  DrvRequest r(DMDRV_FUNC);
  r.str(3, func);
  r.num(4, argc);
  // Pairs start at word 5, one lower than in drv_rule, and types_ok relies on both positions.
  for (int i = 0; i < argc; ++i) r.value(5 + 2 * i, args[i]);
  // A function's answer comes as a RULE or a FUNC result.
  return call_result(name, r, value, DMDRV_RULE, DMDRV_FUNC);
}

int drv_help(const char *name, const char *tag) {
  DrvRequest r(DMDRV_HELP);
  r.str(3, tag);
  return status_of(name, r, DMDRV_STATUS);
}

int drv_async(const char *name, int mode) {
  // Cleared before the request because drv_request may store new errors while it looks for the
  // ASYNC result.
  if (mode) conn.async_status = 0;
  DrvRequest r(DMDRV_ASYNC);
  r.num(3, mode);
  DrvResult res;
  if (int rc = drv_request(name, r, &res)) return rc;
  // Follows the server's answer, not the argument, so both sides hold the same mode.
  conn.async = res.word3 != 0;
  return 0;
}

int drv_async_status() {
  while (conn.connected && conn.sock >= 0) {
    int ready = tcp_poll(conn.sock, -1);
    if (ready < 0) drop_socket();
    if (ready <= 0) break;
    DrvResult r;
    // A message that was read whole but gave DRV_INTERNAL does not end the loop; it is passed over
    // like results other than a nonzero STATUS.
    if (read_result(&r) == DRV_BROKEN) break;
    if (r.code == DMDRV_STATUS && r.word3) keep_async(r.word3);
  }
  int s = conn.async_status;
  conn.async_status = 0;
  return s;
}

void drv_set_debug(int on) { conn.debug = on; }
