// The round trip of a DLL call against its floor: a raw ping-pong of two
// processes over two eventfds (blocking reads, and the DLL call's form of
// a poll and a read on each side); the same exchange through the shared block
// and zanddll (the host's argument checks and the test library's "Nop"
// included); and CALL DLL from a BASIC program in this build's zandcore (a
// run's time less that of a run without the calls, per call).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dll/src/dllblock.h"
#include "tests/support/zandrun.h"

namespace {

void ping(int fd) {
  uint64_t one = 1;
  (void)!write(fd, &one, 8);
}
void pong(int fd) {
  uint64_t v;
  (void)!read(fd, &v, 8);
}

// A wait as the two sides of a DLL call wait: poll on the event and one
// more descriptor (the other process, quit), then the read that resets it.
void poll_pong(int fd, int other) {
  pollfd p[2] = {{fd, POLLIN, 0}, {other, POLLIN, 0}};
  (void)!poll(p, 2, -1);
  pong(fd);
}

// state.range(0): 0 blocking reads, 1 poll and read (the DLL call's own
// form, its floor).
void BM_EventfdPingPong(benchmark::State &state) {
  bool polled = state.range(0) != 0;
  int a = eventfd(0, EFD_CLOEXEC), b = eventfd(0, EFD_CLOEXEC), idle = eventfd(0, EFD_CLOEXEC);
  pid_t child = fork();
  if (child == 0) {
    for (;;) {
      if (polled) poll_pong(a, idle);
      else pong(a);
      ping(b);
    }
  }
  for (auto _ : state) {
    ping(a);
    if (polled) poll_pong(b, idle);
    else pong(b);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  for (int fd : {a, b, idle}) close(fd);
}
BENCHMARK(BM_EventfdPingPong)->Arg(0)->Arg(1);

void BM_HostRoundTrip(benchmark::State &state) {
  size_t n = 1000;
  int memfd = memfd_create("bench", MFD_CLOEXEC);
  (void)!ftruncate(memfd, off_t(n));
  auto *v = static_cast<uint8_t *>(mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0));
  int quit = eventfd(0, EFD_CLOEXEC), done = eventfd(0, EFD_CLOEXEC), request = eventfd(0, EFD_CLOEXEC);
  std::memcpy(v, dllblk::MAGIC, 8);
  dllblk::put(v, dllblk::OFF_VERSION, dllblk::VERSION);
  dllblk::put(v, dllblk::OFF_PID, uint32_t(getpid()));
  dllblk::put(v, dllblk::OFF_QUIT, uint32_t(quit));
  dllblk::put(v, dllblk::OFF_DONE, uint32_t(done));
  dllblk::put(v, dllblk::OFF_REQUEST, uint32_t(request));
  dllblk::put(v, dllblk::OFF_SIZE, uint32_t(n));
  dllblk::put(v, dllblk::OFF_ARGC, 1);
  dllblk::put_arg(v, 0, {dllblk::T_STRING, 0, 100, 3, 2, 1});
  dllblk::put(v, 100, 3);
  std::memcpy(v + 104, "Nop", 3);
  std::string fd = std::to_string(memfd);
  char *argv[] = {const_cast<char *>(ZAND_TESTDLL), fd.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int f : {memfd, quit, done, request}) posix_spawn_file_actions_adddup2(&fa, f, f);
  pid_t pid;
  if (posix_spawn(&pid, ZAND_ZANDDLL, &fa, nullptr, argv, environ) != 0) {
    state.SkipWithError("zanddll does not start");
    return;
  }
  for (auto _ : state) {
    ping(request);
    pong(done);
  }
  if (dllblk::get(v, dllblk::OFF_RESULT) != 0) state.SkipWithError("Nop failed");
  ping(quit);
  waitpid(pid, nullptr, 0);
  munmap(v, n);
  for (int f : {memfd, quit, done, request}) close(f);
}
BENCHMARK(BM_HostRoundTrip);

// The seconds of one BASIC run that makes `count` calls of "Nop".
double basic_calls(const ZandInstall &inst, int count) {
  std::string program = "10 LOAD DLL Mylib,2000\n20 FOR N=1 TO " + std::to_string(count) +
                        "\n30 CALL DLL Mylib,\"Nop\"\n40 NEXT N\n50 PRINT \"done\"\n60 END\nRUN\n";
  return inst.seconds_to_type(program, "done\n");
}

void BM_BasicCallDll(benchmark::State &state) {
  ZandInstall inst;
  inst.write("base/dll/.keep", "");
  if (symlink(ZAND_ZANDDLL, inst.path("base/dll/zanddll").c_str()) != 0 ||
      symlink(ZAND_TESTDLL, inst.path("base/dll/mylib.so").c_str()) != 0) {
    state.SkipWithError("no dll folder");
    return;
  }
  constexpr int kCalls = 50000;
  for (auto _ : state) {
    double none = basic_calls(inst, 0), all = basic_calls(inst, kCalls);
    if (none < 0 || all < 0) {
      state.SkipWithError("BASIC run failed");
      break;
    }
    state.SetIterationTime((all - none) / kCalls);
  }
}
BENCHMARK(BM_BasicCallDll)->UseManualTime()->Iterations(3);

}  // namespace
