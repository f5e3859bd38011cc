// Statement-profile files (sfafile.h).
#include "kernel/src/sfafile.h"

#include <time.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/fs.h"

namespace {

// Updates and reads statement-profile files. sfa_merge_fd takes the lock, and merge_locked then
// steps over the earlier segments, adds the counters to its own block in memory and writes that
// block back. sfa_walk goes through a file already held in memory and hands its records to
// callbacks. Both refuse data that header_ok does not accept, and numbers are copied with memcpy
// because the 10-byte header leaves the records unaligned.
constexpr char SFA_MAGIC[8] = {'S', 'F', 'A', ' ', 'v', '2', 0, 0};
constexpr uint16_t SFA_ORDER = 1234;

uint32_t get_u32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void put_u32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// The second test catches a sum that wraps in 64 bits: 5 plus 2^64 - 1 gives 4, which is less than
// b, so the result is still UINT32_MAX.
uint32_t add_saturated(uint32_t a, uint64_t b) {
  uint64_t sum = uint64_t(a) + b;
  return sum > UINT32_MAX || sum < b ? UINT32_MAX : uint32_t(sum);
}

bool header_ok(const uint8_t *h) {
  uint16_t order;
  std::memcpy(&order, h + 8, sizeof order);
  return std::memcmp(h, SFA_MAGIC, sizeof SFA_MAGIC) == 0 && order == SFA_ORDER;
}

// The exclusive lock of byte 0, waited for: another process merging holds
// it only for the few reads and one write of its own merge.
int lock_first_byte(int fd) {
  for (;;) {
    if (fs::lock(fd, fs::Lock::EXCLUSIVE, 0, 1) == 0) return 0;
    // Only a lock held elsewhere or an interrupting signal is worth another try, one millisecond
    // later.
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return -1;
    struct timespec ts{0, 1000000};
    nanosleep(&ts, nullptr);
  }
}

int merge_locked(int fd, int32_t number, const SfaCounter *counters, int32_t lines) {
  int64_t size = fs::size(fd);
  if (size < SFA_HEADER_SIZE) return -1;
  uint8_t head[SFA_HEADER_SIZE];
  if (fs::read_full_at(fd, head, sizeof head, 0) != ssize_t(sizeof head) || !header_ok(head)) return -1;
  int64_t at = SFA_HEADER_SIZE;
  uint8_t seg[SFA_SEGMENT_HEADER_SIZE];
  for (int32_t n = 0; n < number; ++n) {
    if (fs::read_full_at(fd, seg, sizeof seg, at) != ssize_t(sizeof seg)) return -1;
    // Each block's line count leads to the next block: past a first segment of 3 lines, at becomes
    // 10 + 32 + 36 = 78.
    at += SFA_SEGMENT_HEADER_SIZE + int64_t(get_u32(seg)) * SFA_RECORD_SIZE;
    if (at > size) return -1;
  }
  int64_t block = SFA_SEGMENT_HEADER_SIZE + int64_t(lines) * SFA_RECORD_SIZE;
  if (at + block > size) return -1;
  std::vector<uint8_t> bytes(static_cast<size_t>(block));
  if (fs::read_full_at(fd, bytes.data(), bytes.size(), at) != ssize_t(bytes.size())) return -1;
  // Checked before anything is written, since with another line count the counters would be added
  // to the wrong lines.
  if (get_u32(bytes.data()) != uint32_t(lines)) return -1;
  for (int32_t i = 0; i < lines; ++i) {
    uint8_t *rec = bytes.data() + SFA_SEGMENT_HEADER_SIZE + size_t(i) * SFA_RECORD_SIZE;
    put_u32(rec + 4, add_saturated(get_u32(rec + 4), counters[i].executions));
    // The division drops the remainder at each merge: 25000000 ns add 2 hundredths.
    put_u32(rec + 8, add_saturated(get_u32(rec + 8), counters[i].nanoseconds / 10000000u));
  }
  return fs::write_all_at(fd, bytes.data(), bytes.size(), at) == 0 ? 0 : -1;
}

}  // namespace

void sfa_format_header(uint8_t out[SFA_HEADER_SIZE]) {
  std::memcpy(out, SFA_MAGIC, sizeof SFA_MAGIC);
  std::memcpy(out + 8, &SFA_ORDER, sizeof SFA_ORDER);
}

int sfa_merge_fd(int fd, int32_t number, const SfaCounter *counters, int32_t lines) {
  if (number < 0 || lines < 0) return -1;
  if (lock_first_byte(fd) != 0) return -1;
  int r = merge_locked(fd, number, counters, lines);
  fs::lock(fd, fs::Lock::UNLOCK, 0, 1);
  return r;
}

int sfa_walk(const uint8_t *data, size_t size, void (*segment)(void *ctx, int32_t number, uint32_t lines),
             void (*line)(void *ctx, const SfaStoredLine &rec), void *ctx) {
  if (size < size_t(SFA_HEADER_SIZE) || !header_ok(data)) return -1;
  size_t at = SFA_HEADER_SIZE;
  for (int32_t number = 0; at < size; ++number) {
    if (size - at < size_t(SFA_SEGMENT_HEADER_SIZE)) return -1;
    uint32_t lines = get_u32(data + at);
    at += SFA_SEGMENT_HEADER_SIZE;
    if (uint64_t(lines) * SFA_RECORD_SIZE > size - at) return -1;
    // The callbacks run before later segments are checked, so a caller has to discard what it
    // gathered when -1 comes back.
    if (segment) segment(ctx, number, lines);
    for (uint32_t i = 0; i < lines; ++i, at += SFA_RECORD_SIZE) {
      SfaStoredLine rec{get_u32(data + at), get_u32(data + at + 4), get_u32(data + at + 8)};
      if (line) line(ctx, rec);
    }
  }
  return 0;
}
