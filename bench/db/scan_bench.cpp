// Reading a whole set of 100 000 details over loopback:
// - with scans: tdb_scan_seq into a 32 744-byte area, two fields selected;
// - without: DBGET mode 2, one record a request;
// - SQLite reading the same rows of the server's file in record-number
//   order, the two fields cut from each record, as a baseline.
// Each iteration is one pass over the set; items are records.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string>

#include "client/api/tdbint.h"
#include "tests/zanddbd/peer.h"

namespace {

constexpr int kDetails = 100000;
constexpr uint32_t kArea = 32744;

// The field order and types must match Line and the record built in ScanServer, since the data
// travels as raw bytes.
std::string bench_schema() {
  return "DATABASE SCANB\n"
         "MAINT-WORD " + kMaintHash + "\n"
         "ITEM ORDER-NO D\n"
         "ITEM NOTE X SIZE 20\n"
         "ITEM PRICE L\n"
         "ITEM QTY I\n"
         "SET LINES D READ 0 WRITE 0\n"
         "  FIELD ORDER-NO\n"
         "  FIELD NOTE\n"
         "  FIELD PRICE\n"
         "  FIELD QTY\n";
}

#pragma pack(push, 1)
// Packed to the record's 34 bytes (4 + 20 + 8 + 2), with price at offset 24; default alignment
// would pad the end to 40.
struct Line {
  int32_t order;
  char note[20];
  double price;
  int16_t qty;
};
#pragma pack(pop)

// A server with LINES filled in one transaction through the raw wire.
struct ScanServer {
  TempDir dir;
  DbServerProcess server{dir.path()};
  TempDir home;
  ScopedEnv settings{"ZANDREL_SETTINGS", home.write("settings.ini", "").c_str()};
  // Stays -1 when any set-up step returns early, which is how the benchmarks detect failure.
  int32_t db = -1;
  int32_t st[TDB_STATUS_WORDS];

  // Creates the database through a maintenance open, reopens it for the puts, and opens the client
  // library's handle only after the commit.
  ScanServer() {
    dir.write("SCANB.zds", bench_schema());
    if (!server.start({"--sync", "normal", "--auth", "none"})) return;
    WireClient w;
    if (!w.connect_and_start(server.port())) return;
    Words m = w.open("SCANB", "maint", 13);
    if (m.w[0] != 0 || w.maintain(11, m.w[9], 1).w[0] != 0) return;
    Words o = w.open("SCANB", "", 1);
    if (o.w[0] != 0 || w.begin(0, 1).w[0] != 0) return;
    for (int i = 1; i <= kDetails; ++i) {
      // The bytes of one Line: record 3 has order 3, price 1.5 and quantity 3. The modulo keeps
      // the quantity within 16 bits.
      std::string rec = le32(i) + text("note", 20) + led(i * 0.5) + le16(int16_t(i % 1000));
      if (w.put(o.w[9], 1, rec).w[0] != 0) return;
    }
    if (w.commit(12, 1).w[0] != 0) return;
    std::string base = "127.0.0.1:" + std::to_string(server.port()) + "/SCANB";
    db = tdb_open(base.c_str(), "", 1, st);
  }
  ~ScanServer() {
    tdb_exit();
    server.stop();
  }
};

// Built on first use and kept until exit, so the 100 000 puts happen once for the benchmarks that
// share it.
ScanServer &shared_server() {
  static std::unique_ptr<ScanServer> s = std::make_unique<ScanServer>();
  return *s;
}

void BM_ScanSerialTwoFields(benchmark::State &state) {
  ScanServer &s = shared_server();
  // ORDER-NO and PRICE: elements 0 and 2.
  const unsigned char bits = 0x05;
  ScanContext *sc = s.db > 0 ? tdb_scan_new_context(s.db, 1, 1, 0, 3, &bits) : nullptr;
  if (!sc) {
    state.SkipWithError("scan set-up failed");
    return;
  }
  static unsigned char area[kArea];
  int64_t records = 0;
  double sum = 0;
  for (auto _ : state) {
    int32_t next = 0;
    do {
      // The area's first four bytes carry the position both ways: 0 asks for the start of the set,
      // and 0 coming back ends the pass.
      std::memcpy(area, &next, 4);
      if (tdb_scan_seq(sc, kArea, area) != 0) {
        state.SkipWithError("scan failed");
        return;
      }
      int32_t count;
      std::memcpy(&next, area, 4);
      std::memcpy(&count, area + 4, 4);
      // Entries of 16 bytes follow a 12-byte header, with the price at byte 8 of each: the second
      // entry starts at 28, its price at 36. An area holds at most 2045 entries, so a pass takes
      // at least 49 calls.
      const unsigned char *p = area + 12;
      for (int32_t i = 0; i < count; ++i, p += 16) {
        double price;
        std::memcpy(&price, p + 8, 8);
        sum += price;
      }
      records += count;
    } while (next != 0);
  }
  // Using the sum keeps the compiler from dropping the reads of the price.
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(records);
  tdb_scan_del_context(sc);
}

void BM_SerialGetWithoutScans(benchmark::State &state) {
  ScanServer &s = shared_server();
  if (s.db < 0) {
    state.SkipWithError("server set-up failed");
    return;
  }
  int32_t set = 1, st[TDB_STATUS_WORDS];
  Line l;
  int64_t records = 0;
  double sum = 0;
  for (auto _ : state) {
    // Rewinds the serial read; otherwise the next pass would start at the end reached by the last
    // one.
    tdb_close(s.db, &set, 3, st);
    while (tdb_get(s.db, &set, 2, st, "@", &l, nullptr) == 0) {
      sum += l.price;
      ++records;
    }
    // Any non-zero result ends the loop, but only status 11 counts as the end of the set.
    if (st[0] != 11) {
      state.SkipWithError("get failed");
      return;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(records);
}

void BM_SqliteSelectTwoFields(benchmark::State &state) {
  ScanServer &s = shared_server();
  sqlite3 *db = nullptr;
  if (s.db < 0 ||
      sqlite3_open_v2(s.dir.file("zanddbd.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    state.SkipWithError("open failed");
    // A failed open can still leave a handle to release, and closing a null one does nothing.
    sqlite3_close(db);
    return;
  }
  sqlite3_stmt *q = nullptr;
  // substr counts from 1, so bytes 25 to 32 are the price at offset 24 of Line.
  if (sqlite3_prepare_v2(db, "SELECT recno, substr(rec, 1, 4), substr(rec, 25, 8) FROM s1_1 ORDER BY recno", -1, &q,
                         nullptr) != SQLITE_OK) {
    state.SkipWithError("prepare failed");
    sqlite3_close(db);
    return;
  }
  int64_t records = 0;
  double sum = 0;
  for (auto _ : state) {
    while (sqlite3_step(q) == SQLITE_ROW) {
      double price;
      // Copied at once because the blob pointer is valid only until the next step or reset.
      std::memcpy(&price, sqlite3_column_blob(q, 2), 8);
      sum += price;
      ++records;
    }
    sqlite3_reset(q);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(records);
  sqlite3_finalize(q);
  sqlite3_close(db);
}

BENCHMARK(BM_ScanSerialTwoFields)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);
// The pass count is fixed at two, as each pass needs a separate get for each record plus one that
// meets the end.
BENCHMARK(BM_SerialGetWithoutScans)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SqliteSelectTwoFields)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
