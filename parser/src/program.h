// The tokenized program: word formats shared by the code generator, the
// execution loop, the expression evaluator, the lister and the program
// files, and the program segment with its constructor and destructor.
//
// Every item is an unsigned 16-bit word in host byte order.  The code array,
// the symbol table and the file name of a segment are malloc-allocated.
//
// Stored line:
//   word 0   bits 0-14 line number 1..32767 (LN_MASK); bit 15 a flag carried
//            over from program files (masked off by execution and listing)
//   word 1   low byte: length of the line in words (words 0 and 1 included);
//            high byte: indentation column of the statement keyword (1-based)
//   word 2   the label's symbol id when bit 15 is set; the statement follows
//   next     statement token; an extension statement is 0x0932 followed by
//            a token with bit 15 set
//   ...      operands: fixed words and expression items
//   ...      end-of-line token 0x08C0 closing the last expression item (not
//            present after statements without expression operands)
//   last     optional trailing comment: literal head, text, column word
//
// Expression item: operations in evaluation order, each its token (an
// extension token behind 0x093A), its fixed words, then one word per
// operand (symbol id, literal, or the intermediate-result word 0x79ED + 4 i
// naming the result of the item's i-th operation), closed by a delimiter
// token.  Numbering restarts at 0 for every item.
//
// Literal: head 0xFF00 + n (n bytes, 0..255), then ceil(n/2) words, first
// byte in the high byte.  A comment literal is followed by its column word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/keywords.h"

// ---- Lines ---------------------------------------------------------------

constexpr uint16_t LN_MASK = 0x7FFF;
constexpr int32_t MAX_SEGMENT_WORDS = 32767;  // code array and symbol table
constexpr int MAX_LINE_WORDS = 255;

inline int line_number(const uint16_t *line) { return line[0] & LN_MASK; }
inline int line_words(const uint16_t *line) { return line[1] & 0xFF; }
inline int line_column(const uint16_t *line) { return line[1] >> 8; }
inline const uint16_t *next_line(const uint16_t *line) { return line + line_words(line); }
inline uint16_t *next_line(uint16_t *line) { return line + line_words(line); }
inline bool line_has_label(const uint16_t *line) { return (line[2] & 0x8000) != 0; }
// Word index of the statement token (or of the extension prefix).
inline int stmt_index(const uint16_t *line) { return line_has_label(line) ? 3 : 2; }
// The statement token of a line, the extension token behind the prefix.
uint16_t line_stmt_token(const uint16_t *line);

constexpr uint16_t WORD_STAR = 0x002A;        // the "*" word of ASSIGN

// Extension groups the lister knows, for statements (behind 0x0932) and for
// operations (behind 0x093A).  Any other group is a missing extension.
bool stmt_group_known(int group);
bool op_group_known(int group);

// ---- Operand words ---------------------------------------------------------

constexpr uint16_t TMP_BASE = 0x79ED;  // intermediate result 0
constexpr int TMP_RESULTS = 60;            // results the evaluator holds
constexpr int CG_MAX_OPS = 40;         // operations the code generator allows per item

inline bool is_symtab_id(uint16_t w) { return (w & 0x8000) != 0; }
inline uint16_t tmp_word(int i) { return uint16_t(TMP_BASE + 4 * i); }
inline bool is_tmp_word(uint16_t w) {
  return w >= TMP_BASE && w < TMP_BASE + 4 * TMP_RESULTS && (w - TMP_BASE) % 4 == 0;
}
inline int tmp_index(uint16_t w) { return (w - TMP_BASE) / 4; }
inline uint16_t symtab_id(int offset) { return uint16_t(0x8000 | offset); }
// Symbol-table entries start below this offset: the ids from 0xFF00 on are
// the heads of literals.
constexpr int32_t MAX_SYMBOL_OFFSET = 0x7F00;
inline int symtab_offset(uint16_t id) { return id & 0x7FFF; }

// ---- Literals --------------------------------------------------------------

constexpr uint16_t LIT_HEAD = 0xFF00;
inline bool is_literal_head(uint16_t w) { return (w & 0xFF00) == LIT_HEAD; }
inline int literal_length(uint16_t head) { return head & 0xFF; }
// Words of a literal of n bytes, head included (the column word excluded).
inline int literal_words(int n) { return 1 + (n + 1) / 2; }
// Packs n bytes two to a word, first in the high byte; returns words written.
int pack_text(uint16_t *dest, const char *text, int n);
// Unpacks n bytes from packed words.
void unpack_text(char *dest, const uint16_t *words, int n);
// Writes a literal (head and text) of at most 255 bytes; returns its words.
int put_literal(uint16_t *dest, const char *text, int n);

// ---- Symbol table ------------------------------------------------------------
//
// SymtabEntry, 2 to 10 words:
//   word 0  value word: heap index of a variable (0 until first use); word
//           offset of the target line of a line reference or label (0xFFFF
//           while unresolved); 0 for numeric constants
//   word 1  info word: bits 12-15 kind; bits 9-11 sub-type or dimensions;
//           bit 4 renumber mark; bits 0-3 length of the entry in words
//   word 2.. a line number, a packed name or an 8-byte stored number

enum SymKind : int {
  SYM_NUMBER = 0,   // numeric constant
  SYM_LREF = 1,     // line reference, label, FN or SUB name
  SYM_DINTEGER = 3,
  SYM_STRING = 4,
  SYM_REAL = 5,
  SYM_SHORT = 6,
  SYM_INTEGER = 7,
  SYM_UTYPE = 8,    // user type (class) name
};
enum LrefType : int { LLINE = 0, LLABEL = 1, LNFUN = 4, LSFUN = 5, LSUB = 7 };

constexpr uint16_t INFO_NUMBER = 0x0006;
constexpr uint16_t INFO_LINE = 0x1003;
constexpr uint16_t INFO_LREF_MASK = 0xFE00;  // kind and sub-type
constexpr uint16_t INFO_LLINE = 0x1000;
constexpr uint16_t INFO_LLABEL = 0x1200;
constexpr uint16_t INFO_LNFUN = 0x1800;
constexpr uint16_t INFO_LSFUN = 0x1A00;
constexpr uint16_t INFO_LSUB = 0x1E00;
constexpr uint16_t INFO_REN_MARK = 0x0010;
constexpr uint16_t SYM_UNRESOLVED = 0xFFFF;
constexpr int MAX_SYMBOL_NAME = 15;

inline int sym_ptype(uint16_t info) { return info >> 12; }
inline int sym_lref_type(uint16_t info) { return (info >> 9) & 7; }
inline int sym_dims(uint16_t info) { return (info >> 9) & 7; }
inline int sym_entry_words(uint16_t info) { return info & 0xF; }
// Info word of a named entry: kind, sub-type or dimensions, name length.
inline uint16_t sym_info(int kind, int sub, int name_len) {
  return uint16_t((kind << 12) | (sub << 9) | (2 + (name_len + 1) / 2));
}

// Packs a name (without its "$") for the symbol table; returns the words.
int sym_pack_name(uint16_t *words, const char *name, int len);
// Unpacks the name of an entry's `count` name words into text (at most 16
// bytes with the terminator); returns its length.
int sym_unpack_name(char *text, const uint16_t *words, int count);

// ---- Program segments ----------------------------------------------------------

constexpr uint32_t SEGMENT_MAGIC = 0x5345474D;

enum : int { SEG_SECURED = 1, SEG_PASSWORD_OK = 2 };
enum : int { CHARSET_NONE = -1, CHARSET_TAVEK8 = 0, CHARSET_ISO8859_1 = 1 };

struct ProgramSegment {
  uint32_t magic;           // SEGMENT_MAGIC while live, 0 after deletion
  uint16_t *code;           // code array (owned)
  int32_t codesz;           // used words, at most 32767
  int32_t code_alloc;       // allocated words
  uint16_t *symtab;         // symbol table (owned)
  int32_t symsz;            // words, at most 32767
  ProgramSegment *link;     // next segment of the list
  char *fname;              // program file it was loaded from (owned), or null
  int32_t charset;          // character set of its literal text, CHARSET_xxx
  int32_t flags;            // SEG_SECURED, SEG_PASSWORD_OK
  int32_t number;           // number within its program file, 0 = main
  uint32_t *sfa_linep;      // statement-profile counters (owned by the profiler)
  int32_t sfa_lines;        // number of those counters
  int32_t active_count;     // active calls; non-zero means busy
  struct LineCache *line_cache;  // the execution loop's decoded lines (owned by it), or null
};

// The generation of the execution loop's decoded lines: a decoded line
// holds heap cells, symbol bindings and line positions resolved when it was
// decoded, and runs only while the generation it was decoded under is
// current.  Everything that can change what it resolved advances the
// generation: a line edit or a code move, a change of the current segment or
// call level, a heap reset or a binding of a symbol to other storage.
inline uint32_t line_generation = 1;
inline void line_generation_advance() {
  if (++line_generation == 0) line_generation = 1;
}

// The segment list.  Its head (the root, always the main program) lives in
// the interpreter's state record; segment_list_attach points the list
// operations at it.  Until then a private head is used.
void segment_list_attach(ProgramSegment **head);
ProgramSegment *segment_root();

// What the segment list needs from the areas above it; each hook may be
// left empty.
struct ProgramEnv {
  // Profile release of the statement-frequency analysis: called by
  // zd__del_segment for a segment with a file name whose counters are
  // attached; it merges them and must detach them (sfa_linep null).
  void (*profile_release)(ProgramSegment *seg) = nullptr;
  // Called by zd__del_segment for every segment of the program list
  // before it is freed (the remote debugger forgets its lines).
  void (*segment_deleted)(ProgramSegment *seg) = nullptr;
  // Frees the execution loop's decoded lines of a segment being deleted.
  void (*line_cache_release)(ProgramSegment *seg) = nullptr;
};

extern ProgramEnv program_env;

// Allocates a zeroed segment (magic set, charset 0) and appends it to the
// list; it becomes the root when the list is empty.  Null when memory is
// exhausted (callers raise error 2).
ProgramSegment *zd__new_segment();
// Unlinks and frees a segment (a deleted root makes the next one the root).
// -1 when the segment is not in the list (nothing is freed), else 0.
int zd__del_segment(ProgramSegment *seg);
