// Remote debugging end to end: the built zandcore against the scripted
// debugger tests/peers/rdpeer.py (its own encoder and decoder) on
// 127.0.0.1, byte for byte: -rconnect and its location message, the
// requests and their error replies, step, cont, kill, the size limits;
// -rdebug with its token file, a wrong token refused while the program
// runs on.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/dbpeer.h"
#include "tests/support/zandrun.h"

namespace {

struct RdPeer : DbPeer {
  explicit RdPeer(const std::string &script) : DbPeer(script, 30, "rdpeer.py") {}
};

// "*unknown*.PROG", segment 0, line index i, three empty strings.
std::string location(int index) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "u16:%d", index);
  return std::string("u16:0 s16:*unknown*.PROG u16:0 ") + buf + " s16: s16: s16:";
}

const std::string kProgram = "10 A=1\n20 ! a comment\n30 A=A+1\n40 PRINT A\n50 END\n";

TEST(RemoteDebug, ConnectStepAndReplies) {
  RdPeer peer("accept\n"
              "expect-hex 00000020 0000 000f 2a756e6b6e6f776e2a2e50524f4700 0000 0000 000100 000100 000100\n"
              "send u16:4\nexpect " + location(0) + "\n"
              "send u16:0\nexpect-hex 00000002 0000\n"
              "send u16:7\nsilent 200\n"
              "send u16:2 u16:4 u16:0\nexpect u16:2 s16:Unrecognized\\ cont\\ op\n"
              "send u16:8 u32:0 u16:4 u16:1 u16:2 u16:3 u16:4\nexpect u16:2 s16:Unsupported\\ container\\ level\n"
              "send u16:99\nexpect u16:2 s16:Unrecognized\\ message\\ type\n"
              "send u16:6 s16:/nonexistent/x\nrecv\n"
              "send u16:6 s16:/tmp\nexpect u16:2 s16:Not\\ a\\ regular\\ file\n"
              "send u16:3\nexpect u16:2 s16:Unable\\ to\\ decode\\ server\\ message\n"
              // step: the comment line 20 is passed over
              "send u16:2 u16:1 u16:0\nexpect " + location(2) + "\n"
              "send u16:2 u16:0 u16:0\nexpect-close\n");
  ASSERT_GT(peer.port(), 0);
  ZandInstall inst;
  RunResult r = inst.type(kProgram + "RUN\n", {"-q", "-rconnect", "127.0.0.1:" + peer.service()});
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_EQ(r.out, " 2 \n") << r.err;
}

TEST(RemoteDebug, KillSendsTheNoteAndEnds) {
  RdPeer peer("accept\nrecv\nsend u16:1\n"
              "expect-hex 0000001f 0003 001a 5465726d696e6174696e672064656275672070726f6365737300 00\n"
              "expect-close\n");
  ZandInstall inst;
  RunResult r = inst.type(kProgram + "RUN\n", {"-q", "-rconnect", "127.0.0.1:" + peer.service()});
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

TEST(RemoteDebug, MessageSizeLimit) {
  // 512000 bytes of body pass (a BREAK with padding, no reply); 512001 end
  // the process.
  RdPeer peer("accept\nrecv\nsend u16:7 zeros:511998\nsend u16:0\nexpect u16:0\n"
              "send u16:7 zeros:511999\nexpect-close\n");
  ZandInstall inst;
  RunResult r = inst.type(kProgram + "RUN\n", {"-q", "-rconnect", "127.0.0.1:" + peer.service()});
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_EQ(r.status, 1);
}

TEST(RemoteDebug, ConnectToAClosedPort) {
  ZandInstall inst;
  RunResult r = inst.run({"-q", "-rconnect", "127.0.0.1:1"}, "QQUIT\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Unable to attach debugger"), std::string::npos) << r.err;
}

// -rdebug: the token file names port and token; a wrong token is refused
// with status 4 and the program runs on; the right one gets in, reads the
// loop's variable, ends the loop by setting it and lets the program end.
TEST(RemoteDebug, ListenWithTokenFile) {
  ZandInstall inst;
  inst.write("run/.keep", "");
  inst.setenv("XDG_RUNTIME_DIR=" + inst.path("run"));
  std::string file = inst.path("run/zandrel/rdebug-*");
  RdPeer peer("connect-file " + file + "\nstartup token=wrong\nexpect u16:4 s16:Access\\ denied\nexpect-close\n"
              "connect-file " + file + "\nstartup\nexpect u16:0\n"
              "send u16:8 u32:0 u16:0\nrecv\n"
              "send u16:9 u32:0 u16:1 u16:0x8000 s16:5E8\nexpect u16:0\n"
              "send u16:2 u16:0 u16:0\nexpect-close\n");
  RunResult r = inst.type("10 INTEGER I\n20 FOR I=1 TO 500000000\n30 NEXT I\n40 PRINT \"done\"\n50 END\nRUN\n",
                          {"-q", "-rdebug"});
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_EQ(r.out, "done\n") << r.err;
  EXPECT_NE(r.err.find("token in " + inst.path("run/zandrel/rdebug-")), std::string::npos) << r.err;
}

}  // namespace

namespace {

// A stored program with a SUB: a breakpoint in the SUB, step over, the
// stack, the SUB's variables, step out, then the run to the end.
TEST(RemoteDebug, BreakpointStepOverStackStepOut) {
  ZandInstall inst;
  inst.program_volume();
  RunResult s = inst.type("5 PRINTER IS STDOUT\n10 A=1\n20 CALL S(A)\n30 PRINT A\n40 END\n50 SUB S(X)\n"
                          "60 X=X+1\n70 X=X*10\n80 SUBEND\nSTORE \"PROG1\"\n");
  ASSERT_EQ(s.status, 0) << s.err;
  std::string file = inst.path("progs/PROG1.PROG");
  auto at = [&](int seg, int index) {
    return "expect u16:0 s16:" + file + " u16:" + std::to_string(seg) + " u16:" + std::to_string(index) +
           " s16: s16: s16:\n";
  };
  RdPeer peer("accept\n" + at(0, 0) +
              "send u16:11 u16:1 s16:" + file + " u16:1 u16:1\nexpect u16:0\n"
              "send u16:2 u16:2 u16:0\n" + at(0, 1) +  // step over
              "send u16:2 u16:2 u16:0\n" + at(0, 2) +
              "send u16:2 u16:2 u16:0\n" + at(1, 1) +  // the breakpoint in the SUB wins
              "send u16:5\nexpect u16:0 u16:2 s16:" + file + " u16:1 u16:1 s16:60\\ X=X+1 s16: s16:SUB\\ S s16:" +
              file + " u16:0 u16:2 s16:20\\ CALL\\ S(A) s16: s16:main\n"
              "send u16:8 u32:1 u16:0\nexpect u16:0 u32:1 u16:1 u16:0x8003 s16:X u8:0x4C s16:1\n"
              "send u16:2 u16:3 u16:0\n" + at(0, 3) +  // step out: the caller's next line
              "send u16:2 u16:0 u16:0\nexpect-close\n");
  RunResult r = inst.run({"-q", "-rconnect", "127.0.0.1:" + peer.service(), "PROG1"}, "", 20000);
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_EQ(plain_lines(r.out), " 20 \n") << r.err;
}

// Variables: the list with array bounds and a string cut at 256
// characters, an array's elements named by their subscripts.
TEST(RemoteDebug, VariablesAndElements) {
  std::string x256(256, 'x');
  RdPeer peer("accept\nrecv\nsend u16:2 u16:1 u16:0\nrecv\nsend u16:2 u16:1 u16:0\nrecv\n"
              "send u16:2 u16:1 u16:0\n" + std::string("expect ") + location(3) + "\n"
              "send u16:8 u32:0 u16:0\nexpect u16:0 u32:0 u16:2 u16:0x8000 s16:M u8:0xCC s16:1:2,0:1 "
              "u16:0x8003 s16:S$ u8:0x58 s16:" + x256 + "\\ ...\n"
              "send u16:8 u32:0 u16:1 u16:0x8000\nexpect u16:0 u32:0 u16:4 u16:0 s16:(1,0) u8:0x4C s16:0 "
              "u16:1 s16:(1,1) u8:0x4C s16:0 u16:2 s16:(2,0) u8:0x4C s16:0 u16:3 s16:(2,1) u8:0x4C s16:7.5\n"
              "send u16:9 u32:0 u16:2 u16:0x8000 u16:2 s16:-3\nexpect u16:0\n"
              "send u16:9 u32:0 u16:2 u16:0x8000 u16:4 s16:1\nexpect u16:2 s16:Unable\\ to\\ assign\\ object\\ value\n"
              "send u16:2 u16:0 u16:0\nexpect-close\n");
  ZandInstall inst;
  RunResult r = inst.type("5 DIM M(1:2,0:1),S$[300]\n10 M(2,1)=7.5\n20 S$=RPT$(\"x\",300)\n30 PRINT M(2,0)\n40 END\n"
                          "RUN\n", {"-q", "-rconnect", "127.0.0.1:" + peer.service()});
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_EQ(r.out, "-3 \n") << r.err;
}

}  // namespace
