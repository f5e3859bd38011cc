// Oracle 2: random operands through the REAL (14-digit) and SHORT (6-digit)
// stores against Python's decimal module in the matching context (precision
// 14 or 6, ROUND_HALF_UP, Emax 125, Emin -130).  oracle_random.py writes the
// cases (fixed seed) and the expected results; this test runs each through
// the arithmetic layer exactly as an assignment does: operands read by
// math_from_str and stored, the operation, then store_real or store_short.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "exact.h"
#include "helpers.h"

namespace {

// Cases where the system's algorithm gives a different last digit than a
// correctly rounded result; the system's digits hold.  Every one is a double
// rounding: an operation first rounds its exact result on the guard byte to
// the 8 digit bytes (16 decimal digits, or 15 when the first byte holds a
// single digit), and the store then rounds that to 14 digits.  When the
// exact digits after the 14th are just below a half (4 followed by 5 or more
// when 15 digits are held; 49 followed by 5 or more when 16 are held), the
// first rounding makes them a half and the second rounds up.  Texts of more
// than 16 digits do the same (the parser keeps 18 digits and rounds on the
// guard byte).  Division and multiplication also develop their guard byte
// from truncated partial results, which can only move the intermediate by a
// unit of the 18th digit.
//
// Each row: the case as the generator writes it (precision, operation,
// operands), the store's result, and Python's result.
struct Difference {
  const char* key;
  const char* ours;
  const char* python;
};
const Difference kDoubleRounding[] = {
    {"14 add 3.3803426065600E-14 3.886785361462E-18", "33807312850962E-27", "33807312850961E-27"},
    {"14 add -8.254E-16 -9.4944790E-29", "-8254000000001E-28", "-82540000000009E-29"},
    {"14 add -9.984682537E-7 2.89708181", "28970808115318E-13", "28970808115317E-13"},
    // 28600 - 0.0000000005503: the 30 of the smaller operand lies beyond the ninth
    // byte and is not borrowed from, so the guard byte is 50 instead of 49.
    {"14 add -5.503E-10 2.86E+4", "286E2", "28599999999999E-9"},
    {"14 add -68840913280.249 100.7465007", "-68840913179503E-3", "-68840913179502E-3"},
    {"14 add -9885.2 1.1960589E+14", "11960588999012E1", "11960588999011E1"},
    {"14 sub 2.7302578387318E+16 -70499.53476", "27302578387389E3", "27302578387388E3"},
    {"14 sub 7.07229867078E+116 6.37540752E+105", "70722986707163E103", "70722986707162E103"},
    {"14 sub -1097426.43 0.008666647254504", "-10974264386667E-7", "-10974264386666E-7"},
    {"14 sub -3.74E-110 -1.473355074658E-118", "-37399999852665E-123", "-37399999852664E-123"},
    {"14 sub 4.0754804876E+18 -4.962133405169E+28", "49621334055766E15", "49621334055765E15"},
    {"14 sub -5.5507229E+14 -6.05829173682E+26", "60582917368145E13", "60582917368144E13"},
    {"14 mul 0.002355474 -32.50473202", "-76564051150078E-15", "-76564051150077E-15"},
    {"14 mul -8.92770619E+16 275837515676", "-24625962961349E15", "-24625962961348E15"},
    {"14 mul 8759805.91 -8.2060205654E+19", "-71883147446373E13", "-71883147446372E13"},
    {"14 mul 996123.0 687.9446402", "68527747882995E-5", "68527747882994E-5"},
    {"14 mul 5.42216498157E-100 -873213.318", "-47347066743002E-107", "-47347066743001E-107"},
    {"14 mul 228.923813810 -4.18529E-18", "-95811254870086E-29", "-95811254870085E-29"},
    {"14 mul 8.068257E-103 2.046394321E+120", "16510835305169E5", "16510835305168E5"},
    {"14 mul 59147.9 3.4976521045759E+113", "20687877691625E105", "20687877691624E105"},
    {"14 mul 9.403182110E-100 -7165.595", "-67379394711506E-109", "-67379394711505E-109"},
    {"14 div -0.0114154338 -1.00647E+16", "11342050731766E-31", "11342050731765E-31"},
    {"14 div 0.0003363999030 -9.62081E-19", "-34965860774717E1", "-34965860774716E1"},
    {"14 div -6.690947E+8 9.131159866766E-15", "-73275981338938E9", "-73275981338937E9"},
    {"14 div 0.0002282846979 -1.7607304139894E-110", "-12965340752124E93", "-12965340752123E93"},
    {"14 div 1.467455750413E+112 7.920345E-11", "18527674620399E109", "18527674620398E109"},
    {"14 div 5.23454292E+100 3.459103E+125", "15132659883213E-38", "15132659883212E-38"},
    {"14 div 4.677595778740E-102 -514615385962", "-90894984999252E-127", "-90894984999251E-127"},
    {"14 div 0.00001162092080043 -0.0000044920346503571", "-25870060462482E-13", "-25870060462481E-13"},
    {"14 div -7.7880405621258E+115 -4.3728922555E-9", "17809815808589E111", "17809815808588E111"},
    {"14 div -2.861327E-18 -2.99E+11", "95696555183947E-43", "95696555183946E-43"},
    {"14 div 119.6145399 -8.352E-117", "-14321664260058E105", "-14321664260057E105"},
    {"14 div -5.74994591E-11 5.1880200093527E-19", "-11083122076697E-5", "-11083122076696E-5"},
    {"14 div 1.8E+8 3.7177266E+15", "4841668561642E-20", "48416685616419E-21"},
    {"14 div -5.89919742269E-9 -5.19198013E+11", "11362134050945E-33", "11362134050944E-33"},
    {"14 div 5.8600190784E-9 76451736742.004", "76649914418235E-33", "76649914418234E-33"},
    {"14 div 0.0000074693575 -5.072E+12", "-14726651222398E-31", "-14726651222397E-31"},
    {"14 div -1.255313402118E+104 1.1718E+10", "-10712693310446E81", "-10712693310445E81"},
    {"14 div -2.6508E+20 350053.37918", "-75725593799709E1", "-75725593799708E1"},
    {"14 div 0.000581 2.383E+4", "24381032312212E-21", "24381032312211E-21"},
    {"14 div -9.2E+106 -3.390548876702E-10", "27134249747047E103", "27134249747046E103"},
    {"14 div 2.22499217785E-117 0.0006107738096846", "36429069854829E-127", "36429069854828E-127"},
    {"14 div 6.209E-20 0.662", "93791540785499E-33", "93791540785498E-33"},
    {"14 div 528859404.897 -0.02727910", "-19386981421565E-3", "-19386981421564E-3"},
    {"14 div 9.0074052867E-7 -2.96880E-9", "-30340222604083E-11", "-30340222604082E-11"},
    {"14 div -9.5718E+14 9.47E+14", "-10107497360085E-13", "-10107497360084E-13"},
    {"14 str 2168867769579.5483 -", "21688677695796E-1", "21688677695795E-1"},
    {"14 str 85.880935942094486E-9 -", "85880935942095E-21", "85880935942094E-21"},
    {"14 str .3737185165596648E-83 -", "37371851655967E-97", "37371851655966E-97"},
    {"14 str -4201126061912.1461 -", "-42011260619122E-1", "-42011260619121E-1"},
    {"14 str 490.1249459685646657E-26 -", "49012494596857E-37", "49012494596856E-37"},
};

struct Outcome {
  std::string cls;  // "value", "overflow", "underflow", "divzero"
  Exact value;
  std::string str() const { return cls == "value" ? value.str() : cls; }
};

DECNUM read_operand(const std::string& text, int prec) {
  DECNUM raw_value, cell;
  EXPECT_EQ(math_from_str(text.c_str(), static_cast<int>(text.size()), &raw_value), 0) << text;
  EXPECT_EQ(prec == 14 ? store_real(&raw_value, &cell) : store_short(&raw_value, &cell), 0) << text;
  EXPECT_EQ(exact_of(cell), *parse_exact(text)) << "operand " << text << " must be held exactly";
  return cell;
}

Outcome run_case(int prec, const std::string& op, const std::string& a_text, const std::string& b_text) {
  DECNUM r;
  int e = 0;
  if (op == "str") {
    e = math_from_str(a_text.c_str(), static_cast<int>(a_text.size()), &r);
  } else {
    DECNUM a = read_operand(a_text, prec), b = read_operand(b_text, prec);
    if (op == "add") e = math_add(&a, &b, &r);
    else if (op == "sub") e = math_sub(&a, &b, &r);
    else if (op == "mul") e = math_mul(&a, &b, &r);
    else if (op == "div") e = math_div(&a, &b, &r);
  }
  if (e == MATH_ERR_DIVZERO) return {"divzero", {}};
  if (e == MATH_ERR_OVERFLOW) return {r.ndigits ? "overflow" : "underflow", {}};
  EXPECT_EQ(e, 0);
  DECNUM cell;
  const int s = prec == 14 ? store_real(&r, &cell) : store_short(&r, &cell);
  if (s != 0) {
    EXPECT_EQ(s, prec == 14 ? MATH_ERR_REAL : MATH_ERR_SHORT);
    return {"overflow", {}};
  }
  EXPECT_TRUE(normalised(cell));
  return {"value", exact_of(cell)};
}

Outcome expected_outcome(const std::string& text) {
  if (text == "overflow" || text == "underflow" || text == "divzero") return {text, {}};
  auto v = parse_exact(text);
  EXPECT_TRUE(v) << text;
  return {"value", v ? *v : Exact{}};
}

}  // namespace

TEST(OracleRandom, StoresAgainstPythonDecimal) {
  math_reset_state();
  math_set_raise_hook(nullptr);  // store errors come back as return values
  const std::string cmd = std::string("python3 ") + ZAND_SOURCE_DIR + "/tests/decimal/oracle_random.py 1000";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::map<std::string, const Difference*> known;
  for (const auto& d : kDoubleRounding) known[d.key] = &d;
  std::map<std::string, int> seen_known;
  std::map<std::string, int> per_kind;
  int cases = 0, failures = 0;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get())) {
    std::istringstream in(line);
    int prec;
    std::string op, a, b, want;
    if (!(in >> prec >> op >> a >> b >> want)) continue;
    ++cases;
    ++per_kind[std::to_string(prec) + " " + op];
    const std::string key = std::to_string(prec) + " " + op + " " + a + " " + b;
    if (op == "cmp") {
      DECNUM x = read_operand(a, prec), y = read_operand(b, prec);
      const int got = math_cmp(&x, &y);
      if (std::to_string(got) != want) {
        ADD_FAILURE() << key << ": " << got << ", python " << want;
        ++failures;
      }
      continue;
    }
    const Outcome got = run_case(prec, op, a, b);
    const Outcome exp = expected_outcome(want);
    if (auto k = known.find(key); k != known.end()) {
      ++seen_known[key];
      EXPECT_EQ(got.str(), k->second->ours) << key;
      EXPECT_EQ(exp.str(), k->second->python) << key;
      continue;
    }
    if (got.str() != exp.str()) {
      ADD_FAILURE() << "{\"" << key << "\", \"" << got.str() << "\", \"" << exp.str() << "\"},";
      if (++failures > 200) break;
    }
  }
  pipe.reset();
  std::ostringstream summary;
  for (const auto& [k, n] : per_kind) summary << k << ":" << n << " ";
  std::cout << "random cases: " << cases << " (" << summary.str() << "), listed double roundings: "
            << seen_known.size() << "\n";
  EXPECT_EQ(cases, 12000) << "the generator did not run completely";
  for (const auto& d : kDoubleRounding) EXPECT_TRUE(seen_known.count(d.key)) << "listed case not generated: " << d.key;
}
