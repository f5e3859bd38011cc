// Fuzz target of the server's request decoder: a session that has started
// and opened SHOP takes the input as a run of messages (each a 16-bit
// length, then the body) and must answer or close, never crash.  The
// database lives in memory where the system allows (a commit costs no disk
// work), and the server compiles SHOP's schema once, not at every open.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "srv/zanddbd/protocol.h"
#include "tests/support/fuzz_dir.h"
#include "tests/zanddbd/shop.h"

namespace {

struct World {
  std::string dir;
  std::unique_ptr<zdb::Store> store;
  std::unique_ptr<zdb::DbServer> db;
  zdb::ProtocolConfig config;
  std::unique_ptr<zdb::Users> users;
  zdb::Coordinator coord;
  World() {
    dir = fuzz_folder("zanddbd-fuzz");
    // Class 0 may write everything here, so that the runs need no password
    // (hashing under the sanitizers is slow).
    std::string schema = shop_schema();
    for (size_t at; (at = schema.find("WRITE 1 2")) != std::string::npos;) schema.replace(at, 9, "WRITE 0 1 2");
    schema.replace(schema.find("READ 2 WRITE 2"), 14, "READ 0 WRITE 0");
    std::ofstream(dir + "/SHOP.zds") << schema;
    std::string error;
    store = zdb::open_sqlite_store(dir, false, "ISO8859/1", error);
    if (!store) std::abort();
    db = std::make_unique<zdb::DbServer>(*store, dir, 1234, 1);
    users = std::make_unique<zdb::Users>(dir + "/users");
    config.caps = 0x1A;
    create();
  }
  // Creates what a run may have purged (create keeps what exists).
  void create() {
    zdb::DbSession s(*db, store->connect());
    zdb::Outcome o = s.open("SHOP", "maint", 13, true);
    if (o.st.w[0] || s.maintain(11, o.st.w[9], 1, {}).st.w[0]) std::abort();
  }
};

std::string startup() {
  std::string r = "ZD.DBSRV";
  r += std::string("\0\1\4\xd2", 4);
  for (const char *t : {"WIN32", "ISO8859/1", "fuzz"}) {
    size_t n = std::char_traits<char>::length(t) + 1;
    r += char(n >> 8);
    r += char(n);
    r.append(t, n);
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static World w;
  zdb::Handler h(*w.db, w.config, *w.users, w.coord, w.store->connect());
  std::string reply, rec = startup();
  if (h.startup(reinterpret_cast<const unsigned char *>(rec.data()), uint32_t(rec.size()), reply) !=
      zdb::Action::Reply)
    std::abort();
  // Open SHOP in mode 1 (rdbid 1) so that record requests reach the
  // engine; create it again when a run has purged it.
  std::string open = std::string("\1\0\3\0\1\0", 6) + std::string("\5\0SHOP\0", 7) + std::string("\1\0\0\1", 4);
  for (int i = 0; i < 2; ++i) {
    h.request(reinterpret_cast<const unsigned char *>(open.data()), uint32_t(open.size()), reply);
    if (reply.size() >= 14 && reply.compare(10, 4, std::string(4, '\0')) == 0) break;
    w.create();
  }
  size_t at = 0;
  while (at + 2 <= size) {
    size_t n = size_t(data[at]) | size_t(data[at + 1]) << 8;
    at += 2;
    if (n > size - at) n = size - at;
    if (h.request(data + at, uint32_t(n), reply) == zdb::Action::Close) break;
    at += n;
  }
  return 0;
}
