// Fuzz target: the string-item reader of data files over arbitrary records.
// The first bytes choose the record length, the records in use and the
// buffer size; the rest are the records after the 32-byte header.  Every
// read that does not end the file must move the position forward, so that
// a reader looping until the end always gets there.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/src/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5) return 0;
  int32_t recl = (data[0] << 8 | data[1]) % 1024;
  int32_t maxrec = data[2] << 8 | data[3];
  int bufsize = 1 + data[4] * 2;
  std::vector<char> file(DATA_HEADER_SIZE, '\0');
  file.insert(file.end(), data + 5, data + size);
  static int f = memfd_create("fuzz_datafile", MFD_CLOEXEC);
  if (f < 0 || ftruncate(f, 0) != 0 || pwrite(f, file.data(), file.size(), 0) != ssize_t(file.size())) std::abort();
  std::vector<char> buf(size_t(bufsize) + 1, '*');
  int32_t rec = 0, wrd = 0;
  int64_t at = 0;
  for (;;) {
    int n = read_data_string(f, maxrec, recl, &rec, &wrd, buf.data(), bufsize);
    if (n == -59 || n == -61) break;
    if (n >= 0 && (n >= bufsize || buf[size_t(n)] != '\0')) std::abort();
    if (n < 0 && n != -18 && n != -65 && n != -95) std::abort();
    int64_t now = int64_t(rec) * recl + wrd;
    if (now <= at) std::abort();
    at = now;
  }
  return 0;
}
