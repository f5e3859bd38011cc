// Work files over 100 000 details on loopback: the BASIC program
// bench/basic/workfile.bas (FIND ALL, then SORT BY the path item and the
// order number) run by this build's zandcore against zanddbd with scans
// (--caps 0x12) and without (--caps 0x02), a run's time less that of a run
// without the two statements; against the sqlite3 shell running the
// matching SELECT ... ORDER BY on a copy of the server's file, less a run
// of a trivial query.  Items are details.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/zandrun.h"
#include "tests/zanddbd/peer.h"

namespace {

constexpr int kDetails = 100000;

std::string bench_schema() {
  return "DATABASE WFB\n"
         "MAINT-WORD " + kMaintHash + "\n"
         "ITEM CUST-NO D\n"
         "ITEM ORDER-NO D\n"
         "ITEM PRICE L\n"
         "ITEM QTY I\n"
         "SET CUSTS A READ 0 WRITE 0\n"
         "  FIELD CUST-NO\n"
         "SET LINES D READ 0 WRITE 0\n"
         "  FIELD ORDER-NO\n"
         "  FIELD CUST-NO PATH CUSTS\n"
         "  FIELD PRICE\n"
         "  FIELD QTY\n";
}

std::string read_file(const std::string &path) { return TempDir::read(path); }

// A folder with WFB's LINES filled in one transaction through the raw
// wire (order i of customer i * 7919 mod 1000), and a copy of the file.
struct Data {
  TempDir dir;
  bool ok = false;
  Data() {
    dir.write("WFB.zds", bench_schema());
    DbServerProcess server(dir.path());
    if (!server.start({"--sync", "normal", "--auth", "none"})) return;
    WireClient w;
    if (!w.connect_and_start(server.port())) return;
    Words m = w.open("WFB", "maint", 13);
    if (m.w[0] != 0 || w.maintain(11, m.w[9], 1).w[0] != 0) return;
    Words o = w.open("WFB", "", 1);
    if (o.w[0] != 0 || w.begin(0, 1).w[0] != 0) return;
    for (int i = 1; i <= kDetails; ++i) {
      std::string rec = le32(i) + le32(int32_t((int64_t(i) * 7919) % 1000)) + led(i * 0.5) + le16(int16_t(i % 1000));
      if (w.put(o.w[9], 2, rec).w[0] != 0) return;
    }
    if (w.commit(12, 1).w[0] != 0) return;
    ok = server.stop() == 0 &&
         std::system(("cp '" + dir.file("zanddbd.sqlite") + "' '" + dir.file("copy.sqlite") + "'").c_str()) == 0;
  }
};

Data &shared_data() {
  static std::unique_ptr<Data> d = std::make_unique<Data>();
  return *d;
}

// A path quoted for the shell.
std::string shell_quote(const std::string &s) {
  std::string q(1, '\'');
  q += s;
  q += '\'';
  return q;
}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// `text` with every `from` replaced by `to`.
std::string substitute(const std::string &text, const std::string &from, const std::string &to) {
  std::string out;
  size_t at = 0;
  for (size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size())
    out += text.substr(at, hit - at) + to;
  return out + text.substr(at);
}

// The seconds of one run of the program, the statements on or off.
double basic_run(uint16_t port, bool work) {
  ZandInstall inst;  // a fresh folder: the program creates its work file
  std::string text = read_file(std::string(ZAND_SOURCE_DIR) + "/bench/basic/workfile.bas");
  text = substitute(substitute(text, "PORT", std::to_string(port)), "Work=WORK", work ? "Work=1" : "Work=0");
  // The run without scans takes minutes: a longer time-out than typed runs get.
  double a = now();
  RunResult r = inst.run({"-q"}, kStdout + text + "RUN\nQQUIT\n", 900000);
  double b = now();
  if (r.status != 0 || plain_lines(r.out) != (work ? "done 100000 \n" : "done 0 \n")) {
    std::fprintf(stderr, "workfile.bas: status %d\n%s%s", r.status, r.out.c_str(), r.err.c_str());
    return -1;
  }
  return b - a;
}

void basic_bench(benchmark::State &state, const char *caps) {
  Data &d = shared_data();
  DbServerProcess server(d.dir.path());
  if (!d.ok || !server.start({"--sync", "normal", "--auth", "none", "--caps", caps})) {
    state.SkipWithError("server set-up failed");
    return;
  }
  for (auto _ : state) {
    double none = basic_run(server.port(), false), all = basic_run(server.port(), true);
    if (none < 0 || all < 0) {
      state.SkipWithError("BASIC run failed");
      break;
    }
    state.SetIterationTime(all - none);
  }
  state.SetItemsProcessed(state.iterations() * kDetails);
  server.stop();
}

void BM_BasicFindAllSortByWithScans(benchmark::State &state) { basic_bench(state, "0x12"); }
void BM_BasicFindAllSortByWithoutScans(benchmark::State &state) { basic_bench(state, "0x02"); }

// The sqlite3 shell: the record numbers of LINES ordered by the customer's
// key and the record number, written to /dev/null.
void BM_Sqlite3ShellSelectOrderBy(benchmark::State &state) {
  Data &d = shared_data();
  if (!d.ok) {
    state.SkipWithError("data set-up failed");
    return;
  }
  std::string db = shell_quote(d.dir.file("copy.sqlite"));
  std::string query = "sqlite3 " + db + " 'SELECT recno FROM s1_2 ORDER BY k1, recno;' >/dev/null";
  std::string trivial = "sqlite3 " + db + " 'SELECT 1;' >/dev/null";
  for (auto _ : state) {
    double a = now();
    int r1 = std::system(trivial.c_str());
    double b = now();
    int r2 = std::system(query.c_str());
    double c = now();
    if (r1 != 0 || r2 != 0) {
      state.SkipWithError("sqlite3 failed");
      break;
    }
    state.SetIterationTime((c - b) - (b - a));
  }
  state.SetItemsProcessed(state.iterations() * kDetails);
}

}  // namespace

BENCHMARK(BM_BasicFindAllSortByWithScans)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BasicFindAllSortByWithoutScans)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sqlite3ShellSelectOrderBy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
