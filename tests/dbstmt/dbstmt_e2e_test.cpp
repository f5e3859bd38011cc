// The database statements end to end: BASIC programs typed into the built
// zandcore (output through PRINTER IS STDOUT) against a real zanddbd on
// 127.0.0.1, started by the test on a fresh data folder.  The programs are
// the cases of tests/dbstmt/programs (tests/support/programs.h), each run by
// the test of its name after the server it needs is started; they name the
// base "  127.0.0.1:PORT/SHOP", PORT replaced by the server's port.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "tests/support/programs.h"
#include "tests/support/zandrun.h"
#include "tests/zanddbd/peer.h"

namespace {

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// A zanddbd on a folder with SHOP (tests/zanddbd/shop.h), and an
// installation whose settings carry the logon key of the test.
class DbStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    shop_folder(dir_);
    inst_.settings("[Database]\nChallengeKey = 0123456789ABCDEF FEDCBA9876543210\n");
  }
  void TearDown() override {
    for (auto *s : {&server_, &second_})
      if (*s && (*s)->pid() > 0) {
        EXPECT_EQ((*s)->stop(), 0) << (*s)->errors();
      }
    for (const TempDir *d : {&dir_, &dir2_}) {
      std::string errors = TempDir::read(d->file("stderr.log"));
      EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
      EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    }
  }
  bool start(std::unique_ptr<DbServerProcess> &server, const TempDir &dir, std::vector<std::string> extra = {}) {
    extra.push_back("--key-file");
    extra.push_back(dir.file("key"));
    server = std::make_unique<DbServerProcess>(dir.path());
    return server->start(extra);
  }
  bool start(std::vector<std::string> extra = {}) { return start(server_, dir_, std::move(extra)); }
  // SHOP's sets created through a raw maintenance open.
  bool create(const DbServerProcess &server) {
    WireClient c;
    return c.connect_and_start(server.port()) && c.create_shop();
  }
  // Types the case NAME of tests/dbstmt/programs after the folder's
  // head.bas (unless `head` is false), PORT2 and PORT replaced by the
  // servers' ports, and checks its output and error output.
  void expect_case(const std::string &name, bool head = true) {
    ProgramCase c = load_program_case(tests_dir() + "/dbstmt/programs", name, head ? "head.bas" : "");
    for (std::string *text : {&c.prelude, &c.program, &c.typed}) {
      if (second_) *text = replace_all(*text, "PORT2", std::to_string(second_->port()));
      if (server_) *text = replace_all(*text, "PORT", std::to_string(server_->port()));
    }
    EXPECT_EQ(program_case_mismatch(c, run_program_case(inst_, c)), "") << name;
  }
  TempDir dir_, dir2_;
  std::unique_ptr<DbServerProcess> server_, second_;
  ZandInstall inst_;
};

TEST_F(DbStatements, OpenBaseTable) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  expect_case("OpenBaseTable");
}

TEST_F(DbStatements, RefusedOpensAndLogons) {
  dir_.write("users", "alice:" + kAliceHash + "\n");
  chmod(dir_.file("users").c_str(), 0600);
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  expect_case("RefusedOpensAndLogons");
}

// Under --auth required, one DBLOGON serves every connection the program
// makes: after DBCREATE's maintenance open, after the last base of a server
// closed, to a second server; a new DBLOGON goes to a connection in use.
TEST_F(DbStatements, LogonsHoldForEveryConnection) {
  shop_folder(dir2_);
  for (const TempDir *d : {&dir_, &dir2_}) {
    d->write("users", "alice:" + kAliceHash + "\n");
    chmod(d->file("users").c_str(), 0600);
  }
  ASSERT_TRUE(start({"--auth", "required"}));
  ASSERT_TRUE(start(second_, dir2_, {"--auth", "required"}));
  expect_case("LogonsHoldForEveryConnection");
}

TEST_F(DbStatements, InfoAnswersInSixteenBitWords) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  expect_case("InfoAnswersInSixteenBitWords");
}

TEST_F(DbStatements, RecordsThroughTheBuffer) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  expect_case("RecordsThroughTheBuffer");
}

TEST_F(DbStatements, LockDescriptorsAndPredicate) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  expect_case("LockDescriptorsAndPredicate");
}

TEST_F(DbStatements, Transactions) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  expect_case("Transactions");
}

TEST_F(DbStatements, CommitAcrossTwoServers) {
  shop_folder(dir2_);
  ASSERT_TRUE(start());
  ASSERT_TRUE(start(second_, dir2_));
  ASSERT_TRUE(create(*server_));
  ASSERT_TRUE(create(*second_));
  expect_case("CommitAcrossTwoServers");
  // Both servers hold the record for a client that comes afterwards.
  for (DbServerProcess *s : {server_.get(), second_.get()}) {
    WireClient c;
    ASSERT_TRUE(c.connect_and_start(s->port()));
    Words w = c.open("SHOP", "secret", 8);
    ASSERT_EQ(w.w[0], 0);
    std::string rec;
    EXPECT_EQ(c.get(w.w[9], kCustomers, 7, kCustLen, &rec, 0, le32(9, c.big())).w[0], 0);
  }
}

TEST_F(DbStatements, MaintenanceStatements) {
  ASSERT_TRUE(start());
  expect_case("MaintenanceStatements");
}

TEST_F(DbStatements, ExplainTexts) {
  expect_case("ExplainTexts");
}

TEST_F(DbStatements, ProgramEndRollsBackAndCloses) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  // The first run ends inside a transaction while holding an exclusive
  // open; the second, in the same process, gets the base exclusively and
  // finds nothing of the first one's record.
  expect_case("ProgramEndRollsBackAndCloses1");
  expect_case("ProgramEndRollsBackAndCloses2");
}

// IN DATA SET: USE ALL binds the items that have variables of their names
// (CUST-NO to Cust_no) and leaves the others' bytes as the buffer holds
// them; DBGET fills the variables back.
TEST_F(DbStatements, UseAllBindsVariablesByItemName) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  expect_case("UseAllBindsVariablesByItemName");
}

// USE lists: SKP and X skip items, the variables must fit the items, a
// record is built from a short buffer, DBUPDATE reads the record first and
// DIM ALL makes the variables that the program names but has not made.
TEST_F(DbStatements, UseListsBuildAndTakeApartRecords) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  expect_case("UseListsBuildAndTakeApartRecords");
}

// A SUB's list stacks over its caller's, which is active again after the
// return; a second list in the same environment replaces the first.
TEST_F(DbStatements, UseListsBelongToTheirCallEnvironment) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  expect_case("UseListsBelongToTheirCallEnvironment");
}

// DEFINE TYPE makes a user type whose members mirror a set's items; a
// structure of it binds member by member.
TEST_F(DbStatements, TypesFromDataSets) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  expect_case("TypesFromDataSets");
}

// Structure members bind as the variables do: an element of an array
// member, string members, a scalar member, a whole array member (a binary
// item's elements, padded with zero bytes); a substring of a member is
// refused (216).
TEST_F(DbStatements, UseListsOfStructureMembers) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  expect_case("UseListsOfStructureMembers");
}

// USE REMOTE LISTS binds the lists of IN DATA SET LIST lines in turn.
TEST_F(DbStatements, RemoteLists) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  expect_case("RemoteLists");
}

// LOAD keeps the bases open (the base string carried in COM still names
// its entry) and drops the use lists, whose variables are gone.
TEST_F(DbStatements, LoadKeepsBasesAndDropsUseLists) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  inst_.program_volume();
  expect_case("LoadKeepsBasesAndDropsUseLists", false);
}

// GET in a running program frees the variables but keeps the bases open:
// the use lists made before it went with their variables, so DBGET after
// it fills nothing (a list kept would write the record's
// fields into heap words that now belong to other variables).  An IN COM
// list binds COM variables, which stay, and stays with them.
TEST_F(DbStatements, GetAndScratchVDropTheUseListsOfFreedVariables) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  inst_.program_volume();
  // The record exists from the first run on: the later DBPUTs give 43.
  expect_case("GetAndScratchVDropTheUseListsOfFreedVariables", false);
}

// SCRATCH V at the prompt of a paused program: the bases stay open, the
// list that bound a released variable goes, so the DBGET typed after it
// fills nothing; the COM variables it names stay.
TEST_F(DbStatements, ScratchVDropsTheUseListOfAReleasedVariable) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  expect_case("ScratchVDropsTheUseListOfAReleasedVariable", false);
}

}  // namespace

// A key or value for an X item given as a substring: the item's size of
// bytes from the substring's start, when its string holds them; a string
// variable or a literal must hold the whole item.
TEST_F(DbStatements, KeysAndValuesGivenAsSubstrings) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  expect_case("KeysAndValuesGivenAsSubstrings");
}
