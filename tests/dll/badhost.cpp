// A host program of its own (not zanddll) that answers calls with what a
// broken host might leave in the shared block, so that the tests see the
// interpreter refuse it: by function name,
//   BadReal  I, X   I := 77, X's decimal made invalid
//   Stride   S$     the descriptor's stride changed
//   Moved    S$     the descriptor's data moved by a word
//   Neg             result -2
//   Cb       K, R   a callback 1000 whose parameter area is case K (0 sound,
//                   1 data_end below the descriptors, 2 the length word
//                   past the end, 3 the text past the end, 4 data_end near
//                   2^32); R := the interpreter's result
// Anything else gets result 7.
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dll/src/dllblock.h"

namespace {

uint8_t *blk;
uint32_t size;
int quit, done, request;

using dllblk::get;
using dllblk::put;

bool wait_request() {
  pollfd p[2] = {{quit, POLLIN, 0}, {request, POLLIN, 0}};
  while (poll(p, 2, -1) < 0) {
  }
  if (p[0].revents || !(p[1].revents & POLLIN)) return false;
  uint64_t v;
  return read(request, &v, 8) == 8;
}

void set_done() {
  uint64_t one = 1;
  (void)!write(done, &one, 8);
}

// The interpreter's result of a callback whose parameter area is case k.
int32_t callback(uint32_t k) {
  uint32_t saved = get(blk, dllblk::OFF_DATA_END), at = (saved + 3) & ~3u;
  put(blk, at, 2);
  std::memcpy(blk + at + 4, "ok", 2);
  switch (k) {
    case 1: at = 48; break;
    case 2: at = size - 3; break;
    case 3: put(blk, at, size); break;
    case 4: at = 0xFFFFFFF0u; break;
    default: break;
  }
  put(blk, dllblk::OFF_DATA_END, at);
  put(blk, dllblk::OFF_CALLBACK, 1000);
  set_done();
  if (!wait_request()) _exit(0);
  put(blk, dllblk::OFF_DATA_END, saved);
  return int32_t(get(blk, dllblk::OFF_RESULT));
}

int32_t serve() {
  dllblk::Arg name = dllblk::get_arg(blk, 0);
  std::string fn(reinterpret_cast<const char *>(blk + name.data + 4), get(blk, name.data));
  uint32_t argc = get(blk, dllblk::OFF_ARGC);
  dllblk::Arg a1 = argc > 1 ? dllblk::get_arg(blk, 1) : dllblk::Arg{};
  dllblk::Arg a2 = argc > 2 ? dllblk::get_arg(blk, 2) : dllblk::Arg{};
  if (fn == "BadReal") {
    put(blk, a1.data, 77);
    blk[a2.data + 4] = 0xFF;  // a digit pair above 99
    return 0;
  }
  if (fn == "Stride" || fn == "Moved") {
    if (fn == "Stride") ++a1.stride;
    else a1.data += 4;
    dllblk::put_arg(blk, 1, a1);
    return 0;
  }
  if (fn == "Neg") return -2;
  if (fn == "Cb") {
    put(blk, a2.data, uint32_t(callback(get(blk, a1.data))));
    return 0;
  }
  return 7;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  int fd = std::atoi(argv[1]);
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < dllblk::MIN_BLOCK) return 2;
  void *v = mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (v == MAP_FAILED) return 2;
  blk = static_cast<uint8_t *>(v);
  size = get(blk, dllblk::OFF_SIZE);
  quit = int(get(blk, dllblk::OFF_QUIT));
  done = int(get(blk, dllblk::OFF_DONE));
  request = int(get(blk, dllblk::OFF_REQUEST));
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  while (wait_request()) {
    put(blk, dllblk::OFF_RESULT, uint32_t(serve()));
    set_done();
  }
  return 0;
}
