// Lines compiled per second for a large generated program, and lines
// listed per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/keywords.h"
#include "parser/src/compile.h"
#include "parser/src/lister.h"
#include "parser/src/parser.h"
#include "parser/src/program.h"

namespace {

// Generates BASIC lines in ten statement forms and times compiling them and listing them back.
// Both benchmarks compile against a Segment whose symbol table grows as lines introduce names, so
// later lines find the names of earlier ones. Listing needs compiled words, so its lines are
// compiled before timing begins, and only those that compile are listed.
std::vector<std::string> program(int n) {
  const char *forms[] = {
      "%d A%d=B%d*2+C(I,J)-SQR(X)/3",
      "%d PRINT \"Total\";T%d,A$[1,5]&B$",
      "%d IF A%d>=10 AND B%d<>0 THEN 100",
      "%d FOR I%d=1 TO 100 STEP 2",
      "%d NEXT I%d",
      "%d DBGET (Db$,\"CUSTOMERS\",5,S(*),R%d$)",
      "%d CALL Process(A%d,B$,LEN(C$)+1)",
      "%d DIM Arr%d(10,20),S%d$(5)[30]",
      "%d REM a comment line of some length",
      "%d ON X%d GOSUB 200,300,400 ! dispatch",
  };
  std::vector<std::string> lines;
  char buf[256];
  for (int i = 0; i < n; ++i) {
    int k = i % 7;
    // The form repeats every 10 lines and the name suffix every 7, so i = 23 gives "33 FOR I2=1 TO
    // 100 STEP 2". Forms that use fewer numbers ignore the extra arguments.
    std::snprintf(buf, sizeof buf, forms[i % 10], 10 + i, k, k, k);
    lines.push_back(buf);
  }
  return lines;
}

// The segment holds a bare pointer into the vector, so pointer and size must be set again after
// each insertion, which may move the storage.
struct Segment {
  ProgramSegment seg{};
  std::vector<uint16_t> symtab;
};

void BM_CompileLines(benchmark::State &state) {
  keywords_init();
  auto lines = program(int(state.range(0)));
  Segment s;
  s.seg.magic = SEGMENT_MAGIC;
  int64_t done = 0, failed = 0;
  for (auto _ : state) {
    for (const std::string &l : lines) {
      // Set for every line because the line before may have enlarged the table.
      s.seg.symtab = s.symtab.data();
      s.seg.symsz = int32_t(s.symtab.size());
      CompiledLine c;
      int r = compile_text(PM_TEXT, l.data(), int(l.size()), false, &s.seg, 0, &c);
      benchmark::DoNotOptimize(r);
      // New symbols are kept only from lines that compiled and did not open a new segment. The
      // table is not cleared between passes, so after the first pass it already holds the names
      // added then.
      if (!r && !c.new_segment) s.symtab.insert(s.symtab.end(), c.newsym, c.newsym + c.nnewsym);
      failed += r != 0;
      ++done;
    }
  }
  state.counters["lines/s"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
  // This is a total over all passes, not per pass; failed lines are also included in the line
  // rate.
  state.counters["failed"] = double(failed);
}
BENCHMARK(BM_CompileLines)->Arg(5000);

void BM_ListLines(benchmark::State &state) {
  keywords_init();
  auto lines = program(int(state.range(0)));
  Segment s;
  s.seg.magic = SEGMENT_MAGIC;
  std::vector<std::vector<uint16_t>> stored;
  for (const std::string &l : lines) {
    s.seg.symtab = s.symtab.data();
    s.seg.symsz = int32_t(s.symtab.size());
    CompiledLine c;
    if (compile_text(PM_TEXT, l.data(), int(l.size()), false, &s.seg, 0, &c)) continue;
    s.symtab.insert(s.symtab.end(), c.newsym, c.newsym + c.nnewsym);
    // The words are copied because the compiled line goes out of scope at the end of each turn.
    stored.emplace_back(c.words, c.words + c.nwords);
  }
  // The last insertion came after the pointer was last set, so it is refreshed before list_line()
  // looks up names.
  s.seg.symtab = s.symtab.data();
  s.seg.symsz = int32_t(s.symtab.size());
  int64_t done = 0;
  for (auto _ : state) {
    for (const auto &w : stored) {
      benchmark::DoNotOptimize(list_line(&s.seg, w.data(), 0));
      ++done;
    }
  }
  state.counters["lines/s"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListLines)->Arg(5000);

}  // namespace
