// Typed lines against their canonical listing, and the round trip: every
// line compiles, lists to canonical text and compiles again to the same
// words.
#include <gtest/gtest.h>

#include "parse_support.h"

namespace {

// Compiles lines of BASIC into words, lists the words back as text and checks both directions
// against each other. A table of hand-picked pairs fixes the canonical spelling, while the other
// tests build their lines from the interpreter's own keyword, option and function tables, so an
// added row is tried without being named here. Two helpers supply operands for those generated
// lines, chosen by statement layout or function class. Each line gets a new TestSegment, and its
// repeated compiles share that segment, so the word sequences compared come from the same state.
struct Case {
  const char *typed;
  // Must itself be a fixed point: it has to compile to the same words as the typed form, and those
  // words list as this text.
  const char *listed;
};

const Case listing_cases[] = {
    {"10 PRINT A", "10 PRINT A"},
    {"10   PRINT A", "10   PRINT A"},
    {"10 PRINT A + B * C", "10 PRINT A+B*C"},
    {"10 A=A+(B*C)", "10 A=A+B*C"},
    {"10 A=(A+B)*C", "10 A=(A+B)*C"},
    {"10 A=A-(B-C)", "10 A=A-(B-C)"},
    {"10 A=(A-B)-C", "10 A=A-B-C"},
    {"10 A=(A=B)=C", "10 A=(A=B)=C"},
    {"10 A=NOT A AND B", "10 A=NOT A AND B"},
    {"10 A=-(A^B)", "10 A=-A^B"},
    {"10 A=1000000", "10 A=1E6"},
    {"10 A=100000", "10 A=100000"},
    {"10 A=0.00001", "10 A=0.00001"},
    {"10 A=0.000001", "10 A=1E-6"},
    {"10 A=1.5", "10 A=1.5"},
    {"10 A=1 2 3", "10 A=123"},
    {"10 Start: PRINT 1", "10 Start: PRINT 1"}, {"10 Start:PRINT 1", "10 Start:PRINT 1"},
    {"10 PRINT A ! total", "10 PRINT A ! total"},
    {"10 A$=\"AB\"&B$", "10 A$=\"AB\"&B$"},
    {"10 PRINT A;B,C;", "10 PRINT A;B,C;"},
    {"10 GOTO 100", "10 GOTO 100"},
    {"10 IF A>1 THEN 100", "10 IF A>1 THEN 100"},
    {"10 IF A>1 THEN PRINT A", "10 IF A>1 THEN PRINT A"},
    {"10 IF A>1 THEN", "10 IF A>1 THEN"},
    {"10 FOR I=1 TO 10 STEP 2", "10 FOR I=1 TO 10 STEP 2"},
    {"10 NEXT I", "10 NEXT I"},
    {"10 DIM A(10),B$(5)[20],C(1:5,0:3)", "10 DIM A(10),B$(5)[20],C(1:5,0:3)"},
    {"10 REM hello there", "10 REM hello there"},
    {"10 ! just a comment", "10 ! just a comment"},
    {"10 DATA 1, \"a!b\", 3", "10 DATA 1, \"a!b\", 3"},
    {"10 A(I,J)=B(J)+1", "10 A(I,J)=B(J)+1"},
    {"10 A$[2,3]=B$[1;2]", "10 A$[2,3]=B$[1;2]"},
    {"10 PRINT LEN(A$),ABS(-X),MAX(1,2,3)", "10 PRINT LEN(A$),ABS(-X),MAX(1,2,3)"},
    {"10 PRINT DATE$,DATE$(\"%Y\")", "10 PRINT DATE$,DATE$(\"%Y\")"},
    {"10 ON X GOTO 100,200", "10 ON X GOTO 100,200"},
    {"10 ON KEY #1 GOSUB 100", "10 ON KEY #1 GOSUB 100"},
    {"10 ON ERROR GOTO 100", "10 ON ERROR GOTO 100"},
    {"10 CALL Sub(A,B$,C+1)", "10 CALL Sub(A,B$,C+1)"},
    {"10 SUB Sub(A,B$)", "10 SUB Sub(A,B$)"},
    {"10 DEF FNArea(X)=X*X", "10 DEF FNArea(X)=X*X"},
    {"10 Y=FNArea(2)+1", "10 Y=FNArea(2)+1"},
    {"10 PRINT USING 20;A", "10 PRINT USING 20;A"},
    {"10 INPUT A,B$", "10 INPUT A,B$"},
    {"10 READ A(1),B$", "10 READ A(1),B$"},
    {"10 LIST 10,20", "10 LIST 10,20"},
    {"10 TRACE 100,200", "10 TRACE 100,200"},
    {"10 SELECT X", "10 SELECT X"},
    {"10 CASE 1,<0,5 TO 9", "10 CASE 1,<0,5 TO 9"},
    // values whose bare word is a literal head or a word of the list itself
    {"10 CASE -1,-256 TO -257,< -1,>-256,\"\",0", "10 CASE -1,-256 TO -257,<-1,>-256,\"\",0"},
    {"10 CASE 1,2085,2174 TO 2182,32767,-32767", "10 CASE 1,2085,2174 TO 2182,32767,-32767"},
    {"10 CASE -257,-300 TO 0,\"-1\"", "10 CASE -257,-300 TO 0,\"-1\""},
    {"10 WHILE A<10", "10 WHILE A<10"},
    {"10 BEEP", "10 BEEP"},
    {"10 DBGET (Db$,Set$,1,S(*),A$)", "10 DBGET (Db$,Set$,1,S(*),A$)"},
    {"10 DBCREATE (Db$;\"maint\",\"A, B\",X)", "10 DBCREATE (Db$;\"maint\",\"A, B\",X)"},
    {"10 DBERASE (Db$;W$,R(2),\"2\")", "10 DBERASE (Db$;W$,R(2),\"2\")"},
    {"10 DBPURGE (Db$)", "10 DBPURGE (Db$)"},
    {"10 PRINT #1;A,B", "10 PRINT #1;A,B"},
    {"10 CREATE \"F\",10;DATA", "10 CREATE \"F\",10;DATA"},
    {"10 PRINTER IS 9,WIDTH 80", "10 PRINTER IS 9,WIDTH 80"},
    {"10 PRINT TAB(5);A", "10 PRINT TAB(5);A"},
    {"10 RESTORE 100", "10 RESTORE 100"},
    {"10 RESTORE", "10 RESTORE"},
    {"10 MAT A=B", "10 MAT A=B"},
    {"10 NEW P AS Point,Q=P", "10 NEW P AS Point,Q=P"},
    {"10 TRACE PAUSE 100,3", "10 TRACE PAUSE 100,3"},
    {"10 TRACE PAUSE 100", "10 TRACE PAUSE 100"},
    {"10 TRACE PAUSE", "10 TRACE PAUSE"},
    {"10 MAT A=(10)-B", "10 MAT A=(10)-B"},
    {"10 MAT A=B/(2)", "10 MAT A=B/(2)"},
    {"10 MAT A=B<C", "10 MAT A=B<C"},
    {"10 MAT A=B*C", "10 MAT A=B*C"},
    {"10 MAT A$=ZER", "10 MAT A$=ZER"},
    {"10 MAT V=CSUM(M)", "10 MAT V=CSUM(M)"},
    {"10 MAT A=(X+1)", "10 MAT A=(X+1)"},
    {"10 MAT A=SQR(B)", "10 MAT A=SQR(B)"},
    {"10 ASSIGN #1 TO \"File\",S;UPDATE", "10 ASSIGN #1 TO \"File\",S;UPDATE"},
    {"10 ASSIGN #2 TO *", "10 ASSIGN #2 TO *"},
    {"10 ASSIGN \"F\" TO #3,S", "10 ASSIGN \"F\" TO #3,S"},
    {"10 ASSIGN * TO #3", "10 ASSIGN * TO #3"},
    {"10 RESTORE ! again", "10 RESTORE ! again"},
    {"10 REDIM A(5),B$(1:3,N)", "10 REDIM A(5),B$(1:3,N)"},
    {"10 RETURN", "10 RETURN"},
    {"10 COM INTEGER A,B,REAL C,#3", "10 COM INTEGER A,B,REAL C,#3"},
    {"10 PRINT , A ;; B", "10 PRINT ,A;;B"},
    {"10 DISP A,,", "10 DISP A,,"},
    {"10 DISP TAB(3);\"x\";SPA(2);LIN(1),PAGE", "10 DISP TAB(3);\"x\";SPA(2);LIN(1),PAGE"},
    {"10 LDISP TAB( N+1 ) ; X", "10 LDISP TAB(N+1);X"},
    {"10 READ LABEL TO V$", "10 READ LABEL TO V$"},
    {"10 READ LABEL ON \",WORK\" TO V$[1,4]", "10 READ LABEL ON \",WORK\" TO V$[1,4]"},
    {"10 READ LABEL ON S$&\"X\" TO L$(*) ! names", "10 READ LABEL ON S$&\"X\" TO L$(*) ! names"},
    {"10 READ LABEL TO L$(2)", "10 READ LABEL TO L$(2)"},
    {"10 IMAGE 3( DD.DD , 2X ) , \"x\"", "10 IMAGE 3( DD.DD , 2X ) , \"x\""},
    {"10 IMAGE K   ! compact", "10 IMAGE K   ! compact"},
    {"10 DATA 1,2  ! two", "10 DATA 1,2  ! two"},
    {"10 READ # 1 , 2 ; A , B$", "10 READ #1,2;A,B$"},
    {"10 PRINT #1;A,\"x\",END", "10 PRINT #1;A,\"x\",END"},
    {"10 ASSIGN #1 TO \"F\",S,\"pw\";UPDATE,EXCLUSIVE", "10 ASSIGN #1 TO \"F\",S,\"pw\";UPDATE,EXCLUSIVE"},
    {"10 ASSIGN \"F\" TO #2,S", "10 ASSIGN \"F\" TO #2,S"},
    {"10 LOCK #1, W", "10 LOCK #1,W"},
    {"10 INPUT \"Name\", N$, A(2)", "10 INPUT \"Name\",N$,A(2)"},
    {"10 LINPUT \"x\";L$", "10 LINPUT \"x\";L$"},
    {"10 EDIT E$[1,5]", "10 EDIT E$[1,5]"},
    {"10 GET \"Prog\" , 100 , Start", "10 GET \"Prog\",100,Start"},
    {"10 MERGE F$&\".B\"", "10 MERGE F$&\".B\""},
    {"10 SAVE \"F\",10,20", "10 SAVE \"F\",10,20"},
    {"10 LOAD \"P\",\"pw\",Start", "10 LOAD \"P\",\"pw\",Start"},
    {"10 LOAD \"P\",100", "10 LOAD \"P\",100"},
    {"10 CURSOR ( 5 , 10 ) , IV 3 , ( , 2 ) , ( 7 ) , ( 4 , )", "10 CURSOR (5,10),IV 3,(,2),(7),(4,)"},
    {"10 CURSOR PALL,IF*,UL (N+1)", "10 CURSOR PALL,IF*,UL (N+1)"},
    {"10 CURSOR IF# 1,OF# N,CF# (N+2),(3,4)", "10 CURSOR IF# 1,OF# N,CF# (N+2),(3,4)"},
    {"10 DISP IF# 2;OF# 1,\"x\";CF# 3", "10 DISP IF# 2;OF# 1,\"x\";CF# 3"},
    {"10 DISP OF# I;X,TAB(3);\"y\"", "10 DISP OF# I;X,TAB(3);\"y\""},
    {"10 STORE FORM \"Scr\",D(*)", "10 STORE FORM \"Scr\",D(*)"},
    {"10 LOAD FORM F$&\"2\",D(*)", "10 LOAD FORM F$&\"2\",D(*)"},
    {"10 GET FORM \"Scr\"", "10 GET FORM \"Scr\""},
    {"10 N=TFNUM", "10 N=TFNUM"},
    {"10 CALL DLL Lib,\"RunSrv\",A$,N,M(*)", "10 CALL DLL Lib,\"RunSrv\",A$,N,M(*)"},
    {"10 LOAD DLL Lib,4096", "10 LOAD DLL Lib,4096"},
    {"10 DEL DLL Lib", "10 DEL DLL Lib"},
    {"10 TRACE VARIABLES A,B,C$,D,E", "10 TRACE VARIABLES A,B,C$,D,E"},
    {"10 PRINT USING F$;A,B", "10 PRINT USING F$;A,B"},
    {"10 STRUCT P = STRUCT Q", "10 STRUCT P=STRUCT Q"},
    {"10 DLG LOAD F$ ; Status", "10 DLG LOAD F$;Status"},
    {"10 DLG GET \"List.items\",L$(*);S", "10 DLG GET \"List.items\",L$(*);S"},
    {"10 DLG DO \"main\",Ev,Obj$", "10 DLG DO \"main\",Ev,Obj$"},
    {"10 CALL Sub(STRUCT P,A)", "10 CALL Sub(STRUCT P,A)"},
    {"10 Y=FNF(STRUCT P)", "10 Y=FNF(STRUCT P)"},
    {"10 PRINT STRUCT P", "10 PRINT STRUCT P"},
    {"10 IF STRUCT Q IS A Point THEN 100", "10 IF Q IS A Point THEN 100"},
    {"10 A=Q.X+Q(2).Y", "10 A=Q.X+Q(2).Y"},
    // array members, elements of arrays of instances, user-type and
    // file-number parameters
    {"10 D.Tab(2)=D.Tab(1,K)+X(2).V(3)", "10 D.Tab(2)=D.Tab(1,K)+X(2).V(3)"},
    {"10 D.N$(2)[1,3]=X(1).N$(2)", "10 D.N$(2)[1,3]=X(1).N$(2)"},
    {"10 CALL Sub(D.Tab(*),D.Id,D)", "10 CALL Sub(D.Tab(*),D.Id,STRUCT D)"},
    {"10 Y=FNF(D.Tab(*),D.Id,D)", "10 Y=FNF(D.Tab(*),D.Id,STRUCT D)"},
    {"10 T$=TYPEOF$(X(2))&TYPEOF$(D)", "10 T$=TYPEOF$(X(2))&TYPEOF$(D)"},
    {"10 IF X(I+1) IS A Point THEN 100", "10 IF X(I+1) IS A Point THEN 100"},
    {"10 SUB Sub(#1,STRUCT P,Q(*) AS Point,INTEGER K,#2)", "10 SUB Sub(#1,STRUCT P,Q(*) AS Point,INTEGER K,#2)"},
    {"10 DEF FNF(#2,A) = A+1", "10 DEF FNF(#2,A)=A+1"},
    {"10 IN DATA SET Set$ USE A , SKP 2 , X 10 , C(*)", "10 IN DATA SET Set$ USE A,SKP 2,X 10,C(*)"},
    {"10 IN DATA SET Set$ USE X5", "10 IN DATA SET Set$ USE X 5"},
    {"10 IN DATA SET \"Parts\" IN COM DIM ALL", "10 IN DATA SET \"Parts\" IN COM DIM ALL"},
    {"10 IN DATA SET S$ FREE", "10 IN DATA SET S$ FREE"},
    {"10 IN DATA SET S$ USE REMOTE LISTS 100,Lists", "10 IN DATA SET S$ USE REMOTE LISTS 100,Lists"},
    {"10 IN DATA SET S$ DEFINE TYPE Part EXTENDS Base", "10 IN DATA SET S$ DEFINE TYPE Part EXTENDS Base"},
    {"10 IN DATA SET LIST A,SKP 1,B$", "10 IN DATA SET LIST A,SKP 1,B$"},
    // work files: paths, LINK variables, DES
    {"10 WORKFILE IS #3;\"ORDERS\" ( 2 ) , \"CUSTOMERS\" LINK C$", "10 WORKFILE IS #3;\"ORDERS\"(2),\"CUSTOMERS\" LINK C$"},
    {"10 WORKFILE IS #N+1;S$,\"X\"(P+1),3 LINK A(2)", "10 WORKFILE IS #N+1;S$,\"X\"(P+1),3 LINK A(2)"},
    {"10 WORKFILE IS #3", "10 WORKFILE IS #3"},
    {"10 SORT BY A DES , B$,C(2) DES", "10 SORT BY A DES,B$,C(2) DES"},
    {"10 QFIND \"BY-CITY\",\"IN\",\"A\",\"B\";Qty>2", "10 QFIND \"BY-CITY\",\"IN\",\"A\",\"B\";Qty>2"},
    // DLG CALL: up to eight arguments in parentheses, a result, a status.
    {"10 DLG CALL FUNCTION \"Sum\"(1,2,A$)", "10 DLG CALL FUNCTION \"Sum\"(1,2,A$)"},
    {"10 DLG CALL FUNCTION F$,R$", "10 DLG CALL FUNCTION F$,R$"},
    {"10 DLG CALL FUNCTION \"F\";S", "10 DLG CALL FUNCTION \"F\";S"},
    {"10 DLG CALL FUNCTION \"F\"(X);S", "10 DLG CALL FUNCTION \"F\"(X);S"},
    {"10 DLG CALL RULE \"R\",\"main.ok\"", "10 DLG CALL RULE \"R\",\"main.ok\""},
    {"10 DLG CALL METHOD \"M\",\"a.b\"(1,2,3,4,5,6,7,8),R$;S", "10 DLG CALL METHOD \"M\",\"a.b\"(1,2,3,4,5,6,7,8),R$;S"},
    {"10 DLG CALL RULE \"R\",P$,N;S", "10 DLG CALL RULE \"R\",P$,N;S"},
    // a string variable as the name or path, its arguments after it; an
    // array element there lists in parentheses
    {"10 DLG CALL FUNCTION N$(A)", "10 DLG CALL FUNCTION N$(A)"},
    {"10 DLG CALL FUNCTION N$(A,\"x\"),R$;S", "10 DLG CALL FUNCTION N$(A,\"x\"),R$;S"},
    {"10 DLG CALL METHOD N$,P$(A$,B),R$", "10 DLG CALL METHOD N$,P$(A$,B),R$"},
    {"10 DLG CALL RULE N$(1),P$(2)", "10 DLG CALL RULE N$(1),P$(2)"},
    {"10 DLG CALL FUNCTION (N$(I))", "10 DLG CALL FUNCTION (N$(I))"},
    {"10 DLG CALL FUNCTION (N$(I))(A),R$", "10 DLG CALL FUNCTION (N$(I))(A),R$"},
    {"10 DLG CALL FUNCTION (N$(1)&M$)(A)", "10 DLG CALL FUNCTION (N$(1)&M$)(A)"},
    {"10 DLG CALL FUNCTION M$&N$(1)", "10 DLG CALL FUNCTION M$&N$(1)"},
    {"10 DLG CALL METHOD \"M\",(P$(1))(2)", "10 DLG CALL METHOD \"M\",(P$(1))(2)"},
};

// Comparing the words as well as the text shows that what the listing drops carried no meaning.
// For "10 A=A+(B*C)" the listing is "10 A=A+B*C", and compiling that must give the very words of
// the typed line, so no trace of the parentheses may remain in them.
TEST(Listing, TypedLinesListCanonically) {
  for (const Case &c : listing_cases) {
    // Created inside the loop so that names one case leaves in the segment cannot affect the next;
    // the table uses D as a plain variable in one line and as an instance with members in another.
    TestSegment s;
    std::string err;
    auto w = s.compile(c.typed, &err);
    // An empty result means the line was refused. The ASSERT leaves the whole test, so the cases
    // after a refused line are not tried, whereas a wrong listing is only recorded and the loop
    // goes on.
    ASSERT_FALSE(w.empty()) << c.typed << ": " << err << " at " << s.last_error_pos;
    EXPECT_EQ(s.list(w), c.listed) << c.typed << " words " << testing::PrintToString(w);
    auto again = s.compile(c.listed, &err);
    ASSERT_FALSE(again.empty()) << c.listed << ": " << err;
    EXPECT_EQ(again, w) << c.listed;
  }
}

// Every option word of the file statements enters and lists back: the file
// types after CREATE, XPURGE and the ASSIGN family, the open modes after
// the ASSIGN family; a name before the ";" may begin with a type word.
TEST(Listing, FileOptionWords) {
  std::vector<std::string> lines;
  // Collects the texts of one option table, stopping at the first row with a zero token or an
  // empty text, so a row placed after such an end would go untested.
  auto words = [](int table) {
    std::vector<std::string> v;
    for (const SecondaryKeywordRow *r = skeywd_table(table); r->token && r->text[0]; ++r) v.push_back(r->text);
    return v;
  };
  // These words are tried after both CREATE and XPURGE, so a word added to table 6 must be
  // accepted by both statements, and by the ASSIGN family further down.
  for (const std::string &t : words(6)) {
    lines.push_back("10 CREATE \"F\",1;" + t);
    lines.push_back("10 XPURGE \"F\";" + t);
  }
  // Starts as a copy of table 6 and then takes the words of table 7, because the ASSIGN family
  // accepts both kinds after the semicolon.
  std::vector<std::string> options = words(6);
  for (const std::string &m : words(7)) options.push_back(m);
  for (const std::string &o : options) {
    // The three lines put the option in each place it can have: alone, before another option and
    // after one. With the two lines per file type above and the three fixed lines below, n file
    // types and m open modes give 2n + 3(n+m) + 3 lines.
    lines.push_back("10 ASSIGN #1 TO \"F\";" + o);
    lines.push_back("10 ASSIGN \"F\" TO #2,S;" + o + ",READONLY");
    lines.push_back("10 XASSIGN #3 TO \"F\",S,\"pw\";UPDATE," + o);
  }
  lines.push_back("10 ASSIGN #1 TO \"PLAIN\";OTHR,READONLY");
  // Data$ and Prog$ begin with the letters of DATA and PROG. They must be read as variables before
  // the semicolon, while the same word after it is an option.
  lines.push_back("10 ASSIGN #1 TO Data$;DATA");
  lines.push_back("10 ASSIGN Prog$ TO #1;PROG,UPDATE");
  // The lines are written in canonical form already, so the typed text serves as the expected
  // listing too and no second column is needed.
  for (const std::string &typed : lines) {
    TestSegment s;
    std::string err;
    auto w = s.compile(typed, &err);
    ASSERT_FALSE(w.empty()) << typed << ": " << err << " at " << s.last_error_pos;
    EXPECT_EQ(s.list(w), typed);
    // Compiling the typed text again stands for compiling the listing, since the check before it
    // requires the two to be equal.
    EXPECT_EQ(s.compile(typed, &err), w) << typed;
  }
}

}  // namespace

namespace {

// A sample of operands for each statement layout.
std::string sample_operands(const KeywordRow *r) {
  // The caller puts the row text directly in front of the returned string, so any blank needed
  // between them must come from one of the two. The tests for single tokens run before the switch
  // and therefore override the sample of the layout those rows belong to.
  std::string t = r->text;
  // Tells whether a separating blank is still needed. An empty row text counts as ending in a
  // blank, so its operands start the statement without an extra one.
  char last = t.empty() ? ' ' : t.back();
  StmtLayout lay = stmt_layout(r->token);
  // Statements whose first operand must be followed by a second part.
  if (r->token == TK_RENAME) return "A$ TO B$";
  if (r->token == TK_CREATE || r->token == TK_FCREATE) return "A$,10";
  // Statements that read a fixed set of operands.
  if (r->token == TK_PACK_USING || r->token == TK_UNPACK_USING) return "100;A$";
  if (r->token == TK_CATGETMSG) return "1,2;M$";
  if (r->token == TK_POPUP_BOX) return "A$,B";
  if (r->token == TK_DLG_NEW || r->token == TK_DLG_SET || r->token == TK_DLG_GET) return "\"A\",B$";
  // Where a case looks at the token as well, rows share a layout but do not take the same
  // operands. The strings must be in canonical form, because EveryLayout compares the listing with
  // the typed line character for character.
  switch (lay.layout) {
    case L_NONE: return "";
    // A sample that starts with a blank supplies the separator itself, so it suits row texts that
    // do not end in one.
    case L_COMMENT: return " some text";
    case L_DATA: return " 1,\"two\",3";
    case L_DECL: return r->token == TK_COM ? "A,B$" : "A(5),B";
    case L_OPTION_BASE: return "1";
    case L_LET: return r->token == TK_IMPLIED_LET ? "A=B+1" : "A=1";
    case L_FOR: return "I=1 TO 10";
    case L_NEXT: return "I";
    case L_IF: return "A>1 THEN 100";
    case L_LREF: return "100";
    // The same operand with or without its own blank: a row text ending in a blank takes "100",
    // another takes " 100", and both give exactly one blank in the line.
    case L_OPT_LREF: return last == ' ' ? "100" : " 100";
    case L_LREF_LIST: return "100,200";
    case L_NUM_LIST: return last == ' ' ? "10,10" : " 10,10";
    case L_LIST: return " 10,20";
    case L_ON: return "X GOTO 10,20";
    case L_BRANCH:
      // A text ending in # needs a number straight after it, which gives the shape of ON KEY #1
      // GOSUB 100. One ending in a blank gets a value before GOTO, and the remaining ones go
      // straight to the branch, as ON ERROR GOTO 100 does.
      if (last == '#') return "1 GOSUB 100";
      if (last == ' ') return "500 GOTO 100";
      return " GOTO 100";
    case L_CALL: return "Sub(A,1)";
    case L_SUB: return r->token == TK_DEF_FN ? "Xy(A)=A+1" : "Sub(A,B$)";
    case L_RETURN: return "A";
    case L_RESTORE: return "100";
    case L_MAT: return "A=B+C";
    case L_NEW: return "P AS Point";
    case L_TRACE_PAUSE: return "100,2";
    case L_ASSIGN_NO: return "1 TO \"F\"";
    case L_ASSIGN_TO: return "\"F\" TO #1";
    case L_REDIM: return "A(2:5),B(3)";
    case L_DB: return "(Db$,1,S(*))";
    case L_USING: return "100;A,B";
    case L_COND: return "A<1";
    case L_CASE: return "1,3 TO 5";
    case L_TYPE: return "Point";
    case L_DEL_SUB: return "Sub";
    case L_TRACE_VARS: return "A,B$";
    case L_PRINT: return ",A;B,,C$;";
    case L_IMAGE: return " 3(DD.DD,X),\"x\",5A";
    // END is given only to PRINT #; the other rows of this layout get the same record position and
    // items without it.
    case L_FILE_IO: return r->token == TK_PRINT_HASH ? "1,2;A,B$,END" : "1,2;A,B$";
    case L_ITEM_REF: return "1,S";
    case L_NAME_LREFS: return r->token == TK_LOAD ? "\"P\",\"pw\",100" : "\"F\",100,Start";
    case L_INPUT: return "\"Name\";A$";
    case L_CURSOR: return "(1,2),IV 5,(,3)";
    case L_DLL_CALL: return "Lib,\"Fn\",A,B$";
    case L_DLL_LOAD: return "Lib,\"x\",1000";
    case L_SUBNAME: return "Lib";
    // The blank in "X 8" matters: X8 would compile but list as X 8, as the X5 pair in
    // listing_cases shows, and the comparison with the typed line would fail.
    case L_DATASET: return "S$ IN COM USE A,SKP 2,X 8,B$";
    case L_USE_LIST: return "A,SKP 1,B$(*)";
    case L_DLG: return "\"main\",V$;S";
    // Uses the optional parts together: a path, arguments in parentheses, a result after the comma
    // and a status after the semicolon.
    case L_DLG_CALL: return "RULE \"f\",\"main.ok\"(1,A$),R;S";
    case L_READ_LABEL: return "ON \",WORK\" TO V$";
    case L_XPACK: return r->token == TK_XPACK ? "A$ FROM B,C$(*),7" : "A$ USING REMOTE LISTS 100,200";
    case L_REPORT:
      if (r->token == TK_BREAK) return "1 WHEN A CHANGES BY 2";
      if (last == ' ') return "A+1 WITH 2 LINES USING 100;A,B";
      return " WITH 2 LINES USING \"K\";A";
    case L_TOTALS: return "A,B*2";
    default: break;
  }
  // Reached by layouts without a case of their own, where the end of the row text decides. After #
  // come a number and an item, after = a plain value, and otherwise A, with a blank in front
  // unless the text already ends in one.
  if (last == '#') return "1;A";
  if (last == '=') return "80";
  if (last != ' ') return " A";
  return "A";
}

// Asks that the listing be stable, not that it equal the typed line: the listed text must compile
// to the same words and list as itself again. EveryLayout makes the stricter comparison with what
// was typed.
TEST(RoundTrip, EveryStatementRow) {
  int checked = 0;
  for (const KeywordRow *r = pkeywd_table(); r->token; ++r) {
    // The block form of IF needs a line that ends at THEN, which sample_operands does not build;
    // EveryLayout covers it with a line of its own.
    if (r->token == TK_EXT_PREFIX || r->token == TK_IF_BLOCK) continue;
    // Second forms are found only through their first form.
    if (r != pkeywd_table() && r->text[0] && std::string(r->text) == r[-1].text) continue;
    std::string line = std::string(r->text) + sample_operands(r);
    // Rows flagged as commands are compiled without a line number in PM_TYPED mode and must be
    // listed with LIST_NO_NUMBER. The mode and the flag have to stay paired in the calls below, or
    // the text compiled again would not have the form that was first typed.
    bool command = (r->flags & KF_COMMAND) != 0;
    std::string typed = command ? line : "10 " + line;
    TestSegment s;
    std::string err;
    auto w = s.compile(typed, &err, command ? PM_TYPED : PM_TEXT);
    // Unsupported keywords stay in the table and must be refused by name. The message carries the
    // keyword without trailing blanks, so those are cut from the row text before comparing. These
    // rows do not add to the count checked at the end.
    if (kf_unsupported(r->flags)) {
      std::string kw = r->text;
      while (!kw.empty() && kw.back() == ' ') kw.pop_back();
      EXPECT_EQ(err, kw + ": UNSUPPORTED KEYWORD") << typed;
      continue;
    }
    ASSERT_FALSE(w.empty()) << typed << ": " << err << " at " << s.last_error_pos;
    // The round trip alone would also pass if the line were taken for a different statement that
    // happens to list back well. This ties the compiled words to the row the line was built from.
    EXPECT_EQ(line_stmt_token(w.data()), r->token) << typed;
    std::string listed = s.list(w, command ? LIST_NO_NUMBER : 0);
    auto again = s.compile(listed, &err, command ? PM_TYPED : PM_TEXT);
    ASSERT_FALSE(again.empty()) << listed << ": " << err << " at " << s.last_error_pos;
    EXPECT_EQ(again, w) << typed << " -> " << listed;
    EXPECT_EQ(s.list(again, command ? LIST_NO_NUMBER : 0), listed);
    ++checked;
  }
  // Guards against a loop that passes because it met few rows, for instance when the table ends
  // early or the skips catch too much. At least 291 supported rows must get through, so removing
  // statements may mean lowering the bound.
  EXPECT_GT(checked, 290);
}

// The list of layouts walked: every layout is the form of some statement
// row, and each of its rows, with the layout's sample operands, parses,
// lists back as typed and parses again to the same words.
TEST(RoundTrip, EveryLayout) {
  keywords_init();  // the statement rows are found by token
  // Scans the whole statement table once per layout, so a layout that no row uses is noticed; a
  // single pass over the rows could not show that.
  for (int l = 0; l < LAYOUT_COUNT; ++l) {
    // Adds the layout's name to failures reported inside this pass, since the typed line alone
    // does not tell which layout was being walked.
    SCOPED_TRACE(layout_row(l).name);
    int rows = 0;
    for (const KeywordRow *r = pkeywd_table(); r->token; ++r) {
      // Unsupported rows are passed over before counting, so a layout used by unsupported rows
      // alone still fails the check for at least one row.
      if (r->token == TK_EXT_PREFIX || kf_unsupported(r->flags) || stmt_layout(r->token).layout != l) continue;
      // Skips a row whose text repeats that of the row just before it, so the forms of one keyword
      // must stay next to each other in the table. The first row is excluded because r[-1] would
      // lie before the table, and empty texts are not treated as repeats.
      if (r != pkeywd_table() && r->text[0] && std::string(r->text) == r[-1].text) continue;
      ++rows;
      bool command = (r->flags & KF_COMMAND) != 0;
      std::string line = std::string(r->text) + sample_operands(r);
      // Replaces the whole line, row text included: the block form has nothing after THEN, while
      // the IF sample ends in a line number.
      if (r->token == TK_IF_BLOCK) line = "IF A>1 THEN";
      std::string typed = command ? line : "10 " + line;
      TestSegment s;
      std::string err;
      auto w = s.compile(typed, &err, command ? PM_TYPED : PM_TEXT);
      ASSERT_FALSE(w.empty()) << typed << ": " << err << " at " << s.last_error_pos;
      // Fails if a sample holds anything the listing would change, such as a spare blank, so a
      // failure here can come from the sample as well as from the lister.
      EXPECT_EQ(s.list(w, command ? LIST_NO_NUMBER : 0), typed);
      EXPECT_EQ(s.compile(typed, &err, command ? PM_TYPED : PM_TEXT), w) << typed;
    }
    EXPECT_GT(rows, 0) << "a layout no statement has";
  }
}

// Builds a call that fits the function's class and reports through is_string whether its value is
// a string, judged by a trailing $ in the name. The caller needs this to choose the variable
// assigned to. The name must not be empty, since its last character is read.
std::string sample_call(const SecondaryKeywordRow *f, bool *is_string) {
  std::string t = f->text;
  *is_string = t.back() == '$';
  switch (f->cls) {
    case FC_NUM0: case FC_STR0: return t;
    case FC_NUM1: return t + "(2)";
    case FC_NUM1_STR: return t + "(2)";
    case FC_NUM2: return t + "(1,2)";
    case FC_STR1_NUM: case FC_STR1: return t + "(A$)";
    case FC_STR2_NUM: return t + "(A$,B$)";
    case FC_STRNUM_STR: return t + "(A$,2)";
    // Uses the form with an argument and the bare form in one expression, so both are compiled.
    // The plus sign suits numeric functions only; EveryFunction rebuilds the expression with &
    // when the name ends in $.
    case FC_TWOFORM: return t + "(\"x\")+" + t;
    case FC_NUMLIST: return t + "(1,X,3)";
    case FC_ARRAY: return t + "(M)";
    case FC_TYPEOF: return t + "(P)";
    case FC_DBEXPLAIN: return t + "(S(*))";
    // The row text is not used here; a complete user function name takes its place. FNArea has no
    // $, so the result is set to numeric whatever the row text ended in.
    case FC_FN: *is_string = false; return "FNArea(2,B)";
    // Classes without a case are called by bare name. Unsupported functions come here too, which
    // is enough because the expected result is an error naming the function.
    default: return t;
  }
}

TEST(RoundTrip, EveryFunction) {
  const SecondaryKeywordRow *f = skeywd_table(SKW_FUNCTIONS);
  for (; f->token; ++f) {
    bool str = false;
    std::string call = sample_call(f, &str);
    // Strings are joined with &, so for a two-form name T$ the call becomes T$("x")&T$ in place of
    // the sum that sample_call returned.
    if (f->cls == FC_TWOFORM && str) call = std::string(f->text) + "(\"x\")&" + f->text;
    // The target must match the type of the call: A$ for a string value, A for a number.
    std::string typed = std::string("10 ") + (str ? "A$=" : "A=") + call;
    TestSegment s;
    std::string err;
    auto w = s.compile(typed, &err);
    // Tested after compiling because the refusal itself is what is checked: the message must begin
    // with the function's name as it stands in the table.
    if (f->cls == FC_UNSUPPORTED) {
      EXPECT_EQ(err, std::string(f->text) + ": UNSUPPORTED KEYWORD") << typed;
      continue;
    }
    ASSERT_FALSE(w.empty()) << typed << ": " << err << " at " << s.last_error_pos;
    std::string listed = s.list(w);
    EXPECT_EQ(listed, typed);
    auto again = s.compile(listed, &err);
    // Also catches a listing that fails to compile, since again would then be empty while w is
    // known not to be.
    EXPECT_EQ(again, w) << listed;
  }
}

}  // namespace
