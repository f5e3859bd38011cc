// Remote debugging end to end: the built zandcore against the scripted
// debugger tests/peers/rdpeer.py (its own encoder and decoder) on
// 127.0.0.1, byte for byte: -rconnect and its location message, the
// requests and their error replies, step, cont, kill, the size limits;
// -rdebug with its token file, a wrong token refused while the program
// runs on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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

namespace {

// -rdebug's start-up exchange with the right token: a wrong revision, byte
// order or character set gets its status and text, byte for byte, and ends
// the process (status 1); byte order 4321 with QVTAVEK8 (and 1234 with
// ISO8859/1, in ListenWithTokenFile) is taken, and the debugger is in the
// message loop without a location message.
struct StartupCase {
  const char *name, *options, *reply;
  bool accepted;
};

class RemoteDebugStartup : public ::testing::TestWithParam<StartupCase> {};

TEST_P(RemoteDebugStartup, RepliesByteForByte) {
  const StartupCase &c = GetParam();
  ZandInstall inst;
  inst.write("run/.keep", "");
  inst.setenv("XDG_RUNTIME_DIR=" + inst.path("run"));
  std::string file = inst.path("run/zandrel/rdebug-*");
  std::string script = "connect-file " + file + "\nstartup " + c.options + "\nexpect-hex " + c.reply + "\n";
  if (c.accepted) script += "send u16:4\nrecv\nsend u16:1\nrecv\n";
  script += "expect-close\n";
  RdPeer peer(script);
  RunResult r = inst.type("10 INTEGER I\n20 FOR I=1 TO 500000000\n30 NEXT I\n40 PRINT \"done\"\n50 END\nRUN\n",
                          {"-q", "-rdebug"});
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  if (c.accepted) {
    // The location (type 4) came back, then the kill's note.
    EXPECT_NE(peer.log().find("recv 0000001f000300"), std::string::npos) << peer.log();
  }
}

const StartupCase startup_cases[] = {
    {"BadRevision", "rev=1", "0000001a000100164261642070726f746f636f6c207265766973696f6e00", false},
    {"BadByteOrder", "order=9999", "0000001b00020017556e737570706f727465642062797465206f7264657200", false},
    {"BadCharset", "charset=UTF-8",
     "000000200003001c556e737570706f727465642063686172736574206d617070696e6700", false},
    {"OtherOrderAndCharset", "order=4321 charset=QVTAVEK8", "00000002 0000", true},
};
INSTANTIATE_TEST_SUITE_P(Cases, RemoteDebugStartup, ::testing::ValuesIn(startup_cases),
                         [](const auto &i) { return std::string(i.param.name); });

// The listener takes nothing on another address (127.0.0.2 is loopback
// too, but not the address it is bound to), and a wrong token is answered
// byte for byte while the program runs on.
TEST(RemoteDebug, ListensOnlyOn127001) {
  ZandInstall inst;
  inst.write("run/.keep", "");
  inst.setenv("XDG_RUNTIME_DIR=" + inst.path("run"));
  std::string file = inst.path("run/zandrel/rdebug-*");
  RdPeer peer("refused " + file + " 127.0.0.2\n"
              "connect-file " + file + "\nstartup token=wrong\nexpect-hex 000000120004000e4163636573732064656e69656400\n"
              "expect-close\nconnect-file " + file + "\nstartup\nexpect u16:0\n"
              "send u16:9 u32:0 u16:1 u16:0x8000 s16:5E8\nexpect u16:0\nsend u16:2 u16:0 u16:0\nexpect-close\n");
  RunResult r = inst.type("10 INTEGER I\n20 FOR I=1 TO 500000000\n30 NEXT I\n40 PRINT \"done\"\n50 END\nRUN\n",
                          {"-q", "-rdebug"});
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_NE(peer.log().find("refused 127.0.0.2:"), std::string::npos) << peer.log();
  EXPECT_EQ(r.out, "done\n") << r.err;
}

// A running program: cont gets no reply (nothing arrives while the loop
// runs), BREAK stops it and gets none either: the next message is the
// location of the stop (line 20 or 30), and the BREAK itself is dropped.
// A missing file gets the system's text.
TEST(RemoteDebug, ContAndBreakAreSilent) {
  RdPeer peer("accept\nrecv\nsend u16:2 u16:0 u16:0\nsilent 300\nsend u16:7\n"
              "expect-hex 00000020 0000 000f 2a756e6b6e6f776e2a2e50524f4700 0000 00.. 000100 000100 000100\n"
              "silent 200\nsend u16:6 s16:/nonexistent/x\nexpect u16:2 s16:No\\ such\\ file\\ or\\ directory\n"
              "send u16:9 u32:0 u16:1 u16:0x8000 s16:5E8\nexpect u16:0\nsend u16:2 u16:0 u16:0\nexpect-close\n");
  ZandInstall inst;
  RunResult r = inst.type("10 INTEGER I\n20 FOR I=1 TO 500000000\n30 NEXT I\n40 PRINT \"done\"\n50 END\nRUN\n",
                          {"-q", "-rconnect", "127.0.0.1:" + peer.service()});
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_EQ(r.out, "done\n") << r.err;
}

}  // namespace

namespace {

// A stored program with its file path and the peer's location expectation.
struct Stored {
  ZandInstall inst;
  Stored() { inst.program_volume(); }
  void store(const std::string &lines, const std::string &name) {
    RunResult s = inst.type(lines + "STORE \"" + name + "\"\nSCRATCH\n");
    ASSERT_EQ(s.status, 0) << s.err;
  }
  std::string file(const std::string &name) const { return inst.path("progs/" + name + ".PROG"); }
  std::string at(const std::string &name, int seg, int index) const {
    return "expect u16:0 s16:" + file(name) + " u16:" + std::to_string(seg) + " u16:" + std::to_string(index) +
           " s16: s16: s16:\n";
  }
};

// Breakpoints in a SUB library that is not loaded yet wait for LOAD SUB,
// which activates them; a line index past the segment's end is ignored.
// DEL SUB puts the row back to waiting, the next LOAD SUB activates it
// again, the ignored one stays ignored.  Program output (PRINT) reaches the
// debugger as an output message.
TEST(RemoteDebugBreakpoints, KeptThroughLoadSubAndDelSub) {
  Stored p;
  p.store("1 REM library\n10 SUB S(X)\n20 X=X*2\n30 X=X+1\n40 SUBEND\n", "LIB");
  p.store("10 A=1\n20 LOAD SUB \"LIB\"\n30 CALL S(A)\n40 PAUSE\n50 CALL S(A)\n60 PRINT A\n70 END\n", "PROG1");
  RdPeer peer("accept\n" + p.at("PROG1", 0, 0) +
              "send u16:11 u16:3 s16:" + p.file("LIB") + " u16:1 u16:2 s16:" + p.file("LIB") + " u16:1 u16:9 s16:" +
              p.file("PROG1") + " u16:0 u16:5\nexpect u16:0\n"
              "send u16:2 u16:0 u16:0\n" + p.at("LIB", 1, 2) +         // first call, after LOAD SUB
              "send u16:8 u32:1 u16:0\nexpect u16:0 u32:1 u16:1 u16:0x8003 s16:X u8:0x4C s16:2\n"
              "send u16:2 u16:0 u16:0\n" + p.at("LIB", 1, 2) +         // second call, after the reload
              "send u16:2 u16:0 u16:0\n" + p.at("PROG1", 0, 5) +
              "send u16:2 u16:0 u16:0\nexpect u16:1 s16:\\ 7\\  u8:0\nexpect-close\n");
  RunResult r = p.inst.run({"-q", "-debugK2", "-rconnect", "127.0.0.1:" + peer.service()},
                           "LOAD \"PROG1\"\nRUN\nDEL SUB S\nLOAD SUB \"LIB\"\nCONT\nQQUIT\n");
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_EQ(r.status, 0) << r.err;
  // The trace of the rows: #2 active from the start, #0 activated by each
  // LOAD SUB and waiting in between, #1 ignored once.
  std::string trace;
  for (size_t at = 0; (at = r.err.find("breakpoint #", at)) != std::string::npos; ++at) {
    size_t from = r.err.rfind("K2: ", at) + 4;
    trace += r.err.substr(from, r.err.find('\n', at) - from) + "\n";
  }
  EXPECT_EQ(trace,
            "activating breakpoint #2\n"
            "activating breakpoint #0\nignoring breakpoint #1, unable to find line\n"
            "disable breakpoint #0, segment does no longer exists\n"
            "activating breakpoint #0\n"
            // QQUIT frees the program
            "disable breakpoint #2, segment does no longer exists\n"
            "disable breakpoint #0, segment does no longer exists\n")
      << r.err;
}

// Deleting the line of an active breakpoint makes it ignored; a line typed
// in before another breakpoint moves the code into a new array, and the
// breakpoint moves with its line.
TEST(RemoteDebugBreakpoints, KeptThroughLineDeletesAndCodeMoves) {
  Stored p;
  p.store("10 A=1\n20 PAUSE\n30 A=2\n40 A=A+10\n50 PRINT A\n60 END\n", "PROG2");
  RdPeer peer("accept\n" + p.at("PROG2", 0, 0) +
              "send u16:11 u16:2 s16:" + p.file("PROG2") + " u16:0 u16:2 s16:" + p.file("PROG2") +
              " u16:0 u16:3\nexpect u16:0\n"
              "send u16:2 u16:0 u16:0\n" + p.at("PROG2", 0, 3) +  // 10 15 20 40: line 40
              "send u16:5\nexpect u16:0 u16:1 s16:" + p.file("PROG2") + " u16:0 u16:3 s16:40\\ A=A+10 s16: s16:main\n"
              "send u16:2 u16:0 u16:0\nexpect u16:1 s16:\\ 11\\  u8:0\nexpect-close\n");
  RunResult r = p.inst.run({"-q", "-debugK2", "-rconnect", "127.0.0.1:" + peer.service()},
                           "LOAD \"PROG2\"\nRUN\nDEL 30\n15 B=1\n17 B=2\n17\nCONT\nQQUIT\n");
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("disable breakpoint #0, line does no longer exists"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("disable breakpoint #1, line"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// n escaped blanks of a peer field.
std::string blanks(int n) {
  std::string t;
  for (int i = 0; i < n; ++i) t += "\\ ";
  return t;
}

// Screen output goes to the debugger as output messages, one a line, laid
// out as the screen lays it (zones, TAB); a partial line goes out before
// the program stops; a line of the variable trace that goes to another
// printer is forwarded too.
TEST(RemoteDebugOutput, ScreenLinesAndTheVariableTrace) {
  RdPeer peer("accept\nrecv\nsend u16:2 u16:1 u16:0\nexpect u16:1 s16:a u8:0\nexpect " + location(1) +
              "\nsend u16:2 u16:0 u16:0\n"
              "expect u16:1 s16:b" + blanks(19) + "\\ 2\\  u8:0\n"
              "expect u16:1 s16:\\ \\ \\ \\ t u8:0\n"
              "expect u16:1 s16:d u8:0\n"
              "expect u16:1 s16:TRACE--LINE\\ 70\\ A\\ =\\ 5 u8:0\n"
              "expect u16:1 s16:end u8:0\nexpect-close\n");
  ZandInstall inst;
  RunResult r = inst.run({"-q", "-rconnect", "127.0.0.1:" + peer.service()},
                         "10 PRINT \"a\";\n20 PRINT \"b\",2\n30 PRINT TAB(5);\"t\"\n40 DISP \"d\"\n"
                         "50 SYSTEM PRINTER IS STDOUT\n60 TRACE VARIABLES A\n70 A=5\n80 PRINT \"end\"\n90 END\n"
                         "RUN\nQQUIT\n");
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(plain_lines(r.out), "TRACE--LINE 70 A = 5\n");
}

}  // namespace

namespace {

// A structure in the variable list: its type name as the value, 'T' + 0x80;
// with its id its members (0x80 on the array member, whose value is its
// bounds); with a member id that member, an array member's elements, with
// a third id one of them; a member id past the members gives no elements.
TEST(RemoteDebugVariables, StructureMembers) {
  Stored p;
  p.store("10 TYPE P\n20 INTEGER Id\n30 DIM Name$[12]\n40 DIM Tab(1:2)\n50 END TYPE\n60 NEW V AS P\n70 V.Id=7\n"
          "80 V.Name$=\"SEVEN\"\n90 V.Tab(2)=1.5\n100 PRINT V.Id;V.Tab(1)\n110 END\n", "PROG3");
  RdPeer peer("accept\nrecv\nsend u16:11 u16:1 s16:" + p.file("PROG3") + " u16:0 u16:9\nexpect u16:0\n"
              "send u16:2 u16:0 u16:0\n" + p.at("PROG3", 0, 9) +
              "send u16:8 u32:0 u16:0\nexpect u16:0 u32:0 u16:5 u16:0x8000 s16:P u8:0xD4 s16: u16:0x8003 s16:Id "
              "u8:0x49 s16: u16:0x8006 s16:Name$ u8:0x58 s16: u16:0x800a s16:Tab u8:0xCC s16: "
              "u16:0x800e s16:V u8:0xD4 s16:P\n"
              "send u16:8 u32:0 u16:1 u16:0x800e\nexpect u16:0 u32:0 u16:3 u16:0 s16:Id u8:0x49 s16:7 "
              "u16:1 s16:Name u8:0x58 s16:SEVEN u16:2 s16:Tab u8:0xCC s16:1:2\n"
              "send u16:8 u32:0 u16:2 u16:0x800e u16:1\nexpect u16:0 u32:0 u16:1 u16:1 s16:Name u8:0x58 s16:SEVEN\n"
              "send u16:8 u32:0 u16:2 u16:0x800e u16:2\nexpect u16:0 u32:0 u16:2 u16:0 s16:(1) u8:0x4C s16:0 "
              "u16:1 s16:(2) u8:0x4C s16:1.5\n"
              "send u16:8 u32:0 u16:3 u16:0x800e u16:2 u16:1\nexpect u16:0 u32:0 u16:1 u16:1 s16:(2) u8:0x4C s16:1.5\n"
              "send u16:8 u32:0 u16:2 u16:0x800e u16:3\nexpect u16:0 u32:0 u16:0\n"
              // assignment: a member, an element of an array member; the
              // structure itself and a member past the end are refused
              "send u16:9 u32:0 u16:2 u16:0x800e u16:0 s16:9\nexpect u16:0\n"
              "send u16:9 u32:0 u16:3 u16:0x800e u16:2 u16:0 s16:2.5\nexpect u16:0\n"
              "send u16:9 u32:0 u16:1 u16:0x800e s16:1\nexpect u16:2 s16:Unable\\ to\\ assign\\ object\\ value\n"
              "send u16:9 u32:0 u16:2 u16:0x800e u16:3 s16:1\nexpect u16:2 s16:Unable\\ to\\ assign\\ object\\ value\n"
              "send u16:2 u16:0 u16:0\nexpect u16:1 s16:\\ 9\\ \\ 2.5\\  u8:0\nexpect-close\n");
  RunResult r = p.inst.run({"-q", "-rconnect", "127.0.0.1:" + peer.service()}, "LOAD \"PROG3\"\nRUN\nQQUIT\n");
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace

namespace {

// Step goes into a called SUB (its SUB line first; typed segments have no
// file and number 0) and passes over its comment line.
TEST(RemoteDebug, StepIntoASubPassesItsComment) {
  RdPeer peer("accept\nrecv\nsend u16:2 u16:1 u16:0\nexpect " + location(1) +
              "\nsend u16:2 u16:1 u16:0\n"
              "expect u16:0 s16:*unknown*.PROG u16:0 u16:0 s16: s16: s16:\n"  // the SUB line
              "send u16:2 u16:1 u16:0\nexpect u16:0 s16:*unknown*.PROG u16:0 u16:2 s16: s16: s16:\n"
              "send u16:5\nexpect u16:0 u16:2 s16:*unknown*.PROG u16:0 u16:2 s16:60\\ X=2 s16: s16:SUB\\ S "
              "s16:*unknown*.PROG u16:0 u16:1 s16:20\\ CALL\\ S(A) s16: s16:main\n"
              "send u16:2 u16:0 u16:0\nexpect-close\n");
  ZandInstall inst;
  RunResult r = inst.type("10 A=1\n20 CALL S(A)\n30 PRINT A\n35 END\n40 SUB S(X)\n50 ! a comment\n60 X=2\n70 SUBEND\n"
                          "RUN\n", {"-q", "-rconnect", "127.0.0.1:" + peer.service()});
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_EQ(r.out, " 2 \n") << r.err;
}

}  // namespace

namespace {

// A program that runs until a debugger sets I (nothing in it sets I, so a
// debugger that gets in before the loop has begun is not undone).
const std::string kLongLoop = "10 INTEGER I\n20 IF I=0 THEN 20\n40 PRINT \"done\"\n50 END\nRUN\n";

// The start-up message of the right token: the debugger sets the loop's
// variable past its end and lets the program finish.
const std::string kAdmitted = "startup\nexpect u16:0\nsend u16:9 u32:0 u16:1 u16:0x8000 s16:5E8\nexpect u16:0\n"
                              "send u16:2 u16:0 u16:0\nexpect-close\n";

// The listener in the folder `run` of the installation, with a start-up
// time-out of `timeout` seconds.
void listen_in_run(ZandInstall &inst, const std::string &timeout) {
  inst.write("run/.keep", "");
  inst.setenv("XDG_RUNTIME_DIR=" + inst.path("run"));
  inst.settings("[Debug]\nStartupTimeout = " + timeout + "\n");
}

// Peers without the token, each of which used to end or freeze the program:
// one that closes at once (a port scan), one that announces a message of
// 4 GB, one that sends 3 bytes and closes, one whose message does not
// decode, one that says nothing (closed at the start-up time-out) and one
// with a wrong token.  Each is closed and the program runs on, listening;
// then the debugger with the token gets in.
TEST(RemoteDebugStartupPeers, NoPeerWithoutTheTokenStopsOrEndsTheProgram) {
  ZandInstall inst;
  listen_in_run(inst, "1");
  std::string file = inst.path("run/zandrel/rdebug-*"), connect = "connect-file " + file + "\n";
  RdPeer peer(connect + "close\n" +
              connect + "raw ffffffff\nexpect-close\n" +
              connect + "raw 000000\nclose\n" +
              connect + "send hex:0102\nexpect u16:4 s16:Access\\ denied\nexpect-close\n" +
              connect + "expect-close\n" +
              connect + "startup token=wrong\nexpect u16:4 s16:Access\\ denied\nexpect-close\n" +
              connect + kAdmitted);
  RunResult r = inst.type(kLongLoop, {"-q", "-rdebug"});
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "done\n") << r.err;
}

// A peer that keeps its connection open and says nothing leaves the
// program running (within a long start-up time-out); when it goes, the
// debugger gets in.
TEST(RemoteDebugStartupPeers, ASilentPeerDoesNotStopTheProgram) {
  ZandInstall inst;
  listen_in_run(inst, "60");
  std::string file = inst.path("run/zandrel/rdebug-*");
  RdPeer peer("connect-file " + file + "\nsilent 1500\nclose\nconnect-file " + file + "\n" + kAdmitted);
  RunResult r = inst.type(kLongLoop, {"-q", "-rdebug"});
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "done\n") << r.err;
}

// The token file: mode 0600 in a folder of mode 0700 made for it, gone at
// the end, also when SIGTERM ends a program that a debugger holds stopped.
TEST(RemoteDebugTokenFile, PrivateAndRemovedAtEveryEnd) {
  ZandInstall inst;
  listen_in_run(inst, "5");
  std::string file = inst.path("run/zandrel/rdebug-*");
  RdPeer peer("connect-file " + file + "\nstartup\nexpect u16:0\nsend u16:4\nrecv\nsignal TERM\nexpect-close\n");
  ::umask(0);
  RunResult r = inst.type(kLongLoop, {"-q", "-rdebug"});
  ::umask(022);
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Terminated"), std::string::npos) << r.err;
  EXPECT_NE(std::system(("ls -A " + inst.path("run/zandrel") + " | grep -q rdebug-").c_str()), 0)
      << "the token file is left";
  struct stat st;
  ASSERT_EQ(stat(inst.path("run/zandrel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A file or link planted under the token file's name (the shell that
// plants it becomes zandcore, so the name is known) is never written
// through: the link's target stays as it was, and the token file is new,
// with mode 0600 even when the planted file had 0666 and the umask is 0.
TEST(RemoteDebugTokenFile, APlantedFileOrLinkIsNeverUsed) {
  for (const char *plant : {"ln -s \"$V\" \"$D/rdebug-$$\"", "touch \"$D/rdebug-$$\"; chmod 666 \"$D/rdebug-$$\""}) {
    SCOPED_TRACE(plant);
    ZandInstall inst;
    listen_in_run(inst, "5");
    inst.write("run/zandrel/.keep", "");
    ASSERT_EQ(chmod(inst.path("run/zandrel").c_str(), 0700), 0);
    inst.write("victim", "victim");  // no line end: the peer waits for the real file
    std::string file = inst.path("run/zandrel/rdebug-*");
    RdPeer peer("connect-file " + file + "\n" + kAdmitted);
    std::string script = "D='" + inst.path("run/zandrel") + "' V='" + inst.path("victim") + "'; " + plant +
                         "; umask 0; exec \"$0\" -q -rdebug";
    RunResult r = inst.run({"-c", script, zandcore_path()},
                           kStdout + "35 COMMAND \"!stat -c %a " + inst.path("run/zandrel") + "/rdebug-* > " +
                               inst.path("mode.txt") + "\"\n" + kLongLoop + "QQUIT\n",
                           60000, "/bin/sh");
    EXPECT_EQ(peer.finish(), 0) << peer.log();
    EXPECT_EQ(plain_lines(r.out), "done\n") << r.err;
    EXPECT_EQ(inst.read("mode.txt"), "600\n");
    EXPECT_EQ(inst.read("victim"), "victim");
  }
}

// A folder for the token file that others could change is refused, with a
// message naming it, and nothing is written into it: a symbolic link, one
// writable by others, one of another user.
TEST(RemoteDebugTokenFile, AFolderOthersCouldChangeIsRefused) {
  struct Case {
    const char *name;
    void (*plant)(ZandInstall &);
    const char *why;
  };
  const Case cases[] = {
      {"link",
       [](ZandInstall &i) {
         i.write("elsewhere/.keep", "");
         ASSERT_EQ(symlink(i.path("elsewhere").c_str(), i.path("run/zandrel").c_str()), 0);
       },
       "a symbolic link"},
      {"open to all",
       [](ZandInstall &i) {
         i.write("run/zandrel/.keep", "");
         ASSERT_EQ(chmod(i.path("run/zandrel").c_str(), 0777), 0);
       },
       "writable by others"},
      {"another user's",
       [](ZandInstall &i) {
         i.write("run/zandrel/.keep", "");
         ASSERT_EQ(chown(i.path("run/zandrel").c_str(), 65534, 65534), 0);
       },
       "not the user's own"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "another user's" && geteuid() != 0) continue;
    ZandInstall inst;
    listen_in_run(inst, "5");
    c.plant(inst);
    RunResult r = inst.type(kLongLoop, {"-q", "-rdebug"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(inst.path("run/zandrel") + ": " + c.why), std::string::npos) << r.err;
    EXPECT_NE(std::system(("ls -A " + inst.path("run/zandrel/") + " | grep -q rdebug-").c_str()), 0);
  }
}

}  // namespace
