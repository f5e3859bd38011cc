// Fuzz target: the profile merge and walk over arbitrary files.  The first
// two bytes choose the segment and its line count; the rest is the file.
// A refused file must stay byte for byte; a merged one keeps its size.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/src/sfafile.h"
#include "platform/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  int32_t number = data[0] & 7, lines = data[1];
  const uint8_t *file = data + 2;
  size_t n = size - 2;
  int fd = memfd_create("sfa", 0);
  if (fd < 0) return 0;
  if (n && fs::write_all_at(fd, file, n, 0) != 0) std::abort();
  std::vector<SfaCounter> counters(size_t(lines) + 1, SfaCounter{3, 25000000});
  int r = sfa_merge_fd(fd, number, counters.data(), lines);
  std::vector<uint8_t> after(n + 1);
  if (fs::size(fd) != int64_t(n)) std::abort();
  if (fs::read_full_at(fd, after.data(), n, 0) != ssize_t(n)) std::abort();
  if (r != 0 && std::memcmp(after.data(), file, n) != 0) std::abort();
  sfa_walk(after.data(), n, nullptr, nullptr, nullptr);
  ::close(fd);
  return 0;
}
