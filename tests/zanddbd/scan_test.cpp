// Scans on zanddbd run for real: contexts over selected elements, serial
// steps in blocks that fit the caller's area, records fetched by number
// through several contexts, the refusals, and the scans that go with their
// open.  The wire bytes are built and read by the test's own code.
#include <gtest/gtest.h>

#include "tests/zanddbd/fixture.h"

namespace {

// ROWS: X 10, D x 3 and I, 5 elements; EMPTY is never created.
std::string scans_schema() {
  return "DATABASE SCANS\n"
         "MAINT-WORD " + kMaintHash + "\n"
         "ITEM NAME X SIZE 10\n"
         "ITEM V D COUNT 3\n"
         "ITEM N I\n"
         "SET ROWS M READ 0 WRITE 0\n"
         "  FIELD NAME KEY\n"
         "  FIELD V\n"
         "  FIELD N\n"
         "SET EMPTY M READ 0 WRITE 0\n"
         "  FIELD NAME KEY\n";
}
enum { kRows = 1, kEmpty = 2, kRowLen = 24 };

std::string row(int i, bool big) {
  return text(std::string(1, char('A' + i - 1)) + "-ROW", 10) + le32(i, big) + le32(10 * i, big) +
         le32(100 * i, big) + le16(int16_t(i), big);
}

// A scan reply: the scan status, and for status 0 what follows it.
struct ScanReply {
  int status = -1;  // the reply's status (2: not decoded)
  int32_t scan = -1, sub = 0;
  std::string text;
  uint32_t handle = 0;
  std::string padding;
  int32_t next = -1, count = -1, bytes = -1;
  std::string data;
  size_t left = 0;
};

class Scans : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    dir_.write("SCANS.zds", scans_schema());
  }
  // Starts the server, creates ROWS (not EMPTY), puts five rows and opens
  // SCANS in mode 1.
  int rows(WireClient &c, std::vector<std::string> extra = {}) {
    if (!start(std::move(extra)) || !c.connect_and_start(server_->port())) return -1;
    Words m = c.open("SCANS", "maint", 13);
    if (m.w[0] != 0 || c.maintain(11, m.w[9], 1, {1, 0}).w[0] != 0) return -1;
    Words w = c.open("SCANS", "", 1);
    if (w.w[0] != 0) return -1;
    for (int i = 1; i <= 5; ++i)
      if (c.put(w.w[9], kRows, row(i, c.big())).w[0] != 0) return -1;
    return w.w[9];
  }
  static ScanReply call(WireClient &c, const Bytes &req, bool data) {
    ScanReply s;
    Reading r = c.call(req, &s.status);
    if (s.status != 0) {
      if (s.status == 2) s.text = r.cs();
      return s;
    }
    s.scan = r.i32();
    if (s.scan != 0) {
      s.sub = r.i32();
      s.text = r.cs();
    } else if (data) {
      s.padding = r.raw(4);
      s.next = r.i32();
      s.count = r.i32();
      s.bytes = r.i32();
      s.data = r.raw(size_t(s.bytes > 0 ? s.bytes : 0));
    } else if (!r.left()) {
    } else {
      s.handle = uint32_t(r.i32());
    }
    s.left = r.left();
    return s;
  }
  static Bytes new_request(WireClient &c, int db, int set, int size, int offs, int count, const std::string &bitmap,
                           int mode = 1) {
    return c.request(1, 5).u16(uint16_t(db)).u16(uint16_t(mode)).u16(uint16_t(set)).u16(uint16_t(size))
        .u16(uint16_t(offs)).u16(uint16_t(count)).raw(bitmap);
  }
  static ScanReply open_scan(WireClient &c, int db, int set, int size, int offs, int count, const std::string &bitmap,
                             int mode = 1) {
    return call(c, new_request(c, db, set, size, offs, count, bitmap, mode), false);
  }
  static ScanReply seq(WireClient &c, uint32_t h, uint32_t area, int32_t next) {
    return call(c, c.request(3, 5).u32(h).u32(area).u32(uint32_t(next)), true);
  }
  static ScanReply by_number(WireClient &c, const std::vector<uint32_t> &handles, uint32_t area,
                             const std::vector<int32_t> &recnos) {
    Bytes b = c.request(4, 5).u16(uint16_t(handles.size()));
    for (uint32_t h : handles) b.u32(h);
    b.u32(area).u32(uint32_t(recnos.size()));
    for (int32_t r : recnos) b.u32(uint32_t(r));
    return call(c, b, true);
  }
};

TEST_F(Scans, SerialStepsInBlocksInBothOrders) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "4321" : "1234");
    dir_.write("zanddbd.sqlite", "");
    ::unlink(dir_.file("zanddbd.sqlite").c_str());
    WireClient c;
    int db = rows(c, {"--byte-order", big ? "4321" : "1234"});
    ASSERT_GT(db, 0) << server_->errors();
    EXPECT_EQ(c.caps() & 0x10, 0x10u);
    // Elements 1..3 (the three D), bits 0 and 2: the first and third D.
    ScanReply h = open_scan(c, db, kRows, 8, 1, 3, "\x05");
    ASSERT_EQ(h.status, 0);
    ASSERT_EQ(h.scan, 0) << h.text;
    EXPECT_NE(h.handle, 0u);
    EXPECT_EQ(h.left, 0u);
    // Room for two records of 4 + 8 bytes after the three words.
    std::vector<int32_t> seen;
    int32_t next = 0;
    int steps = 0;
    do {
      ScanReply s = seq(c, h.handle, 12 + 2 * 12, next);
      ASSERT_EQ(s.status, 0);
      ASSERT_EQ(s.scan, 0) << s.text;
      EXPECT_EQ(s.padding, std::string(4, '\0'));
      EXPECT_EQ(s.left, 0u);
      ASSERT_EQ(s.bytes, s.count * 12);
      Reading d(s.data, big);
      for (int32_t i = 0; i < s.count; ++i) {
        int32_t recno = d.i32();
        seen.push_back(recno);
        EXPECT_EQ(d.i32(), recno);
        EXPECT_EQ(d.i32(), 100 * recno);
      }
      EXPECT_EQ(s.next, s.count == 2 && seen.back() < 5 ? seen.back() + 1 : 0);
      next = s.next;
      ++steps;
    } while (next != 0 && steps < 10);
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(steps, 3);
    // A start past the last record returns nothing; a negative one starts at 1.
    ScanReply past = seq(c, h.handle, 1000, 6);
    EXPECT_EQ(past.scan, 0);
    EXPECT_EQ(past.count, 0);
    EXPECT_EQ(past.next, 0);
    EXPECT_EQ(past.bytes, 0);
    ScanReply all = seq(c, h.handle, 1000, -7);
    EXPECT_EQ(all.count, 5);
    EXPECT_EQ(all.next, 0);
    // An area without room for one record is refused.
    ScanReply tight = seq(c, h.handle, 12 + 12 - 1, 1);
    ASSERT_EQ(tight.status, 0);
    EXPECT_EQ(tight.scan, -21);
    EXPECT_EQ(tight.sub, 0);
    EXPECT_FALSE(tight.text.empty());
    EXPECT_EQ(tight.left, 0u);
    // Text comes as stored, numbers in the wire's order.
    ScanReply names = open_scan(c, db, kRows, 12, 0, 5, "\x11");
    ASSERT_EQ(names.scan, 0) << names.text;
    ScanReply n = seq(c, names.handle, 12 + 16, 4);
    ASSERT_EQ(n.count, 1);
    EXPECT_EQ(n.data, le32(4, big) + text("D-ROW", 10) + le16(4, big));
    EXPECT_EQ(n.next, 5);
    EXPECT_EQ(server_->stop(), 0);
    created_ = false;
  }
}

TEST_F(Scans, RecordsByNumberThroughContextsInTurn) {
  WireClient c;
  int db = rows(c);
  ASSERT_GT(db, 0) << server_->errors();
  ScanReply qty = open_scan(c, db, kRows, 2, 4, 1, "\x01");
  ScanReply name = open_scan(c, db, kRows, 10, 0, 1, "\x01");
  ASSERT_EQ(qty.scan, 0) << qty.text;
  ASSERT_EQ(name.scan, 0) << name.text;
  // Record 0 and a record that does not exist come back as number 0 alone.
  std::vector<int32_t> recnos = {1, 2, 0, 99, 3, 3};
  std::string want = le32(1) + le16(1) + le32(2) + text("B-ROW", 10) + le32(0) + le32(0) + le32(3) + le16(3) +
                     le32(3) + text("C-ROW", 10);
  ScanReply r = by_number(c, {qty.handle, name.handle}, uint32_t(12 + want.size()), recnos);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.scan, 0) << r.text;
  EXPECT_EQ(r.padding, std::string(4, '\0'));
  EXPECT_EQ(r.next, 0);
  EXPECT_EQ(r.count, 6);
  EXPECT_EQ(r.bytes, int32_t(want.size()));
  EXPECT_EQ(r.data, want);
  // Unless every record fits, nothing is returned.
  ScanReply tight = by_number(c, {qty.handle, name.handle}, uint32_t(12 + want.size() - 1), recnos);
  EXPECT_EQ(tight.scan, -21);
  EXPECT_EQ(tight.left, 0u);
  // A deleted record is gone from both kinds of scan.
  std::string rec;
  ASSERT_EQ(c.get(db, kRows, 4, kRowLen, &rec, 2).w[0], 0);
  ASSERT_EQ(c.remove(db, kRows).w[0], 0);
  ScanReply gone = by_number(c, {qty.handle}, 100, {2, 4});
  EXPECT_EQ(gone.data, le32(0) + le32(4) + le16(4));
  ScanReply serial = seq(c, qty.handle, 1000, 1);
  EXPECT_EQ(serial.count, 4);
  EXPECT_EQ(serial.data.substr(6, 4), le32(3));
  // No selection at all: record numbers only.
  ScanReply none = open_scan(c, db, kRows, 0, 0, 0, "");
  ASSERT_EQ(none.scan, 0) << none.text;
  EXPECT_EQ(seq(c, none.handle, 16, 0).data, le32(1));
}

TEST_F(Scans, RefusalsAndUndecodableRequests) {
  WireClient c;
  int db = rows(c);
  ASSERT_GT(db, 0) << server_->errors();
  struct Refused {
    const char *what;
    int set, size, offs, count;
    std::string bitmap;
    int mode;
    int32_t scan;
  } refused[] = {
      {"mode 2", kRows, 8, 1, 3, "\x05", 2, -21},
      {"selection past the elements", kRows, 8, 3, 3, "\x05", 1, -21},
      {"selected size differs", kRows, 12, 1, 3, "\x05", 1, -21},
      {"bitmap of two bytes for three elements", kRows, 8, 1, 3, std::string("\x05\0", 2), 1, -21},
      {"no bitmap for three elements", kRows, 0, 1, 3, "", 1, -21},
      {"set not created", kEmpty, 10, 0, 1, "\x01", 1, 80},
  };
  for (const Refused &r : refused) {
    ScanReply s = open_scan(c, db, r.set, r.size, r.offs, r.count, r.bitmap, r.mode);
    EXPECT_EQ(s.status, 0) << r.what;
    EXPECT_EQ(s.scan, r.scan) << r.what;
    EXPECT_EQ(s.sub, 0) << r.what;
    EXPECT_FALSE(s.text.empty()) << r.what;
    EXPECT_EQ(s.left, 0u) << r.what;
  }
  // A set the open's class may not read (SHOP's SECRET needs class 2).
  WireClient shopper;
  int sdb = shop(shopper);
  ASSERT_GT(sdb, 0);
  EXPECT_EQ(open_scan(shopper, sdb, kSecret, 4, 0, 1, "\x01").scan, -21);
  EXPECT_EQ(open_scan(shopper, sdb, kOrders, 4, 0, 1, "\x01").scan, 0);

  ScanReply h = open_scan(c, db, kRows, 2, 4, 1, "\x01");
  ASSERT_EQ(h.scan, 0);
  // What the session does not hold or the set does not have: a scan
  // status; a request that does not decode: status 2.
  struct Bad {
    const char *what;
    Bytes req;
    int32_t scan;  // 0: answered with status 2
  } bad[] = {
      {"foreign rdbid", new_request(c, 9, kRows, 2, 4, 1, "\x01"), -11},
      {"set 0", new_request(c, db, 0, 2, 4, 1, "\x01"), -21},
      {"set 3", new_request(c, db, 3, 2, 4, 1, "\x01"), -21},
      {"short new", c.request(1, 5).u16(uint16_t(db)).u16(1), 0},
      {"foreign handle in a step", c.request(3, 5).u32(h.handle + 100).u32(100).u32(0), -21},
      {"trailing byte in a step", c.request(3, 5).u32(h.handle).u32(100).u32(0).u8(0), 0},
      {"foreign handle by number", c.request(4, 5).u16(1).u32(h.handle + 100).u32(100).u32(1).u32(1), -21},
      {"no handles", c.request(4, 5).u16(0).u32(100).u32(0), -21},
      {"17 handles", [&] {
         Bytes b = c.request(4, 5).u16(17);
         for (int i = 0; i < 17; ++i) b.u32(h.handle);
         return b.u32(100).u32(0);
       }(), -21},
      {"fewer numbers than counted", c.request(4, 5).u16(1).u32(h.handle).u32(100).u32(3).u32(1), 0},
      {"more handles counted than sent", c.request(4, 5).u16(0xffff).u32(h.handle).u32(100).u32(1).u32(1), 0},
      {"foreign handle deleted", c.request(2, 5).u32(h.handle + 100), -21},
      {"unknown scan code", c.request(9, 5).u32(h.handle), 0},
  };
  for (const Bad &b : bad) {
    ScanReply s = call(c, b.req, false);
    EXPECT_EQ(s.status, b.scan ? 0 : 2) << b.what;
    if (b.scan) {
      EXPECT_EQ(s.scan, b.scan) << b.what;
    }
    EXPECT_FALSE(s.text.empty()) << b.what;
  }
  // The session and its scan are intact.
  EXPECT_EQ(by_number(c, {h.handle}, 100, {1}).data, le32(1) + le16(1));
  // Deleted, the handle is gone.
  EXPECT_EQ(call(c, c.request(2, 5).u32(h.handle), false).scan, 0);
  EXPECT_EQ(call(c, c.request(2, 5).u32(h.handle), false).scan, -21);
}

TEST_F(Scans, ScansGoWithTheirOpenAndAreBounded) {
  WireClient c;
  int db = rows(c);
  ASSERT_GT(db, 0) << server_->errors();
  std::vector<uint32_t> handles;
  for (int i = 0; i < 64; ++i) {
    ScanReply s = open_scan(c, db, kRows, 2, 4, 1, "\x01");
    ASSERT_EQ(s.scan, 0) << i;
    handles.push_back(s.handle);
  }
  EXPECT_EQ(open_scan(c, db, kRows, 2, 4, 1, "\x01").scan, -21);
  EXPECT_EQ(call(c, c.request(2, 5).u32(handles[10]), false).scan, 0);
  ScanReply again = open_scan(c, db, kRows, 2, 4, 1, "\x01");
  EXPECT_EQ(again.scan, 0);
  // Closing the open drops its scans, even when its rdbid comes back.
  ASSERT_EQ(c.close_db(db, 1).w[0], 0);
  EXPECT_EQ(seq(c, again.handle, 100, 0).scan, -21);
  Words w = c.open("SCANS", "", 1);
  ASSERT_EQ(w.w[0], 0);
  EXPECT_EQ(w.w[9], db);
  EXPECT_EQ(seq(c, handles[0], 100, 0).scan, -21);
  EXPECT_EQ(open_scan(c, w.w[9], kRows, 2, 4, 1, "\x01").scan, 0);
}

TEST_F(Scans, NotOfferedWithoutTheCapability) {
  WireClient c;
  int db = rows(c, {"--caps", "0x02"});
  ASSERT_GT(db, 0) << server_->errors();
  EXPECT_EQ(c.caps(), 0x0Au);
  ScanReply s = open_scan(c, db, kRows, 2, 4, 1, "\x01");
  EXPECT_EQ(s.status, 2);
  EXPECT_NE(s.text.find("scans"), std::string::npos);
}

}  // namespace
