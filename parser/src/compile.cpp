// Compiling one line of text (see compile.h).
#include "parser/src/compile.h"

#include "base/keywords.h"
#include "parser/src/codegen.h"
#include "parser/src/parser.h"
#include "parser/src/syntax.h"

// Compiles one line of text: cg_reset prepares the shared generator, parse_line and yyparse fill
// it, and cg_finish turns its items into the finished words. A SyntaxFailure thrown on the way
// ends the call with -1. The result points into cg, so the caller must use it before the next
// compile.
int compile_text(int mode, const char *text, int length, bool space_dependent, ProgramSegment *target,
                 int line_offset, CompiledLine *out, bool into_target) {
  cg_reset(text, target);
  *out = CompiledLine{};
  try {
    int r = parse_line(mode, text, length, space_dependent);
    out->result = r;
    out->line_number = parsed_line_number();
    if (r == PR_EMPTY || r == PR_NUMBER_ONLY) {
      cg_finish(false, 0);
    } else {
      yyparse();
      if (mode == PM_EXPR) cg_end_item(SK_EOL);
      unsigned tok = parsed_stmt_token();
      // A SUB, or a DEF FN that is not a one-line function, starts a segment.
      if (tok == TK_SUB) cg_clear_segment();
      if (tok == TK_DEF_FN) {
        bool one_line = false;
        for (int i = 0; i < cg.ncode; ++i)
          if (cg.code[i] == SK_EOL) one_line = true;
        if (!one_line) cg_clear_segment();
      }
      bool fresh = cg.new_segment;
      // With into_target the flag is off just while cg_finish runs and is then restored, so
      // out->new_segment still tells the caller that the line starts a segment.
      if (into_target) cg.new_segment = false;
      cg_finish(mode >= PM_COMMAND, line_offset);
      cg.new_segment = fresh;
      if (mode >= PM_COMMAND && cg.nwords > MAX_LINE_WORDS) syntax_error(0, "CG-CODE OVERFLOW");
    }
  } catch (const SyntaxFailure &) {
    return -1;
  }
  out->words = cg.words;
  out->nwords = cg.nwords;
  out->newsym = cg.newsym;
  out->nnewsym = cg.nnewsym;
  out->new_segment = cg.new_segment;
  out->stmt_token = parsed_stmt_token();
  return 0;
}
