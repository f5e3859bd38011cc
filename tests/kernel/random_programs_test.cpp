// Random programs run decoded and with every line run from its words
// (ZAND_DECODE=off), and decoded with one form switched off: all three
// print the same and end with the same error.  The programs are made from
// a fixed seed: assignments of arithmetic, functions and comparisons to
// REAL, SHORT, INTEGER and DINTEGER variables and elements, string
// assignments, IF ... THEN a line or a statement, nested FOR loops of
// constant and variable bounds (some counters stepped in their bodies),
// GOSUB, errors taken by ON ERROR or substituted by DEFAULT ON.  Every
// program ends: loops have bounded counts and jumps go forward.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kernel/src/decoded/linecache.h"
#include "kernel/src/devices.h"
#include "kernel/src/zd.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/program_text.h"

namespace {

// How many programs the test makes (a fixed budget: the same programs
// every run).
constexpr int kPrograms = 4000;
constexpr uint32_t kSeed = 20261217;

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string program() {
    lines_.clear();
    no_ = 100;
    loops_.clear();
    const int handling = pick(8);
    const bool on_error = handling == 0, default_on = handling >= 4;
    add("INTEGER I,J,K");
    add("SHORT S");
    add("DINTEGER D");
    add("DIM X(12),Y$[30]");
    add("INTEGER Z(12)");
    if (on_error) add("ON ERROR GOTO 9000");
    if (default_on) add("DEFAULT ON");
    for (const char *v : {"A", "B", "C", "S", "I", "J", "D"}) add(std::string(v) + "=" + constant());
    add("A$=\"" + word() + "\"");
    const int n = 8 + pick(25);
    for (int i = 0; i < n; ++i) statement(0);
    while (!loops_.empty()) close_loop();
    add("PRINT A;B;C;S;I;J;K;D;E;F;T");
    add("PRINT A$;\"|\";B$;\"|\";Y$;X(3);Z(4)");
    add("END");
    std::string text;
    for (const std::string &l : lines_) text += l + "\n";
    // The subroutine, and the error handler: the error and the line, then
    // the program ends.
    text += "8000 T=T+1\n8010 IF T>3 THEN 8030\n8020 E=E+T*A\n8030 RETURN\n";
    text += "9000 PRINT \"ERR\";ERRN;ERRL\n9010 PRINT A;B;C;I;J;K;D;E;T\n9020 END\n";
    return text;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  void add(const std::string &s) {
    lines_.push_back(std::to_string(no_) + " " + s);
    no_ += 10;
  }

  std::string constant() {
    static const char *const values[] = {"0", "1", "2", "3", "7", "0.5", "1.25", "-4", "100", "99",
                                         "2147483647", "1E10", "0.1", "3.14159", "12345678", "-0.75",
                                         "98", "1E-5", "65536", "10"};
    return values[pick(static_cast<int>(std::size(values)))];
  }
  std::string word() {
    static const char *const words[] = {"ab", "xyz", "", "hello", "Q", "012345"};
    return words[pick(static_cast<int>(std::size(words)))];
  }
  // A numeric variable: the loop counters only read.
  std::string variable(bool stored) {
    static const char *const any[] = {"A", "B", "C", "E", "F", "S", "I", "J", "K", "D"};
    std::string v = any[pick(static_cast<int>(std::size(any)))];
    if (stored)
      for (const Loop &l : loops_)
        if (l.var == v) return "F";
    return v;
  }
  std::string counter() {
    if (loops_.empty()) return variable(false);
    return loops_[pick(static_cast<int>(loops_.size()))].var;
  }
  std::string subscript() {
    switch (pick(3)) {
      case 0: return std::to_string(1 + pick(12));
      case 1: return loops_.empty() ? "3" : counter();
      default: return "INT(ABS(" + variable(false) + ")) MOD 12+1";
    }
  }
  std::string operand(int depth) {
    switch (pick(depth > 2 ? 3 : 9)) {
      case 0: return constant();
      case 1: return variable(false);
      case 2: return counter();
      case 3: return "X(" + subscript() + ")";
      case 4: return "Z(" + subscript() + ")";
      case 5: {
        static const char *const fns[] = {"INT", "ABS", "SGN", "SQR", "LOG", "SIN", "COS", "EXP"};
        const std::string f = fns[pick(static_cast<int>(std::size(fns)))];
        const std::string a = operand(depth + 1);
        // An argument SQR and LOG take (the errors come from the others).
        if ((f == "SQR" || f == "LOG") && pick(4) != 0) return f + "(ABS(" + a + ")+1)";
        if (f == "EXP") return f + "(" + a + "/1000)";
        return f + "(" + a + ")";
      }
      case 6: return "(" + expression(depth + 1) + ")";
      case 7: return operand(depth + 1) + "^2";
      default: return "LEN(A$)";
    }
  }
  std::string expression(int depth) {
    static const char *const ops[] = {"+", "-", "*", "/", " DIV ", " MOD ", "+", "-", "*"};
    std::string e = operand(depth);
    const int n = pick(depth > 1 ? 2 : 4);
    for (int i = 0; i < n; ++i) e += ops[pick(static_cast<int>(std::size(ops)))] + operand(depth + 1);
    return e;
  }
  std::string condition() {
    static const char *const cmps[] = {"<", "<=", ">", ">=", "=", "<>"};
    std::string c = expression(1) + cmps[pick(static_cast<int>(std::size(cmps)))] + operand(1);
    if (pick(5) == 0) c = "(" + c + ") AND (" + variable(false) + "<>0)";
    return c;
  }
  std::string string_value() {
    switch (pick(6)) {
      case 0: return "A$&\"" + word() + "\"";
      case 1: return "A$[1,1+INT(ABS(" + variable(false) + ")) MOD 3]";
      case 2: return "B$&A$";
      case 3: return "VAL$(" + operand(1) + ")";
      case 4: return "CHR$(65+INT(ABS(" + variable(false) + ")) MOD 26)";
      default: return "UPC$(A$)";
    }
  }

  struct Loop {
    std::string var;
  };
  void close_loop() {
    add("NEXT " + loops_.back().var);
    loops_.pop_back();
  }

  void statement(int depth) {
    switch (pick(16)) {
      case 0: case 1: case 2: case 3:
        add(variable(true) + "=" + expression(0));
        break;
      case 4:
        add(variable(true) + "=" + variable(true) + (pick(2) ? "+" : "-") + std::to_string(1 + pick(98)));
        break;
      case 5:
        add("X(" + subscript() + ")=" + (pick(2) ? constant() : expression(1)));
        break;
      case 6:
        add("Z(" + subscript() + ")=" + (pick(2) ? std::to_string(pick(1000)) : expression(1)));
        break;
      case 7:
        add((pick(2) ? "B$=" : "Y$=") + string_value());
        break;
      case 8: {
        // A forward jump over the next line or two.
        const int over = 1 + pick(2);
        add("IF " + condition() + " THEN " + std::to_string(no_ + 10 * (over + 1)));
        for (int i = 0; i < over; ++i) add(variable(true) + "=" + expression(1));
        break;
      }
      case 9:
        add("IF " + condition() + " THEN " + variable(true) + "=" + expression(1));
        break;
      case 10:
        if (pick(3) == 0) add("PRINT " + variable(false) + ";" + operand(1));
        else add("GOSUB 8000");
        break;
      case 11: case 12: {
        if (loops_.size() >= 3) {
          close_loop();
          break;
        }
        static const char *const counters[] = {"L", "M", "N", "K", "P"};
        std::string v = counters[pick(static_cast<int>(std::size(counters)))];
        for (const Loop &l : loops_)
          if (l.var == v) v = "Q" + std::to_string(loops_.size());
        // A limit of at most 11 (a MOD of a huge value need not be small).
        const std::string limit = pick(3) == 0 ? "ABS(SGN(" + variable(false) + "))*5+LEN(A$)" : std::to_string(pick(12));
        const std::string step = pick(4) == 0 ? (pick(2) ? " STEP 2" : " STEP 0.5") : "";
        add("FOR " + v + "=" + std::to_string(pick(3)) + " TO " + limit + step);
        loops_.push_back({v});
        if (pick(5) == 0) {
          // The counter stepped in its body (it still ends).
          statement(depth + 1);
          add(v + "=" + v + "+1");
        }
        break;
      }
      case 13:
        if (!loops_.empty() && pick(2)) {
          close_loop();
        } else if (pick(2)) {
          // A forward GOTO over a line.
          add("GOTO " + std::to_string(no_ + 20));
          add(variable(true) + "=" + expression(1));
        } else {
          // V = F(X) of a variable X: the forms of one function stored.
          static const char *const fns[] = {"LOG", "SIN", "COS", "SQR", "EXP", "ABS"};
          const std::string f = fns[pick(static_cast<int>(std::size(fns)))];
          const std::string x = variable(false);
          add(variable(true) + "=" + f + "(" + (f == "EXP" ? x + "/1000" : f == "LOG" || f == "SQR" ? "ABS(" + x + ")+1" : x) + ")");
          if (pick(2)) add(variable(true) + "=" + x + "^2");
          add(variable(true) + "=" + f + "(" + (pick(2) ? "B" : "C") + ")");
        }
        break;
      case 14:
        if (!loops_.empty() && pick(3) == 0) {
          // Out of the innermost loop: the rest of its body skipped, its
          // NEXT taken.
          add("IF " + condition() + " THEN " + std::to_string(no_ + 20));
          add(variable(true) + "=" + expression(1));
          close_loop();
        } else {
          add("T=T+" + counter());
        }
        break;
      default:
        add(variable(true) + "=" + expression(1) + (pick(2) ? "+" : "*") + counter());
        break;
    }
  }

  std::mt19937 rng_;
  std::vector<std::string> lines_;
  std::vector<Loop> loops_;
  int no_ = 100;
};

struct Outcome {
  std::string out;
  int err = 0;
};

Outcome run(const std::string &program, const char *spec) {
  kernel_reset();
  line_cache_configure(spec);
  Outcome r;
  if (!store_program_lines("1 PRINTER IS STDOUT\n" + program)) {
    r.err = -1;
    return r;
  }
  testing::internal::CaptureStdout();
  run_as_run();
  reset_device();
  r.out = testing::internal::GetCapturedStdout();
  r.err = zd.ERRN;
  return r;
}

TEST(RandomPrograms, PrintTheSameDecodedOrNotAndWithAFormOff) {
  Generator gen(kSeed);
  line_cache_count_forms(true);
  std::vector<uint64_t> hits(static_cast<size_t>(line_cache_forms()));
  int failures = 0, errors = 0;
  for (int i = 0; i < kPrograms && failures < 3; ++i) {
    const std::string program = gen.program();
    SCOPED_TRACE("program " + std::to_string(i) + ":\n" + program);
    // One of the forms below the roots switched off in turn.
    int off = 1 + i % (line_cache_forms() - 1);
    while (line_cache_form_parent(off) < 0) off = 1 + off % (line_cache_forms() - 1);
    const std::string spec = std::string("-") + line_cache_form_name(off);
    line_cache_count_forms(true);
    const Outcome decoded = run(program, nullptr);
    for (int f = 0; f < line_cache_forms(); ++f) hits[static_cast<size_t>(f)] += line_cache_form_hits()[f];
    const Outcome plain = run(program, "off");
    const Outcome one_off = run(program, spec.c_str());
    ASSERT_GE(decoded.err, 0) << "the generator made a line that does not compile";
    if (decoded.err) ++errors;
    if (decoded.out != plain.out || decoded.err != plain.err) {
      ++failures;
      ADD_FAILURE() << "decoded:\n" << decoded.out << "ERRN " << decoded.err << "\noff:\n" << plain.out << "ERRN "
                    << plain.err;
    }
    if (one_off.out != plain.out || one_off.err != plain.err) {
      ++failures;
      ADD_FAILURE() << spec << ":\n" << one_off.out << "ERRN " << one_off.err << "\noff:\n" << plain.out << "ERRN "
                    << plain.err;
    }
  }
  line_cache_count_forms(false);
  line_cache_configure(std::getenv("ZAND_DECODE"));
  // The programs reach most forms, and end both cleanly and by errors.
  int reached = 0;
  for (uint64_t h : hits) reached += h != 0;
  EXPECT_GE(reached, line_cache_forms() * 2 / 3);
  EXPECT_GT(errors, kPrograms / 20);
  EXPECT_LT(errors, kPrograms / 2);
}

}  // namespace
