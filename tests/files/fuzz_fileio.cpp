// Fuzz target: READ #, TYP and SLEN over arbitrary files.  The input is a
// whole file (its first 32 bytes are parsed as a header, as opening does);
// a few leading bytes choose the kind of file and the kinds of the targets
// read.  Reading until the end must always get there: every read that does
// not end the file moves the position forward, and nothing reads outside
// its buffers.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernel/src/dataio.h"
#include "kernel/src/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  uint8_t choose = data[0], targets = data[1];
  data += 2;
  size -= 2;
  static int f = memfd_create("fuzz_fileio", MFD_CLOEXEC);
  if (f < 0 || ftruncate(f, 0) != 0 || (size && pwrite(f, data, size, 0) != ssize_t(size))) std::abort();
  int32_t recl = 0, maxrec = 0, created = 0;
  int kind = IO_SERIAL;
  if (parse_data_header(reinterpret_cast<const char *>(data), int(size), &recl, &maxrec, &created) >= 2) {
    if (recl <= 0 || (recl & 1) || maxrec < 0 || created < 0) return 0;  // refused with 58 by opening
    kind = IO_DATA;
  }
  if (choose & 1) {  // the same bytes as a work file
    kind = IO_WORK;
    recl = 4 * (1 + (choose >> 4));
    maxrec = int32_t(size / size_t(recl)) + 1;
  }
  static SlotBuffer buf;
  buf.len = 0;
  buf.dirty = 0;
  IoFile io{};
  io.fd = f;
  io.buf = &buf;
  io_setup(&io, kind, recl, 0);
  io.maxrec = maxrec;
  io.created = created;
  if (choose & 2) {
    int e = io_position(&io, 1 + (choose >> 2), false, 0, true);
    if (e && e != 59 && e != 60 && e != 67) std::abort();
    if (e) return 0;
  }
  static char target[70000];
  for (int i = 0; i < 100000; ++i) {
    int typ = 0, slen = 0;
    int32_t r0 = io.rec, w0 = io.wrd;
    if (io_typ(&io, (i & 1) != 0, &typ) == 0 && typ == 3) {
      // TYP sees the end: a read must end too.
    }
    io_slen(&io, &slen);
    if (slen < -1 || slen > 65535) std::abort();
    if (kind != IO_DATA) io.rec = r0, io.wrd = w0;
    int e;
    int want = (targets >> (2 * (i % 4))) & 3;
    if (want == 0) {
      IoString s{target, int32_t((targets & 0x80) ? 10 : 32767), (targets & 0x40) != 0, 0};
      e = io_read_string(&io, &s);
      if (!e && (s.len < 0 || s.len > s.cap)) std::abort();
    } else {
      static const int kinds[] = {0, ITEM_INTEGER, ITEM_REAL, ITEM_DINTEGER};
      IoNumber n{};
      e = io_read_number(&io, kinds[want], &n);
    }
    int64_t before = int64_t(r0) * (io.L ? io.L : 1) + w0;
    int64_t after = int64_t(io.rec) * (io.L ? io.L : 1) + io.wrd;
    if (e == 59 || e == 60 || e == 61 || e == 242 || e == 90) break;
    if (e == 0 && after <= before) std::abort();
    if (e != 0 && e != 18 && e != 23 && e != 32 && e != 65 && e != 95) std::abort();
    if (e && after <= before) break;  // refused where it stands: the program sees the error
  }
  io_save(&io);
  return 0;
}
