// The exported calls against the scripted peer: base names, open and close,
// name lookup, capabilities, DBINFO from the schema, schema refusals, the
// bytes of record requests, records decoded, and create, erase and purge.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "client/api/tdbint.h"
#include "base/trace.h"
#include "tests/db/schema_bytes.h"
#include "tests/support/dbpeer.h"
#include "tests/support/tempdir.h"

namespace {

// The shop of these tests: the wire tests' base with two more items and a
// set of X(10) and D x 2, and an index item of two text components.
SchemaBytes shop() {
  SchemaBytes s = test_schema();
  s.items.push_back({"PAIR", 'D', 2, 4});
  s.iitems.push_back({"NAME-NAME", {{1, 4}, {1, 6}}});
  s.sets.push_back({"PAIRS", 'M', {1, 3}, 3, {}, {}});
  return s;
}

std::string hex16(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X%02X", v & 0xFF, (v >> 8) & 0xFF);
  return b;
}

class Api : public ::testing::Test {
 protected:
  void SetUp() override {
    trace_path = dir.file("trace.log");
    FILE *f = std::fopen(trace_path.c_str(), "w+");
    ASSERT_NE(f, nullptr);
    debug_set_file(f);
    debug_set_flags("P2I2");
    for (int32_t &w : st) w = 7777;
  }
  void TearDown() override {
    tdb_exit();
    debug_set_flags("");
    debug_set_file(stderr);
  }
  // Opens SHOP in `mode` on the peer, whose script must answer it.
  int32_t open_shop(DbPeer &peer, int32_t mode = 1) {
    return tdb_open(peer.base("SHOP").c_str(), "", mode, st);
  }
  static std::string open_reply(const SchemaBytes &s = shop(), int w9 = 1) {
    return "recv\nreply w9=" + std::to_string(w9) + " align=4 obj=" + s.hex() + "\n";
  }
  static void peer_done(DbPeer &peer) { EXPECT_EQ(peer.finish(), 0) << peer.log(); }

  TempDir dir;
  std::string trace_path;
  int32_t st[TDB_STATUS_WORDS];
  int32_t buf[TDB_INFO_MAX / 4];
};

TEST_F(Api, BaseNamesRefusedWithoutTraffic) {
  std::string long_host(80, 'h');
  struct Case {
    std::string base;
    int32_t mode, cond;
  } cases[] = {
      {"", 1, -11},
      {"127.0.0.1:7000/", 1, -11},
      {"/", 1, -11},
      {long_host + "/SHOP", 1, -11},
      {"127.0.0.1:7000/SHOP", 2, -31},
      {"127.0.0.1:7000/SHOP", 0, -31},
      {"127.0.0.1:7000/SHOP", 12, -31},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(tdb_open(c.base.c_str(), "", c.mode, st), -1) << c.base;
    EXPECT_EQ(st[0], c.cond) << c.base;
    EXPECT_EQ(st[5], 401);
    EXPECT_EQ(st[8], c.mode);
  }
  EXPECT_EQ(tdb_open(nullptr, "", 1, st), -1);
  EXPECT_EQ(st[0], -11);
  // A host of 79 bytes is tried (and cannot be connected).
  EXPECT_EQ(tdb_open((std::string(79, 'h') + "/SHOP").c_str(), "", 1, st), -1);
  EXPECT_EQ(st[0], -700);
  EXPECT_EQ(st[9], -2);
}

TEST_F(Api, BaseNamesAndTheServiceZanddb) {
  // [Services] zanddb names the peer's port: host:/NAME and host/NAME use
  // it on that host and share a connection; /NAME and NAME use it on the
  // local machine.
  DbPeer peer("hello\n" + open_reply() + open_reply() + "accept\nhello\n" + open_reply() + open_reply());
  ScopedEnv env("ZANDREL_SETTINGS", dir.write("settings.ini", "[Services]\nzanddb = " + peer.service() + "\n").c_str());
  for (const char *base : {"127.0.0.1:/SHOP", "127.0.0.1/SHOP", "/SHOP", "SHOP"}) {
    EXPECT_GT(tdb_open(base, "", 1, st), 0) << base;
    EXPECT_EQ(st[0], 0) << base;
  }
  peer_done(peer);
  std::string t = TempDir::read(trace_path);
  EXPECT_NE(t.find(" service = \"zanddb\""), std::string::npos);
  EXPECT_NE(t.find(" db_name = \"SHOP\""), std::string::npos);
}

TEST_F(Api, OpenCloseAndLookup) {
  std::string dbid = hex16(3);
  // Capability 0x08: the logon (of the empty user) comes first.
  DbPeer peer("hello caps=0x0A\nexpect 0100 0300 0E00 0100 00 1100 ................................ 00\n"
              "reply w0=0\n" + open_reply(shop(), 3) +
              "expect 0300 0300 0200 " + dbid + " 03 0200\nreply w0=0\n"
              "expect 0400 0300 0200 " + dbid + " 04 0000\nreply w0=0\n"
              "expect 0500 0300 0200 " + dbid + " 01 0000\nreply w0=0\n");
  int32_t db = open_shop(peer);
  ASSERT_GT(db, 0);
  EXPECT_EQ(st[0], 0);
  EXPECT_EQ(st[5], 401);
  EXPECT_EQ(st[8], 1);
  EXPECT_EQ(st[9], 3);

  // Names: lower case, ended by ";" or a blank, the first 16 characters.
  int32_t w = 0;
  for (const char *name : {"customers;", "CUSTOMERS", "Customers x", "CUSTOMERS\0\0\0", "customersxxxxxxxq"}) {
    int32_t r = tdb_info(db, name, 201, st, &w);
    if (std::strlen(name) > 16) {
      EXPECT_EQ(r, -1) << name;  // the first 16 are "CUSTOMERSXXXXXXX"
      EXPECT_EQ(st[0], -21);
    } else {
      EXPECT_EQ(r, 0) << name;
      EXPECT_EQ(w, -1) << name;
    }
  }
  // A number that is no set's is read as a name: the word after it ends
  // that name.
  int32_t set_numbers[][2] = {{1, 0}, {6, 0}, {0, 0}, {7, 0}, {-1, 0}};
  int32_t set_answers[] = {-1, -6, 0, 0, 0};
  for (int i = 0; i < 5; ++i) {
    w = 0;
    int32_t r = tdb_info(db, set_numbers[i], 201, st, &w);
    EXPECT_EQ(r, set_answers[i] ? 0 : -1) << set_numbers[i][0];
    EXPECT_EQ(w, set_answers[i]) << set_numbers[i][0];
  }

  EXPECT_EQ(tdb_capabilities(db, 4), 1);
  EXPECT_EQ(tdb_capabilities(db, 2), 1);
  EXPECT_EQ(tdb_capabilities(db, 1), 0);
  EXPECT_EQ(tdb_capabilities(db, 5), 0);
  EXPECT_EQ(tdb_capabilities(db, 8), -1);
  EXPECT_EQ(tdb_capabilities(db, 0), -1);
  EXPECT_EQ(tdb_capabilities(db + 100, 4), -1);

  // Close modes: 2 and 5 are refused, 3 needs a set, 3 and 4 keep the
  // database open, 1 ends it.
  EXPECT_EQ(tdb_close(db, "ORDERS", 2, st), -1);
  EXPECT_EQ(st[0], -31);
  EXPECT_EQ(tdb_close(db, nullptr, 5, st), -1);
  EXPECT_EQ(st[0], -31);
  EXPECT_EQ(tdb_close(db, "NOSUCHSET", 3, st), -1);
  EXPECT_EQ(st[0], -21);
  EXPECT_EQ(tdb_close(db, "ORDERS", 3, st), 0);
  EXPECT_EQ(tdb_close(db, nullptr, 4, st), 0);
  EXPECT_EQ(tdb_close(db, nullptr, 1, st), 0);
  EXPECT_EQ(st[5], 403);
  EXPECT_EQ(tdb_close(db, nullptr, 1, st), -1);
  EXPECT_EQ(st[0], -11);
  EXPECT_EQ(tdb_capabilities(db, 4), -1);
  peer_done(peer);
}

TEST_F(Api, CapabilitiesOfAnotherServer) {
  DbPeer peer("hello caps=0x12\n" + open_reply());
  int32_t db = open_shop(peer);
  ASSERT_GT(db, 0);
  EXPECT_EQ(tdb_capabilities(db, 4), 0);
  EXPECT_EQ(tdb_capabilities(db, 2), 1);
  EXPECT_EQ(tdb_capabilities(db, 5), 1);
  peer_done(peer);
}

TEST_F(Api, InfoFromTheSchema) {
  DbPeer peer("hello\n" + open_reply(test_schema()) +
              "expect 0200 0300 0300 0100 0100 CA00\n"
              "reply w1=32 then=\"435553544F4D45525320202020202020 4D 0E00 05000000 FFFFFF7F\"\n");
  int32_t db = open_shop(peer);
  ASSERT_GT(db, 0);
  struct Case {
    int32_t mode;
    const char *qualifier;
    std::vector<int32_t> answer;
  } cases[] = {
      {101, "QTY", {3}},
      {103, nullptr, {3, 1, 2, 3}},
      {104, "ORDERS", {2, 1, 3}},
      {201, "RO\0", {4}},
      {201, "AUTO", {-3}},
      {203, nullptr, {4, -1, -2, -3, 4}},       // HIDDEN has no access
      {204, "NO\0", {3, -1, -2, 4}},
      {301, "ORDERS", {1, 1, 1}},
      {302, "CUSTOMERS", {1, 0}},               // a master: its first item
      {302, "ORDERS", {1, 1}},                  // a detail: search item, related set
      {302, "AUTO", {2, 0}},
      {501, "NAME-NO", {4}},
      {503, nullptr, {1, 4}},
      {504, "CUSTOMERS", {1, 4}},               // the same number as 501
      {504, "ORDERS", {0}},
  };
  for (const Case &c : cases) {
    std::memset(buf, 0x55, sizeof buf);
    int32_t r = tdb_info(db, c.qualifier, c.mode, st, buf);
    ASSERT_EQ(r, 0) << c.mode << " " << (c.qualifier ? c.qualifier : "");
    EXPECT_EQ(st[1], int32_t(c.answer.size() * 4)) << c.mode;
    EXPECT_EQ(st[5], 402 + 4096) << c.mode;
    EXPECT_EQ(st[8], c.mode);
    for (size_t i = 0; i < c.answer.size(); ++i) EXPECT_EQ(buf[i], c.answer[i]) << c.mode << " word " << i;
    EXPECT_EQ(buf[c.answer.size()], 0x55555555) << c.mode;
  }
  // Answers with names.
  ASSERT_EQ(tdb_info(db, "QTY", 102, st, buf), 0);
  const char *b = reinterpret_cast<const char *>(buf);
  EXPECT_EQ(std::string(b, 20), "QTY             I   ");
  EXPECT_EQ(buf[5], 2);
  EXPECT_EQ(buf[6], 2);
  ASSERT_EQ(tdb_info(db, "NAME-NO", 502, st, buf), 0);
  EXPECT_EQ(std::string(b, 16), "NAME-NO         ");
  EXPECT_EQ(st[1], 84);
  int32_t comps[] = {2, 2, 4, 1, 4, 0, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(buf[4 + i], comps[i]) << i;
  ASSERT_EQ(tdb_info(db, "customers", -202, st, buf), 0);
  EXPECT_EQ(std::string(b, 20), "CUSTOMERS       M   ");
  EXPECT_EQ(buf[5], 14);
  // Mode 202 goes to the server.
  ASSERT_EQ(tdb_info(db, "CUSTOMERS", 202, st, buf), 0);
  EXPECT_EQ(std::string(b, 20), "CUSTOMERS       M   ");
  EXPECT_EQ(buf[5], 14);
  EXPECT_EQ(buf[6], 5);
  EXPECT_EQ(buf[7], 2147483647);

  // Refusals and short buffers.
  struct Refusal {
    int32_t mode;
    const char *qualifier;
    int32_t size, cond, length;
  } refusals[] = {
      {103, nullptr, 8, 50, 16},
      {201, "HIDDEN", 0, -21, 7777},
      {104, "HIDDEN", 0, -21, 7777},
      {202, "HIDDEN", 0, -21, 7777},
      {202, "CUSTOMERS", 31, 50, 32},
      {201, "NOSUCH", 0, -21, 7777},
      {101, "NAME-NO", 0, -21, 7777},
      {501, "NAME", 0, -21, 7777},
      {999, nullptr, 0, -31, 7777},
      {101, nullptr, 0, -21, 7777},
  };
  for (const Refusal &r : refusals) {
    for (int32_t &w : st) w = 7777;
    std::memset(buf, 0x55, sizeof buf);
    EXPECT_EQ(tdbn_info(db, r.qualifier, r.mode, st, buf, r.size), -1) << r.mode;
    EXPECT_EQ(st[0], r.cond) << r.mode;
    EXPECT_EQ(st[1], r.length) << r.mode;
  }
  // 103 with 8 bytes: the count is still written.
  tdbn_info(db, nullptr, 103, st, buf, 8);
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(buf[1], 0x55555555);
  EXPECT_EQ(tdb_info(db + 100, nullptr, 103, st, buf), -1);
  EXPECT_EQ(st[0], -11);
  peer_done(peer);
}

TEST_F(Api, InfoAfterExclusiveAndMaintenanceOpens) {
  DbPeer peer("hello\n" + open_reply(test_schema(), 1) + open_reply(test_schema(), 2));
  int32_t x = open_shop(peer, 3);
  ASSERT_GT(x, 0);
  ASSERT_EQ(tdb_info(x, nullptr, 103, st, buf), 0);
  EXPECT_EQ(st[5], 12690);
  int32_t m = open_shop(peer, 13);
  ASSERT_GT(m, 0);
  // Every set counts as accessible and read-only, except for 104 and 202.
  ASSERT_EQ(tdb_info(m, nullptr, 203, st, buf), 0);
  int32_t want[] = {5, 1, 2, 3, 4, 5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(buf[i], want[i]) << i;
  ASSERT_EQ(tdb_info(m, "HIDDEN", 201, st, buf), 0);
  EXPECT_EQ(buf[0], 5);
  EXPECT_EQ(tdb_info(m, "HIDDEN", 104, st, buf), -1);
  EXPECT_EQ(st[0], -21);
  EXPECT_EQ(st[5], 402);
  // Only close mode 1 and DBINFO on a maintenance open.
  int32_t one = 1, key[2] = {4, 0};
  EXPECT_EQ(tdb_get(m, &one, 2, st, "@", buf, nullptr), -1);
  EXPECT_EQ(st[0], -31);
  EXPECT_EQ(tdb_find(m, &one, 1, st, "NO\0", key), -1);
  EXPECT_EQ(st[0], -31);
  EXPECT_EQ(tdb_put(m, &one, 1, st, "@", buf), -1);
  EXPECT_EQ(st[0], -31);
  EXPECT_EQ(tdb_close(m, nullptr, 4, st), -1);
  EXPECT_EQ(st[0], -31);
  peer_done(peer);
}

TEST_F(Api, NamesWithTheSameHash) {
  // "AB" and "BA" hash alike: the second is found through the first's slot.
  SchemaBytes s;
  s.items = {{"AB", 'D', 1, 4}, {"BA", 'D', 1, 4}, {"C", 'D', 1, 4}};
  s.sets = {{"S", 'M', {0, 1, 2}, 3, {}, {}}};
  DbPeer peer("hello\n" + open_reply(s));
  int32_t db = open_shop(peer);
  ASSERT_GT(db, 0);
  const char *names[] = {"AB\0", "BA\0", "C\0\0", "ba\0"};
  int32_t numbers[] = {1, 2, 3, 2};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(tdb_info(db, names[i], 101, st, buf), 0) << names[i];
    EXPECT_EQ(buf[0], numbers[i]) << names[i];
  }
  EXPECT_EQ(tdb_info(db, "CA\0", 101, st, buf), -1);
  peer_done(peer);
}

TEST_F(Api, SchemasRefused) {
  auto with = [](auto change) {
    SchemaBytes s = test_schema();
    change(s);
    return s;
  };
  struct Case {
    const char *what;
    SchemaBytes schema;
    bool ok;
  } cases[] = {
      {"version 0x4FF", with([](SchemaBytes &s) { s.version = 0x4FF; }), false},
      {"version 0x700", with([](SchemaBytes &s) { s.version = 0x700; }), false},
      {"version 0x500", with([](SchemaBytes &s) { s.version = 0x500; }), true},
      {"version 0x6FF", with([](SchemaBytes &s) { s.version = 0x6FF; }), true},
      {"type letter", with([](SchemaBytes &s) { s.items[0].type = 'Q'; }), false},
      {"size of D", with([](SchemaBytes &s) { s.items[0].size = 2; }), false},
      {"size of I", with([](SchemaBytes &s) { s.items[2].size = 4; }), false},
      {"text of 0", with([](SchemaBytes &s) { s.items[1].size = 0; }), false},
      {"no elements", with([](SchemaBytes &s) { s.items[1].count = 0; }), false},
      {"record too long", with([](SchemaBytes &s) { s.items[1].size = 32767; }), false},
      {"item of a set", with([](SchemaBytes &s) { s.sets[0].items[1] = 3; }), false},
      {"item twice", with([](SchemaBytes &s) { s.sets[0].items[1] = 0; }), false},
      {"set without items", with([](SchemaBytes &s) { s.sets[2].items.clear(); }), false},
      {"path to no set", with([](SchemaBytes &s) { s.sets[1].paths[0].set = 5; }), false},
      {"search item position", with([](SchemaBytes &s) { s.sets[1].paths[0].pos = 2; }), false},
      {"component item", with([](SchemaBytes &s) { s.iitems[0].components[0].first = 3; }), false},
      {"component length", with([](SchemaBytes &s) { s.iitems[0].components[0].second = 11; }), false},
      {"no components", with([](SchemaBytes &s) { s.iitems[0].components.clear(); }), false},
      {"items beyond the object", with([](SchemaBytes &s) { s.item_count = 4; }), false},
      {"huge item count", with([](SchemaBytes &s) { s.item_count = 0x40000000; }), false},
  };
  std::string script;
  for (const Case &c : cases) script += "accept\nhello\n" + open_reply(c.schema) + (c.ok ? "" : "wait-close\n");
  DbPeer peer(script);
  for (const Case &c : cases) {
    int32_t r = open_shop(peer);
    if (c.ok) {
      EXPECT_GT(r, 0) << c.what;
      tdb_close(r, nullptr, 1, st);  // the peer does not answer: the context goes all the same
      tdb_exit();
    } else {
      EXPECT_EQ(r, -1) << c.what;
      EXPECT_EQ(st[0], -700) << c.what;
      EXPECT_EQ(st[9], -7) << c.what;
    }
  }
  peer_done(peer);
}

TEST_F(Api, RequestBytesOfRecordCalls) {
  std::string d = hex16(1);
  DbPeer peer("hello\n" + open_reply() +
              // find on the I item QTY of ORDERS, value 7: 22 bytes
              "expect 0200 0300 0700 " + d + " 0200 01 0300 000000 02000000 0700\nreply w0=17\n"
              // put on PAIRS (X 10, D x 2): list "@", align, 18, the record
              "expect 0300 0300 0600 " + d + " 0600 01 0200 4000 00 12000000 "
              "41424344454647484950 01000000 02000000\nreply w0=0\n"
              // index-item keys of 5 bytes: X 4 + D 4 packs 4, X 4 + X 6 packs 5
              "expect 0400 0300 0700 " + d + " 0100 02 0500 000000 08000000 04000000 41424344\nreply w0=0\n"
              "expect 0500 0300 0700 " + d + " 0600 03 0600 000000 09000000 05000000 4142434445\nreply w0=0\n"
              // a pattern
              "expect 0600 0300 0700 " + d + " 0100 04 0500 000000 07000000 03000000 412A43\nreply w0=0\n"
              // get by key (mode 7) and by record number (mode 4)
              "expect 0700 0300 0800 " + d + " 0100 07 0200 4000 0E000000 00 04000000 05000000\nreply w0=17\n"
              "expect 0800 0300 0800 " + d + " 0100 04 0200 4000 0E000000 2A000000\nreply w0=17\n"
              // update mode 2, delete
              "expect 0900 0300 0900 " + d + " 0100 02 0200 4000 00 0E000000 05000000 41424344454647484950\nreply w0=0\n"
              "expect 0A00 0300 0A00 " + d + " 0100 01\nreply w0=0\n");
  int32_t db = open_shop(peer);
  ASSERT_GT(db, 0);
  int16_t seven = 7;
  EXPECT_EQ(tdb_find(db, "ORDERS", 1, st, "QTY", &seven), 17);
  EXPECT_EQ(st[5], 404);

  char pair[18];
  std::memcpy(pair, "ABCDEFGHIP", 10);
  int32_t one = 1, two = 2;
  std::memcpy(pair + 10, &one, 4);
  std::memcpy(pair + 14, &two, 4);
  // Too small a buffer is refused before anything is sent.
  EXPECT_EQ(tdbn_put(db, "PAIRS", 1, st, "@", pair, 17), -1);
  EXPECT_EQ(st[0], 50);
  EXPECT_EQ(st[1], 18);
  EXPECT_EQ(tdbn_put(db, "PAIRS", 1, st, "@", pair, 18), 0);

  char key[4 + 8] = {5, 0, 0, 0, 'A', 'B', 'C', 'D', 'E'};
  EXPECT_EQ(tdb_find(db, "CUSTOMERS", 2, st, "NAME-NO", key), 0);
  EXPECT_EQ(tdb_find(db, "PAIRS", 3, st, "NAME-NAME", key), 0);
  char pattern[8] = {3, 0, 0, 0, 'A', '*', 'C'};
  EXPECT_EQ(tdb_find(db, "CUSTOMERS", 4, st, "NAME-NO", pattern), 0);

  int32_t cust = 5, recno = 42;
  char rec[14];
  EXPECT_EQ(tdb_get(db, "CUSTOMERS", 7, st, "@", rec, &cust), 17);
  EXPECT_EQ(tdb_get(db, "CUSTOMERS", 4, st, "@", rec, &recno), 17);
  std::memcpy(rec, &cust, 4);
  std::memcpy(rec + 4, "ABCDEFGHIP", 10);
  EXPECT_EQ(tdb_update(db, "CUSTOMERS", 2, st, "@", rec), 0);
  EXPECT_EQ(st[5], 406);
  EXPECT_EQ(tdb_delete(db, "CUSTOMERS", 1, st), 0);
  EXPECT_EQ(st[5], 408);
  peer_done(peer);
}

TEST_F(Api, RecordCallRefusals) {
  DbPeer peer("hello\n" + open_reply(shop(), 1) + open_reply(shop(), 2));
  int32_t db = open_shop(peer);
  int32_t ro = open_shop(peer, 8);
  ASSERT_GT(db, 0);
  ASSERT_GT(ro, 0);
  char rec[32] = {};
  int32_t key[3] = {4, 0, 0};
  struct Case {
    const char *what;
    std::function<int32_t()> call;
    int32_t cond;
  } cases[] = {
      {"put on an automatic master", [&] { return tdb_put(db, "AUTO", 1, st, "@", rec); }, -24},
      {"put on a read-only set", [&] { return tdb_put(db, "RO\0", 1, st, "@", rec); }, -23},
      {"put without access", [&] { return tdb_put(db, "HIDDEN", 1, st, "@", rec); }, -21},
      {"put in mode 2", [&] { return tdb_put(db, "CUSTOMERS", 2, st, "@", rec); }, -31},
      {"put on an unknown set", [&] { return tdb_put(db, "NOSUCH", 1, st, "@", rec); }, -21},
      {"put on a mode-8 open", [&] { return tdb_put(ro, "CUSTOMERS", 1, st, "@", rec); }, -14},
      {"put A before mode 8", [&] { return tdb_put(ro, "AUTO", 1, st, "@", rec); }, -24},
      {"update in mode 3", [&] { return tdb_update(db, "CUSTOMERS", 3, st, "@", rec); }, -31},
      {"update on a mode-8 open", [&] { return tdb_update(ro, "CUSTOMERS", 1, st, "@", rec); }, -14},
      {"update too short", [&] { return tdbn_update(db, "CUSTOMERS", 1, st, "@", rec, 13); }, 50},
      {"delete on an automatic master", [&] { return tdb_delete(db, "AUTO", 1, st); }, -24},
      {"delete in mode 2", [&] { return tdb_delete(db, "CUSTOMERS", 2, st); }, -31},
      {"delete on a read-only set", [&] { return tdb_delete(db, "RO\0", 1, st); }, -23},
      {"get by key on a detail", [&] { return tdb_get(db, "ORDERS", 7, st, "@", rec, key); }, -31},
      {"get without access", [&] { return tdb_get(db, "HIDDEN", 1, st, "@", rec, nullptr); }, -21},
      {"get too short", [&] { return tdbn_get(db, "CUSTOMERS", 1, st, "@", rec, 13, nullptr); }, 50},
      {"find in mode 6", [&] { return tdb_find(db, "CUSTOMERS", 6, st, "NO\0", key); }, -31},
      {"find mode 2 on a plain item", [&] { return tdb_find(db, "CUSTOMERS", 2, st, "NO\0", key); }, -21},
      {"find on an unknown item", [&] { return tdb_find(db, "CUSTOMERS", 1, st, "NOSUCH", key); }, -21},
      {"find without access", [&] { return tdb_find(db, "HIDDEN", 1, st, "NO\0", key); }, -21},
      {"unknown database", [&] { return tdb_get(db + 100, "CUSTOMERS", 1, st, "@", rec, nullptr); }, -11},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_EQ(st[0], c.cond) << c.what;
  }
  tdbn_get(db, "CUSTOMERS", 1, st, "@", rec, 13, nullptr);
  EXPECT_EQ(st[1], 14);
  // A lock whose exchange fails reports the call; a server without
  // transactions (caps 0) takes no part in a begin, so nothing is sent.
  EXPECT_EQ(tdb_lock(db, "CUSTOMERS", 3, st), -1);
  EXPECT_EQ(st[5], 409);
  EXPECT_EQ(tdb_begin("", 1, st), 0);
  EXPECT_EQ(st[1], 10);
  EXPECT_EQ(st[2], 1);
  EXPECT_EQ(tdb_rollback(0, 3, st), 0);
  peer_done(peer);
}

TEST_F(Api, RecordsDecodedInEitherOrderAndCharset) {
  // CUSTOMERS is NO (D) then NAME (X 10): the reply's record follows the
  // status words after an alignment to 4.  The server is big-endian; the
  // client's text is TAVEK8, the server's ISO 8859-1 (TAVEK8 161 is 0xC0).
  SchemaBytes s = shop();
  s.big_endian = true;
  DbPeer peer("hello order=4321\nrecv\nreply w9=1 align=4 obj=" + s.hex() + "\n" +
              "recv\nreply align=4 then=\"00000005 C0424344454647484950\"\n"
              "recv\nreply align=4 then=\"FFFFFFFE 41424344454647484950\"\n"
              "recv\nreply w0=17 align=4 then=\"00000009 41414141414141414141\"\n"
              "expect 0005 0003 0006 0001 0001 01 0002 4000 00 0000000E FFFFFFFE C0424344454647484950\n"
              "reply w0=0\n");
  ASSERT_EQ(tdb_ctl(TDBCTL_SCSETID, CP_TAVEK8), 0);
  int32_t db = open_shop(peer);
  ASSERT_GT(db, 0);
  char rec[14];
  int32_t no;
  EXPECT_EQ(tdb_get(db, "CUSTOMERS", 2, st, "@", rec, nullptr), 0);
  std::memcpy(&no, rec, 4);
  EXPECT_EQ(no, 5);
  EXPECT_EQ(std::string(rec + 4, 10), "\xA1" "BCDEFGHIP");
  EXPECT_EQ(tdb_get(db, "CUSTOMERS", 2, st, "@", rec, nullptr), 0);
  std::memcpy(&no, rec, 4);
  EXPECT_EQ(no, -2);
  EXPECT_EQ(std::string(rec + 4, 10), "ABCDEFGHIP");
  // A refused get leaves the caller's record alone.
  EXPECT_EQ(tdb_get(db, "CUSTOMERS", 2, st, "@", rec, nullptr), 17);
  std::memcpy(&no, rec, 4);
  EXPECT_EQ(no, -2);
  std::memcpy(rec + 4, "\xA1" "BCDEFGHIP", 10);
  EXPECT_EQ(tdb_put(db, "CUSTOMERS", 1, st, "@", rec), 0);
  // The caller's record is unchanged by the conversions.
  EXPECT_EQ(std::string(rec + 4, 10), "\xA1" "BCDEFGHIP");
  peer_done(peer);
}

TEST_F(Api, CreateEraseAndPurge) {
  // Each call ends the maintenance open, and with it the connection: every
  // open starts a new one.
  std::string d = hex16(2);
  std::string open = "accept\nhello\n" + open_reply(test_schema(), 2);
  DbPeer peer(open + "expect 0200 0300 0B00 " + d + " 01 000000 01000000 00000000 01000000 00000000 00000000\n"
              "reply w0=0\n" +
              open + "expect 0200 0300 0200 " + d + " 01 0000\nreply w0=0\n" +
              open + "expect 0200 0300 0D00 " + d + " 02 000000\nreply w0=0\n" +
              open + "expect 0200 0300 0C00 " + d + " 01 000000 00000000 00000000 00000000 00000000 01000000\n"
              "reply w0=-92\n" + open);
  int32_t list[] = {1, 3};
  int32_t m = open_shop(peer, 13);
  ASSERT_GT(m, 0);
  EXPECT_EQ(tdb_create(m, 1, st, 2, list), 0);
  EXPECT_EQ(st[5], 411);
  // The maintenance open is over.
  EXPECT_EQ(tdb_info(m, nullptr, 103, st, buf), -1);
  EXPECT_EQ(st[0], -11);

  // A refused mode closes the maintenance open on the server first.
  m = open_shop(peer, 13);
  EXPECT_EQ(tdb_erase(m, 2, st, 0, nullptr), -1);
  EXPECT_EQ(st[0], -31);
  EXPECT_EQ(st[5], 412);
  EXPECT_EQ(tdb_info(m, nullptr, 103, st, buf), -1);

  m = open_shop(peer, 13);
  EXPECT_EQ(tdb_purge(m, 2, st, 0, nullptr), 0);
  m = open_shop(peer, 13);
  int32_t five = 5;
  EXPECT_EQ(tdb_erase(m, 1, st, 1, &five), -92);

  // Refusals that keep the open: a negative count, a set outside the
  // schema; and an open of another mode.
  m = open_shop(peer, 13);
  int32_t six = 6;
  EXPECT_EQ(tdb_create(m, 1, st, -1, nullptr), -1);
  EXPECT_EQ(st[0], -21);
  EXPECT_EQ(tdb_create(m, 1, st, 1, &six), -1);
  EXPECT_EQ(st[0], -21);
  EXPECT_EQ(tdb_info(m, nullptr, 103, st, buf), 0);
  EXPECT_EQ(tdb_create(m + 100, 1, st, 0, nullptr), -1);
  EXPECT_EQ(st[0], -11);
  EXPECT_EQ(tdb__close_context(m + 100), -1);
  EXPECT_EQ(tdb__close_context(m), 0);
  EXPECT_EQ(tdb__close_context(m), -1);
  peer_done(peer);
}

}  // namespace
