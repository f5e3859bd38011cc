// Parser messages and their positions, scanner conventions and the stored
// words of typical lines.
#include <gtest/gtest.h>

#include <vector>

#include "math/src/mathlayer.h"
#include "parse_support.h"
#include "parser/src/codegen.h"

namespace {

struct ErrCase {
  const char *text;
  int mode;
  const char *message;
  int position;  // -1: not checked
};

const ErrCase error_cases[] = {
    {"10. PRINT", PM_TYPED, "IMPROPER LINE NUMBER", 0},
    {"40000 PRINT", PM_TYPED, "IMPROPER LINE NUMBER", 0},
    {"0 PRINT", PM_TYPED, "IMPROPER LINE NUMBER", 0},
    {"10 RUN", PM_TYPED, "RUN NOT ALLOWED HERE", 3},
    {"FOR I=1 TO 2", PM_TYPED, "FOR  NOT ALLOWED HERE", 0},
    {"REM x", PM_TYPED, "REM NOT ALLOWED HERE", 0},
    {"DATA 1", PM_COMMAND, "DATA  NOT ALLOWED HERE", 0},
    {"AUTO", PM_COMMAND, "AUTO NOT ALLOWED HERE", 0},
    {"20 Start:", PM_TYPED, "IMPROPER STATEMENT", 9},
    {"10 print a", PM_TYPED, "IMPROPER CHARACTER", 3},
    {"10 PRINT \"abc", PM_TYPED, "MISSING QUOTE", 9},
    {"10 Abcdefghijklmnop=1", PM_TYPED, "SYMBOL TOO LONG", 19},
    {"10 CATLINE 1", PM_TYPED, "CATLINE: UNSUPPORTED KEYWORD", 3},
    {"10 DUMP #1", PM_TYPED, "DUMP #: UNSUPPORTED KEYWORD", 3},
    {"10 A=LANGID", PM_TYPED, "LANGID: UNSUPPORTED KEYWORD", 5},
    {"10 IF A THEN REM x", PM_TYPED, "REM NOT ALLOWED HERE", 13},
    {"10 IF A THEN AUTO", PM_TYPED, "AUTO NOT ALLOWED HERE", 13},
    {"10 FOR I=1", PM_TYPED, "IMPROPER DELIMITER: 'TO' EXPECTED", 10},
    {"10 PRINT A B", PM_TYPED, "IMPROPER EXPRESSION", 11},
    {"10 A=(1", PM_TYPED, "IMPROPER DELIMITER: ')' EXPECTED", 7},
    {"10 A=B$", PM_TYPED, "IMPROPER EXPRESSION", 7},
    {"10 A=1E999", PM_TYPED, "IMPROPER NUMBER", 5},
    {"10 GOTO 100,", PM_TYPED, "'!' OR EOL EXPECTED", 11},
    {"10 GOTO X$", PM_TYPED, "IMPROPER STATEMENT", 9},
    {"10 DIM A(1,2,3,4,5,6,7)", PM_TYPED, "TOO MANY DIMENSIONS", -1},
    {"10 PRINT A,", PM_TYPED, nullptr, 0},
    // image specifications
    {"10 IMAGE SDD.DDM", PM_TYPED, "DUPLICATE SIGN", 15},
    {"10 IMAGE DDZ", PM_TYPED, "IMPROPER OR CONFLICTING SPECIFICATION", 11},
    {"10 IMAGE DD.DZ", PM_TYPED, "IMPROPER OR CONFLICTING SPECIFICATION", 13},
    {"10 IMAGE DD.DC", PM_TYPED, "IMPROPER OR CONFLICTING SPECIFICATION", 13},
    {"10 IMAGE DD.D.D", PM_TYPED, "IMPROPER OR CONFLICTING SPECIFICATION", 13},
    {"10 IMAGE KA", PM_TYPED, "IMPROPER OR CONFLICTING SPECIFICATION", 10},
    {"10 IMAGE 5A DD", PM_TYPED, "IMPROPER OR CONFLICTING SPECIFICATION", 12},
    {"10 IMAGE 3K", PM_TYPED, "IMPROPER OR CONFLICTING SPECIFICATION", 10},
    {"10 IMAGE E", PM_TYPED, "IMPROPER OR CONFLICTING SPECIFICATION", 9},
    {"10 IMAGE 3(DD", PM_TYPED, "IMPROPER OR CONFLICTING SPECIFICATION", -1},
    {"10 IMAGE DD),K", PM_TYPED, "IMPROPER OR CONFLICTING SPECIFICATION", 11},
    {"10 IMAGE DD,3", PM_TYPED, "IMPROPER OR CONFLICTING SPECIFICATION", -1},
    {"10 IMAGE \"\",DD", PM_TYPED, "EMPTY STRING", 9},
    {"10 IMAGE 0X,DD", PM_TYPED, "ILLEGAL X VALUE", 9},
    {"10 IMAGE \"ab", PM_TYPED, "MISSING QUOTE", 9},
    {"10 IMAGE DD\x01", PM_TYPED, "IMPROPER CHARACTER", 11},
    {"10 IMAGE 3(DD.DD,2X),\"x\"5A,/,3/,@,K,#,+,-,SZZZ.DD,*****M,DCDDDRDD", PM_TYPED, nullptr, 0},
    // limits
    {"10 TRACE VARIABLES A,B,C,D,E,F", PM_TYPED, "TOO MANY VARIABLES", 29},
    {"10 TRACE VARIABLES", PM_TYPED, "IMPROPER VARIABLE", 18},
    {"10 TRACE 10,20,30", PM_TYPED, "'!' OR EOL EXPECTED", 14},
    {"DEL", PM_TYPED, "IMPROPER LINE NUMBER", 3},
    {"10 CURSOR (1,2,3)", PM_TYPED, "TOO MANY EXPRESSIONS", 14},
    {"10 CURSOR A", PM_TYPED, "IMPROPER CURSOR ITEM", 10},
    {"10 CURSOR IV 5,X", PM_TYPED, "IMPROPER CURSOR ITEM", 15},
    {"10 ON KEY #1,#2,#3,#4,#5,#6,#7,#8,#9,#10,#11,#12,#13,#14,#15,#16,#17,#18,#19,#20,#21,#22,#23,#24 GOTO 9",
     PM_TYPED, nullptr, 0},
    {"10 ON KEY #1,#2,#3,#4,#5,#6,#7,#8,#9,#10,#11,#12,#13,#14,#15,#16,#17,#18,#19,#20,#21,#22,#23,#24,#25 GOTO 9",
     PM_TYPED, "TOO MANY ITEMS", 97},
    {"10 CALL DLL Lib,#1", PM_TYPED, "CANT PASS FILE PARAMETER TO DLL", 16},
    {"10 CALL DLL Lib,STRUCT P", PM_TYPED, "CANT PASS STRUCTURE PARAMETER TO DLL", 16},
    // DLG CALL: at most eight arguments; RULE and METHOD need the path.
    {"10 DLG CALL FUNCTION \"F\"(1,2,3,4,5,6,7,8,9)", PM_TYPED, "TOO MANY ARGUMENTS", -1},
    {"10 DLG CALL RULE \"R\"", PM_TYPED, "IMPROPER DELIMITER: ',' EXPECTED", -1},
    {"10 DLG CALL FUNCTION 5", PM_TYPED, "IMPROPER EXPRESSION", -1},
    {"10 DLG CALL FUNCTION \"F\",5", PM_TYPED, "IMPROPER VARIABLE", -1},
    {"10 DLG CALL FUNCTION \"F\";S$", PM_TYPED, "IMPROPER VARIABLE", -1},
    // operand forms
    {"10 READ #1;A+1", PM_TYPED, "IMPROPER VARIABLE", 14},
    {"10 READ #1,2,3,4", PM_TYPED, "IMPROPER DELIMITER: ';' or EOL EXPECTED", 14},
    {"10 GET \"A\";", PM_TYPED, "IMPROPER DELIMITER: ',' or EOL EXPECTED", 10},
    {"10 READ #1,2 A", PM_TYPED, "IMPROPER EXPRESSION", 13},
    {"10 INPUT \"Name\"", PM_TYPED, "IMPROPER VARIABLE", 15},
    {"10 INPUT A+1", PM_TYPED, "IMPROPER VARIABLE", 12},
    {"10 ASSIGN #1 TO \"F\",S+1", PM_TYPED, "IMPROPER VARIABLE", 23},
    {"10 ASSIGN #1 TO \"F\",S,\"p\",X", PM_TYPED, "IMPROPER DELIMITER: ';' or EOL EXPECTED", 25},
    {"10 LOCK #1,W+1", PM_TYPED, "IMPROPER VARIABLE", 14},
    {"10 GET \"F\",1.5", PM_TYPED, "IMPROPER LINE NUMBER", 11},
    {"10 CURSOR UL N+1", PM_TYPED, "IMPROPER EXPRESSION", 14},
    {"10 PRINT IF# 1", PM_TYPED, "IMPROPER EXPRESSION", -1},
    {"10 LDISP OF# 1;X", PM_TYPED, "IMPROPER EXPRESSION", -1},
    {"10 PRINT TAB(5)+1", PM_TYPED, "IMPROPER EXPRESSION", 15},
    {"10 MERGE \"F\",1,2,3", PM_TYPED, "'!' OR EOL EXPECTED", 16},
    {"10 LOAD DLL Lib", PM_TYPED, "IMPROPER DELIMITER: ',' EXPECTED", 15},
    {"10 A=STRUCT P+1", PM_TYPED, "IMPROPER EXPRESSION", 14},
    {"10 DLG DEL \"x\";S,1", PM_TYPED, "'!' OR EOL EXPECTED", 16},
    {"10 DLG GET \"x\",1", PM_TYPED, "IMPROPER VARIABLE", 16},
    {"10 DLG LOAD \"x\";S$", PM_TYPED, "IMPROPER VARIABLE", 18},
    {"10 STRUCT P=Q", PM_TYPED, "IMPROPER VARIABLE", 13},
    {"10 A=STRUCT 1", PM_TYPED, "IMPROPER VARIABLE", 12},
    {"10 IN DATA SET S$ USE SKP 0", PM_TYPED, "ILLEGAL SKP VALUE", 26},
    {"10 IN DATA SET S$ USE A,SKP B", PM_TYPED, "ILLEGAL SKP VALUE", 28},
    {"10 IN DATA SET S$ USE X 0", PM_TYPED, "ILLEGAL X VALUE", 22},
    {"10 IN DATA SET S$ USE X0", PM_TYPED, "ILLEGAL X VALUE", 22},
    {"10 READ LABEL V$", PM_TYPED, "IMPROPER EXPRESSION", 14},
    {"10 READ LABEL", PM_TYPED, "IMPROPER DELIMITER: 'TO' EXPECTED", 13},
    {"10 READ LABEL ON 1 TO V$", PM_TYPED, "IMPROPER EXPRESSION", 19},
    {"10 READ LABEL ON S$ V$", PM_TYPED, "IMPROPER EXPRESSION", 20},
    {"10 READ LABEL TO N", PM_TYPED, "IMPROPER VARIABLE", 18},
    {"10 READ LABEL TO \"x\"", PM_TYPED, "IMPROPER VARIABLE", 20},
    {"10 READ LABEL TO V$,W$", PM_TYPED, "'!' OR EOL EXPECTED", 19},
    {"10 DISP TAB(-1)+1", PM_TYPED, "IMPROPER EXPRESSION", 15},
    {"10 IN DATA SET S$ USE A+1", PM_TYPED, "IMPROPER VARIABLE", 25},
    {"10 IN DATA SET S$", PM_TYPED, "IMPROPER DELIMITER: 'USE' EXPECTED", 17},
    {"10 IN DATA SET S$ IN COM", PM_TYPED, "IMPROPER DELIMITER: 'USE' EXPECTED", 24},
};

TEST(Parser, Messages) {
  for (const ErrCase &c : error_cases) {
    TestSegment s;
    std::string err;
    auto w = s.compile(c.text, &err, c.mode);
    if (!c.message) {
      EXPECT_FALSE(w.empty()) << c.text << ": " << err;
      continue;
    }
    EXPECT_TRUE(w.empty()) << c.text;
    EXPECT_EQ(err, c.message) << c.text;
    if (c.position >= 0) {
      EXPECT_EQ(s.last_error_pos, c.position) << c.text;
    }
    EXPECT_TRUE(s.symtab.empty()) << c.text;  // nothing added on failure
  }
}

TEST(Parser, StringConstantLimit) {
  TestSegment s;
  std::string err;
  std::string ok = "10 A$=\"" + std::string(255, 'x') + "\"";
  std::string bad = "10 A$=\"" + std::string(256, 'x') + "\"";
  EXPECT_FALSE(s.compile(ok, &err).empty()) << err;
  EXPECT_TRUE(s.compile(bad, &err).empty());
  EXPECT_EQ(err, "STRING CONSTANT TOO LONG");
}

TEST(Parser, ResultsOfTheHeader) {
  TestSegment s;
  s.sync();
  CompiledLine c;
  ASSERT_EQ(compile_text(PM_TYPED, "", 0, false, &s.seg, 0, &c), 0);
  EXPECT_EQ(c.result, PR_EMPTY);
  ASSERT_EQ(compile_text(PM_TYPED, "  10", 4, false, &s.seg, 0, &c), 0);
  EXPECT_EQ(c.result, PR_NUMBER_ONLY);
  EXPECT_EQ(c.line_number, 10);
  ASSERT_EQ(compile_text(PM_TYPED, "PRINT 1", 7, false, &s.seg, 0, &c), 0);
  EXPECT_EQ(c.result, PR_UNNUMBERED);
  ASSERT_EQ(compile_text(PM_TEXT, "Here: PRINT 1", 13, false, &s.seg, 0, &c), 0);
  EXPECT_TRUE(line_has_label(c.words));
}

TEST(Parser, StoredWords) {
  TestSegment s;
  // A=1: implied LET, the assignment operation, then the end of line.
  auto w = s.compile("10 A=1");
  ASSERT_EQ(w.size(), 7u);
  EXPECT_EQ(w[0], 10);
  EXPECT_EQ(w[1], (4 << 8) | 7);
  EXPECT_EQ(w[2], TK_IMPLIED_LET);
  EXPECT_EQ(w[3], SK_NASSIGN);
  EXPECT_TRUE(is_symtab_id(w[4]) && is_symtab_id(w[5]));
  EXPECT_EQ(w[6], SK_EOL);
  // The variable A (REAL, 3 words) and the constant 1 (6 words).
  ASSERT_EQ(s.symtab.size(), 9u);
  EXPECT_EQ(s.symtab[1], 0x5003);
  EXPECT_EQ(s.symtab[3 + 1], 0x0006);
  // A second use of A and of 1 adds nothing.
  s.compile("20 A=A+1");
  EXPECT_EQ(s.symtab.size(), 9u);
  // Intermediate results name earlier operations of the same item.
  w = s.compile("30 B=A*2+A");
  // MULT A 2 -> t0; PLUS t0 A -> t1; NASSIGN B t1
  EXPECT_EQ(w[3], SK_MULT);
  EXPECT_EQ(w[6], SK_PLUS);
  EXPECT_EQ(w[7], tmp_word(0));
  EXPECT_EQ(w[9], SK_NASSIGN);
  EXPECT_EQ(w[11], tmp_word(1));
  // Extension statements carry the prefix.
  w = s.compile("40 DBCLOSE (Db$)");
  EXPECT_EQ(w[2], 0x0932);
  EXPECT_EQ(w[3], TK_DBCLOSE);
  // A trailing comment keeps its "!" and its column.
  w = s.compile("50 BEEP !X");
  ASSERT_EQ(w.size(), 6u);
  EXPECT_EQ(w[3], 0xFF02);
  EXPECT_EQ(w[4], 0x2158);
  EXPECT_EQ(w[5], 9);
  // Block IF is stored with its second token.
  w = s.compile("60 IF A THEN");
  EXPECT_EQ(w[2], TK_IF_BLOCK);
}

// Operand words as the statements' operations read them.
TEST(Parser, OperandForms) {
  struct FormCase {
    const char *text;
    std::vector<uint16_t> operands;  // after the statement token; 0x8000: any symbol id
  };
  const uint16_t S = 0x8000;
  const FormCase forms[] = {
      // leading and doubled separators of output lists are bare words
      {"10 PRINT ,A;;B", {SK_COMMA, SK_NVAL, S, SK_SEMI, SK_SEMI, SK_NVAL, S, SK_EOL}},
      {"10 DISP A,", {SK_NVAL, S, SK_COMMA, SK_EOL}},
      // the output-list words in DISP and LDISP as in PRINT
      {"10 DISP TAB(3);\"x\"", {SK_OUT_TAB, S, SK_SEMI, SK_STRLIT, 0xFF01, 0x7800, SK_EOL}},
      {"10 LDISP PAGE,X", {SK_OUT_PAGE, SK_COMMA, SK_NVAL, S, SK_EOL}},
      // READ LABEL: the volume closed by TO, or a bare TO; the target a reference
      {"10 READ LABEL TO V$", {SK_TO, SK_SVAR_REF, S, SK_EOL}},
      {"10 READ LABEL ON S$ TO V$", {SK_ON, SK_SVAR, S, SK_TO, SK_SVAR_REF, S, SK_EOL}},
      {"10 READ LABEL TO L$(*)", {SK_TO, SK_SARRAY, S, SK_EOL}},
      // READ # references after the ";", PRINT # with END
      {"10 READ #1,2;A,B$", {SK_NVAL, S, SK_COMMA, SK_NVAL, S, SK_SEMI, SK_NVAR_REF, S, SK_COMMA, SK_SVAR_REF, S, SK_EOL}},
      {"10 PRINT #1;A,END", {SK_NVAL, S, SK_SEMI, SK_NVAL, S, SK_COMMA, SK_END, SK_EOL}},
      {"10 PRINT #1", {SK_NVAL, S, SK_EOL}},
      // status and wait variables are references
      {"10 ASSIGN #1 TO \"F\",S;UPDATE",
       {SK_NVAL, S, SK_TO, SK_STRLIT, 0xFF01, 0x4600, SK_COMMA, SK_NVAR_REF, S, SK_SEMI, SK_OM_UPDATE, SK_EOL}},
      {"10 LOCK #1,W", {SK_NVAL, S, SK_COMMA, SK_NVAR_REF, S, SK_EOL}},
      // a prompt is a value, the variables references
      {"10 INPUT \"N\";A", {SK_STRLIT, 0xFF01, 0x4E00, SK_SEMI, SK_NVAR_REF, S, SK_EOL}},
      {"10 INPUT A$,B", {SK_SVAR_REF, S, SK_COMMA, SK_NVAR_REF, S, SK_EOL}},
      // line operands behind the marker 0x0907
      {"10 GET \"F\",100,Go", {SK_STRLIT, 0xFF01, 0x4600, SK_LINE_MARK, S, SK_LINE_MARK, S}},
      {"10 SAVE \"F\"", {SK_STRLIT, 0xFF01, 0x4600, SK_EOL}},
      {"10 LOAD \"F\",P$,Go", {SK_STRLIT, 0xFF01, 0x4600, SK_COMMA, SK_SVAR, S, SK_LINE_MARK, S}},
      // CURSOR positions
      {"10 CURSOR (1,2),IV 3", {SK_NVAL, S, SK_COMMA, SK_NVAL, S, SK_RPAREN, SK_COMMA, SK_DSP_IV, S, SK_EOL}},
      {"10 CURSOR (,2),(3,),(4)",
       {SK_COMMA, SK_NVAL, S, SK_RPAREN, SK_COMMA, SK_NVAL, S, SK_COMMA, SK_RPAREN, SK_COMMA, SK_NVAL, S, SK_RPAREN, SK_EOL}},
      // external libraries: the library is a SUB-name symbol
      {"10 CALL DLL Lib,\"F\",A", {S, 2, SK_STRLIT, 0xFF01, 0x4600, SK_COMMA, SK_NVAR_BYREF, S, SK_EOL}},
      {"10 DEL DLL Lib", {S}},
      {"10 LOAD DLL Lib,100", {S, SK_NVAL, S, SK_EOL}},
      // use lists: references, SKP n, X n, each with its delimiter
      {"10 IN DATA SET S$ IN COM USE A,SKP 2,X 8",
       {SK_SVAR, S, SK_DS_IN_COM, SK_DS_USE, SK_NVAR_REF, S, SK_COMMA, SK_DS_SKP, 2, SK_COMMA, SK_USE_X, 8, SK_EOL}},
      {"10 IN DATA SET S$ FREE", {SK_SVAR, S, SK_DS_FREE}},
      // a string variable as the image of PRINT USING
      {"10 PRINT USING F$;A", {SK_SVAR, S, SK_SEMI, SK_NVAL, S, SK_EOL}},
      // whole user-type variables: STRUCT assignment of two symbols, references
      // and values; a member's base and a user-type array are instances (kind 8)
      {"10 STRUCT P=STRUCT Q", {SK_STRUCT_ASSIGN, S, S, SK_EOL}},
      {"10 PRINT STRUCT P", {SK_STRUCT_VAL, S, SK_EOL}},
      {"10 CALL Sub(STRUCT P)", {S, 1, SK_STRUCT_REF, S, SK_EOL}},
      {"10 A=Q(1).X", {SK_UELEM, S, 1, S, SK_MEMBER, tmp_word(0), S, SK_NASSIGN, S, tmp_word(1), SK_EOL}},
      // dialog statements: the status after ";" and the variables are references
      {"10 DLG GET \"a\",V$;S", {SK_STRLIT, 0xFF01, 0x6100, SK_COMMA, SK_SVAR_REF, S, SK_SEMI, SK_NVAR_REF, S, SK_EOL}},
      // LIST from;count
      {"LIST 100;20", {3, 100, 20}},
      // CASE: numbers as bare words while none of them can be taken for a
      // literal head or a word of the list; otherwise all as constants
      {"10 CASE -300,5 TO 7,<0,>-257,\"A\"", {5, 0xFED4, 5, SK_TO, 7, SK_NLT, 0, SK_NGT, 0xFEFF, 0xFF01, 0x4100}},
      {"10 CASE -1", {SK_NVAL, 1, S}},
      {"10 CASE \"A\",<-256,2 TO 2085", {SK_NVAL, 3, 0xFF01, 0x4100, SK_NLT, S, S, SK_TO, S}},
      {"10 CASE 2174", {SK_NVAL, 1, S}},
      // DLG CALL of a name or path in a string variable: the arguments follow it
      {"10 DLG CALL FUNCTION N$(A)", {SK_DLGC_FUNCTION, SK_SVAR, S, SK_DIM_OPEN, SK_NVAL, S, SK_RPAREN, SK_EOL}},
      {"10 DLG CALL METHOD N$,P$(A$,B),R$",
       {SK_DLGC_METHOD, SK_SVAR, S, SK_COMMA, SK_SVAR, S, SK_DIM_OPEN, SK_SVAR, S, SK_COMMA, SK_NVAL, S, SK_RPAREN,
        SK_COMMA, SK_SVAR_REF, S, SK_EOL}},
  };
  for (const FormCase &f : forms) {
    TestSegment s;
    std::string err;
    bool typed = f.text[0] < '0' || f.text[0] > '9';
    auto w = s.compile(f.text, &err, typed ? PM_TYPED : PM_TEXT);
    ASSERT_FALSE(w.empty()) << f.text << ": " << err;
    size_t at = stmt_index(w.data()) + 1;
    if (w[at - 1] == 0x0932) ++at;
    std::vector<uint16_t> got(w.begin() + long(at), w.end());
    ASSERT_EQ(got.size(), f.operands.size()) << f.text << " " << testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i) {
      if (f.operands[i] == S) EXPECT_TRUE(is_symtab_id(got[i]) && !is_literal_head(got[i])) << f.text << " word " << i;
      else EXPECT_EQ(got[i], f.operands[i]) << f.text << " word " << i;
    }
  }
  // The library of CALL DLL is a SUB name, like the name of CALL.
  TestSegment s;
  auto w = s.compile("10 CALL DLL Lib");
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(s.symtab[1] & 0xFE00, 0x1E00);
  // The declared instance and a member access share the user-type symbol.
  TestSegment u;
  u.compile("10 DIM P AS Point");
  size_t n = u.symtab.size();
  ASSERT_FALSE(u.compile("20 P.X=1").empty());
  ASSERT_FALSE(u.compile("30 STRUCT P=STRUCT P").empty());
  EXPECT_EQ(u.symtab[1] >> 12, 8);
  EXPECT_EQ(u.symtab.size(), n + 3 + 6);  // only the member name X and the constant 1
}

// A CASE list stored with constants keeps each value in its own constant
// entry, and the listing shows the values typed.
TEST(Parser, CaseConstantsHoldTheValues) {
  TestSegment s;
  auto w = s.compile("10 CASE -1,-256 TO 2182,<0");
  ASSERT_EQ(w.size(), 11u) << testing::PrintToString(w);
  EXPECT_EQ(w[3], SK_NVAL);
  EXPECT_EQ(w[4], 3);
  const int32_t want[] = {-1, -256, 2182, 0};
  const size_t at[] = {5, 6, 8, 10};
  for (int i = 0; i < 4; ++i) {
    uint16_t id = w[at[i]];
    ASSERT_TRUE(is_symtab_id(id) && !is_literal_head(id)) << i;
    const uint16_t *e = s.symtab.data() + symtab_offset(id);
    EXPECT_EQ(e[1], INFO_NUMBER) << i;
    DECNUM d;
    sym_get_number(e + 2, &d);
    int32_t v = 0;
    EXPECT_EQ(math_to_long(&d, &v), 0);
    EXPECT_EQ(v, want[i]) << i;
  }
  EXPECT_EQ(s.list(w), "10 CASE -1,-256 TO 2182,<0");
  // 32768 is no integer constant; -32768 neither
  std::string err;
  EXPECT_TRUE(s.compile("10 CASE 32768", &err).empty());
  EXPECT_TRUE(s.compile("10 CASE -32768", &err).empty());
}

TEST(Parser, TooComplex) {
  TestSegment s;
  std::string e = "10 A=1";
  for (int i = 0; i < 40; ++i) e += "+1";
  std::string err;
  EXPECT_TRUE(s.compile(e, &err).empty());
  EXPECT_EQ(err, "EXPRESSION TOO COMPLEX");
}

TEST(Scanner, SpaceConventions) {
  TestSegment s;
  std::string err;
  // Space-independent: PRINTTotal is PRINT followed by the name Total.
  auto w = s.compile("10 PRINTTotal", &err);
  ASSERT_FALSE(w.empty()) << err;
  EXPECT_EQ(w[2], TK_PRINT);
  EXPECT_EQ(s.list(w), "10 PRINT Total");
  // Space-dependent: printx = 1 assigns to Printx.
  w = s.compile("10 printx = 1", &err, PM_TEXT, true);
  ASSERT_FALSE(w.empty()) << err;
  EXPECT_EQ(w[2], TK_IMPLIED_LET);
  EXPECT_EQ(s.list(w), "10 Printx=1");
  // Keywords in lower case, blanks separating words.
  w = s.compile("10 print x; y", &err, PM_TEXT, true);
  ASSERT_FALSE(w.empty()) << err;
  EXPECT_EQ(s.list(w), "10 PRINT X;Y");
  // A name of 16 characters is refused; A_1b is kept as typed.
  EXPECT_TRUE(s.compile("10 Abcdefghijklmnop=1", &err).empty());
  w = s.compile("10 A_1b=2", &err);
  EXPECT_EQ(s.list(w), "10 A_1b=2");
  // ** and ^ are the same operator.
  EXPECT_EQ(s.compile("10 A=B**2"), s.compile("10 A=B^2"));
}

}  // namespace
