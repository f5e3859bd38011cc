// zanddbd: the database server.
//
//   zanddbd --data DIR [options]          serve DIR/*.zds
//   zanddbd --data DIR user add|del NAME  change the users file (password on stdin)
//   zanddbd hash [--like HASH]            the crypt hash of the password on stdin
//   zanddbd check FILE.zds                report the schema's errors
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "common/cipher.h"
#include "srv/zanddbd/auth.h"
#include "srv/zanddbd/schema.h"
#include "srv/zanddbd/server.h"
#include "platform/start.h"

namespace {

// Turns the command line into one of four jobs: checking a schema, hashing a password, changing
// the users file, or serving. The first word selects hash, check or help; otherwise main walks the
// arguments left to right, filling one Options that it hands to zdb::serve. The user command is
// met inside that walk and uses the folder gathered so far, so --data must precede it. Each job
// returns the process's exit status: 2 for a usage error, 1 for a job that failed.
const char kUsage[] =
    "usage: zanddbd --data DIR [options]\n"
    "       zanddbd --data DIR user add|del NAME   (password on standard input)\n"
    "       zanddbd hash [--like HASH]              (password on standard input)\n"
    "       zanddbd check FILE.zds\n"
    "options:\n"
    "  --listen ADDR:PORT     address and port (127.0.0.1 and the zanddb port; port 0: any free one)\n"
    "  --port-file FILE       write the port there once listening\n"
    "  --byte-order 1234|4321 byte order of the wire (1234)\n"
    "  --charset ISO8859/1|TAVEK8  character set of the stored text (fixed per folder)\n"
    "  --caps BITS            capabilities offered (0x12: 0x02 transactions, 0x10 scans)\n"
    "  --auth none|optional|required  logons (optional)\n"
    "  --lock-timeout MS      longest wait of a request, then answered 36 (30000; 0: no limit)\n"
    "  --sync full|normal     full: a commit survives power loss (full)\n"
    "  --max-message BYTES    longest request (1048576)\n"
    "  --max-sessions N       most sessions at once (256)\n"
    "  --startup-timeout MS   a connection's start-up record must come within it, else it is closed (5000)\n"
    "  --key-file FILE        the logon cipher's key in hex (mode 0600)\n"
    "  --note-replies         a status-1 note before each reply\n"
    "  --log FILE             log there instead of standard error\n"
    "  --debug                log every request\n";

// Returns 2 so that callers can write "return usage(...)" as their exit status. An empty reason
// prints the option list alone.
int usage(const std::string &why) {
  if (!why.empty()) std::fprintf(stderr, "zanddbd: %s\n", why.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// Parses a whole string as a number within lo to hi, both included. On failure *out is left as it
// was.
bool number(const std::string &text, long lo, long hi, long *out) {
  if (text.empty()) return false;
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old value would make a
  // good number fail.
  errno = 0;
  // Base 0 takes the prefix into account: "0x12" is 18, and "010" is octal, 8.
  long v = std::strtol(text.c_str(), &end, 0);
  // *end is the first character not consumed, so "80x" is refused although strtol read 80 from it.
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// One line of standard input, without its line end.
bool read_password(std::string *out) {
  std::string line;
  if (!std::getline(std::cin, line) && line.empty() && !std::cin.eof()) return false;
  // getline drops only the newline; a carriage return left from a CRLF line would otherwise be
  // hashed as part of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  *out = line;
  return true;
}

// The messages are printed whether or not a schema came back; only its presence decides the exit
// status.
int check(const std::string &file) {
  std::vector<std::string> errors;
  auto s = zdb::load_schema(file, errors);
  for (const auto &e : errors) std::fprintf(stderr, "%s\n", e.c_str());
  return s ? 0 : 1;
}

// The longest word the clients send: a password or maintenance word is cut
// to 8 characters by DBOPEN, a logon password to 64 by DBLOGON.  A longer
// word would be hashed whole and could then never be matched.
constexpr size_t kWordMax = 8, kLogonMax = 64;

// Counts bytes, and the limit itself passes: with max 8, a word of 8 is taken and one of 9
// refused. The caller still has to wipe the word.
bool within(const std::string &word, size_t max, const char *what) {
  if (word.size() <= max) return true;
  std::fprintf(stderr, "zanddbd: %s is at most %zu characters (the client sends no more)\n", what, max);
  return false;
}

int hash(const std::vector<std::string> &args) {
  std::string like;
  if (args.size() == 2 && args[0] == "--like") like = args[1];
  else if (!args.empty()) return usage("hash takes --like HASH or nothing");
  std::string pw;
  if (!read_password(&pw)) return usage("no password on standard input");
  if (!within(pw, kWordMax, "a password or maintenance word")) {
    cipher_wipe(pw.data(), pw.size());
    return 1;
  }
  // With --like, the text before the last '$' is the setting to hash with: "$6$salt$digest" gives
  // "$6$salt". The same password then yields the same hash, so the two can be compared.
  std::string h = like.empty() ? zdb::new_hash(pw) : zdb::crypt_hash(pw, like.substr(0, like.rfind('$')));
  cipher_wipe(pw.data(), pw.size());
  if (h.empty()) {
    std::fprintf(stderr, "zanddbd: %s\n", like.empty() ? "hashing failed" : "not a usable crypt(3) hash");
    return 1;
  }
  std::printf("%s\n", h.c_str());
  return 0;
}

int user(const std::string &dir, const std::vector<std::string> &args) {
  if (args.size() != 2 || (args[0] != "add" && args[0] != "del")) return usage("user add|del NAME");
  if (!zdb::valid_user_name(args[1])) {
    std::fprintf(stderr, "zanddbd: a user name is 1-79 of A-Z a-z 0-9 . _ -\n");
    return 1;
  }
  // Set before the users file is touched, so that files created from here on give group and others
  // no access.
  umask(077);
  zdb::Users users(dir + "/users");
  // For del, h stays empty and goes to change() that way.
  std::string error, h;
  if (args[0] == "add") {
    std::string pw;
    if (!read_password(&pw)) return usage("no password on standard input");
    if (!within(pw, kLogonMax, "a logon password")) {
      cipher_wipe(pw.data(), pw.size());
      return 1;
    }
    h = zdb::new_hash(pw);
    cipher_wipe(pw.data(), pw.size());
    // An empty hash must not go on to change(), since that is the call del makes.
    if (h.empty()) {
      std::fprintf(stderr, "zanddbd: hashing failed\n");
      return 1;
    }
  }
  if (!users.change(args[1], h, error)) {
    std::fprintf(stderr, "zanddbd: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  plat::program_start();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("");
  if (args[0] == "hash") return hash(std::vector<std::string>(args.begin() + 1, args.end()));
  if (args[0] == "check") return args.size() == 2 ? check(args[1]) : usage("check takes one schema file");
  if (args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  zdb::Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // Takes the next argument as the option's value and moves i past it. When none is left it
    // returns false, so the option's branch is not entered and the chain ends in the "unknown or
    // incomplete" error. The reference a still names the option after i has moved.
    auto value = [&](std::string *out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    std::string v;
    long n;
    if (a == "user") {
      if (o.data.empty()) return usage("user needs --data DIR first");
      // Everything after the word user belongs to that command: for "--data d user add bob", i is
      // 2 and the rest is "add bob".
      return user(o.data, std::vector<std::string>(args.begin() + long(i) + 1, args.end()));
    } else if (a == "--data" && value(&v)) {
      o.data = v;
    } else if (a == "--listen" && value(&v)) {
      // The last colon separates the port. "host" alone keeps the default port, ":5000" keeps the
      // default address, and "host:" is refused because its port is empty.
      size_t colon = v.rfind(':');
      std::string host = colon == std::string::npos ? v : v.substr(0, colon);
      if (colon != std::string::npos) {
        if (!number(v.substr(colon + 1), 0, 65535, &n)) return usage("bad port in --listen " + v);
        o.port = int(n);
      }
      if (!host.empty()) o.listen_address = host;
    } else if (a == "--port-file" && value(&v)) {
      o.port_file = v;
    } else if (a == "--byte-order" && value(&v)) {
      if (v != "1234" && v != "4321") return usage("--byte-order is 1234 or 4321");
      // stoi cannot throw here, as only the two spellings above get this far. The session code
      // compares this number with 1234 and 4321 directly.
      o.order = std::stoi(v);
    } else if (a == "--charset" && value(&v)) {
      if (v != "ISO8859/1" && v != "TAVEK8") return usage("--charset is ISO8859/1 or TAVEK8");
      o.charset = v;
    } else if (a == "--caps" && value(&v)) {
      if (!number(v, 0, 0x7F, &n)) return usage("--caps takes bits from 0 to 0x7f");
      o.caps = uint32_t(n);
      // Records that the bits were chosen explicitly, which the value alone cannot show when it
      // equals the default.
      o.caps_given = true;
    } else if (a == "--auth" && value(&v)) {
      if (v == "none") o.auth = zdb::Auth::None;
      else if (v == "optional") o.auth = zdb::Auth::Optional;
      else if (v == "required") o.auth = zdb::Auth::Required;
      else return usage("--auth is none, optional or required");
    } else if (a == "--lock-timeout" && value(&v)) {
      if (!number(v, 0, 86400000, &n)) return usage("--lock-timeout takes milliseconds");
      o.lock_timeout_ms = int(n);
    } else if (a == "--sync" && value(&v)) {
      if (v != "full" && v != "normal") return usage("--sync is full or normal");
      o.sync_full = v == "full";
    } else if (a == "--max-message" && value(&v)) {
      // The lower bound also matters to scans, which subtract 12 from this unsigned value to get
      // the room for records; below 12 that would wrap to a huge number.
      if (!number(v, 512, 1 << 30, &n)) return usage("--max-message takes 512 to 1073741824 bytes");
      o.max_message = uint32_t(n);
    } else if (a == "--max-sessions" && value(&v)) {
      if (!number(v, 1, 100000, &n)) return usage("--max-sessions takes 1 to 100000");
      o.max_sessions = int(n);
    } else if (a == "--startup-timeout" && value(&v)) {
      if (!number(v, 1, 3600000, &n)) return usage("--startup-timeout takes 1 to 3600000 milliseconds");
      o.startup_timeout_ms = int(n);
    } else if (a == "--key-file" && value(&v)) {
      o.key_file = v;
    } else if (a == "--note-replies") {
      o.note_replies = true;
    } else if (a == "--log" && value(&v)) {
      o.log_file = v;
    } else if (a == "--debug") {
      o.debug = true;
    } else {
      return usage("unknown or incomplete option " + a);
    }
  }
  // Reached only when every argument was accepted; a bad one returns before anything is served. An
  // option given twice keeps its last value.
  return zdb::serve(o);
}
