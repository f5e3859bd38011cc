// A BASIC program exercising operators, functions, substrings, the angle
// modes, MAT and the number settings, with the output of each statement
// (printed to standard output through PRINTER IS STDOUT).  Run end to end
// by zandcore and in-process.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace values_program {

// Statements and the output each prints (empty for none).
inline const std::vector<std::pair<std::string, std::string>> program = {
    {"OPTION BASE 1", ""},
    {"PRINTER IS STDOUT", ""},
    {"INTEGER I", ""},
    {"DIM A$[10], B(2, 3), V(3), W(3)", ""},
    {"I = 2.5", ""},
    {"PRINT I", " 3 "},
    {"I = -2.5", ""},
    {"PRINT I", "-3 "},
    {"PRINT -7 MOD 3", " 2 "},
    {"PRINT 7 MOD -3", "-2 "},
    {"PRINT -7 MOD -3", "-1 "},
    {"PRINT 7 DIV -2", "-3 "},
    {"PRINT INT(-2.5); FRACT(-2.5)", "-3  .5 "},
    {"PRINT 2 ^ 10; (-2) ^ 3", " 1024 -8 "},
    {"PRINT MAX(1, 3, 3, 2); MIN(4, -1)", " 3 -1 "},
    {"PRINT PROUND(1234.5, 2); PROUND(1.25, -1); DROUND(123456, 2)", " 1200  1.3  120000 "},
    {"PRINT 1 < 2; NOT 0.0; 2 AND 0", " 1  1  0 "},
    {"PRINT SQR(2)", " 1.4142135623731 "},
    {"A$ = \"ABCDE\"", ""},
    {"A$[4;4] = \"Q\"", ""},
    {"PRINT A$; LEN(A$)", "ABCQ    7 "},
    {"A$ = \"ABCDE\"", ""},
    {"PRINT A$[4,9]; A$[2;2]", "DEBC"},
    {"PRINT POS(\"ABCABC\", \"CA\"); VAL(\"1 2.5E 1x\")", " 3  125 "},
    {"PRINT UPC$(\"abc\") & RPT$(\"-\", 3) & TRIM$(\"  x  \") & \"|\"", "ABC---x|"},
    {"PRINT \"AB\" < \"ABC\"; \"B\" > \"ABC\"", " 1  1 "},
    {"DEG", ""},
    {"PRINT SIN(30); COS(90); TAN(45); ATN(1)", " .5  0  1  45 "},
    {"GRAD", ""},
    {"PRINT SIN(100); ACS(0)", " 1  100 "},
    {"RAD", ""},
    {"MAT B = CON", ""},
    {"PRINT SUM(B); ROW(B); COL(B)", " 6  2  3 "},
    {"MAT W = CSUM(B)", ""},
    {"MAT V = (10) - W", ""},
    {"PRINT V(1); V(3)", " 8  8 "},
    {"MAT PRINT V;", ""},
    {"PRINT", " 8  8  8 "},
    {"MAT B = B * (2.5)", ""},
    {"PRINT B(2, 3)", " 2.5 "},
    {"FIXED 2", ""},
    {"PRINT PI", " 3.14 "},
    {"STANDARD", ""},
    {"DEFAULT ON", ""},
    {"PRINT 1 / 0; LOG(0)", " 0 -9.9999999999999E+125 "},
    {"DEFAULT OFF", ""},
    {"ON ERROR GOTO Oops", ""},
    {"X = SQR(-1)", ""},
    {"PRINT \"not reached\"", ""},
    {"Oops: PRINT ERRN; ERRL", " 30  480 "},
    {"END", ""},
};

// The program's lines, numbered from 10 in steps of 10, and the output.
inline std::string text() {
  std::string t;
  int n = 10;
  for (const auto &[stmt, out] : program) {
    t += std::to_string(n) + " " + stmt + "\n";
    n += 10;
  }
  return t;
}

inline std::string output() {
  std::string e;
  for (const auto &[stmt, out] : program)
    if (!out.empty()) e += out + "\r\n";
  return e;
}

}  // namespace values_program
