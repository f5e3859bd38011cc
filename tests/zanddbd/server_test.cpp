// zanddbd run for real on 127.0.0.1: the start-up answer, record calls in
// both byte orders and character sets, hostile input while another client
// is served, logons, the command line, and durability under kill -9.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

#include "common/dbproto.h"
#include "tests/zanddbd/fixture.h"

using Server = ServerFixture;

TEST_F(Server, StartupAnswer) {
  for (bool big : {false, true}) {
    for (const char *cs : {"ISO8859/1", "TAVEK8"}) {
      TempDir d;
      shop_folder(d);
      DbServerProcess p(d.path());
      ASSERT_TRUE(p.start({"--byte-order", big ? "4321" : "1234", "--charset", cs, "--max-message", "65536"}))
          << p.errors();
      WireClient c;
      ASSERT_TRUE(c.connect_and_start(p.port()));
      EXPECT_EQ(c.revision(), 1);
      EXPECT_EQ(c.big(), big);
      EXPECT_EQ(c.platform(), "LINUX");
      EXPECT_EQ(c.charset(), cs);
      EXPECT_EQ(c.caps(), 0x1Au);  // transactions, logons expected (--auth optional), scans
      EXPECT_EQ(c.suggested(), 32768u);
      EXPECT_EQ(c.maximum(), 65536u);
      ASSERT_EQ(c.challenge().size(), 32u);
      EXPECT_EQ(c.challenge().find_first_not_of("0123456789abcdef"), std::string::npos);
      WireClient other;
      ASSERT_TRUE(other.connect_and_start(p.port()));
      EXPECT_NE(other.challenge(), c.challenge());
      EXPECT_EQ(p.stop(), 0);
    }
  }
  // Without logons that capability is off; transactions and scans may be
  // switched off.
  ASSERT_TRUE(start({"--auth", "none", "--caps", "0x12"}));
  WireClient c;
  ASSERT_TRUE(c.connect_and_start(server_->port()));
  EXPECT_EQ(c.caps(), 0x12u);
  server_->stop();
  ASSERT_TRUE(start({"--caps", "0"}));
  WireClient d;
  ASSERT_TRUE(d.connect_and_start(server_->port()));
  EXPECT_EQ(d.caps(), 0x08u);
}

TEST_F(Server, RecordCallsInBothOrdersAndCharsets) {
  for (bool big : {false, true}) {
    for (const char *cs : {"ISO8859/1", "TAVEK8"}) {
      SCOPED_TRACE(std::string(big ? "4321 " : "1234 ") + cs);
      TempDir d;
      shop_folder(d);
      DbServerProcess p(d.path());
      ASSERT_TRUE(p.start({"--byte-order", big ? "4321" : "1234", "--charset", cs, "--key-file", d.file("key")}));
      WireClient c;
      ASSERT_TRUE(c.connect_and_start(p.port()));
      ASSERT_TRUE(c.create_shop());
      std::string schema;
      Words w = c.open("SHOP", "secret", 1, &schema);
      ASSERT_EQ(w.w[0], 0);
      EXPECT_EQ(w.mask, 0x02DF);
      int db = w.w[9];
      EXPECT_EQ(db, 1);
      Reading obj(schema, big);
      EXPECT_EQ(obj.i32(), 0x600);
      EXPECT_EQ(obj.i32(), 9);
      std::string smith = customer(1, "SMITH", "BERN", big);
      w = c.put(db, kCustomers, smith);
      EXPECT_EQ(w.w[0], 0);
      EXPECT_EQ(w.w[1], kCustLen);
      EXPECT_EQ(w.w[3], 1);
      EXPECT_EQ(w.w[6], kCustLen);
      EXPECT_EQ(c.put(db, kCustomers, customer(2, "JONES", "ZUG", big)).w[0], 0);
      EXPECT_EQ(c.put(db, kOrders, order(7, 1, "BOLT", -3, 2.25, 0.5f, big)).w[0], 0);
      std::string rec;
      w = c.get(db, kCustomers, 7, kCustLen, &rec, 0, le32(1, big));
      EXPECT_EQ(w.w[0], 0);
      EXPECT_EQ(rec, smith);
      // The numbers were stored as numbers: a key given in the wire's order finds them.
      w = c.find(db, kOrders, 1, kCustNo, le32(1, big), true);
      EXPECT_EQ(w.w[0], 0);
      EXPECT_EQ(w.mask, 0x02DF | 0x20);
      EXPECT_EQ(w.w[5], 1);
      w = c.get(db, kOrders, 5, kOrderLen, &rec);
      EXPECT_EQ(rec, order(7, 1, "BOLT", -3, 2.25, 0.5f, big));
      EXPECT_EQ(c.update(db, kOrders, order(7, 1, "BOLT", 4, 2.25, 0.5f, big)).w[0], 0);
      EXPECT_EQ(c.put(db, kOrders, order(8, 2, "NUT", 1, 1.0, 1.0f, big)).w[0], 0);
      EXPECT_EQ(c.remove(db, kOrders).w[0], 0);  // a delete carries no record to turn
      EXPECT_EQ(c.get(db, kOrders, 1, kOrderLen, &rec).w[0], 17);
      w = c.find(db, kCustomers, 1, kNameNo, "JON", false);
      EXPECT_EQ(w.w[0], 0);
      EXPECT_EQ(w.w[5], 1);
      EXPECT_EQ(c.get(db, kCustomers, 5, kCustLen, &rec).w[0], 0);
      EXPECT_EQ(rec, customer(2, "JONES", "ZUG", big));
      EXPECT_EQ(c.remove(db, kCustomers).w[0], 0);
      EXPECT_EQ(c.get(db, kCustomers, 4, kCustLen, &rec, 2).w[0], 17);
      // Information 202: name, type, record length, entries, capacity.
      Reading rest("", big);
      w = c.sw(c.request(3).u16(uint16_t(db)).u16(kOrders).u16(202), &rest);
      EXPECT_EQ(w.w[0], 0);
      EXPECT_EQ(rest.raw(16), "ORDERS          ");
      EXPECT_EQ(rest.u8(), 'D');
      EXPECT_EQ(rest.u16(), kOrderLen);
      EXPECT_EQ(rest.i32(), 1);
      EXPECT_EQ(rest.i32(), 2147483647);
      EXPECT_EQ(rest.left(), 0u);
      EXPECT_EQ(c.close_db(db, 1).w[0], 0);
      EXPECT_EQ(c.close_db(db, 1).w[0], -11);
      EXPECT_EQ(p.stop(), 0);
    }
  }
}

TEST_F(Server, ExactRequestBytes) {
  // The byte layouts of a find on an "I" item and of a put, as the client
  // library sends them, are answered.
  ASSERT_TRUE(start());
  WireClient c;
  int db = shop(c);
  ASSERT_GT(db, 0);
  Bytes find = c.request(7).u16(uint16_t(db)).u16(kOrders).u8(1).u16(kQty).align(4).u32(2).u16(7);
  ASSERT_EQ(find.size(), 22u);
  EXPECT_EQ(find.str().substr(13), std::string("\0\0\0\2\0\0\0\7\0", 9));
  EXPECT_EQ(c.sw(find).w[0], -52);  // QTY is no search item
  Bytes put = c.request(6).u16(uint16_t(db)).u16(kCustomers).u8(1).cs("@").align(4).u32(kCustLen)
                  .raw(customer(5, "X", "Y"));
  EXPECT_EQ(put.str().substr(11, 9), std::string("\2\0\x40\0\0\x16\0\0\0", 9));
  EXPECT_EQ(c.sw(put).w[0], 0);
}

TEST_F(Server, HostileInputWhileAnotherIsServed) {
  ASSERT_TRUE(start());
  WireClient good;
  int gdb = shop(good);
  ASSERT_GT(gdb, 0);
  ASSERT_EQ(good.put(gdb, kCustomers, customer(1, "SMITH", "BERN")).w[0], 0);
  auto good_still_served = [&] {
    std::string rec;
    return good.get(gdb, kCustomers, 7, kCustLen, &rec, 0, le32(1)).w[0] == 0 && rec == customer(1, "SMITH", "BERN");
  };

  // Start-up records that are refused with status 2 and a close.
  WireClient probe;
  struct Startup {
    const char *what;
    std::string record;
  } startups[] = {
      {"magic", probe.startup_record("u", "ZD.DBSRX")},
      {"revision", probe.startup_record("u", "ZD.DBSRV", 0x0100)},
      {"order", probe.startup_record("u", "ZD.DBSRV", 1, 1235)},
      {"trailing", probe.startup_record() + "x"},
      {"string without NUL", probe.startup_record().substr(0, probe.startup_record().size() - 1) + "x"},
      {"short", std::string("ZD.DB")},
      {"long", probe.startup_record(std::string(600, 'a'))},
  };
  for (const Startup &s : startups) {
    WireClient c;
    ASSERT_TRUE(c.connect(server_->port()));
    ASSERT_TRUE(c.send_message(s.record));
    std::string body;
    ASSERT_TRUE(c.receive(&body)) << s.what;
    Reading r(body, true);
    EXPECT_EQ(r.u16(), 0) << s.what;
    EXPECT_EQ(r.u16(), 2) << s.what;
    EXPECT_FALSE(r.cs().empty()) << s.what;
    EXPECT_TRUE(c.closed_by_server()) << s.what;
    EXPECT_TRUE(good_still_served()) << s.what;
  }

  // Requests that do not decode are answered with status 2; those that
  // decode but name what the session does not hold or the schema does not
  // have get their condition in the status words.  The session goes on.
  WireClient c;
  int db = shop(c);
  ASSERT_GT(db, 0);
  uint16_t d = uint16_t(db);
  struct Bad {
    const char *what;
    Bytes req;
    int32_t cond;  // 0: answered with status 2
  } bad[] = {
      {"unknown class", c.request(1, 9), 0},
      {"scan class", c.request(1, 5), 0},
      {"unknown code", c.request(99), 0},
      {"trailing byte", c.request(2).u16(d).u8(4).u16(0).u8(0), 0},
      {"foreign rdbid", c.request(8).u16(7).u16(1).u8(1).cs("@").u32(kCustLen), -11},
      {"set 0", c.request(8).u16(d).u16(0).u8(1).cs("@").u32(kCustLen), -21},
      {"set 5", c.request(8).u16(d).u16(5).u8(1).cs("@").u32(kCustLen), -21},
      {"string without NUL", c.request(8).u16(d).u16(1).u8(1).u16(2).raw("@@").u32(kCustLen), 0},
      {"string of length 0", c.request(8).u16(d).u16(1).u8(1).u16(0).u32(kCustLen), 0},
      {"string past the end", c.request(1).u16(300).raw("SHOP"), 0},
      {"record past the end", c.request(6).u16(d).u16(1).u8(1).cs("@").align(4).u32(100).raw("abc"), 0},
      {"item out of range", c.request(7).u16(d).u16(1).u8(1).u16(12).align(4).u32(4).u32(0), -21},
      {"item 999", c.request(7).u16(d).u16(1).u8(1).u16(999).align(4).u32(4).u32(0), -21},
      {"value of another size", c.request(7).u16(d).u16(3).u8(1).u16(kCustNo).align(4).u32(2).u16(1), -21},
      {"key words disagree", c.request(7).u16(d).u16(1).u8(1).u16(kNameNo).align(4).u32(9).u32(1).raw("S"), 0},
      {"key not fitting", c.request(7).u16(d).u16(1).u8(1).u16(kNameNo).align(4).u32(16).u32(12)
                               .raw("SMITH     ab"), -21},
      {"get key of another size", c.request(8).u16(d).u16(1).u8(7).cs("@").u32(kCustLen).align(4).u32(2).u16(1),
       -21},
      {"flags of another count", c.request(11).u16(d).u8(1).align(4).u32(1), -21},
      {"no padding", c.request(12).u16(d).u8(1), 0},
      {"close set out of range", c.request(2).u16(d).u8(3).u16(9), -21},
      {"close mode 1 naming a set", c.request(2).u16(d).u8(1).u16(1), -21},
      {"lock set out of range", c.lock_request(db, 4, 9), -21},
      {"header only", c.request(6), 0},
  };
  for (const Bad &b : bad) {
    int st;
    Reading r = c.call(b.req, &st);
    if (b.cond == 0) {
      EXPECT_EQ(st, 2) << b.what;
      EXPECT_FALSE(r.cs().empty()) << b.what;
      EXPECT_EQ(r.left(), 0u) << b.what;
    } else {
      EXPECT_EQ(st, 0) << b.what;
      EXPECT_EQ(WireClient::words(r).w[0], b.cond) << b.what;
    }
    EXPECT_TRUE(good_still_served()) << b.what;
  }
  // The session is intact afterwards.
  std::string rec;
  EXPECT_EQ(c.get(db, kCustomers, 7, kCustLen, &rec, 0, le32(1)).w[0], 0);

  // Frames that end the session.
  struct Frame {
    const char *what;
    std::string bytes;
  } frames[] = {
      {"zero length", std::string("\0\0\0\0", 4)},
      {"over-long length", std::string("\x7f\xff\xff\xff", 4)},
      {"body shorter than a header", std::string("\0\0\0\3abc", 7)},
  };
  for (const Frame &f : frames) {
    WireClient x;
    ASSERT_GT(shop(x), 0);
    ASSERT_TRUE(x.send_raw(f.bytes));
    EXPECT_TRUE(x.closed_by_server()) << f.what;
    EXPECT_TRUE(good_still_served()) << f.what;
  }
  // A peer that sends half a message and stops holds up no one.
  WireClient stalled;
  ASSERT_TRUE(stalled.connect_and_start(server_->port()));
  ASSERT_TRUE(stalled.send_raw(std::string("\0\0\0\x40\0\1", 6)));
  EXPECT_TRUE(good_still_served());
  EXPECT_EQ(server_->stop(), 0);
}

namespace {

// One more client's start-up is refused (status 2) and it is closed.
void expect_no_more_sessions(int port) {
  WireClient c;
  ASSERT_TRUE(c.connect(port));
  ASSERT_TRUE(c.send_message(c.startup_record()));
  std::string body;
  ASSERT_TRUE(c.receive(&body));
  Reading r(body, true);
  EXPECT_EQ(r.u16(), 0);
  EXPECT_EQ(r.u16(), 2);
  EXPECT_EQ(r.cs(), "zanddbd: no more sessions");
  EXPECT_TRUE(c.closed_by_server());
}

}  // namespace

TEST_F(Server, SessionLimit) {
  ASSERT_TRUE(start({"--max-sessions", "2"}));
  WireClient a, b;
  ASSERT_TRUE(a.connect_and_start(server_->port()));
  ASSERT_TRUE(b.connect_and_start(server_->port()));
  expect_no_more_sessions(server_->port());
  a.close();
  // Once a session has gone there is room again (the close may take a moment).
  bool served = false;
  for (int i = 0; i < 200 && !served; ++i) {
    WireClient d;
    served = d.connect_and_start(server_->port());
    if (!served) usleep(5000);
  }
  EXPECT_TRUE(served);
}

// Connections that never send their start-up record take no session's
// place, however many: more than the limit of sessions and more than the
// server keeps waiting (the oldest go first).  A real client is served all
// the same, and a silent connection is closed at its start-up time-out.
TEST_F(Server, SilentConnectionsLockNobodyOut) {
  ASSERT_TRUE(start({"--max-sessions", "2", "--startup-timeout", "1500"}));
  std::vector<std::unique_ptr<WireClient>> silent;
  for (int i = 0; i < 300; ++i) {
    silent.push_back(std::make_unique<WireClient>());
    ASSERT_TRUE(silent.back()->connect(server_->port())) << i;
  }
  // One sends half its start-up record and stops.
  WireClient half;
  ASSERT_TRUE(half.connect(server_->port()));
  std::string record = half.startup_record();
  std::string framed = std::string{char(0), char(0), char(record.size() >> 8), char(record.size())} + record;
  ASSERT_TRUE(half.send_raw(framed.substr(0, 10)));
  int64_t since = mono_ms();
  WireClient a, b;
  ASSERT_EQ(shop(a), 1);
  ASSERT_TRUE(b.connect_and_start(server_->port()));
  EXPECT_EQ(b.open("SHOP", "", 8).w[0], 0);
  // The two sessions are all there may be.
  expect_no_more_sessions(server_->port());
  // The newest silent ones are closed at the time-out, not before.
  EXPECT_FALSE(half.closed_by_server(500));
  EXPECT_TRUE(half.closed_by_server(5000));
  EXPECT_GE(mono_ms() - since, 1000);
  EXPECT_TRUE(silent.back()->closed_by_server(5000));
  // The sessions live on past it.
  EXPECT_EQ(a.put(1, kCustomers, customer(5, "IDLE", "X")).w[0], 0);
  EXPECT_EQ(b.open("SHOP", "", 8).w[0], 0);
}

// A session costs the server a few kilobytes while it is idle, and their
// memory goes back when they end.  Loose bounds: the point is the order of
// magnitude (once 110 kB a session, kept after they closed).
TEST_F(Server, IdleSessionsCostLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
#endif
  auto rss_kb = [&] {
    std::string status = TempDir::read("/proc/" + std::to_string(server_->pid()) + "/status");
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1L : std::atol(status.c_str() + at + 6);
  };
  // Settled: what the server has done so far is served.
  auto settled_rss = [&](WireClient &probe) {
    probe.open("SHOP", "", 8);
    return rss_kb();
  };
  ASSERT_TRUE(start({"--max-sessions", "1000"}));
  WireClient probe;
  ASSERT_GT(shop(probe), 0);
  long before = settled_rss(probe);
  ASSERT_GT(before, 0);
  constexpr int kIdle = 400;
  std::vector<std::unique_ptr<WireClient>> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<WireClient>());
    ASSERT_TRUE(idle.back()->connect_and_start(server_->port())) << i;
  }
  long with = settled_rss(probe);
  EXPECT_LT(with - before, kIdle * 16) << "kB for " << kIdle << " idle sessions";
  idle.clear();
  long after = 0;
  for (int i = 0; i < 200; ++i) {
    after = settled_rss(probe);
    if (after - before < kIdle * 4) break;
    usleep(10000);
  }
  EXPECT_LT(after - before, kIdle * 4) << "kB kept after " << kIdle << " sessions ended";
}

TEST_F(Server, NotesBeforeReplies) {
  ASSERT_TRUE(start({"--note-replies"}));
  WireClient c;
  int db = shop(c);
  ASSERT_GT(db, 0);
  int before = c.notes();
  EXPECT_EQ(c.put(db, kCustomers, customer(1, "A", "B")).w[0], 0);
  EXPECT_EQ(c.notes(), before + 1);
}

TEST_F(Server, LogonsAndSecrets) {
  dir_.write("users", "alice:" + kAliceHash + "\n");
  chmod(dir_.file("users").c_str(), 0640);
  // A users file others may read stops the start.
  EXPECT_FALSE(start());
  EXPECT_EQ(server_->status(), 1);
  EXPECT_NE(server_->errors().find("users: others may read it"), std::string::npos) << server_->errors();
  chmod(dir_.file("users").c_str(), 0600);
  std::string log = dir_.file("server.log");
  ASSERT_TRUE(start({"--auth", "required", "--debug", "--log", log}));
  WireClient c;
  ASSERT_TRUE(c.connect_and_start(server_->port()));
  EXPECT_EQ(c.caps(), 0x1Au);
  EXPECT_EQ(c.open("SHOP", "", 8).w[0], -5);  // no logon yet
  EXPECT_EQ(c.logon("bob", "wonder").w[0], -3);
  EXPECT_EQ(c.logon("", "").w[0], -3);        // no anonymous sessions under "required"
  EXPECT_EQ(c.logon("alice", "wrong").w[0], -4);
  EXPECT_EQ(c.sw(c.request(14).cs("alice").cs("not hex")).w[0], -4);
  EXPECT_EQ(c.sw(c.request(14).cs("alice").cs("0123456789ABCDEF")).w[0], -4);  // upper case
  EXPECT_EQ(c.sw(c.request(14).cs("al:ce").cs("00")).w[0], -3);
  EXPECT_EQ(c.logon("alice", "wonder").w[0], 0);
  EXPECT_TRUE(c.create_shop());
  EXPECT_EQ(c.open("SHOP", "secret", 1).w[0], 0);
  Words w = c.open("../SHOP", "", 8);
  EXPECT_EQ(w.w[0], -900);
  EXPECT_EQ(w.w[9], -12);
  // A changed users file is read again: bob may log on now.
  std::string hash = run_program({zanddbd_path(), "hash"}, "builder\n").out;
  ASSERT_EQ(hash.rfind("$y$", 0), 0u) << hash;
  dir_.write("users", "alice:" + kAliceHash + "\nbob:" + hash);
  chmod(dir_.file("users").c_str(), 0600);
  WireClient b;
  ASSERT_TRUE(b.connect_and_start(server_->port()));
  EXPECT_EQ(b.logon("bob", "builder").w[0], 0);
  EXPECT_EQ(server_->stop(), 0);
  // No password, maintenance word or logon cipher text in the log.
  std::string text = TempDir::read(log);
  EXPECT_NE(text.find("request"), std::string::npos);
  for (const char *secret : {"wonder", "secret", "maint", "builder"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  uint8_t k[8];
  nettle_string_to_key(c.challenge(), k);
  EXPECT_EQ(text.find(nettle_encrypt_hex(k, "wonder")), std::string::npos);
  // The anonymous user under "optional".
  ASSERT_TRUE(start());
  WireClient o;
  ASSERT_TRUE(o.connect_and_start(server_->port()));
  EXPECT_EQ(o.logon("", "").w[0], 0);
  EXPECT_EQ(o.open("SHOP", "", 8).w[0], 0);
}

TEST_F(Server, CommandLine) {
  std::string z = zanddbd_path();
  // A bad folder, a second server, a busy port: exit 1 with one line.
  Ran r = run_program({z, "--data", dir_.file("missing")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  ASSERT_TRUE(start());
  r = run_program({z, "--data", dir_.path(), "--listen", "127.0.0.1:0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("another server serves"), std::string::npos) << r.err;
  TempDir other;
  shop_folder(other);
  r = run_program({z, "--data", other.path(), "--listen", "127.0.0.1:" + std::to_string(server_->port())});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot listen"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // A folder made for one character set is refused under the other.
  EXPECT_EQ(server_->stop(), 0);
  r = run_program({z, "--data", dir_.path(), "--charset", "TAVEK8", "--listen", "127.0.0.1:0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("character set is ISO8859/1"), std::string::npos) << r.err;
  // A key file others may read.
  chmod(dir_.file("key").c_str(), 0644);
  EXPECT_FALSE(start());
  EXPECT_EQ(server_->status(), 1);
  chmod(dir_.file("key").c_str(), 0600);
  // Bad options: exit 2 with the usage.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--data", "x", "--byte-order", "1111"},
                                       {"--data", "x", "--auth", "maybe"}, {"--frob"}, {"--data"}}) {
    bad.insert(bad.begin(), z);
    EXPECT_EQ(run_program(bad).status, 2) << bad[1];
  }
  // check: the schema's errors with file and line.
  dir_.write("BAD.zds", "DATABASE BAD\nMAINT-WORD " + kMaintHash + "\nITEM A Q\n");
  r = run_program({z, "check", dir_.file("BAD.zds")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("BAD.zds:3: unknown item type \"Q\""), std::string::npos) << r.err;
  EXPECT_EQ(run_program({z, "check", dir_.file("SHOP.zds")}).status, 0);
  // A named pipe is no schema: refused at once instead of waiting for a writer.
  ASSERT_EQ(mkfifo(dir_.file("PIPE.zds").c_str(), 0600), 0);
  r = run_program({z, "check", dir_.file("PIPE.zds")}, "", 5000);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("PIPE.zds: Invalid argument"), std::string::npos) << r.err;
  unlink(dir_.file("PIPE.zds").c_str());
  // hash, and hash --like sharing the salt.
  r = run_program({z, "hash", "--like", kSecretHash}, "secret\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kSecretHash + "\n");
  r = run_program({z, "hash", "--like", kSecretHash}, "boss\n");
  EXPECT_EQ(r.out, kBossHash + "\n");
  // user add and del: the users file stays 0600.
  EXPECT_EQ(run_program({z, "--data", dir_.path(), "user", "add", "carol"}, "pw\n").status, 0);
  EXPECT_EQ(run_program({z, "--data", dir_.path(), "user", "add", "dave"}, "pw2\n").status, 0);
  struct stat st;
  ASSERT_EQ(stat(dir_.file("users").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string users = TempDir::read(dir_.file("users"));
  EXPECT_EQ(users.rfind("carol:$y$", 0), 0u) << users;
  EXPECT_EQ(run_program({z, "--data", dir_.path(), "user", "del", "carol"}).status, 0);
  users = TempDir::read(dir_.file("users"));
  EXPECT_EQ(users.find("carol"), std::string::npos);
  EXPECT_NE(users.find("dave:"), std::string::npos);
  EXPECT_EQ(run_program({z, "--data", dir_.path(), "user", "del", "nobody"}).status, 1);
  EXPECT_EQ(run_program({z, "--data", dir_.path(), "user", "add", "bad:name"}, "x\n").status, 1);
}

TEST_F(Server, AcknowledgedPutsSurviveKill9) {
  ASSERT_TRUE(start());
  WireClient c;
  int db = shop(c);
  ASSERT_GT(db, 0);
  // A second client keeps writing while the server is killed; every put it
  // saw acknowledged must be there after the restart.
  pid_t child = fork();
  if (child == 0) {
    WireClient w;
    if (!w.connect_and_start(server_->port())) _exit(2);
    Words o = w.open("SHOP", "secret", 1);
    if (o.w[0]) _exit(3);
    std::string acked = dir_.file("acked");
    int fd = ::open(acked.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (int32_t i = 1000;; ++i) {
      if (w.put(o.w[9], kCustomers, customer(i, "N", "C")).w[0] != 0) _exit(0);
      std::string line = std::to_string(i) + "\n";
      if (::write(fd, line.data(), line.size()) < 0) _exit(4);
    }
  }
  ASSERT_GT(child, 0);
  // Wait until some puts were acknowledged, then kill the server.
  int64_t end = mono_ms() + 10000;
  while (TempDir::read(dir_.file("acked")).size() < 500 && mono_ms() < end) usleep(1000);
  EXPECT_EQ(server_->stop(SIGKILL), 128 + SIGKILL);
  int st;
  waitpid(child, &st, 0);
  std::string acked = TempDir::read(dir_.file("acked"));
  ASSERT_GE(acked.size(), 500u);
  ASSERT_TRUE(start());
  WireClient r;
  ASSERT_TRUE(r.connect_and_start(server_->port()));
  int rdb = r.open("SHOP", "", 8).w[9];
  size_t at = 0, checked = 0;
  while (at < acked.size()) {
    size_t nl = acked.find('\n', at);
    if (nl == std::string::npos) break;
    int32_t no = std::stoi(acked.substr(at, nl - at));
    at = nl + 1;
    std::string rec;
    EXPECT_EQ(r.get(rdb, kCustomers, 7, kCustLen, &rec, 0, le32(no)).w[0], 0) << no;
    ++checked;
  }
  EXPECT_GE(checked, 100u);
}

// Every request kind on an rdbid the session does not hold (never opened,
// closed before, or another session's) answers -11 in the status words;
// numbers past what the schema has answer -21.
TEST_F(Server, RequestsOnWhatTheSessionDoesNotHold) {
  ASSERT_TRUE(start());
  WireClient c, other;
  int db = shop(c);
  int theirs = shop(other);
  ASSERT_GT(db, 0);
  ASSERT_GT(theirs, 0);
  Words closed = c.open("SHOP", "secret", 8);
  ASSERT_EQ(closed.w[0], 0);
  ASSERT_EQ(c.close_db(closed.w[9], 1).w[0], 0);
  // The other session holds the closed rdbid and one more.
  ASSERT_EQ(other.open("SHOP", "", 8).w[9], closed.w[9]);
  int only_theirs = other.open("SHOP", "", 8).w[9];
  ASSERT_GT(only_theirs, closed.w[9]);
  std::string rec = customer(1, "A", "B");
  for (int rdbid : {9, closed.w[9], only_theirs}) {
    uint16_t r = uint16_t(rdbid);
    struct Kind {
      const char *what;
      Bytes req;
    } kinds[] = {
        {"close", c.request(2).u16(r).u8(1).u16(0)},
        {"info 202", c.request(3).u16(r).u16(1).u16(202)},
        {"lock", c.lock_request(rdbid, 2)},
        {"lock set", c.lock_request(rdbid, 4, 1)},
        {"unlock", c.lock_request(rdbid, 1, 0, "", 5)},
        {"put", c.request(6).u16(r).u16(1).u8(1).cs("@").align(4).u32(kCustLen).raw(rec)},
        {"find", c.request(7).u16(r).u16(3).u8(1).u16(kCustNo).align(4).u32(4).u32(1)},
        {"get", c.request(8).u16(r).u16(1).u8(2).cs("@").u32(kCustLen)},
        {"update", c.request(9).u16(r).u16(1).u8(1).cs("@").align(4).u32(kCustLen).raw(rec)},
        {"delete", c.request(10).u16(r).u16(1).u8(1)},
        {"create", c.request(11).u16(r).u8(1).align(4)},
        {"erase", c.request(12).u16(r).u8(1).align(4)},
        {"purge", c.request(13).u16(r).u8(1).align(4)},
    };
    for (const Kind &k : kinds) {
      int st;
      Reading reply = c.call(k.req, &st);
      ASSERT_EQ(st, 0) << k.what << " on " << rdbid;
      EXPECT_EQ(WireClient::words(reply).w[0], -11) << k.what << " on " << rdbid;
    }
  }
  // Out of range on an open the session holds.
  uint16_t d = uint16_t(db);
  struct Range {
    const char *what;
    Bytes req;
  } ranges[] = {
      {"info 202 of set 99", c.request(3).u16(d).u16(99).u16(202)},
      {"put into set 0", c.request(6).u16(d).u16(0).u8(1).cs("@").align(4).u32(kCustLen).raw(rec)},
      {"delete in set 99", c.request(10).u16(d).u16(99).u8(1)},
      {"find on item 999", c.request(7).u16(d).u16(1).u8(1).u16(999).align(4).u32(8).u32(4).u32(0)},
      {"close mode 3 of set 99", c.request(2).u16(d).u8(3).u16(99)},
  };
  for (const Range &x : ranges) {
    int st;
    Reading reply = c.call(x.req, &st);
    ASSERT_EQ(st, 0) << x.what;
    EXPECT_EQ(WireClient::words(reply).w[0], -21) << x.what;
  }
  // The other session's open is untouched, and this one's too.
  std::string got;
  EXPECT_EQ(other.get(theirs, kCustomers, 2, kCustLen, &got).w[0], 11);
  EXPECT_EQ(c.get(db, kCustomers, 2, kCustLen, &got).w[0], 11);
}

// A find names its item first, and the item fixes the layout of the rest:
// an item number the base lacks (and a plain item in a mode that takes an
// index item) is answered -21 whatever follows; for an item the base has,
// a rest that does not decode is still status 2.
TEST_F(Server, AFindOnAnItemTheBaseLacksIsRefusedWhateverFollows) {
  ASSERT_TRUE(start());
  WireClient c;
  int db = shop(c);
  ASSERT_GT(db, 0);
  uint16_t d = uint16_t(db);
  auto find = [&](int set, int mode, int item) { return c.request(7).u16(d).u16(uint16_t(set)).u8(uint8_t(mode)).u16(uint16_t(item)); };
  struct Case {
    const char *what;
    Bytes req;
    int status;  // of the reply
    int32_t cond;
  } cases[] = {
      {"item 12, a 2-byte value", find(kOrders, 1, 12).align(4).u32(2).raw("ab"), 0, -21},
      {"item 12, an 8-byte value", find(kOrders, 1, 12).align(4).u32(8).raw("abcdefgh"), 0, -21},
      {"item 12, a 4-byte value", find(kOrders, 1, 12).align(4).u32(4).u32(7), 0, -21},
      {"item 12, a key argument", find(kCustomers, 2, 12).align(4).u32(8).u32(4).raw("abcd"), 0, -21},
      {"item 999, nothing after it", find(kOrders, 1, 999), 0, -21},
      {"item 0, a 2-byte value", find(kOrders, 1, 0).align(4).u32(2).raw("ab"), 0, -21},
      {"item 65535, bytes left over", find(kOrders, 1, 65535).align(4).u32(4).u32(7).u32(9), 0, -21},
      {"plain item in mode 2, a 4-byte value", find(kOrders, 2, kCustNo).align(4).u32(4).u32(7), 0, -21},
      {"plain item in mode 4, a 2-byte value", find(kOrders, 4, kCustNo).align(4).u32(2).raw("ab"), 0, -21},
      {"plain item, its value cut short", find(kOrders, 1, kCustNo).align(4).u32(4).raw("ab"), 2, 0},
      {"index item, an argument of two lengths", find(kCustomers, 2, kNameNo).align(4).u32(9).u32(4).raw("abcd"), 2, 0},
      {"plain item, the right value", find(kOrders, 1, kCustNo).align(4).u32(4).u32(7), 0, 17},
  };
  for (const Case &k : cases) {
    int st;
    Reading reply = c.call(k.req, &st);
    ASSERT_EQ(st, k.status) << k.what;
    if (st == 0) {
      EXPECT_EQ(WireClient::words(reply).w[0], k.cond) << k.what;
    }
  }
  // The session goes on.
  EXPECT_EQ(c.put(db, kCustomers, customer(7, "A", "B")).w[0], 0);
}

// The longest word the clients send is what zanddbd hashes: longer ones are
// refused with the limit, since no client could ever send them whole.
TEST_F(Server, WordsNoLongerThanTheClientsSend) {
  std::string z = zanddbd_path();
  Ran r = run_program({z, "hash"}, "abcdefghi\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("at most 8 characters"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
  r = run_program({z, "hash", "--like", kSecretHash}, "abcdefgh\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string eight = r.out.substr(0, r.out.size() - 1);
  std::string too_long(65, 'p');
  r = run_program({z, "--data", dir_.path(), "user", "add", "carol"}, too_long + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("at most 64 characters"), std::string::npos) << r.err;
  EXPECT_EQ(TempDir::read(dir_.file("users")).find("carol"), std::string::npos);
  EXPECT_EQ(run_program({z, "--data", dir_.path(), "user", "add", "carol"}, too_long.substr(1) + "\n").status, 0);
  // The 8-character word hashed opens as class 1 (SECRET stays closed to it).
  std::string schema = shop_schema();
  schema.replace(schema.find(kSecretHash), kSecretHash.size(), eight);
  dir_.write("SHOP.zds", schema);
  ASSERT_TRUE(start());
  WireClient c;
  ASSERT_TRUE(c.connect_and_start(server_->port()));
  ASSERT_TRUE(c.create_shop());
  Words w = c.open("SHOP", "abcdefgh", 1);
  ASSERT_EQ(w.w[0], 0);
  EXPECT_EQ(c.put(w.w[9], kCustomers, customer(3, "X", "Y")).w[0], 0);  // class 0 may not write
}

// A write past the file-size limit fails (EFBIG) instead of the signal
// ending the server: the put that reached the limit reports the storage
// failure, the server goes on, and once the limit is lifted it writes
// again with everything acknowledged before still there.
TEST_F(Server, AFileSizeLimitFailsTheWriteAndTheServerGoesOn) {
  // The server starts with the default action, as a shell would start it.
  struct DefaultXfsz {
    void (*old)(int) = signal(SIGXFSZ, SIG_DFL);
    ~DefaultXfsz() { signal(SIGXFSZ, old); }
  } keep;
  ASSERT_TRUE(start());
  WireClient c;
  int db = shop(c);
  ASSERT_GT(db, 0);
  ASSERT_EQ(c.put(db, kCustomers, customer(1, "KEPT", "X")).w[0], 0);
  int32_t puts = 0;
  Words failed = put_until_file_limit(c, db, &puts);
  EXPECT_EQ(failed.w[0], DBC_STORAGE) << "after " << puts << " puts";
  EXPECT_EQ(kill(server_->pid(), 0), 0) << "the server is gone";
  WireClient other;
  int db2 = shop(other);
  ASSERT_GT(db2, 0);
  EXPECT_EQ(other.put(db2, kCustomers, customer(2, "AFTER", "X")).w[0], 0);
  std::string rec;
  EXPECT_EQ(other.get(db2, kCustomers, 7, kCustLen, &rec, 0, le32(1)).w[0], 0);
  EXPECT_EQ(other.get(db2, kCustomers, 7, kCustLen, &rec, 0, le32(2)).w[0], 0);
}
