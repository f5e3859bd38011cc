// PRINT USING images (image.h).
#include "kernel/src/image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/errnum.h"
#include "math/src/mathlayer.h"
#include "outhnd/outfe.h"

namespace {

constexpr int STOP = -1;  // the list is used up: the statement ends here

// Work allowed between two values taken from the list, in nodes visited and
// characters written: groups of literals repeated inside each other could
// otherwise keep the interpreter writing for ever (32767 repeats, 16 deep).
// Past it the image is improper.
constexpr int64_t MAX_IDLE_WORK = int64_t(1) << 18;

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline int upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
// Enhancement and character-set bytes of the system character set.
inline bool is_display_byte(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

const char kBlanks[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                          ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

}  // namespace

int UsingSink::line(const char *bytes, int32_t length) {
  if (int r = text(bytes, length)) return r;
  return control(OUT_EOL);
}

// ---- scanner -------------------------------------------------------------------

int ImageProgram::compile(const char *text, int32_t length) {
  text_ = text;
  length_ = length < 0 ? 0 : length;
  syms_.clear();
  nodes_.clear();
  uint32_t open[IMAGE_MAX_DEPTH];
  int depth = 0;
  bool any = false;
  uint32_t first = 0;     // first symbol of the item being scanned
  int32_t src = -1;       // where its text starts (-1: no symbol yet)
  int32_t src_end = 0;    // and ends
  int32_t pos = 0;

  auto close_item = [&]() -> int {
    if (int r = end_item(first, src < 0 ? 0 : uint32_t(src))) return r;
    nodes_.back().srclen = src < 0 ? 0 : uint32_t(src_end - src);
    first = uint32_t(syms_.size());
    src = -1;
    return 0;
  };
  auto separator = [&](NodeType type, uint16_t count) {
    Node n{};
    n.type = type;
    n.count = count;
    nodes_.push_back(n);
  };

  for (;;) {
    while (pos < length_ && text_[pos] == ' ') ++pos;
    if (pos >= length_) break;
    any = true;
    int32_t at = pos;
    int32_t count = -1;
    if (is_digit(static_cast<unsigned char>(text_[pos]))) {
      count = 0;
      while (pos < length_ && is_digit(static_cast<unsigned char>(text_[pos]))) {
        count = count * 10 + (text_[pos++] - '0');
        if (count > IMAGE_MAX_COUNT) return E_BAD_IMAGE;
      }
      while (pos < length_ && text_[pos] == ' ') ++pos;
      if (pos >= length_) return E_BAD_IMAGE;  // a count at the very end
    }
    int c = upper(static_cast<unsigned char>(text_[pos++]));
    auto sym = [&](Op op, int32_t n, uint32_t off = 0, uint32_t len = 0) {
      if (src < 0) src = at;
      syms_.push_back(Sym{op, uint16_t(n), off, len});
      src_end = pos;
    };
    switch (c) {
      case '"': {
        int32_t q = pos;
        while (q < length_ && text_[q] != '"') ++q;
        if (q >= length_) return E_BAD_IMAGE;  // unclosed quote
        int32_t start = pos;
        pos = q + 1;
        sym(OP_LIT, 1, uint32_t(start), uint32_t(q - start));
        break;
      }
      case 'X': case 'A': case 'D': case 'Z': case '*': {
        if (count == 0) return E_BAD_IMAGE;
        Op op = c == 'X' ? OP_X : c == 'A' ? OP_A : c == 'D' ? OP_D : c == 'Z' ? OP_Z : OP_STAR;
        sym(op, count < 0 ? 1 : count);
        break;
      }
      case 'K': case 'S': case 'M': case '.': case 'R': case 'C': case 'P': case '#': case '+': case '-': {
        if (count >= 0) return E_BAD_IMAGE;  // these take no count
        Op op = c == 'K' ? OP_K : c == 'S' ? OP_S : c == 'M' ? OP_M : c == '.' ? OP_POINT : c == 'R' ? OP_R
              : c == 'C' ? OP_C : c == 'P' ? OP_P : c == '#' ? OP_HASH : c == '+' ? OP_PLUS : OP_MINUS;
        sym(op, 1);
        break;
      }
      case ',':
      case '@':
        if (count >= 0) return E_BAD_IMAGE;
        if (int r = close_item()) return r;
        separator(c == ',' ? N_COMMA : N_PAGE, 1);
        break;
      case '/':
        if (count == 0) return E_BAD_IMAGE;
        if (int r = close_item()) return r;
        separator(N_SLASH, uint16_t(count < 0 ? 1 : count));
        break;
      case '(':
        if (count == 0 || depth >= IMAGE_MAX_DEPTH) return E_BAD_IMAGE;
        if (int r = close_item()) return r;
        separator(N_GROUP, uint16_t(count < 0 ? 1 : count));
        open[depth++] = uint32_t(nodes_.size() - 1);
        break;
      case ')': {
        if (count >= 0 || depth == 0) return E_BAD_IMAGE;
        if (int r = close_item()) return r;
        separator(N_END, 1);
        nodes_[open[--depth]].first = uint32_t(nodes_.size() - 1);
        break;
      }
      default:
        return E_BAD_IMAGE;  // E and every other character
    }
  }
  if (depth != 0 || !any) return E_BAD_IMAGE;  // an unclosed group, an empty image
  return close_item();
}

int ImageProgram::end_item(uint32_t first, uint32_t src) {
  Node n{};
  n.type = N_ITEM;
  n.first = first;
  n.last = uint32_t(syms_.size());
  n.src = src;
  n.kind = first == n.last ? IMG_EMPTY : IMG_LITERAL;
  bool point = false, digits = false;
  int32_t width = 0, ipos = 0, fpos = 0;
  Op fill = OP_LIT;
  auto want = [&](ImageKind k) {
    if (n.kind != IMG_LITERAL && n.kind != IMG_EMPTY && n.kind != k) return false;
    n.kind = k;
    return true;
  };
  for (uint32_t i = first; i < n.last; ++i) {
    const Sym &s = syms_[i];
    switch (s.op) {
      case OP_LIT: width += int32_t(s.len); break;
      case OP_X: width += s.count; break;
      case OP_A:
        if (!want(IMG_STRING)) return E_BAD_IMAGE;
        width += s.count;
        break;
      case OP_K:
        if (!want(IMG_COMPACT)) return E_BAD_IMAGE;
        width += 1;
        break;
      case OP_D: case OP_Z: case OP_STAR:
        if (!want(IMG_NUMERIC)) return E_BAD_IMAGE;
        if (point) {
          if (s.op != OP_D) return E_BAD_IMAGE;  // Z and * only before the point
          fpos += s.count;
        } else {
          if (fill != OP_LIT && fill != s.op) return E_BAD_IMAGE;  // one fill kind
          fill = s.op;
          ipos += s.count;
        }
        digits = true;
        width += s.count;
        break;
      case OP_S: case OP_M:
        if (!want(IMG_NUMERIC) || n.has_sign) return E_BAD_IMAGE;
        n.has_sign = true;
        width += 1;
        break;
      case OP_POINT: case OP_R:
        if (!want(IMG_NUMERIC) || point) return E_BAD_IMAGE;
        point = true;
        width += 1;
        break;
      case OP_C: case OP_P:
        if (!want(IMG_NUMERIC) || point) return E_BAD_IMAGE;
        width += 1;
        break;
      case OP_HASH: n.ends |= 3; break;
      case OP_PLUS: n.ends |= 1; break;
      case OP_MINUS: n.ends |= 2; break;
    }
    if (width > 65535) width = 65535;
  }
  (void)digits;
  if (n.kind == IMG_NUMERIC && width > IMAGE_MAX_FIELD) return E_NUMERIC_FIELD_TOO_LARGE;
  n.plain = n.kind == IMG_NUMERIC && fill == OP_D && !n.has_sign;
  for (uint32_t i = first; i < n.last && n.plain; ++i) {
    const Op op = syms_[i].op;
    n.plain = op == OP_D || op == OP_POINT || op == OP_HASH || op == OP_PLUS || op == OP_MINUS;
  }
  n.width = int16_t(std::min<int32_t>(width, 32767));
  n.ipos = int16_t(ipos);
  n.fpos = int16_t(fpos);
  n.fill = fill == OP_Z ? '0' : fill == OP_STAR ? '*' : ' ';
  nodes_.push_back(n);
  return 0;
}

// ---- driver ----------------------------------------------------------------------

int ImageProgram::format(UsingValues &values, UsingSink &sink, int trace) {
  values_ = &values;
  sink_ = &sink;
  trace_ = trace;
  no_lf_ = no_cr_ = false;
  fill_ = 0;
  work_ = 0;
  // Text waits in the buffer until something else may be seen: a value
  // taken from the list (unless the list knows it quiet: its expression may
  // raise or write), a control, the statement's end or an error; it then
  // goes out first, so the output is the same as if every item were
  // written at once.
  const auto fail = [&](int r) {
    if (int f = flush()) return f;
    return r;
  };
  for (;;) {
    taken_ = 0;
    int r = run(0, nodes_.size());
    if (r == STOP) break;
    if (r) return fail(r);
    if (values.at_end()) break;
    if (taken_ == 0) return fail(E_NO_IMAGE_SPEC);  // a value that no field of the image takes
  }
  if (no_lf_ && no_cr_) return flush();
  if (!no_lf_ && !no_cr_) {
    // The last text and the line end in one request.
    int32_t n = fill_;
    fill_ = 0;
    return n > 0 ? sink.line(buf_, n) : sink.control(OUT_EOL);
  }
  if (int r = flush()) return r;
  return sink.control(no_lf_ ? OUT_CR : OUT_LF);
}

int ImageProgram::run(size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    const Node &n = nodes_[i];
    if (++work_ > MAX_IDLE_WORK) return E_BAD_IMAGE;
    switch (n.type) {
      case N_ITEM:
        if (int r = item(n)) return r;
        break;
      case N_COMMA:
      case N_END:
        break;
      case N_SLASH:
        work_ += n.count;
        if (int r = flush()) return r;
        for (int k = 0; k < n.count; ++k)
          if (int r = sink_->control(OUT_EOL)) return r;
        break;
      case N_PAGE:
        if (int r = flush()) return r;
        if (int r = sink_->control(OUT_PAGE)) return r;
        break;
      case N_GROUP: {
        size_t close = n.first;
        for (int k = 0; k < n.count; ++k) {
          if (++work_ > MAX_IDLE_WORK) return E_BAD_IMAGE;
          if (int r = run(i + 1, close)) return r;
        }
        i = close;
        break;
      }
    }
  }
  return 0;
}

int ImageProgram::put(const char *bytes, int32_t length) {
  work_ += length;
  while (length > 0) {
    if (fill_ == IMAGE_BUFFER) {
      if (int r = flush()) return r;
    }
    int32_t k = std::min<int32_t>(length, IMAGE_BUFFER - fill_);
    std::memcpy(buf_ + fill_, bytes, size_t(k));
    fill_ += k;
    bytes += k;
    length -= k;
  }
  return 0;
}

int ImageProgram::flush() {
  if (fill_ == 0) return 0;
  int32_t n = fill_;
  fill_ = 0;
  return sink_->text(buf_, n);
}

int ImageProgram::literal_sym(const Sym &s) {
  if (s.op == OP_LIT) return put(text_ + s.off, int32_t(s.len));
  if (s.op == OP_X) {
    for (int32_t left = s.count; left > 0; left -= 32)
      if (int r = put(kBlanks, std::min<int32_t>(left, 32))) return r;
  }
  return 0;
}

int ImageProgram::item(const Node &n) {
  if (n.kind == IMG_EMPTY) return 0;
  UsingValue v;
  if (n.kind != IMG_LITERAL) {
    if (!values_->quiet())
      if (int r = flush()) return r;
    if (!values_->next(&v)) return STOP;
    ++taken_;
    work_ = 0;
    if (n.kind == IMG_STRING && v.type != UsingValue::STRING) return E_IMAGE_STRING;
    if ((n.kind == IMG_NUMERIC && v.type != UsingValue::NUMBER) || v.type == UsingValue::OTHER) return E_IMAGE_NUMERIC;
  }
  if (n.ends & 1) no_lf_ = true;
  if (n.ends & 2) no_cr_ = true;
  switch (n.kind) {
    case IMG_NUMERIC: {
      char out[IMAGE_MAX_FIELD + 1];
      int w = numeric(n, v.number, out);
      return put(out, w);
    }
    case IMG_STRING: {
      const unsigned char *s = reinterpret_cast<const unsigned char *>(v.text);
      int32_t sp = 0, sl = v.len;
      for (uint32_t i = n.first; i < n.last; ++i) {
        const Sym &y = syms_[i];
        if (y.op != OP_A) {
          if (int r = literal_sym(y)) return r;
          continue;
        }
        for (int k = 0; k < y.count; ++k) {
          // Enhancement and character-set bytes go out as they come and
          // take no position.
          while (sp < sl && is_display_byte(s[sp]))
            if (int r = put(v.text + sp++, 1)) return r;
          if (int r = sp < sl ? put(v.text + sp++, 1) : put_char(' ')) return r;
        }
      }
      // Characters past the last position are dropped; the display bytes
      // among them still go out, so that an enhancement the string ends is
      // ended.
      for (; sp < sl; ++sp)
        if (is_display_byte(s[sp]))
          if (int r = put(v.text + sp, 1)) return r;
      return 0;
    }
    case IMG_COMPACT:
      for (uint32_t i = n.first; i < n.last; ++i) {
        const Sym &y = syms_[i];
        if (y.op != OP_K) {
          if (int r = literal_sym(y)) return r;
          continue;
        }
        if (v.type == UsingValue::STRING) {
          if (int r = put(v.text, v.len)) return r;
        } else {
          char buf[NFORMAT_SIZE];
          nformat(&v.number, buf);
          const char *t = buf[0] == ' ' ? buf + 1 : buf;
          if (int r = put(t, int32_t(std::strlen(t)))) return r;
        }
      }
      return 0;
    default:
      for (uint32_t i = n.first; i < n.last; ++i)
        if (int r = literal_sym(syms_[i])) return r;
      return 0;
  }
}

// A numeric field: the value rounded to the fraction positions, its digits
// laid into the positions from the decimal point outwards.  Returns the
// field's width (the characters in `out`).
int ImageProgram::numeric(const Node &n, const DECNUM &value, char *out) {
  DECNUM r;
  math_round(&value, std::min<int>(n.fpos, 14), &r);
  int decpt = 0, neg = 0;
  // The digits, copied when traced: the trace below converts again.
  char copy[DEC_CVT_MAX + 1];
  const char *digits = "";
  int digit_count = 0;
  bool zero = dec_is_zero(&r);
  if (!zero) {
    digits = math_digits(&r, 14, &decpt, &neg);
    digit_count = int(strnlen(digits, DEC_CVT_MAX));
  }
  if (trace_ >= 4) {
    std::memcpy(copy, digits, size_t(digit_count));
    copy[digit_count] = '\0';
    digits = copy;
  }
  int nint = zero ? 0 : std::max(decpt, 0);  // integer digits of the value
  if (trace_ >= 4) {
    char val[MATH_STR_SIZE];
    math_to_str(&value, 14, val);
    std::fprintf(stderr, "fmt = '%.*s'\n", int(n.srclen), text_ + n.src);
    std::fprintf(stderr, "val = %s\n", val);
    std::fprintf(stderr, "vk = %d, nk = %d\n", n.ipos, n.fpos);
    std::fprintf(stderr, "m = %s\n", digits);
    std::fprintf(stderr, "decp = %d, sign = %d\n", decpt, neg);
  }
  // Overflow: more integer digits than positions, or a negative value
  // without sign symbol that leaves no position for its minus.
  bool floating = neg && !n.has_sign;
  if (nint > n.ipos || (floating && nint >= n.ipos)) {
    std::memset(out, '$', size_t(n.width));
    return n.width;
  }
  auto digit = [&](int e) {  // the digit of 10^e
    int idx = decpt - 1 - e;
    return !zero && idx >= 0 && idx < digit_count ? digits[idx] : '0';
  };
  if (n.plain) return plain_numeric(n, zero, neg, nint, decpt, digits, digit_count, out);
  int o = 0, k = 0, j = 0;
  int last_fill = -1;  // the last leading position written: the floating minus goes there
  bool started = false, after_point = false;
  for (uint32_t i = n.first; i < n.last; ++i) {
    const Sym &s = syms_[i];
    switch (s.op) {
      case OP_LIT:
        std::memcpy(out + o, text_ + s.off, s.len);
        o += int(s.len);
        break;
      case OP_X:
        std::memset(out + o, ' ', s.count);
        o += s.count;
        break;
      case OP_D: case OP_Z: case OP_STAR:
        for (int c = 0; c < s.count; ++c) {
          if (after_point) {
            out[o++] = digit(-(++j));
            continue;
          }
          int e = n.ipos - 1 - k++;
          bool significant = e < nint;
          bool last_zero = nint == 0 && e == 0;  // a value below 1 shows 0 here
          if (!significant && !last_zero) {
            last_fill = o;
            out[o++] = n.fill;
            continue;
          }
          if (!started) {
            started = true;
            if (floating) {
              if (last_fill >= 0) {
                out[last_fill] = '-';
              } else {
                out[o++] = '-';  // no room left for the 0 of a value below 1
                continue;
              }
            }
          }
          out[o++] = significant ? digit(e) : '0';
        }
        break;
      case OP_POINT: out[o++] = '.'; after_point = true; break;
      case OP_R: out[o++] = ','; after_point = true; break;
      case OP_C: case OP_P:
        if (started) {
          out[o++] = s.op == OP_C ? ',' : '.';
        } else {
          last_fill = o;
          out[o++] = n.fill;
        }
        break;
      case OP_S: out[o++] = neg ? '-' : '+'; break;
      case OP_M: out[o++] = neg ? '-' : ' '; break;
      case OP_A: case OP_K: case OP_HASH: case OP_PLUS: case OP_MINUS: break;
    }
  }
  // The built text fills the measured width; pad on the left if it did not.
  if (o < n.width) {
    std::memmove(out + (n.width - o), out, size_t(o));
    std::memset(out, ' ', size_t(n.width - o));
    o = n.width;
  }
  return o;
}

// numeric's layout of a plain item (no overflow): the blanks before the
// first digit, the floating minus on the last of them, the integer digits
// (a 0 for a value below 1), the point and the fraction digits, as the
// loop over the symbols writes them.
int ImageProgram::plain_numeric(const Node &n, bool zero, bool neg, int nint, int decpt, const char *digits,
                                int digit_count, char *out) {
  // The digit at index idx of the value's digits (of 10^(decpt-1-idx)).
  const int have = zero ? 0 : digit_count;
  const auto digit = [&](int idx) { return idx >= 0 && idx < have ? digits[idx] : '0'; };
  int o = 0;
  if (n.ipos > 0) {
    // Positions of the powers ipos-1 down to 0: blanks down to the first
    // significant one (or to 0, which shows 0 for a value below 1).
    const int lead = n.ipos - (nint > 0 ? nint : 1);
    for (; o < lead; ++o) out[o] = ' ';
    if (neg) {
      if (lead > 0) {
        out[lead - 1] = '-';
      } else {
        out[o++] = '-';  // no room left for the 0 of a value below 1 (nint is 0 here)
      }
    }
    if (o < n.ipos) {
      if (nint == 0) {
        out[o++] = '0';
      } else {
        // nint is decpt here: the digits from the first, zeros past them.
        const int k = nint < have ? nint : have;
        std::memcpy(out + o, digits, size_t(k));
        o += k;
        for (int idx = k; idx < nint; ++idx) out[o++] = '0';
      }
    }
  }
  if (n.width > n.ipos + n.fpos) out[o++] = '.';
  for (int idx = decpt, end = decpt + n.fpos; idx < end; ++idx) out[o++] = digit(idx);
  return o;
}

int ImageProgram::format_number(const DECNUM &value, char *out) {
  if (nodes_.size() != 1 || nodes_[0].type != N_ITEM || nodes_[0].kind != IMG_NUMERIC) return -1;
  int saved = trace_;
  trace_ = 0;
  int w = numeric(nodes_[0], value, out);
  trace_ = saved;
  return w;
}
