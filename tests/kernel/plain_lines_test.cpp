// The programs of bench/basic and samples run by the built zandcore with
// decoded lines and with every line run from its words (ZAND_DECODE=off):
// both print the same, byte for byte, and end the same way.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"
#include "tests/support/zandrun.h"

namespace {

// The programs of this system's dialect in `dir` (the peers' dialect files
// *_std, *_ya, *_bb aside, and the work file program, which needs a
// database server).
std::vector<std::string> programs(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() < 5 || n.compare(n.size() - 4, 4, ".bas") != 0) continue;
      const std::string stem = n.substr(0, n.size() - 4);
      if (stem.ends_with("_std") || stem.ends_with("_ya") || stem.ends_with("_bb") || stem == "workfile") continue;
      names.push_back(dir + "/" + n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The program with its long loops shortened: the repetitions of the whole
// work (a loop FOR R=1 TO n) at most 3, and any other number of 20000 or
// more after TO or < divided by 100.
std::string shortened(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const bool after = (i >= 3 && text.compare(i - 3, 3, "TO ") == 0) || (i >= 1 && text[i - 1] == '<');
    if (after && std::isdigit(static_cast<unsigned char>(text[i]))) {
      size_t j = i;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      const std::string digits = text.substr(i, j - i);
      const bool repeats = i >= 7 && text.compare(i - 7, 7, "R=1 TO ") == 0;
      if (repeats && digits.size() > 1) out += "3";
      else out += digits.size() >= 5 && std::stoll(digits) >= 20000 ? digits.substr(0, digits.size() - 2) : digits;
      i = j;
    } else {
      out += text[i++];
    }
  }
  return out;
}

RunResult run(const std::string &program, bool decoded) {
  ZandInstall inst;
  if (!decoded) inst.setenv("ZAND_DECODE=off");
  // The variables the programs use, printed after the run.
  return inst.run({"-q"}, kStdout + program + "RUN\n" + kStdout +
                              "PRINT A;B;C;D;I;J;K;L;N;R;S;T;X;Y\nQQUIT\n",
                  240000);
}

TEST(PlainLines, BenchmarkAndSampleProgramsPrintTheSameDecodedOrNot) {
  std::vector<std::string> all = programs(std::string(ZAND_SOURCE_DIR) + "/bench/basic");
  for (const std::string &p : programs(std::string(ZAND_SOURCE_DIR) + "/samples")) all.push_back(p);
  ASSERT_GE(all.size(), 15u);
  for (const std::string &file : all) {
    SCOPED_TRACE(file);
    const std::string program = shortened(TempDir::read(file));
    const RunResult decoded = run(program, true), plain = run(program, false);
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.status, plain.status);
    EXPECT_EQ(decoded.out, plain.out);
    EXPECT_EQ(decoded.err, plain.err);
  }
}

// Arithmetic stored into INTEGER and DINTEGER variables: whole results,
// fractions rounded, the range's ends reached and then passed (the error
// with the cell as the store leaves it), the same decoded or not.
TEST(PlainLines, IntegerStoresOfArithmeticPrintTheSameDecodedOrNot) {
  const std::string program =
      "100 INTEGER I,J,K\n110 DINTEGER D,E\n120 A=2.5\n130 B=-7\n140 FOR L=1 TO 12\n150 I=L*A\n160 J=B/L\n"
      "170 K=I+J*3\n180 D=K*K-I\n190 E=A*L+B\n200 PRINT I;J;K;D;E\n210 NEXT L\n220 I=2147483600\n"
      "230 FOR L=1 TO 2\n240 I=I+20\n250 PRINT I\n260 NEXT L\n270 J=-2147483600\n280 J=J-48\n290 PRINT J\n"
      "300 D=2147483646\n310 D=D+1\n320 PRINT D\n330 K=100*100*100*10\n340 PRINT K\n"
      "350 K=0.5*2000000+A-B*100\n360 PRINT K\n370 I=I+20\n380 PRINT \"not reached\";I\n";
  const RunResult decoded = run(program, true), plain = run(program, false);
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  const std::string out = plain_lines(decoded.out);
  EXPECT_NE(out.find(" 3 -7 -18  321 -5 \n 5 -4 -7  44 -2 \n"), std::string::npos) << out;
  EXPECT_NE(out.find(" 30 -1  27  699  23 \n 2147483620 \n 2147483640 \n-2147483648 \n 2147483647 \n"
                             " 10000000 \n 1000703 \nERROR 20 IN LINE 370\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("not reached"), std::string::npos);
  EXPECT_EQ(decoded.out, plain.out);
  EXPECT_EQ(decoded.err, plain.err);
}

// INT, ABS, SGN, DIV and MOD in arithmetic stored into REAL, SHORT,
// INTEGER and DINTEGER variables and in conditions: quotients that come
// out even or not, of both signs, INT of a quotient near and far from an
// integer, values too large for the binary forms, the substitutes of
// DEFAULT ON and a zero divisor's error, the same decoded or not.
TEST(PlainLines, IntDivModAbsSgnPrintTheSameDecodedOrNot) {
  const std::string program =
      "100 INTEGER I,J,K\n110 SHORT S\n120 DINTEGER D\n130 FOR L=-12 TO 12\n140 A=L*1.25\n"
      "150 B=INT(A/0.75)+INT(L/7)\n160 C=A DIV 0.3+L MOD 5\n170 I=L MOD -4+ABS(L)*SGN(A)\n"
      "180 S=INT(A*A/3)+A/7\n190 D=L DIV 4*1000+A MOD 0.7\n200 K=INT(L/3)\n210 IF INT(L/2)*2=L THEN 230\n"
      "220 J=J+ABS(A MOD 2.5)\n230 X=X+B+C+I+S+D+K\n240 PRINT L;B;C;I;S;D;K;J\n250 NEXT L\n260 X=1E15\n"
      "270 Y=INT(X/3)+INT(-X/7)+X DIV 7+X MOD 7\n280 PRINT X;Y\n290 Y=INT(2/3*3)\n"
      "300 T=INT(0.1*3/0.3)+INT(-1/3)+INT(-5.5)\n310 PRINT Y;T;INT(123456.75/0.25)\n320 DEFAULT ON\n"
      "330 Y=L MOD 0+5 DIV 0+INT(L/0)\n340 PRINT Y\n350 DEFAULT OFF\n360 Y=5 MOD (L-L)\n370 PRINT \"not reached\"\n";
  const RunResult decoded = run(program, true), plain = run(program, false);
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  const std::string out = plain_lines(decoded.out);
  EXPECT_NE(out.find("-12 -22 -47 -12  72.8571 -3000 -4  0 \n-11 -21 -41 -14  61.0357 -2000 -4  1 \n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" 12  21  52  12  77.1429  3000  4  12 \n 1E+15  3.3333333333334E+14 \n 2 -6  493827 \n"
                     " 0 \nERROR 31 IN LINE 360\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("not reached"), std::string::npos);
  EXPECT_EQ(decoded.out, plain.out);
  EXPECT_EQ(decoded.err, plain.err);
}

// FOR loops whose counters the decoded NEXT may keep in binary (bodies of
// chains reading them), and ones it may not (a PRINT, a jump out of the
// body, a store of the counter): nested loops with a step, a loop left by
// its end, by a jump and by an error in its body, the counters printed in
// the loops, after them and at the prompt after the error, the same
// decoded or not.
TEST(PlainLines, ForCountersPrintTheSameDecodedOrNot) {
  const std::string program =
      "100 REM loops whose counters may stay binary, and ones that may not\n"
      "110 T=0\n"
      "120 FOR I=1 TO 10\n"
      "130 FOR J=I TO 12 STEP 3\n"
      "140 T=T+I*J-J/4\n"
      "150 IF J>9 THEN 170\n"
      "160 T=T+INT(J/7)\n"
      "170 NEXT J\n"
      "180 NEXT I\n"
      "190 PRINT T;I;J\n"
      "200 FOR K=1 TO 5\n"
      "210 S=S+K\n"
      "220 NEXT K\n"
      "230 PRINT S;K\n"
      "240 FOR K=-3 TO 300 STEP 7\n"
      "250 IF K=95 THEN 280\n"
      "260 NEXT K\n"
      "270 PRINT \"done\"\n"
      "280 PRINT K\n"
      "290 FOR L=1 TO 1000\n"
      "300 M=M+L/3\n"
      "310 IF L=500 THEN PRINT L;M\n"
      "320 NEXT L\n"
      "330 FOR N=1 TO 100\n"
      "340 X=N*2\n"
      "350 NEXT N\n"
      "360 PRINT X;N\n"
      "370 FOR P=10 TO 1 STEP -1\n"
      "380 Q=Q+P*P\n"
      "390 NEXT P\n"
      "400 PRINT Q;P\n"
      "410 FOR R=1 TO 99\n"
      "420 U=U+R\n"
      "430 U=U+1/(R-50)\n"
      "440 NEXT R\n"
      "450 PRINT \"not reached\"\n";
  const RunResult decoded = run(program, true), plain = run(program, false);
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  const std::string out = plain_lines(decoded.out);
  EXPECT_NE(out.find(" 1044.75  11  13 \n 15  6 \n 95 \n 500  41750 \n 200  101 \n 385  0 \n"
                     "ERROR 31 IN LINE 430\n"),
            std::string::npos)
      << out;
  // After the error R holds 50 as a decimal: R printed at the prompt.
  EXPECT_NE(out.find(" 50 "), std::string::npos) << out;
  EXPECT_EQ(decoded.out, plain.out);
  EXPECT_EQ(decoded.err, plain.err);
}

// Arithmetic and conditions of INTEGER and DINTEGER variables and whole
// constants alone (run in 64-bit integers): every comparison on both sides
// of its boundary, both signs, the same decoded or not.
TEST(PlainLines, IntegerConditionsPrintTheSameDecodedOrNot) {
  const std::string program =
      "100 INTEGER I,J,N\n"
      "110 DINTEGER D\n"
      "120 FOR L=-2 TO 2\n"
      "130 I=L\n"
      "140 J=I*I-1\n"
      "150 D=J-I\n"
      "160 IF I<J THEN N=N+1\n"
      "170 IF I<=1 THEN 190\n"
      "180 N=N+10\n"
      "190 IF J>I THEN 210\n"
      "200 N=N+100\n"
      "210 IF I>=-1 THEN 230\n"
      "220 N=N+1000\n"
      "230 IF I=J THEN 250\n"
      "240 N=N+10000\n"
      "250 IF D<>0 THEN 270\n"
      "260 N=N+100000\n"
      "270 IF I<2 THEN 290\n"
      "280 N=N+1000000\n"
      "290 PRINT L;I;J;D;N\n"
      "300 NEXT L\n"
      "310 END\n";
  const RunResult decoded = run(program, true), plain = run(program, false);
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_NE(plain_lines(decoded.out).find("-2 -2  3  5  11001 \n-1 -1  0  1  21002 \n 0  0 -1 -1  31102 \n"
                                          " 1  1  0 -1  41202 \n 2  2  3  1  1051213 \n"),
            std::string::npos)
      << decoded.out;
  EXPECT_EQ(decoded.out, plain.out);
  EXPECT_EQ(decoded.err, plain.err);
}

// A program of random arithmetic chains with divisions (which the decoded
// lines first run in binary alone) over REAL, SHORT and INTEGER variables
// and constants of many sizes and signs, assigned to REAL and SHORT
// variables and printed; and FOR loops whose bodies read their counter
// through such chains alone (kept in binary), their sums printed after
// them.  Errors (a zero divisor, an overflow) are printed by a handler.
std::string random_chains(uint32_t seed) {
  std::mt19937 rng(seed);
  const auto pick = [&](const std::vector<std::string> &v) { return v[rng() % v.size()]; };
  const std::vector<std::string> values = {
      "0",    "1",          "-1",    "2",      "3",      "7",       "12345", "-98765",         "0.5",
      "0.25", "-0.125",     "1.5",   "99",     "100",    "101",     "9999",  "10000",          "123456789",
      "1E10", "1E-10",      "1E20",  "1E-20",  "7E62",   "1E-60",   "65536", "3.14159265358979", "-2.5",
      "0.02", "1234567890123", "99999999999999", "12345678901234", "0.333333333333", "-4096"};
  const std::vector<std::string> constants = {"2",     "3",   "4",   "5",  "7",     "10", "100", "0.5",
                                              "0.25",  "1.5", "3.7", "-3", "99.99", "0.001", "1000000"};
  const std::vector<std::string> names = {"K", "X", "Y", "J", "S"};
  const std::vector<std::string> ops = {"+", "-", "*", "/"};
  std::string p = "10 SHORT S\n20 INTEGER J\n30 ON ERROR GOSUB 9000\n";
  int n = 40;
  const auto line = [&](const std::string &text) {
    p += std::to_string(n) + " " + text + "\n";
    n += 10;
  };
  const auto operand = [&]() { return rng() % 100 < 55 ? pick(names) : pick(constants); };
  for (int round = 0; round < 25; ++round) {
    for (const char *v : {"K", "X", "Y", "S"}) line(std::string(v) + "=" + pick(values));
    line("J=" + pick({"0", "1", "-7", "100", "32767", "-32768", "12"}));
    for (int c = 0; c < 4; ++c) {
      std::string e = operand();
      const int k = 1 + static_cast<int>(rng() % 5);
      for (int i = 0; i < k; ++i) e += (i == 0 && rng() % 10 < 6 ? "/" : pick(ops)) + operand();
      const std::string target = pick({"A", "A", "B", "S"});
      line(target + "=" + e);
      line("PRINT " + target);
    }
    const int lo = std::stoi(pick({"1", "-3", "0", "97", "9998", "1000000"}));
    line("T=0");
    line("FOR I=" + std::to_string(lo) + " TO " + std::to_string(lo + static_cast<int>(rng() % 7)) +
         pick({"", " STEP 2", " STEP 99"}));
    std::string e = pick({"I", "K", "X"}) + "/" + pick({"2", "I", "3", "K"});
    for (int i = static_cast<int>(rng() % 4); i > 0; --i) e += pick(ops) + pick({"I", "2", "K", "0.5", "7"});
    line("T=T+" + e);
    line("U=I/4*3-I");
    line("NEXT I");
    line("PRINT T;U;I");
  }
  line("END");
  return p + "9000 PRINT \"ERROR\";ERRN;ERRL\n9010 RETURN\n";
}

TEST(PlainLines, RandomChainsWithDivisionsPrintTheSameDecodedOrNot) {
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    const std::string program = random_chains(seed);
    const RunResult decoded = run(program, true), plain = run(program, false);
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_GT(std::count(decoded.out.begin(), decoded.out.end(), '\n'), 100);
    EXPECT_EQ(decoded.out, plain.out);
    EXPECT_EQ(decoded.err, plain.err);
  }
}

}  // namespace
