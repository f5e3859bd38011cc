// The debug builds' check of a statement's operand end (operands.h).
#ifndef NDEBUG

#include "kernel/src/operands.h"

#include <cstdio>
#include <cstdlib>

namespace {

// True when `p` is where the words of the statement of `line` may end:
// the line's end or its trailing comment (a literal and its column word).
bool at_operands_end(const uint16_t *line, const uint16_t *p) {
  const uint16_t *end = line + line_words(line);
  if (p == end) return true;
  if (p < line + stmt_index(line) + 1 || p > end) return false;
  return is_literal_head(*p) && p + literal_words(literal_length(*p)) + 1 == end;
}

}  // namespace

OperandsEndCheck::OperandsEndCheck(int token)
    : token_(token), restart_(zd.restart_flag), line_(nullptr), code_(zd.code), segment_(zd.cur_segment) {
  // Only a statement whose words lie in the line being executed (not one
  // run on words of its own, as the kernel's tests do).
  const uint16_t *l = zd.thisline;
  if (l && zd.line > l && zd.line <= l + line_words(l)) line_ = l;
}

void OperandsEndCheck::returned() const {
  // Left its line: another line, code or segment is current, or the
  // statement waits to be resumed (its restart names how).
  if (!line_ || zd.thisline != line_ || zd.code != code_ || zd.cur_segment != segment_ || zd.restart_flag != restart_)
    return;
  if (at_operands_end(line_, zd.line)) return;
  const KeywordRow *row = pkeywd_lookup(static_cast<uint32_t>(token_));
  std::fflush(stdout);
  std::fprintf(stderr,
               "Operands not read to their end: statement %s (token 0x%04X) of line %d stopped at word %d of %d\n",
               row ? row->text : "?", unsigned(token_), int(line_number(line_)), int(zd.line - line_),
               line_words(line_));
  std::fflush(stderr);
  std::abort();
}

#endif
