// Operand-layout catalogue (see layouts.h).
#include "parser/src/layouts.h"

#include <iterator>

#include "base/keywords.h"

namespace {

// A statement's layout, and the option table for its operands when it is
// not the layout's own.
constexpr int LAYOUT_TABLE = -2;
// One statement token with its layout. A row that names no table keeps LAYOUT_TABLE and takes the
// table of its layout; the marker is -2 because -1 is OPT_NONE, a real answer. TK_PRINTER_IS, for
// example, is L_ITEMS with OPT_PRINTER, while TK_NUMPAGE_EQ is L_ITEMS with whatever table that
// layout has.
struct Entry {
  uint32_t token;
  Layout layout;
  int table = LAYOUT_TABLE;
};

// The same layouts.def gives the Layout enum in layouts.h and the rows here, so both have the same
// order and a layout number is also the index of its row. The parse and list columns are dropped
// in this expansion.
constexpr LayoutRow layout_rows[] = {
#define LAYOUT(name, parse, list, table) {#name, table},
#include "parser/src/layouts.def"
#undef LAYOUT
};
// Holds the rows to the length of the enum, so that every Layout value below LAYOUT_COUNT is a
// valid index.
static_assert(std::size(layout_rows) == LAYOUT_COUNT);

// Statements whose operands differ from a plain item list.  Rows without
// operands (keyword texts without a trailing blank, apart from those listed
// here) are L_NONE.
constexpr Entry entries[] = {
    {TK_BANG, L_COMMENT},     {TK_REM, L_COMMENT},
    {TK_DATA, L_DATA},        {TK_IMAGE, L_IMAGE},
    {TK_REAL, L_DECL},        {TK_SHORT, L_DECL},       {TK_INTEGER, L_DECL},
    {TK_DINTEGER, L_DECL},    {TK_DIM, L_DECL},         {TK_COM, L_DECL},
    {TK_OPTION_BASE, L_OPTION_BASE},
    {TK_LET, L_LET},          {TK_IMPLIED_LET, L_LET},
    {TK_FOR, L_FOR},          {TK_NEXT, L_NEXT},
    {TK_IF, L_IF},            {TK_IF_BLOCK, L_IF},
    {TK_GOTO, L_LREF},        {TK_GOSUB, L_LREF},
    {TK_RESTORE, L_RESTORE}, {TK_RUN, L_OPT_LREF},     {TK_CONT, L_OPT_LREF},
    {TK_CONTINUE, L_OPT_LREF}, {TK_HOP, L_OPT_LREF},    {TK_FETCH, L_OPT_LREF},
    {TK_DEL, L_LREF_LIST},    {TK_SECURE, L_LREF_LIST}, {TK_TRACE, L_LREF_LIST},
    {TK_TRACE_ALL_VARIABLES, L_LREF_LIST},
    {TK_AUTO, L_NUM_LIST},    {TK_REN, L_NUM_LIST},     {TK_INDENT, L_NUM_LIST},
    {TK_LIST, L_LIST},
    {TK_ON, L_ON},
    {TK_ON_ERROR, L_BRANCH},   {TK_ON_HALT, L_BRANCH},    {TK_ON_SIGNAL, L_BRANCH},
    {TK_ON_END_HASH, L_BRANCH}, {TK_ON_KEY_HASH, L_BRANCH}, {TK_ON_KEYBD_HASH, L_BRANCH},
    {TK_ON_DELAY, L_BRANCH},
    {TK_CALL, L_CALL},
    {TK_SUB, L_SUB},          {TK_DEF_FN, L_SUB},
    {TK_RETURN, L_RETURN},
    {TK_PRINT_USING, L_USING, OPT_OUTPUT}, {TK_DISP_USING, L_USING, OPT_OUTPUT},
    {TK_PACK_USING, L_USING}, {TK_UNPACK_USING, L_USING},
    {TK_WHILE, L_COND},       {TK_UNTIL, L_COND},       {TK_EXIT_IF, L_COND},
    {TK_SELECT, L_COND},
    {TK_CASE, L_CASE},
    {TK_TYPE, L_TYPE},        {TK_EXPORT_TYPE, L_TYPE},
    {TK_DEL_SUB, L_DEL_SUB},  {TK_DEL_FN, L_DEL_SUB},
    {TK_TRACE_VARIABLES, L_TRACE_VARS},
    {TK_TRACE_PAUSE, L_TRACE_PAUSE}, {TK_NEW, L_NEW},
    // input statements: references
    {TK_INPUT, L_INPUT},      {TK_LINPUT, L_INPUT},      {TK_ENTER, L_REFS},
    {TK_LENTER, L_REFS},      {TK_XLENTER, L_REFS},     {TK_READ, L_REFS},
    {TK_ACCEPT, L_REFS},      {TK_EDIT, L_INPUT},        {TK_REDIM, L_REDIM},
    // output lists with their option tables
    {TK_PRINT, L_PRINT},       {TK_PRINT_HASH, L_FILE_IO}, {TK_DISP, L_PRINT},
    {TK_LDISP, L_PRINT},       {TK_CURSOR, L_CURSOR},  {TK_READ_HASH, L_FILE_IO},
    {TK_PRINTER_IS, L_ITEMS, OPT_PRINTER},  {TK_SYSTEM_PRINTER_IS, L_ITEMS, OPT_PRINTER}, {TK_PRINT_ALL_IS, L_ITEMS, OPT_PRINTER},
    {TK_CREATE, L_ITEMS, OPT_FILE_TYPE},      {TK_FCREATE, L_ITEMS, OPT_FILE_TYPE},     {TK_PURGE, L_ITEMS, OPT_FILE_TYPE},
    {TK_XPURGE, L_ITEMS, OPT_FILE_TYPE},      {TK_RENAME, L_ITEMS, OPT_FILE_TYPE},      {TK_COPY, L_ITEMS, OPT_FILE_TYPE},
    {TK_ASSIGN_HASH, L_ASSIGN_NO}, {TK_ASSIGN, L_ASSIGN_TO}, {TK_XASSIGN_HASH, L_ASSIGN_NO},
    {TK_MAT, L_MAT},        {TK_DLG_CALL, L_DLG_CALL},
    {TK_XPACK, L_XPACK},      {TK_XUNPACK, L_XPACK},
    {TK_IN_DATA_SET, L_DATASET}, {TK_IN_DATA_SET_LIST, L_USE_LIST},
    {TK_REPORT_HEADER, L_REPORT}, {TK_REPORT_TRAILER, L_REPORT}, {TK_PAGE_HEADER, L_REPORT},
    {TK_PAGE_TRAILER, L_REPORT}, {TK_HEADER, L_REPORT},     {TK_TRAILER, L_REPORT},
    {TK_DETAIL_LINE, L_REPORT}, {TK_REPORT_EXIT, L_REPORT}, {TK_BREAK, L_REPORT},
    {TK_TOTALS_ON, L_TOTALS}, {TK_BEGIN_REPORT, L_LREF}, {TK_GRAND_TOTALS_ON, L_TOTALS},
    {TK_PAUSE_AFTER, L_ITEMS, OPT_REPORT}, {TK_SUPPRESS_PRINT_FOR, L_ITEMS, OPT_REPORT},
    // statements with a plain operand list although their text has no blank
    {TK_NUMPAGE_EQ, L_ITEMS}, {TK_CRTCOLS_EQ, L_ITEMS}, {TK_CRTLINES_EQ, L_ITEMS},
    {TK_WORKFILE_IS_HASH, L_ITEMS, OPT_WORK_FILE}, {TK_SORT_BY, L_ITEMS, OPT_WORK_FILE},
    {TK_FIND_ALL, L_ITEMS},   {TK_DUMP_SEGMENTS, L_ITEMS},   {TK_MAT_PRINT_HASH, L_ITEMS}, {TK_MAT_READ_HASH, L_REFS},
    {TK_MAT_READ, L_REFS},    {TK_MAT_INPUT, L_REFS},
    {TK_READ_LABEL, L_READ_LABEL},
    // file numbers with a status or wait variable
    {TK_LOCK_HASH, L_ITEM_REF}, {TK_REQUEST_HASH, L_ITEM_REF}, {TK_ATTACH_HASH, L_ITEM_REF},
    // program text and listing files with line operands
    {TK_GET, L_NAME_LREFS},   {TK_LINK, L_NAME_LREFS},  {TK_MERGE, L_NAME_LREFS},
    {TK_SAVE, L_NAME_LREFS},  {TK_RE_SAVE, L_NAME_LREFS}, {TK_RESAVE, L_NAME_LREFS},
    {TK_LOAD, L_NAME_LREFS},
    // external libraries
    {TK_CALL_DLL, L_DLL_CALL}, {TK_LOAD_DLL, L_DLL_LOAD}, {TK_DEL_DLL, L_SUBNAME},
    // dialog statements with a status variable
    {TK_DLG_LOAD, L_DLG},     {TK_DLG_NEW, L_DLG},      {TK_DLG_DEL, L_DLG},
    {TK_DLG_SET, L_DLG},      {TK_DLG_GET, L_DLG},      {TK_DLG_DRAW, L_DLG},
    {TK_DLG_DO, L_DLG},       {TK_DLG_HELP, L_DLG},
};

// Statements that read an item whatever their form (found by trying every
// statement without an operand).
constexpr uint32_t need_operand[] = {
    TK_ACCEPT,      TK_CATGETMSG,    TK_CATOPEN,     TK_COMMAND,           TK_COPY,
    TK_CREATE,      TK_FCREATE,      TK_CRTCOLS_EQ,  TK_CRTLINES_EQ,       TK_DISP_USING,
    TK_PRINT_USING, TK_PACK_USING,   TK_UNPACK_USING, TK_ENTER,            TK_LENTER,
    TK_XLENTER,     TK_FIXED,        TK_FLOAT,       TK_FORCE_ERROR,       TK_MASS_STORAGE_IS,
    TK_MSI,         TK_MAT_INPUT,    TK_MAT_PRINT_HASH, TK_MAT_READ,       TK_MAT_READ_HASH,
    TK_READ,        TK_OFF_END_HASH, TK_POPUP_BOX,   TK_PRINTER_IS,        TK_SYSTEM_PRINTER_IS,
    TK_PRINT_ALL_IS, TK_PURGE,       TK_XPURGE,      TK_RENAME,            TK_RELEASE,
    TK_RELEASE_HASH, TK_REQUEST,     TK_RESET_HASH,  TK_UNLOCK_HASH,       TK_SOFTKEYSET,
    TK_TRACE_WAIT,  TK_TYPEAHEAD,
};

// These tokens also stand in need_operand, so such a line is refused both without an operand and
// with a value in place of a variable.
constexpr uint32_t variable_lists[] = {
    TK_READ, TK_MAT_READ, TK_ENTER, TK_MAT_INPUT, TK_ACCEPT, TK_LENTER, TK_XLENTER,
};

// The token that has to close the first item, by statement. Zero cannot be used as a delimiter
// here, since stmt_first_delimiter returns it for statements that have no such rule.
constexpr struct {
  uint32_t token;
  uint16_t delimiter;
} first_delimiters[] = {
    {TK_CREATE, SK_COMMA}, {TK_FCREATE, SK_COMMA}, {TK_RENAME, SK_TO},
};

// Groups the statements that share L_DB, so they need no rows in entries. stmt_layout asks this
// after its search of entries, so a row there for one of these tokens would win.
bool is_db(uint32_t t) {
  switch (t) {
    case TK_DBOPEN: case TK_DBCLOSE: case TK_DBLOCK: case TK_DBUNLOCK: case TK_DBDELETE:
    case TK_DBUPDATE: case TK_DBPUT: case TK_DBFIND: case TK_DBGET: case TK_DBINFO:
    case TK_DBCREATE: case TK_DBERASE: case TK_DBPURGE: case TK_DBBEGIN: case TK_DBCOMMIT:
    case TK_DBROLLBACK: case TK_DBLOGON:
      return true;
    default:
      return false;
  }
}

}  // namespace

// list_statement keeps this answer in lc.whole for the length of the statement; list_op then lists
// an array as its bare name instead of adding "(*)".
bool mat_io_statement(uint32_t token) {
  return token == TK_MAT_PRINT || token == TK_MAT_PRINT_HASH || token == TK_MAT_READ ||
         token == TK_MAT_READ_HASH || token == TK_MAT_INPUT;
}

// The choice goes by token and not by layout, because statements of one layout differ: PRINT USING
// and INPUT are in, while PACK USING and LINPUT, with the same layouts, are not.
bool structure_list_statement(uint32_t token) {
  switch (token) {
    case TK_PRINT: case TK_DISP: case TK_LDISP: case TK_PRINT_USING: case TK_DISP_USING:
    case TK_PRINT_HASH: case TK_READ_HASH: case TK_PACKFMT: case TK_READ: case TK_INPUT:
    case TK_XPACK: case TK_XUNPACK: case TK_CALL_DLL:
      return true;
    default:
      return false;
  }
}

// The index is not checked: layout must be a Layout value from 0 to LAYOUT_COUNT - 1.
const LayoutRow &layout_row(int layout) { return layout_rows[layout]; }

// Tries three sources in a fixed order: the explicit rows, the database group, then the keyword's
// own text. list_statement picks its list function by the layout returned here, so changing a
// statement's layout also changes how its stored words are read back.
StmtLayout stmt_layout(uint32_t token) {
  // The first matching row wins, so a second row for the same token would have no effect.
  // TK_CREATE, for example, gives L_ITEMS with OPT_FILE_TYPE from its row, while TK_LET gives
  // L_LET with the table of that layout.
  for (const Entry &e : entries)
    if (e.token == token) return {e.layout, e.table == LAYOUT_TABLE ? layout_rows[e.layout].table : e.table};
  if (is_db(token)) return {L_DB, layout_rows[L_DB].table};
  // The text has to be non-empty before its last character is read, as the index would otherwise
  // lie before the string. A token without a row, or with an empty text, falls through to L_ITEMS.
  const KeywordRow *r = pkeywd_lookup(token);
  if (r && r->text[0]) {
    char last = r->text[__builtin_strlen(r->text) - 1];
    // A text that ends in a blank or "#" announces operands; any other ending means none. A
    // statement that breaks this pattern needs a row in entries, or its operands would be treated
    // as absent.
    if (last != ' ' && last != '#') return {L_NONE, layout_rows[L_NONE].table};
  }
  return {L_ITEMS, layout_rows[L_ITEMS].table};
}

// A linear search of need_operand. False only means that the token is not in that table; the
// layout may still demand operands of its own.
bool stmt_needs_operand(uint32_t token) {
  for (uint32_t t : need_operand)
    if (t == token) return true;
  return false;
}

// Searches variable_lists, which is narrower than the layouts that take references:
// TK_MAT_READ_HASH has L_REFS as TK_MAT_READ does, yet is not in the list.
bool stmt_items_are_variables(uint32_t token) {
  for (uint32_t t : variable_lists)
    if (t == token) return true;
  return false;
}

// For TK_RENAME this returns SK_TO and for TK_CREATE it returns SK_COMMA; a token without a row
// gives 0, meaning that any delimiter may follow.
uint16_t stmt_first_delimiter(uint32_t token) {
  for (const auto &f : first_delimiters)
    if (f.token == token) return f.delimiter;
  return 0;
}

// The same three statements have OPT_PRINTER in entries. A new printer statement needs both, the
// table to get its option words scanned and this test to place them after the target.
bool stmt_options_follow(uint32_t token) {
  return token == TK_PRINTER_IS || token == TK_SYSTEM_PRINTER_IS || token == TK_PRINT_ALL_IS;
}
