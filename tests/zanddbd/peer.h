// End-to-end helpers: the built zanddbd started on a fresh data folder, and
// a raw client that builds and reads the wire bytes with its own code (not
// the server's or the client library's), so that a mistake made the same
// way on both sides is still caught.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nettle/des.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <memory>

#include "tests/support/tempdir.h"
#include "tests/zanddbd/shop.h"

extern char **environ;

inline std::string zanddbd_path() { return std::string(ZAND_BINARY_DIR) + "/srv/zanddbd/zanddbd"; }

inline int64_t mono_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The test key of the logon cipher, as a key file's text and as bytes.
inline const char kTestKeyText[] = "0123456789ABCDEF FEDCBA9876543210\n";
inline const unsigned char kTestKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                           0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

// Runs a program to its end: exit status (128 + signal), output, errors.
struct Ran {
  int status = -1;
  std::string out, err;
};
inline Ran run_program(std::vector<std::string> argv, const std::string &input = "", int timeout_ms = 20000) {
  Ran r;
  TempDir io;
  std::string in = io.write("in", input), out = io.file("out"), err = io.file("err");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char *> av;
  for (auto &a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, av[0], &fa, nullptr, av.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;
  int64_t end = mono_ms() + timeout_ms;
  int st = 0;
  while (waitpid(pid, &st, WNOHANG) == 0) {
    if (mono_ms() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return r;
    }
    usleep(2000);
  }
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = TempDir::read(out);
  r.err = TempDir::read(err);
  return r;
}

// A zanddbd on a data folder of its own.
class DbServerProcess {
 public:
  explicit DbServerProcess(std::string dir) : dir_(std::move(dir)) {}
  ~DbServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string &dir() const { return dir_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string errors() const { return TempDir::read(dir_ + "/stderr.log"); }

  // Starts it and waits (bounded) for its port file; false when it ends or
  // does not listen within the time.
  // Tests wait 5 s for a lock unless `lock_timeout` is false (the default).
  bool start(const std::vector<std::string> &extra = {}, bool lock_timeout = true) {
    std::string port_file = dir_ + "/port";
    ::unlink(port_file.c_str());
    std::vector<std::string> argv = {zanddbd_path(), "--data", dir_, "--listen", "127.0.0.1:0", "--port-file",
                                     port_file};
    if (lock_timeout) {
      argv.push_back("--lock-timeout");
      argv.push_back("5000");
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::string log = dir_ + "/stderr.log";
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char *> av;
    for (auto &a : argv) av.push_back(a.data());
    av.push_back(nullptr);
    int rc = posix_spawn(&pid_, av[0], &fa, nullptr, av.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int64_t end = mono_ms() + 15000;
    while (mono_ms() < end) {
      std::string text = TempDir::read(port_file);
      if (!text.empty() && text.back() == '\n') {
        port_ = std::stoi(text);
        return true;
      }
      int st;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
      }
      usleep(2000);
    }
    return false;
  }
  // SIGTERM (or another signal) and the exit status.
  int stop(int sig = SIGTERM) {
    if (pid_ <= 0) return status_;
    kill(pid_, sig);
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }
  int status() const { return status_; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  int status_ = -1;
};

// A data folder with SHOP, a key file and an empty users file.
inline void shop_folder(const TempDir &d) {
  d.write("SHOP.zds", shop_schema());
  d.write("key", kTestKeyText);
  chmod(d.file("key").c_str(), 0600);
}

// Wire values in a chosen byte order.
class Bytes {
 public:
  explicit Bytes(bool big = false) : big_(big) {}
  Bytes &u8(uint8_t v) {
    s_ += char(v);
    return *this;
  }
  Bytes &u16(uint16_t v) {
    for (int i = 0; i < 2; ++i) s_ += char(v >> (8 * (big_ ? 1 - i : i)));
    return *this;
  }
  Bytes &u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) s_ += char(v >> (8 * (big_ ? 3 - i : i)));
    return *this;
  }
  Bytes &cs(const std::string &t) {
    u16(uint16_t(t.size() + 1));
    s_ += t;
    s_ += '\0';
    return *this;
  }
  Bytes &raw(const std::string &t) {
    s_ += t;
    return *this;
  }
  // 1..n padding bytes, counted from the start of the body.
  Bytes &align(size_t n) {
    size_t pad = n - s_.size() % n;
    s_.append(pad, '\0');
    return *this;
  }
  const std::string &str() const { return s_; }
  size_t size() const { return s_.size(); }

 private:
  bool big_;
  std::string s_;
};

// A reply read front to back.
class Reading {
 public:
  Reading(std::string s, bool big) : s_(std::move(s)), big_(big) {}
  bool ok() const { return ok_; }
  size_t left() const { return ok_ ? s_.size() - at_ : 0; }
  size_t at() const { return at_; }
  uint32_t num(int n) {
    if (at_ + size_t(n) > s_.size()) {
      ok_ = false;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(uint8_t(s_[at_ + size_t(big_ ? n - 1 - i : i)])) << (8 * i);
    at_ += size_t(n);
    return v;
  }
  uint8_t u8() { return uint8_t(num(1)); }
  uint16_t u16() { return uint16_t(num(2)); }
  int32_t i32() { return int32_t(num(4)); }
  std::string cs() {
    uint16_t n = u16();
    if (!ok_ || n == 0 || at_ + n > s_.size() || s_[at_ + n - 1] != '\0') {
      ok_ = false;
      return {};
    }
    std::string t = s_.substr(at_, n - 1u);
    at_ += n;
    return t;
  }
  std::string raw(size_t n) {
    if (at_ + n > s_.size()) {
      ok_ = false;
      return {};
    }
    std::string t = s_.substr(at_, n);
    at_ += n;
    return t;
  }
  void align(size_t n) { raw(n - at_ % n); }

 private:
  std::string s_;
  bool big_;
  size_t at_ = 0;
  bool ok_ = true;
};

// The string-to-key of the logon cipher and DES to hex, through nettle.
inline void nettle_string_to_key(const std::string &text, uint8_t key[8]) {
  uint8_t k1[8], k2[8];
  std::memcpy(k1, kTestKey, 8);
  std::memcpy(k2, kTestKey + 8, 8);
  nettle_des_fix_parity(8, k1, k1);
  nettle_des_fix_parity(8, k2, k2);
  des3_ctx ede;
  uint8_t k3[24];
  std::memcpy(k3, k1, 8);
  std::memcpy(k3 + 8, k2, 8);
  std::memcpy(k3 + 16, k1, 8);
  nettle_des3_set_key(&ede, k3);
  std::memcpy(key, kTestKey, 8);
  size_t at = 0;
  do {
    for (size_t i = 0; i < 8 && at < text.size(); ++i, ++at) key[i] ^= uint8_t(text[at]) & 0x7F;
    nettle_des3_encrypt(&ede, 8, key, key);
  } while (at < text.size());
}
inline std::string nettle_encrypt_hex(const uint8_t key[8], const std::string &data) {
  uint8_t k[8];
  nettle_des_fix_parity(8, k, key);
  des_ctx ctx;
  nettle_des_set_key(&ctx, k);
  std::string padded = data;
  size_t r = data.size() % 8;
  padded.append(7 - r, '\0');
  padded += char(8 - r);
  std::string hex;
  char h[3];
  for (size_t b = 0; b < padded.size(); b += 8) {
    uint8_t out[8];
    nettle_des_encrypt(&ctx, 8, out, reinterpret_cast<const uint8_t *>(padded.data() + b));
    for (uint8_t c : out) std::snprintf(h, sizeof h, "%02x", c), hex += h;
  }
  return hex;
}

// Status words of a reply.
struct Words {
  uint16_t mask = 0;
  int32_t w[10] = {};
};

// A raw connection to a server.
class WireClient {
 public:
  ~WireClient() { close(); }
  bool big() const { return big_; }
  int fd() const { return fd_; }
  const std::string &challenge() const { return challenge_; }
  uint32_t caps() const { return caps_; }

  bool connect(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool send_raw(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  bool send_message(const std::string &body) {
    std::string len(4, '\0');
    for (int i = 0; i < 4; ++i) len[size_t(i)] = char(body.size() >> (8 * (3 - i)));
    return send_raw(len + body);
  }
  // One message body; false on the end of the stream or after the time-out.
  bool receive(std::string *body, int timeout_ms = 10000) {
    std::string len;
    if (!read_n(4, &len, timeout_ms)) return false;
    uint32_t n = uint32_t(uint8_t(len[0])) << 24 | uint32_t(uint8_t(len[1])) << 16 | uint32_t(uint8_t(len[2])) << 8 |
                 uint8_t(len[3]);
    return read_n(n, body, timeout_ms);
  }
  // Whether the server has closed the connection (within the time).
  bool closed_by_server(int timeout_ms = 10000) {
    char c;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    return ::recv(fd_, &c, 1, 0) <= 0;
  }

  std::string startup_record(const std::string &user = "tester", const std::string &magic = "ZD.DBSRV",
                             uint16_t revision = 1, uint16_t order = 1234) {
    Bytes b(true);
    b.raw(magic).u16(revision).u16(order).cs("WIN32").cs("ISO8859/1").cs(user);
    return b.str();
  }
  // Sends the start-up record and reads the answer.
  bool start(const std::string &record = "") {
    if (!send_message(record.empty() ? startup_record() : record)) return false;
    std::string body;
    if (!receive(&body)) return false;
    Reading r(body, true);
    if (r.u16() != 0 || r.u16() != 0) return false;
    revision_ = r.u16();
    uint16_t order = r.u16();
    big_ = order == 4321;
    platform_ = r.cs();
    charset_ = r.cs();
    caps_ = uint32_t(r.i32());
    suggested_ = uint32_t(r.i32());
    max_ = uint32_t(r.i32());
    challenge_ = r.cs();
    return r.ok() && r.left() == 0 && (order == 1234 || order == 4321);
  }
  bool connect_and_start(int port) { return connect(port) && start(); }
  uint16_t revision() const { return revision_; }
  const std::string &platform() const { return platform_; }
  const std::string &charset() const { return charset_; }
  uint32_t suggested() const { return suggested_; }
  uint32_t maximum() const { return max_; }

  // A request of class 3: header with the next id, then `args`.
  Bytes request(uint16_t code, uint16_t cls = 3) {
    Bytes b(big_);
    b.u16(++id_).u16(cls).u16(code);
    return b;
  }
  uint16_t last_id() const { return id_; }

  // Sends a request and reads its reply; `status` gets the reply status
  // (-1 when none came), the rest is left in the returned Reading.
  Reading call(const Bytes &req, int *status, int timeout_ms = 10000) {
    *status = -1;
    std::string body;
    uint16_t want = Reading(req.str(), big_).u16();
    if (!send_message(req.str()) || !receive(&body, timeout_ms)) return Reading("", big_);
    Reading r(body, big_);
    uint16_t id = r.u16();
    int st = r.u16();
    while (st == 1) {  // a note: the reply follows
      r.cs();
      if (!receive(&body, timeout_ms)) return Reading("", big_);
      r = Reading(body, big_);
      id = r.u16();
      st = r.u16();
      ++notes_;
    }
    if (id != want) return Reading("", big_);
    *status = st;
    return r;
  }
  int notes() const { return notes_; }
  static Words words(Reading &r) {
    Words w;
    w.mask = r.u16();
    for (int32_t &v : w.w) v = r.i32();
    return w;
  }
  // A request answered with status words: they, with the reply's rest in
  // *rest when wanted.  Status -1 in w[0] and mask 0 when no status 0 came.
  Words sw(const Bytes &req, Reading *rest = nullptr, int timeout_ms = 10000) {
    int st;
    Reading r = call(req, &st, timeout_ms);
    Words w;
    last_status_ = st;
    if (st != 0) {
      w.w[0] = -1;
      if (st == 2) last_text_ = r.cs();
      return w;
    }
    w = words(r);
    if (rest) *rest = r;
    return w;
  }
  int last_status() const { return last_status_; }
  const std::string &last_text() const { return last_text_; }

  // The common requests.
  Words logon(const std::string &user, const std::string &password) {
    uint8_t k[8];
    nettle_string_to_key(challenge_, k);
    return sw(request(14).cs(user).cs(nettle_encrypt_hex(k, password)));
  }
  Words open(const std::string &name, const std::string &password, int mode, std::string *schema = nullptr) {
    Reading rest("", big_);
    Words w = sw(request(1).cs(name).cs(password).u8(uint8_t(mode)), &rest);
    if (w.w[0] == 0 && schema) {
      rest.align(4);
      uint32_t n = uint32_t(rest.i32());
      *schema = rest.raw(n);
    }
    return w;
  }
  Words close_db(int db, int mode, int set = 0) {
    return sw(request(2).u16(uint16_t(db)).u8(uint8_t(mode)).u16(uint16_t(set)));
  }
  Words put(int db, int set, const std::string &rec, int mode = 1, uint16_t code = 6) {
    return sw(request(code).u16(uint16_t(db)).u16(uint16_t(set)).u8(uint8_t(mode)).cs("@").align(4)
                  .u32(uint32_t(rec.size())).raw(rec));
  }
  Words update(int db, int set, const std::string &rec, int mode = 1) { return put(db, set, rec, mode, 9); }
  Words remove(int db, int set) { return sw(request(10).u16(uint16_t(db)).u16(uint16_t(set)).u8(1)); }
  // Get: the record (wire order) in *rec.
  Words get(int db, int set, int mode, uint32_t length, std::string *rec, int32_t recno = 0,
            const std::string &key = "") {
    Bytes b = request(8).u16(uint16_t(db)).u16(uint16_t(set)).u8(uint8_t(mode)).cs("@").u32(length);
    if (mode == 4) b.u32(uint32_t(recno));
    if (mode == 7) b.align(4).u32(uint32_t(key.size())).raw(key);
    Reading rest("", big_);
    Words w = sw(b, &rest);
    if (w.w[0] == 0 && rec) {
      rest.align(4);
      *rec = rest.raw(length);
    }
    return w;
  }
  // Find by a plain item (element bytes) or an index item (key bytes).
  Words find(int db, int set, int mode, int item, const std::string &value, bool plain) {
    Bytes b = request(7).u16(uint16_t(db)).u16(uint16_t(set)).u8(uint8_t(mode)).u16(uint16_t(item)).align(4);
    if (plain) b.u32(uint32_t(value.size())).raw(value);
    else b.u32(uint32_t(value.size() + 4)).u32(uint32_t(value.size())).raw(value);
    return sw(b);
  }
  Words maintain(int code, int db, int mode, const std::vector<uint32_t> &flags = {}) {
    Bytes b = request(uint16_t(code)).u16(uint16_t(db)).u8(uint8_t(mode)).align(4);
    for (uint32_t f : flags) b.u32(f);
    return sw(b);
  }
  // Transactions: begin (mode 1), rollback, commit first phase, final phase.
  Words begin(int level, uint32_t id, int mode = 1) {
    return sw(request(15).u8(uint8_t(mode)).u8(uint8_t(level)).u32(id).cs(""));
  }
  Words rollback(int mode, int level, uint32_t id) {
    return sw(request(16).u8(uint8_t(mode)).u8(uint8_t(level)).u32(id));
  }
  Words commit(int mode, int level) { return sw(request(17).u8(uint8_t(mode)).u8(uint8_t(level))); }
  Words final_commit() { return sw(request(18)); }
  // Lock and unlock (code 5): the database (modes 1, 2, 11, 12), a set (3,
  // 4, 13, 14) or descriptors (5, 6, 15, 16).
  Bytes lock_request(int db, int mode, int set = 0, const std::string &descriptors = "", uint16_t code = 4) {
    Bytes b = request(code).u16(uint16_t(db)).u8(uint8_t(mode));
    int kind = mode % 10;
    if (kind == 3 || kind == 4) b.u16(uint16_t(set));
    if (kind == 5 || kind == 6) {
      b.align(4).u32(uint32_t(descriptors.size() + 4)).u32(uint32_t(descriptors.size())).raw(descriptors);
    }
    return b;
  }
  Words lock(int db, int mode, int set = 0, const std::string &descriptors = "", int timeout_ms = 10000) {
    return sw(lock_request(db, mode, set, descriptors), nullptr, timeout_ms);
  }
  Words unlock(int db, int mode, int set = 0, const std::string &descriptors = "") {
    return sw(lock_request(db, mode, set, descriptors, 5));
  }
  // One lock descriptor: set "@" (0) or a number, item "@" (0), a number or
  // none (-1), an operator and a value already in the wire's order.
  std::string descriptor(int set, int item = -1, const std::string &op = "", const std::string &value = "") const {
    auto field = [&](int n) {
      if (n == 0) return std::string("@") + std::string(15, ' ');
      Bytes b(big_);
      b.u32(uint32_t(n));
      return b.str() + std::string(12, ' ');
    };
    std::string body = field(set);
    if (item >= 0) body += field(item);
    if (item > 0) body += op + value;
    Bytes d(big_);
    d.u32(uint32_t(body.size() + 4)).raw(body);
    std::string out = d.str();
    out.append((4 - out.size() % 4) % 4, '\0');
    return out;
  }

  // Opens SHOP in mode 13 and creates every set.
  bool create_shop(const std::string &name = "SHOP") {
    Words w = open(name, "maint", 13);
    return w.w[0] == 0 && maintain(11, w.w[9], 1).w[0] == 0;
  }

 private:
  bool read_n(size_t n, std::string *out, int timeout_ms) {
    out->assign(n, '\0');
    size_t have = 0;
    int64_t end = mono_ms() + timeout_ms;
    while (have < n) {
      int left = int(end - mono_ms());
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) return false;
      ssize_t got = ::recv(fd_, out->data() + have, n - have, 0);
      if (got <= 0) return false;
      have += size_t(got);
    }
    return true;
  }

  int fd_ = -1;
  bool big_ = false;
  uint16_t id_ = 0;
  uint16_t revision_ = 0;
  std::string platform_, charset_, challenge_;
  uint32_t caps_ = 0, suggested_ = 0, max_ = 0;
  int notes_ = 0;
  int last_status_ = 0;
  std::string last_text_;
};

