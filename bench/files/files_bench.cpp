// Data-file I/O per record: 100,000 records of 64 bytes (a REAL, an
// INTEGER and a 20-character string, then the end-of-record mark) written
// by PRINT # and read back by READ # in a BASIC loop, against a C++ loop of
// one pwrite()/pread() per record of the same bytes; random READ #1,R
// against SQLite reading the same 64 bytes as a BLOB by INTEGER PRIMARY KEY.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/src/files.h"
#include "kernel/src/zd.h"
#include "tests/support/basic_harness.h"

namespace {

// Compares BASIC record I/O with plain system calls and with SQLite, over the same number of
// records and the same 64-byte record size. The BASIC benchmarks build a program as text and hand
// it to run(), so their times include compiling it as well as opening and closing the file. The
// read benchmarks share one data file, which ensure_file() writes before timing starts; all files
// live in one temporary folder for the process.
constexpr int kRecords = 100000;

std::string folder() {
  // The static initialiser runs once, so every path in this process is built on the same folder.
  static std::string dir = [] {
    char t[] = "/tmp/files_bench.XXXXXX";
    return std::string(mkdtemp(t));
  }();
  return dir;
}

// The name as the BASIC programs give it; the C++ code adds ".DATA" to reach the same file on
// disk.
std::string data_path() { return folder() + "/RECS"; }

// Runs a program; an error skips the benchmark.
bool run(benchmark::State &state, const std::string &text) {
  BasicProgram p(text);
  if (!p.ok()) {
    state.SkipWithError(p.syntax.c_str());
    return false;
  }
  // A nonzero result is a runtime error whose text is in zd.ERRM, while a syntax error is caught
  // above before anything runs.
  if (p.run()) {
    state.SkipWithError(zd.ERRM);
    return false;
  }
  return true;
}

std::string prelude() {
  return "10 INTEGER I,R\n20 DIM S$[20]\n30 X=1234.5\n40 I=77\n50 S$=\"twenty characters...\"\n"
         "";
}

void BM_PrintHash(benchmark::State &state) {
  for (auto _ : state) {
    // The previous pass left the file behind; removing it lets CREATE start afresh each time.
    std::remove((data_path() + ".DATA").c_str());
    if (!run(state, prelude() + "70 CREATE \"" + data_path() + "\"," + std::to_string(kRecords) +
                        ",64\n80 ASSIGN #1 TO \"" + data_path() + "\"\n90 FOR R=1 TO " + std::to_string(kRecords) +
                        "\n100 PRINT #1,R; X,I,S$\n110 NEXT R\n120 ASSIGN * TO #1\n"))
      return;
  }
  state.counters["records/s"] = benchmark::Counter(double(kRecords) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The record image that PRINT # writes.
std::string record_image() {
  // Sixteen bytes here, twenty of text and a two-byte end mark make 38 used bytes; the rest of the
  // 64 is zero fill.
  std::string s = {0x00, char(0xDA), 0x12, 0x34, 0x50, 0, 0, 0, 0x00, 0x0A, 0x00, 77, 0x00, 0x3C, 0x00, 20};
  s += "twenty characters...";
  // The explicit length is needed because the first byte is zero, which would otherwise end the
  // string at once.
  s += std::string("\x00\x1E", 2);
  s.resize(64, '\0');
  return s;
}

void BM_RawWrite(benchmark::State &state) {
  std::string rec = record_image();
  std::string path = folder() + "/raw";
  for (auto _ : state) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Records start after 32 bytes, so record 0 goes to offset 32 and record 2 to 32 + 2 * 64 =
    // 160.
    for (int r = 0; r < kRecords; ++r)
      if (pwrite(fd, rec.data(), 64, 32 + int64_t(r) * 64) != 64) state.SkipWithError("pwrite");
    close(fd);
  }
  state.counters["records/s"] = benchmark::Counter(double(kRecords) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void ensure_file(benchmark::State &state) {
  static bool made = false;
  if (made) return;
  std::remove((data_path() + ".DATA").c_str());
  // The flag takes the result of the run, so a failed attempt is repeated by the next caller. The
  // failure also marks the state as skipped, and the caller's timed loop then does not run.
  made = run(state, prelude() + "70 CREATE \"" + data_path() + "\"," + std::to_string(kRecords) + ",64\n80 ASSIGN #1 TO \"" +
                        data_path() + "\"\n90 FOR R=1 TO " + std::to_string(kRecords) +
                        "\n100 PRINT #1,R; X,I,S$\n110 NEXT R\n120 ASSIGN * TO #1\n");
}

void BM_ReadHash(benchmark::State &state) {
  ensure_file(state);
  for (auto _ : state) {
    if (!run(state, "10 INTEGER I,R\n20 DIM S$[20]\n30 ASSIGN #1 TO \"" + data_path() + "\";READONLY\n40 FOR R=1 TO " +
                        std::to_string(kRecords) + "\n50 READ #1,R; X,I,S$\n60 NEXT R\n70 ASSIGN * TO #1\n"))
      return;
  }
  state.counters["records/s"] = benchmark::Counter(double(kRecords) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RawRead(benchmark::State &state) {
  ensure_file(state);
  std::string path = data_path() + ".DATA";
  char buf[64];
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    // At least 38 bytes must arrive, the used part of a record; a short read at the end of the
    // file is accepted if it covers them.
    for (int r = 0; r < kRecords; ++r)
      if (pread(fd, buf, 64, 32 + int64_t(r) * 64) < 38) state.SkipWithError("pread");
    benchmark::DoNotOptimize(buf);
    close(fd);
  }
  state.counters["records/s"] = benchmark::Counter(double(kRecords) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ReadHashRandom(benchmark::State &state) {
  ensure_file(state);
  // The record numbers follow a linear congruence over the records (the
  // SQLite loop computes the same ones).
  for (auto _ : state) {
    if (!run(state, "10 INTEGER I,R,K\n20 DIM S$[20]\n30 ASSIGN #1 TO \"" + data_path() +
                        "\";READONLY\n35 R=1\n40 FOR K=1 TO " + std::to_string(kRecords) +
                        "\n45 R=(R*7919+13) MOD " + std::to_string(kRecords) + "+1\n50 READ #1,R; X,I,S$\n60 NEXT K\n"
                        "70 ASSIGN * TO #1\n"))
      return;
  }
  state.counters["records/s"] = benchmark::Counter(double(kRecords) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SqliteRandom(benchmark::State &state) {
  std::string path = folder() + "/recs.sqlite";
  std::remove(path.c_str());
  sqlite3 *db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // One transaction covers all the inserts, which avoids a commit to disk for each row.
  sqlite3_exec(db, "CREATE TABLE r (id INTEGER PRIMARY KEY, b BLOB); BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *ins;
  sqlite3_prepare_v2(db, "INSERT INTO r VALUES (?, ?)", -1, &ins, nullptr);
  std::string rec = record_image();
  for (int i = 1; i <= kRecords; ++i) {
    sqlite3_bind_int(ins, 1, i);
    // SQLITE_STATIC makes SQLite use the bytes without copying them, so rec has to stay unchanged
    // until the inserts are finished.
    sqlite3_bind_blob(ins, 2, rec.data(), 64, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt *sel;
  sqlite3_prepare_v2(db, "SELECT b FROM r WHERE id = ?", -1, &sel, nullptr);
  char buf[64];
  for (auto _ : state) {
    int r = 1;
    for (int k = 0; k < kRecords; ++k) {
      // The product is at most 100000 * 7919 + 13 = 791,900,013, which fits in a 32-bit int.
      r = (r * 7919 + 13) % kRecords + 1;
      sqlite3_bind_int(sel, 1, r);
      // The blob pointer is valid only until the statement is reset, so the bytes are copied out
      // first.
      if (sqlite3_step(sel) == SQLITE_ROW) std::memcpy(buf, sqlite3_column_blob(sel, 0), 64);
      sqlite3_reset(sel);
    }
    benchmark::DoNotOptimize(buf);
  }
  sqlite3_finalize(sel);
  sqlite3_close(db);
  state.counters["records/s"] = benchmark::Counter(double(kRecords) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PrintHash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHashRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteRandom)->Unit(benchmark::kMillisecond);

}  // namespace
