// Statement-profile files: how often each program line ran and for how
// long, added run after run.  Kept free of the interpreter state (only the
// file boundary), so that the profiler, zd_sfa and a fuzz target share it.
//
// A profile file "<program>.SFA" holds, in host byte order:
//
//   header       "SFA v2" NUL-padded to 8 bytes, then u16 1234
//   per segment  (in segment-number order) a 32-byte header whose first
//                u32 is the segment's line count, then one 12-byte record
//                per line: {u32 kept as found (zd_sfa puts the line number
//                there), u32 executions, u32 hundredths of a second}
//
// A file with any other header ("SFA v1" is the other byte order) is
// refused.  Counts saturate at 4294967295.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int SFA_HEADER_SIZE = 10;
constexpr int SFA_SEGMENT_HEADER_SIZE = 32;
constexpr int SFA_RECORD_SIZE = 12;

// The counter of one line in memory.
struct SfaCounter {
  uint64_t executions;
  uint64_t nanoseconds;
};

// The file's header.
void sfa_format_header(uint8_t out[SFA_HEADER_SIZE]);

// Adds the `lines` counters of segment `number` to the profile file open on
// `fd` for reading and writing, under an exclusive lock of its first byte
// (waited for).  The segment's block is written back in one write.  0, or
// -1 when the file is refused (bad header, another line count, a short
// file) or cannot be locked, read or written: then it is left as it was.
int sfa_merge_fd(int fd, int32_t number, const SfaCounter *counters, int32_t lines);

// The counts of one stored line (zd_sfa show).
struct SfaStoredLine {
  uint32_t first;  // the record's first word
  uint32_t executions;
  uint32_t hundredths;
};

// Walks the segments of the profile file held in `data`: calls `segment`
// with each segment's number and line count, then `line` per record.
// 0, or -1 for a file that is not a profile file or is cut short.
int sfa_walk(const uint8_t *data, size_t size, void (*segment)(void *ctx, int32_t number, uint32_t lines),
             void (*line)(void *ctx, const SfaStoredLine &rec), void *ctx);
