// The client library against zanddbd on loopback:
// - DBGET by key (mode 7) among 10 000 masters, against a bare 4-byte-framed
//   TCP ping-pong with the same request and reply sizes, its peer a thread
//   or a process (as the server is);
// - the same gets from a BASIC program (DBGET mode 7 in a loop in this
//   build's zandcore), a run's time less that of a run without the loop,
//   per get;
// - DBPUT of new masters, each committing alone (the server under --sync
//   normal), against single-row SQLite inserts of the same records and keys
//   (WAL, synchronous=NORMAL);
// - DBPUT of 1000 masters inside one DBBEGIN/DBCOMMIT (the server under
//   --sync full), against SQLite inserting them in one transaction (WAL,
//   synchronous=FULL).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/api/tdbint.h"
#include "tests/support/zandrun.h"
#include "tests/zanddbd/peer.h"
#include "bench/db/raw_io.h"
#include "util/tcputil.h"

namespace {

constexpr int kMasters = 10000;

std::string bench_schema() {
  return "DATABASE BENCH\n"
         "MAINT-WORD " + kMaintHash + "\n"
         "ITEM CUST-NO D\n"
         "ITEM NAME X SIZE 20\n"
         "SET CUSTOMERS M READ 0 WRITE 0\n"
         "  FIELD CUST-NO KEY\n"
         "  FIELD NAME\n";
}

struct Record {
  int32_t no;
  char name[20];
};

// A server on a fresh folder with BENCH created; `masters` records put.
struct BenchServer {
  TempDir dir;
  DbServerProcess server{dir.path()};
  TempDir home;
  ScopedEnv settings{"ZANDREL_SETTINGS", home.write("settings.ini", "").c_str()};
  int32_t db = -1;
  int32_t st[TDB_STATUS_WORDS];

  // `full`: every commit on disk before its answer (the server's default).
  explicit BenchServer(int masters, bool full = false) {
    dir.write("BENCH.zds", bench_schema());
    if (!server.start({"--sync", full ? "full" : "normal", "--auth", "none"})) return;
    std::string base = "127.0.0.1:" + std::to_string(server.port()) + "/BENCH";
    int32_t m = tdb_open(base.c_str(), "maint", 13, st);
    if (m < 0 || tdb_create(m, 1, st, 0, nullptr) != 0) return;
    db = tdb_open(base.c_str(), "", 1, st);
    Record r;
    std::memset(r.name, 'n', sizeof r.name);
    for (int i = 1; i <= masters && db > 0; ++i) {
      r.no = i;
      if (tdb_put(db, "CUSTOMERS", 1, st, "@", &r) != 0) db = -1;
    }
  }
  ~BenchServer() {
    tdb_exit();
    server.stop();
  }
};

void BM_DbGetByKey(benchmark::State &state) {
  BenchServer s(kMasters);
  if (s.db < 0) {
    state.SkipWithError("server set-up failed");
    return;
  }
  std::mt19937 rng(1);
  Record r;
  int32_t set = 1;
  for (auto _ : state) {
    int32_t key = int32_t(rng() % kMasters) + 1;
    if (tdb_get(s.db, &set, 7, s.st, "@", &r, &key) != 0 || r.no != key) {
      state.SkipWithError("get failed");
      break;
    }
  }
}

// The seconds of one BASIC run that reads `count` masters by key.
double basic_gets(const ZandInstall &inst, uint16_t port, int count) {
  std::string program =
      "10 DINTEGER S(9),K,N\n"
      "20 DIM B$[60],R$[30]\n"
      "30 B$=\"  127.0.0.1:" + std::to_string(port) + "/BENCH\"\n"
      "40 DBOPEN (B$,\"\",1,S(*))\n"
      "50 K=1\n"
      "60 FOR N=1 TO " + std::to_string(count) + "\n"
      "70 K=(K*7919) MOD 10000+1\n"
      "80 DBGET (B$,\"CUSTOMERS\",7,S(*),\"@\",R$,K)\n"
      "90 IF S(0)<>0 THEN PRINT \"failed\";S(0)\n"
      "100 NEXT N\n"
      "110 PRINT \"done\"\n"
      "120 END\nRUN\n";
  return inst.seconds_to_type(program, "done\n");
}

void BM_BasicDbGetByKey(benchmark::State &state) {
  BenchServer s(kMasters);
  ZandInstall inst;
  constexpr int kGets = 20000;
  for (auto _ : state) {
    double none = basic_gets(inst, s.server.port(), 0), all = basic_gets(inst, s.server.port(), kGets);
    if (s.db < 0 || none < 0 || all < 0) {
      state.SkipWithError("BASIC run failed");
      break;
    }
    state.SetIterationTime((all - none) / kGets);
  }
}

// The get's sizes: request body 28 bytes (header, dbid, set, mode, "@",
// record length, align, key size, key), reply body 72 (id, status, status
// words, align, the 24-byte record).
constexpr size_t kRequest = 28, kReply = 72;

// The peer answers each request with a reply of the get's size.  In a
// thread of this process, or (`process`) in a process of its own, as the
// server is: switching between processes costs more than between threads.
void framed_ping_pong(benchmark::State &state, bool process) {
  int l = tcp_listen(nullptr, 0, "127.0.0.1");
  uint16_t port = 0;
  tcp_local_port(l, nullptr, &port, nullptr);
  int c = tcp_connect("127.0.0.1", std::to_string(port).c_str());
  int s = tcp_accept(l);
  tcp_close_listen(l);
  auto peer = [s] {
    char in[4 + kRequest], out[4 + kReply] = {0, 0, 0, char(kReply)};
    while (raw_all(s, in, 4, false) && raw_all(s, in + 4, kRequest, false) && raw_all(s, out, sizeof out, true)) {
    }
    tcp_close(s);
  };
  std::thread thread;
  pid_t child = -1;
  if (process) {
    child = fork();
    if (child == 0) {
      tcp_close(c);
      peer();
      _exit(0);
    }
    tcp_close(s);
    if (child < 0) {
      tcp_close(c);
      state.SkipWithError("fork failed");
      return;
    }
  } else {
    thread = std::thread(peer);
  }
  char req[4 + kRequest] = {0, 0, 0, char(kRequest)}, rep[4 + kReply];
  for (auto _ : state) {
    raw_all(c, req, sizeof req, true);
    raw_all(c, rep, 4, false);
    raw_all(c, rep + 4, kReply, false);
  }
  shutdown(c, SHUT_RDWR);
  if (thread.joinable()) thread.join();
  if (child > 0) waitpid(child, nullptr, 0);
  tcp_close(c);
}

void BM_FramedPingPongOfGetSizes(benchmark::State &state) { framed_ping_pong(state, false); }
void BM_FramedPingPongOfGetSizesPeerProcess(benchmark::State &state) { framed_ping_pong(state, true); }

void BM_DbPutAutocommit(benchmark::State &state) {
  BenchServer s(0);
  if (s.db < 0) {
    state.SkipWithError("server set-up failed");
    return;
  }
  Record r;
  std::memset(r.name, 'p', sizeof r.name);
  int32_t set = 1, next = 1;
  for (auto _ : state) {
    r.no = next++;
    if (tdb_put(s.db, &set, 1, s.st, "@", &r) != 0) {
      state.SkipWithError("put failed");
      break;
    }
  }
}

// The store's layout for one master set: the record, its key, the key
// unique and indexed with the record number.
void BM_SqliteSingleRowInserts(benchmark::State &state) {
  TempDir dir;
  sqlite3 *db = nullptr;
  sqlite3_open(dir.file("bench.sqlite").c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
               "CREATE TABLE s1_1(recno INTEGER PRIMARY KEY AUTOINCREMENT, rec BLOB, k1 BLOB UNIQUE);"
               "CREATE INDEX s1_1_k1 ON s1_1(k1, recno);",
               nullptr, nullptr, nullptr);
  sqlite3_stmt *insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO s1_1(rec, k1) VALUES(?, ?)", -1, &insert, nullptr);
  Record r;
  std::memset(r.name, 'p', sizeof r.name);
  int32_t next = 1;
  for (auto _ : state) {
    r.no = next++;
    unsigned char key[4] = {uint8_t((uint32_t(r.no) >> 24) ^ 0x80), uint8_t(r.no >> 16), uint8_t(r.no >> 8),
                            uint8_t(r.no)};
    sqlite3_bind_blob(insert, 1, &r, 24, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, key, 4, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) {
      state.SkipWithError("insert failed");
      break;
    }
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

constexpr int kBatch = 1000;

void BM_DbPutTransaction(benchmark::State &state) {
  BenchServer s(0, true);
  if (s.db < 0) {
    state.SkipWithError("server set-up failed");
    return;
  }
  Record r;
  std::memset(r.name, 'p', sizeof r.name);
  int32_t set = 1, next = 1;
  for (auto _ : state) {
    if (tdb_begin("", 1, s.st) != 0) {
      state.SkipWithError("begin failed");
      break;
    }
    for (int i = 0; i < kBatch; ++i) {
      r.no = next++;
      if (tdb_put(s.db, &set, 1, s.st, "@", &r) != 0) {
        state.SkipWithError("put failed");
        return;
      }
    }
    if (tdb_commit(1, s.st) != 0) {
      state.SkipWithError("commit failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_SqliteBatchedInserts(benchmark::State &state) {
  TempDir dir;
  sqlite3 *db = nullptr;
  sqlite3_open(dir.file("bench.sqlite").c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
               "CREATE TABLE s1_1(recno INTEGER PRIMARY KEY AUTOINCREMENT, rec BLOB, k1 BLOB UNIQUE);"
               "CREATE INDEX s1_1_k1 ON s1_1(k1, recno);",
               nullptr, nullptr, nullptr);
  sqlite3_stmt *insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO s1_1(rec, k1) VALUES(?, ?)", -1, &insert, nullptr);
  Record r;
  std::memset(r.name, 'p', sizeof r.name);
  int32_t next = 1;
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kBatch; ++i) {
      r.no = next++;
      unsigned char key[4] = {uint8_t((uint32_t(r.no) >> 24) ^ 0x80), uint8_t(r.no >> 16), uint8_t(r.no >> 8),
                              uint8_t(r.no)};
      sqlite3_bind_blob(insert, 1, &r, 24, SQLITE_STATIC);
      sqlite3_bind_blob(insert, 2, key, 4, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) {
        state.SkipWithError("insert failed");
        return;
      }
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

BENCHMARK(BM_DbGetByKey)->UseRealTime()->MinTime(2);
BENCHMARK(BM_BasicDbGetByKey)->UseManualTime()->Iterations(3);
BENCHMARK(BM_FramedPingPongOfGetSizes)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FramedPingPongOfGetSizesPeerProcess)->UseRealTime()->MinTime(2);
BENCHMARK(BM_DbPutAutocommit)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SqliteSingleRowInserts)->UseRealTime()->MinTime(2);
BENCHMARK(BM_DbPutTransaction)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SqliteBatchedInserts)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
