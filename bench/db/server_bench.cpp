// Committed single-record transactions per second from 16 clients at once
// (each a session of its own, begin, put, commit), against SQLite's own
// commit rate in one process (WAL, synchronous=FULL) on the same disk.  The
// server is the built zanddbd (--sync full), started once.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "tests/zanddbd/peer.h"

namespace {

// The server, started once, with SHOP created.
struct Shop {
  TempDir dir;
  std::unique_ptr<DbServerProcess> server;
  bool ok = false;
  Shop() {
    shop_folder(dir);
    server = std::make_unique<DbServerProcess>(dir.path());
    if (!server->start({"--key-file", dir.file("key")})) return;
    WireClient c;
    if (!c.connect_and_start(server->port()) || !c.create_shop()) return;
    ok = true;
  }
  static Shop &get() {
    static Shop s;
    return s;
  }
};

// SQLite alone: the table of CUSTOMERS as the server lays it out (record,
// master key, two index keys, their indexes).
struct Lite {
  TempDir dir;
  sqlite3 *db = nullptr;
  sqlite3_stmt *insert = nullptr;
  Lite() {
    sqlite3_open(dir.file("lite.sqlite").c_str(), &db);
    std::string sql = std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;") +
                      " CREATE TABLE t(recno INTEGER PRIMARY KEY AUTOINCREMENT, rec BLOB NOT NULL,"
                      " k1 BLOB NOT NULL, k2 BLOB NOT NULL, k3 BLOB NOT NULL);"
                      " CREATE UNIQUE INDEX t1 ON t(k1); CREATE INDEX t2 ON t(k2, recno);"
                      " CREATE INDEX t3 ON t(k3, recno);";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO t(rec, k1, k2, k3) VALUES(?1, ?2, ?3, ?4)", -1, &insert, nullptr);
  }
  ~Lite() {
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
  bool put(int32_t no) {
    std::string rec = customer(no, "PUT", "CITY");
    std::string k1 = le32(no, true), k2 = text("PUT", 10) + k1, k3 = text("CITY", 8);
    k1[0] = char(uint8_t(k1[0]) ^ 0x80);
    sqlite3_bind_blob(insert, 1, rec.data(), int(rec.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 2, k1.data(), int(k1.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 3, k2.data(), int(k2.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 4, k3.data(), int(k3.size()), SQLITE_TRANSIENT);
    bool ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
    return ok;
  }
};

// Single-record transactions from 16 clients at once (each its own
// session): begin, put, commit.
void BM_DbCommits16(benchmark::State &state) {
  Shop &shop = Shop::get();
  if (!shop.ok) return state.SkipWithError("no server");
  constexpr int kClients = 16, kEach = 20;
  static std::atomic<int32_t> next{2000000};
  std::atomic<bool> failed{false};
  for (auto _ : state) {
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t)
      clients.emplace_back([&] {
        WireClient c;
        if (!c.connect_and_start(shop.server->port())) return failed.store(true);
        int db = c.open("SHOP", "secret", 1).w[9];
        for (int i = 0; i < kEach; ++i) {
          if (c.begin(0, uint32_t(i + 10)).w[0] || c.put(db, kCustomers, customer(++next, "T", "C")).w[0] ||
              c.commit(12, 1).w[0])
            return failed.store(true);
        }
      });
    for (auto &t : clients) t.join();
  }
  if (failed) state.SkipWithError("a transaction failed");
  state.SetItemsProcessed(state.iterations() * kClients * kEach);
}
BENCHMARK(BM_DbCommits16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SqliteCommits(benchmark::State &state) {
  Lite lite;
  int32_t next = 0;
  for (auto _ : state) {
    sqlite3_exec(lite.db, "BEGIN", nullptr, nullptr, nullptr);
    if (!lite.put(++next)) return state.SkipWithError("insert");
    sqlite3_exec(lite.db, "COMMIT", nullptr, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteCommits)->UseRealTime();

}  // namespace
