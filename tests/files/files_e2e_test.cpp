// End to end: data files.  Programs typed into the built zandcore create,
// write, read, share, lock, rename and copy files; the output and the
// files' bytes are compared exactly (the programs whose output alone is
// checked are the cases of the folder statements, tests/support/programs.h).
// Sharing and locks are checked against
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

// Every error line is 900: ERRN printed, then the next line.
#define ERRS "900 PRINT ERRN;\n910 RETURN\n"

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

// Two processes share one record file for about three seconds, each in a
// loop under LOCK #: read the count in record 1, then either append a
// record or rewrite a record in use, and rewrite record 1.  Everything one
// wrote before its UNLOCK # is seen by the other's reads under the lock:
// the header's count matches record 1, every record read is the one
// asked for, and afterwards every record is there with the counts of both
// processes adding up.
std::string sharing_loop(int p) {
  return "5 P=" + std::to_string(p) + "\n8 RANDOMIZE P\n"
         "10 ASSIGN #1 TO \"SH\";UPDATE\n15 T$=TIME$\n16 K=0\n17 E=0\n18 G=0\n"
         "20 W=0\n30 LOCK #1,W\n40 IF W<>0 THEN 20\n"
         "50 READ #1,1;N,A,B,U\n55 IF NUMREC(1)<>N+1 THEN PRINT \"HEADER\";N;NUMREC(1)\n"
         "60 IF N>0 AND RND>0.5 THEN 120\n70 IF N>=190000 THEN 160\n"
         "80 PRINT #1,N+2;N+2,P,0\n90 PRINT #1,1;N+1,A+1,B,P\n95 E=E+1\n100 GOTO 160\n"
         // RND can be 1: R stays within the records in use.
         "120 R=INT(RND*N)+2\n125 IF R>N+1 THEN R=N+1\n"
         "130 READ #1,R;X,Y,C\n135 IF X<>R THEN PRINT \"RECORD\";R;X\n"
         "140 PRINT #1,R;R,P,C+1\n150 PRINT #1,1;N,A,B+1,P\n155 G=G+1\n"
         "160 UNLOCK #1\n170 IF TIME$=T$ THEN 20\n180 T$=TIME$\n190 K=K+1\n200 IF K<3 THEN 20\n"
         "210 ASSIGN #1 TO *\n220 PRINT E;G\n230 END\n";
}

TEST(TwoProcesses, ReadsUnderTheLockSeeTheOthersWrites) {
  ZandInstall inst;
  ASSERT_EQ(run(inst, "10 CREATE \"SH\",200000,32\n20 ASSIGN #1 TO \"SH\";UPDATE\n30 LOCK #1\n"
                      "40 PRINT #1,1;0,0,0,0\n50 UNLOCK #1\n60 END\n").status, 0);
  Background one, two;
  one.start(inst, sharing_loop(1));
  two.start(inst, sharing_loop(2));
  one.join();
  two.join();
  long ap[2], up[2];
  int i = 0;
  for (const RunResult *r : {&one.result, &two.result}) {
    ASSERT_EQ(r->status, 0) << r->err;
    ASSERT_EQ(std::sscanf(r->out.c_str(), " %ld %ld \n", &ap[i], &up[i]), 2) << r->out;
    ++i;
  }
  EXPECT_GT(ap[0] + up[0], 0);
  EXPECT_GT(ap[1] + up[1], 0);
  // Every record: its own number, a writer, and the rewrites adding up.
  RunResult check = run(inst,
                        "10 ASSIGN #1 TO \"SH\";READONLY\n20 READ #1,1;N,A,B,U\n30 PRINT N;A;B;NUMREC(1)\n"
                        "40 T=0\n50 FOR R=2 TO N+1\n60 READ #1,R;X,Y,C\n"
                        "70 IF X<>R OR (Y<>1 AND Y<>2) OR C<0 THEN PRINT \"BAD\";R;X;Y;C\n"
                        "80 T=T+C\n90 NEXT R\n100 PRINT T\n110 END\n");
  ASSERT_EQ(check.status, 0) << check.err;
  long n = ap[0] + ap[1], b = up[0] + up[1];
  char want[96];
  std::snprintf(want, sizeof want, " %ld  %ld  %ld  %ld \n %ld \n", n, n, b, n + 1, b);
  EXPECT_EQ(check.out, want);
}

// ---- a full medium -----------------------------------------------------------------

// PRINT # on a medium that fills up, in a small tmpfs of its own mounted in
// a user namespace (skipped where that is not allowed).  The first session
// ends while the medium is still full, with the last accepted record still
// unwritten (reported); the header counts every record that reached the
// file, so that once room is made the next session reads them all back.
// A second file is closed after room was made: all its records are there.
TEST(FullMedium, TheRecordsInTheFileReadBack) {
  ZandInstall inst;
  if (inst.run({"-rm", "true"}, "", 5000, "/usr/bin/unshare").status != 0)
    GTEST_SKIP() << "no user namespace to mount a small file system in";
  inst.write("mnt/.keep", "");
  const std::string fill =
      "10 ASSIGN #1 TO \"SP\"\n20 FOR R=1 TO 400\n30 PRINT #1,R;R,\"FILL\"\n40 NEXT R\n50 END\nRUN\n" + kStdout;
  inst.write("first.in", kStdout + fill + "PRINT R-1\nASSIGN #1 TO *\nQQUIT\n");
  inst.write("second.in", kStdout + fill + "PRINT R-1\nASSIGN #1 TO *\nPURGE \"FILL\"\nASSIGN #1 TO *\nQQUIT\n");
  // The script, piece by piece (each session's input named by the test).
  std::string z = zandcore_path();
  z.insert(z.begin(), '\'');
  z += "' -q";
  const std::string create = "printf 'CREATE \"SP\",400,64\\nQQUIT\\n' | " + z + "\n";
  const std::string full = "dd if=/dev/zero of=FILL.DATA bs=4k count=64 2>/dev/null\n";
  std::string script = "mount -t tmpfs -o size=64k tmpfs mnt || exit 9\ncd mnt\n";
  auto session = [&](const char *then) {
    script += z;
    script += then;
  };
  for (int file = 1; file <= 2; ++file) {
    script += create;
    script += full;
    if (file == 1) {
      session(" < ../first.in\nrm FILL.DATA\n");
      session(" > checked1.txt\nrm SP.DATA\n");
    } else {
      session(" < ../second.in\n");
      session(" < ../check.in\ncat checked1.txt\n");
    }
  }
  inst.write("full.sh", script);
  const std::string check = kStdout +
                            "10 ASSIGN #1 TO \"SP\"\n20 PRINT NUMREC(1)\n30 FOR R=1 TO NUMREC(1)\n40 READ #1,R;A,B$\n"
                            "50 IF A<>R OR B$<>\"FILL\" THEN PRINT \"BAD\";R\n60 NEXT R\n70 PRINT \"read\";R-1\n"
                            "80 END\nRUN\nQQUIT\n";
  inst.write("check.in", check);
  RunResult r = inst.run({"-rm", "/bin/sh", inst.path("full.sh")}, check, 20000, "/usr/bin/unshare");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string out = plain_lines(r.out);
  int n = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "ERROR 64 IN LINE 30\n %d ", &n), 1) << out;
  EXPECT_GT(n, 60);
  char want[240];
  std::snprintf(want, sizeof want,
                "ERROR 64 IN LINE 30\n %d \nERROR 64\n"                // first session: ends full
                "ERROR 64 IN LINE 30\n %d \nERROR 64\n %d \nread %d \n"  // second: closed with room
                " %d \nread %d \n",                                    // the first file, read back
                n, n, n, n, n - 1, n - 1);
  EXPECT_EQ(out, want);
  EXPECT_NE(r.err.find("SP.DATA: records or header not written (error 64)"), std::string::npos) << r.err;
}

}  // namespace
