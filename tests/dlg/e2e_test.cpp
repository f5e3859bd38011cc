// End to end: BASIC programs with DLG statements typed into the built
// zandcore, dialog keys taken from the redirected input after RUN, output
// through PRINTER IS STDOUT and compared exactly.  Without a terminal no
// dialog is drawn, but every statement, status and the event loop work.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/zandrun.h"

namespace {

struct Case {
  const char *name;
  std::string program;  // typed, then RUN
  std::string keys;     // lines read by DLG DO after RUN
  std::string output;
  std::vector<std::pair<std::string, std::string>> files = {};
};

class Dialogs : public testing::TestWithParam<Case> {};

TEST_P(Dialogs, PrintExactly) {
  const Case &c = GetParam();
  ZandInstall inst;
  for (const auto &f : c.files) inst.write(f.first, f.second);
  RunResult r = inst.type(c.program + "RUN\n" + c.keys);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, c.output) << c.program;
}

std::string case_name(const testing::TestParamInfo<Case> &i) { return i.param.name; }

// ---- statuses, attributes, arrays, routing ------------------------------------------

const Case statements[] = {
    {"CreationAndAttributeStatuses",
     "10 DLG NEW \"d\",\"dialog\";S\n20 PRINT S;\n30 DLG NEW \"D\",\"dialog\";S\n40 PRINT S;\n"
     "50 DLG NEW \"d.x\",\"frob\";S\n60 PRINT S;\n70 DLG NEW \"q.x\",\"pushbutton\";S\n80 PRINT S;\n"
     "90 DLG NEW \"d.b\",\"pushbutton\";S\n100 DLG NEW \"d.b.c\",\"pushbutton\";S\n110 PRINT S;\n"
     "120 DLG SET \"d.tit\",1;S\n130 PRINT S;\n140 DLG SET \"d.x\",\"a\";S\n150 PRINT S;\n"
     "160 DLG SET \"d.border\",9;S\n170 PRINT S;\n180 DLG NEW \"e\",\"dialog\"\n190 DLG NEW \"e.t\",\"statictext\"\n"
     "200 DLG SET \"e.t.focus\",1;S\n210 PRINT S;\n220 DLG DEL \"nosuch\";S\n230 PRINT S;\n"
     "240 DLG GET \"d.b.class\",N;S\n250 PRINT S\n260 FOR I=1 TO 48\n270 DLG NEW \"f\"&VAL$(I),\"dialog\"\n"
     "280 NEXT I\n290 DLG NEW \"last\",\"dialog\";S\n300 PRINT S\n310 DLG NEW \"d\",\"dialog\"\n320 END\n",
     "", " 0  655  660  656  658  657  659  660  661  656  659 \n 653 \nERROR 655 IN LINE 310\n"},
    {"AttributesReadBack",
     "10 DLG NEW \"d\",\"dialog\"\n20 DLG NEW \"d.ok\",\"pushbutton\"\n30 DLG SET \"d.ok.text\",\"&OK\"\n"
     "40 DLG GET \"d.ok.w\",W\n50 DLG SET \"d.w\",20\n60 DLG SET \"d.x\",-1\n70 DLG GET \"d.x\",X\n"
     "80 DLG SET \"d.ok.x\",-1\n90 DLG GET \"d.ok.x\",Y\n100 PRINT W;X;Y\n"
     "110 DLG SET \"d.ok.kbind[13]\",5\n120 DLG SET \"d.ok.kbind[13]\",6\n130 DLG GET \"d.ok.kbind\",N\n"
     "140 DLG GET \"d.ok.kbind[1]\",K\n150 DLG GET \"d.ok.kbind[2]\",K2;S\n160 PRINT N;K;S\n"
     "170 DLG SET \"d.ok.function\",\"lower\";S\n180 DLG SET \"d.ok.function\",\"Good_1\";S2\n"
     "190 DLG GET \"d.ok.function\",F$\n200 PRINT S;S2;F$\n210 DLG SET \"d.udata\",\"kept\"\n"
     "220 DLG GET \"d.udata\",U$\n230 DLG SET \"d.ok.udata\",42.6\n240 DLG GET \"d.ok.udata\",U\n"
     "250 DLG GET \"d.ok.udata\",V$\n260 PRINT U$;U;V$\n270 DLG GET \"D.OK.CLASS\",C$\n"
     "280 DLG GET \"d.ok.next\",X$\n290 PRINT C$;\"|\";X$;\"|\";LEN(X$)\n300 END\n",
     "", " 4  30  8 \n 1  13  660 \n 660  0 Good_1\nkept 43 43\nPushButton|| 0 \n"},
    {"Arrays",
     "10 OPTION BASE 1\n20 DIM A$(3)[10],B$(2)[10],C$(2)[2]\n30 A$(1)=\"one\"\n40 A$(2)=\"two\"\n"
     "50 DLG NEW \"d\",\"dialog\"\n60 DLG NEW \"d.s\",\"statictext\"\n70 DLG SET \"d.s.text\",A$(*)\n"
     "80 DLG GET \"d.s.text\",T$\n90 PRINT LEN(T$);T$[1,3];T$[5,7]\n100 DLG GET \"d.s.text\",B$(*)\n"
     "110 PRINT B$(1);\"|\";B$(2)\n120 DLG SET \"d.s.text\",\"x\"&CHR$(10)\n130 DLG GET \"d.s.text\",B$(*)\n"
     "140 PRINT B$(1);\"|\";B$(2);\"|\"\n150 DLG GET \"d.w\",B$(*);S\n160 PRINT S\n"
     "170 ON ERROR GOTO 220\n180 DLG SET \"d.s.text\",\"a\"&CHR$(10)&\"b\"&CHR$(10)&\"c\"\n"
     "190 DLG GET \"d.s.text\",B$(*);S\n200 PRINT \"NO\"\n210 END\n220 PRINT ERRN;ERRL\n230 IF ERRN=18 THEN END\n"
     "240 DLG SET \"d.s.text\",\"abc\"\n250 DLG GET \"d.s.text\",C$(*);S\n260 PRINT \"NO\"\n",
     "", " 7 onetwo\none|two\nx||\n 659 \n 861  190 \n 18  250 \n"},
    {"StringTooLongForTheVariable",
     "10 DIM T$[3]\n20 DLG NEW \"d\",\"dialog\"\n30 DLG SET \"d.title\",\"longer\"\n40 DLG GET \"d.title\",T$;S\n50 END\n",
     "", "ERROR 18 IN LINE 40\n"},
    {"CallHelpStopAndDriver",
     "10 DLG CALL FUNCTION \"f\"(1,\"x\"),R;S\n20 PRINT S;\n30 DLG CALL METHOD \"m\",\"d\";S\n40 PRINT S;\n"
     "50 DLG HELP \"intro\";S\n60 PRINT S;\n70 DLG NEW \"d\",\"dialog\"\n80 DLG GET \".driver\",D$\n"
     "90 DLG SET \".driver\",\"\"\n100 DLG GET \".first\",F$\n110 PRINT LEN(D$);LEN(F$)\n120 DLG STOP\n"
     "130 DLG STOP\n140 DLG GET \".async_status\",A\n150 PRINT A\n160 DLG SET \".driver\",\"nosuchserver\";S\n"
     "170 PRINT S\n180 DLG CALL RULE \"r\",\"d\"\n190 END\n",
     "", " 1653  1653  656  0  0 \n 0 \n 680 \nERROR 1653 IN LINE 180\n"},
    {"HelpWithoutStatusVariable", "10 DLG NEW \"Help\",\"dialog\"\n20 DLG HELP \"x\"\n30 END\n", "",
     "ERROR 656 IN LINE 20\n"},
};

INSTANTIATE_TEST_SUITE_P(Statements, Dialogs, testing::ValuesIn(statements), case_name);

// ---- description files ------------------------------------------------------------------

const Case files[] = {
    {"GoodTree",
     "10 DLG LOAD \"main.dlg\"\n20 DLG GET \"main.w\",W\n30 DLG GET \"main.h\",H\n"
     "40 DLG GET \"main.ok.text\",T$\n50 DLG GET \"main.g.c.w\",C\n60 PRINT W;H;T$;C\n70 END\n",
     "", " 40  8 &OK 9 \n",
     {{"main.dlg", "W = 40\nW = 99\ndialog main {\n .w = W .h = 010\n pushbutton ok { .text = \"&OK\" .rule = 0x10 }\n"
                   " include \"inc/part.dlg\"\n}\n"},
      {"inc/part.dlg", "groupbox g {\n checkbox c { .text = \"Check\" }\n}\n"}}},
    {"ErrorInTheSecondDialog",
     "10 DLG LOAD \"two.dlg\";S\n20 DLG GET \".first\",F$\n30 PRINT S;LEN(F$)\n40 DLG LOAD \"deep.dlg\";S\n"
     "50 PRINT S\n60 DLG LOAD \"none.dlg\";S\n70 PRINT S\n80 DLG LOAD \"two.dlg\"\n90 END\n",
     "", " 659  0 \n 653 \n 651 \nERROR 659 IN LINE 80\n",
     {{"two.dlg", "dialog one {\n}\ndialog two {\n .x = \"a\"\n}\n"},
      {"deep.dlg", "dialog a { groupbox b { groupbox c { groupbox d { groupbox e {\n groupbox f { groupbox g {"
                   " groupbox h { groupbox i { } } } } } } } } }\n"}}},
};

INSTANTIATE_TEST_SUITE_P(Files, Dialogs, testing::ValuesIn(files), case_name);

// The message of a failed load, with its line, at the prompt.
TEST(DialogFiles, MessageAtThePrompt) {
  ZandInstall inst;
  inst.write("bad.dlg", "dialog a {\n}\n.x = 1\n");
  inst.write("quote.dlg", "dialog a {\n .title = \"x\n}\n");
  RunResult r = inst.type("DLG LOAD \"bad.dlg\"\nDLG LOAD \"quote.dlg\";S\nPRINT S\nDLG LOAD \"none.dlg\"\n");
  EXPECT_EQ(r.out, "LINE #3: Not inside object\nERROR 652\nLINE #2: Missing quote\n 652 \nERROR 651\n");
}

// ---- the event loop with redirected keys ---------------------------------------------------

// A dialog with a check box, two buttons and a label; DO's event and path
// are printed after each run.
const std::string form =
    "10 DLG NEW \"d\",\"dialog\"\n20 DLG NEW \"d.c\",\"checkbox\"\n30 DLG SET \"d.c.text\",\"&Paid\"\n"
    "40 DLG NEW \"d.ok\",\"pushbutton\"\n50 DLG SET \"d.ok.text\",\"&OK\"\n60 DLG NEW \"d.no\",\"pushbutton\"\n"
    "70 DLG SET \"d.no.text\",\"&No\"\n";
const std::string show = "500 DLG DO \"d\",E,P$\n510 PRINT E;P$\n520 RETURN\n";

const Case loops[] = {
    {"TabReturnAndUpWrap", form + "80 DLG SET \"d.no.rule\",3\n100 GOSUB 500\n110 GOSUB 500\n120 END\n" + show,
     ":#9\n:#9\n:#9\n:KEY_UP\n:#32\n:KEY_DOWN\n\n:KEY_DOWN\n\n", " 3 d.no\n 3 d.no\n"},
    {"BlankTogglesACheckBox",
     form + "80 DLG SET \"d.ok.rule\",8\n100 GOSUB 500\n110 DLG GET \"d.c.active\",A\n120 PRINT A\n130 END\n" + show,
     ":#32\n:#9\n:#32\n", " 8 d.ok\n 1 \n"},
    {"PushButtonWithoutRuleEndsWithEvent0", form + "100 GOSUB 500\n110 END\n" + show, ":#9\n:#9\n:#32\n", " 0 d.no\n"},
    {"RulesOfTheDialog",
     form + "80 DLG SET \"d.cr\",20\n90 DLG SET \"d.kbind[274]\",30\n100 GOSUB 500\n110 GOSUB 500\n120 END\n" + show,
     "\n:KEY#10\n", " 20 d.c\n 30 d.c\n"},
    {"CallBacksReturning0And5",
     form + "80 DLG SET \"d.ok.function\",\"Act\"\n90 DLG SET \"d.ok.evmask\",4\n91 DLG SET \"d.no.function\",\"Act\"\n"
            "92 DLG SET \"d.no.evmask\",6\n100 GOSUB 500\n110 END\n" + show +
            "800 DEF FNAct(P$,E)\n810 PRINT \"CB \";P$;E\n820 IF P$=\"d.ok\" THEN RETURN 0\n830 RETURN 5\n840 FNEND\n",
     ":#9\n:#32\n:#9\n:#32\n", "CB d.ok 4 \nCB d.no 4 \n 5 d.no\n"},
    {"ErrorInACallBackEndsDo",
     form + "80 DLG SET \"d.c.function\",\"Bad\"\n90 DLG SET \"d.c.evmask\",2\n95 ON ERROR GOTO 300\n"
            "100 GOSUB 500\n110 END\n300 PRINT \"ERR\";ERRN;ERRL\n310 DLG GET \"d.focusobj\",F$\n"
            "320 PRINT F$\n330 END\n" + show + "800 DEF FNBad(P$,E)\n810 RETURN 1/0\n820 FNEND\n",
     ":#9\n", "ERR 31  500 \nd.c\n"},
    {"AltAndAHotkeyLetter",
     form + "80 DLG SET \"d.alt\",274\n90 DLG SET \"d.ok.rule\",4\n100 GOSUB 500\n110 GOSUB 500\n"
            "120 DLG GET \"d.c.active\",A\n130 PRINT A\n140 END\n" + show,
     ":KEY#10\n:#'p\n:KEY#10\n:#'O\n:#9\n:#'o\n", " 4 d.ok\n 4 d.ok\n 1 \n"},
    {"NoFocusIs661",
     "10 DLG NEW \"d\",\"dialog\"\n20 DLG NEW \"d.t\",\"statictext\"\n30 DLG DO \"d\",E;S\n40 PRINT S\n50 END\n", "",
     " 661 \n"},
    // The dialogs are deleted at the end of a run.
    {"ResetAtProgramEnd",
     "10 DLG NEW \"d\",\"dialog\"\n20 END\nRUN\n" + kStdout + "DLG GET \".first\",F$\nPRINT LEN(F$)\n"
     "DLG NEW \"d\",\"dialog\"\n",
     "", " 0 \n"},
};

INSTANTIATE_TEST_SUITE_P(Loop, Dialogs, testing::ValuesIn(loops), case_name);

// ---- list boxes, edit fields and help ---------------------------------------------------------

const std::string lf = "CHR$(10)";


const Case views[] = {
    {"ListBox",
     "10 DLG NEW \"d\",\"dialog\"\n20 DLG NEW \"d.l\",\"listbox\"\n30 DLG SET \"d.l.w\",10\n"
     "40 DLG SET \"d.l.h\",6\n50 DLG SET \"d.l.content\",\"b\"&" + lf + "&\"a\"&" + lf + "&\"c\"\n"
     "60 DLG GET \"d.l.content\",C$\n70 DLG GET \"d.l.vheight\",H\n80 DLG GET \"d.l.length\",L\n"
     "90 DLG GET \"d.l.line[2]\",X$\n100 PRINT LEN(C$);POS(C$," + lf + "&\"c\"&" + lf + ");H;L;X$\n"
     "110 DLG SET \"d.l.cy\",1\n120 DLG SET \"d.l.cy\",3;S\n130 DLG GET \"d.l.cy\",Y\n"
     "140 DLG SET \"d.l.activeline\",3\n150 DLG GET \"d.l.activeline\",A\n160 PRINT S;Y;A\n"
     "170 DLG SET \"d.l.add\",\"z\"\n180 DLG SET \"d.l.ins\",\"new\"\n190 DLG SET \"d.l.delln\",1\n"
     "200 DLG GET \"d.l.content\",C$\n210 PRINT LEN(C$);C$[1,1];C$[3,5];C$[7,7];C$[9,9]\n"
     "220 DLG SET \"d.l.clear\",0;S\n230 DLG SET \"d.l.clear\",\"\"\n240 DLG GET \"d.l.length\",L\n250 PRINT S;L\n260 END\n",
     "", " 6  4  3  6 a\n 660  1  3 \n 10 bnewcz\n 0  0 \n"},
    {"EditText",
     "10 DLG NEW \"d\",\"dialog\"\n20 DLG NEW \"d.e\",\"edittext\"\n30 DLG SET \"d.e.maxchars\",5\n"
     "40 DLG SET \"d.e.add\",\"abc\"\n50 DLG SET \"d.e.add\",\"def\";S\n60 DLG GET \"d.e.content\",E$\n"
     "70 DLG SET \"d.e.cy\",1;S2\n80 PRINT S;E$;S2\n90 DLG SET \"d.e.maxchars\",0\n"
     "100 DLG SET \"d.e.cx\",1\n110 DLG SET \"d.e.ins\",\"XY\"\n120 DLG GET \"d.e.cx\",X1\n"
     "130 DLG SET \"d.e.delch\",1\n140 DLG GET \"d.e.cx\",X2\n150 DLG GET \"d.e.content\",E$\n"
     "160 PRINT E$;X1;X2\n170 DLG SET \"d.e.deleol\",0\n180 DLG GET \"d.e.content\",E$\n"
     "190 DLG GET \"d.e.cx\",X3\n200 PRINT E$;X3\n210 DLG SET \"d.e.multiline\",1\n"
     "220 DLG SET \"d.e.maxlines\",2\n230 DLG SET \"d.e.add\",\"one\"\n240 DLG SET \"d.e.add\",\"two\";S\n"
     "250 DLG SET \"d.e.add\",\"three\";S2\n260 DLG GET \"d.e.vheight\",V\n270 PRINT S;S2;V\n280 END\n",
     "", " 653 abc 660 \naXYc 3  3 \naXY 3 \n 0  653  2 \n"},
    {"TypingAndLeaving",
     "10 DLG NEW \"d\",\"dialog\"\n20 DLG NEW \"d.e\",\"edittext\"\n30 DLG SET \"d.e.w\",10\n"
     "40 DLG SET \"d.e.maxchars\",5\n50 DLG SET \"d.e.rule\",6\n60 DLG NEW \"d.f\",\"edittext\"\n"
     "70 DLG SET \"d.f.w\",10\n80 DLG NEW \"d.b\",\"pushbutton\"\n90 GOSUB 500\n100 GOSUB 500\n"
     "110 DLG SET \"d.e.rule\",0\n120 GOSUB 500\n130 END\n500 DLG DO \"d\",E,P$\n"
     "510 DLG GET \"d.e.content\",C$\n520 PRINT E;P$;\" \";C$\n530 RETURN\n",
     "abcdefg\n:KEY_UP\n:KEY_HOME\nXY\n:KEY_DOWN\n:#32\n",
     " 6 d.e abcde\n 6 d.e XYcde\n 0 d.b XYcde\n"},
    {"ListBoxKeys",
     "10 DLG NEW \"d\",\"dialog\"\n20 DLG NEW \"d.l\",\"listbox\"\n30 DLG SET \"d.l.w\",20\n"
     "40 DLG SET \"d.l.h\",6\n50 DLG SET \"d.l.content\",\"apple\"&" + lf + "&\"  banana\"&" + lf +
     "&\"(cherry)\"&" + lf + "&\"avocado\"\n60 DLG SET \"d.l.rule\",9\n70 DLG DO \"d\",E,P$\n"
     "80 DLG GET \"d.l.cy\",Y\n90 DLG GET \"d.l.activeline\",A\n100 PRINT E;P$;Y;A\n110 END\n",
     ":#'a\n:#'A\n:#'c\n:#'B\n:#32\n", " 9 d.l 1  2 \n"},
    {"HelpLookups",
     "10 DLG NEW \"d\",\"dialog\"\n20 DLG NEW \"d.h\",\"helptext\"\n30 DLG SET \"d.h.topic\",\"intro\";S\n"
     "40 DLG SET \"d.h.file\",\"\";S2\n50 PRINT S;S2\n60 DLG SET \"d.h.file\",\"app.hlp\"\n"
     "70 DLG SET \"d.h.topic\",\"INTRO\"\n80 DLG SET \"d.h.topic\",\"?ntro\"\n90 DLG GET \"d.h.forw\",F$\n"
     "100 DLG GET \"d.h.backw\",B$\n110 DLG SET \"d.h.topic\",\"After\";S\n120 DLG SET \"d.h.cy\",1\n"
     "130 DLG SET \"d.h.cx\",4\n140 DLG GET \"d.h.link\",L$\n150 PRINT F$;\"|\";B$;\"|\";S;L$\n160 END\n",
     "", " 662  660 \nNext|| 663 Next\n",
     {{"app.hlp", "<Intro>\n[>>]<Next>\nWelcome.\nSee [->the next page]<Next>.\n<Next>\n[<<]<Intro>\nNext page.\n"
                  "<end>\n<After>\nHidden.\n"}}},
    {"HelpDialogFromKeys",
     "10 DLG NEW \"Help\",\"dialog\"\n20 DLG SET \"Help.w\",60\n30 DLG SET \"Help.h\",12\n"
     "40 DLG NEW \"Help.Text\",\"helptext\"\n50 DLG NEW \"Help.Close\",\"pushbutton\"\n"
     "60 DLG NEW \"Help.Return\",\"pushbutton\"\n70 DLG SET \"Help.Text.file\",\"app.hlp\"\n"
     "80 DLG HELP \"nothing\";S\n85 DLG HELP \"nothing\"\n90 PRINT S\n100 DLG HELP \"Intro\"\n110 DLG GET \"Help.visible\",V\n"
     "120 DLG GET \"Help.Text.topic\",T$\n130 DLG GET \"Help.Text.cx\",X\n140 PRINT V;T$;X\n150 END\n",
     ":#32\n\n:#9\n:#9\n\n:#32\n:#32\n\n:#9\n\n",
     " 663 \n 0 Intro 18 \n",
     {{"app.hlp", "<Intro>\nWelcome.\nSee [->the next page]<Next> [->gone]<Gone>.\n<Next>\nNext page.\n"}}},
};

INSTANTIATE_TEST_SUITE_P(Views, Dialogs, testing::ValuesIn(views), case_name);

// A thousand lines through file, writefile and insertfile; a file that
// cannot be read or written is 651.
TEST(DialogViews, FileRoundTrips) {
  ZandInstall inst;
  std::string big;
  for (int i = 0; i < 1000; ++i) big += "line " + std::to_string(i) + "\n";
  inst.write("big.txt", big);
  RunResult r = inst.type(
      "10 DLG NEW \"d\",\"dialog\"\n20 DLG NEW \"d.l\",\"listbox\"\n30 DLG NEW \"d.e\",\"edittext\"\n"
      "40 DLG SET \"d.e.multiline\",1\n50 DLG SET \"d.l.file\",\"big.txt\"\n60 DLG GET \"d.l.vheight\",H\n"
      "70 DLG GET \"d.l.line[1000]\",L$\n80 DLG SET \"d.l.writefile\",\"copy.txt\"\n"
      "90 DLG SET \"d.e.content\",\"<>\"\n100 DLG SET \"d.e.cx\",1\n110 DLG SET \"d.e.insertfile\",\"big.txt\"\n"
      "120 DLG GET \"d.e.length\",N\n130 DLG GET \"d.e.cx\",X\n140 PRINT H;L$;N;X\n"
      "150 DLG SET \"d.l.file\",\"none.txt\";S\n160 DLG SET \"d.l.writefile\",\"big.txt/x\";S2\n170 PRINT S;S2\n"
      "180 DLG SET \"d.e.writefile\",\"e.txt\"\n190 DLG SET \"d.e.file\",\"e.txt\"\n200 DLG GET \"d.e.length\",M\n"
      "210 PRINT M\n220 END\nRUN\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, " 1000 line 999 8892  1 \n 651  651 \n 8892 \n");
  EXPECT_EQ(inst.read("copy.txt"), big);
  EXPECT_EQ(inst.read("e.txt"), "<" + big + ">");
}

}  // namespace
