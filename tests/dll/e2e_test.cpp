// DLL programs end to end: BASIC programs typed into the built zandcore
// load the test user part (tests/dll/testlib.c) through zanddll, or the
// host's own RunSrv against the scripted run server, and print exactly
// what came back; the host alone against blocks this test builds.  The
// programs whose output alone is checked are the cases of the folders
// programs and errors (tests/support/programs.h), in an installation of
// the same dll folder.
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
    EXPECT_EQ(symlink(ZAND_ZANDDLL, path("base/dll/zanddll").c_str()), 0) << "base/dll/zanddll";
    EXPECT_EQ(symlink(ZAND_TESTDLL, path("base/dll/mylib.so").c_str()), 0) << "base/dll/mylib.so";
    EXPECT_EQ(symlink(ZAND_ZANDDLL, path("base/dll/rs").c_str()), 0) << "base/dll/rs";
    EXPECT_EQ(symlink(ZAND_BADHOST, path("base/dll/broken").c_str()), 0) << "base/dll/broken";
  }
};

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
