// End to end: data files.  Programs typed into the built zandcore create,
// write, read, share, lock, rename and copy files; the output and the
// files' bytes are compared exactly.  Sharing and locks are checked against
// a second zandcore process, and a writer killed with SIGKILL after UNLOCK #
// leaves its records readable.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/zandrun.h"

namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += char(c);
  return s;
}

std::string header(int recl, int maxrec, int created) {
  char h[33];
  std::snprintf(h, sizeof h, "$$VR300$$\n%6d\n%6d\n%6d\n", recl, maxrec, created);
  return std::string(h, 31) + '\0';
}

// A program typed and run; its output in plain lines.
RunResult run(const ZandInstall &inst, const std::string &program) { return inst.type(program + "RUN\n"); }

struct Case {
  const char *name;
  const char *program;
  const char *output;
};

class Program : public testing::TestWithParam<Case> {};

TEST_P(Program, PrintsExactly) {
  ZandInstall inst;
  RunResult r = run(inst, GetParam().program);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, GetParam().output) << GetParam().program;
}

std::string case_name(const testing::TestParamInfo<Case> &i) { return i.param.name; }

// Every error line is 900: ERRN printed, then the next line.
#define ERRS "900 PRINT ERRN;\n910 RETURN\n"

const Case programs[] = {
    {"CreateErrors",
     "10 ON ERROR GOSUB 900\n20 CREATE \"E\",0,8\n30 CREATE \"E\",-1\n40 CREATE \"E\",1000000\n"
     "50 CREATE \"E\",1,1000000\n60 CREATE \"F\",5,8\n70 CREATE \"F\",5,8\n80 PURGE \"MISSING\"\n"
     "90 PRINT\n100 END\n" ERRS,
     " 67  67  63  63  54  56 \n"},
    // Numbers of every kind, strings whole and in pieces, read back.
    {"RoundTrips",
     "10 CREATE \"D\",4,128\n20 ASSIGN #1 TO \"D\"\n30 INTEGER I,J(2)\n31 SHORT S\n32 DINTEGER K\n"
     "33 DIM A$[300],D$[300]\n40 I=7\n41 S=1.25\n42 K=100000\n43 J(1)=-2\n50 A$=RPT$(\"x\",300)\n"
     "60 PRINT #1; 1.5,-1.5,150,0.015,0,I,S,K,\"AB\",\"ABC\",A$,J(1)\n70 PRINT #1; END\n75 READ #1,1\n"
     "80 READ #1; X,Y,Z,W,V,I,S,K,B$,C$,D$,L\n90 PRINT X;Y;Z;W;V;I;S;K;B$;C$;LEN(D$);D$=A$;L\n"
     "100 PRINT TYP(1);SLEN(1);REC(1);WRD(1);SIZE(1);NUMREC(1)\n110 ON ERROR GOSUB 900\n120 READ #1;Q\n"
     "130 PRINT \"after\"\n140 END\n" ERRS,
     " 1.5 -1.5  150  .015  0  7  1.25  100000 ABABC 300  1 -2 \n 3 -1  4  1  4  3 \n 59 after\n"},
    // TYP of every item, SLEN of strings and pieces, TYP(-n) of a mark.
    {"TypAndSlen",
     "10 CREATE \"D\",3,16\n20 ASSIGN #1 TO \"D\"\n30 INTEGER I\n31 SHORT S\n32 DINTEGER K\n33 DIM A$[20]\n"
     "40 PRINT #1; 1\n50 PRINT #1,2; I,S,K\n60 PRINT #1; RPT$(\"y\",20)\n70 PRINT #1; \"Z\",END\n"
     "80 READ #1,1\n90 PRINT TYP(1);\n100 READ #1;X\n110 PRINT TYP(-1);TYP(1);\n120 READ #1;I\n"
     "130 PRINT TYP(1);\n140 READ #1;S\n150 PRINT TYP(1);\n160 READ #1;K\n170 PRINT TYP(1);SLEN(1);\n"
     "180 READ #1;A$\n190 PRINT TYP(1);SLEN(1);\n200 READ #1;B$\n210 PRINT TYP(1);SLEN(1);A$;B$\n220 END\n",
     " 1  4  5  6  7  8  20  2  1  3 -1 yyyyyyyyyyyyyyyyyyyyZ\n"},
    // Records, words and their errors; ON END takes the branch for 59.
    {"RecordMode",
     "10 CREATE \"D\",2,16\n20 ASSIGN #1 TO \"D\"\n30 ON ERROR GOSUB 900\n40 PRINT #1,1; 1,2\n"
     "50 PRINT #1,2; \"ABCDEFGHIJ\"\n60 READ #1,1; A,B,C\n70 READ #1,0; A\n80 READ #1,3; A\n"
     "90 READ #1,1,10; A\n100 PRINT #1,1,5; 9\n110 READ #1,1; A,B\n120 PRINT A;B;WRD(1)\n"
     "130 PRINT #1,2; RPT$(\"Q\",20)\n140 ON END #1 GOTO 200\n150 READ #1,2; A$\n160 READ #1; B$\n"
     "170 PRINT \"no end\"\n180 END\n200 PRINT A$;\"end\"\n210 OFF END #1\n220 READ #1;B$\n230 PRINT\n240 END\n" ERRS,
     // A word at the record's end is allowed (reading there crosses: 60);
     // a string longer than the record cannot be written in record mode.
     " 60  67  59  19  1  9  9 \n 60 ABCDEFGHIJend\n 59 \n"},
    // A serial file: numbers in binary, strings as lines.
    {"SerialFiles",
     "10 CREATE \"S\",0\n20 ASSIGN #1 TO \"S\"\n30 INTEGER I\n31 DINTEGER K\n32 DIM C$[10]\n"
     "40 I=70000\n41 K=-5\n50 PRINT #1; I,K,\"ABC\",2.5,RPT$(\"L\",11)\n60 READ #1,1\n70 READ #1; I,K,A$,X\n"
     "80 PRINT I;K;A$;X;TYP(1);SLEN(1);SIZE(1);SIZE(-1);REC(1)\n90 ON ERROR GOSUB 900\n100 READ #1; C$\n"
     "110 PRINT WRD(1)\n115 PRINT NUMREC(1)\n118 PRINT\n120 END\n" ERRS,
     " 4464 -5 ABC 2.5  11 -1  30  1  1 \n 18  69  58 \n"},
    {"FunctionErrors",
     "10 ON ERROR GOSUB 900\n20 PRINT REC(11)\n21 PRINT REC(0)\n22 PRINT REC(2)\n23 PRINT WRD(-1)\n"
     "24 PRINT NUMREC(-1)\n25 PRINT FNAME$(-1)\n26 PRINT TYP(3)\n30 CREATE \"D\",1\n40 ASSIGN #2 TO \"D\"\n"
     "45 DIM F$[255]\n50 F$=FNAME$(2)\n55 PRINT F$[LEN(F$)-5];REC(-2);SIZE(-2);SIZE(2)\n"
     "60 ASSIGN #3 TO \"NOFILE\"\n70 PRINT REC(3)\n75 PRINT\n80 END\n" ERRS,
     " 50  50  51  50  50  50  51 D.DATA 0  128  1 \n 56  51 \n"},
    // Open modes and their status codes in one process.
    {"ModesAndStatus",
     "10 ON ERROR GOSUB 900\n20 CREATE \"D\",2\n30 ASSIGN #1 TO \"NOFILE\",T\n40 PRINT T;\n"
     "50 ASSIGN #1 TO \"D\",T;APPEND\n60 PRINT T;\n70 ASSIGN #1 TO \"D\";UPDATE\n80 ASSIGN #2 TO \"D\",T\n"
     "90 PRINT T;\n100 ASSIGN #2 TO \"D\",T;UPDATE\n110 PRINT T;\n120 PRINT #2; 1\n130 LOCK #2\n"
     "140 PRINT #2; 1\n150 RESET #1\n160 UNLOCK #2\n170 ASSIGN #3 TO \"D\";READONLY\n180 PRINT #3; 1\n"
     "190 ASSIGN #4 TO \"NEW\",T;APPEND\n200 PRINT T;TYP(4)\n210 PRINT #4; \"line\"\n220 ASSIGN * TO #4\n"
     "230 ASSIGN #4 TO \"NEW\"\n240 READ #4; A$\n250 PRINT A$;NUMREC(2)\n260 END\n" ERRS,
     " 1  5  4  0  93  93  93  51  0  11 \nline 1 \n"},
    // The 21st open file, with fewer than 10 numbers bound here.
    {"SlotTableFull",
     "10 CREATE \"D\",1\n20 CALL Opener(1)\n30 END\n40 SUB Opener(N)\n50 ASSIGN #1 TO \"D\";READONLY\n"
     "60 IF N<25 THEN CALL Opener(N+1)\n70 SUBEND\n",
     "ERROR 1000 IN LINE 50 (SUB Opener)\n"},
    {"Rename",
     "10 ON ERROR GOSUB 900\n20 CREATE \"A\",1\n30 CREATE \"C\",2\n40 RENAME \"A\" TO \"C\"\n"
     "50 RENAME \"A\" TO \"B\"\n60 RENAME \"B\" TO \"\"\n70 RENAME \"NONE\" TO \"X\"\n80 ASSIGN #1 TO \"B\"\n"
     "90 RENAME \"B\" TO \"Q\"\n100 PURGE \"B\"\n110 PRINT\n120 END\n" ERRS,
     " 54  53  56  91  91 \n"},
    {"PackUsing",
     "10 INTEGER I\n20 DIM N$[8],T$[20],U$[8]\n30 I=1\n40 N$=\"AB\"\n50 T$=\"x\"\n60 PACK USING 100;T$\n"
     "70 PRINT LEN(T$);\"[\";T$[3];\"]\";NUM(T$[1,1]);NUM(T$[2,2])\n80 UNPACK USING 110;T$\n"
     "90 PRINT I;\"[\";U$;\"]\";LEN(U$)\n95 GOTO 200\n100 PACKFMT I,N$\n110 PACKFMT 1,1,U$\n"
     "200 ON ERROR GOSUB 900\n210 PACK USING 300;T$\n220 PACK USING 30;T$\n230 SHORT S\n240 S=1E30\n"
     "250 PACK USING 310;T$\n260 UNPACK USING 320;N$\n270 PRINT\n280 END\n300 PACKFMT N$,N$,N$\n"
     "310 PACKFMT S\n320 PACKFMT N$,I\n" ERRS,
     " 20 [AB                ] 1  0 \n 1 [AB      ] 8 \n 202  200  202 \n"},
    // XPACK text of scalars, constants passed over, a whole array; XUNPACK
    // by name, with and without a list; the errors of both.
    {"XpackAndXunpack",
     "10 DIM S$[10],T$[60],U$[5]\n20 INTEGER K,A(3)\n30 S$=\"AB\"\n40 K=42\n45 X=0.5\n"
     "50 XPACK T$ FROM S$,K,7,X\n60 PRINT T$\n70 S$=\"\"\n80 K=0\n85 X=0\n90 XUNPACK T$\n100 PRINT S$;K;X\n"
     "110 A(2)=9\n120 XPACK T$ FROM A(*)\n130 PRINT T$\n140 ON ERROR GOSUB 900\n150 XPACK U$ FROM S$\n"
     "160 XUNPACK \"NK~0~2~77$\"\n170 PRINT K;\n180 XUNPACK \"NK~0~2~77\"\n190 XUNPACK \"NA~9~1~1$\"\n"
     "200 XUNPACK \"NABCDEFGHIJKLMNOP~0~1~1$\"\n210 XUNPACK \"NUnknown~0~1~1XS~0~1~Q$\"\n220 PRINT S$\n"
     "230 XUNPACK \"XS~0~2~QQ$\" FROM K\n240 PRINT S$\n250 XPACK T$ USING REMOTE LISTS 300\n255 PRINT T$\n"
     "260 XPACK T$ USING \"K,S$\"\n270 PRINT T$\n275 XPACK T$ USING REMOTE LISTS 280\n278 PRINT\n280 END\n"
     "300 IN DATA SET LIST K,S$\n" ERRS,
     "XS~0~2~ABNK~0~2~42NX~0~2~.5$\nAB 42  .5 \nNA~1~1~0NA~2~1~0NA~3~1~9NA~4~1~0$\n 202  77  204  17  204 Q\n"
     "Q\nNK~0~2~77XS~0~1~Q$\nNK~0~2~77XS~0~1~Q$\n 219 \n"},
};

INSTANTIATE_TEST_SUITE_P(Files, Program, testing::ValuesIn(programs), case_name);

// ---- file bytes ----------------------------------------------------------------------

TEST(FileBytes, CreateHeadersAndSuffixes) {
  ZandInstall inst;
  RunResult r = run(inst,
                    "10 CREATE \"F\",5,8\n20 CREATE \"G\",2\n30 CREATE \"H\",5,7\n40 CREATE \"S\",0\n"
                    "50 CREATE \"T\",1;*T8*\n60 CREATE \"O\",1;OTHR\n70 CREATE \"Z\",0;*T5*\n80 END\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(inst.read("F.DATA"), header(8, 0, 5));
  EXPECT_EQ(inst.read("F.DATA"), std::string("$$VR300$$\n     8\n     0\n     5\n") + '\0');
  EXPECT_EQ(inst.read("G.DATA"), header(256, 0, 2));
  EXPECT_EQ(inst.read("H.DATA"), header(8, 0, 5));
  EXPECT_EQ(inst.read("S.DATA"), "");
  EXPECT_EQ(inst.read("T.*TA*"), header(256, 0, 1));
  EXPECT_EQ(inst.read("O"), header(256, 0, 1));
  EXPECT_EQ(inst.read("Z.*T5*"), "");
}

// The option words of the ASSIGN family take the file types too: a plain
// file without the data suffix is written, read and appended to, and every
// line lists back as it was typed.
TEST(FileBytes, AssignTypeWords) {
  ZandInstall inst;
  const std::string program =
      "10 CREATE \"PLAIN\",0;OTHR\n20 ASSIGN #1 TO \"PLAIN\";OTHR\n30 PRINT #1;\"serial\"\n"
      "40 ASSIGN * TO #1\n50 ASSIGN #1 TO \"PLAIN\";OTHR,READONLY\n60 READ #1;A$\n"
      "70 PRINT A$;\" \";FNAME$(1)\n80 CREATE \"P\",1;PROG\n90 ASSIGN \"P\" TO #2,T;PROG,UPDATE\n"
      "100 PRINT T;FNAME$(2)\n110 ASSIGN #3 TO \"P\",T;DATA\n120 PRINT T\n125 ASSIGN * TO #1\n"
      "130 XASSIGN #3 TO \"PLAIN\",T;BUFFERED,CHECKREAD,EBCDIC,EBCDIK,OTHR,APPEND\n"
      "140 PRINT #3;\"more\"\n150 PRINT T\n160 END\n";
  RunResult r = inst.type(program + "LIST\nRUN\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, program + "serial " + inst.path("PLAIN") + "\n 0 " + inst.path("P.PROG") + "\n 1 \n 0 \n");
  EXPECT_EQ(inst.read("PLAIN"), "serial\nmore\n");
}

TEST(FileBytes, EveryItem) {
  ZandInstall inst;
  RunResult r = run(inst,
                    "10 CREATE \"D\",2,64\n20 ASSIGN #1 TO \"D\"\n30 INTEGER I\n31 SHORT S,T\n32 DINTEGER K\n"
                    "40 I=-2\n41 S=-0.0125\n42 K=-1\n43 T=0\n50 PRINT #1; 1.5,-1.5,150,0.015,0,I,S,T,K\n"
                    "60 PRINT #1; \"AB\",\"ABC\",END\n70 ON ERROR GOSUB 900\n80 I=70000\n90 PRINT #1; I\n"
                    "100 S=1E70\n110 PRINT #1; S\n120 ASSIGN * TO #1\n125 PRINT\n130 END\n" ERRS);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, " 20  21 \n");
  std::string want = header(64, 2, 2) +
                     bytes({0x00, 0x1A, 0x15, 0, 0, 0, 0, 0,         // 1.5
                            0x00, 0x1B, 0x15, 0, 0, 0, 0, 0,         // -1.5
                            0x00, 0x9A, 0x15, 0, 0, 0, 0, 0,         // 150: exponent 2
                            0xFF, 0x9A, 0x15, 0, 0, 0, 0, 0,         // 0.015: exponent -2
                            0x00, 0x1A, 0, 0, 0, 0, 0, 0,            // 0
                            0x00, 0x0A, 0xFF, 0xFE,                  // INTEGER -2
                            0xFD, 0x12, 0x50, 0x00,                  // SHORT -0.0125: exponent -2, sign
                            0x00, 0x00, 0x00, 0x00,                  // SHORT 0
                            0x00, 0x2A, 0xFF, 0xFF, 0xFF, 0xFF}) +   // DINTEGER -1
                     // "AB" fills the record; "ABC" begins the next one, END
                     // marks the end of the file, the SHORT beyond its
                     // exponent range and the INTEGER beyond 16 bits leave
                     // it as it is.
                     bytes({0x00, 0x3C, 0x00, 0x02, 'A', 'B', 0x00, 0x3C, 0x00, 0x03, 'A', 'B', 'C', 0x00,
                            0x00, 0x3E});
  EXPECT_EQ(inst.read("D.DATA"), want);
}

TEST(FileBytes, StringInPiecesAndMarks) {
  ZandInstall inst;
  RunResult r = run(inst,
                    "10 CREATE \"D\",4,128\n20 ASSIGN #1 TO \"D\"\n30 DIM A$[300]\n40 A$=RPT$(\"s\",300)\n"
                    "50 PRINT #1; A$\n60 PRINT #1; 1.5\n70 PRINT #1,4\n80 ASSIGN * TO #1\n90 END\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string got = inst.read("D.DATA");
  ASSERT_EQ(got.size(), 32u + 3 * 128 + 2);
  EXPECT_EQ(got.substr(0, 32), header(128, 3, 4));
  EXPECT_EQ(got.substr(32, 4), bytes({0x00, 0x1C, 0x01, 0x2C}));   // first piece: 300 in all, 124 here
  EXPECT_EQ(got.substr(160, 4), bytes({0x00, 0x0C, 0x00, 0xB0}));  // middle piece: 176 still to come
  EXPECT_EQ(got.substr(288, 4), bytes({0x00, 0x2C, 0x00, 0x34}));  // last piece: 52
  EXPECT_EQ(got.substr(292, 52), std::string(52, 's'));
  EXPECT_EQ(got.substr(344, 10), bytes({0x00, 0x1A, 0x15, 0, 0, 0, 0, 0, 0x00, 0x1E}));
  // PRINT #1,4 without items: an end-of-record word at the start of record 4.
  EXPECT_EQ(got.substr(32 + 3 * 128), bytes({0x00, 0x1E}));
}

TEST(FileBytes, SerialItems) {
  ZandInstall inst;
  RunResult r = run(inst,
                    "10 CREATE \"S\",0\n20 ASSIGN #1 TO \"S\"\n30 INTEGER I\n40 I=70000\n"
                    "50 PRINT #1; I,\"AB\",0.5\n60 END\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(inst.read("S.DATA"), bytes({0x70, 0x11, 'A', 'B', '\n', 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}));
}

TEST(FileBytes, RenameSplicesAndCopies) {
  ZandInstall inst;
  inst.write("v1/.keep", "");
  inst.write("v2/.keep", "");
  inst.write("home/zand.rc", "VOLUME WORK " + inst.root() + "\nVOLUME V1 " + inst.path("v1") + "\nVOLUME V2 " +
                                 inst.path("v2") + "\nMSI WORK\n");
  RunResult r = run(inst,
                    "10 CREATE \"A,V1\",1,8\n20 RENAME \"A,V1\" TO \"B\"\n30 RENAME \"B,V1\" TO \",V2\"\n"
                    "40 COPY \"B,V2\" TO \"C\"\n50 CREATE \"D\",3\n60 ON ERROR GOSUB 900\n70 COPY \"C\" TO \"D\"\n"
                    "80 RENAME \"C\" TO \"D\"\n90 PRINT\n100 END\n" ERRS);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, " 54  54 \n");
  EXPECT_FALSE(std::filesystem::exists(inst.path("v1/A.DATA")));
  EXPECT_FALSE(std::filesystem::exists(inst.path("v1/B.DATA")));
  EXPECT_EQ(inst.read("v2/B.DATA"), header(8, 0, 1));
  EXPECT_EQ(inst.read("C.DATA"), header(8, 0, 1));
  EXPECT_EQ(inst.read("D.DATA"), header(256, 0, 3));
  // No temporary file is left beside them.
  int n = 0;
  for (const auto &e : std::filesystem::directory_iterator(inst.root()))
    if (e.path().filename().string().find(".DATA.") != std::string::npos) ++n;
  EXPECT_EQ(n, 0);
}

TEST(FileBytes, CopyListings) {
  ZandInstall inst;
  inst.write("T.DATA", "one\r\ntwo\r\n\r\nlast");
  RunResult r = run(inst,
                    "10 CREATE \"D\",2,16\n20 ASSIGN #1 TO \"D\"\n30 PRINT #1; \"ab\",\"cd\",RPT$(\"e\",20)\n"
                    "40 ASSIGN * TO #1\n50 COPY \"D\"\n60 PRINT\n70 COPY \"T\"\n80 PRINT \"|\"\n90 END\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "abcdeeeeeeeeeeeeeeeeeeee\none\ntwo\n\nlast|\n");
}

// ---- two processes ---------------------------------------------------------------------

// Waits until `path` exists (up to 20 s).
bool wait_for(const std::string &path) {
  for (int i = 0; i < 2000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A zandcore running a typed program in the background.
struct Background {
  pid_t pid = -1;
  std::thread thread;
  RunResult result;
  void start(const ZandInstall &inst, const std::string &program) {
    thread = std::thread([this, &inst, program] { result = inst.type(program + "RUN\n"); });
  }
  void join() {
    if (thread.joinable()) thread.join();
  }
};

// The holder opens the file, signals READY by creating a file, then waits
// (polling) until the test creates GO.
const char kHolder[] =
    "10 ASSIGN #1 TO \"D\";UPDATE\n20 LOCK #1\n30 PRINT #1,1; 42\n40 UNLOCK #1\n50 LOCK #1\n"
    "60 CREATE \"READY\",0\n70 ASSIGN #2 TO \"GO\",T\n80 IF T THEN WAIT 10\n90 IF T THEN GOTO 70\n"
    "100 UNLOCK #1\n110 PRINT \"holder done\"\n120 END\n";

TEST(TwoProcesses, SharingAndLocks) {
  ZandInstall inst;
  ASSERT_EQ(run(inst, "10 CREATE \"D\",3\n20 END\n").status, 0);
  Background holder;
  holder.start(inst, kHolder);
  ASSERT_TRUE(wait_for(inst.path("READY.DATA")));
  // The second process: EXCLUSIVE and READONLY opens conflict (status 4),
  // LOCK without waiting stores 1 at once, the record unlocked before is
  // there with the header written at UNLOCK.
  RunResult r = run(inst,
                    "10 ASSIGN #1 TO \"D\",T\n20 PRINT T;\n30 ASSIGN #1 TO \"D\",T;READONLY\n40 PRINT T;\n"
                    "50 ASSIGN #1 TO \"D\",T;UPDATE\n60 W=0\n70 LOCK #1,W\n80 PRINT T;W;NUMREC(1);\n"
                    "90 READ #1,1; X\n100 PRINT X\n110 ON ERROR GOSUB 900\n120 PURGE \"D\"\n125 PRINT\n130 END\n" ERRS);
  inst.write("GO.DATA", "");
  holder.join();
  EXPECT_EQ(r.out, " 4  4  0  1  1  42 \n 91 \n");
  EXPECT_EQ(holder.result.out, "holder done\n");
  // Once the holder has unlocked, a waiting LOCK gets the lock.
  RunResult w = run(inst, "10 ASSIGN #1 TO \"D\";UPDATE\n20 W=1\n30 LOCK #1,W\n40 PRINT W\n50 END\n");
  EXPECT_EQ(w.out, " 0 \n");
}

TEST(TwoProcesses, WriterKilledAfterUnlock) {
  ZandInstall inst;
  ASSERT_EQ(run(inst, "10 CREATE \"D\",1,16\n20 END\n").status, 0);
  // The writer appends ten records under the lock, unlocks, signals and
  // then spins until it is killed.
  std::string writer =
      "10 ASSIGN #1 TO \"D\";UPDATE\n20 LOCK #1\n30 FOR I=1 TO 10\n40 PRINT #1; I,\"rec\"\n50 NEXT I\n"
      "60 UNLOCK #1\n70 CREATE \"READY\",0\n80 GOTO 80\n";
  ZandInstall *ip = &inst;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ip->type(writer + "RUN\n");
    _exit(0);
  }
  ASSERT_TRUE(wait_for(inst.path("READY.DATA")));
  // Kill the whole process group of zandcore: the child's own child.
  std::string pids;
  FILE *p = popen(("pgrep -P " + std::to_string(pid)).c_str(), "r");
  char buf[64];
  while (p && fgets(buf, sizeof buf, p)) pids += buf;
  if (p) pclose(p);
  ASSERT_FALSE(pids.empty());
  kill(pid_t(std::stol(pids)), SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  RunResult r = run(inst,
                    "10 ASSIGN #1 TO \"D\";READONLY\n20 PRINT NUMREC(1);\n30 FOR I=1 TO 10\n40 READ #1; X,A$\n"
                    "50 PRINT X;\n60 NEXT I\n70 PRINT A$\n80 END\n");
  EXPECT_EQ(r.out, " 10  1  2  3  4  5  6  7  8  9  10 rec\n") << r.err;
}

}  // namespace
