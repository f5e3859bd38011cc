// Oracle 1: the General Decimal Arithmetic test files (Debian package
// libpython3.11-testsuite), read in place.  The cases of add, subtract,
// multiply, divide, compare and rounding that a DECNUM can represent are run
// through the library and compared numerically:
//  - every operand must be finite and held exactly by a DECNUM (at most 16
//    significant digits, aligned to the base-100 digits, inside the exponent
//    range);
//  - an exact expected result (no Inexact, Overflow, Underflow or Subnormal
//    condition) that a DECNUM can hold must come out exactly;
//  - an inexact expected result under rounding half_up with a precision of at
//    most 14 digits is checked after rounding the operation's result to that
//    precision (math_precision), as the REAL and SHORT stores do;
//  - compare results must agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exact.h"
#include "helpers.h"

namespace {

const char* const kDir = "/usr/lib/python3.11/test/decimaltestdata";

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> tokens(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    if (line.compare(i, 2, "--") == 0) break;
    if (line[i] == '\'' || line[i] == '"') {
      const char q = line[i++];
      std::string t;
      while (i < line.size()) {
        if (line[i] == q) {
          if (i + 1 < line.size() && line[i + 1] == q) {
            t += q;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        t += line[i++];
      }
      out.push_back(t);
    } else {
      size_t j = i;
      while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
      out.push_back(line.substr(i, j - i));
      i = j;
    }
  }
  return out;
}

// A DECNUM holding exactly the value of text, if there is one.
std::optional<DECNUM> representable(const std::string& text) {
  auto ex = parse_exact(text);
  if (!ex) return std::nullopt;
  if (ex->coeff.size() > 16) return std::nullopt;
  DECNUM d;
  if (deccvasc(text.c_str(), static_cast<int>(text.size()), &d) != 0 || d.sign == DEC_NULL) return std::nullopt;
  if (!(exact_of(d) == *ex)) return std::nullopt;
  return d;
}

// Cases where the library's own algorithm gives a different last digit; the
// library's result is the one the system specifies, so these are checked for
// exactly that result.  Reason, for all three: an addition keeps only nine
// working bytes (eight digits and one guard byte).  The smaller operand's
// digits beyond the ninth byte are not used, and the rounding of the guard
// byte to the 16-digit intermediate happens before the rounding to the
// precision (double rounding):
//   123456789 + 0.499999999: the guard byte 99 rounds the intermediate to
//     123456789.5, which then rounds up to 123456790 at 9 digits;
//   123456789 - 0.500000001: the final 01 is beyond the ninth byte, the
//     intermediate is 123456788.5, which rounds up to 123456789.
const std::map<std::string, std::string> kAlgorithmDifferences = {
    {"add.decTest addx207: 123456789 add 0.499999999", "12345679E1"},
    {"subtract.decTest subx509: 123456789 subtract 0.500000001", "123456789E0"},
    {"subtract.decTest subx609: 0.500000001 subtract 123456789", "-123456789E0"},
};

struct Stats {
  int checked = 0;
  int known = 0;
  int rounded = 0;  // inexact cases checked after rounding to the precision
  std::map<std::string, int> per_op;
  std::vector<std::string> failures;
};

void run_file(const std::string& name, Stats& st) {
  std::ifstream in(std::string(kDir) + "/" + name);
  ASSERT_TRUE(in) << "missing " << kDir << "/" << name << " (Debian package libpython3.11-testsuite)";
  int precision = 9;
  std::string rounding = "half_up";
  int64_t emax = 999, emin = -999;
  std::string line;
  static const std::set<std::string> ops = {"add", "subtract", "multiply", "divide", "compare"};
  while (std::getline(in, line)) {
    auto t = tokens(line);
    if (t.empty()) continue;
    if (t[0].back() == ':' && t.size() >= 2) {
      const std::string key = lower(t[0].substr(0, t[0].size() - 1));
      if (key == "precision") precision = std::stoi(t[1]);
      else if (key == "rounding") rounding = lower(t[1]);
      else if (key == "maxexponent") emax = std::stoll(t[1]);
      else if (key == "minexponent") emin = std::stoll(t[1]);
      continue;
    }
    if (t.size() < 5) continue;
    const std::string op = lower(t[1]);
    if (!ops.count(op)) continue;
    size_t arrow = 0;
    for (size_t i = 2; i < t.size(); ++i)
      if (t[i] == "->") arrow = i;
    if (arrow != 4 || t.size() < 6) continue;
    auto a = representable(t[2]);
    auto b = representable(t[3]);
    if (!a || !b) continue;
    const std::string& expect_text = t[5];
    std::set<std::string> cond;
    for (size_t i = 6; i < t.size(); ++i) cond.insert(lower(t[i]));
    const std::string id = name + " " + t[0] + ": " + t[2] + " " + op + " " + t[3];
    if (op == "compare") {
      DECNUM x = *a, y = *b;
      const int want = std::stoi(expect_text);
      ++st.checked;
      ++st.per_op[op];
      const int got = deccmp(&x, &y);
      if (got != want) st.failures.push_back(id + " -> " + std::to_string(got) + ", expected " + expect_text);
      continue;
    }
    auto expect = parse_exact(expect_text);
    if (!expect) continue;  // NaN, Infinity
    if (cond.count("overflow") || cond.count("underflow") || cond.count("subnormal") || cond.count("invalid_operation") ||
        cond.count("division_by_zero"))
      continue;
    // The expected value must itself be inside the file's normal range (its
    // clamping could otherwise change it) and held by a DECNUM.
    if (!expect->is_zero() && (expect->point() - 1 > emax || expect->point() - 1 < emin)) continue;
    const bool inexact = cond.count("inexact") > 0;
    if (inexact && !(rounding == "half_up" && precision <= 14)) continue;
    auto want = representable(expect_text);
    if (!want) continue;
    DECNUM x = *a, y = *b, r;
    int rc = 0;
    if (op == "add") rc = decadd(&x, &y, &r);
    else if (op == "subtract") rc = decsub(&x, &y, &r);
    else if (op == "multiply") rc = decmul(&x, &y, &r);
    else rc = decdiv(&x, &y, &r);
    if (rc == 0 && inexact) math_precision(&r, precision);
    ++st.checked;
    ++st.per_op[op];
    st.rounded += inexact;
    if (auto known = kAlgorithmDifferences.find(id); known != kAlgorithmDifferences.end()) {
      ++st.known;
      if (rc != 0 || exact_of(r).str() != known->second)
        st.failures.push_back(id + " -> " + exact_of(r).str() + ", the algorithm gives " + known->second);
      continue;
    }
    if (rc != 0 || !(exact_of(r) == exact_of(*want)) || !normalised(r)) {
      st.failures.push_back(id + " -> " + (rc ? "rc " + std::to_string(rc) : exact_of(r).str()) + ", expected " +
                            expect_text + (inexact ? " (rounded to " + std::to_string(precision) + ")" : ""));
    }
  }
}

}  // namespace

TEST(OracleDecTest, ArithmeticCompareAndRounding) {
  ASSERT_TRUE(std::filesystem::is_directory(kDir)) << kDir << " is missing: install libpython3.11-testsuite";
  Stats st;
  for (const char* f : {"add.decTest", "subtract.decTest", "multiply.decTest", "divide.decTest", "compare.decTest",
                        "rounding.decTest", "ddAdd.decTest", "ddSubtract.decTest", "ddMultiply.decTest",
                        "ddDivide.decTest", "ddCompare.decTest"}) {
    run_file(f, st);
  }
  for (const auto& f : st.failures) ADD_FAILURE() << f;
  std::ostringstream summary;
  for (const auto& [op, n] : st.per_op) summary << op << " " << n << "  ";
  std::cout << "decTest cases checked: " << st.checked << " (" << summary.str() << "), of which rounded: " << st.rounded << "\n";
  EXPECT_GT(st.rounded, 100);
  // The filter must leave a substantial set of every operation.
  EXPECT_GT(st.checked, 3000);
  EXPECT_EQ(st.known, static_cast<int>(kAlgorithmDifferences.size())) << "every listed difference still occurs";
  for (const char* op : {"add", "subtract", "multiply", "divide", "compare"}) EXPECT_GT(st.per_op[op], 100) << op;
}
