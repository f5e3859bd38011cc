// Code generator: collects the words of one line while the parser reduces
// it, turns names, constants and line references into symbol-table entries
// of the target segment, and builds the stored line.
#pragma once

#include <cstdint>

#include "math/src/decnum.h"
#include "parser/src/program.h"

constexpr int CG_CODE_MAX = 255;   // items of one line
constexpr int CG_TMPSYM_MAX = 80;  // temporary symbols of one line
constexpr int CG_CGE_MAX = 60;     // expression stack
constexpr int CG_COUNT_MAX = 20;   // count stack
constexpr uint32_t CG_TMP_FLAG = 0x10000;  // item bit: a temporary-symbol index

// Expression-stack entry types.
enum CgeType : int {
  CGE_TMP = 0,     // intermediate result (index, code position)
  CGE_NUMBER = 1,  // numeric constant
  CGE_LITERAL = 2, // string literal
  CGE_NVAR = 3,    // numeric variable name
  CGE_SVAR = 4,    // string variable name
  CGE_UTYPE = 7,   // user-type name
};

struct CgeEntry {
  int type;
  int sub;          // dimensions of a variable; for CGE_TMP: 1 when a string
  int index;        // intermediate index, or temporary-symbol index
  int codepos;      // code position of the operation (CGE_TMP)
  int lit_start;    // literal: offset and length in the line text
  int lit_len;
  uint16_t token;   // operation token (CGE_TMP)
};

struct TmpSym {
  int kind;         // SymtabEntry kind
  int sub;          // dimensions, or the line-reference info word (0x1000 ...)
  char name[16];
  int name_len;
  uint16_t number[4];  // stored number
  int line;            // line number
};

struct CodeGen {
  uint32_t code[CG_CODE_MAX + 1];
  int ncode;
  TmpSym tmps[CG_TMPSYM_MAX];
  int ntmps;
  CgeEntry cge[CG_CGE_MAX];
  int ncge;
  int counts[CG_COUNT_MAX];
  int ncount;
  int count_pos;      // remembered count-word position, -1 none
  int nops;           // operations in the current item
  ProgramSegment *target;  // segment receiving symbols (null: a new segment)
  bool new_segment;   // the line starts a new SUB or FN segment
  int line_offset;    // added to line-number references
  const char *text;   // the line's text (for literals)
  // Finished line
  uint16_t words[CG_CODE_MAX + 1];
  int nwords;
  uint16_t newsym[CG_TMPSYM_MAX * 10];
  int nnewsym;
};

extern CodeGen cg;

void cg_reset(const char *text, ProgramSegment *target);

void cg_emit(uint32_t item);
void cg_emit_token(bool secondary, uint16_t token);
void cg_set_stmt_token(uint16_t token);
int cg_pos();
void cg_patch(int pos, uint32_t item);
void cg_emit_count(int n);
void cg_count_words();
void cg_count_push();
int cg_count_next();
int cg_count_pop();
void cg_emit_literal(const char *text, int length);
void cg_emit_comment(int column, const char *text, int length);

void cge_push(int type, int sub, const char *name, int len);
void cge_push_number(const DECNUM &value);
void cge_push_number_text(int32_t value);
void cge_push_pair(int start, int length);
CgeEntry &cge_top(int depth = 0);
int cge_depth();

// Emits one operation over the n top entries (see the code-generator rules).
// Extra words are items: plain words, or temporaries (CG_TMP_FLAG).
void cg_dump(int n, int words, uint16_t token, const uint32_t *extra = nullptr);
void cg_dump2(int n, int m, int words, uint16_t token, const uint32_t *extra = nullptr);

// Completes an item whose top entry is still a bare operand.
void cg_fix_expr();                 // numeric value
void cg_fix_pexpr();                // numeric reference
void cg_fix_sexpr();                // string value
void cg_fix_sref();                 // string reference (assignment, input)
void cg_fix_call_expr(bool by_reference);
void cg_fix_call_sexpr(bool by_reference);
// Ends the current item with a delimiter token; the expression state resets.
void cg_end_item(uint16_t delimiter);
void cg_item_start();

void cg_check_dims(int n);
uint32_t cg_add_tmpsym(int kind, int sub, const char *name, int len);
uint32_t cg_sym_number(const DECNUM &value);
uint32_t cg_sym_line(int n);
uint32_t cg_sym_label(const char *name, int len);
uint32_t cg_sym_fn(const char *name, int len);
uint32_t cg_sym_sfn(const char *name, int len);
uint32_t cg_sym_sub(const char *name, int len);
uint32_t cg_sym_var(int kind, int dims, const char *name, int len);
int cg_find_label(const char *name, int len);
bool cg_in_main();

// Is there a user-type symbol (kind 8) of this name, in the target's table
// or among the symbols of the line being compiled?
bool cg_utype_named(const char *name, int len);
int cg_clear_segment();
int cg_pack_text(uint16_t *dest, const char *text, int bytes);

// Resolves temporaries into symbol ids (creating new entries) and builds
// the finished words; with add_length the length goes into word 1.
void cg_finish(bool add_length, int line_offset);

// Stored number of a constant: 8 bytes in 4 words, and back.
void sym_put_number(const DECNUM *work, uint16_t *stored);
void sym_get_number(const uint16_t *stored, DECNUM *work);
