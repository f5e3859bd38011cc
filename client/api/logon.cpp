// Logon: the stored user and password, and the challenge-response logon
// request on each connection.
#include <cstring>

#include "common/cipher.h"
#include "client/api/tdbint.h"
#include "base/trace.h"
#include "platform/settings.h"

// Keeps one user and password on the client root and presents them to a server as a password
// encrypted under a key made from that connection's challenge. tdb_logon() contacts no server: it
// replaces the stored pair, marks a logon as pending and moves the serial on. tdb__logon() later
// sends the stored pair over one connection and returns the server's condition, or -1 when the
// exchange fails.
#define TDB_FILE "client/api/logon"

namespace {

constexpr int kProto = 'P';

// The default key of the string-to-key procedure: settings [Database]
// ChallengeKey, else the build's.  -1 when the setting is malformed.
int default_key(unsigned char key[16]) {
  std::optional<std::string> text;
  try {
    text = settings::value("Database", "ChallengeKey");
  } catch (...) {
    return -1;
  }
  if (!text) {
    cipher_build_key(key);
    return 0;
  }
  int r = cipher_parse_key(text->c_str(), key);
  // The setting's text is wiped whether or not it parsed, since it holds the key.
  cipher_wipe(text->data(), text->size());
  if (r != 0) debug_log('I', 0, "settings [Database] ChallengeKey is not 32 hexadecimal digits");
  return r;
}

}  // namespace

int tdb__encrypt_password(ServerConn *conn, const std::string &password, std::string *hex) {
  unsigned char def[16], key[8];
  if (default_key(def) != 0) {
    TDB_RECORD_SYSTEM();
    return -1;
  }
  // The challenge enters the key, so the result belongs to this connection and has to be made anew
  // for another challenge.
  des_string_to_key(def, conn->challenge, std::strlen(conn->challenge), key);
  cipher_wipe(def, sizeof def);
  try {
    *hex = des_encrypt_hex(key, password.data(), password.size());
  } catch (...) {
    cipher_wipe(key, sizeof key);
    TDB_RECORD_SYSTEM();
    return -1;
  }
  cipher_wipe(key, sizeof key);
  return 0;
}

int32_t tdb__logon(ServerConn *conn, int32_t *status) {
  if (!(conn->caps & TDB_CAP_LOGON)) {
    debug_log(kProto, 1, "tdb__logon() note: server does not have logon capabilities, server_id=%d",
              conn->server_id);
    // A server without the capability counts as success: the status is all zero and no request is
    // sent.
    std::memset(status, 0, sizeof(int32_t) * TDB_STATUS_WORDS);
    tdb__set_class(0);
    return 0;
  }
  ClientRoot *root = conn->root;
  if (tdb__trace_call("tdb__logon()")) debug_log(kProto, 2, " user = \"%s\"", root->user.c_str());
  tdb__preset(status, DBI_LOGON, 0);
  std::string hex;
  if (tdb__encrypt_password(conn, root->password, &hex) != 0) return tdb__status(-1, status);
  tdb__request(conn, DB_CLASS_RECORD, DBR_LOGON, "tdb_logon()");
  Buffer *buf = root->buffer;
  Buffer_Put_str(buf, root->user.c_str());
  Buffer_Put_str(buf, hex.c_str());
  cipher_wipe(hex.data(), hex.size());
  if (Buffer_SendFailed(buf)) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    return tdb__status(-1, status);
  }
  if (tdb__call(conn) != 0) return tdb__status(-1, status);
  if (tdb__get_status(buf, status) != 0) {
    TDB_RECORD(DBC_REMOTE, DBS_BUILD);
    return tdb__status(-1, status);
  }
  tdb__set_class(status[0]);
  return status[0];
}

extern "C" int32_t tdb_logon(const char *user, const char *password) {
  if (!user) user = "";
  if (!password) password = "";
  if (tdb__trace_call("tdb_logon()")) debug_log(kProto, 2, " user = \"%s\"", user);
  ClientRoot *root = tdb__client(true);
  if (!root) return -1;
  try {
    // Both copies are made before the root is touched, so running out of memory leaves the old
    // pair in place.
    std::string u = user, p = password;
    // The old password is overwritten first, because the swap hands its storage to p, which frees
    // it at the end of the block.
    cipher_wipe(root->password.data(), root->password.size());
    root->user.swap(u);
    root->password.swap(p);
  } catch (...) {
    return -1;
  }
  root->logon_pending = true;
  // The serial skips 0 when it wraps.
  if (++root->logon_serial == 0) root->logon_serial = 1;
  return 0;
}
