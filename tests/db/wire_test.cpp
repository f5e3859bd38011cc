// The client's side of the wire against the scripted peer: the start-up
// record and answer, replies and notes, connection sharing, the logon, and
// hostile servers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/api/tdbint.h"
#include "base/trace.h"
#include "tests/db/schema_bytes.h"
#include "tests/support/dbpeer.h"
#include "tests/support/tempdir.h"

namespace {

const char *kTestKey = "0123456789ABCDEF FEDCBA9876543210";

std::string alice() { return "alice"; }
std::string nobody() { return ""; }

// The start-up record the client sends for "alice" (body only).
const std::string kStartupAlice =
    "5A442E4442535256 0001 04D2 0006 57494E333200 000A 49534F383835392F3100 0006 616C69636500";

// The open of "SHOP" in mode 1 to a 1234 server, request id `id`, with an
// empty password or "dbword".
std::string open_shop(int id, bool dbword = false) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X00", id);
  return std::string(b) + " 0300 0100 0500 53484F5000" + (dbword ? " 0700 6462776F726400" : " 0100 00") + " 01";
}

class Wire : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = std::make_unique<ScopedEnv>(
        "ZANDREL_SETTINGS",
        dir.write("settings.ini", std::string("[Database]\nChallengeKey = ") + kTestKey + "\nReceiveTimeout = 10000\n")
            .c_str());
    trace_path = dir.file("trace.log");
    FILE *f = std::fopen(trace_path.c_str(), "w+");
    ASSERT_NE(f, nullptr);
    debug_set_file(f);
    debug_set_flags("P3I3N3");
    tdb__set_login_name_source(alice);
    for (int32_t &w : st) w = 7777;
  }
  void TearDown() override {
    tdb_exit();
    tdb__set_login_name_source(nullptr);
    debug_set_flags("");
    debug_set_file(stderr);
  }
  std::string trace() {
    std::fflush(debug_get_file());
    return TempDir::read(trace_path);
  }
  // Runs the script, opens SHOP on the peer and checks the peer's end.
  int32_t open_on(DbPeer &peer, const std::string &password = "", const std::string &host = "127.0.0.1") {
    return tdb_open(peer.base("SHOP", host).c_str(), password.c_str(), 1, st);
  }
  static std::string ok_open(int w9 = 1) {
    return "reply w9=" + std::to_string(w9) + " align=4 obj=" + test_schema_hex() + "\n";
  }
  static void peer_done(DbPeer &peer) { EXPECT_EQ(peer.finish(), 0) << peer.log(); }

  TempDir dir;
  std::unique_ptr<ScopedEnv> settings_;
  std::string trace_path;
  int32_t st[TDB_STATUS_WORDS];
};

TEST_F(Wire, StartupRecordAndAnOpen) {
  DbPeer peer("hello record=\"" + kStartupAlice + "\"\nexpect " + open_shop(1) + "\n" + ok_open(3));
  EXPECT_GT(open_on(peer), 0);
  EXPECT_EQ(st[0], 0);
  EXPECT_EQ(st[5], 401);
  EXPECT_EQ(st[8], 1);
  EXPECT_EQ(st[9], 3);
  peer_done(peer);
  // The client's text is ISO 8859-1 after the first handshake.
  EXPECT_EQ(tdb_ctl(TDBCTL_GCSETID, 0), CP_ISO88591);
}

TEST_F(Wire, StartupRecordWithoutALoginName) {
  tdb__set_login_name_source(nobody);
  DbPeer peer("hello record=\"5A442E4442535256 0001 04D2 0006 57494E333200 000A 49534F383835392F3100 0001 00\"\n"
              "recv\nreply w0=-1\n");
  EXPECT_EQ(open_on(peer), -1);
  EXPECT_EQ(st[0], -1);
  peer_done(peer);
}

TEST_F(Wire, StartupAnswers) {
  struct Case {
    std::string hello;
    bool ok;
  } cases[] = {
      {"hello revision=0x0100", false},
      {"hello revision=0x0001", true},
      {"hello order=4321", true},
      {"hello order=1243", false},
      {"hello charset=UTF-8", false},
      {"hello charset=TAVEK8", true},
      {"hello challenge=" + std::string(64, 'c'), true},
      {"hello status=2 text=busy", false},
      {"hello body=000000000001", false},                    // cut short
      {"hello body=00000000000104D20003414200", false},      // a string without its NUL
  };
  // One peer plays every case on its own connection.
  std::string script;
  for (const Case &c : cases) script += "accept\n" + c.hello + "\n" + (c.ok ? "recv\nreply w0=-92\n" : "wait-close\n");
  DbPeer peer(script);
  for (const Case &c : cases) {
    EXPECT_EQ(open_on(peer), -1) << c.hello;
    if (c.ok) {
      EXPECT_EQ(st[0], -92) << c.hello;
    } else {
      EXPECT_EQ(st[0], -700) << c.hello;
      EXPECT_EQ(st[9], -3) << c.hello;
    }
  }
  peer_done(peer);
  std::string c65 = "hello challenge=" + std::string(65, 'c');
  // A challenge the client cannot hold fails the handshake.
  DbPeer long_challenge(c65 + "\nwait-close\n");
  EXPECT_EQ(open_on(long_challenge), -1);
  EXPECT_EQ(st[0], -700);
  EXPECT_EQ(st[9], -3);
  char text[TDB_ERROR_MAX];
  tdb_error(st, text, nullptr);
  EXPECT_STREQ(text, "DBOPEN(1): REMOTE: Init failed [-700:-3]");
  peer_done(long_challenge);
  EXPECT_NE(trace().find("incompatible server protocol_revision = 100"), std::string::npos);
  EXPECT_NE(trace().find("Server uses unrecognized charset UTF-8"), std::string::npos);
}

TEST_F(Wire, BigEndianServerGetsBigEndianRequests) {
  DbPeer peer("hello order=4321\nexpect 0001 0003 0001 0005 53484F5000 0001 00 01\nreply w0=-92\n");
  EXPECT_EQ(open_on(peer), -1);
  EXPECT_EQ(st[0], -92);
  peer_done(peer);
}

TEST_F(Wire, ReplySizeLimit) {
  // A maximum of 0 means 1 048 576: a reply of exactly that size is read,
  // one byte more is refused.
  for (int extra : {0, 1}) {
    DbPeer peer("hello max=0\nrecv\nreply w0=-92 pad=" + std::to_string(1048576 - 46 + extra) + "\n");
    EXPECT_EQ(open_on(peer), -1);
    EXPECT_EQ(st[0], extra ? -700 : -92);
    if (extra) {
      EXPECT_EQ(st[9], -6);
    }
    peer_done(peer);
  }
  EXPECT_NE(trace().find("server message size exceeds limit"), std::string::npos);
}

TEST_F(Wire, RepliesNotesIdsAndMasks) {
  // One connection: the first open keeps it, the later ones reuse it.
  DbPeer peer("hello\nrecv\nnote checkpoint soon\nnote still there\n" + ok_open() +
              "recv\nreply id=9 w0=0\n"
              "recv\nreply status=2 text=\"bad request\"\n"
              "recv\nreply mask=0x0001 w0=-92 w1=1 w2=2 w3=3 w4=4 w5=5 w6=6 w7=7 w8=8 w9=9\n");
  EXPECT_GT(open_on(peer), 0);
  EXPECT_NE(trace().find("server: checkpoint soon"), std::string::npos);

  EXPECT_EQ(open_on(peer), -1);
  EXPECT_EQ(st[0], -700);
  EXPECT_EQ(st[9], -6);
  EXPECT_NE(trace().find("unexpected reply id 9 (expected 2)"), std::string::npos);

  EXPECT_EQ(open_on(peer), -1);
  EXPECT_EQ(st[0], -700);
  EXPECT_EQ(st[9], -6);
  EXPECT_NE(trace().find("server: bad request"), std::string::npos);

  // Mask 0x0001: only word 0 is taken; words 5 and 8 keep the presets and
  // the others what the caller had.
  for (int32_t &w : st) w = 7777;
  EXPECT_EQ(open_on(peer), -1);
  int32_t want[TDB_STATUS_WORDS] = {-92, 7777, 7777, 7777, 7777, 401, 7777, 7777, 1, 7777};
  for (int i = 0; i < TDB_STATUS_WORDS; ++i) EXPECT_EQ(st[i], want[i]) << i;
  peer_done(peer);
}

TEST_F(Wire, ConnectionsAreSharedByExactHostAndService) {
  // Two opens on one host share its connection (ids 1, 2); "LOCALHOST" and
  // "localhost" are two hosts, each starting up.
  DbPeer peer("hello\nexpect " + open_shop(1) + "\n" + ok_open(1) + "expect " + open_shop(2) + "\n" + ok_open(2) +
              "accept\nhello\nrecv\n" + ok_open(1) + "accept\nhello\nrecv\n" + ok_open(1));
  int32_t first = open_on(peer);
  EXPECT_GT(first, 0);
  EXPECT_EQ(open_on(peer), first + 1);
  EXPECT_EQ(open_on(peer, "", "LOCALHOST"), first + 2);
  EXPECT_EQ(open_on(peer, "", "localhost"), first + 3);
  // Three connections, newest first, walked both ways.
  ServerConn *newest = tdb__first_server(tdb__client(false));
  ASSERT_NE(newest, nullptr);
  EXPECT_STREQ(newest->host, "localhost");
  ServerConn *middle = tdb__next_server(newest, nullptr), *oldest = tdb__next_server(middle, nullptr);
  ASSERT_NE(oldest, nullptr);
  EXPECT_STREQ(oldest->host, "127.0.0.1");
  EXPECT_EQ(oldest->use, 2);
  EXPECT_EQ(tdb__next_server(oldest, nullptr), nullptr);
  EXPECT_EQ(tdb__prev_server(oldest, nullptr), middle);
  EXPECT_EQ(tdb__prev_server(newest, nullptr), nullptr);
  peer_done(peer);
}

TEST_F(Wire, Logon) {
  tdb_logon("alice", "secret");
  // Request id 1 is the logon: the user, then the password under the key
  // from the challenge "abc".
  std::string logon = "0100 0300 0E00 0600 616C69636500 1100 32633639366261653031326565333539 00";
  DbPeer peer("hello caps=8 challenge=abc\nexpect " + logon + "\nreply w0=0\nexpect " + open_shop(2, true) + "\n" +
              ok_open(1) + "accept\nhello caps=8 challenge=abc\nexpect " + logon + "\nreply w0=0\nexpect " +
              open_shop(2) + "\n" + ok_open(1) +
              "accept\nhello caps=8 challenge=xyz\nrecv\nreply w0=-4\nwait-close\n"
              "accept\nhello caps=8\nrecv\nreply w0=-3\nwait-close\n"
              "accept\nhello caps=0\nexpect " + open_shop(1) + "\n" + ok_open(1) +
              "accept\nhello caps=8\nexpect 0100 0300 0E00 0400 626F6200 1100 ................................ 00\n"
              "reply w0=0\nexpect " + open_shop(2) + "\n" + ok_open(1));
  EXPECT_GT(open_on(peer, "dbword"), 0);
  // The logon holds for every connection made after it, not only the first.
  EXPECT_GT(open_on(peer, "", "localhost"), 0);
  // A refused logon fails the open with the logon's status, and is tried
  // again on the next connection.
  tdb_logon("bob", "pw");
  EXPECT_EQ(open_on(peer, "", "LOCALHOST"), -1);
  EXPECT_EQ(st[0], -4);
  EXPECT_EQ(st[5], 420);
  EXPECT_EQ(st[9], 0);
  EXPECT_EQ(open_on(peer, "", "LOCALHOST"), -1);
  EXPECT_EQ(st[0], -3);
  // A server without capability 0x08 gets no logon; the next server that
  // expects one gets bob's.
  EXPECT_GT(open_on(peer, "", "LocalHost"), 0);
  EXPECT_GT(open_on(peer, "", "LOCALhost"), 0);
  peer_done(peer);
  std::string t = trace();
  EXPECT_NE(t.find("user = \"alice\""), std::string::npos);
  EXPECT_NE(t.find("server does not have logon capabilities"), std::string::npos);
  // Neither password, nor its cipher text, nor the database password.
  for (const char *secret : {"secret", "2c696bae012ee359", "dbword", "pw\""})
    EXPECT_EQ(t.find(secret), std::string::npos) << secret;
  for (const char *bytes : {"73 65 63 72", "32 63 36 39", "64 62 77 6f"})
    EXPECT_EQ(t.find(bytes), std::string::npos) << bytes;
}

TEST_F(Wire, HostileServers) {
  struct Case {
    std::string script;
    int32_t sub;
  } cases[] = {
      {"hello\nrecv\nclose\n", -6},                               // gone before the reply
      {"hello\nrecv\nsend 0000\nclose\n", -6},                    // inside the length word
      {"hello\nrecv\nsend 7FFFFFFF 0100\nclose\n", -6},           // a huge length
      {"hello\nrecv\nframe 0100 00\n", -6},                       // a body shorter than a reply header
      {"hello\nrecv\nframe 0100 0000 DF02 00000000\n", -8},       // status words cut short
      {"hello\nrecv\nframe 0100 0200 0500 6F6F707300\n", -6},     // an error whose text has no room
      {"hello\nrecv\nreply w9=1 align=4 obj=00060000\n", -7},     // a schema cut short
      {"close\n", -3},                                            // no start-up answer at all
  };
  std::string script;
  for (const Case &c : cases) script += "accept\n" + c.script + (c.script.find("close") == std::string::npos ? "wait-close\n" : "");
  DbPeer peer(script);
  for (const Case &c : cases) {
    EXPECT_EQ(open_on(peer), -1) << c.script;
    EXPECT_EQ(st[0], -700) << c.script;
    EXPECT_EQ(st[9], c.sub) << c.script;
  }
  peer_done(peer);
}

TEST_F(Wire, TimeOutsAndRefusedConnections) {
  settings_.reset();
  settings_ = std::make_unique<ScopedEnv>(
      "ZANDREL_SETTINGS", dir.write("settings2.ini", "[Database]\nReceiveTimeout = 200\nConnectTimeout = 2000\n").c_str());
  tdb_exit();  // the time-outs are read when the client root is made
  DbPeer peer("hello\nrecv\nwait-close\n");
  EXPECT_EQ(open_on(peer), -1);
  EXPECT_EQ(st[0], -700);
  EXPECT_EQ(st[9], -6);
  peer_done(peer);
  EXPECT_NE(trace().find("Connection timed out"), std::string::npos);
  // Nothing listens on the peer's port any more.
  EXPECT_EQ(tdb_open(peer.base("SHOP").c_str(), "", 1, st), -1);
  EXPECT_EQ(st[0], -700);
  EXPECT_EQ(st[9], -2);
}

}  // namespace
