// The client root, server connections, the start-up handshake, and the
// request/reply exchange with its status words.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/cipher.h"
#include "client/api/tdbint.h"
#include "base/trace.h"
#include "base/charset.h"
#include "platform/settings.h"
#include "platform/user.h"
#include "util/tcputil.h"

#define TDB_FILE "client/api/conn"

TdbLastError tdb__last_error;

namespace {

constexpr int kProto = 'P';
constexpr uint32_t kHandshakeLimit = 256;
constexpr uint32_t kDefaultMaxSize = 1048576;
constexpr uint32_t kLargestMaxSize = uint32_t(1) << 30;
// Messages up to this size are received straight into their room.
constexpr uint32_t kWholeMessage = 65536;
constexpr int kMaxChallenge = 64;

ClientRoot *g_root = nullptr;
ServerConn *g_servers = nullptr;  // newest first
int32_t g_server_ids = 0;
int g_net_users = 0;

std::string default_login_name() { return user_name(); }
TdbNameSource g_name_source = default_login_name;

void net_start() {
  if (g_net_users++ == 0) tcp_init();
}

void net_stop() {
  if (g_net_users > 0 && --g_net_users == 0) tcp_exit(0);
}

// A [Database] time-out in milliseconds: -1 when unset or not a number.
int timeout_setting(const char *name) {
  std::optional<std::string> v = settings::value("Database", name);
  if (!v || v->empty()) return -1;
  char *end = nullptr;
  long ms = std::strtol(v->c_str(), &end, 10);
  if (*end || ms < 0 || ms > 0x7FFFFFFF) {
    debug_log('I', 0, "settings [Database] %s = \"%s\" is not a number of milliseconds", name, v->c_str());
    return -1;
  }
  return int(ms);
}

// Copies a text into a fixed field; false when it does not fit.
template <size_t N>
bool copy_field(char (&field)[N], const char *text) {
  size_t n = std::strlen(text);
  if (n >= N) return false;
  std::memcpy(field, text, n + 1);
  return true;
}

void set_sides(ServerConn *conn) {
  Buffer *buf = conn->root->buffer;
  Buffer_SetLocalCharset(buf, conn->root->client_charset);
  Buffer_SetLocalOrder(buf, BUFFER_HOST_ORDER);
  Buffer_SetRemoteCharset(buf, conn->charset_id);
  Buffer_SetRemoteOrder(buf, conn->byte_order);
}

int send_message(ServerConn *conn) {
  Buffer *buf = conn->root->buffer;
  if (Buffer_SendFailed(buf)) {
    debug_log(kProto, 0, "Unable to allocate send buffer (%d bytes)", int(Buffer_SendSize(buf)));
    TDB_RECORD(DBC_REMOTE, DBS_SEND_BUFFER);
    return -1;
  }
  Buffer_SetLength(buf);
  // The open request carries the database password and the logon the
  // enciphered one: dumps show only their length word and header.
  size_t shown = conn->code == DBR_OPEN || conn->code == DBR_LOGON ? 10 : SIZE_MAX;
  if (tcp_send(conn->sock, Buffer_SendData(buf), Buffer_SendSize(buf), conn->root->receive_timeout, shown) != 0) {
    debug_log(kProto, 0, "tcp_send(): failed");
    TDB_RECORD(DBC_REMOTE, DBS_SEND);
    return -1;
  }
  return 0;
}

// One message into the receive side: 0 or -1 (nothing recorded).
int recv_message(ServerConn *conn, uint32_t limit) {
  Buffer *buf = conn->root->buffer;
  Buffer_RecvReset(buf);
  unsigned char len[4];
  int r = tcp_recv_ahead(conn->sock, &conn->ahead, len, 4, conn->root->receive_timeout);
  if (r != 0) {
    if (r < 0) debug_log(kProto, 0, "tcp_recv(): failed");
    return -1;
  }
  uint32_t n = uint32_t(len[0]) << 24 | uint32_t(len[1]) << 16 | uint32_t(len[2]) << 8 | len[3];
  if (n > 0x7FFFFFFF || (limit && n > limit)) {
    debug_log(kProto, 0, "server message size exceeds limit");
    return -1;
  }
  // A large message is taken in pieces as its bytes arrive, so a length
  // word alone never makes the client reserve the room it names.
  std::vector<unsigned char> got;
  for (size_t at = 0; n > kWholeMessage && at < n;) {
    const size_t piece = std::min<size_t>(n - at, kWholeMessage);
    got.resize(at + piece);
    r = tcp_recv_ahead(conn->sock, &conn->ahead, got.data() + at, piece, conn->root->receive_timeout);
    if (r != 0) {
      if (r < 0) debug_log(kProto, 0, "tcp_recv(): failed");
      return -1;
    }
    at += piece;
  }
  unsigned char *block = Buffer_RecvPrepare(buf, n);
  if (!block) {
    debug_log(kProto, 0, "unable to allocate receive buffer");
    return -1;
  }
  if (n > kWholeMessage) {
    std::memcpy(block, got.data(), n);
    return 0;
  }
  r = tcp_recv_ahead(conn->sock, &conn->ahead, block, n, conn->root->receive_timeout);
  if (r != 0) {
    if (r < 0) debug_log(kProto, 0, "tcp_recv(): failed");
    return -1;
  }
  return 0;
}

// The reply to the request just sent: id, status, notes; 0 or -1 (sub-code
// -6 recorded).  `*lost` is set when a receive failed or timed out: the
// stream can no longer be trusted to hold the next reply at its start.
int recv_reply(ServerConn *conn, uint32_t limit, bool *lost) {
  if (!conn->handshake) set_sides(conn);
  Buffer *buf = conn->root->buffer;
  for (;;) {
    if (recv_message(conn, limit) != 0) {
      *lost = true;
      break;
    }
    uint16_t id = 0;
    int16_t st = 0;
    Buffer_Get_int16(buf, reinterpret_cast<int16_t *>(&id));
    if (Buffer_RecvFailed(buf)) break;
    if (id != conn->request_id) {
      debug_log(kProto, 0, "unexpected reply id %u (expected %u)", unsigned(id), unsigned(conn->request_id));
      break;
    }
    if (Buffer_Get_int16(buf, &st) != 0) break;
    if (st == 0) return 0;
    const char *text = "";
    if (Buffer_Get_string(buf, &text) != 0) break;
    debug_log(kProto, 0, "server: %s", text);
    if (st != 1) break;
  }
  TDB_RECORD(DBC_REMOTE, DBS_RECEIVE);
  return -1;
}

// The start-up record and its answer.
int establish_protocol(ServerConn *conn) {
  Buffer *buf = conn->root->buffer;
  Buffer_SetLocalCharset(buf, -1);
  Buffer_SetLocalOrder(buf, BUFFER_HOST_ORDER);
  Buffer_SetRemoteCharset(buf, -1);
  Buffer_SetRemoteOrder(buf, BUFFER_BIG_ENDIAN);
  Buffer_SetContext(buf, "establish_protocol()");
  Buffer_Reset(buf);
  std::string user;
  try {
    user = g_name_source();
  } catch (...) {
    user.clear();
  }
  if (user.size() > 79) user.resize(79);
  Buffer_Put_nzstr(buf, "ZD.DBSRV", 8);
  Buffer_Put_short(buf, 1);
  Buffer_Put_short(buf, 1234);
  Buffer_Put_str(buf, "WIN32");
  Buffer_Put_str(buf, "ISO8859/1");
  Buffer_Put_str(buf, user.c_str());
  conn->code = 0;
  if (send_message(conn) != 0) return -1;

  conn->handshake = true;
  bool lost = false;
  int r = recv_reply(conn, kHandshakeLimit, &lost);
  conn->handshake = false;
  if (r != 0) return -1;

  int16_t revision = 0, order = 0;
  int32_t caps = 0, suggested = 0, max_size = 0;
  const char *platform = "", *charset = "", *challenge = "";
  Buffer_Get_int16(buf, &revision);
  if (Buffer_RecvFailed(buf)) return -1;
  debug_log(kProto, 2, "server protocol_revision = %x", unsigned(uint16_t(revision)));
  if (uint16_t(revision) & 0xFF00) {
    debug_log(kProto, 0, "incompatible server protocol_revision = %x", unsigned(uint16_t(revision)));
    return -1;
  }
  if (Buffer_Get_int16(buf, &order) != 0) return -1;
  debug_log(kProto, 2, "server byte_order = %d", order);
  if (order != 4321 && order != 1234) {
    debug_log(kProto, 0, "incompatible server byte_order = %d", order);
    return -1;
  }
  if (Buffer_Get_string(buf, &platform) != 0) return -1;
  debug_log(kProto, 2, "server platform = %s", platform);
  if (Buffer_Get_string(buf, &charset) != 0) return -1;
  debug_log(kProto, 2, "server charset = %s", charset);
  if (Buffer_Get_int32(buf, &caps) != 0) return -1;
  debug_log(kProto, 2, "server capabilities = %x", unsigned(caps));
  if (Buffer_Get_int32(buf, &suggested) != 0) return -1;
  debug_log(kProto, 2, "server suggested_bufsz = %d", suggested);
  if (Buffer_Get_int32(buf, &max_size) != 0) return -1;
  debug_log(kProto, 2, "server max_bufsz = %d", max_size);
  if (Buffer_Get_string(buf, &challenge) != 0) return -1;
  debug_log(kProto, 2, "server challenge = %s", challenge);
  if (std::strlen(challenge) > size_t(kMaxChallenge)) {
    debug_log(kProto, 0, "server challenge exceeds %d characters", kMaxChallenge);
    return -1;
  }
  int id = zd__charset_id(charset);
  if (id < 0) {
    debug_log(kProto, 0, "Server uses unrecognized charset %s", charset);
    return -1;
  }
  if (max_size < 0) {
    debug_log(kProto, 0, "incompatible server max_bufsz = %d", max_size);
    return -1;
  }
  conn->revision = uint16_t(revision);
  conn->byte_order = order;
  conn->caps = uint32_t(caps);
  conn->suggested = suggested;
  // No server of the project sends more than 1 GiB in one message; a larger
  // size stated by a peer is not taken as leave to allocate it.
  conn->max_size = max_size == 0 ? kDefaultMaxSize : std::min(uint32_t(max_size), kLargestMaxSize);
  conn->charset_id = id;
  if (!copy_field(conn->platform, platform) || !copy_field(conn->charset_name, charset) ||
      !copy_field(conn->challenge, challenge)) {
    debug_log(kProto, 0, "establish_protocol: memory allocation failed");
    return -1;
  }
  if (conn->root->client_charset == -1) conn->root->client_charset = zd__charset_id("ISO8859/1");
  return 0;
}

void unlink_server(ServerConn *conn) {
  if (conn->prev)
    conn->prev->next = conn->next;
  else if (g_servers == conn)
    g_servers = conn->next;
  if (conn->next) conn->next->prev = conn->prev;
  conn->prev = conn->next = nullptr;
}

}  // namespace

// ---- last error and status arrays ----

void tdb__record(int32_t cls, int32_t sub, const char *file, int line) {
  tdb__last_error = {cls, sub, file, line};
  debug_log('I', 2, "S_REMOTE (%d,%d), file %s, line %d", cls, sub, file, line);
}

void tdb__record_system(const char *file, int line) {
  tdb__last_error = {-806, 12, file, line};
  debug_log('I', 2, "S_SYSTEM (%d,%d), file %s, line %d", -806, 12, file, line);
}

void tdb__set_class(int32_t cond) {
  tdb__last_error.cls = cond;
  tdb__last_error.sub = 0;
}

int32_t tdb__status(int32_t code, int32_t *status) {
  if (status) {
    status[4] = status[6] = status[7] = 0;
    if (code == -1) {
      status[0] = tdb__last_error.cls;
      status[9] = tdb__last_error.sub;
    } else {
      status[0] = code;
      status[9] = 0;
    }
  }
  if (code != -1) tdb__set_class(code);
  return -1;
}

void tdb__preset(int32_t *status, int32_t intrinsic, int32_t mode) {
  status[5] = intrinsic;
  status[8] = mode;
}

bool tdb__trace_call(const char *name) {
  if (!debug_test(kProto, 2)) return false;
  debug_log(kProto, 2, "\n-----");
  debug_log(kProto, 2, "%s", name);
  return true;
}

// ---- the client root ----

ClientRoot *tdb__client(bool create) {
  if (g_root || !create) return g_root;
  ClientRoot *root = new (std::nothrow) ClientRoot();
  if (root) {
    root->buffer = Buffer_New();
    root->area = static_cast<unsigned char *>(std::malloc(TDB_AREA_SIZE));
    if (root->buffer && root->area) {
      Buffer_SetSendArea(root->buffer, root->area, TDB_AREA_SIZE, false);
      Buffer_SetRecvArea(root->buffer, root->area, TDB_AREA_SIZE, false);
      try {
        root->connect_timeout = timeout_setting("ConnectTimeout");
        root->receive_timeout = timeout_setting("ReceiveTimeout");
      } catch (...) {
        root->connect_timeout = root->receive_timeout = -1;
      }
      net_start();
      g_root = root;
      return root;
    }
    Buffer_Release(root->buffer);
    std::free(root->area);
    delete root;
  }
  TDB_RECORD(DBC_REMOTE, DBS_INIT);
  return nullptr;
}

void tdb__client_exit() {
  if (!g_root) return;
  ClientRoot *root = g_root;
  g_root = nullptr;
  net_stop();
  cipher_wipe(root->password.data(), root->password.size());
  Buffer_Release(root->buffer);
  std::free(root->area);
  delete root;
}

void tdb__set_login_name_source(TdbNameSource source) { g_name_source = source ? source : default_login_name; }

// ---- connections ----

ServerConn *tdb__first_server(ClientRoot *root) { return tdb__next_server(nullptr, root); }

ServerConn *tdb__next_server(ServerConn *conn, ClientRoot *root) {
  for (conn = conn ? conn->next : g_servers; conn; conn = conn->next)
    if (!root || conn->root == root) return conn;
  return nullptr;
}

ServerConn *tdb__prev_server(ServerConn *conn, ClientRoot *root) {
  for (conn = conn ? conn->prev : nullptr; conn; conn = conn->prev)
    if (!root || conn->root == root) return conn;
  return nullptr;
}

int tdb__connect(ServerConn *conn) {
  conn->sock = tcp_connect(conn->host, conn->service, conn->root->connect_timeout);
  if (conn->sock < 0) {
    TDB_RECORD(DBC_REMOTE, DBS_CONNECT);
    return -1;
  }
  conn->ahead.clear();
  conn->request_id = 0;
  conn->revision = 0;
  conn->byte_order = 0;
  conn->caps = 0;
  conn->suggested = 0;
  conn->max_size = 0;
  conn->platform[0] = conn->charset_name[0] = conn->challenge[0] = '\0';
  conn->charset_id = -1;
  if (establish_protocol(conn) != 0) {
    TDB_RECORD(DBC_REMOTE, DBS_INIT);
    tdb__disconnect(conn);
    return -1;
  }
  return 0;
}

void tdb__disconnect(ServerConn *conn) {
  if (conn->sock >= 0 && tcp_close(conn->sock) != 0) TDB_RECORD(-700, 0);
  conn->sock = -1;
  conn->ahead.clear();
}

ServerConn *tdb__server_connect(const char *host, const char *service, int32_t *status) {
  ClientRoot *root = tdb__client(true);
  if (!root) return nullptr;
  ServerConn *conn = nullptr;
  for (ServerConn *c = tdb__first_server(root); c; c = tdb__next_server(c, root))
    if (!tdb__lost(c) && std::strcmp(c->host, host) == 0 && std::strcmp(c->service, service) == 0) {
      conn = c;
      break;
    }
  bool fresh = false;
  if (!conn) {
    conn = new (std::nothrow) ServerConn();
    if (!conn || !copy_field(conn->host, host) || !copy_field(conn->service, service)) {
      delete conn;
      TDB_RECORD(DBC_REMOTE, DBS_INIT);
      return nullptr;
    }
    conn->root = root;
    conn->server_id = ++g_server_ids;
    if (tdb__connect(conn) != 0) {
      delete conn;
      return nullptr;
    }
    conn->next = g_servers;
    if (g_servers) g_servers->prev = conn;
    g_servers = conn;
    fresh = true;
  }
  ++conn->use;
  // The first connection set up after tdb_logon logs on whatever its
  // server; and the stored logon holds for every later connection to a
  // server that expects logons, until tdb_logon replaces it: a new one logs
  // on, and one in use logs on again after a new tdb_logon.  A refused logon
  // is tried again at the next set-up.
  if (root->logon_pending || ((conn->caps & TDB_CAP_LOGON) && conn->logon_serial != root->logon_serial)) {
    if (tdb__logon(conn, status) != 0) {
      tdb__server_release(conn);
      return nullptr;
    }
  }
  conn->logon_serial = root->logon_serial;
  root->logon_pending = false;
  if (fresh && tdb__sync_transactions(conn, status) != 0) {
    // A server that could not be brought up to the open levels is not kept
    // (a transaction keeps unused connections): later transaction requests
    // would find it out of step.
    --conn->use;
    tdb__server_free(conn);
    return nullptr;
  }
  return conn;
}

void tdb__server_release(ServerConn *conn) {
  if (conn->use > 0) --conn->use;
  if (conn->use == 0 && conn->root->tlevel == 0) tdb__server_free(conn);
}

void tdb__server_free(ServerConn *conn) {
  tdb__disconnect(conn);
  unlink_server(conn);
  delete conn;
}

void tdb__server_cleanup(ClientRoot *root) {
  if (root->tlevel > 0) return;
  for (ServerConn *c = tdb__first_server(root), *n; c; c = n) {
    n = tdb__next_server(c, root);
    if (c->use == 0) tdb__server_free(c);
  }
}

void tdb__server_free_all() {
  while (g_servers) tdb__server_free(g_servers);
}

void tdb__unload() {
  for (ServerConn *c = g_servers; c; c = c->next) tdb__disconnect(c);
}

// ---- requests ----

void tdb__request(ServerConn *conn, uint16_t cls, uint16_t code, const char *name) {
  Buffer *buf = conn->root->buffer;
  set_sides(conn);
  Buffer_SetContext(buf, name);
  Buffer_Reset(buf);
  ++conn->request_id;
  conn->code = code;
  Buffer_Put_short(buf, int16_t(conn->request_id));
  Buffer_Put_short(buf, int16_t(cls));
  Buffer_Put_short(buf, int16_t(code));
}

int tdb__call(ServerConn *conn) {
  if (conn->sock < 0) {
    TDB_RECORD(DBC_REMOTE, DBS_SEND);
    return -1;
  }
  bool lost = false;
  int r = send_message(conn);
  if (r != 0) lost = !Buffer_SendFailed(conn->root->buffer);
  else r = recv_reply(conn, conn->max_size, &lost);
  if (lost) {
    // A late reply would be read as the answer to the next request: the
    // connection is closed instead, which ends the server's session (its
    // transaction rolled back, its locks released).  Its bases are lost:
    // their calls fail without sending, and a new open connects afresh.
    debug_log(kProto, 1, "connection to server_id=%d closed after a failed exchange", conn->server_id);
    tdb__disconnect(conn);
  }
  return r;
}

bool tdb__lost(const ServerConn *conn) { return conn->sock < 0; }

int tdb__get_status(Buffer *buf, int32_t *status) {
  int16_t mask = 0;
  int32_t words[10] = {};
  Buffer_Get_int16(buf, &mask);
  for (int32_t &w : words) Buffer_Get_int32(buf, &w);
  if (Buffer_RecvFailed(buf)) return -1;
  for (int i = 0; i < 10; ++i)
    if (uint16_t(mask) & (1u << i)) status[i] = words[i];
  return 0;
}
