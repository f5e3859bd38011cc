// Operand-layout catalogue (see layouts.h).
#include "parser/src/layouts.h"

#include "kernel/src/keywords.h"

namespace {

struct Entry {
  uint32_t token;
  int layout;
  int table;
};

// Statements whose operands differ from a plain item list.  Rows without
// operands (keyword texts without a trailing blank, apart from those listed
// here) are L_NONE.
constexpr Entry entries[] = {
    {TK_BANG, L_COMMENT, -1},     {TK_REM, L_COMMENT, -1},
    {TK_DATA, L_DATA, -1},        {TK_IMAGE, L_IMAGE, -1},
    {TK_REAL, L_DECL, -1},        {TK_SHORT, L_DECL, -1},       {TK_INTEGER, L_DECL, -1},
    {TK_DINTEGER, L_DECL, -1},    {TK_DIM, L_DECL, -1},         {TK_COM, L_DECL, -1},
    {TK_OPTION_BASE, L_OPTION_BASE, -1},
    {TK_LET, L_LET, -1},          {TK_IMPLIED_LET, L_LET, -1},
    {TK_FOR, L_FOR, -1},          {TK_NEXT, L_NEXT, -1},
    {TK_IF, L_IF, -1},            {TK_IF_BLOCK, L_IF, -1},
    {TK_GOTO, L_LREF, -1},        {TK_GOSUB, L_LREF, -1},
    {TK_RESTORE, L_RESTORE, -1}, {TK_RUN, L_OPT_LREF, -1},     {TK_CONT, L_OPT_LREF, -1},
    {TK_CONTINUE, L_OPT_LREF, -1}, {TK_HOP, L_OPT_LREF, -1},    {TK_FETCH, L_OPT_LREF, -1},
    {TK_DEL, L_LREF_LIST, -1},    {TK_SECURE, L_LREF_LIST, -1}, {TK_TRACE, L_LREF_LIST, -1},
    {TK_TRACE_ALL_VARIABLES, L_LREF_LIST, -1},
    {TK_AUTO, L_NUM_LIST, -1},    {TK_REN, L_NUM_LIST, -1},     {TK_INDENT, L_NUM_LIST, -1},
    {TK_LIST, L_LIST, -1},
    {TK_ON, L_ON, 2},
    {TK_ON_ERROR, L_BRANCH, 1},   {TK_ON_HALT, L_BRANCH, 1},    {TK_ON_SIGNAL, L_BRANCH, 1},
    {TK_ON_END_HASH, L_BRANCH, 1}, {TK_ON_KEY_HASH, L_BRANCH, 1}, {TK_ON_KEYBD_HASH, L_BRANCH, 1},
    {TK_ON_DELAY, L_BRANCH, 1},
    {TK_CALL, L_CALL, -1},
    {TK_SUB, L_SUB, -1},          {TK_DEF_FN, L_SUB, -1},
    {TK_RETURN, L_RETURN, -1},
    {TK_PRINT_USING, L_USING, 3}, {TK_DISP_USING, L_USING, 3},
    {TK_PACK_USING, L_USING, -1}, {TK_UNPACK_USING, L_USING, -1},
    {TK_WHILE, L_COND, -1},       {TK_UNTIL, L_COND, -1},       {TK_EXIT_IF, L_COND, -1},
    {TK_SELECT, L_COND, -1},
    {TK_CASE, L_CASE, -1},
    {TK_TYPE, L_TYPE, 14},        {TK_EXPORT_TYPE, L_TYPE, 14},
    {TK_DEL_SUB, L_DEL_SUB, -1},  {TK_DEL_FN, L_DEL_SUB, -1},
    {TK_TRACE_VARIABLES, L_TRACE_VARS, -1},
    {TK_TRACE_PAUSE, L_TRACE_PAUSE, -1}, {TK_NEW, L_NEW, -1},
    // input statements: references
    {TK_INPUT, L_INPUT, -1},      {TK_LINPUT, L_INPUT, -1},      {TK_ENTER, L_REFS, -1},
    {TK_LENTER, L_REFS, -1},      {TK_XLENTER, L_REFS, -1},     {TK_READ, L_REFS, -1},
    {TK_ACCEPT, L_REFS, -1},      {TK_EDIT, L_INPUT, -1},        {TK_REDIM, L_REDIM, -1},
    // output lists with their option tables
    {TK_PRINT, L_PRINT, 3},       {TK_PRINT_HASH, L_FILE_IO, -1}, {TK_DISP, L_PRINT, 3},
    {TK_LDISP, L_PRINT, 3},       {TK_CURSOR, L_CURSOR, 5},  {TK_READ_HASH, L_FILE_IO, -1},
    {TK_PRINTER_IS, L_ITEMS, 4},  {TK_SYSTEM_PRINTER_IS, L_ITEMS, 4}, {TK_PRINT_ALL_IS, L_ITEMS, 4},
    {TK_CREATE, L_ITEMS, 6},      {TK_FCREATE, L_ITEMS, 6},     {TK_PURGE, L_ITEMS, 6},
    {TK_XPURGE, L_ITEMS, 6},      {TK_RENAME, L_ITEMS, 6},      {TK_COPY, L_ITEMS, 6},
    {TK_ASSIGN_HASH, L_ASSIGN_NO, 7}, {TK_ASSIGN, L_ASSIGN_TO, 7}, {TK_XASSIGN_HASH, L_ASSIGN_NO, 7},
    {TK_MAT, L_MAT, 11},        {TK_DLG_CALL, L_DLG_CALL, 13},
    {TK_XPACK, L_XPACK, 12},      {TK_XUNPACK, L_XPACK, 12},
    {TK_IN_DATA_SET, L_DATASET, 10}, {TK_IN_DATA_SET_LIST, L_USE_LIST, 10},
    {TK_REPORT_HEADER, L_REPORT, 9}, {TK_REPORT_TRAILER, L_REPORT, 9}, {TK_PAGE_HEADER, L_REPORT, 9},
    {TK_PAGE_TRAILER, L_REPORT, 9}, {TK_HEADER, L_REPORT, 9},     {TK_TRAILER, L_REPORT, 9},
    {TK_DETAIL_LINE, L_REPORT, 9}, {TK_REPORT_EXIT, L_REPORT, 9}, {TK_BREAK, L_REPORT, 9},
    {TK_TOTALS_ON, L_TOTALS, -1}, {TK_BEGIN_REPORT, L_LREF, -1}, {TK_GRAND_TOTALS_ON, L_TOTALS, -1},
    {TK_PAUSE_AFTER, L_ITEMS, 9}, {TK_SUPPRESS_PRINT_FOR, L_ITEMS, 9},
    // statements with a plain operand list although their text has no blank
    {TK_NUMPAGE_EQ, L_ITEMS, -1}, {TK_CRTCOLS_EQ, L_ITEMS, -1}, {TK_CRTLINES_EQ, L_ITEMS, -1},
    {TK_WORKFILE_IS_HASH, L_ITEMS, 8}, {TK_SORT_BY, L_ITEMS, 8},
    {TK_FIND_ALL, L_ITEMS, -1},   {TK_DUMP_SEGMENTS, L_ITEMS, -1},   {TK_MAT_PRINT_HASH, L_ITEMS, -1}, {TK_MAT_READ_HASH, L_REFS, -1},
    {TK_MAT_READ, L_REFS, -1},    {TK_MAT_INPUT, L_REFS, -1},
    {TK_READ_LABEL, L_READ_LABEL, -1},
    // file numbers with a status or wait variable
    {TK_LOCK_HASH, L_ITEM_REF, -1}, {TK_REQUEST_HASH, L_ITEM_REF, -1}, {TK_ATTACH_HASH, L_ITEM_REF, -1},
    // program text and listing files with line operands
    {TK_GET, L_NAME_LREFS, -1},   {TK_LINK, L_NAME_LREFS, -1},  {TK_MERGE, L_NAME_LREFS, -1},
    {TK_SAVE, L_NAME_LREFS, -1},  {TK_RE_SAVE, L_NAME_LREFS, -1}, {TK_RESAVE, L_NAME_LREFS, -1},
    {TK_LOAD, L_NAME_LREFS, -1},
    // external libraries
    {TK_CALL_DLL, L_DLL_CALL, -1}, {TK_LOAD_DLL, L_DLL_LOAD, -1}, {TK_DEL_DLL, L_SUBNAME, -1},
    // dialog statements with a status variable
    {TK_DLG_LOAD, L_DLG, -1},     {TK_DLG_NEW, L_DLG, -1},      {TK_DLG_DEL, L_DLG, -1},
    {TK_DLG_SET, L_DLG, -1},      {TK_DLG_GET, L_DLG, -1},      {TK_DLG_DRAW, L_DLG, -1},
    {TK_DLG_DO, L_DLG, -1},       {TK_DLG_HELP, L_DLG, -1},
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

constexpr uint32_t variable_lists[] = {
    TK_READ, TK_MAT_READ, TK_ENTER, TK_MAT_INPUT, TK_ACCEPT, TK_LENTER, TK_XLENTER,
};

constexpr struct {
  uint32_t token;
  uint16_t delimiter;
} first_delimiters[] = {
    {TK_CREATE, SK_COMMA}, {TK_FCREATE, SK_COMMA}, {TK_RENAME, SK_TO},
};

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

bool mat_io_statement(uint32_t token) {
  return token == TK_MAT_PRINT || token == TK_MAT_PRINT_HASH || token == TK_MAT_READ ||
         token == TK_MAT_READ_HASH || token == TK_MAT_INPUT;
}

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

StmtLayout stmt_layout(uint32_t token) {
  for (const Entry &e : entries)
    if (e.token == token) return {e.layout, e.table};
  if (is_db(token)) return {L_DB, 12};
  const KeywordRow *r = pkeywd_lookup(token);
  if (r && r->text[0]) {
    char last = r->text[__builtin_strlen(r->text) - 1];
    if (last != ' ' && last != '#') return {L_NONE, -1};
  }
  return {L_ITEMS, -1};
}

bool stmt_needs_operand(uint32_t token) {
  for (uint32_t t : need_operand)
    if (t == token) return true;
  return false;
}

bool stmt_items_are_variables(uint32_t token) {
  for (uint32_t t : variable_lists)
    if (t == token) return true;
  return false;
}

uint16_t stmt_first_delimiter(uint32_t token) {
  for (const auto &f : first_delimiters)
    if (f.token == token) return f.delimiter;
  return 0;
}

bool stmt_options_follow(uint32_t token) {
  return token == TK_PRINTER_IS || token == TK_SYSTEM_PRINTER_IS || token == TK_PRINT_ALL_IS;
}
