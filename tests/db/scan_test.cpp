// The client's scan contexts against the real zanddbd on 127.0.0.1 (both
// byte orders and character sets), the refusals made without traffic, and
// the distribution of hostile replies fed from memory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/api/tdbint.h"
#include "tests/support/dbpeer.h"
#include "tests/zanddbd/peer.h"

namespace {

// ROWS: X 10, D x 3 and I (5 elements, 24 bytes); LOCKED only class 1 reads.
std::string scans_schema() {
  // Field order fixes the element numbers the scans use: NAME is 0, V is 1 to 3 and N is 4. ROWS
  // is set 1 and LOCKED is set 2, so 3 is the first set number out of range.
  return "DATABASE SCANS\n"
         "MAINT-WORD " + kMaintHash + "\n"
         "PASSWORD 1 " + kSecretHash + "\n"
         "ITEM NAME X SIZE 10\n"
         "ITEM V D COUNT 3\n"
         "ITEM N I\n"
         "SET ROWS M READ 0 1 WRITE 0 1\n"
         "  FIELD NAME KEY\n"
         "  FIELD V\n"
         "  FIELD N\n"
         "SET LOCKED M READ 1 WRITE 1\n"
         "  FIELD NAME KEY\n";
}

#pragma pack(push, 1)
// Packing keeps the fields back to back as the record has them: v starts at offset 10 and n at 22.
// With normal alignment v would move to 12 and the size would grow to 28, which the assertion
// below would stop.
struct Row {
  char name[10];
  int32_t v[3];
  int16_t n;
};
#pragma pack(pop)
static_assert(sizeof(Row) == 24);

// Every field depends on i, so a wrong row or element shows in the values. Row 4 is "D-M\xDCLLER"
// padded with blanks to 10 bytes, v = {4, -40, 400} and n = 4.
Row make_row(int i) {
  Row r;
  std::string name = std::string(1, char('A' + i - 1)) + "-M\xDCLLER";  // ISO 8859-1 U umlaut
  name.resize(10, ' ');
  std::memcpy(r.name, name.data(), 10);
  r.v[0] = i;
  r.v[1] = -10 * i;
  r.v[2] = 100 * i;
  r.n = int16_t(i);
  return r;
}

// Copies the word instead of casting the pointer, because records of odd sizes leave later words
// unaligned. The value is read in the host's byte order.
int32_t word(const unsigned char *area, int n) {
  int32_t v;
  std::memcpy(&v, area + 4 * n, 4);
  return v;
}

class Scanning : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings file is named in the environment before a test opens a database, and settings_
    // keeps that in place for the whole test.
    settings_ = std::make_unique<ScopedEnv>(
        "ZANDREL_SETTINGS",
        home_.write("settings.ini", "[Database]\nChallengeKey = 0123456789ABCDEF FEDCBA9876543210\n"
                                    "ReceiveTimeout = 10000\n").c_str());
  }
  void TearDown() override {
    // The client ends before the server is stopped, and the server must then exit with status 0.
    tdb_exit();
    if (server_) {
      EXPECT_EQ(server_->stop(), 0) << server_->errors();
    }
  }
  // A server on a fresh folder with ROWS holding five rows; SCANS open in
  // mode 1 as class 1.
  int32_t serve(std::vector<std::string> options = {}) {
    // Each call builds a new folder and server, so a test may call this repeatedly. A negative
    // result tells the step that failed: -1 the server's start, -2 the maintenance open or the
    // creation of set 1, -3 the normal open, -4 a put.
    dir_ = std::make_unique<TempDir>();
    dir_->write("SCANS.zds", scans_schema());
    dir_->write("key", kTestKeyText);
    chmod(dir_->file("key").c_str(), 0600);
    options.push_back("--key-file");
    options.push_back(dir_->file("key"));
    if (server_) server_->stop();
    server_ = std::make_unique<DbServerProcess>(dir_->path());
    if (!server_->start(options)) return -1;
    std::string base = "127.0.0.1:" + std::to_string(server_->port()) + "/SCANS";
    int32_t m = tdb_open(base.c_str(), "maint", 13, st_);
    if (m < 0 || tdb_create(m, 1, st_, 0, nullptr) != 0) return -2;
    int32_t db = tdb_open(base.c_str(), "secret", 1, st_);
    if (db < 0) return -3;
    int32_t rows = 1;
    // The rows go in ascending order into an empty set, and the tests rely on row i getting record
    // number i.
    for (int i = 1; i <= 5; ++i) {
      Row r = make_row(i);
      if (tdb_put(db, &rows, 1, st_, "@", &r) != 0) return -4;
    }
    return db;
  }
  // Reads the connection's request counter. An equal value before and after a group of calls shows
  // that they sent no request.
  uint16_t requests(int32_t db) { return tdb__get_context(db)->conn->request_id; }

  // Members are destroyed in reverse order, so server_ goes before the folder it runs on, and
  // settings_ before home_, which holds the settings file.
  TempDir home_;
  std::unique_ptr<ScopedEnv> settings_;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<DbServerProcess> server_;
  int32_t st_[TDB_STATUS_WORDS];
};

TEST_F(Scanning, SerialStepsAndFetchesOnFourServers) {
  const char *configs[4][2] = {{"1234", "ISO8859/1"}, {"4321", "ISO8859/1"}, {"1234", "TAVEK8"}, {"4321", "TAVEK8"}};
  for (auto &cfg : configs) {
    SCOPED_TRACE(std::string(cfg[0]) + " " + cfg[1]);
    int32_t db = serve({"--byte-order", cfg[0], "--charset", cfg[1]});
    ASSERT_GT(db, 0) << server_->errors() << st_[0] << " " << st_[9];
    ASSERT_EQ(tdb_capabilities(db, 5), 1);
    // Elements 1..3 with bits 0 and 2: the first and the third D, 8 bytes.
    const unsigned char bits = 0x05;
    // Bits count from the context's first element, not from the record's: offset 1 with bits 0 and
    // 2 selects elements 1 and 3, that is v[0] and v[2].
    ScanContext *d = tdb_scan_new_context(db, 1, 1, 1, 3, &bits);
    ASSERT_NE(d, nullptr) << tdb__last_error.cls << " " << tdb__last_error.sub;
    EXPECT_EQ(d->size, 8);
    // Two records a step: 12 + 2 x (4 + 8) bytes.
    unsigned char area[36];
    std::memset(area, 0, sizeof area);
    std::vector<int32_t> got;
    int steps = 0;
    do {
      // The area starts with three words: a flag that is non-zero while more may follow, the
      // record count and the byte count of the records. Each record here is three words, its
      // number, v[0] and v[2], so record i starts at word 3 + 3 * i. Five rows at two a step need
      // at least three steps, and the step limit ends a scan that never reports its end.
      ASSERT_EQ(tdb_scan_seq(d, sizeof area, area), 0) << tdb__last_error.cls << " " << tdb__last_error.sub;
      ASSERT_EQ(word(area, 2), word(area, 1) * 12);
      for (int32_t i = 0; i < word(area, 1); ++i) {
        int32_t recno = word(area, 3 + 3 * i);
        EXPECT_EQ(word(area, 4 + 3 * i), recno);
        EXPECT_EQ(word(area, 5 + 3 * i), 100 * recno);
        got.push_back(recno);
      }
    } while (word(area, 0) != 0 && ++steps < 10);
    EXPECT_EQ(got, (std::vector<int32_t>{1, 2, 3, 4, 5}));

    // By number through two contexts in turn: the name (converted back to
    // the client's characters) and the I.
    const unsigned char one = 0x01;
    ScanContext *name = tdb_scan_new_context(db, 1, 1, 0, 1, &one);
    ScanContext *n = tdb_scan_new_context(db, 1, 1, 4, 1, &one);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(n, nullptr);
    ScanContext *both[2] = {name, n};
    unsigned char big[256];
    int32_t recnos[4] = {4, 2, 0, 77};
    // The area serves both ways: the wanted record numbers go in at its start, and the reply
    // overwrites them.
    std::memcpy(big, recnos, sizeof recnos);
    ASSERT_EQ(tdb_scan_rec(2, both, 4, sizeof big, big), 0) << tdb__last_error.cls << " " << tdb__last_error.sub;
    EXPECT_EQ(word(big, 0), 0);
    EXPECT_EQ(word(big, 1), 4);
    // Contexts alternate over the numbers: record 4 uses name (4 + 10 bytes), record 2 uses n (4 +
    // 2), and 0 and 77 leave just a zero word each, 28 bytes in all.
    EXPECT_EQ(word(big, 2), 4 + 10 + 4 + 2 + 4 + 4);
    Row four = make_row(4);
    EXPECT_EQ(word(big, 3), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(big + 16), 10), std::string(four.name, 10));
    int32_t second;
    int16_t qty;
    std::memcpy(&second, big + 26, 4);
    std::memcpy(&qty, big + 30, 2);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(qty, 2);
    // Record number 0 and a missing record carry no data.
    EXPECT_EQ(word(big + 32, 0), 0);
    EXPECT_EQ(word(big + 32, 1), 0);

    EXPECT_EQ(tdb_scan_del_context(d), 0);
    EXPECT_EQ(tdb_scan_del_context(name), 0);
    EXPECT_EQ(tdb_scan_del_context(n), 0);
    // Drops the client's connections before the next round replaces the server.
    tdb_exit();
  }
}

TEST_F(Scanning, RefusalsWithoutTraffic) {
  int32_t db = serve();
  ASSERT_GT(db, 0) << server_->errors() << st_[0] << " " << st_[9];
  const unsigned char one = 0x01;
  ScanContext *sc = tdb_scan_new_context(db, 1, 1, 4, 1, &one);
  ASSERT_NE(sc, nullptr);
  std::vector<ScanContext *> many(17, sc);
  unsigned char area[64] = {};
  uint16_t before = requests(db);
  // The calls run while this table is initialised, in the order written, so the loop below just
  // checks stored results and the last error is that of the final entry. Seventeen numbers need 68
  // bytes, more than the 64 of the area.
  struct Case {
    const char *what;
    int32_t result;
  } cases[] = {
      {"15-byte area", tdb_scan_seq(sc, 15, area)},
      {"17 contexts", tdb_scan_rec(17, many.data(), 1, sizeof area, area)},
      {"no context", tdb_scan_rec(0, many.data(), 1, sizeof area, area)},
      {"negative count", tdb_scan_rec(1, many.data(), -1, sizeof area, area)},
      {"more numbers than the area holds", tdb_scan_rec(1, many.data(), 17, sizeof area, area)},
      {"15-byte area by number", tdb_scan_rec(1, many.data(), 1, 15, area)},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.result, -1) << c.what;
  }
  EXPECT_EQ(tdb__last_error.cls, -21);
  // Unlike the table above, this one holds arguments, and the calls are made in the loop. ROWS has
  // five elements, so offset 4 with count 2 reaches one past the end.
  struct NewCase {
    const char *what;
    int32_t dbid, set, offs, cnt;
    const unsigned char *bitmap;
    int32_t cls;
  } news[] = {
      {"no bitmap", db, 1, 0, 1, nullptr, -21},
      {"unknown dbid", db + 5, 1, 0, 1, &one, -11},
      {"set 0", db, 0, 0, 1, &one, -21},
      {"set 3", db, 3, 0, 1, &one, -21},
      {"past the elements", db, 1, 4, 2, &one, -21},
      {"negative offset", db, 1, -1, 1, &one, -21},
  };
  for (const NewCase &c : news) {
    // Cleared each time so that a class left by the previous case cannot pass for this one's.
    tdb__last_error = {};
    EXPECT_EQ(tdb_scan_new_context(c.dbid, 1, c.set, c.offs, c.cnt, c.bitmap), nullptr) << c.what;
    EXPECT_EQ(tdb__last_error.cls, c.cls) << c.what;
  }
  EXPECT_EQ(requests(db), before);
  // The server's refusal becomes the last error with its sub-code.
  EXPECT_EQ(tdb_scan_new_context(db, 2, 1, 4, 1, &one), nullptr);
  EXPECT_EQ(tdb__last_error.cls, -21);
  EXPECT_EQ(tdb__last_error.sub, 0);
  EXPECT_EQ(tdb_scan_del_context(sc), 0);
}

TEST_F(Scanning, ServerWithoutScans) {
  int32_t db = serve({"--caps", "0x02"});
  ASSERT_GT(db, 0) << server_->errors() << st_[0] << " " << st_[9];
  EXPECT_EQ(tdb_capabilities(db, 5), 0);
  const unsigned char one = 0x01;
  uint16_t before = requests(db);
  EXPECT_EQ(tdb_scan_new_context(db, 1, 1, 4, 1, &one), nullptr);
  // The client refuses by itself, from the capabilities it already knows: -700 with -10 is the
  // text "Server does not have required capabilities".
  EXPECT_EQ(tdb__last_error.cls, -700);
  EXPECT_EQ(tdb__last_error.sub, -10);
  EXPECT_EQ(requests(db), before);
}

// ---- replies fed from memory ----

// A context of a D and an X 3 (7 bytes).
ScanContext memory_context() {
  ScanContext sc;
  sc.elements = {{'D', 4}, {'X', 3}};
  sc.size = 7;
  return sc;
}

// Distributes a reply body (after id, status and scan status) into an
// area of `size` bytes; returns the result and the area.
int32_t unpack(const std::string &words_and_records, uint32_t size, std::vector<unsigned char> *area,
               int32_t *sub) {
  // The first 8 zero bytes are taken off below, as the caller of tdb__scan_unpack would have read
  // them. The next 4 stay in the buffer, ahead of the header words.
  std::string body = std::string(8, '\0') + std::string(4, '\0') + words_and_records;
  Buffer *buf = Buffer_New();
  Buffer_SetRemoteOrder(buf, BUFFER_LITTLE_ENDIAN);
  unsigned char *block = Buffer_RecvPrepare(buf, uint32_t(body.size()));
  std::memcpy(block, body.data(), body.size());
  const unsigned char *skip;
  Buffer_Take(buf, &skip, 8);
  // The fill byte makes any part of the area that was not written recognisable.
  area->assign(size, 0xEE);
  ScanContext sc = memory_context();
  ScanContext *ctx = &sc;
  tdb__last_error = {};
  int32_t r = tdb__scan_unpack(buf, area->data(), size, 1, &ctx);
  *sub = tdb__last_error.sub;
  Buffer_Release(buf);
  return r;
}

std::string w32(int32_t v) { return le32(v); }

TEST(ScanUnpack, TheReplyMustFitTheAreaAndUseItsBytesExactly) {
  // A full record is 4 + 7 = 11 bytes and a number 0 stands alone in 4, so the three take 11 + 4 +
  // 11 = 26. With the header an area of 38 bytes just fits and one of 37 is refused.
  std::string rec1 = w32(1) + w32(-5) + "abc", zero = w32(0), rec3 = w32(3) + w32(7) + "xyz";
  struct Case {
    const char *what;
    std::string reply;
    uint32_t size;
    int32_t result, sub;
  } cases[] = {
      {"two records and a number 0", w32(4) + w32(3) + w32(26) + rec1 + zero + rec3, 12 + 26, 0, 0},
      {"byte count past the area", w32(4) + w32(3) + w32(26) + rec1 + zero + rec3, 12 + 25, -1, -4},
      {"byte count above the records", w32(4) + w32(3) + w32(27) + rec1 + zero + rec3 + "?", 100, -1, -4},
      {"bytes left over", w32(4) + w32(3) + w32(26) + rec1 + zero + rec3 + "????", 100, -1, -4},
      {"bytes missing", w32(4) + w32(3) + w32(26) + rec1 + zero, 100, -1, -4},
      {"byte count below the records", w32(4) + w32(3) + w32(20) + rec1 + zero + rec3, 100, -1, -4},
      {"count above the records", w32(4) + w32(9) + w32(26) + rec1 + zero + rec3, 100, -1, -4},
      {"negative count", w32(4) + w32(-1) + w32(0), 100, -1, -4},
      {"negative byte count", w32(4) + w32(1) + w32(-4) + zero, 100, -1, -4},
      {"huge count", w32(4) + w32(0x7FFFFFFF) + w32(4) + zero, 100, -1, -4},
      {"words cut short", w32(4) + w32(3), 100, -1, -8},
      {"no records", w32(0) + w32(0) + w32(0), 12, 0, 0},
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> area;
    int32_t sub = 0;
    EXPECT_EQ(unpack(c.reply, c.size, &area, &sub), c.result) << c.what;
    // Sub-code -4 marks counts that disagree with the records or the area, and -8 a reply that
    // ends within its header words.
    if (c.result != 0) {
      EXPECT_EQ(sub, c.sub) << c.what;
    }
  }
  std::vector<unsigned char> area;
  int32_t sub;
  // Of the 40 bytes, 38 are written and the last two must keep the fill. Comparing the header with
  // w32 words expects a little-endian host.
  ASSERT_EQ(unpack(w32(4) + w32(3) + w32(26) + rec1 + zero + rec3, 40, &area, &sub), 0);
  std::string got(area.begin(), area.end());
  EXPECT_EQ(got, w32(4) + w32(3) + w32(26) + rec1 + zero + rec3 + std::string(2, '\xEE'));
}

}  // namespace
