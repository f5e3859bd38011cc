// End to end: BASIC programs in the built zandcore whose dialogs go to a
// dialog server -- the scripted peer (tests/peers/dlgpeer.py), which checks
// every request with its own decoder and answers from its script.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/dbpeer.h"
#include "tests/support/zandrun.h"

namespace {

// Each test sets a peer script, which lists the requests due in order and the answer to each,
// against a BASIC program whose printed output is compared. The peer is built first because its
// port must replace "@P" in the program or in zand.ini; the fixture then types the program into
// the interpreter, and finish() comes last to give the peer's verdict. In the scripts a w field is
// a number and an s field a string, and values travel as a type and then the value: w4=1 w5=30 is
// the integer 30, w4=2 s5=Hi a string.
struct DlgPeer : DbPeer {
  explicit DlgPeer(const std::string &script) : DbPeer(script, 60, "dlgpeer.py") {}
  std::string spec() const { return "127.0.0.1:" + service(); }
};

// Replaces every "@P" of a text with the peer's port.
std::string with_port(std::string text, const DlgPeer &peer) {
  // The search starts again from the front after each replacement; it ends because a port number
  // holds no "@P".
  for (size_t at; (at = text.find("@P")) != std::string::npos;) text.replace(at, 2, peer.service());
  return text;
}

// The hello and the driver's name read after every connection.
const std::string kGreet = "hello\nrequest 7 s3=System.Driver\nresult 7 w4=2 s5=ZDTERM12\n";

// gtest builds a new fixture for each test, so every test has its own ZandInstall to write
// zand.ini and dialog files into.
class ServerDialogs : public testing::Test {
 protected:
  // The members exist before this body runs, so the setting is in place before a test can start
  // the interpreter.
  ServerDialogs() { inst_.settings("[Dialogs]\nConnectTimeout = 2000\n"); }
  // RUN is appended directly to the program, which must therefore end with a line feed and hold no
  // RUN of its own.
  RunResult run(const DlgPeer &peer, const std::string &program, const std::vector<std::string> &args = {"-q"}) {
    return inst_.type(with_port(program, peer) + "RUN\n", args);
  }
  ZandInstall inst_;
};

// A nonzero w3 in an answer reaches BASIC as 649 + w3: 6 gives 655 for DLG NEW and 8 gives 657 for
// DLG GET. DLG HELP gets 14 but has no status variable, and the program still goes on.
TEST_F(ServerDialogs, StatementsThroughTheServer) {
  DlgPeer peer(kGreet +
               "request 4 s3=main s4=Dialog\nresult 12 w3=6\n"
               "request 6 s3=main.title w4=2 s5=Hi\nresult 12\n"
               "request 6 s3=main.w w4=1 w5=30\nresult 12\n"
               "request 9 s3=main\nresult 12\n"
               "request 10 s3=main\nresult 10 w3=0 w4=7 s5=main.ok\n"
               "request 7 s3=main.w\nresult 7 w4=1 w5=30\n"
               "request 7 s3=main.title\nresult 7 w4=2 s5=Hi\n"
               "request 7 s3=main.n\nresult 7 w4=1 w5=5\n"
               "request 7 s3=main.x\nresult 7 w3=8\n"
               "request 17 s3=nosuch\nresult 12 w3=14\n"
               "request 15 s3=Sum w4=2 w5=1 w6=3 w7=2 s8=x\nresult 15 w4=1 w5=4\n"
               "request 14 s3=Check s4=main.ok w5=0\nresult 14 w4=2 s5=ok\n"
               "request 2\nresult 12\nwait-close\n");
  RunResult r = run(peer,
                    "10 DLG SET \".driver\",\"127.0.0.1:@P\";S\n20 PRINT S\n30 DLG GET \".driver_type\",T$\n"
                    "40 DLG GET \".driver\",D$\n50 PRINT T$;\"|\";D$\n60 DLG NEW \"main\",\"Dialog\";S\n70 PRINT S\n"
                    "80 DLG SET \"main.title\",\"Hi\"\n90 DLG SET \"main.w\",29.6\n100 DLG DRAW \"main\"\n"
                    "110 DLG DO \"main\",E,O$;S\n120 PRINT S;E;O$\n130 DLG GET \"main.w\",W\n"
                    "140 DLG GET \"main.title\",T$\n150 DLG GET \"main.n\",N$\n160 PRINT W;T$;N$\n"
                    "170 DLG GET \"main.x\",X;S\n180 PRINT S\n190 DLG HELP \"nosuch\"\n"
                    "200 DLG CALL FUNCTION \"Sum\"(3,\"x\"),R\n210 DLG CALL RULE \"Check\",\"main.ok\",R$\n"
                    "220 PRINT R;R$\n230 DLG STOP\n240 DLG GET \".driver\",D$\n250 PRINT LEN(D$)\n260 END\n");
  // The type and the address are printed without a request in the script, so both come from what
  // the connection already knows. 29.6 goes out as the integer 30, the integer 5 read into N$
  // becomes "5", and after DLG STOP the driver has length 0.
  EXPECT_EQ(r.out, with_port(" 0 \nZDTERM1|127.0.0.1:@P\n 655 \n 0  7 main.ok\n 30 Hi5\n 657 \n 4 ok\n 0 \n", peer))
      << r.err;
  EXPECT_EQ(peer.finish(), 0) << peer.log();
}

// The name of a function or the path of a rule in a string variable takes
// the arguments after it, as a literal does.
TEST_F(ServerDialogs, CallsOfANameOrPathInAVariable) {
  DlgPeer peer(kGreet +
               "request 15 s3=Sum w4=2 w5=1 w6=3 w7=2 s8=x\nresult 15 w4=1 w5=4\n"
               "request 14 s3=Check s4=main.ok w5=1 w6=1 w7=5\nresult 14 w4=2 s5=ok\n"
               "request 2\nresult 12\nwait-close\n");
  // The argument in P$(5) travels after the path as a count of 1, type 1 and value 5. CALL METHOD
  // ends in 1653 without reaching the server: the script has no request for it between the rule
  // and the stop.
  RunResult r = run(peer,
                    "10 DLG SET \".driver\",\"127.0.0.1:@P\"\n20 N$=\"Sum\"\n30 A=3\n40 DLG CALL FUNCTION N$(A,\"x\"),R\n"
                    "50 M$=\"Check\"\n60 P$=\"main.ok\"\n70 DLG CALL RULE M$,P$(5),R$\n"
                    "80 DLG CALL METHOD M$,P$(A$,B),Q$;S\n90 PRINT R;R$;S\n100 DLG STOP\n110 END\n");
  EXPECT_EQ(r.out, " 4 ok 1653 \n") << r.err;
  EXPECT_EQ(peer.finish(), 0) << peer.log();
}

// An unacceptable answer to the hello makes the SET fail with 680 and leaves no driver set. The
// DLG NEW after it succeeds locally, since the peer's script expects no request.
TEST_F(ServerDialogs, RefusedHelloLeavesLocalMode) {
  DlgPeer peer("hello answer=\"00000007 5A442E444C47 0100\"\nwait-close\n");
  RunResult r = run(peer,
                    "10 DLG SET \".driver\",\"127.0.0.1:@P\";S\n20 PRINT S\n30 DLG NEW \"d\",\"dialog\";S\n"
                    "40 DLG GET \".driver\",D$\n50 PRINT S;LEN(D$)\n60 END\n");
  EXPECT_EQ(r.out, " 680 \n 0  0 \n") << r.err;
  EXPECT_EQ(peer.finish(), 0) << peer.log();
}

// An answer with w1=1 and one of the unexpected kind 77 both give 685 but keep the connection, as
// the next request still arrives. Once the peer closes, DEL and the SET, GET and DO after it all
// give 684; there is no silent change to local dialogs until DLG STOP, after which DLG NEW gives
// 0.
TEST_F(ServerDialogs, RejectedResultsAndABrokenConnection) {
  DlgPeer peer(kGreet +
               "request 4 s3=a s4=Dialog\nresult 12 w1=1\n"
               "request 4 s3=b s4=Dialog\nresult 77\n"
               "request 5 s3=a\nclose\n");
  RunResult r = run(peer,
                    "10 DLG SET \".driver\",\"127.0.0.1:@P\"\n20 DLG NEW \"a\",\"Dialog\";S\n30 PRINT S;\n"
                    "40 DLG NEW \"b\",\"Dialog\";S\n50 PRINT S;\n60 DLG DEL \"a\";S\n70 PRINT S;\n"
                    "80 DLG SET \"a.x\",1;S\n90 PRINT S;\n100 DLG GET \"a.x\",X;S\n110 PRINT S;\n"
                    "120 DLG DO \"a\";S\n130 PRINT S\n140 DLG STOP\n150 DLG NEW \"a\",\"dialog\";S\n160 PRINT S\n"
                    "170 DLG SET \".driver\",\"127.0.0.1:@P\";S\n180 PRINT S\n190 END\n");
  // Refused after the server went away: the connection is refused (680).
  EXPECT_EQ(r.out, " 685  685  684  684  684  684 \n 0 \n 680 \n") << r.err;
  EXPECT_EQ(peer.finish(), 0) << peer.log();
}

// In async mode the SET returns 0 before its answer is known; the refusal, w3=8, turns up later as
// 657 in .async_status. Reading clears it, so the loop leaves with the value in A and the second
// read gives 0. The limit of 400 rounds ends the program even if no status ever comes.
TEST_F(ServerDialogs, AsyncStatusReadOnce) {
  DlgPeer peer(kGreet +
               "request 16 w3=1\nresult 16 w3=1\n"
               "request 6 s3=a.x w4=1 w5=1\nresult 12 w3=8\n"
               "request 2\nwait-close\n");  // STOP does not wait in async mode
  RunResult r = run(peer,
                    "10 DLG SET \".driver\",\"127.0.0.1:@P\"\n20 DLG SET \".async\",1\n30 DLG SET \"a.x\",1;S\n"
                    "40 PRINT S;\n50 FOR I=1 TO 400\n60 DLG GET \".async_status\",A\n70 IF A THEN 100\n80 SLEEP 50\n"
                    "90 NEXT I\n100 DLG GET \".async_status\",B\n110 PRINT A;B\n120 END\n");
  EXPECT_EQ(r.out, " 0  657  0 \n") << r.err;
  EXPECT_EQ(peer.finish(), 0) << peer.log();
}

// The section name has blanks inside its brackets, and the value has quotes and a trailing
// comment; all must be stripped for the connection to succeed. Reading .driver gives back the name
// that was set, MyHost, not the address found for it.
TEST_F(ServerDialogs, ZandIniNamesTheServer) {
  DlgPeer peer(kGreet + "request 2\nresult 12\nwait-close\n");
  inst_.write("base/etc/zand.ini", with_port("[ MyHost ]\ndlg = \"127.0.0.1:@P\" ; x\n", peer));
  RunResult r = run(peer, "10 DLG SET \".driver\",\"MyHost\";S\n20 DLG GET \".driver\",D$\n30 PRINT S;D$\n40 END\n");
  EXPECT_EQ(r.out, " 0 MyHost\n") << r.err;
  EXPECT_EQ(peer.finish(), 0) << peer.log();
}

TEST_F(ServerDialogs, StartedThroughTheRunServer) {
  DlgPeer peer("run back=1\nrequest 7 s3=System.Driver\nresult 7 w4=2 s5=REMOTE\n"
               "request 2\nresult 12\nwait-close\n");
  // The "@" form of the driver takes its port from the runsrv entry of the host's section, so the
  // peer is first reached as the run server.
  inst_.write("base/etc/zand.ini", with_port("[127.0.0.1]\nrunsrv = 127.0.0.1:@P\n", peer));
  RunResult r = run(peer, "10 DLG SET \".driver\",\"@127.0.0.1 -x\";S\n20 DLG GET \".driver_type\",T$\n"
                          "30 PRINT S;T$\n40 END\n");
  EXPECT_EQ(r.out, " 0 REMOTE\n") << r.err;
  // ASSERT stops here on a failed session, so the log is searched only after a good one. The
  // searched text ends at the colon, leaving open what follows the host.
  ASSERT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_NE(peer.log().find("run DLG 127.0.0.1:"), std::string::npos) << peer.log();
}

// When the server answers the load with 2, the interpreter reads the file itself and sends each
// object and attribute as its own request. In bad.dlg the line ".x 1" lacks its "=", so both
// dialogs already created are deleted again and the status is 652. The answer 0 means the server
// did the load: server.dlg is not written here and nothing more is sent.
TEST_F(ServerDialogs, LoadRebuiltOnTheServer) {
  inst_.write("good.dlg", "dialog main {\n  .title = \"T\"\n  pushbutton ok {\n    .x = 2\n  }\n}\n");
  inst_.write("bad.dlg", "dialog one {\n}\ndialog two {\n  .x 1\n}\n");
  DlgPeer peer(kGreet +
               "request 8\nresult 8 w3=2\n"
               "request 4 s3=main s4=dialog\nresult 12\n"
               "request 6 s3=main.title w4=2 s5=T\nresult 12\n"
               "request 4 s3=main.ok s4=pushbutton\nresult 12\n"
               "request 6 s3=main.ok.x w4=1 w5=2\nresult 12\n"
               "request 8\nresult 8 w3=2\n"
               "request 4 s3=one s4=dialog\nresult 12\n"
               "request 4 s3=two s4=dialog\nresult 12\n"
               "request 5 s3=one\nresult 12\n"
               "request 5 s3=two\nresult 12\n"
               "request 8\nresult 8 w3=0\n"
               "request 2\nresult 12\nwait-close\n");
  RunResult r = run(peer,
                    "10 DLG SET \".driver\",\"127.0.0.1:@P\"\n20 DLG LOAD \"good.dlg\";S\n30 PRINT S;\n"
                    "40 DLG LOAD \"bad.dlg\";S\n50 PRINT S;\n60 DLG LOAD \"server.dlg\";S\n70 PRINT S\n80 END\n");
  EXPECT_EQ(r.out, " 0  652  0 \n") << r.err;
  EXPECT_EQ(peer.finish(), 0) << peer.log();
}

TEST_F(ServerDialogs, CommandLineServerRestartedAfterStop) {
  // Connected at start-up, restarted by RUN, by DLG STOP and by the end
  // of the program; dropped when the interpreter ends.
  const std::string next = "request 2\nresult 12\nwait-close\naccept\n" + kGreet;
  // Four connections in all: the one from start-up, then one after each of the three uses of next,
  // for RUN, DLG STOP and the program's end. The closing request 2 has no accept after it because
  // the interpreter is ending.
  DlgPeer peer(kGreet + next + "request 4 s3=a s4=Dialog\nresult 12\n" + next +
               "request 4 s3=b s4=Dialog\nresult 12\n" + next + "request 2\nresult 12\nwait-close\n");
  std::string spec = peer.spec();
  // The address is passed with -dlg and the text holds no "@P", so it is typed directly and
  // carries its own RUN.
  RunResult r = inst_.type("10 DLG NEW \"a\",\"Dialog\"\n20 DLG STOP\n30 DLG NEW \"b\",\"Dialog\";S\n"
                           "40 DLG SET \".driver\",\"\";S2\n50 DLG GET \".driver_type\",T$\n60 PRINT S;S2;T$\n"
                           "70 END\nRUN\n",
                           {"-q", "-dlg", spec});
  EXPECT_EQ(r.out, " 0  0 ZDTERM1\n") << r.err;
  EXPECT_EQ(peer.finish(), 0) << peer.log();
}

}  // namespace
