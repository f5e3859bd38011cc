// The client library against the real zanddbd on 127.0.0.1: a C program
// built only against zanddb32.h and libzanddb32.so gives the same output on
// four servers (both byte orders, both character sets); the library's
// exports; logons and names through the library.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "client/api/tdbint.h"
#include "tests/db/schema_bytes.h"
#include "tests/support/dbpeer.h"
#include "tests/zanddbd/peer.h"

namespace {

// Runs the client library against live servers and a scripted peer, and checks what its callers
// see. A Served gives a test its own data folder with this schema, a server process on it and,
// through create, the empty sets; base makes the address to open. One test compares a C program's
// output over four server configurations, two look at how the library unloads and what it exports,
// and the last drives it in this process to check logons and access classes. The schema has to
// agree with the names and record layouts in the C program.
std::string e2e_schema() {
  return "DATABASE SHOP\n"
         "MAINT-WORD " + kMaintHash + "\n"
         "PASSWORD 1 " + kSecretHash + "\n"
         "ITEM CUST-NO D\n"
         "ITEM NAME X SIZE 10\n"
         "ITEM QTY I COUNT 2\n"
         "ITEM PRICE L\n"
         "ITEM WEIGHT S\n"
         "ITEM TAGS B SIZE 3\n"
         "SET CUSTOMERS M READ 0 WRITE 0\n"
         "  FIELD CUST-NO KEY\n"
         "  FIELD NAME\n"
         "SET ORDERS D READ 0 WRITE 0\n"
         "  FIELD CUST-NO PATH CUSTOMERS\n"
         "  FIELD QTY\n"
         "  FIELD PRICE\n"
         "  FIELD WEIGHT\n"
         "  FIELD TAGS\n"
         "SET VAULT M READ 1 WRITE 1\n"
         "  FIELD CUST-NO KEY\n"
         "INDEX NAME-NO NAME 10 CUST-NO 4\n"
         "LINK CUSTOMERS NAME-NO\n";
}

// A data folder with SHOP and the test key, and a server on it.
struct Served {
  // Declared before server, so it is destroyed after it and the folder outlasts the process that
  // works in it.
  TempDir dir;
  std::unique_ptr<DbServerProcess> server;
  explicit Served(std::vector<std::string> options = {}) {
    dir.write("SHOP.zds", e2e_schema());
    dir.write("key", kTestKeyText);
    chmod(dir.file("key").c_str(), 0600);
    server = std::make_unique<DbServerProcess>(dir.path());
    options.push_back("--key-file");
    options.push_back(dir.file("key"));
    // The result is kept for the test to check, as an ASSERT cannot be used in a constructor.
    started = server->start(options);
  }
  // Every test with a Served thus also checks that its server ends with status 0, and prints the
  // server's error text if it does not.
  ~Served() {
    if (server) {
      EXPECT_EQ(server->stop(), 0) << server->errors();
    }
  }
  // Creates every set through a maintenance open (which the create ends).
  int32_t create() const {
    int32_t st[TDB_STATUS_WORDS];
    int32_t db = tdb_open(base().c_str(), "maint", 13, st);
    // A failed tdb_open gives just -1, so the condition code is taken from st[0], such as -3 for a
    // refused logon. After a good open the result is that of tdb_create.
    if (db < 0) return st[0];
    int32_t r = tdb_create(db, 1, st, 0, nullptr);
    tdb_exit();
    return r;
  }
  std::string base(const std::string &name = "SHOP") const {
    return "127.0.0.1:" + std::to_string(server->port()) + "/" + name;
  }
  bool started = false;
};

// What the C program prints: the same whatever the server's byte order and
// character set.
const char kExpected[] =
    "open: 1 [0 0 0 0] 401 1\n"
    "rdbid 1\n"
    "put customer 1: 0 [0 14 0 1] 407 1\n"
    "put customer 2: 0 [0 14 0 2] 407 1\n"
    "put customer 1 again: 43 [43 14 0 0] 407 1 \"DBPUT(1): Duplicate key value [43]\"\n"
    "put order 1: 0 [0 23 0 1] 407 1\n"
    "put order 2: 0 [0 23 0 2] 407 1\n"
    "put order without master: 101 [101 23 0 0] 407 1 \"DBPUT(1): No chain head for path 1 [101]\"\n"
    "find chain 1: 0 [0 0 0 0] 2 1\n"
    "get chain: 0 [0 23 0 1] 405 5\n"
    " order: 01 00 00 00 03 00 fc ff 00 00 00 00 00 00 04 40 00 00 a0 3f 01 02 ff\n"
    "get chain: 0 [0 23 0 2] 405 5\n"
    " order: 01 00 00 00 1e 00 fc ff 00 00 00 00 00 00 c0 bf 00 00 a0 3f 01 02 ff\n"
    "get chain: 15 [15 23 0 0] 405 5 \"DBGET(5): End of chain reached [15]\"\n"
    "get customer 2: 0 [0 14 0 2] 405 7\n"
    " customer: 02 00 00 00 42 65 72 67 20 20 20 20 20 20\n"
    "find by name: 0 [0 0 0 0] 404 2\n"
    "get in index order: 0 [0 14 0 2] 405 15\n"
    " customer: 02 00 00 00 42 65 72 67 20 20 20 20 20 20\n"
    "update customer 2: 0 [0 14 0 2] 406 1\n"
    "get current: 0 [0 14 0 2] 405 1\n"
    " customer: 02 00 00 00 42 65 72 67 6d 61 6e 6e 20 20\n"
    "update key in mode 1: 41 [41 14 0 0] 406 1 \"DBUPDATE(1): Cant alter search item [41]\"\n"
    "get first order: 0 [0 23 0 1] 405 2\n"
    " order: 01 00 00 00 03 00 fc ff 00 00 00 00 00 00 04 40 00 00 a0 3f 01 02 ff\n"
    "delete order: 0 [0 0 0 1] 408 1\n"
    "get deleted: 17 [17 23 0 0] 405 1 \"DBGET(1): No current record or record/key not found [17]\"\n"
    "delete master without chain: 0 [0 0 0 2] 408 1\n"
    "get customer 1: 0 [0 14 0 1] 405 7\n"
    " customer: 01 00 00 00 4d fc 6c 6c 65 72 20 20 20 20\n"
    "delete master with chain: 44 [44 0 0 0] 408 1 \"DBDELETE(1): Can't delete master with non-empty chains [44]\"\n"
    "info 202: 0 [0 32 0 0] 402 202\n"
    " answer: 43 55 53 54 4f 4d 45 52 53 20 20 20 20 20 20 20 4d 20 20 20 0e 00 00 00 01 00 00 00 ff ff ff 7f\n"
    "info -202: 0 [0 32 0 0] 4498 -202\n"
    " answer: 43 55 53 54 4f 4d 45 52 53 20 20 20 20 20 20 20 4d 20 20 20 0e 00 00 00 00 00 00 00 00 00 00 00\n"
    "info 201 short: -1 [50 4 0 0] 402 201 \"DBINFO(201): Insufficient user buffer [50]\"\n"
    "close: 0 [0 0 0 0] 403 1\n"
    "close again: -1 [-11 0 0 0] 403 1 \"DBCLOSE(1): Bad database id [-11]\"\n"
    "capability 4: -1\n";

TEST(ClientE2E, CProgramGivesTheSameOutputOnFourServers) {
  TempDir home;
  ScopedEnv settings("ZANDREL_SETTINGS",
                     home.write("settings.ini", "[Database]\nChallengeKey = 0123456789ABCDEF FEDCBA9876543210\n"
                                                "ReceiveTimeout = 10000\n").c_str());
  const char *configs[4][2] = {{"1234", "ISO8859/1"}, {"4321", "ISO8859/1"}, {"1234", "TAVEK8"}, {"4321", "TAVEK8"}};
  std::string outputs[4];
  for (int i = 0; i < 4; ++i) {
    // Each pass needs a new folder and server: the expected text counts records from 1, so
    // leftovers of an earlier pass would change it.
    Served s({"--byte-order", configs[i][0], "--charset", configs[i][1]});
    ASSERT_TRUE(s.started) << s.server->errors();
    ASSERT_EQ(s.create(), 0);
    Ran r = run_program({std::string(ZAND_BINARY_DIR) + "/tests/db/db_c_client", s.base()});
    EXPECT_EQ(r.status, 0) << r.err;
    outputs[i] = r.out;
  }
  // These comparisons name the configuration that differs; the one with kExpected below catches a
  // change that all four servers share.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(outputs[i], outputs[0]) << configs[i][0] << " " << configs[i][1];
  // The customer name keeps its byte fc and the quantity -4 prints as fc ff under every
  // configuration, so differences in byte order and character set must be settled before data
  // reaches the caller.
  EXPECT_EQ(outputs[0], kExpected);
}

TEST(ClientE2E, UnloadClosesTheSocketWithoutRequests) {
  // The peer answers the open and then only waits: a close request sent at
  // unload would never be answered and would hold the program up.
  DbPeer peer("hello\nrecv\nreply w9=1 align=4 obj=" + test_schema_hex() + "\nwait-close\n");
  // With --open-only the program returns from main right after the open without tdb_exit, so
  // closing is left to the library's unloading.
  Ran r = run_program({std::string(ZAND_BINARY_DIR) + "/tests/db/db_c_client", peer.base("SHOP"), "--open-only"},
                      "", 10000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "open: 1 [0 0 0 0] 401 1\nrdbid 1\n");
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  std::string log = peer.log();
  // Two messages only: the start-up record and the open.
  size_t first = log.find("recv "), second = log.find("recv ", first + 1);
  // Searches for a third message. With a single one, second is npos, second + 1 wraps to 0, the
  // first is found again, and the check fails as well.
  EXPECT_EQ(log.find("recv ", second + 1), std::string::npos) << log;
  EXPECT_NE(log.find("closed by client"), std::string::npos) << log;
}

TEST(ClientE2E, ExportsExactlyTheInterface) {
  std::string lib = std::string(ZAND_BINARY_DIR) + "/client/api/libzanddb32.so";
  std::string cmd = "nm -D --defined-only " + lib + " | awk '{print $3}' | sort";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string names;
  char line[256];
  while (std::fgets(line, sizeof line, p)) names += line;
  EXPECT_EQ(pclose(p), 0);
  std::string want;
  // The names must stand in the order that sort gives; a new export needs its entry here at the
  // sorted place.
  for (const char *n :
       {"rtdb_close", "rtdb_delete", "rtdb_exit", "rtdb_find", "rtdb_get", "rtdb_info", "rtdb_init", "rtdb_lock",
        "rtdb_open", "rtdb_put", "rtdb_unlock", "rtdb_update", "tdb_begin", "tdb_capabilities", "tdb_close",
        "tdb_commit", "tdb_ctl", "tdb_delete", "tdb_error", "tdb_exit", "tdb_find", "tdb_get", "tdb_info",
        "tdb_init", "tdb_lock", "tdb_logon", "tdb_open", "tdb_put", "tdb_rollback", "tdb_unlock", "tdb_update",
        "tdbn_error", "tdbn_get", "tdbn_info", "tdbn_put", "tdbn_update"})
    want += std::string(n) + "\n";
  EXPECT_EQ(names, want);
}

// Runs the library inside the test process, with a settings file of its own that is in place
// before the test body makes its first library call.
class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = std::make_unique<ScopedEnv>(
        "ZANDREL_SETTINGS",
        home.write("settings.ini", "[Database]\nChallengeKey = 0123456789ABCDEF FEDCBA9876543210\n"
                                   "ReceiveTimeout = 10000\n").c_str());
  }
  // Runs also after an ASSERT has ended the test early, so open databases do not carry over into a
  // later test.
  void TearDown() override { tdb_exit(); }
  TempDir home;
  std::unique_ptr<ScopedEnv> settings_;
  int32_t st[TDB_STATUS_WORDS];
};

TEST_F(Library, LogonsPasswordsAndNames) {
  Served s({"--auth", "required"});
  ASSERT_TRUE(s.started) << s.server->errors();
  tdb_logon("", "");
  EXPECT_EQ(s.create(), -3);  // before alice is a user
  tdb_logon("", "");
  // Adds the user with a second run of the server program on the same folder while the server is
  // up; the create below then succeeds without a restart.
  Ran added = run_program({zanddbd_path(), "--data", s.dir.path(), "user", "add", "alice"}, "wonder\n");
  ASSERT_EQ(added.status, 0) << added.err;
  tdb_logon("alice", "wonder");
  ASSERT_EQ(s.create(), 0);
  struct Case {
    const char *user, *password, *base_name, *db_password;
    // cond is compared with st[0] and intrinsic with st[5]; sub is compared with st[9] only on
    // failure, as a successful open has 1 there. A refused logon reports 420, while a refused base
    // name keeps the 401 of the open.
    int32_t cond, sub, intrinsic;
  } cases[] = {
      {"bob", "wonder", "SHOP", "", -3, 0, 420},     // unknown user
      {"alice", "wrong", "SHOP", "", -4, 0, 420},    // bad password
      {"", "", "SHOP", "", -3, 0, 420},              // no anonymous logon under "required"
      {"alice", "wonder", "../SHOP", "", -900, -12, 401},  // no name leads out of the folder
      {"alice", "wonder", "NOSUCH", "", -900, -12, 401},
      {"alice", "wonder", "SHOP", "", 0, 0, 401},
  };
  for (const Case &c : cases) {
    tdb_logon(c.user, c.password);
    int32_t db = tdb_open(s.base(c.base_name).c_str(), c.db_password, 1, st);
    EXPECT_EQ(st[0], c.cond) << c.user << " " << c.base_name;
    EXPECT_EQ(st[9], c.cond ? c.sub : 1) << c.user << " " << c.base_name;
    EXPECT_EQ(st[5], c.intrinsic) << c.user << " " << c.base_name;
    if (c.cond == 0) {
      EXPECT_EQ(tdb_close(db, nullptr, 1, st), 0);
    } else {
      EXPECT_EQ(db, -1);
    }
    tdb_exit();
  }
  // The database password gives class 1: VAULT is accessible only then.
  tdb_logon("alice", "wonder");
  int32_t plain = tdb_open(s.base().c_str(), "", 1, st);
  int32_t classed = tdb_open(s.base().c_str(), "secret", 1, st);
  ASSERT_GT(plain, 0);
  ASSERT_GT(classed, 0);
  int32_t w = 0;
  EXPECT_EQ(tdb_info(plain, "VAULT", 201, st, &w), -1);
  // The calls share st, so this has to be checked before the next one overwrites it.
  EXPECT_EQ(st[0], -21);
  EXPECT_EQ(tdb_info(classed, "VAULT", 201, st, &w), 0);
  EXPECT_EQ(w, -3);
  tdb_exit();
  std::string errors = s.server->errors();
  // "wrong" is the bad password used above, so this test also fails if the server prints that word
  // as ordinary text in a message.
  for (const char *secret : {"wonder", "wrong", "secret"}) EXPECT_EQ(errors.find(secret), std::string::npos) << secret;
}

}  // namespace
