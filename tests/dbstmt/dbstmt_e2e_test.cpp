// The database statements end to end: BASIC programs typed into the built
// zandcore (output through PRINTER IS STDOUT) against a real zanddbd on
// 127.0.0.1, started by the test on a fresh data folder.  The programs name
// the base "  127.0.0.1:PORT/SHOP"; PORT is replaced by the server's port.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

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
  // Types the program (PORT and PORT2 replaced), RUN, and returns the
  // output.
  std::string run(const std::string &program, const std::string &after = "RUN\n") {
    std::string text = program;
    if (second_) text = replace_all(text, "PORT2", std::to_string(second_->port()));
    if (server_) text = replace_all(text, "PORT", std::to_string(server_->port()));
    RunResult r = inst_.type(text + after);
    EXPECT_EQ(r.status, 0) << r.err;
    last_err_ = r.err;
    return r.out;
  }
  TempDir dir_, dir2_;
  std::unique_ptr<DbServerProcess> server_, second_;
  ZandInstall inst_;
  std::string last_err_;
};

// The lines every program begins with: a status array, the base, a
// buffer, an error handler that prints the error and goes on (before the
// SUB, whose segment holds the lines after it) and a routine printing a
// string as hexadecimal bytes.
const std::string kHead =
    "10 DINTEGER S(9)\n"
    "20 DIM B$[60],R$[200],P$[200]\n"
    "30 B$=\"  127.0.0.1:PORT/SHOP\"\n"
    "40 ON ERROR GOSUB 7000\n"
    "50 GOTO 100\n"
    "7000 PRINT \"ERROR\";ERRN\n"
    "7010 RETURN\n"
    "8000 SUB Hex(X$)\n"
    "8010 FOR I=1 TO LEN(X$)\n"
    "8020 PRINT DTH$(NUM(X$[I,I]));\" \";\n"
    "8030 NEXT I\n"
    "8040 PRINT\n"
    "8050 SUBEND\n";

TEST_F(DbStatements, OpenBaseTable) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  std::string out = run(kHead +
                        "100 DIM C$[60],D$[60],E$[60]\n"
                        "110 C$=B$\n"
                        "120 D$=B$\n"
                        "130 E$=B$\n"
                        "140 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "150 DBOPEN (C$,\"secret\",1,S(*))\n"
                        "160 DBOPEN (D$,\"secret\",8,S(*))\n"
                        "170 DBOPEN (E$,\"secret\",8,S(*))\n"
                        "180 PRINT S(0);E$[1,2];D$[1,2];C$[1,2];B$[1,2]\n"
                        "190 DBASE IS E$\n"
                        "200 PRINT \"[\";CURRDB$;\"]\"\n"
                        "210 DBCLOSE (E$,\"\",1,S(*))\n"
                        "220 PRINT S(0);\"[\";E$[1,2];\"][\";CURRDB$;\"]\"\n"
                        "230 DBASE IS E$\n"
                        "240 DBINFO (E$,\"\",402,S(*),R$)\n"
                        "250 PRINT S(0);S(5)\n"
                        "260 DIM T$(46)[60]\n"
                        "270 FOR J=0 TO 46\n"
                        "280 T$(J)=B$[3]\n"
                        "290 T$(J)=\"  \"&T$(J)\n"
                        "300 DBOPEN (T$(J),\"secret\",8,S(*))\n"
                        "310 IF S(0)<>0 THEN PRINT \"open\";J;S(0)\n"
                        "320 NEXT J\n"
                        "330 PRINT T$(46)[1,2]\n"
                        "340 E$=\"  \"&B$[3]\n"
                        "350 DBOPEN (E$,\"secret\",8,S(*))\n"
                        "360 PRINT S(0);S(5);S(6);\"[\";E$[1,2];\"]\"\n"
                        "370 DINTEGER Short(8)\n"
                        "380 DBOPEN (E$,\"secret\",8,Short(*))\n"
                        "390 PRINT \"after\"\n"
                        "400 DBOPEN (\"SHOP\",\"secret\",8,S(*))\n"
                        "410 PRINT S(0)\n"
                        "420 END\n");
  EXPECT_EQ(out,
            " 0 03020100\n"
            "[03]\n"
            " 0 [  ][]\n"
            "ERROR 211 \n"
            "-11  402 \n"
            "49\n"
            "-10  401  350 [  ]\n"
            "ERROR 210 \n"
            "after\n"
            "-10 \n")
      << last_err_;
}

TEST_F(DbStatements, RefusedOpensAndLogons) {
  dir_.write("users", "alice:" + kAliceHash + "\n");
  chmod(dir_.file("users").c_str(), 0600);
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  std::string out = run(kHead +
                        "100 DIM C$[60]\n"
                        "110 C$=B$\n"
                        "120 DBLOGON (\"alice\",\"wrong\")\n"
                        "130 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "140 PRINT S(0);S(5);S(8);S(9)\n"
                        "150 DBLOGON (\"alice\",\"wonder\")\n"
                        "160 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "170 PRINT S(0);B$[1,2]\n"
                        "180 DBOPEN (C$,\"secret\",3,S(*))\n"
                        "190 PRINT S(0);S(5);S(6);S(8);\"[\";C$[1,2];\"]\"\n"
                        "200 DBOPEN (\"  \",\"secret\",3,S(*))\n"
                        "210 PRINT S(0)\n"
                        "220 END\n");
  EXPECT_EQ(out,
            "-4  401  1  420 \n"
            " 0 00\n"
            "-1  401  180  3 [  ]\n"
            "-11 \n")
      << last_err_;
}

TEST_F(DbStatements, InfoAnswersInSixteenBitWords) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  std::string out = run(kHead +
                        "100 DIM R6$[6]\n"
                        "110 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "120 DBINFO (B$,\"\",103,S(*),R6$)\n"
                        "130 PRINT S(0);S(5);S(8)\n"
                        "140 DBINFO (B$,\"\",103,S(*),R$)\n"
                        "150 PRINT S(0);S(1);S(6);LEN(R$)\n"
                        "160 CALL Hex(R$)\n"
                        "170 DBINFO (B$,\"\",402,S(*),R$)\n"
                        "180 PRINT \"[\";R$;\"]\"\n"
                        "190 DBINFO (B$,\"\",403,S(*),R$)\n"
                        "200 CALL Hex(R$)\n"
                        "210 DBINFO (B$,\"CUSTOMERS\",202,S(*),R$)\n"
                        "220 PRINT S(0);S(1);LEN(R$)\n"
                        "230 CALL Hex(R$)\n"
                        "240 DBINFO (B$,\"orders\",301,S(*),R$)\n"
                        "250 CALL Hex(R$)\n"
                        "260 DBINFO (B$,\"qty\",102,S(*),R$)\n"
                        "270 CALL Hex(R$)\n"
                        "280 DBINFO (B$,\"NAME-NO\",502,S(*),R$)\n"
                        "290 PRINT LEN(R$)\n"
                        "300 DBINFO (B$,3,-201,S(*),R$)\n"
                        "310 PRINT S(0);S(8)\n"
                        "320 DBINFO (B$,\"NOSUCH\",201,S(*),R$)\n"
                        "330 PRINT S(0);S(5);S(8)\n"
                        "340 DBINFO (B$,3,201,S(*),R$)\n"
                        "350 CALL Hex(R$)\n"
                        "360 END\n");
  EXPECT_EQ(out,
            " 50  402  103 \n"
            " 0  10  140  20 \n"
            "9 0 1 0 2 0 3 0 4 0 5 0 6 0 7 0 8 0 9 0 \n"
            "[  ]\n"
            "1 0 0 0 \n"
            " 0  17  34 \n"
            "43 55 53 54 4F 4D 45 52 53 20 20 20 20 20 20 20 4D 20 B 0 0 0 0 0 0 0 0 0 0 0 FF FF FF 7F \n"
            "2 0 1 0 1 0 0 0 2 0 8 0 0 0 \n"
            "51 54 59 20 20 20 20 20 20 20 20 20 20 20 20 20 49 20 1 0 1 0 0 0 0 0 \n"
            " 50 \n"
            "-21 -201 \n"
            "-21  402  201 \n"
            "FD FF \n")
      << last_err_;
}

TEST_F(DbStatements, RecordsThroughTheBuffer) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  std::string out = run(kHead +
                        "100 DIM Short$[10]\n"
                        "110 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "120 R$=CHR$(5)&CHR$(0)&CHR$(0)&CHR$(0)&\"Smith     Oslo    \"\n"
                        "130 Short$=R$[1,10]\n"
                        "140 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",Short$)\n"
                        "150 PRINT S(0);S(5)\n"
                        "160 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$[1,10])\n"
                        "170 PRINT S(0)\n"
                        "180 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"A,B\",R$)\n"
                        "190 PRINT S(0);S(5)\n"
                        "200 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"  @;\",R$)\n"
                        "210 PRINT S(0);S(1);S(3);S(6)\n"
                        "220 R$=\"\"\n"
                        "230 DBGET (B$,\"CUSTOMERS\",7,S(*),\"@\",R$,5)\n"
                        "240 PRINT S(0);S(1);S(6);LEN(R$);\"[\";R$[5];\"]\"\n"
                        "250 DBGET (B$,\"ORDERS\",7,S(*),\"@\",R$,5)\n"
                        "260 PRINT S(0);S(5);S(6);S(7);S(8)\n"
                        "270 DBGET (B$,\"CUSTOMERS\",7,S(*),\"@\",Short$,5)\n"
                        "280 PRINT S(0)\n"
                        "290 DBFIND (B$,\"CUSTOMERS\",1,S(*),\"CUST-NO\",5)\n"
                        "300 PRINT S(0)\n"
                        "310 DBFIND (B$,\"ORDERS\",1,S(*),\"QTY\",5)\n"
                        "320 PRINT S(0)\n"
                        "330 P$=CHR$(1)&CHR$(0)&CHR$(0)&CHR$(0)&CHR$(5)&CHR$(0)&CHR$(0)&CHR$(0)&\"BOLT  \"\n"
                        "340 P$=P$&CHR$(3)&CHR$(0)&RPT$(CHR$(0),12)\n"
                        "350 DBPUT (B$,\"ORDERS\",1,S(*),\"@\",P$)\n"
                        "360 PRINT S(0)\n"
                        "370 DBFIND (B$,\"ORDERS\",1,S(*),\"CUST-NO\",5)\n"
                        "380 PRINT S(0);S(5)\n"
                        "390 DBGET (B$,\"ORDERS\",5,S(*),\"@\",R$)\n"
                        "400 PRINT S(0);LEN(R$);R$[9,14]\n"
                        "410 DBFIND (B$,\"CUSTOMERS\",2,S(*),\"NAME-NO\",\"Smi\")\n"
                        "420 DBGET (B$,\"CUSTOMERS\",15,S(*),\"@\",R$)\n"
                        "430 PRINT S(0);R$[5,9]\n"
                        "440 R$[15,22]=\"Bergen  \"\n"
                        "450 DBUPDATE (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                        "460 DBGET (B$,\"CUSTOMERS\",4,S(*),\"@\",R$,1)\n"
                        "470 PRINT S(0);R$[15]\n"
                        "480 DBDELETE (B$,\"CUSTOMERS\",1,S(*))\n"
                        "490 PRINT S(0)\n"
                        "500 END\n");
  EXPECT_EQ(out,
            " 50  407 \n"
            " 50 \n"
            "-52  407 \n"
            " 0  22  1  11 \n"
            " 0  22  11  22 [Smith     Oslo    ]\n"
            "-31  405  250  0  7 \n"
            " 50 \n"
            "-21 \n"
            "-52 \n"
            " 0 \n"
            " 0  1 \n"
            " 0  28 BOLT  \n"
            " 0 Smith\n"
            " 0 Bergen  \n"
            " 44 \n")
      << last_err_;
}

TEST_F(DbStatements, LockDescriptorsAndPredicate) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  std::string out = run(kHead +
                        "100 INTEGER Small\n"
                        "110 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "120 Small=7000\n"
                        "130 PREDICATE P$,\"ORDERS\",\"QTY\",\" = \",Small\n"
                        "140 CALL Hex(P$)\n"
                        "150 PREDICATE P$,3,\"QTY\",\"=<\",Small\n"
                        "160 PREDICATE P$,\"ORDERS\",\"QTY\",\"=\",40000\n"
                        "170 PRINT LEN(P$)\n"
                        "175 CALL Hex(P$[35])\n"
                        "180 DBLOCK (B$,P$,5,S(*))\n"
                        "190 PRINT S(0);S(5)\n"
                        "200 PREDICATE P$,\"ORDERS\",\"QTY\",\"=\",2.6\n"
                        "210 DBLOCK (B$,P$,6,S(*))\n"
                        "220 PRINT S(0)\n"
                        "230 Small=3\n"
                        "240 PREDICATE P$,\"ORDERS\",\"QTY\",\"=\",Small\n"
                        "250 DBLOCK (B$,P$,6,S(*))\n"
                        "260 PRINT S(0)\n"
                        "270 DBUNLOCK (B$,P$,6,S(*))\n"
                        "280 PRINT S(0);S(6)\n"
                        "290 DBLOCK (B$,3,5,S(*))\n"
                        "300 PRINT S(0);S(5)\n"
                        "310 PREDICATE P$,\"ORDERS\";2,\"@\"\n"
                        "320 CALL Hex(P$)\n"
                        "330 PREDICATE P$,\"ORDERS\",\"@\",\"=\",1\n"
                        "340 PREDICATE P$,\"ORD*RS\"\n"
                        "350 DBLOCK (B$,P$[1,10],6,S(*))\n"
                        "360 PRINT S(0)\n"
                        "370 END\n");
  EXPECT_EQ(out,
            "13 0 4F 52 44 45 52 53 20 20 20 20 20 20 20 20 20 20 51 54 59 20 20 20 20 20 20 20 20 20 20 20 20 20 "
            "3D 20 58 1B \n"
            "ERROR 321 \n"
            " 44 \n"
            "3D 20 0 0 0 0 0 88 E3 40 \n"
            "-128  409 \n"
            " 0 \n"
            " 25 \n"
            " 0  270 \n"
            "-137  409 \n"
            "11 0 4F 52 44 45 52 53 20 20 20 20 20 20 20 20 20 20 40 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 "
            "11 0 2 0 20 20 20 20 20 20 20 20 20 20 20 20 20 20 40 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 \n"
            "ERROR 322 \n"
            "ERROR 320 \n"
            "-122 \n")
      << last_err_;
}

TEST_F(DbStatements, Transactions) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  std::string out = run(kHead +
                        "100 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "110 DBBEGIN (\"first\",2,S(*))\n"
                        "120 PRINT S(0);S(5);S(8)\n"
                        "130 DBCOMMIT (1,S(*))\n"
                        "140 PRINT S(0);S(5);S(6)\n"
                        "150 DBBEGIN (\"first\",1,S(*))\n"
                        "160 Id=S(1)\n"
                        "170 PRINT S(0);S(1);S(2)\n"
                        "180 DBBEGIN (\"second\",1,S(*))\n"
                        "190 PRINT S(0);S(1);S(2)\n"
                        "200 R$=CHR$(7)&CHR$(0)&CHR$(0)&CHR$(0)&\"Gone      Nowhere \"\n"
                        "210 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                        "220 PRINT S(0)\n"
                        "230 DBROLLBACK (Id,2,S(*))\n"
                        "240 PRINT S(0);S(2)\n"
                        "250 DBGET (B$,\"CUSTOMERS\",7,S(*),\"@\",R$,7)\n"
                        "260 PRINT S(0)\n"
                        "270 DBCOMMIT (1,S(*))\n"
                        "280 PRINT S(0)\n"
                        "290 DBROLLBACK (0,4,S(*))\n"
                        "300 PRINT S(0);S(5);S(8)\n"
                        "310 DBCOMMIT (3,S(*))\n"
                        "320 PRINT S(0)\n"
                        "330 DBBEGIN (\"kept\",1,S(*))\n"
                        "340 R$[1,1]=CHR$(8)\n"
                        "350 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                        "360 DBCOMMIT (1,S(*))\n"
                        "370 PRINT S(0);S(2)\n"
                        "380 DBGET (B$,\"CUSTOMERS\",7,S(*),\"@\",R$,8)\n"
                        "390 PRINT S(0);R$[5,8]\n"
                        "400 END\n");
  EXPECT_EQ(out,
            "-21  421  2 \n"
            " 33  423  130 \n"
            " 0  10  1 \n"
            " 0  11  2 \n"
            " 0 \n"
            " 0  0 \n"
            " 17 \n"
            " 33 \n"
            "-21  422  4 \n"
            "-21 \n"
            " 0  0 \n"
            " 0 Gone\n")
      << last_err_;
}

TEST_F(DbStatements, CommitAcrossTwoServers) {
  shop_folder(dir2_);
  ASSERT_TRUE(start());
  ASSERT_TRUE(start(second_, dir2_));
  ASSERT_TRUE(create(*server_));
  ASSERT_TRUE(create(*second_));
  std::string out = run(kHead +
                        "100 DIM C$[60]\n"
                        "110 C$=\"  127.0.0.1:PORT2/SHOP\"\n"
                        "120 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "130 DBOPEN (C$,\"secret\",1,S(*))\n"
                        "140 DBBEGIN (\"both\",1,S(*))\n"
                        "150 R$=CHR$(9)&CHR$(0)&CHR$(0)&CHR$(0)&\"Both      Places  \"\n"
                        "160 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                        "170 DBPUT (C$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                        "180 DBCOMMIT (1,S(*))\n"
                        "190 PRINT S(0);S(2)\n"
                        "200 END\n");
  EXPECT_EQ(out, " 0  0 \n") << last_err_;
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
  std::string out = run(kHead +
                        "100 X=-1\n"
                        "110 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "120 PRINT S(0)\n"
                        "130 DBCREATE (B$;\"wrong\")\n"
                        "140 DBCREATE (B$;\"maint\")\n"
                        "150 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "160 PRINT S(0)\n"
                        "170 DBCREATE (\"  127.0.0.1:PORT/SHOP\";\"maint\")\n"
                        "180 DBCLOSE (B$,\"\",1,S(*))\n"
                        "190 DBERASE (B$;\"maint\",\"*\")\n"
                        "200 DBERASE (B$;\"maint\",\"CUSTOMERS, nosuch\")\n"
                        "210 DBPURGE (B$;\"maint\",\"PARTS\")\n"
                        "212 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "214 DBGET (B$,\"PARTS\",2,S(*),\"@\",R$)\n"
                        "216 PRINT \"parts\";S(0)\n"
                        "218 DBCLOSE (B$,\"\",1,S(*))\n"
                        "220 DBERASE (B$;\"maint\",X,\"2\")\n"
                        "230 PRINT \"erase\";X\n"
                        "240 DBERASE (B$;\"maint\",\"ORDERS\",X)\n"
                        "250 PRINT \"erase\";X\n"
                        "260 DBPURGE (B$;\"maint\")\n"
                        "270 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "280 PRINT S(0)\n"
                        "285 DBERASE (B$;\"maint\",\"2\",X)\n"
                        "287 PRINT \"erase\";X\n"
                        "290 DBPASS B$,32 TO P$\n"
                        "300 DBPASS B$,3 TO P$\n"
                        "310 DBMAINT B$,\"a\" TO \"b\"\n"
                        "315 DBCREATE (B$;\"maint\",5)\n"
                        "320 END\n");
  EXPECT_EQ(out,
            "-92 \n"
            "ERROR 220 \n"
            " 0 \n"
            "ERROR 92 \n"
            "ERROR 212 \n"
            "ERROR 212 \n"
            "parts 80 \n"
            "erase 0 \n"
            "erase 0 \n"
            "-92 \n"
            "erase 226 \n"
            "ERROR 19 \n"
            "ERROR 225 \n"
            "ERROR 225 \n"
            "ERROR 10 \n")
      << last_err_;
}

TEST_F(DbStatements, ExplainTexts) {
  std::string out = run(kHead +
                        "100 PRINT DBEXPLAIN$(-21)\n"
                        "110 B$=\"  127.0.0.1:1/SHOP\"\n"
                        "120 DBOPEN (B$,\"\",1,S(*))\n"
                        "130 PRINT DBEXPLAIN$(S(*))\n"
                        "140 DINTEGER Short(5)\n"
                        "150 PRINT DBEXPLAIN$(Short(*))\n"
                        "160 END\n");
  EXPECT_EQ(out,
            "Bad parameter value (-21)\n"
            "DBOPEN(1): REMOTE: Unable to connect server (-700:-2)\n"
            "ERROR 210 \n")
      << last_err_;
}

TEST_F(DbStatements, ProgramEndRollsBackAndCloses) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  // The first run ends inside a transaction while holding an exclusive
  // open; the second, in the same process, gets the base exclusively and
  // finds nothing of the first one's record.
  std::string out = run(kHead +
                            "100 DBOPEN (B$,\"secret\",3,S(*))\n"
                            "110 DBBEGIN (\"open\",1,S(*))\n"
                            "120 R$=CHR$(4)&CHR$(0)&CHR$(0)&CHR$(0)&\"Lost      Nowhere \"\n"
                            "130 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                            "140 PRINT S(0)\n"
                            "150 END\n",
                        "RUN\n" + kStdout + "RUN\n");
  EXPECT_EQ(out, " 0 \n 0 \n") << last_err_;
  std::string second = run(kHead +
                           "100 DBOPEN (B$,\"secret\",3,S(*))\n"
                           "110 PRINT S(0)\n"
                           "120 DBGET (B$,\"CUSTOMERS\",7,S(*),\"@\",R$,4)\n"
                           "130 PRINT S(0)\n"
                           "140 END\n");
  EXPECT_EQ(second, " 0 \n 17 \n") << last_err_;
}

// IN DATA SET: USE ALL binds the items that have variables of their names
// (CUST-NO to Cust_no) and leaves the others' bytes as the buffer holds
// them; DBGET fills the variables back.
TEST_F(DbStatements, UseAllBindsVariablesByItemName) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  std::string out = run(kHead +
                        "100 DINTEGER Cust_no\n"
                        "110 DIM City$[8]\n"
                        "120 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "130 IN DATA SET \"CUSTOMERS\" USE ALL\n"
                        "140 DBASE IS B$\n"
                        "150 IN DATA SET \"NOSUCH\" USE ALL\n"
                        "160 IN DATA SET \"customers\" USE ALL\n"
                        "170 Cust_no=12\n"
                        "180 City$=\"Bergen\"\n"
                        "190 R$=\"XXXXNamed     YYYYYYYY\"\n"
                        "200 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                        "210 PRINT S(0);LEN(R$);\"[\";R$[5];\"]\"\n"
                        "220 CALL Hex(R$[1,4])\n"
                        "230 Cust_no=0\n"
                        "240 City$=\"\"\n"
                        "250 DBGET (B$,\"CUSTOMERS\",7,S(*),\"@\",P$,12)\n"
                        "260 PRINT S(0);Cust_no;\"[\";City$;\"]\"\n"
                        "270 R$=\"\"\n"
                        "280 Cust_no=13\n"
                        "290 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                        "300 PRINT S(0);LEN(R$);\"[\";R$[5];\"]\"\n"
                        "310 IN DATA SET \"CUSTOMERS\" FREE\n"
                        "320 R$=\"\"\n"
                        "330 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                        "340 PRINT S(0)\n"
                        "350 IN DATA SET \"CUSTOMERS\" IN COM USE Cust_no\n"
                        "360 END\n");
  EXPECT_EQ(out,
            "ERROR 211 \n"
            "ERROR 212 \n"
            " 0  22 [Named     Bergen  ]\n"
            "C 0 0 0 \n"
            " 0  12 [Bergen  ]\n"
            " 0  22 [          Bergen  ]\n"
            " 50 \n"
            "ERROR 218 \n")
      << last_err_;
}

// USE lists: SKP and X skip items, the variables must fit the items, a
// record is built from a short buffer, DBUPDATE reads the record first and
// DIM ALL makes the variables that the program names but has not made.
TEST_F(DbStatements, UseListsBuildAndTakeApartRecords) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  std::string out = run(kHead +
                        "100 INTEGER Qty\n"
                        "110 SHORT Weight\n"
                        "120 DIM Part$[6],Short$[3]\n"
                        "130 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "140 DBASE IS B$\n"
                        "150 R$=CHR$(12)&CHR$(0)&CHR$(0)&CHR$(0)&\"Smith     Oslo    \"\n"
                        "160 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                        "170 IN DATA SET \"ORDERS\" USE X 5,Part$\n"
                        "180 IN DATA SET \"ORDERS\" USE X 8,Part$,Price\n"
                        "190 IN DATA SET \"ORDERS\" USE Qty\n"
                        "200 IN DATA SET \"ORDERS\" USE X 8,Short$\n"
                        "210 IN DATA SET \"ORDERS\" USE SKP 6,Qty\n"
                        "220 IN DATA SET \"ORDERS\" USE X 8,Part$,Qty,Price,Weight\n"
                        "230 Part$=\"NUT\"\n"
                        "240 Qty=7\n"
                        "250 Price=2.25\n"
                        "260 Weight=0.5\n"
                        "270 P$=CHR$(2)&CHR$(0)&CHR$(0)&CHR$(0)&CHR$(12)&CHR$(0)&CHR$(0)&CHR$(0)\n"
                        "280 DBPUT (B$,\"ORDERS\",1,S(*),\"@\",P$)\n"
                        "290 PRINT S(0);LEN(P$)\n"
                        "300 CALL Hex(P$)\n"
                        "310 Qty=9\n"
                        "330 R$=\"\"\n"
                        "340 DBUPDATE (B$,\"ORDERS\",1,S(*),\"@\",R$)\n"
                        "350 PRINT S(0);LEN(R$);Part$\n"
                        "360 IN DATA SET \"ORDERS\" USE SKP 1,Cust_no\n"
                        "370 IN DATA SET \"ORDERS\" DIM ALL\n"
                        "380 Qty=0\n"
                        "390 Part$=\"\"\n"
                        "400 DBGET (B$,\"ORDERS\",4,S(*),\"@\",R$,1)\n"
                        "410 PRINT S(0);Order_no;Cust_no;Part$;Qty;Price;Weight\n"
                        "420 END\n"
                        "430 DINTEGER Cust_no\n");
  EXPECT_EQ(out,
            "ERROR 213 \n"
            "ERROR 216 \n"
            "ERROR 216 \n"
            "ERROR 217 \n"
            "ERROR 213 \n"
            " 0  28 \n"
            "2 0 0 0 C 0 0 0 4E 55 54 20 20 20 7 0 0 0 0 0 0 0 2 40 0 0 0 3F \n"
            " 0  28 NUT\n"
            " 0  2  12 NUT    9  2.25  .5 \n")
      << last_err_;
}

// A SUB's list stacks over its caller's, which is active again after the
// return; a second list in the same environment replaces the first.
TEST_F(DbStatements, UseListsBelongToTheirCallEnvironment) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  std::string out = run(kHead +
                        "100 DINTEGER Cust_no\n"
                        "110 DIM City$[8],Name$[10]\n"
                        "120 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "130 DBASE IS B$\n"
                        "140 R$=CHR$(12)&CHR$(0)&CHR$(0)&CHR$(0)&\"Smith     Oslo    \"\n"
                        "150 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                        "160 IN DATA SET \"CUSTOMERS\" USE Cust_no\n"
                        "170 IN DATA SET \"CUSTOMERS\" USE SKP 2,City$\n"
                        "180 CALL Inner(B$)\n"
                        "190 PRINT \"main\";Cust_no;\"[\";City$;\"]\"\n"
                        "200 DBGET (B$,\"CUSTOMERS\",7,S(*),\"@\",R$,12)\n"
                        "210 PRINT \"main\";Cust_no;\"[\";City$;\"]\"\n"
                        "220 END\n"
                        "8100 SUB Inner(Db$)\n"
                        "8110 DINTEGER No,T(9)\n"
                        "8120 DIM R$[30]\n"
                        "8130 IN DATA SET \"CUSTOMERS\" USE No\n"
                        "8140 DBGET (Db$,\"CUSTOMERS\",7,T(*),\"@\",R$,12)\n"
                        "8150 PRINT \"sub\";T(0);No\n"
                        "8160 SUBEND\n");
  EXPECT_EQ(out,
            "sub 0  12 \n"
            "main 0 []\n"
            "main 0 [Oslo    ]\n")
      << last_err_;
}

// DEFINE TYPE makes a user type whose members mirror a set's items; a
// structure of it binds member by member.
TEST_F(DbStatements, TypesFromDataSets) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  std::string out = run(kHead +
                        "100 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "110 DBASE IS B$\n"
                        "120 IN DATA SET \"ORDERS\" DEFINE TYPE Order\n"
                        "130 IN DATA SET \"ORDERS\" DEFINE TYPE Order\n"
                        "140 NEW O AS Order\n"
                        "150 R$=CHR$(12)&CHR$(0)&CHR$(0)&CHR$(0)&\"Smith     Oslo    \"\n"
                        "160 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                        "170 IN DATA SET \"ORDERS\" USE O\n"
                        "180 O.Order_no=3\n"
                        "190 O.Cust_no=12\n"
                        "200 O.Part$=\"BOLT\"\n"
                        "210 O.Qty=4\n"
                        "220 O.Price=1.5\n"
                        "230 O.Weight=2\n"
                        "240 DBPUT (B$,\"ORDERS\",1,S(*),\"@\",P$)\n"
                        "250 PRINT S(0);LEN(P$)\n"
                        "260 CALL Hex(P$)\n"
                        "270 O.Qty=0\n"
                        "280 DBGET (B$,\"ORDERS\",4,S(*),\"@\",P$,1)\n"
                        "290 PRINT S(0);O.Qty;O.Part$\n"
                        "300 END\n");
  EXPECT_EQ(out,
            "ERROR 12 \n"
            " 0  28 \n"
            "3 0 0 0 C 0 0 0 42 4F 4C 54 20 20 4 0 0 0 0 0 0 0 F8 3F 0 0 0 40 \n"
            " 0  4 BOLT  \n")
      << last_err_;
}

// Structure members bind as the variables do: an element of an array
// member, string members, a scalar member, a whole array member (a binary
// item's elements, padded with zero bytes); a substring of a member is
// refused (216).
TEST_F(DbStatements, UseListsOfStructureMembers) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  std::string out = run(kHead +
                        "100 TYPE Cust\n"
                        "110 DINTEGER No,Nos(1:2)\n"
                        "120 DIM Name$[10],City$[8],Tags$(1:3)[2]\n"
                        "130 END TYPE\n"
                        "140 NEW C AS Cust\n"
                        "150 DBOPEN (B$,\"boss\",1,S(*))\n"
                        "160 DBASE IS B$\n"
                        "170 IN DATA SET \"CUSTOMERS\" USE C.Nos(2),C.Name$,C.City$\n"
                        "180 C.Nos(2)=12\n"
                        "190 C.Name$=\"Smith\"\n"
                        "200 C.City$=\"Oslo\"\n"
                        "210 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                        "220 PRINT S(0);LEN(R$)\n"
                        "230 CALL Hex(R$)\n"
                        "240 IN DATA SET \"SECRET\" USE C.No,C.Tags$(*)\n"
                        "250 C.No=12\n"
                        "260 C.Tags$(1)=\"ab\"\n"
                        "270 C.Tags$(3)=\"c\"\n"
                        "275 R$=\"\"\n"
                        "280 DBPUT (B$,\"SECRET\",1,S(*),\"@\",R$)\n"
                        "290 PRINT S(0);LEN(R$)\n"
                        "300 CALL Hex(R$)\n"
                        "310 C.No=0\n"
                        "320 C.Tags$(1)=\"\"\n"
                        "330 C.Name$=\"\"\n"
                        "340 DBGET (B$,\"SECRET\",7,S(*),\"@\",R$,12)\n"
                        "350 PRINT S(0);C.No;\"[\";C.Tags$(1);\"][\";C.Tags$(3)[1,1];\"]\";LEN(C.Tags$(3));NUM(C.Tags$(3)[2])\n"
                        "360 DBGET (B$,\"CUSTOMERS\",7,S(*),\"@\",R$,12)\n"
                        "370 PRINT S(0);C.Nos(2);\"[\";C.Name$;\"]\"\n"
                        "380 IN DATA SET \"CUSTOMERS\" USE C.No,C.Name$[1,5]\n"
                        "390 END\n");
  EXPECT_EQ(out,
            " 0  22 \n"
            "C 0 0 0 53 6D 69 74 68 20 20 20 20 20 4F 73 6C 6F 20 20 20 20 \n"
            " 0  10 \n"
            "C 0 0 0 61 62 0 0 63 0 \n"
            " 0  12 [ab][c] 2  0 \n"
            " 0  12 [Smith     ]\n"
            "ERROR 216 \n")
      << last_err_;
}

// USE REMOTE LISTS binds the lists of IN DATA SET LIST lines in turn.
TEST_F(DbStatements, RemoteLists) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  std::string out = run(kHead +
                        "100 DINTEGER Cust_no\n"
                        "110 DIM City$[8]\n"
                        "120 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "130 DBASE IS B$\n"
                        "140 R$=CHR$(12)&CHR$(0)&CHR$(0)&CHR$(0)&\"Smith     Oslo    \"\n"
                        "150 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                        "160 IN DATA SET \"CUSTOMERS\" USE REMOTE LISTS 500,510\n"
                        "170 DBGET (B$,\"CUSTOMERS\",7,S(*),\"@\",R$,12)\n"
                        "180 PRINT S(0);Cust_no;\"[\";City$;\"]\"\n"
                        "190 IN DATA SET \"CUSTOMERS\" USE REMOTE LISTS 500,100\n"
                        "200 END\n"
                        "500 IN DATA SET LIST Cust_no\n"
                        "510 IN DATA SET LIST SKP 1,City$\n");
  EXPECT_EQ(out,
            " 0  12 [Oslo    ]\n"
            "ERROR 219 \n")
      << last_err_;
}

// LOAD keeps the bases open (the base string carried in COM still names
// its entry) and drops the use lists, whose variables are gone.
TEST_F(DbStatements, LoadKeepsBasesAndDropsUseLists) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  inst_.program_volume();
  std::string out = run("10 COM B$[60]\n"
                        "20 DINTEGER S(9),Cust_no\n"
                        "30 DIM R$[30]\n"
                        "40 DBGET (B$,\"CUSTOMERS\",7,S(*),\"@\",R$,12)\n"
                        "50 PRINT \"second\";S(0);Cust_no;R$[5,9]\n"
                        "60 END\n"
                        "STORE \"SECOND\"\nSCRATCH\n" + kStdout +
                        "10 COM B$[60]\n"
                        "20 DINTEGER S(9),Cust_no\n"
                        "30 DIM R$[30]\n"
                        "40 B$=\"  127.0.0.1:PORT/SHOP\"\n"
                        "50 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "60 DBASE IS B$\n"
                        "70 R$=CHR$(12)&CHR$(0)&CHR$(0)&CHR$(0)&\"Smith     Oslo    \"\n"
                        "80 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                        "90 IN DATA SET \"CUSTOMERS\" USE Cust_no\n"
                        "100 Cust_no=7\n"
                        "110 PRINT \"first\";S(0);Cust_no\n"
                        "120 LOAD \"SECOND\"\n");
  EXPECT_EQ(out,
            "first 0  7 \n"
            "second 0  0 Smith\n")
      << last_err_;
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
  const std::string second = "10 COM B$[60],DINTEGER Kept\n"
                             "20 DINTEGER S(9),Cust_no\n"
                             "30 DIM R$[30]\n"
                             "40 DBGET (B$,\"CUSTOMERS\",7,S(*),\"@\",R$,12)\n"
                             "50 PRINT \"second\";S(0);Cust_no;Kept;R$[5,9]\n"
                             "60 END\n";
  const std::string first = "10 COM B$[60],DINTEGER Kept\n"
                            "20 DINTEGER S(9),Cust_no\n"
                            "30 DIM R$[30]\n"
                            "40 B$=\"  127.0.0.1:PORT/SHOP\"\n"
                            "50 DBOPEN (B$,\"secret\",1,S(*))\n"
                            "60 DBASE IS B$\n"
                            "70 R$=CHR$(12)&CHR$(0)&CHR$(0)&CHR$(0)&\"Smith     Oslo    \"\n"
                            "80 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                            "90 IN DATA SET \"CUSTOMERS\" USE Cust_no\n"
                            "100 Cust_no=7\n"
                            "110 PRINT \"first\";S(0);Cust_no\n";
  std::string out = run(second + "SAVE \"SECOND\"\nSCRATCH\n" + kStdout + first +
                        "120 GET \"SECOND\",10,10\n"
                        "RUN\n" + kStdout + "SCRATCH\n" + kStdout + first +
                        "120 IN DATA SET \"CUSTOMERS\" IN COM USE Kept\n"
                        "130 GET \"SECOND\",10,10\n"
                        "RUN\n",
                        "");
  // The record exists from the first run on: the later DBPUTs give 43.
  EXPECT_EQ(out,
            "first 0  7 \n"
            "second 0  0  0 Smith\n"
            "first 43  7 \n"
            "second 0  0  12 Smith\n")
      << last_err_;
}

// SCRATCH V at the prompt of a paused program: the bases stay open, the
// list that bound a released variable goes, so the DBGET typed after it
// fills nothing; the COM variables it names stay.
TEST_F(DbStatements, ScratchVDropsTheUseListOfAReleasedVariable) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  std::string out = run("10 COM B$[60],DINTEGER S(9),R$[30]\n"
                        "20 DINTEGER Cust_no\n"
                        "30 B$=\"  127.0.0.1:PORT/SHOP\"\n"
                        "40 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "50 DBASE IS B$\n"
                        "60 R$=CHR$(12)&CHR$(0)&CHR$(0)&CHR$(0)&\"Smith     Oslo    \"\n"
                        "70 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                        "80 IN DATA SET \"CUSTOMERS\" USE Cust_no\n"
                        "90 PRINT \"first\";S(0)\n"
                        "100 PAUSE\n"
                        "RUN\n"
                        "SCRATCH V\n"
                        "Cust_no=0\n"
                        "DBGET (B$,\"CUSTOMERS\",7,S(*),\"@\",R$,12)\n"
                        "PRINT S(0);Cust_no;R$[5,9]\n",
                        "");
  EXPECT_EQ(out,
            "first 0 \n"
            " 0  0 Smith\n")
      << last_err_;
}

}  // namespace

// A key or value for an X item given as a substring: the item's size of
// bytes from the substring's start, when its string holds them; a string
// variable or a literal must hold the whole item.
TEST_F(DbStatements, KeysAndValuesGivenAsSubstrings) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(create(*server_));
  std::string out = run(kHead +
                        "100 DIM K$[10],V$[6]\n"
                        "110 DBOPEN (B$,\"secret\",1,S(*))\n"
                        "120 R$=CHR$(5)&CHR$(0)&CHR$(0)&CHR$(0)&\"Smith     Oslo    \"\n"
                        "130 DBPUT (B$,\"CUSTOMERS\",1,S(*),\"@\",R$)\n"
                        "140 P$=CHR$(1)&CHR$(0)&CHR$(0)&CHR$(0)&CHR$(5)&CHR$(0)&CHR$(0)&CHR$(0)&\"ABCDEF\"\n"
                        "150 P$=P$&CHR$(3)&CHR$(0)&RPT$(CHR$(0),12)\n"
                        "160 DBPUT (B$,\"ORDERS\",1,S(*),\"@\",P$)\n"
                        "170 PRINT S(0)\n"
                        "180 K$=\"ABCDEFGHIJ\"\n"
                        "190 R$=\"\"\n"
                        "200 DBGET (B$,\"PARTS\",7,S(*),\"@\",R$,K$[1,3])\n"
                        "210 PRINT \"get K$[1,3]\";S(0);\"[\";R$;\"]\"\n"
                        "220 DBGET (B$,\"PARTS\",7,S(*),\"@\",R$,K$[2,4])\n"
                        "230 PRINT \"get K$[2,4]\";S(0)\n"
                        "240 DBGET (B$,\"PARTS\",7,S(*),\"@\",R$,K$[8,10])\n"
                        "250 PRINT \"get K$[8,10]\";S(0)\n"
                        "260 V$=\"ABCDEF\"\n"
                        "270 DBGET (B$,\"PARTS\",7,S(*),\"@\",R$,V$)\n"
                        "280 PRINT \"get V$\";S(0)\n"
                        "290 DBGET (B$,\"PARTS\",7,S(*),\"@\",R$,\"ABCDEF\")\n"
                        "300 PRINT \"get literal\";S(0)\n"
                        "310 V$=\"ABC\"\n"
                        "320 DBGET (B$,\"PARTS\",7,S(*),\"@\",R$,V$)\n"
                        "330 PRINT \"get short V$\";S(0)\n"
                        "340 DBGET (B$,\"PARTS\",7,S(*),\"@\",R$,\"ABC\")\n"
                        "350 PRINT \"get short literal\";S(0)\n"
                        "360 DBFIND (B$,\"ORDERS\",1,S(*),\"PART\",K$[1,3])\n"
                        "370 PRINT \"find K$[1,3]\";S(0);S(5)\n"
                        "380 DBFIND (B$,\"ORDERS\",1,S(*),\"PART\",K$[8,10])\n"
                        "390 PRINT \"find K$[8,10]\";S(0)\n"
                        "400 DBFIND (B$,\"ORDERS\",1,S(*),\"PART\",V$)\n"
                        "410 PRINT \"find short V$\";S(0)\n"
                        "420 DBFIND (B$,\"ORDERS\",1,S(*),\"PART\",\"ABCDEF\")\n"
                        "430 PRINT \"find literal\";S(0);S(5)\n"
                        "460 END\n");
  EXPECT_EQ(out,
            " 0 \n"
            "get K$[1,3] 0 [ABCDEF]\n"
            "get K$[2,4] 17 \n"
            "get K$[8,10] 53 \n"
            "get V$ 0 \n"
            "get literal 0 \n"
            "get short V$ 53 \n"
            "get short literal 53 \n"
            "find K$[1,3] 0  1 \n"
            "find K$[8,10] 53 \n"
            "find short V$ 53 \n"
            "find literal 0  1 \n")
      << last_err_;
}
