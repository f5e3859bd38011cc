// One client of the load test, through the client library only:
//   load_client BASE K
// K transactions that begin, get counter 1 by key, add 1 and commit; then
// K rounds that lock counter 2's entry (waiting), get it, add 1 and unlock,
// outside transactions.  Exit status 0 when every call succeeded.
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) return 2;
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
  // The entry lock of counter 2: a descriptor of set, item, "= " and value.
  struct {
    int32_t list;
    int32_t len;
    char set[16];
    char item[16];
    char op[2];
    int32_t value;
  } __attribute__((packed)) q;
  std::memset(&q, ' ', sizeof q);
  q.list = q.len = int32_t(sizeof q - 4);
  std::memcpy(q.set, "COUNTERS", 8);
  std::memcpy(q.item, "KEY", 3);
  std::memcpy(q.op, "= ", 2);
  q.value = 2;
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
  return 0;
}
