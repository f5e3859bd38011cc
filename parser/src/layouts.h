// Operand layouts: for every statement row, the form of the words stored
// after its token.  The forms, with the functions that parse and list them,
// are the rows of layouts.def; a statement names its layout in layouts.cpp.
#pragma once

#include <cstdint>

enum Layout : int {
#define LAYOUT(name, parse, list, table) L_##name,
#include "parser/src/layouts.def"
#undef LAYOUT
  LAYOUT_COUNT
};

// The secondary keyword tables that the scanner selects for a statement's
// operands (the option and clause words; keywords.def, S01..S14).
enum OptionTable : int {
  OPT_NONE = -1,
  OPT_EVENT_BRANCH = 1,  // GOSUB, GOTO, CALL of the event statements
  OPT_ON_BRANCH = 2,     // GOTO, GOSUB of ON expression
  OPT_OUTPUT = 3,        // TAB, PAGE, LIN, SPA
  OPT_PRINTER = 4,       // WIDTH, SIZE, STDOUT ... of the printer statements
  OPT_DISPLAY = 5,       // the display words of DISP and CURSOR
  OPT_FILE_TYPE = 6,     // the file types
  OPT_OPEN_MODE = 7,     // the open modes of the ASSIGN family
  OPT_WORK_FILE = 8,     // DES, LINK, THREAD IS of the work-file statements
  OPT_REPORT = 9,        // the report writer's clause words
  OPT_DATA_SET = 10,     // the IN DATA SET clauses
  OPT_MAT = 11,          // the MAT functions
  OPT_LISTS = 12,        // USING, FROM, REMOTE LISTS
  OPT_DLG_CALL = 13,     // FUNCTION, RULE, METHOD
  OPT_TYPE = 14,         // EXTENDS
};

// A layout's row of layouts.def (its name, for messages and tests).
struct LayoutRow {
  const char *name;
  OptionTable table;  // selected for the operands unless the statement names another
};
const LayoutRow &layout_row(int layout);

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
