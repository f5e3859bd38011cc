// Operand-layout catalogue: for every statement row, the form of the words
// stored after its token.  The parser writes these forms, the lister reads
// them back, and each statement's execute operation reads them at run time.
//
// Notation: "item" is an expression item (operations closed by a delimiter
// token); "lref" a line-reference symbol id (line number or label); "sym" a
// symbol id; "word" a plain 16-bit word; "lit" a literal (0xFFnn + text);
// "clit" a comment literal (lit + column word); EOL is 0x08C0.
//
//   L_NONE        nothing
//   L_ITEMS       item {delim item} EOL  (nothing at all when no operand);
//                 a trailing "," or ";" is followed by EOL directly; "#n"
//                 is an item whose operation is SK_FILENUM
//   L_REFS        as L_ITEMS, the items are references (assignment targets)
//   L_COMMENT     [clit]                         ! and REM
//   L_DATA        [clit]                         DATA and IMAGE
//   L_DECL        decl {0x0925 decl} EOL, decl = [type word] sym [bounds]
//                 [0x0919 word] | 0x092B word | sym 0x2003|0x2004 sym;
//                 bounds = 0x0916 b [0x091C b] {0x091F b [0x091C b]} 0x0922,
//                 b = word, or 0 n for -n (and 0 0 for zero)
//   L_OPTION_BASE word
//   L_LET         item (the assignment operation) EOL
//   L_FOR         sym item(start) TO item(limit) [STEP item(step)] EOL
//   L_NEXT        sym
//   L_IF          item THEN (lref | statement)      one-line IF
//                 item THEN                         block IF (token 0x0ABF)
//   L_LREF        lref                              GOTO, GOSUB
//   L_OPT_LREF    word n (0 or 1), n lrefs           RUN, CONT, CONTINUE, HOP, FETCH
//   L_RESTORE     [lref]                             RESTORE
//   L_REDIM       array {"," array} EOL, array = sym bound {bound}, bound =
//                 [item(lower) ":"] item(upper) closed by "," or ")"   REDIM
//   L_LREF_LIST   word n, n lrefs                    DEL, SECURE, TRACE, TRACE ALL VARIABLES
//   L_NUM_LIST    word n, n words                    AUTO, REN, INDENT
//   L_LIST        [lit] word n, n words              LIST
//   L_ON          item S02-token|0x09F8 word n, n syms   ON expression GOTO/GOSUB/CALL
//   L_BRANCH      {item delim} S01-token sym         ON ERROR/HALT/SIGNAL/END #/KEY #/
//                 (the last item is closed by the    KEYBD #/DELAY: a "#" before a
//                 S01 token; SK_HASH marks "#k")     further key item is SK_HASH
//   L_CALL        sym word n {item} [EOL]            CALL: n argument items
//   L_SUB         sym word n {formal}                SUB, DEF FN: formals are type
//                 [item EOL]                         words, syms, 0x092B sym, 0x092E sym,
//                                                    sym 0x2003 sym; DEF FN "= expr" item
//   L_RETURN      [item EOL]
//   L_DB          item {"," item} EOL                "(" and ")" are implied
//   L_USING       (lref | item(string) ) then delim item... EOL
//   L_COND        item EOL                           WHILE, UNTIL, EXIT IF, SELECT
//   L_CASE        word n, n case items: [0x087E|0x0886] value | value 0x0825 value,
//                 value = word (integer) | lit        CASE
//   L_TYPE        sym [0x2003 sym] | sym S14 sym      TYPE, EXPORT TYPE
//   L_DEL_SUB     sym [0x0825 0x06EF]                DEL SUB, DEL FN
//   L_TRACE_VARS  word n, n syms                     TRACE VARIABLES
//   L_NEW         new {0x0925 new} EOL, new = sym (0x2003|0x2004) sym | sym 0x08C2 sym   NEW
//   L_TRACE_PAUSE nothing | lref (item(count) EOL | EOL)   TRACE PAUSE
//   L_ASSIGN_NO   item(n) TO (0x002A | item {delim item} EOL)   ASSIGN #, XASSIGN #
//   L_ASSIGN_TO   (0x002A TO | item(name) TO) item(#n) {delim item} EOL   ASSIGN
//   L_MAT         word form, sym(target), then by form:
//                 0 sym; 1 item(scalar) ")" op sym; 2 sym op item(scalar) ")";
//                 3 and 4 sym op sym (4 is "*"); 5 S11 word (CON, ZER, IDN);
//                 6 S11 word sym (CSUM, RSUM, TRN, INV); 7 item(scalar) ")";
//                 8 function token sym.  op: an operator or comparison token
//   MAT PRINT, MAT PRINT #, MAT READ, MAT READ #, MAT INPUT: as L_ITEMS and
//                 L_REFS, a bare name being a whole array (SK_NARRAY,
//                 SK_SARRAY), listed without "(*)"
//   L_PRINT       as L_ITEMS; a leading or doubled "," or ";" is stored as a
//                 bare SK_COMMA / SK_SEMI word      PRINT, DISP, LDISP
//   L_IMAGE       [clit]                             IMAGE: as L_DATA, the text is
//                 checked as an image specification
//   L_FILE_IO     item(#n) [, item(record) [, item(word)]] closed by ";" or
//                 EOL, then items (references for READ #) closed by "," or
//                 EOL; PRINT # may end its list with SK_END EOL   READ #, PRINT #
//   L_ITEM_REF    item [, item(reference)] EOL       LOCK #, REQUEST #, ATTACH #
//   L_NAME_LREFS  item(name) {"," item} closed by 0x0907 or EOL, then lref
//                 {0x0907 lref}                      GET, LINK, MERGE, SAVE,
//                                                    RE-SAVE, RESAVE, LOAD
//   L_INPUT       [item(prompt) closed by "," or ";"] references closed by
//                 "," or EOL                         INPUT, LINPUT, EDIT
//   L_CURSOR      cursor items: a position "(x,y)" is item(x) "," item(y) ")",
//                 "(,y)" is "," item(y) ")", "(x,)" item(x) "," ")", "(x)"
//                 item(x) ")"; after ")" a bare "," separates the next item;
//                 display words are items closed by "," or EOL; EOL last
//   L_DLL_CALL    sym(library) word n, n items (by reference where they can
//                 be) closed by "," and the last by EOL          CALL DLL
//   L_XPACK       word form, item(string) EOL, then by form: 0 nothing
//                 (XUNPACK only); 1 FROM: items closed by "," or EOL;
//                 2 USING: item(list$) EOL; 3 USING REMOTE LISTS: word n,
//                 n lrefs                            XPACK, XUNPACK
//   L_DLL_LOAD    sym(library) items(file$, size) EOL            LOAD DLL
//   L_SUBNAME     sym (a SUB-name symbol)                        DEL DLL
//   L_OPT_LREF    (RUN also) word 2 item(name) EOL, or word 3 item(name)
//                 0x0907 lref: RUN with a program name
//   L_LIST        the count word is 3 for "from;count"
//   L_DATASET     item(set) closed by an S10 clause token [0x0E46 IN COM, then
//                 the clause token as a bare word], then by clause: USE: a use
//                 list; USE REMOTE LISTS: word n, n lrefs; DEFINE TYPE and
//                 EXPORT TYPE: sym(type) [0x0E49 sym(base)]; FREE, USE ALL,
//                 DIM ALL: nothing                         IN DATA SET
//   L_USE_LIST    a use list: entries, each an item (a reference) closed by
//                 "," or EOL, or SKP (0x0E41) n / X (0x0A06) n followed by a
//                 "," or EOL word                          IN DATA SET LIST
//   L_DLG         items closed by "," then an optional ";" status item (a
//                 numeric reference) closed by EOL; the variable of DLG GET
//                 and the event and object variables of DLG DO (second item
//                 on) are references        DLG LOAD, NEW, DEL, SET, GET, DRAW, DO, HELP
//   L_DLG_CALL    S13 word (FUNCTION, RULE, METHOD), item(name$) [RULE and
//                 METHOD: closed by ",", then item(path$)]; the last of these
//                 is closed by 0x0916 "(" when arguments follow: up to 8
//                 items closed by "," and the last by ")", then a bare
//                 separator word; the separator (closing word or bare word)
//                 is "," before item(result, a reference), ";" before the
//                 status item, or EOL; the result item is closed by ";" or
//                 EOL and the status item by EOL             DLG CALL
//   L_READ_LABEL  [" ON " item(volume) closed by " TO "] or " TO ", then
//                 item(target, a string reference or a whole string array)
//                 EOL                                           READ LABEL
//   L_REPORT      report section and break statements:
//                 [item(n) closed by a clause word] or a bare first clause
//                 word (WITH or USING) when the statement has no leading
//                 operand; WITH: item(m) closed by LINES, then an optional
//                 bare USING; USING: as L_USING (lref [items] | items).
//                 BREAK: item(n) WHEN item(control) CHANGES [bare BY
//                 item(d) EOL]        REPORT HEADER/TRAILER, PAGE HEADER/
//                 TRAILER, HEADER, TRAILER, DETAIL LINE, REPORT EXIT, BREAK
//   L_TOTALS      word n, then n items closed by "," and the last by EOL
//                                                 TOTALS ON, GRAND TOTALS ON
#pragma once

#include <cstdint>

enum Layout : int {
  L_NONE, L_ITEMS, L_REFS, L_COMMENT, L_DATA, L_DECL, L_OPTION_BASE, L_LET, L_FOR, L_NEXT,
  L_IF, L_LREF, L_OPT_LREF, L_LREF_LIST, L_NUM_LIST, L_LIST, L_ON, L_BRANCH, L_CALL, L_SUB,
  L_RETURN, L_DB, L_USING, L_COND, L_CASE, L_TYPE, L_DEL_SUB, L_TRACE_VARS, L_RESTORE, L_REDIM,
  L_ASSIGN_NO, L_ASSIGN_TO, L_MAT, L_NEW, L_TRACE_PAUSE,
  L_PRINT, L_IMAGE, L_FILE_IO, L_ITEM_REF, L_NAME_LREFS, L_INPUT, L_CURSOR, L_DLL_CALL,
  L_DLL_LOAD, L_SUBNAME, L_DATASET, L_USE_LIST, L_DLG, L_READ_LABEL,
  L_DLG_CALL, L_XPACK, L_REPORT, L_TOTALS,
};

// Arguments of DLG CALL.
constexpr int DLG_CALL_MAX_ARGS = 8;

// True for the MAT input and output statements, whose bare names are whole
// arrays.
bool mat_io_statement(uint32_t token);

// True for the statements whose items are written or read member by member
// (output lists, file I/O, PACKFMT, READ, INPUT, XPACK, CALL DLL): there a
// bare name of a user-type variable stands for the whole structure.
bool structure_list_statement(uint32_t token);

struct StmtLayout {
  int layout;
  int table;  // secondary table the scanner selects for the operands (-1 none)
};

// The layout of a statement token (L_ITEMS for rows without a special form).
StmtLayout stmt_layout(uint32_t token);

// True for the statements whose execute operation reads at least one item:
// the line compiler refuses them without an operand.
bool stmt_needs_operand(uint32_t token);

// True for the item lists whose items are all assignment targets (READ,
// ENTER, ...): the line compiler refuses a value there.
bool stmt_items_are_variables(uint32_t token);

// True for the printer statements, whose items after the first (the
// target) are option words.
bool stmt_options_follow(uint32_t token);

// The delimiter that must close the first item of a statement's item list
// (SK_COMMA, SK_SEMI or SK_TO: the execute operation reads a second part
// behind it), or 0.
uint16_t stmt_first_delimiter(uint32_t token);
