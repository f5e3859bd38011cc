// DLL programs end to end: BASIC programs typed into the built zandcore
// load the test user part (tests/dll/testlib.c) through zanddll, or the
// host's own RunSrv against the scripted run server, and print exactly
// what came back; the host alone against blocks this test builds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "dll/src/dllblock.h"
#include "tests/support/dbpeer.h"
#include "tests/support/zandrun.h"

namespace {

// An installation whose dll folder holds zanddll, the test library as
// "mylib.so", zanddll again as the host program "rs" (its RunSrv) and the
// broken host program as "broken".
struct DllInstall : ZandInstall {
  DllInstall() {
    write("base/dll/.keep", "");
    symlink(ZAND_ZANDDLL, path("base/dll/zanddll").c_str());
    symlink(ZAND_TESTDLL, path("base/dll/mylib.so").c_str());
    symlink(ZAND_ZANDDLL, path("base/dll/rs").c_str());
    symlink(ZAND_BADHOST, path("base/dll/broken").c_str());
  }
};

struct Case {
  const char *name;
  std::string program;  // typed, then RUN
  std::string output;
};

class DllPrograms : public testing::TestWithParam<Case> {};

TEST_P(DllPrograms, PrintExactly) {
  const Case &c = GetParam();
  DllInstall inst;
  RunResult r = inst.type(c.program + "9999 END\nRUN\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, c.output) << c.program;
}

std::string case_name(const testing::TestParamInfo<Case> &i) { return i.param.name; }

const Case programs[] = {
    // Each kind: values by value stay, references and arrays come back (in
    // argument order, so the array's T$(1) wins over the element's).
    {"IntegerKinds",
     "10 LOAD DLL Mylib,2000\n20 INTEGER A,B,C(1:3)\n30 A=5\n40 C(1)=1\n50 C(2)=2\n60 C(3)=3\n"
     "70 CALL DLL Mylib,\"Ints\",A,B,C(*)\n80 PRINT A;B;C(1);C(2);C(3)\n"
     "90 CALL DLL Mylib,\"Ints\",2.6,B,C(*)\n100 PRINT B;C(3)\n",
     " 5  6  10  20  30 \n 4  300 \n"},
    // Structure members pass as the variables do (a scalar by value stays,
    // an element by reference and the whole array member come back); a
    // structure itself, with STRUCT or by its bare name, is refused at entry.
    {"StructureMembers",
     "10 TYPE Rec\n20 INTEGER N,C(1:3)\n30 REAL X,Z(0:2)\n40 DIM S$[20],T$(1:2)[10]\n50 END TYPE\n60 NEW D AS Rec\n"
     "70 LOAD DLL Mylib,2000\n80 D.N=5\n90 D.C(1)=1\n100 D.C(2)=2\n110 D.C(3)=3\n120 D.X=1.5\n130 D.T$(1)=\"a\"\n"
     "140 D.T$(2)=\"bb\"\n150 CALL DLL Mylib,\"Ints\",D.N,D.C(2),D.C(*)\n160 PRINT D.N;D.C(*);\n170 PRINT\n"
     "180 CALL DLL Mylib,\"Reals\",D.X,D.Z(1),D.Z(*)\n190 PRINT D.X;D.Z(*);\n200 PRINT\n"
     "210 CALL DLL Mylib,\"Strs\",D.T$(2),D.S$,D.T$(*)\n220 PRINT D.S$;\"|\";D.T$(1);\"|\";D.T$(2)\n"
     "230 CALL DLL Mylib,\"Var\",D.N,D.C(*),D.C(2),D.S$,D.T$(*),D.S$[2,3]\n"
     "240 CALL DLL Mylib,\"Var\",STRUCT D\n250 CALL DLL Mylib,\"Var\",1,D\n",
     "CANT PASS STRUCTURE PARAMETER TO DLL\nCANT PASS STRUCTURE PARAMETER TO DLL\n"
     " 5  10  20  30 \n 1.5  .5  .5  .5 \nBB|a0|bb1\nVar: 6 arguments\n"
     "1: type 1 by_ref 1 max_len 0 stride 1 elcnt 1\n2: type 1 by_ref 1 max_len 0 stride 1 elcnt 3\n"
     "3: type 1 by_ref 1 max_len 0 stride 1 elcnt 1\n4: type 3 by_ref 1 max_len 20 stride 6 elcnt 1\n"
     "5: type 3 by_ref 1 max_len 10 stride 4 elcnt 2\n6: type 3 by_ref 1 max_len 1 stride 2 elcnt 1\n"},
    {"RealKinds",
     "10 LOAD DLL Mylib,2000\n20 X=1.5\n30 SHORT Q\n40 DIM Z(2)\n50 CALL DLL Mylib,\"Reals\",X,Y,Z(*)\n"
     "60 PRINT X;Y;Z(0);Z(2)\n70 CALL DLL Mylib,\"Reals\",7,Y,Z(*)\n80 PRINT Y;Z(1)\n"
     "90 INTEGER K\n100 K=4\n110 CALL DLL Mylib,\"Reals\",K,Y,Z(*)\n120 PRINT K;Y\n",
     " 1.5  3  .5  .5 \n 14  1 \n 4  8 \n"},
    {"StringKinds",
     "10 LOAD DLL Mylib,2000\n20 DIM S$[20],T$(1:2)[10]\n30 T$(1)=\"a\"\n40 T$(2)=\"bb\"\n"
     "50 A$=\"hello\"\n60 CALL DLL Mylib,\"Strs\",A$,S$,T$(*)\n70 PRINT S$;\"|\";T$(1);\"|\";T$(2);\"|\";A$\n"
     "80 CALL DLL Mylib,\"Strs\",\"x\"&\"y\",T$(1),T$(*)\n90 PRINT T$(1);\"|\";T$(2)\n",
     "HELLO|a0|bb1|hello\na00|bb11\n"},
    // VarArg takes none or any; descriptors as written; callback 1000 prints.
    {"VarArgAndDescriptors",
     "10 LOAD DLL Mylib,2000\n20 INTEGER A\n30 DIM S$[7],Q$(1)[5],Z(2)\n35 S$=\"abcdef\"\n40 CALL DLL Mylib,\"Var\"\n"
     "50 CALL DLL Mylib,\"Var\",1,A,\"xyz\",S$,Q$(*),Z(*),Z(1),S$[2,3]\n60 PRINT A;Z(1)\n",
     "Var: 0 arguments\nVar: 8 arguments\n1: type 2 by_ref 0 max_len 0 stride 3 elcnt 1\n"
     "2: type 1 by_ref 1 max_len 0 stride 1 elcnt 1\n3: type 3 by_ref 0 max_len 3 stride 2 elcnt 1\n"
     "4: type 3 by_ref 1 max_len 7 stride 3 elcnt 1\n5: type 3 by_ref 1 max_len 5 stride 3 elcnt 2\n"
     "6: type 2 by_ref 1 max_len 0 stride 3 elcnt 3\n7: type 2 by_ref 1 max_len 0 stride 3 elcnt 1\n"
     "8: type 3 by_ref 1 max_len 2 stride 2 elcnt 1\n 1  1 \n"},
    // Callback 1100 runs statements: their errors and syntax errors come back.
    {"CallbackRunsStatements",
     "10 LOAD DLL Mylib,2000\n20 INTEGER R\n30 CALL DLL Mylib,\"Run\",\"PRINT 42+1\",R\n40 PRINT R\n"
     "50 CALL DLL Mylib,\"Run\",\"X=SQR(-1)\",R\n60 PRINT R\n70 CALL DLL Mylib,\"Run\",\"PRINT (\",R\n"
     "80 PRINT R\n90 CALL DLL Mylib,\"Say\",\"said\"\n100 CALL DLL Mylib,\"Run\",\"G=7\",R\n110 PRINT R;G\n",
     " 43 \n 0 \n 30 \n 155 \nsaid\n 0  7 \n"},
    // A second LOAD of a name starts no host: five slots still take four more.
    {"SecondLoadAndDelete",
     "10 FOR I=1 TO 3\n20 LOAD DLL Mylib,2000\n30 NEXT I\n40 LOAD DLL Mylib2,\"base/dll/mylib.so\",500\n"
     "50 LOAD DLL M3,\"base/dll/mylib.so\",500\n60 LOAD DLL M4,\"base/dll/mylib.so\",500\n"
     "70 LOAD DLL M5,\"base/dll/mylib.so\",500\n80 ON ERROR GOSUB 200\n90 LOAD DLL M6,\"base/dll/mylib.so\",500\n"
     "100 DEL DLL Nosuch\n110 DEL DLL M5\n120 LOAD DLL M6,\"base/dll/mylib.so\",500\n"
     "130 CALL DLL M6,\"Var\"\n140 END\n200 PRINT ERRN\n210 RETURN\n",
     " 600 \nVar: 0 arguments\n"},
    {"NoCopyBackWhenTheHostSaysSo",
     "10 LOAD DLL Mylib,2000\n20 INTEGER K\n30 K=9\n40 CALL DLL Mylib,\"Keep\",K\n50 PRINT K\n", " 9 \n"},
    // Every callback code through "Cb" (code, text, result): 1000 goes to
    // PRINTER IS and 1001 to SYSTEM PRINTER IS (PRINTER IS 9 discards),
    // 2045, 2101 and 2102 give 0, an unknown code -1; 2100 writes -1 over
    // the parameter area's length word, which "Mark" reads back.
    {"EveryCallbackCode",
     "10 LOAD DLL Mylib,2000\n20 INTEGER R,S(1:9)\n30 CALL DLL Mylib,\"Cb\",1000,\"one\",R\n35 S(1)=R\n"
     "40 CALL DLL Mylib,\"Cb\",1001,\"two\",R\n45 S(2)=R\n50 PRINTER IS 9\n"
     "60 CALL DLL Mylib,\"Cb\",1000,\"hidden\",R\n65 S(3)=R\n70 CALL DLL Mylib,\"Cb\",1001,\"shown\",R\n"
     "75 S(4)=R\n80 PRINTER IS STDOUT\n90 CALL DLL Mylib,\"Cb\",2045,\"\",R\n95 S(5)=R\n"
     "100 CALL DLL Mylib,\"Cb\",2101,\"\",R\n105 S(6)=R\n110 CALL DLL Mylib,\"Cb\",2102,\"x\",R\n115 S(7)=R\n"
     "120 CALL DLL Mylib,\"Cb\",1999,\"\",R\n125 S(8)=R\n130 CALL DLL Mylib,\"Mark\",R\n135 S(9)=R\n"
     "140 FOR I=1 TO 9\n150 PRINT S(I);\n160 NEXT I\n170 PRINT\n",
     "one\ntwo\nshown\n 0  0  0  0  0  0  0 -1 -1 \n"},
    // A statement run by a callback: a call on the same library is refused
    // (605), another library's call runs, and DEL DLL of the library takes
    // effect when the call in progress ends.
    {"CallbackStatementsAndTheLibrary",
     "10 LOAD DLL Mylib,2000\n20 LOAD DLL Other,\"base/dll/mylib.so\",500\n30 INTEGER R\n40 Q$=CHR$(34)\n"
     "50 CALL DLL Mylib,\"Run\",\"CALL DLL Mylib,\"&Q$&\"Nop\"&Q$,R\n60 PRINT R\n"
     "70 CALL DLL Mylib,\"Run\",\"CALL DLL Other,\"&Q$&\"Say\"&Q$&\",\"&Q$&\"from other\"&Q$,R\n80 PRINT R\n"
     "90 CALL DLL Mylib,\"Run\",\"DEL DLL Mylib\",R\n100 PRINT R\n110 ON ERROR GOSUB 200\n"
     "120 CALL DLL Mylib,\"Nop\"\n130 CALL DLL Other,\"Say\",\"other stays\"\n140 END\n200 PRINT \"error\";ERRN\n"
     "210 RETURN\n",
     " 605 \nfrom other\n 0 \n 0 \nerror 602 \nother stays\n"},
    // Copy-back into SHORT (SHORT rounding), DINTEGER scalars and arrays, a
    // substring (its two characters); a stored text past the substring's
    // length is the host's error 18.
    {"CopyBackIntoEveryVariableKind",
     "10 LOAD DLL Mylib,2000\n20 SHORT Q\n30 DINTEGER D,E(1:2)\n40 DIM S$[10],T$(1)[6],Z(1)\n"
     "50 S$=\"abcdefgh\"\n60 E(1)=4\n70 E(2)=-5\n80 CALL DLL Mylib,\"Reals\",1.23456789,Q,Z(*)\n"
     "90 CALL DLL Mylib,\"Ints\",2,D,E(*)\n100 CALL DLL Mylib,\"Strs\",\"xy\",S$[3,4],T$(*)\n"
     "110 PRINT Q;D;E(1);E(2);S$;\"|\";T$(0);\"|\";T$(1)\n120 ON ERROR GOSUB 200\n"
     "130 CALL DLL Mylib,\"Strs\",\"xyz\",S$[3,4],T$(*)\n140 PRINT S$\n150 END\n200 PRINT ERRN\n210 RETURN\n",
     " 2.46914  3  40 -50 abXYefgh|0|1\n 18 \nabXYefgh\n"},
    // Each copied variable is traced as an assignment of the line.
    {"CopyBackIsTraced",
     "10 LOAD DLL Mylib,2000\n20 INTEGER B,C(1:2)\n30 DIM S$[5]\n40 TRACE ALL VARIABLES\n"
     "50 CALL DLL Mylib,\"Ints\",1,B,C(*)\n60 CALL DLL Mylib,\"Strs\",\"ab\",S$,S$\n70 NORMAL\n",
     "TRACE--LINE 50 B = 2\nTRACE--LINE 50 C CHANGED VALUE\nTRACE--LINE 60 S$ = \"AB\"\n"
     "TRACE--LINE 60 S$ = \"0\"\n"},
    // An error while the arguments are written (603, or one an argument
    // raises) leaves the library ready for the next call.
    {"ErrorsLeaveTheLibraryReady",
     "10 LOAD DLL Mylib,300\n20 ON ERROR GOSUB 200\n30 CALL DLL Mylib,\"Say\",\"" + std::string(250, 'x') +
         "\"\n40 CALL DLL Mylib,\"Say\",\"ok\"\n50 CALL DLL Mylib,\"Say\",1/0\n60 CALL DLL Mylib,\"Say\",\"ok2\"\n"
         "70 END\n200 PRINT \"error\";ERRN\n210 RETURN\n",
     "error 603 \nok\nerror 31 \nok2\n"},
    // A host program that breaks the block: a bad decimal, a changed stride
    // or data word, a negative result are 605, and nothing is copied back
    // (not even I, which passed its checks); callbacks whose parameter area
    // lies outside the block get -1 and print nothing.
    {"BrokenHostChangesNothing",
     "10 LOAD DLL Broken,2000\n20 INTEGER I,R,K\n30 X=1.5\n40 DIM S$[8]\n50 S$=\"keep\"\n60 ON ERROR GOSUB 200\n"
     "70 CALL DLL Broken,\"BadReal\",I,X\n80 CALL DLL Broken,\"Stride\",S$\n90 CALL DLL Broken,\"Moved\",S$\n"
     "100 CALL DLL Broken,\"Neg\"\n110 CALL DLL Broken,\"Other\"\n120 PRINT I;X;S$\n130 FOR K=0 TO 4\n"
     "140 CALL DLL Broken,\"Cb\",K,R\n150 PRINT K;R\n160 NEXT K\n170 END\n200 PRINT \"error\";ERRN\n210 RETURN\n",
     "error 605 \nerror 605 \nerror 605 \nerror 605 \nerror 7 \n 0  1.5 keep\nok\n 0  0 \n 1 -1 \n 2 -1 \n"
     " 3 -1 \n 4 -1 \n"},
};

INSTANTIATE_TEST_SUITE_P(Dll, DllPrograms, testing::ValuesIn(programs), case_name);

// One failing statement each: the error it stops with.
struct ErrorCase {
  const char *name;
  std::string program;
  std::string error;
};

class DllErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(DllErrors, StopWithTheError) {
  const ErrorCase &c = GetParam();
  DllInstall inst;
  RunResult r = inst.type(c.program + "9999 END\nRUN\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, c.error + "\n") << c.program;
}

std::string error_name(const testing::TestParamInfo<ErrorCase> &i) { return i.param.name; }

const std::string kLoad = "10 LOAD DLL Mylib,2000\n20 INTEGER I,J(1:3)\n30 DIM S$[3]\n";

const ErrorCase errors[] = {
    {"NeverLoaded", "10 CALL DLL Mylib,\"Var\"\n", "ERROR 602 IN LINE 10"},
    {"NoSuchLibrary", "10 LOAD DLL Nolib,100\n", "ERROR 56 IN LINE 10"},
    {"NoSuchFile", "10 LOAD DLL Mylib,\"nosuch.so\",100\n", "ERROR 56 IN LINE 10"},
    {"SizeBelowOne", "10 LOAD DLL Mylib,0\n", "ERROR 601 IN LINE 10"},
    {"UnknownFunction", kLoad + "40 CALL DLL Mylib,\"ints\",1,I,J(*)\n", "ERROR 7 IN LINE 40"},
    {"TooFewArguments", kLoad + "40 CALL DLL Mylib,\"Ints\",1,I\n", "ERROR 9 IN LINE 40"},
    {"TooManyArguments", kLoad + "40 CALL DLL Mylib,\"Ints\",1,I,J(*),4\n", "ERROR 9 IN LINE 40"},
    {"NameNotAString", kLoad + "40 CALL DLL Mylib,1\n", "ERROR 8 IN LINE 40"},
    {"RealForAnInteger", kLoad + "40 CALL DLL Mylib,\"Ints\",1,X,J(*)\n", "ERROR 8 IN LINE 40"},
    {"ArrayTooSmall", kLoad + "40 INTEGER K(1:1)\n50 CALL DLL Mylib,\"Ints\",1,I,K(*)\n",
     "ERROR 17 IN LINE 50"},
    {"HostError", kLoad + "40 CALL DLL Mylib,\"Err\"\n", "ERROR 42 IN LINE 40"},
    {"BrokenArgumentArea", kLoad + "40 CALL DLL Mylib,\"Smash\"\n", "ERROR 605 IN LINE 40"},
    {"UnknownArgumentKind", kLoad + "40 CALL DLL Mylib,\"Odd\",1\n", "ERROR 605 IN LINE 40"},
    {"StringPastItsLength", kLoad + "40 CALL DLL Mylib,\"Grow\",S$\n", "ERROR 605 IN LINE 40"},
    {"StoredStringTooLong", kLoad + "40 DIM T$(1)[9]\n50 CALL DLL Mylib,\"Strs\",\"hello\",S$,T$(*)\n",
     "ERROR 18 IN LINE 50"},
    {"BlockOverflow",
     "10 LOAD DLL Mylib,100\n20 CALL DLL Mylib,\"Say\",\"" + std::string(80, 'x') + "\"\n",
     "ERROR 603 IN LINE 20"},
    {"BlockSmallerThanItsHeader", "10 LOAD DLL Mylib,20\n20 CALL DLL Mylib,\"Var\"\n",
     "ERROR 603 IN LINE 20"},
    {"HostGoneThenNotLoaded",
     "10 LOAD DLL Mylib,2000\n20 ON ERROR GOSUB 100\n30 CALL DLL Mylib,\"Quit\"\n40 OFF ERROR\n"
     "50 CALL DLL Mylib,\"Var\"\n60 END\n100 PRINT ERRN\n110 RETURN\n",
     " 604 \nERROR 602 IN LINE 50"},
    {"HostKilledThenNotLoaded",
     "10 LOAD DLL Mylib,2000\n20 ON ERROR GOSUB 100\n30 CALL DLL Mylib,\"Die\"\n40 OFF ERROR\n"
     "50 CALL DLL Mylib,\"Var\"\n60 END\n100 PRINT ERRN\n110 RETURN\n",
     " 604 \nERROR 602 IN LINE 50"},
};

INSTANTIATE_TEST_SUITE_P(Dll, DllErrors, testing::ValuesIn(errors), error_name);

// A library that does not load: zanddll names it and dlerror, exit 2, and
// the call finds no host.
TEST(DllHost, LoadFailureIsReported) {
  DllInstall inst;
  inst.write("base/dll/bad.so", "not an object");
  RunResult r = inst.type("10 LOAD DLL Bad,\"base/dll/bad.so\",200\n20 CALL DLL Bad,\"Var\"\n30 END\nRUN\n");
  EXPECT_EQ(r.out, "ERROR 604 IN LINE 20\n");
  EXPECT_NE(r.err.find(inst.path("base/dll/bad.so") + ": "), std::string::npos) << r.err;
}

// A host that cannot be started is error 600 with the system's reason on
// standard error: a host program without execute permission, a ".so"
// without zanddll in the dll folder.
TEST(DllHost, StartFailureIs600) {
  DllInstall inst;
  inst.write("base/dll/plain", "not a program\n");
  RunResult r = inst.type("10 LOAD DLL Plain,200\n20 END\nRUN\n");
  EXPECT_EQ(r.out, "ERROR 600 IN LINE 10\n");
  EXPECT_NE(r.err.find("load_dll [6]: Permission denied\n"), std::string::npos) << r.err;
  ASSERT_EQ(unlink(inst.path("base/dll/zanddll").c_str()), 0);
  r = inst.type("10 LOAD DLL Mylib,200\n20 END\nRUN\n");
  EXPECT_EQ(r.out, "ERROR 600 IN LINE 10\n");
  EXPECT_NE(r.err.find("load_dll [6]: No such file or directory\n"), std::string::npos) << r.err;
}

// A library path far longer than 80 characters reaches the host whole.
TEST(DllHost, LongLibraryPath) {
  DllInstall inst;
  std::string name = "base/dll/" + std::string(150, 'l') + ".so";
  ASSERT_EQ(symlink(ZAND_TESTDLL, inst.path(name).c_str()), 0);
  RunResult r = inst.type("10 LOAD DLL L,\"" + name + "\",2000\n20 CALL DLL L,\"Var\"\n30 END\nRUN\n");
  EXPECT_EQ(r.out, "Var: 0 arguments\n") << r.err;
}

// zandcore killed with -9 while its host waits: the host ends with 0 (it
// comes to this process, the subreaper, to be reaped).  The typed lines
// come through a pipe kept open, so that the program waits.
TEST(DllHost, KilledInterpreterEndsItsHost) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  DllInstall inst;
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  std::string typed = kStdout + "10 LOAD DLL Mylib,2000\n20 CALL DLL Mylib,\"Say\",\"loaded\"\n30 INPUT A$\n40 END\nRUN\n";
  ASSERT_EQ(write(in[1], typed.data(), typed.size()), ssize_t(typed.size()));
  std::string out = inst.path("out.txt");
  std::vector<std::string> env = inst.environment();
  std::vector<char *> envp = ZandInstall::cvec(env);
  std::string core = zandcore_path();
  char *argv[] = {core.data(), const_cast<char *>("-q"), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&fa, inst.root().c_str());
  pid_t core_pid;
  ASSERT_EQ(posix_spawn(&core_pid, core.c_str(), &fa, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  pid_t host = -1;
  for (int i = 0; i < 2000 && host < 0; ++i) {
    if (TempDir::read(out).find("loaded") != std::string::npos) {
      std::string kids = TempDir::read("/proc/" + std::to_string(core_pid) + "/task/" + std::to_string(core_pid) +
                                       "/children");
      if (!kids.empty()) host = pid_t(std::stoi(kids));
    }
    if (host < 0) usleep(5000);
  }
  kill(core_pid, SIGKILL);
  waitpid(core_pid, nullptr, 0);
  close(in[0]);
  close(in[1]);
  ASSERT_GT(host, 0) << TempDir::read(out);
  int st = -1;
  for (int i = 0; i < 2000 && waitpid(host, &st, WNOHANG) == 0; ++i) usleep(5000);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

// RunSrv against the scripted run server: the request bytes, Errn and Msg.
TEST(DllRunSrv, DdeRequestAndReply) {
  DbPeer peer("run-expect 0000000f44444500 6f70656e207800\nrun\n", 60, "dlgpeer.py");
  ASSERT_GT(peer.port(), 0);
  DllInstall inst;
  std::string host = "127.0.0.1:" + peer.service();
  RunResult r = inst.type("10 LOAD DLL Rs,1000\n20 INTEGER E\n30 DIM M$[40]\n40 E=-1\n"
                          "50 CALL DLL Rs,\"RunSrv\",\"" + host + "\",\"DDE open x\",E,M$\n"
                          "60 PRINT E;\"|\";M$;\"|\"\n70 CALL DLL Rs,\"RunSrv\",\"" + host + "\",\"dir\",E,M$\n"
                          "80 PRINT E\n90 CALL DLL Rs,\"runsrv\",\"h\",\"c\",E,M$\n100 END\nRUN\n");
  EXPECT_EQ(r.out, " 0 ||\n 0 \nERROR 7 IN LINE 90\n") << r.err;
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_NE(peer.log().find("run RUN dir"), std::string::npos) << peer.log();
}

TEST(DllRunSrv, ArgumentChecksAndNoServer) {
  DllInstall inst;
  RunResult r = inst.type("10 LOAD DLL Rs,1000\n20 INTEGER E\n30 DIM M$[80]\n40 ON ERROR GOSUB 100\n"
                          "50 CALL DLL Rs,\"RunSrv\",\"h\",\"c\",E\n60 CALL DLL Rs,\"RunSrv\",\"h\",\"c\",X,M$\n"
                          "70 CALL DLL Rs,\"RunSrv\",\"127.0.0.1:1\",\"dir\",E,M$\n80 PRINT E;LEN(M$)>0\n"
                          "90 END\n100 PRINT ERRN\n110 RETURN\n9999 END\nRUN\n");
  EXPECT_EQ(r.out, " 9 \n 8 \n 2001  1 \n") << r.err;
}

// Errn for the client's other answers: a failing status is 2002 with the
// reply in Msg, a command text too long to send 2000 with the client's
// message; a message longer than Msg is error 18 (and, as for every error
// of the host, nothing comes back).  The messages are not traced.
TEST(DllRunSrv, FailuresAndLongMessages) {
  DbPeer peer("run \"reply=5 failed\"\nrun \"reply=6 failed again\"\n", 60, "dlgpeer.py");
  ASSERT_GT(peer.port(), 0);
  DllInstall inst;
  std::string host = "127.0.0.1:" + peer.service();
  RunResult r = inst.type("10 LOAD DLL Rs,3000\n20 INTEGER E\n30 DIM M$[40],N$[10],C$[1100]\n40 ON ERROR GOSUB 200\n"
                          "50 CALL DLL Rs,\"RunSrv\",\"" + host + "\",\"run x\",E,M$\n60 PRINT E;\"|\";M$;\"|\"\n"
                          "70 C$=RPT$(\"c\",1100)\n80 CALL DLL Rs,\"RunSrv\",\"" + host + "\",C$,E,M$\n"
                          "90 PRINT E;\"|\";M$;\"|\"\n100 CALL DLL Rs,\"RunSrv\",\"" + host + "\",\"y\",E,N$\n"
                          "110 PRINT E;\"|\";N$;\"|\"\n120 END\n200 PRINT \"error\";ERRN\n210 RETURN\n9999 END\nRUN\n");
  EXPECT_EQ(r.out, " 2002 |runsrv: 5 failed|\n 2000 |Commandline exceeds maximum|\nerror 18 \n 2000 ||\n")
      << r.err;
  EXPECT_EQ(r.err.find("runsrv"), std::string::npos) << r.err;
  EXPECT_EQ(peer.finish(), 0) << peer.log();
  EXPECT_NE(peer.log().find("run RUN x"), std::string::npos) << peer.log();
  EXPECT_NE(peer.log().find("run RUN y"), std::string::npos) << peer.log();
}

// LOAD DLL reserves its whole block: a block that cannot be had (here past
// the file size limit, whose signal is ignored) is error 601 at LOAD DLL,
// and a small one still loads and runs.
TEST(DllLoad, ABlockThatCannotBeReservedIsRefusedAtLoad) {
  DllInstall inst;
  RunResult r = inst.run({"-c", "ulimit -f 64; trap '' XFSZ; exec \"$0\" -q", zandcore_path()},
                         kStdout + "10 ON ERROR GOTO 100\n20 LOAD DLL Mylib,20000000\n30 PRINT \"loaded\"\n40 END\n"
                                   "100 PRINT ERRN;ERRL\n110 LOAD DLL Mylib,2000\n120 PRINT \"small\"\n130 END\n"
                                   "RUN\nQQUIT\n",
                         20000, "/bin/sh");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(plain_lines(r.out), " 601  20 \nsmall\n") << r.err;
}

// ---- the host alone ------------------------------------------------------------

// A block of this process as the interpreter would make it, and the host
// started on it.
struct Block {
  int memfd = -1, quit = -1, done = -1, request = -1;
  uint8_t *view = nullptr;
  size_t n = 1000;
  pid_t pid = -1;

  Block() {
    memfd = memfd_create("t", MFD_CLOEXEC);
    EXPECT_EQ(ftruncate(memfd, off_t(n)), 0);
    view = static_cast<uint8_t *>(mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0));
    quit = eventfd(0, EFD_CLOEXEC);
    done = eventfd(0, EFD_CLOEXEC);
    request = eventfd(0, EFD_CLOEXEC);
    std::memcpy(view, dllblk::MAGIC, 8);
    dllblk::put(view, dllblk::OFF_VERSION, dllblk::VERSION);
    dllblk::put(view, dllblk::OFF_PID, uint32_t(getpid()));
    dllblk::put(view, dllblk::OFF_QUIT, uint32_t(quit));
    dllblk::put(view, dllblk::OFF_DONE, uint32_t(done));
    dllblk::put(view, dllblk::OFF_REQUEST, uint32_t(request));
    dllblk::put(view, dllblk::OFF_SIZE, uint32_t(n));
  }
  ~Block() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    munmap(view, n);
    for (int fd : {memfd, quit, done, request}) close(fd);
  }
  // The host's standard error goes to a file of `errdir`, read by err().
  void start(const std::vector<std::string> &args, const char *argv0 = ZAND_ZANDDLL) {
    std::vector<char *> argv{const_cast<char *>(argv0)};
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (int fd : {memfd, quit, done, request}) posix_spawn_file_actions_adddup2(&fa, fd, fd);
    std::string errfile = errdir.file("stderr");
    posix_spawn_file_actions_addopen(&fa, 2, errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(posix_spawn(&pid, ZAND_ZANDDLL, &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  std::string err() const { return TempDir::read(errdir.file("stderr")); }
  TempDir errdir;
  int wait() {
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
};

// The attach checks: exit 2 with the message on standard error (a
// message box is one more line there).
struct AttachCase {
  const char *name;
  std::vector<std::string> args;  // "FD" stands for the block's memfd
  void (*spoil)(Block &);
  std::string err;                // "ARGV0" stands for the host's argv[0]
};

pid_t gone_pid() {
  pid_t p = fork();
  if (p == 0) _exit(0);
  waitpid(p, nullptr, 0);
  return p;
}

const char kBadEvent[] = "Illegal DLL event descriptor\nDLL ipc_setup: Illegal DLL event descriptor\n";

const AttachCase attach_cases[] = {
    {"NoArgument", {}, nullptr, "ARGV0: Illegal call\n"},
    {"TwoArguments", {"1", "2"}, nullptr, "ARGV0: Illegal call\n"},
    {"BadMagic", {"FD"}, [](Block &b) { b.view[0] = 'X'; }, "Illegal DLL_MAGIC\nDLL ipc_setup: Illegal DLL_MAGIC\n"},
    {"BadVersion", {"FD"}, [](Block &b) { dllblk::put(b.view, dllblk::OFF_VERSION, 0x100); },
     "Illegal DLL_VERSION\nDLL ipc_setup: Illegal DLL_VERSION\n"},
    {"NotANumber", {"notanumber"}, nullptr, "DLL ipc_setup [1]: Bad file descriptor\n"},
    {"NotOpen", {"999"}, nullptr, "DLL ipc_setup [1]: Bad file descriptor\n"},
    {"InterpreterGone", {"FD"}, [](Block &b) { dllblk::put(b.view, dllblk::OFF_PID, uint32_t(gone_pid())); },
     "DLL ipc_setup [2]: No such process\n"},
    // The event words must name three different inherited event descriptors.
    {"EventIsStandardError", {"FD"}, [](Block &b) { dllblk::put(b.view, dllblk::OFF_DONE, 2); }, kBadEvent},
    {"EventIsTheBlock", {"FD"}, [](Block &b) { dllblk::put(b.view, dllblk::OFF_QUIT, uint32_t(b.memfd)); },
     kBadEvent},
    {"EventNotInherited", {"FD"}, [](Block &b) { dllblk::put(b.view, dllblk::OFF_REQUEST, 999); }, kBadEvent},
    {"EventTwice", {"FD"}, [](Block &b) { dllblk::put(b.view, dllblk::OFF_REQUEST, uint32_t(b.done)); },
     kBadEvent},
    {"EventPastAnyDescriptor", {"FD"}, [](Block &b) { dllblk::put(b.view, dllblk::OFF_QUIT, 0xFFFFFFFFu); },
     kBadEvent},
};

TEST(DllHost, AttachChecksExitTwo) {
  for (const AttachCase &c : attach_cases) {
    SCOPED_TRACE(c.name);
    Block b;
    if (c.spoil) c.spoil(b);
    std::vector<std::string> args;
    for (const std::string &a : c.args) args.push_back(a == "FD" ? std::to_string(b.memfd) : a);
    b.start(args, "/some/host");
    EXPECT_EQ(b.wait(), 2);
    std::string want = c.err;
    if (want.rfind("ARGV0", 0) == 0) want.replace(0, 5, "/some/host");
    EXPECT_EQ(b.err(), want);
  }
}

TEST(DllHost, QuitEndsWithZero) {
  Block b;
  b.start({std::to_string(b.memfd)});
  uint64_t one = 1;
  ASSERT_EQ(write(b.quit, &one, 8), 8);
  EXPECT_EQ(b.wait(), 0);
}

// A request whose descriptors break the block gets -1, not a crash.
TEST(DllHost, BrokenDescriptorsGetMinusOne) {
  Block b;
  b.start({std::to_string(b.memfd)});
  dllblk::put(b.view, dllblk::OFF_ARGC, 1);
  dllblk::Arg a{dllblk::T_STRING, 0, 990, 100, 26, 1};  // data past the block's end
  dllblk::put_arg(b.view, 0, a);
  uint64_t one = 1, v;
  ASSERT_EQ(write(b.request, &one, 8), 8);
  ASSERT_EQ(read(b.done, &v, 8), 8);
  EXPECT_EQ(int32_t(dllblk::get(b.view, dllblk::OFF_RESULT)), -1);
  dllblk::put(b.view, dllblk::OFF_ARGC, 52);
  ASSERT_EQ(write(b.request, &one, 8), 8);
  ASSERT_EQ(read(b.done, &v, 8), 8);
  EXPECT_EQ(int32_t(dllblk::get(b.view, dllblk::OFF_RESULT)), 606);
  ASSERT_EQ(write(b.quit, &one, 8), 8);
  EXPECT_EQ(b.wait(), 0);
}

// The interpreter's death ends the host with status 0: a child plays the
// interpreter and dies; the host, its orphan, comes to this process.
TEST(DllHost, InterpreterDeathEndsWithZero) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t child = fork();
  if (child == 0) {
    Block b;
    b.n = 1000;
    b.start({std::to_string(b.memfd)});
    pid_t host = b.pid;
    b.pid = -1;
    // One round trip (argc 0: error 9) shows the host attached.
    uint64_t one = 1, v;
    (void)!write(b.request, &one, 8);
    (void)!read(b.done, &v, 8);
    (void)!write(pipefd[1], &host, sizeof host);
    _exit(0);
  }
  pid_t host = -1;
  ASSERT_EQ(read(pipefd[0], &host, sizeof host), ssize_t(sizeof host));
  close(pipefd[0]);
  close(pipefd[1]);
  waitpid(child, nullptr, 0);
  int st = 0;
  ASSERT_EQ(waitpid(host, &st, 0), host);
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
