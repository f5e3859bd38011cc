// Fuzz targets of the client's decoders, the server's bytes fed from
// memory under the socket boundary (FUZZ_MODE picks the target):
//   1 the start-up answer (the input is the raw bytes after the record);
//   2 the replies after a handshake: an open, then DBINFO, get, find and
//     close calls, each reading what the input gives;
//   3 the schema object of an open reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/api/tdbint.h"
#include "base/trace.h"
#include "tests/db/memory_net.h"

namespace {

void calls_on(int32_t db) {
  int32_t st[TDB_STATUS_WORDS];
  static char buffer[TDB_INFO_MAX > TDB_RECORD_MAX ? TDB_INFO_MAX : TDB_RECORD_MAX];
  int32_t one = 1, two = 2;
  const int32_t modes[] = {101, 102, 103, 104, 201, 202, 203, 204, 301, 302, 501, 502, 503, 504, -202};
  for (int32_t m : modes) {
    tdb_info(db, &one, m, st, buffer);
    tdb_info(db, &two, m, st, buffer);
  }
  tdb_get(db, &one, 2, st, "@", buffer, nullptr);
  // The argument holds a value of the searched item's size, which the
  // schema gives (up to a whole record): the key words, then zeros.
  static int32_t key[TDB_RECORD_MAX / 4 + 1];
  key[0] = 8;
  key[1] = 0x41414141;
  key[2] = 7;
  tdb_find(db, &one, 1, st, &one, key);
  tdb_find(db, &one, 2, st, &two, key);
  tdb_close(db, &one, 1, st);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  debug_set_flags("");
  debug_set_file(nullptr);  // failures are traced at level 0: keep them out of the run
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  std::string served;
#if FUZZ_MODE == 1
  served = input;
#elif FUZZ_MODE == 2
  served = frame(startup_answer()) + input;
#else
  // An open reply: id 1, status 0, every status word, align 4, the object.
  std::string reply("\x01\0\0\0\xDF\x02", 6);
  reply += std::string(40, '\0');
  reply += std::string(2, '\0');
  uint32_t n = uint32_t(input.size());
  reply += std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
  served = frame(startup_answer()) + frame(reply + input);
#endif
  MemoryNet server(served);
  net::UseOps use(server);
  int32_t st[TDB_STATUS_WORDS];
  int32_t db = tdb_open("127.0.0.1:1/SHOP", "", 1, st);
  if (db > 0) calls_on(db);
  tdb_exit();
  return 0;
}
