// A 512-byte put request is encoded and a get reply decoded without an
// allocation: both live in the client root's area.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/api/tdbint.h"
#include "tests/db/memory_net.h"
#include "tests/db/schema_bytes.h"
#include "tests/support/alloc_counter.h"

namespace {

// Feeds the client prepared replies from memory and counts allocations while one record is put and
// read back. The helpers build the reply bytes, which are queued in the order of the calls:
// startup, open, put, get. Only put and get are counted, so the open may allocate.
std::string le32(int32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

std::string unhex(const std::string &h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// Status words (every word present) of a reply with condition 0.
std::string ok_words(int32_t w9 = 0) {
  std::string s("\xDF\x02", 2);
  for (int i = 0; i < 9; ++i) s += le32(0);
  return s + le32(w9);
}

TEST(Allocations, PutAndGetOf512Bytes) {
  SchemaBytes schema;
  schema.items = {{"TEXT", 'X', 1, 500}, {"NUMS", 'D', 3, 4}};
  schema.sets = {{"RECS", 'M', {0, 1}, 3, {}, {}}};
  std::string obj = unhex(schema.hex());
  // Reply number, mask and ten status words take 4 + 2 + 40 = 46 bytes; two zeros bring the data
  // to offset 48, a multiple of 4.
  std::string open_reply = std::string("\x01\0\0\0", 4) + ok_words(1) + std::string(2, '\0') + le32(int32_t(obj.size())) + obj;
  std::string put_reply = std::string("\x02\0\0\0", 4) + ok_words();
  std::string record(500, 'r');
  // 500 bytes of text and three 4-byte numbers make the 512.
  record += le32(1) + le32(2) + le32(3);
  std::string get_reply = std::string("\x03\0\0\0", 4) + ok_words() + std::string(2, '\0') + record;
  MemoryNet server(frame(startup_answer()) + frame(open_reply) + frame(put_reply) + frame(get_reply));
  net::UseOps use(server);

  int32_t st[TDB_STATUS_WORDS];
  int32_t db = tdb_open("127.0.0.1:1/SHOP", "", 1, st);
  ASSERT_GT(db, 0);
  char out[512], in[512];
  std::memcpy(out, record.data(), 512);
  int32_t one = 1;
  long count;
  {
    CountAllocations counter;
    EXPECT_EQ(tdb_put(db, &one, 1, st, "@", out), 0);
    EXPECT_EQ(tdb_get(db, &one, 2, st, "@", in, nullptr), 0);
    // Read out here because the counter ends with this block.
    count = counter.count();
  }
  EXPECT_EQ(count, 0);
  EXPECT_EQ(std::memcmp(in, out, 512), 0);
  tdb_exit();
}

}  // namespace
