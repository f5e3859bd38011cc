// One client of the load tests, through the client library only:
//   load_client BASE K
// K transactions that begin, get counter 1 by key, add 1 and commit; then
// K rounds that lock counter 2's entry (waiting), get it, add 1 and unlock,
// outside transactions.  Exit status 0 when every call succeeded.
//   load_client BASE mix SECONDS SEED KINDS COUNTERS [wait]
// For SECONDS, operations drawn at random (SEED) from KINDS, letters of:
//   g  a get of a counter by key
//   p  a put of a record of its own (key 1000000 * SEED + n)
//   u  lock the counter's entry (waiting), get it, add 1, update, unlock
//   t  lock the entry, begin, get, add 1, update, put a record, commit,
//      unlock
// on counters 1 to COUNTERS.  It prints what it did: "inc KEY N" for the
// increments made to each counter, "put KEY" for each record put, and for
// each kind "kind LETTER COUNT TIMEOUTS", then "ms LETTER TIME" for each
// operation done (milliseconds).
// With "wait", a request answered 36 (the server's lock wait is short on
// purpose) is counted and left undone; any other failure, or 36 without
// "wait", ends it with exit status 1.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "client/api/zanddb32.h"

namespace {

struct Counter {
  int32_t key, n;
};

int fail(const char *what, const int32_t *st) {
  char text[TDB_ERROR_MAX];
  tdb_error(st, text, nullptr);
  std::fprintf(stderr, "load_client: %s: %s\n", what, text);
  return 1;
}

// The entry lock of one counter: a descriptor of set, item, "= " and value.
struct __attribute__((packed)) EntryLock {
  int32_t list;
  int32_t len;
  char set[16];
  char item[16];
  char op[2];
  int32_t value;
  explicit EntryLock(int32_t key) {
    std::memset(this, ' ', sizeof *this);
    list = len = int32_t(sizeof *this - 4);
    std::memcpy(set, "COUNTERS", 8);
    std::memcpy(item, "KEY", 3);
    std::memcpy(op, "= ", 2);
    value = key;
  }
};

int counted(int argc, char **argv) {
  int k = std::atoi(argv[2]);
  int32_t st[TDB_STATUS_WORDS];
  int32_t db = tdb_open(argv[1], "secret", 1, st);
  if (db <= 0) return fail("open", st);
  for (int i = 0; i < k; ++i) {
    Counter c{};
    int32_t key = 1;
    if (tdb_begin("load", 1, st) != 0) return fail("begin", st);
    if (tdb_get(db, "COUNTERS", 7, st, "@", &c, &key) != 0) return fail("get", st);
    ++c.n;
    if (tdb_update(db, "COUNTERS", 1, st, "@", &c) != 0) return fail("update", st);
    if (tdb_commit(1, st) != 0) return fail("commit", st);
  }
  EntryLock q(2);
  for (int i = 0; i < k; ++i) {
    Counter c{};
    int32_t key = 2;
    if (tdb_lock(db, &q, 5, st) != 0) return fail("lock", st);
    if (tdb_get(db, "COUNTERS", 7, st, "@", &c, &key) != 0) return fail("get", st);
    ++c.n;
    if (tdb_update(db, "COUNTERS", 1, st, "@", &c) != 0) return fail("update", st);
    if (tdb_unlock(db, &q, 5, st) != 0) return fail("unlock", st);
  }
  tdb_close(db, nullptr, 1, st);
  (void)argc;
  return 0;
}

double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1000 + double(ts.tv_nsec) / 1e6;
}

int mixed(int argc, char **argv) {
  double seconds = std::atof(argv[3]);
  int seed = std::atoi(argv[4]);
  std::string kinds = argv[5];
  int counters = std::atoi(argv[6]);
  bool wait = argc > 7 && std::strcmp(argv[7], "wait") == 0;
  if (kinds.empty() || counters < 1) return 2;
  int32_t st[TDB_STATUS_WORDS];
  int32_t db = tdb_open(argv[1], "secret", 1, st);
  if (db <= 0) return fail("open", st);
  std::mt19937 rng{unsigned(seed)};
  std::vector<int64_t> inc(size_t(counters) + 1, 0);
  std::vector<int32_t> puts;
  struct Kind {
    std::vector<double> ms;
    int timeouts = 0;
  } stats[128];
  int32_t next = 1000000 * seed;
  // A call's condition: 0 goes on, 36 (when allowed) gives up the
  // operation, anything else ends the client.
  enum { Go, GiveUp, Fail };
  auto check = [&](int32_t rc, const char *what, char kind) {
    if (rc == 0) return Go;
    if (wait && st[0] == 36) {
      ++stats[int(kind)].timeouts;
      return GiveUp;
    }
    fail(what, st);
    return Fail;
  };
  double end = now_ms() + seconds * 1000;
  while (now_ms() < end) {
    char kind = kinds[rng() % kinds.size()];
    int32_t key = int32_t(1 + rng() % unsigned(counters));
    double t0 = now_ms();
    int r = Go;
    if (kind == 'g') {
      Counter c{};
      r = check(tdb_get(db, "COUNTERS", 7, st, "@", &c, &key), "get", kind);
    } else if (kind == 'p') {
      Counter c{++next, 0};
      r = check(tdb_put(db, "COUNTERS", 1, st, "@", &c), "put", kind);
      if (r == Go) puts.push_back(c.key);
    } else if (kind == 'u' || kind == 't') {
      EntryLock q(key);
      bool txn = kind == 't';
      r = check(tdb_lock(db, &q, 5, st), "lock", kind);
      if (r != Go) {
        if (r == Fail) return 1;
        continue;
      }
      if (txn) r = check(tdb_begin("mix", 1, st), "begin", kind);
      Counter c{};
      Counter fresh{next + 1, 0};
      if (r == Go) r = check(tdb_get(db, "COUNTERS", 7, st, "@", &c, &key), "get", kind);
      if (r == Go) {
        ++c.n;
        r = check(tdb_update(db, "COUNTERS", 1, st, "@", &c), "update", kind);
      }
      if (r == Go && txn) {
        ++next;
        r = check(tdb_put(db, "COUNTERS", 1, st, "@", &fresh), "put", kind);
      }
      if (r == Go && txn) r = check(tdb_commit(1, st), "commit", kind);
      if (r == GiveUp && txn && tdb_rollback(0, 3, st) != 0 && st[0] != 33) return fail("rollback", st);
      if (r == Go) {
        ++inc[size_t(key)];
        if (txn) puts.push_back(fresh.key);
      }
      if (r != Fail && tdb_unlock(db, &q, 5, st) != 0) return fail("unlock", st);
    } else {
      return 2;
    }
    if (r == Fail) return 1;
    if (r == Go) stats[int(kind)].ms.push_back(now_ms() - t0);
  }
  tdb_close(db, nullptr, 1, st);
  for (int k = 1; k <= counters; ++k) std::printf("inc %d %lld\n", k, (long long)inc[size_t(k)]);
  for (int32_t p : puts) std::printf("put %d\n", p);
  std::string named;
  for (char kind : kinds)
    if (named.find(kind) == std::string::npos) named += kind;
  for (char kind : named) {
    Kind &s = stats[int(kind)];
    std::printf("kind %c %zu %d\n", kind, s.ms.size(), s.timeouts);
    for (double ms : s.ms) std::printf("ms %c %.3f\n", kind, ms);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3) return counted(argc, argv);
  if (argc >= 7 && std::strcmp(argv[2], "mix") == 0) return mixed(argc, argv);
  return 2;
}
