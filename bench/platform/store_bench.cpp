// The cost of one replacement of a file (fs::write_file with REPLACE: a
// temporary written, synced, renamed over the target, the folder synced,
// the stale temporaries of the target removed) in a folder of 10 files and
// in one of 16,000: a write must not cost more the more files its folder
// holds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/fs.h"

namespace {

// A folder holding `files` files of a few bytes, made once per size.
struct Folders {
  std::map<int, std::string> made;
  ~Folders() {
    for (auto &f : made) std::filesystem::remove_all(f.second);
  }
};

std::string folder(int files) {
  static Folders folders;
  std::map<int, std::string> &made = folders.made;
  auto it = made.find(files);
  if (it != made.end()) return it->second;
  char t[] = "/tmp/store_bench.XXXXXX";
  std::string dir = mkdtemp(t);
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/F%05d.PROG", i);
    int fd = ::open((dir + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      (void)!::write(fd, "x", 1);
      ::close(fd);
    }
  }
  made[files] = dir;
  return dir;
}

void BM_ReplaceFile(benchmark::State &state) {
  std::string target = folder(int(state.range(0))) + "/F00003.PROG";
  std::string data(4096, 'p');
  for (auto _ : state) {
    if (fs::write_file(target, data.data(), data.size(), fs::REPLACE) != 0) {
      state.SkipWithError("write_file failed");
      return;
    }
  }
}
BENCHMARK(BM_ReplaceFile)->Arg(10)->Arg(16000)->Unit(benchmark::kMicrosecond);

}  // namespace
