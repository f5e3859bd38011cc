// Statement-frequency analysis (sfa.h): with -sfa every line of a program
// loaded from a file whose profile "<program>.SFA" exists counts its runs
// and its time, and the counts are added to the file when the segment goes.
//
// The clock is CLOCK_MONOTONIC, read once per counted line: a line's end is
// the next line's start.  Waits for the user or a timer are banked out
// (sfa_pause, sfa_resume), so that a WAIT adds nothing to its line.
#include "kernel/src/sfa.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/src/area.h"
#include "kernel/src/hooks.h"
#include "kernel/src/sfafile.h"
#include "kernel/src/zd.h"
#include "parser/src/program.h"
#include "platform/fs.h"

namespace {

constexpr int LINE_NUMBERS = 32767;

// The counter of line n at lookup[n - 1]; line numbers are unique across
// the segments of a program, so one table serves them all.
SfaCounter **lookup = nullptr;

struct Clock {
  int64_t start = 0;   // start of the line being counted
  int64_t banked = 0;  // active time before a pause
  bool chained = false;  // start is the end of the line counted last
  bool paused = false;
} sfa_clock;

int64_t now_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Segments keep their counters in the words the segment record offers.
SfaCounter *counters_of(ProgramSegment *seg) { return reinterpret_cast<SfaCounter *>(seg->sfa_linep); }

int sfa_alloc(int) {
  if (lookup) return 0;
  lookup = static_cast<SfaCounter **>(std::calloc(LINE_NUMBERS, sizeof *lookup));
  return lookup ? 0 : -1;
}

void *sfa_start(const uint16_t *line) {
  SfaCounter *c = lookup ? lookup[line_number(line) - 1] : nullptr;
  if (!c) {
    sfa_clock.chained = false;
    return nullptr;
  }
  if (!sfa_clock.chained) {
    sfa_clock.start = now_ns();
    sfa_clock.banked = 0;
  }
  sfa_clock.chained = false;
  sfa_clock.paused = false;
  // Counted as it starts, so that a line that ends the program (END, STOP,
  // an error) counts as run.
  c->executions += 1;
  return c;
}

void sfa_count(void *counter) {
  auto *c = static_cast<SfaCounter *>(counter);
  int64_t now = now_ns();
  int64_t spent = sfa_clock.banked + (sfa_clock.paused ? 0 : now - sfa_clock.start);
  c->nanoseconds += uint64_t(spent > 0 ? spent : 0);
  sfa_clock.start = now;
  sfa_clock.banked = 0;
  sfa_clock.paused = false;
  sfa_clock.chained = true;
}

void sfa_pause() {
  if (sfa_clock.paused) return;
  sfa_clock.banked += now_ns() - sfa_clock.start;
  sfa_clock.paused = true;
}

void sfa_resume() {
  if (!sfa_clock.paused) return;
  sfa_clock.start = now_ns();
  sfa_clock.paused = false;
}

std::string profile_path(const ProgramSegment *seg) { return std::string(seg->fname) + ".SFA"; }

// Adds the segment's counters to its profile file; the segment keeps them.
int sfa_merge(ProgramSegment *seg) {
  fs::Fd f = fs::open(profile_path(seg).c_str(), fs::READ_WRITE);
  if (!f) return -1;
  int r = sfa_merge_fd(f.get(), seg->number, counters_of(seg), seg->sfa_lines);
  if (fs::close(f) != 0) r = -1;
  if (r != 0 && zd.trace > 1) std::fprintf(stderr, "sfa: %s not merged\n", profile_path(seg).c_str());
  return r;
}

void sfa_detach(ProgramSegment *seg) {
  SfaCounter *c = counters_of(seg);
  if (!c) return;
  int32_t i = 0;
  for (const uint16_t *l = seg->code; l && l < seg->code + seg->codesz && i < seg->sfa_lines; l = next_line(l), ++i) {
    int n = line_number(l);
    if (n >= 1 && n <= LINE_NUMBERS && lookup[n - 1] == &c[i]) lookup[n - 1] = nullptr;
  }
  std::free(c);
  seg->sfa_linep = nullptr;
  seg->sfa_lines = 0;
}

void profile_release(ProgramSegment *seg) {
  sfa_merge(seg);
  sfa_detach(seg);
}

// At the end of the process the counts of every loaded segment reach their
// files, whether the program ended, stopped with an error or was broken.
int sfa_exit(int) {
  for (ProgramSegment *s = zd.root_segment; s; s = s->link)
    if (s->fname && s->sfa_linep) profile_release(s);
  return 0;
}

}  // namespace

int sfa_file_ok(const char *name) {
  if (!zd.sfa || !lookup) return 0;
  fs::Fd f = fs::open((std::string(name) + ".SFA").c_str(), fs::READ_WRITE);
  return f ? 1 : -1;
}

int sfa_attach(ProgramSegment *seg) {
  if (!lookup || seg->sfa_linep) return 0;
  int32_t lines = 0;
  for (const uint16_t *l = seg->code; l && l < seg->code + seg->codesz; l = next_line(l)) ++lines;
  if (lines == 0) return 0;
  auto *c = static_cast<SfaCounter *>(std::calloc(size_t(lines), sizeof(SfaCounter)));
  if (!c) return -1;
  int32_t i = 0;
  for (const uint16_t *l = seg->code; l < seg->code + seg->codesz; l = next_line(l), ++i) {
    int n = line_number(l);
    if (n >= 1 && n <= LINE_NUMBERS) lookup[n - 1] = &c[i];
  }
  seg->sfa_linep = reinterpret_cast<uint32_t *>(c);
  seg->sfa_lines = lines;
  return 0;
}

int sfa_attach_loaded(ProgramSegment *list) {
  for (ProgramSegment *s = list; s; s = s->link)
    if (s->fname && sfa_file_ok(s->fname) == 1 && sfa_attach(s) != 0) return -1;
  return 0;
}

void install_sfa(AreaInstaller &a) {
  a.routine(ZR_SFA_ALLOC, sfa_alloc);
  a.routine(ZR_EXIT_SFA, sfa_exit);
  zd_hooks.sfa_start = sfa_start;
  zd_hooks.sfa_count = sfa_count;
  zd_hooks.sfa_pause = sfa_pause;
  zd_hooks.sfa_resume = sfa_resume;
  program_env.profile_release = profile_release;
}
